// Real proxy programs on loopback for tests: tinyproxy (HTTP CONNECT, optionally with Basic
// authentication) and microsocks (SOCKS5, optionally with user name and password). Each proxy
// runs under `timeout`, so it ends even if the test dies, and is killed and reaped by the
// destructor.
#pragma once

#include "platform/Process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace proxytest
{

inline std::uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

inline bool Installed(const std::string& program)
{
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"})
    {
        if (std::filesystem::exists(dir + program))
            return true;
    }
    return false;
}

class RealProxy
{
public:
    enum class Kind
    {
        Tinyproxy,
        Microsocks,
    };

    // Starts the proxy on a free loopback port; with a user name it demands those credentials.
    RealProxy(Kind kind, const std::string& user = {}, const std::string& password = {}) : m_port(FreePort())
    {
        char tmpl[] = "/tmp/land-proxy-XXXXXX";
        if (!::mkdtemp(tmpl))
            return;
        m_folder = tmpl;
        platform::SpawnOptions o;
        o.program = "timeout";
        o.args = {"--kill-after=2", "60"};
        o.stdoutPath = m_folder + "/stdout.log";
        o.stderrPath = m_folder + "/stderr.log";
        if (kind == Kind::Tinyproxy)
        {
            const std::string conf = m_folder + "/tinyproxy.conf";
            std::ofstream out(conf);
            out << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 10\nMaxClients 8\nAllow 127.0.0.1\n"
                << "PidFile \"" << m_folder << "/tinyproxy.pid\"\nLogFile \"" << m_folder
                << "/tinyproxy.log\"\n";
            if (!user.empty())
                out << "BasicAuth " << user << " " << password << "\n";
            out.close();
            o.args.insert(o.args.end(), {"tinyproxy", "-d", "-c", conf});
        }
        else
        {
            o.args.insert(o.args.end(), {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(m_port)});
            if (!user.empty())
                o.args.insert(o.args.end(), {"-u", user, "-P", password});
        }
        m_process = platform::Process::Start(o);
    }
    ~RealProxy()
    {
        if (m_process)
            (void)m_process->Terminate(std::chrono::seconds(3));
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    RealProxy(const RealProxy&) = delete;
    RealProxy& operator=(const RealProxy&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return m_port; }

    // Waits at most 5 s until the proxy takes connections.
    [[nodiscard]] bool Ready() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_process && std::chrono::steady_clock::now() < deadline)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons(m_port);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
            ::close(fd);
            if (up)
                return true;
            // The program starts in another process; look again shortly.
            ::poll(nullptr, 0, 10);
        }
        return false;
    }

private:
    std::uint16_t m_port;                         // where the proxy listens
    std::string m_folder;                         // configuration and logs
    std::unique_ptr<platform::Process> m_process; // the `timeout` guard and the proxy below it
};

} // namespace proxytest
