// The room's end of a game channel: the shared record, the listening socket and the one game peer.
#include "outside/pellucet/RoomEndpoint.h"

#include "platform/Log.h"
#include "platform/SeqPacketSocket.h"
#include "platform/SharedRecord.h"
#include "platform/UiDispatcher.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>

namespace pellucet
{
namespace
{

// Runs the room's side of one game channel on the dispatcher's thread. Create binds a socket under
// a random id, publishes that id in the shared record and watches for connections. OnListenReady
// accepts the expected child, OnPeerReady reads its datagrams and passes them to the sink, and
// Send writes directly or through the queue, which OnPeerReady flushes. A peer counts as connected
// only after its connect message. Once a peer is watched, its connection ends through DropPeer or
// with the endpoint itself.
constexpr const char* kLogModule = "pellucet";
// Messages handled per readiness callback, so one flooding game cannot hold the UI thread.
constexpr int kReceiveBudget = 64;
// Fresh channel ids tried when a socket path is taken.
constexpr int kBindAttempts = 4;

// Draws again on zero, since zero means "no channel id" elsewhere. A failed getrandom also returns
// 0; ChannelSocketPath then gives an empty path and Create stops.
DWORD RandomChannelId()
{
    DWORD id = 0;
    while (id == 0)
    {
        if (::getrandom(&id, sizeof(id), 0) != static_cast<ssize_t>(sizeof(id)))
            return 0;
    }
    return id;
}

// The constant false lets callers write "return Fail(...), nullptr". The text is logged before it
// is moved into the caller's string.
bool Fail(std::string* error, std::string text)
{
    LAND_LOG(platform::LogLevel::Warning, kLogModule, "%s", text.c_str());
    if (error)
        *error = std::move(text);
    return false;
}

} // namespace

RoomEndpoint::RoomEndpoint(platform::IUiDispatcher& dispatcher, IRoomChannelSink& sink)
    : m_dispatcher(dispatcher), m_sink(sink)
{
}

std::unique_ptr<RoomEndpoint> RoomEndpoint::Create(platform::IUiDispatcher& dispatcher,
                                                   IRoomChannelSink& sink, std::string_view roomToken,
                                                   std::string_view extToken, std::string* error)
{
    std::unique_ptr<RoomEndpoint> self(new RoomEndpoint(dispatcher, sink));
    self->m_recordName = MapRecordName(roomToken, extToken);
    if (self->m_recordName.empty())
        return Fail(error, "channel tokens refused"), nullptr;

    std::string why;
    // Each round takes a new id and so a new path; after the fourth failure the last reason is
    // reported.
    for (int attempt = 0; attempt < kBindAttempts && !self->m_listen; ++attempt)
    {
        self->m_channelId = RandomChannelId();
        self->m_socketPath = ChannelSocketPath(self->m_channelId);
        if (self->m_socketPath.empty())
            return Fail(error, "no channel id or runtime folder for the channel socket"), nullptr;
        self->m_listen = platform::SeqPacketSocket::Listen(self->m_socketPath, &why);
    }
    if (!self->m_listen)
        return Fail(error, why), nullptr;

    // Made after the socket listens, so a game that reads the id from the record finds a socket to
    // connect to.
    self->m_record = platform::SharedRecord::Create(self->m_recordName, kMapRecordSize, &why);
    if (!self->m_record)
        return Fail(error, why), nullptr;
    // GamePid keeps its default 0, which reads as "not announced".
    IPCMapRecord record;
    record.Size = static_cast<WORD>(kMapRecordSize);
    record.RoomPid = static_cast<DWORD>(::getpid());
    record.ChannelId = self->m_channelId;
    if (!EncodeMapRecord(record, self->m_record->Bytes()))
        return Fail(error, "cannot write the channel record"), nullptr;

    // The callback holds a plain pointer. It stays good when the unique_ptr is moved, and the
    // destructor removes the watch.
    RoomEndpoint* raw = self.get();
    if (!dispatcher.WatchFd(raw->m_listen->Fd(), platform::FdReadable,
                            [raw](unsigned) { raw->OnListenReady(); }))
        return Fail(error, "cannot watch the channel socket"), nullptr;
    return self;
}

// The watches go first, while the descriptors are still open, because their callbacks point at
// this object.
RoomEndpoint::~RoomEndpoint()
{
    if (m_peer)
        m_dispatcher.UnwatchFd(m_peer->Fd());
    if (m_listen)
        m_dispatcher.UnwatchFd(m_listen->Fd());
}

void RoomEndpoint::ExpectChild(pid_t pid)
{
    // Comes before the new pid is stored, so a connection of the previous child does not carry
    // over to the next one.
    DropPeer(ChannelEnd::Replaced, true);
    m_expectedPid = pid;
    // The child may have announced itself in the record before the room learnt its pid: keep
    // that announcement, clear any other.
    if (pid <= 0 || AnnouncedGamePid() != static_cast<DWORD>(pid))
        (void)WriteGamePid(m_record->Bytes(), 0);
}

void RoomEndpoint::Disconnect()
{
    // m_expectedPid is kept, so the same child may connect again.
    DropPeer(ChannelEnd::Replaced, true);
    (void)WriteGamePid(m_record->Bytes(), 0);
}

bool RoomEndpoint::Send(WORD main, WORD sub, const void* data, WORD size)
{
    if (!IsConnected())
        return false;
    std::array<std::uint8_t, kMaxPacketSize> datagram;
    const std::size_t n = EncodeChannelMessage(main, sub, data, size, datagram);
    if (n == 0)
    {
        LAND_LOG(platform::LogLevel::Warning, kLogModule, "message %u/%u of %u bytes not sent: too large",
                 main, sub, size);
        return false;
    }
    switch (m_queue.Send(*m_peer, std::span(datagram.data(), n)))
    {
    case QueueStatus::Sent:
        return true;
    case QueueStatus::Queued:
        // Queued messages leave from OnPeerReady on a writable event, so that event is requested
        // unless it is already being watched.
        return m_watchWritable || WatchPeer(true);
    case QueueStatus::Full:
        LAND_LOG(platform::LogLevel::Warning, kLogModule,
                 "message %u/%u not sent: %zu bytes wait for the game", main, sub, m_queue.Bytes());
        return false;
    case QueueStatus::Failed:
        break;
    }
    return false; // the game has gone; the receiving side reports it
}

// Sets the events watched on the peer. m_watchWritable changes only when the dispatcher agreed, so
// it matches the last successful request.
bool RoomEndpoint::WatchPeer(bool writable)
{
    const unsigned events = writable ? platform::FdReadable | platform::FdWritable : platform::FdReadable;
    if (!m_dispatcher.WatchFd(m_peer->Fd(), events, [this](unsigned ready) { OnPeerReady(ready); }))
    {
        LAND_LOG(platform::LogLevel::Warning, kLogModule, "cannot watch the game's connection");
        return false;
    }
    m_watchWritable = writable;
    return true;
}

bool RoomEndpoint::Send(WORD main, WORD sub)
{
    return Send(main, sub, nullptr, 0);
}

bool RoomEndpoint::IsConnected() const
{
    return m_peer && m_peerConnected;
}

DWORD RoomEndpoint::AnnouncedGamePid() const
{
    IPCMapRecord record;
    // A record that does not decode gives 0, the same answer as a game that has not announced
    // itself.
    return DecodeMapRecord(m_record->Bytes(), record) ? record.GamePid : 0;
}

void RoomEndpoint::OnListenReady()
{
    // Takes every waiting connection, not just one per event.
    while (auto peer = m_listen->Accept())
    {
        const auto cred = peer->Peer();
        const long pid = cred ? static_cast<long>(cred->pid) : -1;
        const long uid = cred ? static_cast<long>(cred->uid) : -1;
        // With no expected child everyone is refused, even a process of the same user.
        if (!cred || cred->uid != ::geteuid() || m_expectedPid <= 0 || cred->pid != m_expectedPid)
        {
            LAND_LOG(platform::LogLevel::Warning, kLogModule,
                     "channel %08x refused a peer: pid %ld uid %ld, expected pid %ld of this user",
                     static_cast<unsigned>(m_channelId), pid, uid, static_cast<long>(m_expectedPid));
            continue; // closed as it goes out of scope
        }
        // The first connection wins; a second one from the same child does not replace it.
        if (m_peer)
        {
            LAND_LOG(platform::LogLevel::Warning, kLogModule,
                     "channel %08x refused a second connection of pid %ld",
                     static_cast<unsigned>(m_channelId), pid);
            continue;
        }
        m_peer = std::move(peer);
        // Until the connect message arrives, Send refuses and the end of this peer is not reported
        // to the sink.
        m_peerConnected = false;
        m_queue.Clear();
        if (!WatchPeer(false))
            m_peer.reset();
    }
}

void RoomEndpoint::OnPeerReady(unsigned events)
{
    // The buffer lives on the stack: a sink that runs a nested event loop (a message box) may
    // come back here before its own call has returned.
    std::array<std::uint8_t, kMaxPacketSize + 1> buffer;
    // Kept to notice that a sink call dropped the peer; the loop below stops once m_peer differs
    // from it.
    const platform::SeqPacketSocket* current = m_peer.get();
    // A game that went away while messages waited for it may have said its last words first (its
    // close): those are read before the end is reported.
    bool sendFailed = false;
    if (current && (events & platform::FdWritable))
    {
        // A failed flush is only remembered, so the datagrams already received are still read.
        // Once the queue is empty the writable event is switched off, as a socket with free space
        // would keep raising it.
        if (!m_queue.Flush(*m_peer))
            sendFailed = true;
        else if (m_queue.IsEmpty() && !WatchPeer(false))
        {
            DropPeer(ChannelEnd::PeerClosed, true);
            return;
        }
    }
    for (int handled = 0; m_peer.get() == current && current && handled < kReceiveBudget; ++handled)
    {
        const platform::ReceiveResult got = m_peer->Receive(buffer);
        switch (got.status)
        {
        case platform::ReceiveStatus::WouldBlock:
            // Nothing is left to read, so a hang-up or failed flush may now end the connection.
            if ((events & platform::FdError) || sendFailed)
                DropPeer(ChannelEnd::PeerClosed, true);
            return;
        case platform::ReceiveStatus::Closed:
        case platform::ReceiveStatus::Error:
            DropPeer(ChannelEnd::PeerClosed, true);
            return;
        case platform::ReceiveStatus::Truncated:
            LAND_LOG(platform::LogLevel::Warning, kLogModule,
                     "dropped a %zu-byte datagram from the game: too large", got.size);
            // Continues the for loop, not the switch, so a dropped datagram uses up one of the 64
            // turns.
            continue;
        case platform::ReceiveStatus::Message:
            break;
        }
        ChannelMessage msg;
        const auto status = DecodeChannelMessage(std::span(buffer.data(), got.size), msg);
        if (status != DecodeStatus::Ok)
        {
            LAND_LOG(platform::LogLevel::Warning, kLogModule, "dropped a %zu-byte datagram from the game: %s",
                     got.size, DescribeDecodeStatus(status));
            continue;
        }
        if (!m_peerConnected)
        {
            if (msg.head.MainCmd != IPC_MAIN_CHANNEL || msg.head.SubCmd != IPC_SUB_CHANNEL_CONNECT)
            {
                LAND_LOG(platform::LogLevel::Warning, kLogModule,
                         "game's first message was %u/%u, not connect; connection dropped", msg.head.MainCmd,
                         msg.head.SubCmd);
                DropPeer(ChannelEnd::Malformed, false);
                return;
            }
            // Set before the sink is called, so the sink can already Send in answer to the connect
            // message, which is passed on like any other.
            m_peerConnected = true;
        }
        m_sink.OnChannelMessage(msg.head, msg.data);
    }
}

// Ends the current connection; without a peer it does nothing, so it may be called repeatedly. The
// watch is removed while the descriptor is still open. All state is reset before the sink is told,
// so a sink that calls Disconnect or ExpectChild from OnChannelEnd finds no peer and gets no
// second report.
void RoomEndpoint::DropPeer(ChannelEnd reason, bool report)
{
    if (!m_peer)
        return;
    const bool wasConnected = m_peerConnected;
    m_dispatcher.UnwatchFd(m_peer->Fd());
    m_peer.reset();
    m_peerConnected = false;
    m_watchWritable = false;
    m_queue.Clear();
    if (report && wasConnected)
        m_sink.OnChannelEnd(reason);
}

} // namespace pellucet
