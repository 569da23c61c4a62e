/*
 * Plays the server side of a room connection for tests, one client at a time, on its own thread.
 * Run waits on the listener or on the current link, cuts the byte stream into packets, records
 * each one and hands it to OnPacket, which answers as the script says. Tests send, close and
 * inspect from other threads, so the client descriptor and the recorded packets are shared under
 * m_mutex. That mutex is not recursive: code that already holds it sends through SendLocked, other
 * code through Send.
 */
#include "testkit/FakeRoomServer.h"
#include "testkit/LoopbackListener.h"
#include "testkit/PacketWire.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace testkit
{

namespace
{

// Appends one text descriptor: a 16-bit length that counts the terminator, a 16-bit type, the
// bytes and a zero. "abc" with type 3 gives 04 00 03 00 61 62 63 00. An empty text adds nothing at
// all, not even a header.
void PutText(std::vector<std::uint8_t>& out, WORD type, const std::string& text)
{
    if (text.empty())
        return;
    platform::ByteWriter w(out);
    w.WriteU16LE(static_cast<WORD>(text.size() + 1));
    w.WriteU16LE(type);
    w.WriteBytes(text.data(), text.size());
    w.WriteU8(0);
}

} // namespace

// The order and widths of the writes are the record's layout: userId lies at offset 4, table at
// 28, status at 32, score at 48. A field added or widened must be taken from the zero filling, or
// everything after it moves.
std::vector<std::uint8_t> FakeRoomServer::EncodeUser(const User& u)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU16LE(0);
    w.WriteU16LE(0);
    w.WriteU32LE(u.userId);
    w.WriteU32LE(u.userId + 1000); // the key
    w.WriteU32LE(0);
    w.WriteU32LE(0);
    w.WriteU32LE(u.gmRights);
    w.WriteU8(u.gender);
    w.WriteU8(u.memberLevel);
    w.WriteU8(u.operatorFlag);
    w.WriteU8(0);
    w.WriteU16LE(u.table);
    w.WriteU16LE(u.chair);
    w.WriteU8(u.status);
    // Fills offsets 33 to 39, so that the 64-bit values start at offset 40.
    w.WriteZeros(7);
    w.WriteI64LE(0);
    w.WriteI64LE(u.score);
    w.WriteU32LE(u.wins);
    w.WriteU32LE(u.losses);
    w.WriteU32LE(u.draws);
    w.WriteU32LE(u.flights);
    // The fields above end at offset 72; 32 zero bytes complete the fixed 104, and the descriptors
    // follow directly.
    w.WriteZeros(104 - 72);
    PutText(out, 13, u.secondName);
    PutText(out, 3, u.nickname);
    return out;
}

// When the listener or the pipe cannot be made, no thread starts and Port() stays 0, which is how
// a test can tell. Stop still closes whatever was opened.
FakeRoomServer::FakeRoomServer(Script script) : m_script(std::move(script))
{
    std::uint16_t port = 0;
    m_listen = ListenOnLoopback(4, port);
    if (m_listen < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_port = port;
    m_thread = std::thread([this] { Run(); });
}

FakeRoomServer::~FakeRoomServer()
{
    Stop();
}

void FakeRoomServer::Stop()
{
    // The exchange lets one caller through; a later call, such as the destructor's after an
    // explicit Stop, returns here.
    if (m_stop.exchange(true))
        return;
    // The byte ends a poll in progress at once instead of after its 100 ms timeout.
    if (m_wake[1] >= 0)
        (void)::write(m_wake[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    // The descriptors are closed after the join because Run uses the listener and the pipe without
    // the lock. Setting them to -1 makes a later Send return false.
    std::lock_guard lock(m_mutex);
    for (int* fd : {&m_client, &m_listen, &m_wake[0], &m_wake[1]})
        if (*fd >= 0)
        {
            ::close(*fd);
            *fd = -1;
        }
}

bool FakeRoomServer::ClientConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_client >= 0;
}

bool FakeRoomServer::Send(WORD main, WORD sub, const std::vector<std::uint8_t>& body)
{
    std::lock_guard lock(m_mutex);
    return SendLocked(main, sub, body);
}

// The caller holds m_mutex, which keeps the descriptor from being closed during the send and keeps
// packets of two threads from mixing.
bool FakeRoomServer::SendLocked(WORD main, WORD sub, const std::vector<std::uint8_t>& body)
{
    return m_client >= 0 && SendAll(m_client, EncodeWirePacket(1, 0, main, sub, body));
}

void FakeRoomServer::CloseClient()
{
    // Only the server thread closes the descriptor (when its read sees the end), so that a
    // number reused by another socket of the process is never read by mistake.
    std::lock_guard lock(m_mutex);
    // The shutdown makes the thread's recv return, and Run then closes the socket. Until that
    // happens ClientConnected() still says true.
    if (m_client >= 0)
        ::shutdown(m_client, SHUT_RDWR);
}

std::vector<RoomPacket> FakeRoomServer::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::size_t FakeRoomServer::CountReceived(WORD main, WORD sub) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_received.begin(), m_received.end(),
                                                   [&](const RoomPacket& p) { return p.main == main && p.sub == sub; }));
}

