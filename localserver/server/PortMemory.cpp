// The services' last ports, asked for again at the next start.
#include "localserver/server/PortMemory.h"

#include "platform/FileIo.h"
#include "platform/IniFile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace localserver
{

void CPortMemory::Load()
{
    m_last.clear();
    for (const char* service : {"room", "lobby", "web", "account", "presence", "messenger", "signup", "matchroom"})
    {
        const std::string text = platform::ProfileGetString(m_path, "ports", service, "");
        char* end = nullptr;
        const long port = std::strtol(text.c_str(), &end, 10);
        if (!text.empty() && end && *end == 0 && port > 0 && port <= 65535)
            m_last[service] = static_cast<std::uint16_t>(port);
    }
}

std::uint16_t CPortMemory::Wish(const std::string& service, std::uint16_t configured) const
{
    if (configured != 0)
        return configured;
    const auto last = m_last.find(service);
    if (last == m_last.end() || !IsFree(last->second, m_anyAddress))
        return 0;
    return last->second;
}

void CPortMemory::Remember(const std::string& service, int port)
{
    if (port > 0 && port <= 65535)
        m_now[service] = static_cast<std::uint16_t>(port);
}

bool CPortMemory::Save(std::string& error) const
{
    std::map<std::string, std::uint16_t> ports = m_last;
    for (const auto& [service, port] : m_now)
        ports[service] = port;
    std::string text = "; The ports the local server's services listened on; asked for again at its next start.\n"
                       "[ports]\n";
    for (const auto& [service, port] : ports)
        text += service + "=" + std::to_string(port) + "\n";
    if (!platform::WriteFileAtomic(m_path, text, 0600))
    {
        error = "cannot write " + m_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CPortMemory::IsFree(std::uint16_t port, bool anyAddress)
{
    if (port == 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // As the listeners do: a port whose last connections wait out their time is free.
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

} // namespace localserver
