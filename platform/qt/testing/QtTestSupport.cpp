// Event-loop and screenshot helpers of the Qt tests.
#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>

namespace platform::qttest
{

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // guarantees a wake-up while waiting for events
    tick.start(10);
    while (!done())
    {
        if (clock.elapsed() > bound.count())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Flush()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString OutputFolder(const QString& sub)
{
    const QString root = qEnvironmentVariable("LAND_TEST_OUT");
    if (root.isEmpty())
        return {};
    const QString path = root + "/" + sub;
    QDir().mkpath(path);
    return path;
}

bool SaveScreenshot(QWidget& widget, const QString& sub, const QString& name)
{
    const QString folder = OutputFolder(sub);
    if (folder.isEmpty())
        return false;
    widget.ensurePolished();
    QImage image = widget.grab().toImage();
    return image.save(folder + "/" + name + ".png");
}

} // namespace platform::qttest
