// Starting child processes from an argv vector (never through a shell) and tracking them by pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform
{

// What to start and how.
struct SpawnOptions
{
    std::string program;                  // a path, or a bare name looked up in PATH
    std::vector<std::string> args;        // argv[1..]
    std::string workingFolder;            // empty: the caller's working folder
    std::vector<std::string> extraEnv;    // "NAME=value" entries added to the environment
    std::vector<std::pair<int, int>> fds; // (parent fd, child fd) pairs handed down
    std::string stdoutPath;               // empty: inherited; else opened for appending
    std::string stderrPath;               // empty: inherited; else opened for appending
    std::string argv0;                    // argv[0]; empty: the program
};

// How a child ended.
struct ExitStatus
{
    bool exited = false; // true: ended through exit() with `code`
    int code = 0;        // exit code when `exited`
    int signal = 0;      // the signal that ended it when !exited
};

// One started child process. The destructor neither kills nor waits: call Wait (or Kill and
// Wait) to reap it. Not thread-safe; use one object from one thread at a time.
class Process
{
public:
    // Starts a child; on failure returns null and fills `error` (when given) with the reason.
    [[nodiscard]] static std::unique_ptr<Process> Start(const SpawnOptions& options,
                                                        std::string* error = nullptr);

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    [[nodiscard]] pid_t Pid() const { return m_pid; }
    // True until the child has ended (reaps it when it has).
    [[nodiscard]] bool IsRunning();
    // Waits at most `bound` for the child to end; its status, or nothing when it still runs.
    [[nodiscard]] std::optional<ExitStatus> Wait(std::chrono::milliseconds bound);
    // Sends `signal` to a child that still runs; false once it has been reaped.
    bool Kill(int signal);
    // Sends SIGTERM, waits at most `grace`, then SIGKILL and waits for the end. Returns the status.
    ExitStatus Terminate(std::chrono::milliseconds grace);
    // The status once the child has been reaped.
    [[nodiscard]] const std::optional<ExitStatus>& Status() const { return m_status; }
    // A descriptor that becomes readable when the child ends (its pidfd), for an event loop that
    // watches the end without blocking; -1 where the system offers none (then ask IsRunning from
    // time to time). Owned by this object.
    [[nodiscard]] int EndFd() const { return m_pidFd; }

private:
    Process(pid_t pid, int pidFd) : m_pid(pid), m_pidFd(pidFd) {}
    bool Reap(bool block);

    pid_t m_pid = -1;                   // the child's id
    int m_pidFd = -1;                   // pidfd of the child for bounded waits, or -1
    std::optional<ExitStatus> m_status; // set once the child has been reaped
};

// Opens an http or https link in the user's browser by starting `opener` with the link as its
// only argument (never through a shell); does not wait for it. False for any other scheme, for
// a link with blanks or control characters, and when the opener cannot be started. Finished
// openers are reaped on later calls.
[[nodiscard]] bool OpenLink(const std::string& url, const std::string& opener = "xdg-open");
// True when `url` is an http or https link that OpenLink would pass on.
[[nodiscard]] bool IsWebLink(std::string_view url);

// True when a process with this id exists (any owner), e.g. a parent whose end we watch.
[[nodiscard]] bool IsPidAlive(pid_t pid);

} // namespace platform
