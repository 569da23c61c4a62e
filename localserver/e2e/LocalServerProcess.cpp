// The room server program as a child of the end-to-end tests.
#include "localserver/e2e/LocalServerProcess.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e
{

// Runs the room server as a child process and talks to it through signals and the lines it prints.
// Start launches it and reads the port line before handing the object out; ServicePort reads later
// port lines, and Stop sends SIGTERM and parses the closing report. All of them consume the same
// output through ReadLine, so calls must follow the order of printing. Separately,
// ChildrenOfThisProcess scans /proc for processes whose parent is the caller.
std::unique_ptr<LocalServerProcess> LocalServerProcess::Start(const std::string& program, const std::string& config,
                                                              const std::string& database,
                                                              std::chrono::milliseconds bound, std::string& error,
                                                              const std::vector<std::string>& extraArgs)
{
    platform::SpawnOptions options;
    options.program = program;
    options.args = {"--config", config, "--database", database, "--port", "0"};
    options.args.insert(options.args.end(), extraArgs.begin(), extraArgs.end());
    auto child = testkit::ChildOutput::Start(std::move(options), error);
    if (!child)
        return nullptr;
    // From here the object owns the child, so its destructor covers every early return. The
    // constructor is private, which rules out make_unique.
    std::unique_ptr<LocalServerProcess> server(new LocalServerProcess(std::move(child)));
    const auto line = server->ReadLine("port ", bound);
    if (!line || std::sscanf(line->c_str(), "port %d", &server->m_port) != 1 || server->m_port <= 0)
    {
        error = "the server printed no port";
        server->Kill();
        return nullptr;
    }
    return server;
}

LocalServerProcess::~LocalServerProcess()
{
    if (m_child->Process().IsRunning())
        Kill();
}

std::optional<ServerReport> LocalServerProcess::Stop(std::chrono::milliseconds bound)
{
    (void)m_child->Process().Kill(SIGTERM);
    const auto line = ReadLine("games ", bound);
    const bool ended = m_child->Process().Wait(bound).has_value();
    // A report read in time is still returned after this kill, with matches left at -1.
    if (!ended)
        Kill();
    ServerReport report;
    if (!line || std::sscanf(line->c_str(), "games %llu illegal %llu refused %llu", &report.games, &report.illegal,
                             &report.refused) != 3)
        return std::nullopt;
    // The sign-up service's line follows at once; the output has ended when the server has.
    if (ended)
        if (const auto matches = ReadLine("matches ", bound))
            (void)std::sscanf(matches->c_str(), "matches %lld", &report.matches);
    return report;
}

int LocalServerProcess::ServicePort(const std::string& name, std::chrono::milliseconds bound)
{
    // The trailing space is part of the prefix, so parsing starts right at the number: "x port
    // 4100" yields 4100.
    const std::string prefix = name + " port ";
    const auto line = ReadLine(prefix, bound);
    int port = 0;
    if (!line || std::sscanf(line->c_str() + prefix.size(), "%d", &port) != 1)
        return 0;
    return port;
}

void LocalServerProcess::Kill()
{
    (void)m_child->Process().Kill(SIGKILL);
    (void)m_child->Process().Wait(std::chrono::seconds(10));
}

std::vector<ChildProcess> ChildrenOfThisProcess()
{
    std::vector<ChildProcess> children;
    std::error_code ec;
    // With ec, a /proc that cannot be opened gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec))
    {
        const std::string id = entry.path().filename();
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can vanish between the listing and this read; it is skipped.
        if (!std::getline(stat, line))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces, the last ')' ends it.
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(line.substr(close + 1));
        ChildProcess child;
        pid_t parent = 0;
        rest >> child.state >> parent;
        // A failed parse leaves parent at 0, which never equals our own id.
        if (parent != ::getpid())
            continue;
        child.pid = static_cast<pid_t>(std::stoi(id));
        // For "42 (a) b) S 7", open is 3 and close is 8, so the four characters "a) b" are the
        // name.
        child.name = line.substr(open + 1, close - open - 1);
        children.push_back(std::move(child));
    }
    return children;
}

} // namespace e2e
