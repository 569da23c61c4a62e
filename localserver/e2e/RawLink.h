// A loopback link that writes raw bytes to a server of the local server program: what a test
// sends where it needs no client of its own.
#pragma once

#include "testkit/LoopbackListener.h"
#include "testkit/PacketWire.h"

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
    explicit RawLink(int port) : m_fd(testkit::ConnectToLoopback(port)) {}
    ~RawLink()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawLink(const RawLink&) = delete;
    RawLink& operator=(const RawLink&) = delete;
    [[nodiscard]] bool Connected() const { return m_fd >= 0; }
    bool Send(const std::vector<std::uint8_t>& bytes) { return testkit::SendAll(m_fd, bytes); }
    // One packet: the header (with `flag`) and the body.
    bool SendPacket(BYTE flag, WORD main, WORD sub, const std::vector<std::uint8_t>& body)
    {
        return Send(testkit::EncodeWirePacket(flag, 0, main, sub, body));
    }
    // True once a packet of (main, sub) has come within the bound (its body in `body` when
    // given); what came before it is skipped. False when the link closed, the stream could not
    // be read or the bound ran out.
    bool WaitForPacket(WORD main, WORD sub, std::chrono::milliseconds bound, std::vector<std::uint8_t>* body = nullptr)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;)
        {
            testkit::WirePacket packet;
            for (testkit::WireTake take; (take = testkit::TakeWirePacket(m_received, packet)) != testkit::WireTake::Partial;)
            {
                if (take == testkit::WireTake::Bad)
                    return false;
                if (packet.main == main && packet.sub == sub)
                {
                    if (body)
                        *body = std::move(packet.payload);
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            m_received.insert(m_received.end(), buffer, buffer + n);
        }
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
    std::vector<std::uint8_t> m_received; // bytes of a packet not yet whole
};

} // namespace e2e
