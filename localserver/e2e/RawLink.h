// A loopback link that writes raw bytes to a server of the local server program: what a test
// sends where it needs no client of its own.
#pragma once

#include "net/packet/PacketHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace e2e
{

class RawLink
{
public:
    explicit RawLink(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawLink() { ::close(m_fd); }
    RawLink(const RawLink&) = delete;
    RawLink& operator=(const RawLink&) = delete;
    [[nodiscard]] bool Connected() const { return m_connected; }
    bool Send(const std::vector<std::uint8_t>& bytes)
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // One packet: the header (with `flag`) and the body.
    bool SendPacket(BYTE flag, WORD main, WORD sub, const std::vector<std::uint8_t>& body)
    {
        std::vector<std::uint8_t> packet(net::kPacketHeaderSize);
        PacketHeader h;
        h.Size = static_cast<WORD>(packet.size() + body.size());
        h.Flag = flag;
        h.Version = net::kPacketVersion;
        h.MainCmd = main;
        h.SubCmd = sub;
        net::EncodePacketHeader(packet.data(), h);
        packet.insert(packet.end(), body.begin(), body.end());
        return Send(packet);
    }
    // True once the server has closed the link (everything it sent before is skipped).
    bool ClosedWithin(std::chrono::milliseconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[256];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

} // namespace e2e
