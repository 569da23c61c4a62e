// LocalServerProcess: the room server program started as a child on a free loopback port, for
// the end-to-end tests.
#pragma once

#include "testkit/ChildOutput.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e
{

// What the server printed when it stopped.
struct ServerReport
{
    unsigned long long games = 0;
    unsigned long long illegal = 0; // moves the referee refused
    unsigned long long refused = 0; // packets that closed their link
    long long matches = -1;         // finished matches of the sign-up service (-1: it had none)
};

class LocalServerProcess
{
public:
    // Starts `program --config config --database database --port 0 extraArgs...` and waits at most
    // `bound` for it to print its port. Null, with `error` set, when it does not start or listen in
    // time.
    [[nodiscard]] static std::unique_ptr<LocalServerProcess> Start(const std::string& program,
                                                                   const std::string& config,
                                                                   const std::string& database,
                                                                   std::chrono::milliseconds bound,
                                                                   std::string& error,
                                                                   const std::vector<std::string>& extraArgs = {});
    ~LocalServerProcess();
    LocalServerProcess(const LocalServerProcess&) = delete;
    LocalServerProcess& operator=(const LocalServerProcess&) = delete;

    [[nodiscard]] int Port() const { return m_port; }
    // The port of a service printed as "<name> port N" after the room's (0 when the server
    // printed none within `bound`); the lines before it are skipped, so services are asked in
    // the order the server prints them.
    [[nodiscard]] int ServicePort(const std::string& name, std::chrono::milliseconds bound);
    [[nodiscard]] pid_t Pid() const { return m_child->Process().Pid(); }
    // Asks the server to stop (SIGTERM) and reads its report; nothing when it printed none
    // within `bound` (it is killed then).
    std::optional<ServerReport> Stop(std::chrono::milliseconds bound);
    // Ends the server at once (SIGKILL) and reaps it.
    void Kill();
    // Reads what the server printed until a line starting with `prefix` or the bound; the line.
    std::optional<std::string> ReadLine(const std::string& prefix, std::chrono::milliseconds bound)
    {
        return m_child->ReadLine(prefix, bound);
    }

private:
    explicit LocalServerProcess(std::unique_ptr<testkit::ChildOutput> child) : m_child(std::move(child)) {}
    std::unique_ptr<testkit::ChildOutput> m_child; // the server and what it prints
    int m_port = 0;                                // the port it listens on
};

// A child of this test process as the kernel lists it: its id, its state letter ('Z': ended,
// not reaped yet) and the name the kernel keeps for it.
struct ChildProcess
{
    pid_t pid = 0;
    char state = 0;
    std::string name;
};

// This process's children, ended ones waiting to be reaped included.
std::vector<ChildProcess> ChildrenOfThisProcess();

} // namespace e2e
