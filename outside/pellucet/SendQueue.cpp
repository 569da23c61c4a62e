// Messages waiting for room in a full channel socket, kept in order and bounded in size.
#include "outside/pellucet/SendQueue.h"

#include "platform/SeqPacketSocket.h"

namespace pellucet
{

// While older messages wait, the socket is not tried at all, even if it has room again, because a
// new datagram would overtake them. From then on the queue only shrinks through Flush or Clear.
QueueStatus SendQueue::Send(platform::SeqPacketSocket& socket, std::span<const std::uint8_t> datagram)
{
    if (m_waiting.empty())
    {
        switch (socket.TrySend(datagram))
        {
        case platform::SendStatus::Sent:
            return QueueStatus::Sent;
        case platform::SendStatus::Failed:
            return QueueStatus::Failed;
        case platform::SendStatus::WouldBlock:
            break;
        }
    }
    // Checked before the copy, so a refusal changes nothing. The limit itself is allowed: with
    // 4194300 bytes waiting, 4 more are queued and 5 give Full.
    if (m_bytes + datagram.size() > kMaxQueuedBytes)
        return QueueStatus::Full;
    m_waiting.emplace_back(datagram.begin(), datagram.end());
    m_bytes += datagram.size();
    return QueueStatus::Queued;
}

bool SendQueue::Flush(platform::SeqPacketSocket& socket)
{
    while (!m_waiting.empty())
    {
        switch (socket.TrySend(m_waiting.front()))
        {
        case platform::SendStatus::Sent:
            // The size must be taken off before pop_front destroys the vector it is read from.
            m_bytes -= m_waiting.front().size();
            m_waiting.pop_front();
            break;
        case platform::SendStatus::WouldBlock:
            // True with messages still waiting; IsEmpty tells this from a drained queue.
            return true;
        case platform::SendStatus::Failed:
            // The failed message stays at the front and stays counted in m_bytes.
            return false;
        }
    }
    return true;
}

void SendQueue::Clear()
{
    m_waiting.clear();
    m_bytes = 0;
}

} // namespace pellucet
