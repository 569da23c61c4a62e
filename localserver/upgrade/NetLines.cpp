/*
 * Two non-blocking listening sockets and an eventfd are served by one background thread. Start
 * opens them all before it launches the thread, and Run then sleeps in poll until a connection or
 * the wake event arrives. Stop signals the eventfd, joins the thread and only then closes the
 * descriptors, so the thread and its owner share them without a lock. Start and Stop belong to the
 * owner's side; the destructor calls Stop too.
 */
#include "localserver/upgrade/NetLines.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace localserver
{

CNetLineListeners::~CNetLineListeners()
{
    Stop();
}

bool CNetLineListeners::Start(bool anyAddress, std::string& error)
{
    // A second Start while running changes nothing, not even the address choice.
    if (m_thread.joinable())
        return true;
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (int line = 0; line < 2 && m_wake >= 0; ++line)
    {
        // Non-blocking, because Run accepts until the queue is empty and a blocking accept would
        // hang there.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        const int on = 1;
        // The port in `addr` is still 0, so bind picks a free one and getsockname reads it back.
        if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        {
            // The text is taken before close, which may change errno. This socket is not in m_fds
            // yet, so it is closed here and Stop closes the earlier ones.
            error = std::string("net-line listener: ") + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            Stop();
            return false;
        }
        m_fds[line] = fd;
        m_ports[line] = ntohs(addr.sin_port);
    }
    if (m_wake < 0)
    {
        error = std::string("net-line listener: ") + std::strerror(errno);
        Stop();
        return false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CNetLineListeners::Run()
{
    // An accept that fails for want of resources (no file handles left, no memory) leaves the
    // connection queued, so the next poll would return at once: wait a little before trying again
    // rather than spin.
    bool backOff = false;
    for (;;)
    {
        if (backOff)
        {
            pollfd wake = {m_wake, POLLIN, 0};
            if (::poll(&wake, 1, 100) > 0)
                return;
            backOff = false;
        }
        pollfd fds[3] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[2].revents)
            return;
        for (int line = 0; line < 2; ++line)
        {
            if (!(fds[line].revents & POLLIN))
                continue;
            int taken;
            while ((taken = ::accept4(m_fds[line], nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
                ::close(taken);
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                backOff = true;
        }
    }
}

void CNetLineListeners::Stop()
{
    if (m_thread.joinable())
    {
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    for (int& fd : m_fds)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_wake >= 0)
        ::close(m_wake);
    m_wake = -1;
    m_ports[0] = m_ports[1] = 0;
}

} // namespace localserver
