// Pellucet, the game side of the channel to the room: the channel object, its sink and factory.
#pragma once

#include "outside/pellucet/ChannelRecords.h"
#include "platform/WinTypes.h"

namespace TXR
{

// What the channel object calls on its owner. Every call runs on the thread that calls
// IIPCObject::Pump, never on a thread of the channel's own. The owner borrows nothing beyond
// the call: `head` and `data` are valid only while it runs.
class IIPCService
{
public:
    // Slot 0. One message from the room: its head as sent (PacketSize = 8 + dataSize), the data
    // (null when dataSize is 0) and a fourth value that is always 0. The result is not used.
    virtual bool OnIPCPacket(const IPCPacketHead* head, const void* data, WORD dataSize, DWORD reserved) = 0;
    // Slot 1. A change of the channel's state, `event` one of the IPC_NOTIFY_ values below. The
    // result is not used.
    virtual bool OnIPCNotify1(DWORD event) = 0;
    // Slot 2. Not called by this library; kept so the owner's slots stay in place.
    virtual bool OnIPCNotify2(DWORD event) = 0;

protected:
    ~IIPCService() = default; // never deleted through the channel
};

// OnIPCNotify1 events.
// The room ended the channel or went away (end of stream, hang-up, a refused connection, or a
// malformed stream). Nothing more arrives and Send fails; the game should end as it does on the
// room's shutdown command. Reported once per connection.
inline constexpr DWORD IPC_NOTIFY_PEER_CLOSED = 1;

// The game side's channel object. Slots 0 to 7 are those the frame calls, in order; slots 8 and
// 9 let the owner deliver messages on its own thread. Not thread-safe: one thread uses it, the
// same thread that calls Pump (the game's main thread).
class IIPCObject
{
public:
    // Slot 0. Stores the sink (borrowed; it must outlive the object or Close must come first).
    // False for a null sink. The second value is not used.
    virtual bool Init(IIPCService* sink, DWORD reserved) = 0;
    // Slot 1. Sends the close message (0/3) when connected, waits at most one second for the room
    // to take what still waits, then drops the connection. The object can Connect again
    // afterwards. Reports nothing to the sink.
    virtual void Close() = 0;
    // Slot 2. Prepares the object; nonzero on success (there is no window to make on Linux).
    virtual DWORD Create() = 0;
    // Slot 3. The room's channel id, the DWORD at offset 12 of the map record.
    virtual void SetPeer(DWORD channelId) = 0;
    // Slot 4. Connects to the room's socket for the channel id given by SetPeer and sends the
    // connect message (0/1). False without a sink, without a channel id, when the socket cannot
    // be reached or when it belongs to another user.
    virtual bool Connect() = 0;
    // Slot 5. True between a successful Connect and Close or the peer's end.
    virtual bool IsConnected() = 0;
    // Slot 6. One message to the room (head + data in one datagram). A message the socket has no
    // room for yet waits, in order, and goes out at the next Send or Pump. False when not
    // connected, when `size` exceeds 4096, when more than 4 MiB already wait, or when the room
    // has gone (reported to the sink at the next Pump).
    virtual bool Send(WORD main, WORD sub, const void* data, WORD size) = 0;
    // Slot 7. The same with no data.
    virtual bool Send(WORD main, WORD sub) = 0;
    // Slot 8. A descriptor that is readable whenever Pump has something to deliver (messages or
    // the peer's end); -1 when not connected. It changes with each Connect. Watch it, never
    // read from it. After IPC_NOTIFY_PEER_CLOSED it stays readable until Close: stop watching.
    [[nodiscard]] virtual int GetEventFd() = 0;
    // Slot 9. Sends what waits for the room, then delivers waiting messages to the sink on the
    // calling thread without blocking, handling at most `budget` datagrams (dropped ones count
    // too); then IPC_NOTIFY_PEER_CLOSED once the room has gone. Malformed datagrams (truncated,
    // another version, a size that does not match) are dropped and logged. Returns the number of
    // messages delivered. The sink may call Send and Close from its calls.
    virtual int Pump(int budget) = 0;

protected:
    ~IIPCObject() = default; // given back through TXRReleaseIPC
};

} // namespace TXR

extern "C"
{
    // A new channel object, or null when it cannot be made. Give it back with TXRReleaseIPC.
    TXR::IIPCObject* TXRCreateIPC();
    // Closes the channel (as Close) and frees the object; null is ignored.
    void TXRReleaseIPC(TXR::IIPCObject* channel);
}
