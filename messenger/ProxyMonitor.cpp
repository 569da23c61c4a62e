/*
 * Opens the two ends of a command channel, waits on them in one thread and takes them down again.
 * Start opens each descriptor before it launches Run, and Run reads the members without a lock, so
 * they must stay unchanged while the thread lives. Stop keeps to that: it signals the eventfd,
 * joins, and only then closes the descriptors and drops the record.
 */
#include "messenger/ProxyMonitor.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RuntimeFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace messenger
{
namespace
{

constexpr const char* kModule = "messenger";

// Without the system call in the headers the result is -1 for any pid, which Start takes as "no
// parent to watch" and not as a failure.
int OpenPidFd(int pid)
{
#ifdef SYS_pidfd_open
    return pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

std::string CommandRecordName(DWORD userId)
{
    return "/game_IM_map_cmd_fhahsldfhalds_" + std::to_string(userId);
}

std::string CommandFifoPath(DWORD userId)
{
    const std::string folder = platform::UserRuntimeFolder();
    if (folder.empty())
        return {};
    return platform::JoinPath(folder, "game_IM_map_cmd_quehfldaweuha_" + std::to_string(userId));
}

CProxyMonitor::~CProxyMonitor()
{
    Stop();
}

int CProxyMonitor::Start(DWORD userId, int parentPid, std::function<void(const IMCommand&)> onCommand,
                         std::function<void()> onParentEnded)
{
    const std::string name = CommandRecordName(userId);
    std::string error;
    // The starter may have made it first; the messenger makes it otherwise.
    m_record = platform::SharedRecord::Open(name, kCommandRecordSize, &error);
    if (m_record)
    {
        struct stat st{};
        const std::string file = "/dev/shm" + name;
        // No group or other permission bit may be set: 0600 & 077 is 0, while 0640 & 077 leaves
        // 040 and the record is refused.
        if (::stat(file.c_str(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0 ||
            m_record->Bytes().size() != kCommandRecordSize)
        {
            LAND_LOG(platform::LogLevel::Warning, kModule, "the command record is not this user's own");
            m_record.reset();
            return -1;
        }
    }
    else
        m_record = platform::SharedRecord::Create(name, kCommandRecordSize, &error);
    if (!m_record)
    {
        LAND_LOG(platform::LogLevel::Warning, kModule, "no command record: %s", error.c_str());
        return -1;
    }
    const std::string fifo = CommandFifoPath(userId);
    // EEXIST is accepted because the FIFO may already be there; its type and owner are checked on
    // the opened descriptor below.
    if (fifo.empty() || (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST))
    {
        LAND_LOG(platform::LogLevel::Warning, kModule, "no command event");
        m_record.reset();
        return -1;
    }
    struct stat st{};
    // Holding a write end too keeps poll from reporting a hang-up whenever the starter closes its
    // own. O_NONBLOCK lets the drain loop in Run end on an empty FIFO instead of blocking.
    m_fifo = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (m_fifo < 0 || ::fstat(m_fifo, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::getuid())
    {
        LAND_LOG(platform::LogLevel::Warning, kModule, "the command event cannot be opened");
        if (m_fifo >= 0)
            ::close(m_fifo);
        m_fifo = -1;
        m_record.reset();
        return -1;
    }
    // The own process id and the pseudo-handle value, for the starter.
    auto bytes = m_record->Bytes();
    const DWORD head[2] = {static_cast<DWORD>(::getpid()), 0xFFFFFFFFu};
    std::memcpy(bytes.data(), head, sizeof head);

    m_pidfd = OpenPidFd(parentPid);
    if (m_pidfd < 0)
        LAND_LOG(platform::LogLevel::Warning, kModule, "the parent process %d cannot be watched", parentPid);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The callbacks must be in place before the thread starts, since Run may use them at once.
    m_onCommand = std::move(onCommand);
    m_onParentEnded = std::move(onParentEnded);
    m_thread = std::thread([this] { Run(); });
    return 0;
}

void CProxyMonitor::Stop()
{
    // The check lets Stop follow a failed Start or an earlier Stop. It must not be called from a
    // callback, as the watch thread cannot join itself.
    if (m_thread.joinable())
    {
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    for (int* fd : {&m_fifo, &m_pidfd, &m_wake})
        if (*fd >= 0)
        {
            ::close(*fd);
            *fd = -1;
        }
    m_record.reset();
}

void CProxyMonitor::Run()
{
    bool parentWatched = m_pidfd >= 0;
    for (;;)
    {
        // poll skips a negative descriptor and leaves its revents at 0, so an unwatched parent
        // needs no separate array.
        pollfd fds[3] = {{m_wake, POLLIN, 0}, {m_fifo, POLLIN, 0}, {parentWatched ? m_pidfd : -1, POLLIN, 0}};
        const int n = ::poll(fds, 3, -1);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            LAND_LOG(platform::LogLevel::Error, kModule, "the command watch failed: %s", std::strerror(errno));
            return;
        }
        // Looked at first, so a stop takes precedence over commands still queued in the FIFO.
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN)
        {
            char drain[64];
            ssize_t got = 0;
            while ((got = ::read(m_fifo, drain, sizeof drain)) > 0)
                for (ssize_t i = 0; i < got; ++i)
                {
                    const auto bytes = m_record->Bytes();
                    // The parser works on this copy, so a length it has checked cannot change
                    // under it while the starter writes.
                    const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
                    if (const auto command = ReadCommandRecord(copy))
                        m_onCommand(*command);
                }
        }
        if (parentWatched && fds[2].revents)
        {
            // A pidfd stays readable once its process has ended; left in the set it would make
            // every later poll return at once.
            parentWatched = false;
            if (m_onParentEnded)
                m_onParentEnded();
        }
    }
}

} // namespace messenger
