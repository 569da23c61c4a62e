// Raw packet links of the server benchmarks: a blocking loopback TCP connection that sends and
// reads whole 12-byte-header packets. Any failure aborts the run: a benchmark that lost its link
// measures nothing.
#pragma once

#include "net/packet/PacketHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace benchnet
{

// Connects to 127.0.0.1:port with Nagle's delay off.
inline int Dial(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        std::abort();
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
    if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size()))
        std::abort();
}

// Reads whole packets until one with `sub` arrives.
inline void ReadUntil(int fd, WORD sub)
{
    for (;;)
    {
        std::uint8_t head[12];
        if (::recv(fd, head, 12, MSG_WAITALL) != 12)
            std::abort();
        const WORD size = static_cast<WORD>(head[0] | (head[1] << 8));
        const WORD got = static_cast<WORD>(head[10] | (head[11] << 8));
        std::vector<std::uint8_t> body(size - 12u);
        if (!body.empty() && ::recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size()))
            std::abort();
        if (got == sub)
            return;
    }
}

} // namespace benchnet
