// A child program whose standard output a test reads line by line, for the tests and benchmarks
// that start a server program and wait for the lines it prints (its ports, its report).
#pragma once

#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace testkit
{

class ChildOutput
{
public:
    // Starts `options` with the child's standard output on a pipe (whatever `options.fds` hands
    // down besides). Null, with `error` set, when the pipe or the child cannot be made.
    [[nodiscard]] static std::unique_ptr<ChildOutput> Start(platform::SpawnOptions options, std::string& error)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        {
            error = "no pipe";
            return nullptr;
        }
        options.fds.emplace_back(pipeFds[1], 1);
        auto process = platform::Process::Start(options, &error);
        ::close(pipeFds[1]);
        if (!process)
        {
            ::close(pipeFds[0]);
            return nullptr;
        }
        return std::unique_ptr<ChildOutput>(new ChildOutput(std::move(process), pipeFds[0]));
    }
    // Start, with the child's standard error written to the new file `logPath` as well. Null, with
    // `error` set, also when that file cannot be made.
    [[nodiscard]] static std::unique_ptr<ChildOutput> StartLogged(platform::SpawnOptions options,
                                                                  const std::string& logPath, std::string& error)
    {
        const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (logFd < 0)
        {
            error = "no log file " + logPath;
            return nullptr;
        }
        options.fds.emplace_back(logFd, 2);
        auto child = Start(std::move(options), error);
        ::close(logFd);
        return child;
    }
    // Closes the pipe; like platform::Process, neither kills nor waits for the child.
    ~ChildOutput() { ::close(m_output); }
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;

    [[nodiscard]] platform::Process& Process() { return *m_process; }

    // Reads what the child printed until a line starting with `prefix` or the bound; the line.
    // Lines before it are skipped. Nothing at the bound or once the child's output has ended.
    std::optional<std::string> ReadLine(const std::string& prefix, std::chrono::milliseconds bound)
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
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{m_output, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[512];
            const ssize_t n = ::read(m_output, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt; // the child ended
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    ChildOutput(std::unique_ptr<platform::Process> process, int output)
        : m_process(std::move(process)), m_output(output)
    {
    }

    std::unique_ptr<platform::Process> m_process; // the child
    int m_output = -1;                            // read end of its standard output
    std::string m_pending;                        // printed text not yet taken as lines
};

} // namespace testkit
