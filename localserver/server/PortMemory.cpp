// The services' last ports, asked for again at the next start.
#include "localserver/server/PortMemory.h"

#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Log.h"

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

void CPortMemory::Name(const std::string& service, std::uint16_t port)
{
    if (port != 0)
        m_named[service] = port;
}

std::uint16_t CPortMemory::Wish(const std::string& service, std::uint16_t configured)
{
    if (configured != 0)
    {
        m_taken[service] = configured;
        return configured;
    }
    const auto last = m_last.find(service);
    if (last == m_last.end() || m_passedOver.contains(service))
        return 0;
    const std::uint16_t port = last->second;
    for (const auto& [other, taken] : m_taken)
        if (taken == port && other != service)
        {
            LAND_LOG(platform::LogLevel::Warning, "ports",
                     "port %u of %s in %s is %s's at this start: %s takes a free port; the file is written anew",
                     static_cast<unsigned>(port), service.c_str(), m_path.c_str(), other.c_str(), service.c_str());
            return 0;
        }
    // A service that starts later may listen only on the port its settings name: the kept port
    // gives way, else that service could not start at all.
    for (const auto& [other, named] : m_named)
        if (named == port && other != service)
        {
            LAND_LOG(platform::LogLevel::Warning, "ports",
                     "port %u of %s in %s is the one the settings name for %s: %s takes a free port; the file is "
                     "written anew",
                     static_cast<unsigned>(port), service.c_str(), m_path.c_str(), other.c_str(), service.c_str());
            return 0;
        }
    // Whether another program holds it shows when the service listens (PassOver after a failure):
    // a check here could not tell what happens before the bind.
    m_taken[service] = port;
    m_given[service] = port;
    return port;
}

bool CPortMemory::PassOver(std::initializer_list<const char*> services)
{
    bool any = false;
    for (const char* service : services)
    {
        // The failed start has let its sockets go: a kept port still taken is another's. One
        // that is free failed the start for another reason, which a free port would not cure.
        const auto given = m_given.find(service);
        if (given == m_given.end() || IsFree(given->second, m_anyAddress))
            continue;
        LAND_LOG(platform::LogLevel::Warning, "ports",
                 "port %u of %s in %s is taken: %s takes a free port; the file is written anew",
                 static_cast<unsigned>(given->second), service, m_path.c_str(), service);
        m_passedOver[given->first] = given->second;
        m_taken.erase(given->first);
        m_given.erase(given);
        any = true;
    }
    return any;
}

void CPortMemory::Remember(const std::string& service, int port)
{
    if (port > 0 && port <= 65535)
        m_now[service] = static_cast<std::uint16_t>(port);
}

bool CPortMemory::Save(std::string& error) const
{
    // A service that did not run keeps its port for its next start, unless another has it now.
    std::map<std::string, std::uint16_t> ports;
    for (const auto& [service, port] : m_last)
    {
        bool inUse = false;
        for (const auto& [running, now] : m_now)
            inUse = inUse || now == port;
        if (!inUse)
            ports[service] = port;
    }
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
