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
struct sigaction g_before[std::size(kSignals)];

extern "C" void OnEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_pipe[1], &byte, 1);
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
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // The first signal ends the lobby; a second one finds the handler it had before.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        (void)::sigaction(kSignals[i], &action, &g_before[i]);
    m_installed = true;
}

CEndSignals::~CEndSignals()
{
    if (!m_installed)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        (void)::sigaction(kSignals[i], &g_before[i], nullptr);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

} // namespace orvantis
