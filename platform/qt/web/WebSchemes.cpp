// Registration of the private schemes and their always-failing handler.
#include "platform/qt/web/WebSchemes.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <cstdlib>
#include <unistd.h>

namespace platform
{
namespace
{

// Refuses every request of a private scheme (an image or a frame pointing at one).
class RefusingSchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

} // namespace

void RegisterWebSchemes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // The engine shares its drawing contexts with the widgets; this must be said before the
    // application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    for (const char* name : kPrivateSchemes)
    {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(QWebEngineUrlScheme::Flags());
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

void InstallWebSchemeHandlers(QWebEngineProfile* profile)
{
    if (!profile)
        return;
    for (const char* name : kPrivateSchemes)
    {
        const QByteArray scheme(name);
        if (!profile->urlSchemeHandler(scheme))
            profile->installUrlSchemeHandler(scheme, new RefusingSchemeHandler(profile));
    }
}

} // namespace platform
