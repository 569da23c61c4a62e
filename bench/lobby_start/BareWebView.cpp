// The baseline of the lobby's cold start: a bare Qt program that shows one window holding one
// QWebEngineView and loads one page of the local server (its self-made certificate accepted by
// the key pin, as the lobby's views do). Marks "window_shown" and "page_loaded" go to the file
// LAND_STARTUP_TRACE names.
// Usage: lobby_start_bare URL PIN
#include "platform/StartupTrace.h"
#include "platform/TlsTrust.h"

#include <QApplication>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: lobby_start_bare URL PIN\n");
        return 2;
    }
    QApplication app(argc, argv);
    const auto pin = platform::ParseKeyPin(argv[2]);
    QWebEngineView view;
    QObject::connect(view.page(), &QWebEnginePage::certificateError, view.page(), [&](QWebEngineCertificateError error) {
        const auto chain = error.certificateChain();
        if (!chain.isEmpty())
        {
            const QByteArray der = chain.first().toDer();
            const auto key = platform::CertificateKeyPinFromDer(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(der.constData()), static_cast<std::size_t>(der.size())));
            if (key && pin && *key == *pin)
            {
                error.acceptCertificate();
                return;
            }
        }
        error.rejectCertificate();
    });
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
        if (ok)
            platform::StartupMark("page_loaded");
    });
    view.resize(1024, 700);
    view.load(QUrl(QString::fromUtf8(argv[1])));
    view.show();
    QTimer::singleShot(0, [] { platform::StartupMark("window_shown"); });
    return app.exec();
}
