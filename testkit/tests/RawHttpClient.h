// A minimal blocking HTTP client for testing the test servers themselves: sends bytes, reads to EOF.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testkit::test
{

struct RawReply
{
    std::string bytes;  // everything received until the end
    bool reset = false; // the connection ended with an error (an RST)
    bool timedOut = false;
};

// Sends `request` to 127.0.0.1:port and reads until the server closes (bounded by `bound`).
inline RawReply RawExchange(std::uint16_t port, const std::string& request,
                            std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    RawReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    {
        reply.reset = true;
        ::close(fd);
        return reply;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        {
            reply.timedOut = true;
            break;
        }
        char buf[8192];
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n < 0)
        {
            reply.reset = true;
            break;
        }
        if (n == 0)
            break;
        reply.bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

} // namespace testkit::test
