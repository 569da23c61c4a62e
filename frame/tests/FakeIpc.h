// A channel object for tests of the whole frame: it connects at once, keeps what is sent and
// delivers queued messages when the frame pumps it.
#pragma once

#include "frame/tests/FrameFakes.h"
#include "outside/pellucet/Pellucet.h"

#include <deque>

namespace frame_test
{

// Lets a test play the other process of an IPC link without any real transport. What the frame
// sends is stored in sent, also while disconnected, and what the test puts in inbox reaches the
// sink when Pump runs. Init has to set a non-null sink before a Pump that has something to
// deliver.
class FakeIpc final : public TXR::IIPCObject
{
public:
    bool Init(TXR::IIPCService* s, DWORD) override
    {
        sink = s;
        return s != nullptr;
    }
    void Close() override { connected = false; }
    DWORD Create() override { return 1; }
    void SetPeer(DWORD id) override { peer = id; }
    bool Connect() override
    {
        connected = connectResult;
        return connectResult;
    }
    bool IsConnected() override { return connected; }
    bool Send(WORD main, WORD sub, const void* data, WORD size) override
    {
        const auto* b = static_cast<const std::uint8_t*>(data);
        sent.push_back({main, sub, b ? Bytes(b, b + size) : Bytes()});
        return connected;
    }
    bool Send(WORD main, WORD sub) override { return Send(main, sub, nullptr, 0); }
    int GetEventFd() override { return -1; }
    int Pump(int budget) override
    {
        int n = 0;
        while (!inbox.empty() && n < budget)
        {
            // The message is copied and popped before the call, so its data stays valid while the
            // handler runs, even if the handler queues more messages.
            const FakeChannel::Message m = inbox.front();
            inbox.pop_front();
            // The head's length is 8 more than the payload: 12 bytes of data give 20 here, while
            // the call's size argument stays 12.
            IPCPacketHead head{1, static_cast<WORD>(8 + m.data.size()), m.main, m.sub};
            sink->OnIPCPacket(&head, m.data.empty() ? nullptr : m.data.data(), static_cast<WORD>(m.data.size()), 0);
            ++n;
        }
        // The close notice follows the messages of this pump, even if the budget left some queued.
        // Clearing the flag first makes it go out once per setting.
        if (peerGone)
        {
            peerGone = false;
            sink->OnIPCNotify1(TXR::IPC_NOTIFY_PEER_CLOSED);
        }
        return n;
    }

    TXR::IIPCService* sink = nullptr;
    DWORD peer = 0;
    bool connected = false;
    bool connectResult = true;
    bool peerGone = false;
    std::vector<FakeChannel::Message> sent;
    std::deque<FakeChannel::Message> inbox;
};

} // namespace frame_test
