// Child processes over posix_spawn, waited for through a pidfd.
#include "platform/Process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

// Starts children through posix_spawn and follows each until it is reaped. Process::Start turns
// the options into argument and environment arrays plus file actions, and hands back an object
// holding the pid and, where available, a pidfd. IsRunning, Wait and Terminate all collect the end
// through Reap, which stores the status once; from then on the pid is no longer used, as the
// system may give it to another process. OpenLink builds on this and keeps its own list of openers
// to reap.
extern char** environ;

namespace platform
{
namespace
{

// Returns -1 when the headers or the running kernel lack the call; Wait then polls in small steps
// instead.
int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

std::string EnvName(const std::string& entry)
{
    // "PATH=/bin" gives "PATH"; an entry without '=' is returned whole, since substr clamps the
    // npos length.
    return entry.substr(0, entry.find('='));
}

// The caller's environment with `extra` entries added or replacing those of the same name.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
    {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& x : extra)
            replaced = replaced || EnvName(x) == EnvName(entry);
        if (!replaced)
            env.push_back(std::move(entry));
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// An exit with code 3 gives exited and code 3; an end by SIGKILL leaves exited false with signal
// 9.
ExitStatus Decode(int status)
{
    ExitStatus s;
    if (WIFEXITED(status))
    {
        s.exited = true;
        s.code = WEXITSTATUS(status);
    }
    else if (WIFSIGNALED(status))
        s.signal = WTERMSIG(status);
    return s;
}

} // namespace

std::unique_ptr<Process> Process::Start(const SpawnOptions& options, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<Process>
    {
        if (error)
            *error = why;
        return nullptr;
    };
    if (options.program.empty())
        return fail("no program given");
    // The child receives C strings, so an argument with a zero inside would arrive cut short.
    for (const auto& a : options.args)
        if (a.find('\0') != std::string::npos)
            return fail("argument holds a NUL byte");

    // argv and envp point into these strings, so each store is filled before the first pointer is
    // taken and must outlive the spawn call.
    std::vector<std::string> argvStore;
    argvStore.push_back(options.argv0.empty() ? options.program : options.argv0);
    argvStore.insert(argvStore.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = BuildEnvironment(options.extraEnv);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // A child inherits blocked and ignored signals across exec. Clearing the mask and restoring
    // the defaults lets SIGTERM from Terminate work whatever the caller has set.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    int rc = 0;
    // The actions run in the child in the order added. An output path therefore wins over a pair
    // aimed at descriptor 1 or 2, and, with the folder change last, relative output paths start
    // from the caller's folder.
    for (const auto& [parentFd, childFd] : options.fds)
        if (rc == 0)
            rc = posix_spawn_file_actions_adddup2(&actions, parentFd, childFd);
    if (rc == 0 && !options.stdoutPath.empty())
        rc = posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(),
                                              O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (rc == 0 && !options.stderrPath.empty())
        rc = posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(),
                                              O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (rc == 0 && !options.workingFolder.empty())
        rc = posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());

    pid_t pid = -1;
    if (rc == 0)
    {
        const bool search = options.program.find('/') == std::string::npos;
        rc = search ? posix_spawnp(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data())
                    : posix_spawn(&pid, options.program.c_str(), &actions, &attr, argv.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return fail("cannot start " + options.program + ": " + std::strerror(rc));
    // These spawn functions return the error number instead of setting errno, hence rc in the
    // message above. The constructor is private, so make_unique cannot be used.
    return std::unique_ptr<Process>(new Process(pid, OpenPidFd(pid)));
}

Process::~Process()
{
    if (m_pidFd >= 0)
        ::close(m_pidFd);
}

bool Process::Reap(bool block)
{
    // Keeps waitpid from running again on a pid that has been given back.
    if (m_status)
        return true;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == m_pid)
    {
        m_status = Decode(status);
        return true;
    }
    if (r < 0)
    {
        // Someone else reaped it (or SIGCHLD is ignored): it has ended, status unknown.
        m_status = ExitStatus{false, 0, 0};
        return true;
    }
    // Zero from waitpid, possible only with WNOHANG, means the child still runs.
    return false;
}

bool Process::IsRunning()
{
    return !Reap(false);
}

std::optional<ExitStatus> Process::Wait(std::chrono::milliseconds bound)
{
    // Checked before the clock, so a zero bound still reports a child that has already ended.
    if (Reap(false))
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Reap(false) ? m_status : std::nullopt;
        if (m_pidFd >= 0)
        {
            pollfd p{m_pidFd, POLLIN, 0};
            // Capped at 60000 ms so the value fits poll's int; longer bounds just take more
            // rounds. An interrupted poll also goes round again, with the remaining time computed
            // afresh.
            const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
            if (n > 0)
                return Reap(true) ? m_status : std::nullopt;
        }
        else
        {
            // Without pidfds there is nothing to block on: look again in small steps.
            ::usleep(2000);
        }
        if (Reap(false))
            return m_status;
    }
}

bool Process::Kill(int signal)
{
    // Until it is reaped, an ended child keeps its pid reserved, so the signal cannot hit a
    // stranger; after that it could.
    if (m_status)
        return false;
    return ::kill(m_pid, signal) == 0;
}

ExitStatus Process::Terminate(std::chrono::milliseconds grace)
{
    if (!m_status)
    {
        Kill(SIGTERM);
        if (!Wait(grace))
        {
            Kill(SIGKILL);
            // May block without a bound, since SIGKILL cannot be caught or ignored. Reap(true)
            // always sets m_status, which the dereference below relies on.
            Reap(true);
        }
    }
    return *m_status;
}

bool IsWebLink(std::string_view url)
{
    auto startsNoCase = [&](std::string_view prefix)
    {
        if (url.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
        {
            const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] + 32) : url[i];
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    const std::size_t hostAt = startsNoCase("http://") ? 7 : startsNoCase("https://") ? 8 : 0;
    if (hostAt == 0 || url.size() == hostAt || url[hostAt] == '/')
        return false;
    for (const char ch : url)
    {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

bool OpenLink(const std::string& url, const std::string& opener)
{
    static std::mutex mutex;
    static std::vector<std::unique_ptr<Process>> running; // openers not reaped yet
    // An accepted link starts with "http", so the opener cannot take it for an option.
    if (!IsWebLink(url))
        return false;
    std::lock_guard lock(mutex);
    // IsRunning reaps as it asks, so dropping the ended ones here is what keeps zombies from
    // piling up.
    std::erase_if(running, [](const std::unique_ptr<Process>& p) { return !p->IsRunning(); });
    SpawnOptions o;
    o.program = opener;
    o.args = {url};
    auto p = Process::Start(o);
    if (!p)
        return false;
    running.push_back(std::move(p));
    return true;
}

bool IsPidAlive(pid_t pid)
{
    // For kill, 0 and negative values address process groups or every process, not a single one.
    if (pid <= 0)
        return false;
    // Signal 0 only checks the target. EPERM means it exists under another user; an ended child
    // not yet reaped also counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace platform
