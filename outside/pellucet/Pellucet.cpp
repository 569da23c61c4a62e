// Pellucet, the game side of the channel to the room: the channel object and its factory.
#include "outside/pellucet/Pellucet.h"

#include "outside/pellucet/SendQueue.h"
#include "platform/Log.h"
#include "platform/SeqPacketSocket.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>

namespace
{

constexpr const char* kLogModule = "pellucet";
// How long Close waits for a room that is slow to take the last messages.
constexpr int kCloseFlushMs = 1000;

// The channel object. One thread uses it (see IIPCObject).
class CIPCObject final : public TXR::IIPCObject
{
public:
    bool Init(TXR::IIPCService* sink, DWORD) override
    {
        m_sink = sink;
        return sink != nullptr;
    }

    void Close() override
    {
        if (m_socket && !m_peerGone)
        {
            (void)Send(IPC_MAIN_CHANNEL, IPC_SUB_CHANNEL_CLOSE);
            FlushBeforeClose();
        }
        m_socket.reset();
        m_queue.Clear();
        m_peerGone = false;
        m_goneReported = false;
    }

    DWORD Create() override { return 1; }

    void SetPeer(DWORD channelId) override { m_channelId = channelId; }

    bool Connect() override
    {
        if (!m_sink || m_channelId == 0)
        {
            LAND_LOG(platform::LogLevel::Warning, kLogModule, "connect without %s",
                     m_sink ? "a channel id" : "a sink");
            return false;
        }
        Close();
        const std::string path = pellucet::ChannelSocketPath(m_channelId);
        if (path.empty())
        {
            LAND_LOG(platform::LogLevel::Warning, kLogModule, "no runtime folder for channel %08x",
                     static_cast<unsigned>(m_channelId));
            return false;
        }
        std::string error;
        auto socket = platform::SeqPacketSocket::Connect(path, &error);
        if (!socket)
        {
            LAND_LOG(platform::LogLevel::Warning, kLogModule, "%s", error.c_str());
            return false;
        }
        const auto peer = socket->Peer();
        if (!peer || peer->uid != ::geteuid())
        {
            LAND_LOG(platform::LogLevel::Warning, kLogModule,
                     "socket %s belongs to uid %ld, not to this user", path.c_str(),
                     peer ? static_cast<long>(peer->uid) : -1L);
            return false;
        }
        m_socket = std::move(socket);
        if (!Send(IPC_MAIN_CHANNEL, IPC_SUB_CHANNEL_CONNECT))
        {
            LAND_LOG(platform::LogLevel::Warning, kLogModule, "room at %s did not take the connect message",
                     path.c_str());
            m_socket.reset();
            return false;
        }
        return true;
    }

    bool IsConnected() override { return m_socket && !m_peerGone; }

    bool Send(WORD main, WORD sub, const void* data, WORD size) override
    {
        if (!IsConnected())
            return false;
        const std::size_t n = pellucet::EncodeChannelMessage(main, sub, data, size, m_sendBuffer);
        if (n == 0)
        {
            LAND_LOG(platform::LogLevel::Warning, kLogModule, "message %u/%u of %u bytes not sent: too large",
                     main, sub, size);
            return false;
        }
        switch (m_queue.Send(*m_socket, std::span(m_sendBuffer.data(), n)))
        {
        case pellucet::QueueStatus::Sent:
        case pellucet::QueueStatus::Queued:
            return true;
        case pellucet::QueueStatus::Full:
            LAND_LOG(platform::LogLevel::Warning, kLogModule,
                     "message %u/%u not sent: %zu bytes wait for the room", main, sub, m_queue.Bytes());
            return false;
        case pellucet::QueueStatus::Failed:
            break;
        }
        // The room has gone; the receiving side reports it at the next Pump.
        return false;
    }

    bool Send(WORD main, WORD sub) override { return Send(main, sub, nullptr, 0); }

