// The room's end of a game channel: the shared record, the listening socket and the one game peer.
#pragma once

#include "outside/pellucet/ChannelRecords.h"
#include "outside/pellucet/SendQueue.h"
#include "platform/WinTypes.h"

#include <sys/types.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform
{
class IUiDispatcher;
class SharedRecord;
class SeqPacketSocket;
} // namespace platform

namespace pellucet
{

// Why the current game connection ended.
enum class ChannelEnd
{
    PeerClosed, // end of stream or hang-up (the game ended the channel or died)
    Malformed,  // the game sent a datagram that broke the framing or an unexpected first message
    Replaced,   // ExpectChild or Disconnect dropped it
};

// What the endpoint reports to the room. Runs on the dispatcher thread only. The calls may send,
// Disconnect or ExpectChild, but must not destroy the endpoint (post that instead).
class IRoomChannelSink
{
public:
    // One message from the accepted game, connect (0/1) first. `head.PacketSize` is as sent
    // (8 + data size). `data` is valid only during the call.
    virtual void OnChannelMessage(const IPCPacketHead& head, std::span<const std::uint8_t> data) = 0;
    // The accepted game's connection ended; nothing more arrives until a new game connects.
    // Not called for refused peers.
    virtual void OnChannelEnd(ChannelEnd reason) = 0;

protected:
    ~IRoomChannelSink() = default;
};

// One channel of one room view. Create makes the record and the socket; ExpectChild names the
// process the room has just started; only that process (same user, that pid, connect as its
// first message) is accepted as the peer, and only one peer at a time. Everything runs on the
// dispatcher's thread: create, use and destroy the endpoint there.
class RoomEndpoint
{
public:
    // Creates the shared record "/" + roomToken + extToken (exclusively, mode 0600; an existing
    // name fails) holding size 16, this process's id and a random non-zero channel id, and listens
    // on the channel's socket in the per-user runtime folder. `dispatcher` and `sink` are borrowed
    // and must outlive the endpoint. Null with `error` filled on failure (bad token, name taken,
    // no runtime folder, socket failure); nothing is left behind then.
    [[nodiscard]] static std::unique_ptr<RoomEndpoint>
    Create(platform::IUiDispatcher& dispatcher, IRoomChannelSink& sink, std::string_view roomToken,
           std::string_view extToken, std::string* error = nullptr);

    RoomEndpoint(const RoomEndpoint&) = delete;
    RoomEndpoint& operator=(const RoomEndpoint&) = delete;
    // Stops watching, closes the peer, removes the socket file and the shared record.
    ~RoomEndpoint();

    // The process the room started for this channel (0: none). Drops a current peer (reported as
    // Replaced) and clears the record's game pid. Call it right after starting the child, before
    // the dispatcher runs again: a connection from a pid not expected when it is accepted is
    // refused for good.
    void ExpectChild(pid_t pid);
    // Drops a current peer (reported as Replaced when there was one) and clears the record's game
    // pid; the expected child stays as it was.
    void Disconnect();

    // One message to the game (head + data in one datagram). A message the socket has no room for
    // yet waits, in order, and goes out as soon as the game reads. False when no game is
    // connected, `size` exceeds 4096, more than 4 MiB already wait, or the game has gone (reported
    // through OnChannelEnd from the dispatcher).
    [[nodiscard]] bool Send(WORD main, WORD sub, const void* data, WORD size);
    [[nodiscard]] bool Send(WORD main, WORD sub);

    // True once the expected child has connected, until its connection ends.
    [[nodiscard]] bool IsConnected() const;
    // The game's pid as the game wrote it into the record (0: not announced yet).
    [[nodiscard]] DWORD AnnouncedGamePid() const;
    [[nodiscard]] DWORD ChannelId() const { return m_channelId; }
    // The shared record's name ("/" + tokens) and the socket path, for logs and tests.
    [[nodiscard]] const std::string& RecordName() const { return m_recordName; }
    [[nodiscard]] const std::string& SocketPath() const { return m_socketPath; }

private:
    RoomEndpoint(platform::IUiDispatcher& dispatcher, IRoomChannelSink& sink);
    void OnListenReady();
    void OnPeerReady(unsigned events);
    [[nodiscard]] bool WatchPeer(bool writable);
    void DropPeer(ChannelEnd reason, bool report);
    void DropPending();

    platform::IUiDispatcher& m_dispatcher;               // runs every callback (borrowed)
    IRoomChannelSink& m_sink;                            // told about messages and ends (borrowed)
    std::unique_ptr<platform::SharedRecord> m_record;    // the 16-byte block, removed at the end
    std::unique_ptr<platform::SeqPacketSocket> m_listen; // listening socket
    std::unique_ptr<platform::SeqPacketSocket> m_peer;   // accepted game, or null
    bool m_peerConnected = false;                        // the peer's connect message arrived
    bool m_watchWritable = false;                        // the peer is watched for room to send
    SendQueue m_queue;                                   // messages the game has no room for yet
    pid_t m_expectedPid = 0;                             // the started child, 0 for none
    DWORD m_channelId = 0;                               // names the socket
    std::string m_recordName;                            // "/" + tokens
    std::string m_socketPath;                            // where m_listen is bound
};

} // namespace pellucet
