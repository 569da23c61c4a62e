// Loading a page of the local server's HTTPS side (pinned, self-signed) through CWebContainer,
// against a bare QWebEngineView on the same profile with the same pin check, in one run.
// Usage: bench_vistrel [benchmark options]   (runs offscreen unless QT_QPA_PLATFORM says otherwise)
#include "localserver/web/WebServer.h"
#include "outside/vistrel/WebContainer.h"
#include "platform/TlsTrust.h"
#include "platform/qt/web/WebSchemes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{

// Main starts a local server with one generated page, and both benchmarks load that page again and
// again, one through the container class and one through a plain web view. A load only starts in
// the call; a handler later sets a flag, and Spin runs the event loop until it sees the flag or
// gives up. The address and the pin are known only once the server runs, so main fills these three
// globals before any view is used.
std::unique_ptr<localserver::CWebServer> g_server; // the page's server
std::string g_url;                                 // the page
std::string g_pin;                                 // the server key's pin

// A page like the lobby's: a styled list of rooms and a few links.
std::string BenchPage()
{
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>大厅</title><style>"
                       "body{font-family:sans-serif;background:#fff8e8} li{margin:2px;padding:4px;"
                       "border:1px solid #e2d3b5;border-radius:6px}</style></head><body><h1>游戏大厅</h1><ul>";
    // The head count is the room number times 7, modulo 300, so it varies from row to row: room 43
    // gives 301 and shows 1. The address writes its ampersand as an entity because it stands
    // inside HTML.
    for (int i = 0; i < 200; ++i)
        page += "<li><a href=\"webgame://lobby/?urlid=49&amp;room=" + std::to_string(i) + "\">欢乐斗地主 房间 " +
                std::to_string(i) + "</a> 在线 " + std::to_string(i * 7 % 300) + " 人</li>";
    return page + "</ul></body></html>";
}

// The flag is taken by reference, because handlers change it while the events run here; a copy
// would never turn true. False means that 20 seconds passed without an end.
bool Spin(const bool& done)
{
    QElapsedTimer clock;
    clock.start();
    // The wait below sleeps until an event arrives. This timer wakes it every 5 ms, so the time
    // limit is still tested when nothing else happens.
    QTimer tick;
    tick.start(5);
    while (!done && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done;
}

class TimedContainer final : public CWebContainer
{
public:
    using CWebContainer::CWebContainer;
    bool done = false;   // the last load ended
    bool failed = false; // and it failed

protected:
    void OnNavigateComplete2(const char*) override { done = true; }
    void OnNavigateError(const char*, const char*, int, int* cancel) override
    {
        // A failure also counts as done, so the wait ends at once instead of running to its limit.
        failed = done = true;
        *cancel = 1;
    }
};

void BM_PageLoad_WebContainer(benchmark::State& state)
{
    TimedContainer view;
    view.resize(800, 600);
    view.show();
    for (auto _ : state)
    {
        // Cleared before the load starts, or the flag of the last load would end the wait at once.
        // The failure flag needs no reset, since a failure leaves the loop.
        view.done = false;
        view.Navigate(g_url.c_str());
        if (!Spin(view.done) || view.failed)
        {
            state.SkipWithError("the page did not load");
            break;
        }
    }
}
BENCHMARK(BM_PageLoad_WebContainer)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PageLoad_BareView(benchmark::State& state)
{
    QWebEngineView view;
    // The page uses the container's profile, so both sides load under the same browser settings,
    // and it belongs to the view.
    auto* page = new QWebEnginePage(CWebContainer::Profile(), &view);
    const auto pin = platform::ParseKeyPin(g_pin);
    QObject::connect(page, &QWebEnginePage::certificateError,
                     [&](const QWebEngineCertificateError& error)
                     {
                         // The signal hands over a const object, and deciding needs one that can
                         // be changed.
                         QWebEngineCertificateError decision = error;
                         // The first certificate is the server's own; for an empty chain value()
                         // gives a null certificate instead of reading past the end.
                         const QByteArray der = error.certificateChain().value(0).toDer();
                         const auto key = platform::CertificateKeyPinFromDer(std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(der.constData()), der.size()));
                         // Both pins must have been read before they are compared; if either is
                         // missing, the certificate is rejected.
                         if (key && pin && *key == *pin)
                             decision.acceptCertificate();
                         else
                             decision.rejectCertificate();
                     });
    view.setPage(page);
    view.resize(800, 600);
    view.show();
    bool done = false;
    bool ok = false;
    QObject::connect(page, &QWebEnginePage::loadFinished,
                     [&](bool success)
                     {
                         ok = success;
                         done = true;
                     });
    const QUrl url(QString::fromStdString(g_url));
    for (auto _ : state)
    {
        done = false;
        page->load(url);
        // The load must have ended in time and also have succeeded.
        if (!Spin(done) || !ok)
        {
            state.SkipWithError("the page did not load");
            break;
        }
    }
}
BENCHMARK(BM_PageLoad_BareView)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object is made, because Qt picks its platform plugin there.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt WebEngine accepts custom schemes only before the application object exists.
    platform::RegisterWebSchemes();
    QApplication app(argc, argv);
    // A writable array, because mkdtemp puts the real name over the six X characters.
    char folder[] = "/tmp/land-bench-vistrel-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    localserver::WebSettings settings;
    settings.enabled = true;
    settings.pagesFolder = folder;
    g_server = std::make_unique<localserver::CWebServer>(settings);
    // Built once and kept in main, since the handler below refers to it for every request.
    const std::string page = BenchPage();
    (void)g_server->Pages().Register(1, [&](const localserver::WebRequest&) { return localserver::WebResponse::Html(page); });
    std::string error;
    if (!g_server->Start(folder, error))
    {
        std::fprintf(stderr, "bench_vistrel: %s\n", error.c_str());
        return 1;
    }
    // The number in the address is the one under which the page was registered above.
    g_url = g_server->Origin() + "/web?urlid=1";
    g_pin = g_server->Identity().pinSha256;
    CWebContainer::SetKeyPin(g_pin.c_str());

    // The engine's start and the first certificate decision belong to neither side.
    {
        // In a block of its own, so that this view is gone before the timed runs.
        TimedContainer warmUp;
        warmUp.Navigate(g_url.c_str());
        if (!Spin(warmUp.done) || warmUp.failed)
        {
            std::fprintf(stderr, "bench_vistrel: the page does not load\n");
            return 1;
        }
    }

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    // The server was started on this folder, so it goes before the folder is deleted.
    g_server.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