    int GetEventFd() override { return m_socket ? m_socket->Fd() : -1; }

    int Pump(int budget) override
    {
        if (!m_sink)
            return 0;
        if (m_socket && !m_peerGone)
            (void)m_queue.Flush(*m_socket);
        // The buffer lives on the stack: a sink that pumps again from inside its call (a modal
        // loop) must not overwrite the data it is still looking at.
        std::array<std::uint8_t, pellucet::kMaxPacketSize + 1> buffer;
        int delivered = 0;
        // Dropped datagrams count against the budget too, so a flood cannot hold the caller.
        for (int handled = 0; m_socket && !m_peerGone && handled < budget; ++handled)
        {
            const platform::ReceiveResult got = m_socket->Receive(buffer);
            if (got.status == platform::ReceiveStatus::WouldBlock)
                break;
            if (got.status == platform::ReceiveStatus::Closed || got.status == platform::ReceiveStatus::Error)
            {
                m_peerGone = true;
                break;
            }
            if (got.status == platform::ReceiveStatus::Truncated)
            {
                LAND_LOG(platform::LogLevel::Warning, kLogModule, "dropped a %zu-byte datagram: too large",
                         got.size);
                continue;
            }
            pellucet::ChannelMessage msg;
            const auto status = pellucet::DecodeChannelMessage(std::span(buffer.data(), got.size), msg);
            if (status != pellucet::DecodeStatus::Ok)
            {
                LAND_LOG(platform::LogLevel::Warning, kLogModule, "dropped a %zu-byte datagram: %s", got.size,
                         pellucet::DescribeDecodeStatus(status));
                continue;
            }
            ++delivered;
            // The sink may Close (or even Connect again) from here: nothing of this loop's state
            // is used after the call except through m_socket, which is checked again.
            m_sink->OnIPCPacket(&msg.head, msg.data.empty() ? nullptr : msg.data.data(),
                                static_cast<WORD>(msg.data.size()), 0);
        }
        if (m_socket && m_peerGone && !m_goneReported)
        {
            m_goneReported = true;
            LAND_LOG(platform::LogLevel::Info, kLogModule, "room ended the channel");
            m_sink->OnIPCNotify1(TXR::IPC_NOTIFY_PEER_CLOSED);
        }
        return delivered;
    }

private:
    // Gives the room a bounded time to take what still waits (the close message included).
    void FlushBeforeClose()
    {
        int left = kCloseFlushMs;
        while (!m_queue.IsEmpty() && left > 0)
        {
            if (!m_queue.Flush(*m_socket))
                break;
            if (m_queue.IsEmpty())
                break;
            pollfd p{m_socket->Fd(), POLLOUT, 0};
            const int step = std::min(left, 50);
            if (::poll(&p, 1, step) < 0)
                break;
            left -= step;
        }
        if (!m_queue.IsEmpty())
            LAND_LOG(platform::LogLevel::Warning, kLogModule, "closed with %zu bytes the room did not take",
                     m_queue.Bytes());
    }

    TXR::IIPCService* m_sink = nullptr;                  // borrowed owner
    std::unique_ptr<platform::SeqPacketSocket> m_socket; // connection to the room, or null
    pellucet::SendQueue m_queue;                         // messages the room has no room for yet
    DWORD m_channelId = 0;                               // from SetPeer
    bool m_peerGone = false;                             // end of stream seen
    bool m_goneReported = false;                         // the sink was told
    std::array<std::uint8_t, pellucet::kMaxPacketSize> m_sendBuffer{}; // one outgoing datagram
};

} // namespace

extern "C" TXR::IIPCObject* TXRCreateIPC()
{
    return new (std::nothrow) CIPCObject();
}

extern "C" void TXRReleaseIPC(TXR::IIPCObject* channel)
{
    if (!channel)
        return;
    channel->Close();
    delete static_cast<CIPCObject*>(channel);
}
