// Messages waiting for room in a full channel socket, kept in order and bounded in size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace platform
{
class SeqPacketSocket;
}

namespace pellucet
{

// Bytes a side may hold for a peer that does not read; past this the peer counts as stuck.
inline constexpr std::size_t kMaxQueuedBytes = 4u << 20;

// What Send made of one message.
enum class QueueStatus
{
    Sent,   // taken by the socket now
    Queued, // held until the socket has room (Flush)
    Full,   // more than kMaxQueuedBytes would wait; nothing was kept
    Failed, // the socket failed; nothing was kept
};

// The outgoing side of one connection. A message goes straight to the socket only when nothing
// waits before it, so the peer sees messages in the order they were sent.
class SendQueue
{
public:
    // Sends `datagram` or keeps a copy behind the waiting ones.
    [[nodiscard]] QueueStatus Send(platform::SeqPacketSocket& socket, std::span<const std::uint8_t> datagram);
    // Sends waiting datagrams until the socket is full again. False when the socket failed.
    [[nodiscard]] bool Flush(platform::SeqPacketSocket& socket);
    [[nodiscard]] bool IsEmpty() const { return m_waiting.empty(); }
    [[nodiscard]] std::size_t Bytes() const { return m_bytes; }
    void Clear();

private:
    std::deque<std::vector<std::uint8_t>> m_waiting; // oldest first
    std::size_t m_bytes = 0;                         // sum of the waiting sizes
};

} // namespace pellucet
