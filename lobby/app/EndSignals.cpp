// The lobby's end on a signal.
#include "lobby/app/EndSignals.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvantis
{
namespace
{

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
// What each signal did before, and whether our handler took it over (a signal the lobby was
// started with ignored, as under nohup, stays ignored and is not taken).
struct sigaction g_before[std::size(kSignals)];
volatile sig_atomic_t g_taken[std::size(kSignals)] = {};
// A signal to end has come (set by the handler, before the event loop hears of it).
volatile sig_atomic_t g_received = 0;

extern "C" void OnEndSignal(int)
{
    const int saved = errno;
    g_received = 1;
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
    // The first signal ends the lobby; the next one finds what was there before (sigaction is
    // safe in a handler).
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (g_taken[i])
            (void)::sigaction(kSignals[i], &g_before[i], nullptr);
    errno = saved;
}

} // namespace

CEndSignals::CEndSignals(std::function<void()> end) : m_end(std::move(end))
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "no end on signals: %s",
                 g_pipe[0] >= 0 ? "already installed" : "no pipe");
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this]
                     {
                         char bytes[16];
                         while (::read(g_pipe[0], bytes, sizeof bytes) > 0)
                         {
                         }
                         m_notifier->setEnabled(false);
                         LAND_LOG(platform::LogLevel::Info, "lobby", "ending on a signal");
                         if (m_end)
                             m_end();
                     });
    g_received = 0;
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
    {
        g_taken[i] = 0;
        if (::sigaction(kSignals[i], nullptr, &g_before[i]) != 0 || g_before[i].sa_handler == SIG_IGN)
            continue; // ignored by whoever started the lobby: it stays so
        g_taken[i] = 1;
        if (::sigaction(kSignals[i], &action, nullptr) != 0)
            g_taken[i] = 0;
    }
    m_installed = true;
}

bool CEndSignals::Received() const
{
    return m_installed && g_received != 0;
}

CEndSignals::~CEndSignals()
{
    if (!m_installed)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (g_taken[i])
            (void)::sigaction(kSignals[i], &g_before[i], nullptr);
    for (volatile sig_atomic_t& taken : g_taken)
        taken = 0;
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace orvantis
