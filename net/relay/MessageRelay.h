// Hands received packets from a network thread to one UI thread and waits until they are handled.
#pragma once

#include "net/packet/PacketHeader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform
{
class IUiDispatcher;
}

namespace net
{

// The relay between a socket's network thread and the thread that owns the module's windows.
// HandOver copies the packet, queues it on the dispatcher and blocks until the handler has run
// there, so packets arrive on the UI thread in order and one at a time, and a UI thread that
// stops dispatching also holds up the network thread. Close releases a waiting network thread
// at once; the owner closes the relay before it joins the network thread, so the join cannot
// wait on a UI thread that is itself waiting in the join.
class MessageRelay
{
public:
    // Runs on the dispatcher thread. `body` is null when the packet has no body; both pointers
    // are valid during the call only.
    using Handler =
        std::function<void(const PacketHeader& header, const std::uint8_t* body, std::size_t bodyLen)>;

    // Largest body handed over; the TCP client delivers at most 2,000 bytes.
    static constexpr std::size_t kMaxBody = 10240;

    // `ui` is borrowed and must outlive the relay.
    MessageRelay(platform::IUiDispatcher& ui, Handler handler);
    ~MessageRelay();
    MessageRelay(const MessageRelay&) = delete;
    MessageRelay& operator=(const MessageRelay&) = delete;

    // Network thread (on the dispatcher thread it runs the handler inline). True when the
    // handler ran; false when the body is too large, the relay or the dispatcher is closed, or
    // it closed while the caller waited (the packet is then dropped).
    [[nodiscard]] bool HandOver(const PacketHeader& header, const void* body, std::size_t bodyLen);

    // Any thread. Refuses later hand-overs and releases waiting ones. On the dispatcher thread
    // it also guarantees that the handler is not called after it returns. Idempotent.
    void Close();
    [[nodiscard]] bool IsClosed() const;

private:
    struct State;
    platform::IUiDispatcher& m_ui;
    std::shared_ptr<State> m_state; // shared with queued hand-overs, which may outlive the relay
};

} // namespace net