std::optional<RoomPacket> FakeRoomServer::LastReceived(WORD main, WORD sub) const
{
    std::lock_guard lock(m_mutex);
    // Searches from the back, so the newest match is returned.
    for (auto it = m_received.rbegin(); it != m_received.rend(); ++it)
        if (it->main == main && it->sub == sub)
            return *it;
    return std::nullopt;
}

void FakeRoomServer::Run()
{
    std::vector<std::uint8_t> buffer;
    while (!m_stop.load())
    {
        int client = -1;
        {
            // Only the copy is made under the lock; polling with it held would block Send and
            // CloseClient in the tests.
            std::lock_guard lock(m_mutex);
            client = m_client;
        }
        // With a client connected the listener is not polled, so a second client is not accepted
        // until the first link has ended.
        pollfd fds[2] = {{client >= 0 ? client : m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A timeout or an error leads back to the check of m_stop.
        if (::poll(fds, 2, 100) <= 0)
            continue;
        if (fds[1].revents)
        {
            char drain[16];
            (void)::read(m_wake[0], drain, sizeof drain);
            continue;
        }
        if (client < 0)
        {
            const int accepted = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0)
            {
                const int one = 1;
                ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::lock_guard lock(m_mutex);
                m_client = accepted;
                // Room data is sent again on each new link, whereas m_versionSent is left alone,
                // so the version notice goes out once in the server's life.
                m_roomDataSent = false;
                // Drops an unfinished packet of the previous link, which would otherwise be joined
                // to the first bytes of this one.
                buffer.clear();
                ++m_connections;
            }
            continue;
        }
        std::uint8_t chunk[4096];
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0)
        {
            std::lock_guard lock(m_mutex);
            if (m_client == client)
            {
                ::close(m_client);
                m_client = -1;
            }
            continue;
        }
        // One read may bring part of a packet or several, so bytes collect here and the loop below
        // takes packets until none is whole.
        buffer.insert(buffer.end(), chunk, chunk + n);
        for (WirePacket wire;;)
        {
            const WireTake take = TakeWirePacket(buffer, wire);
            if (take == WireTake::Bad)
            {
                // This takes m_mutex itself, so the lock must not be held here. The next read then
                // sees the end and closes the socket.
                CloseClient();
                buffer.clear();
            }
            if (take != WireTake::Whole)
                break;
            RoomPacket p;
            p.main = wire.main;
            p.sub = wire.sub;
            p.extCmd = wire.ext;
            // Bits 8 to 15 of the ext field give the length of the extra bytes: 0x0300 with a
            // 10-byte payload gives 3 extra and 7 body bytes. The minimum keeps the split inside a
            // shorter payload.
            const std::size_t extra = std::min<std::size_t>((p.extCmd >> 8) & 0xFF, wire.payload.size());
            p.extra.assign(wire.payload.begin(), wire.payload.begin() + extra);
            p.body.assign(wire.payload.begin() + extra, wire.payload.end());
            {
                // Recording comes before answering, so a test that has seen the answer also finds
                // the request. The lock ends before OnPacket, which locks again to send.
                std::lock_guard lock(m_mutex);
                m_received.push_back(p);
            }
            OnPacket(p);
        }
    }
}

