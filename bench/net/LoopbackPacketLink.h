// Raw packet links of the server benchmarks: a blocking loopback TCP connection that sends and
// reads whole 12-byte-header packets. Every send and read is bounded (kLinkBound): a peer that
// stops answering fails the run in place of holding it for ever. Any failure aborts the run: a
// benchmark that lost its link measures nothing.
#pragma once

#include "net/packet/PacketHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace benchnet
{

// The longest a link waits for one send or one read.
inline constexpr std::chrono::seconds kLinkBound{30};

[[noreturn]] inline void LinkFailed(const char* what, unsigned sub)
{
    std::fprintf(stderr, "benchnet: %s (packet %u): %s\n", what, sub, errno ? std::strerror(errno) : "closed");
    std::abort();
}

// Connects to 127.0.0.1:port with Nagle's delay off; its sends and reads wait at most kLinkBound.
inline int Dial(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        LinkFailed("connect", 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const timeval bound{static_cast<time_t>(kLinkBound.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    return fd;
}

// Sends `header` (its size and version filled in here) and `body` in one write.
inline void SendPacket(int fd, PacketHeader header, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> packet(12 + body.size());
    header.Size = static_cast<WORD>(packet.size());
    header.Version = net::kPacketVersion;
    net::EncodePacketHeader(packet.data(), header);
    std::copy(body.begin(), body.end(), packet.begin() + 12);
    errno = 0;
    if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size()))
        LinkFailed("send", header.SubCmd);
}

// Reads whole packets until one with `sub` arrives; its body. The link closing, or a read that
// waits longer than kLinkBound, aborts the run.
inline std::vector<std::uint8_t> ReadUntil(int fd, WORD sub)
{
    const auto end = std::chrono::steady_clock::now() + kLinkBound;
    for (;;)
    {
        std::uint8_t head[12];
        errno = 0;
        if (::recv(fd, head, 12, MSG_WAITALL) != 12)
            LinkFailed("no packet", sub);
        const WORD size = static_cast<WORD>(head[0] | (head[1] << 8));
        const WORD got = static_cast<WORD>(head[10] | (head[11] << 8));
        if (size < 12)
            LinkFailed("a packet shorter than its header", got);
        std::vector<std::uint8_t> body(size - 12u);
        if (!body.empty() && ::recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size()))
            LinkFailed("a packet cut short", got);
        if (got == sub)
            return body;
        // Other packets keep coming: the wait for this one is bounded as a whole too.
        if (std::chrono::steady_clock::now() > end)
            LinkFailed("other packets only", sub);
    }
}

} // namespace benchnet
