// Finding processes by their program file under /proc and ending them through pidfds.
#include "tools/dorvallo/ProgramEnder.h"

#include "platform/Log.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace dorvallo
{
namespace
{

// Ends the processes that run a given program file by comparing file identity, not names.
// EndProgramsOf looks up the file, collects matching process ids from /proc and takes them one
// after another: open a pidfd, ask with SIGTERM, wait, and kill if needed. The waits take their
// time from the clock in WaitHooks, which must not be null.
constexpr const char* kLog = "dorvallo";
constexpr auto kStep = std::chrono::milliseconds(50);

int OpenPidFd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool SendSignal(int pidFd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0) == 0;
}

// True once the process has ended (a pidfd becomes readable then).
bool HasEnded(int pidFd)
{
    pollfd p{pidFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

bool WaitForEnd(int pidFd, const WaitHooks& hooks, std::chrono::milliseconds bound)
{
    // The end is tested before the deadline, so a process that has already ended counts even with
    // a bound of zero. A bound of 2000 ms gives about 40 pauses of 50 ms.
    const auto deadline = hooks.clock->Now() + bound;
    while (!HasEnded(pidFd))
    {
        if (hooks.clock->Now() >= deadline)
            return false;
        if (hooks.pause)
            hooks.pause(pidFd, kStep);
        else
        {
            pollfd p{pidFd, POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(kStep.count()));
        }
    }
    return true;
}

std::vector<pid_t> FindProcesses(const struct stat& file)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    const pid_t self = ::getpid();
    const uid_t user = ::geteuid();
    while (const dirent* d = ::readdir(proc))
    {
        char* end = nullptr;
        const long pid = std::strtol(d->d_name, &end, 10);
        // Entries such as "self" parse to 0 and are skipped, as is a name with anything after its
        // digits.
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        const std::string base = std::string("/proc/") + d->d_name;
        struct stat owner{};
        struct stat exe{};
        if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != user)
            continue;
        // A process that has ended (or one we may not look into) has no readable program link.
        if (::stat((base + "/exe").c_str(), &exe) != 0)
            continue;
        // Device and inode identify the file itself, so a hard link or another spelling of the
        // path matches too.
        if (exe.st_dev == file.st_dev && exe.st_ino == file.st_ino)
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return found;
}

} // namespace

int EndProgramsOf(const std::string& path, const WaitHooks& hooks, std::chrono::milliseconds grace)
{
    struct stat file{};
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return 0;
    int ended = 0;
    for (const pid_t pid : FindProcesses(file))
    {
        // From here on the descriptor stands for this one process; signals and waits cannot reach
        // another that later gets the same number.
        const int pidFd = OpenPidFd(pid);
        if (pidFd < 0)
            continue; // it ended meanwhile
        if (SendSignal(pidFd, SIGTERM))
        {
            // The grace applies to each process separately, and once more after SIGKILL.
            if (!WaitForEnd(pidFd, hooks, grace))
            {
                LAND_LOG(platform::LogLevel::Info, kLog, "%s (%d) ignored SIGTERM; killing it", path.c_str(),
                         static_cast<int>(pid));
                (void)SendSignal(pidFd, SIGKILL);
                (void)WaitForEnd(pidFd, hooks, grace);
            }
            ++ended;
        }
        ::close(pidFd);
    }
    return ended;
}

} // namespace dorvallo
