// Event-loop and screenshot helpers of the Qt tests.
#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <dirent.h>

#include <fstream>
#include <string>
#include <thread>

namespace platform::qttest
{

// Checks `done` before handling any event, so a condition that already holds returns at once.
bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // guarantees a wake-up while waiting for events
    tick.start(10);
    while (!done())
    {
        // One last check, as the events just handled may have met the condition after the bound
        // passed.
        if (clock.elapsed() > bound.count())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Samples every fourth pixel in both directions against the top left one, so a detail lying
// between the samples, say a lone dot at (1, 1), goes unnoticed.
bool HoldsMoreThanOneColour(const QImage& picture)
{
    if (picture.isNull())
        return false;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            if (picture.pixel(x, y) != first)
                return true;
    return false;
}

void Flush()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents alone can leave deleteLater() objects alive, so their deletion events are sent
    // explicitly, for all receivers.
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
    // Without LAND_TEST_OUT nothing is drawn or written, and false is returned just as for a
    // failed save.
    if (folder.isEmpty())
        return false;
    widget.ensurePolished();
    QImage image = widget.grab().toImage();
    return image.save(folder + "/" + name + ".png");
}

namespace
{

// Threads of this process that carry the name Qt gives the threads of a thread pool.
int CountPoolThreads()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        // A thread that ends between the listing and this read has no name left and isn't counted.
        // The name is 15 characters, the most Linux keeps, so it compares whole.
        if (std::getline(comm, name) && name == "Thread (pooled)")
            ++count;
    }
    ::closedir(tasks);
    return count;
}

} // namespace

// Counts before looking at the clock, so a zero bound still gives one true answer.
bool WaitForPoolThreadsToLeave(std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (CountPoolThreads() > 0)
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace platform::qttest
