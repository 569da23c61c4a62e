/*
 * Opens IPv4 connections, writes whole packets and signals through an eventfd that can cut a
 * waiting connect short. ConnectTcp lets StartConnectTcp open the socket, then polls it together
 * with the wake descriptor until it connects, fails, is cancelled or runs out of time. No state is
 * shared between calls: a successful connect hands its descriptor to the caller, who must close
 * it.
 */
#include "net/wirrand/SocketUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace net
{

bool ResolveIPv4(const char* host, DWORD& address)
{
    if (!host || !*host)
        return false;
    in_addr a{};
    // A dotted address is taken as it stands, without a lookup. s_addr is already in network byte
    // order.
    if (inet_pton(AF_INET, host, &a) == 1)
    {
        address = a.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return false;
    // The AF_INET hint is what makes this cast valid. The address must be copied out before the
    // list is freed.
    address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return true;
}

void SetNoDelay(int fd)
{
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

ConnectResult StartConnectTcp(DWORD address, std::uint16_t port)
{
    ConnectResult r;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        r.error = errno;
        return r;
    }
    const int sendBuffer = 1 << 20;
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    SetNoDelay(fd);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    // EINPROGRESS is the usual answer of a non-blocking socket, so a returned descriptor does not
    // yet mean a connected one.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 && errno != EINPROGRESS)
    {
        // Saved before close, which may overwrite errno.
        r.error = errno;
        ::close(fd);
        return r;
    }
    r.fd = fd;
    return r;
}

ConnectResult ConnectTcp(DWORD address, std::uint16_t port, int timeoutMs, int wakeFd)
{
    ConnectResult r = StartConnectTcp(address, port);
    if (r.fd < 0)
        return r;
    // A fixed deadline keeps interruptions from stretching the wait: with 5000 ms and a signal
    // after 2000, the next poll gets about 3000. A timeout of zero or less fails before the first
    // poll.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
        {
            r.error = ETIMEDOUT;
            break;
        }
        pollfd fds[2] = {{r.fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            r.error = errno;
            break;
        }
        if (n == 0)
            continue;
        // Checked before the socket, so a cancel wins when both are ready. The eventfd is not read
        // here and stays readable until someone drains it.
        if (wakeFd >= 0 && (fds[1].revents & POLLIN))
        {
            r.error = ECANCELED;
            break;
        }
        // A failed connect also ends the poll, so readiness alone proves nothing; SO_ERROR holds
        // the real outcome.
        int error = 0;
        socklen_t len = sizeof(error);
        if (::getsockopt(r.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
        if (error == 0 && !(fds[0].revents & POLLOUT))
            continue;
        r.error = error;
        if (error == 0)
            return r;
        break;
    }
    ::close(r.fd);
    r.fd = -1;
    return r;
}

long SendWhole(int fd, const void* data, std::size_t size, int timeoutMs)
{
    if (fd < 0)
        return -1;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sent < size)
    {
        // MSG_NOSIGNAL turns a write to a closed link into an error instead of a SIGPIPE that
        // could end the process.
        const ssize_t n = ::send(fd, p + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (sent == 0)
                return 0; // nothing of this packet is on the stream
            // Part of the packet is out: the rest must follow, or the stream is broken.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            // If 40 of 100 bytes are out, the loop waits and resumes at byte 40. Returning 0 here
            // would tell the caller that nothing was sent.
            if (left <= 0)
                return -1;
            pollfd pfd{fd, POLLOUT, 0};
            if (::poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
                return -1;
            if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
                return -1;
            continue;
        }
        return -1;
    }
    return static_cast<long>(size);
}

void DrainEventFd(int fd)
{
    std::uint64_t v;
    // A read normally takes the whole counter, so many signals drain at once. The loop ends when a
    // read fails on the empty counter, which needs a non-blocking eventfd; a blocking one would
    // hang here.
    while (::read(fd, &v, sizeof(v)) > 0)
    {
    }
}

void SignalEventFd(int fd)
{
    // An eventfd takes its increment as an eight-byte integer.
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof(one));
}

int ToWsaError(int error)
{
    switch (error)
    {
    case 0:
        return 0;
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
        return 10049;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return 10065;
    case ECONNRESET:
        return 10054;
    case ECONNABORTED:
        return 10053;
    default:
        // Unlisted values stay recognizable: EPIPE, 32 on Linux, becomes 10032.
        return 10000 + error;
    }
}

} // namespace net