// Runs on the server thread without m_mutex held. Packets that match no case below are recorded
// but get no answer.
void FakeRoomServer::OnPacket(const RoomPacket& p)
{
    if (p.main == 1 && (p.sub == 2 || p.sub == 7))
    {
        switch (m_script.logon)
        {
        case Logon::Accept:
            Send(1, 100);
            if (m_script.versionNotice && !m_versionSent)
            {
                m_versionSent = true;
                std::vector<std::uint8_t> body;
                platform::ByteWriter w(body);
                w.WriteU32LE(m_script.versionNotice->first);
                w.WriteU32LE(m_script.versionNotice->second);
                Send(3, 107, body);
            }
            break;
        case Logon::Refuse:
        {
            // Four zero bytes, the text and its terminator.
            std::string record(4, '\0');
            record += m_script.refuseText;
            record.push_back('\0');
            Send(1, 101, std::vector<std::uint8_t>(record.begin(), record.end()));
            break;
        }
        case Logon::Message:
        {
            std::vector<std::uint8_t> body;
            platform::ByteWriter w(body);
            // The three lengths come first, then a fixed word, then the texts without terminators.
            // "ab", "" and "xyz" give lengths 2, 0, 3 and end in "abxyz", 13 bytes in all.
            for (const std::string& t : m_script.messageTexts)
                w.WriteU16LE(static_cast<WORD>(t.size()));
            w.WriteU16LE(7);
            for (const std::string& t : m_script.messageTexts)
                w.WriteBytes(t.data(), t.size());
            Send(1, 107, body);
            break;
        }
        case Logon::Close:
            CloseClient();
            break;
        case Logon::Silent:
            break;
        }
        return;
    }
    if (p.main == 2 && p.sub == 911 && m_script.logon == Logon::Accept)
    {
        // Holding the lock over the whole sequence keeps a test's Send from landing between its
        // packets. A repeated request on the same link gets nothing.
        std::lock_guard lock(m_mutex);
        if (!m_roomDataSent)
        {
            m_roomDataSent = true;
            SendRoomData();
        }
        return;
    }
    if (p.main == 2 && p.sub == 1 && m_script.seatRequests && !m_script.users.empty())
    {
        platform::ByteReader r(p.body.data(), p.body.size());
        WORD table = 0, chair = 0;
        r.ReadU16LE(table);
        r.ReadU16LE(chair);
        // 0xFFFF in either field replaces both: table 5 with chair 0xFFFF is answered with table
        // 0, chair 0.
        if (table == 0xFFFF || chair == 0xFFFF)
            table = chair = 0;
        std::vector<std::uint8_t> body;
        platform::ByteWriter w(body);
        // The answer names the first scripted user, whoever asked. The script itself is not
        // changed, so a new link announces that user at the scripted seat again.
        w.WriteU32LE(m_script.users.front().userId);
        w.WriteU16LE(table);
        w.WriteU16LE(chair);
        w.WriteU8(2);
        w.WriteZeros(3);
        Send(2, 101, body);
    }
}

// The caller holds m_mutex, hence SendLocked throughout. The packets go out in a fixed order:
// configuration, options, columns, users, table states and an empty closing packet.
void FakeRoomServer::SendRoomData()
{
    std::vector<std::uint8_t> config;
    platform::ByteWriter c(config);
    c.WriteU16LE(0);
    c.WriteU16LE(m_script.tables);
    c.WriteU16LE(m_script.chairs);
    c.WriteU16LE(m_script.roomKind);
    c.WriteU32LE(0);
    c.WriteU16LE(m_script.serverType);
    c.WriteU8(0);
    c.WriteU8(0);
    SendLocked(3, 100, config);
    std::vector<std::uint8_t> options;
    platform::ByteWriter o(options);
    o.WriteU32LE(m_script.options);
    o.WriteZeros(8);
    SendLocked(3, 105, options);
    std::vector<std::uint8_t> columns;
    platform::ByteWriter k(columns);
    k.WriteU16LE(static_cast<WORD>(m_script.columns.size()));
    for (const auto& [id, title] : m_script.columns)
    {
        k.WriteU16LE(60);
        k.WriteU16LE(id);
        // The title is cut to 15 bytes, which leaves one byte of the 16-byte field for a
        // terminator.
        k.WriteFixedString(title.substr(0, 15), 16);
    }
    SendLocked(3, 103, columns);
    SendLocked(3, 104, {});
    for (const User& u : m_script.users)
        SendLocked(2, 100, EncodeUser(u));
    std::vector<std::uint8_t> tables;
    platform::ByteWriter t(tables);
    // The count comes from tableStates, not from the number of tables in the configuration; with
    // the default script it is 0 although 10 tables are announced.
    t.WriteU16LE(static_cast<WORD>(m_script.tableStates.size()));
    for (const auto& [locked, playing] : m_script.tableStates)
    {
        t.WriteU8(locked ? 1 : 0);
        t.WriteU8(playing ? 1 : 0);
    }
    SendLocked(4, 100, tables);
    SendLocked(1, 102, {});
}

} // namespace testkit
