// The desktop's opener, started and watched without blocking.
#include "lobby/core/ExternalOpener.h"

#include "platform/Log.h"
#include "platform/Process.h"

#include <algorithm>
#include <utility>

namespace lobby
{

namespace
{

// Starts one opener process per address and learns how it ended through dispatcher callbacks. Open
// files a Watch under a fresh id, with either an end descriptor or a poll timer that calls Look,
// and a second timer that bounds the wait. Look and the bounding timer both finish in
// StopWatching, which takes the watch out and may run the caller's fallback. The callbacks carry
// the id and not a pointer, so one that comes after its watch has gone finds nothing and returns.
constexpr auto kPollInterval = std::chrono::milliseconds(100); // without an end descriptor

} // namespace

CExternalOpener::CExternalOpener(platform::IUiDispatcher& ui, std::string opener, std::chrono::milliseconds watchFor)
    : m_ui(ui), m_opener(std::move(opener)), m_watchFor(watchFor)
{
}

CExternalOpener::~CExternalOpener()
{
    // The callbacks capture this, so they have to be withdrawn before the object goes.
    for (auto& [id, watch] : m_watches)
        Unhook(watch);
}

bool CExternalOpener::Open(const std::string& url, Failed failed)
{
    if (!platform::IsWebLink(url))
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "not opening a link that is not http or https");
        return false;
    }
    // Openers that ended after their watch are reaped here.
    std::erase_if(m_unwatched, [](const std::unique_ptr<platform::Process>& p) { return !p->IsRunning(); });
    platform::SpawnOptions options;
    options.program = m_opener;
    options.args = {url};
    std::string error;
    std::unique_ptr<platform::Process> process = platform::Process::Start(options, &error);
    if (!process)
    {
        LAND_LOG(platform::LogLevel::Info, "lobby", "no browser opened: %s", error.c_str());
        return false;
    }
    const std::uint64_t id = m_nextId++;
    Watch& watch = m_watches[id];
    watch.process = std::move(process);
    watch.url = url;
    watch.failed = std::move(failed);
    const int fd = watch.process->EndFd();
    // Polling also takes over when the dispatcher refuses the descriptor; watch.fd then stays -1
    // and Unhook leaves the descriptor alone.
    if (fd >= 0 && m_ui.WatchFd(fd, platform::FdReadable, [this, id](unsigned) { Look(id); }))
        watch.fd = fd;
    else
        watch.poll = m_ui.SetTimer(kPollInterval, [this, id] { Look(id); });
    // Running out of time is not a failure: false is passed, so the fallback is not called.
    watch.bound = m_ui.SetTimer(m_watchFor, [this, id] { StopWatching(id, false); });
    return true;
}

void CExternalOpener::Look(std::uint64_t id)
{
    const auto it = m_watches.find(id);
    if (it == m_watches.end() || it->second.process->IsRunning())
        return;
    // Status is read only once IsRunning has said no. Exit code 0 passes; exit code 3 or an end by
    // signal counts as failed.
    const platform::ExitStatus& status = *it->second.process->Status();
    const bool failed = !status.exited || status.code != 0;
    if (failed)
        LAND_LOG(platform::LogLevel::Info, "lobby", "the browser opener failed (%s %d)",
                 status.exited ? "exit code" : "signal", status.exited ? status.code : status.signal);
    StopWatching(id, failed);
}

void CExternalOpener::StopWatching(std::uint64_t id, bool failed)
{
    const auto it = m_watches.find(id);
    if (it == m_watches.end())
        return;
    // The watch leaves the map before the fallback runs, so a nested Open may change m_watches
    // freely and a second call for this id does nothing.
    Watch watch = std::move(it->second);
    m_watches.erase(it);
    Unhook(watch);
    if (watch.process->IsRunning())
        m_unwatched.push_back(std::move(watch.process));
    // Last: the fallback may open another address through this object.
    if (failed && watch.failed)
        watch.failed(watch.url);
}

void CExternalOpener::Unhook(Watch& watch)
{
    if (watch.fd >= 0)
        m_ui.UnwatchFd(watch.fd);
    watch.fd = -1;
    if (watch.poll)
        m_ui.KillTimer(watch.poll);
    if (watch.bound)
        m_ui.KillTimer(watch.bound);
    watch.poll = watch.bound = 0;
}

} // namespace lobby
