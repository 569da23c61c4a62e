// The room server program as a child of the end-to-end tests.
#include "localserver/e2e/LocalServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace e2e
{

std::unique_ptr<LocalServerProcess> LocalServerProcess::Start(const std::string& program, const std::string& config,
                                                              const std::string& database,
                                                              std::chrono::milliseconds bound, std::string& error,
                                                              const std::vector<std::string>& extraArgs)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    {
        error = "no pipe";
        return nullptr;
    }
    platform::SpawnOptions options;
    options.program = program;
    options.args = {"--config", config, "--database", database, "--port", "0"};
    options.args.insert(options.args.end(), extraArgs.begin(), extraArgs.end());
    options.fds = {{pipeFds[1], 1}};
    auto process = platform::Process::Start(options, &error);
    ::close(pipeFds[1]);
    if (!process)
    {
        ::close(pipeFds[0]);
        return nullptr;
    }
    std::unique_ptr<LocalServerProcess> server(new LocalServerProcess(std::move(process), pipeFds[0]));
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
    if (m_process && m_process->IsRunning())
        Kill();
    if (m_output >= 0)
        ::close(m_output);
}

std::optional<ServerReport> LocalServerProcess::Stop(std::chrono::milliseconds bound)
{
    (void)m_process->Kill(SIGTERM);
    const auto line = ReadLine("games ", bound);
    const bool ended = m_process->Wait(bound).has_value();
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
    const std::string prefix = name + " port ";
    const auto line = ReadLine(prefix, bound);
    int port = 0;
    if (!line || std::sscanf(line->c_str() + prefix.size(), "%d", &port) != 1)
        return 0;
    return port;
}

void LocalServerProcess::Kill()
{
    (void)m_process->Kill(SIGKILL);
    (void)m_process->Wait(std::chrono::seconds(10));
}

std::optional<std::string> LocalServerProcess::ReadLine(const std::string& prefix, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        for (std::size_t eol; (eol = m_pending.find('\n')) != std::string::npos;)
        {
            std::string line = m_pending.substr(0, eol);
            m_pending.erase(0, eol + 1);
            if (line.rfind(prefix, 0) == 0)
                return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{m_output, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buffer[512];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt; // the server ended
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace e2e
