/*
 * Runs the TCP server against real loopback sockets and checks what clients receive and what the
 * service callbacks report. A Fixture joins a hand-driven clock, a recording sink and a started
 * server; tests connect through it, write packets and read replies. Server callbacks append to the
 * sink's lists under its mutex, and tests wait on those lists. Where no callback marks a change,
 * such as a slot returning to the pool, they poll the server. Packets carry a 12-byte header with
 * the total size first, and connection ids hold a slot in the low bits and a generation above it.
 */
#include "net/wirrand/TcpServer.h"
#include "net/wirrand/tests/TestNet.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace
{

// Spins (yielding) until pred holds or the bound passes; for states no callback announces.
template <typename Pred> bool WaitUntil(Pred pred)
{
    // The bound runs on real time, not on the fixture's manual clock, which would never reach it
    // unless a test advanced it. The predicate is tested before the deadline, so a condition that
    // already holds succeeds at once.
    const auto deadline = std::chrono::steady_clock::now() + nettest::kWait;
    while (!pred())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Records accepts, closes and logs; echoes every packet back unless told otherwise.
class ServerSink : public TXR::TcpServerServiceInterface
{
public:
    // Not owned. Fixture sets it before Start, because OnRecv dereferences it without a check when
    // it has something to send; the tests that only call Init leave it null.
    TXR::CTcpServerImpl* server = nullptr;
    // echo and burst have no lock, so tests set them before connecting the client whose packets
    // make OnRecv read them.
    bool echo = true;
    int burst = 0; // a packet with main 50 is answered by this many 1,000-byte packets, subs 0, 1, ...

    void OnStart() override {}
    void OnStop() override { Add("stop"); }
    void OnAccept(DWORD id) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        accepted.push_back(id);
        m_changed.notify_all();
    }
    void OnClose(DWORD id) override { Add("close:" + std::to_string(id)); }
    int OnRecv(DWORD id, const PacketHeader* h, const void* body, int len) override
    {
        // The line is recorded before any reply is sent, so a client that has read its echo can
        // count on finding it. len is the body length without the header: a 15-byte packet gives
        // 3.
        Add("recv:" + std::to_string(h->MainCmd) + ":" + std::to_string(len));
        if (echo)
            (void)server->Send(id, *h, body, len);
        if (h->MainCmd == 50)
            for (int i = 0; i < burst; ++i)
            {
                PacketHeader out;
                out.MainCmd = 50;
                out.SubCmd = static_cast<WORD>(i);
                // One byte value fills the whole body, which lets BurstSubs notice a body mixed
                // from two packets. The value equals the sub as long as i stays below 256.
                const std::vector<std::uint8_t> bytes(1000, static_cast<std::uint8_t>(i));
                (void)server->Send(id, out, bytes.data(), 1000);
            }
        // Main 99 is the refusal case: the negative result makes the server close the connection.
        return h->MainCmd == 99 ? -1 : 0;
    }
    void OnLog(int level, const char* text) override { Add("log" + std::to_string(level) + ":" + text); }

    // Searches the whole history and consumes nothing, so a line recorded before the call counts,
    // and a second wait for the same text succeeds at once. To count repeats, use Lines().
    bool WaitFor(const std::string& line)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, nettest::kWait,
                                  [&]
                                  {
                                      for (const auto& l : lines)
                                          if (l == line)
                                              return true;
                                      return false;
                                  });
    }
    // The n-th accepted id, once the server has made it visible (OnAccept has returned).
    DWORD WaitAccepted(std::size_t n)
    {
        DWORD id = 0;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait_for(hold, nettest::kWait, [&] { return accepted.size() >= n; });
            // Returns 0 on timeout, which no live connection can have, since generations skip 0.
            if (accepted.size() < n)
                return 0;
            id = accepted[n - 1];
        }
        // OnAccept runs before the id becomes valid, so a test using the id straight away could be
        // turned down. The spin runs after m_lock is released, as holding it would block the very
        // callbacks the server must finish.
        if (server)
            (void)WaitUntil([&] { return server->IsConnectionValid(id); });
        return id;
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return lines;
    }

    // Both lists are filled from server callbacks under m_lock. Read them through WaitFor,
    // WaitAccepted or Lines(), which returns a copy that can be walked without the lock.
    std::vector<DWORD> accepted;
    std::vector<std::string> lines;

private:
    void Add(std::string line)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            lines.push_back(std::move(line));
        }
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
};

struct Fixture
{
    // Declaration order matters: members are destroyed in reverse, so the server goes first, while
    // the clock and sink it points to still exist.
    platform::ManualClock clock;
    ServerSink sink;
    TXR::CTcpServerImpl server{&clock};

    explicit Fixture(DWORD pool = 4, DWORD buffer = 8192)
    {
        sink.server = &server;
        TXR::TcpServerParam param;
        param.bindAddress = htonl(INADDR_LOOPBACK);
        param.connectionCount = pool;
        param.bufferSize = buffer;
        param.sink = &sink;
        // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor. A failed start therefore lets the test body run on.
        EXPECT_EQ(server.Init(&param), 0);
        EXPECT_EQ(server.Start(), 0);
    }
    // Asks for the port at each call, so it also works after the server has been stopped and
    // started again.
    int Connect() { return nettest::ConnectLoopback(server.GetListenPort()); }
};

} // namespace

// Each refused Init leaves the server unusable, so the final Start fails too. The sink is supplied
// before the size and count cases so that a missing sink cannot be what refuses them.
TEST(TcpServer, InitNeedsASink)
{
    TXR::CTcpServerImpl server;
    TXR::TcpServerParam param;
    param.connectionCount = 1;
    EXPECT_EQ(server.Init(&param), -1);
    EXPECT_EQ(server.Init(nullptr), -1);
    ServerSink sink;
    param.sink = &sink;
    param.bufferSize = 11; // cannot hold even a header
    EXPECT_EQ(server.Init(&param), -1);
    param.bufferSize = 2012;
    param.connectionCount = 0;
    EXPECT_EQ(server.Init(&param), -1);
    EXPECT_EQ(server.Start(), -1);
}

// The slot field is the smallest number of bits that can index the pool: 1024 slots need 10 bits
// and 1025 need 11. The largest pool, 65536, takes 16 of the 32 bits and leaves 16 for the
// generation. A buffer of 12 bytes, exactly one header, is the smallest accepted.
TEST(TcpServer, IdsUseJustEnoughSlotBitsAndGiveTheRestToTheGeneration)
{
    const struct
    {
        DWORD pool;
        int slotBits;
    } rows[] = {{1, 0}, {2, 1}, {3, 2}, {1024, 10}, {1025, 11}, {65536, 16}};
    ServerSink sink;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pool);
        TXR::CTcpServerImpl server;
        TXR::TcpServerParam param;
        param.connectionCount = row.pool;
        param.bufferSize = 12;
        param.sink = &sink;
        ASSERT_EQ(server.Init(&param), 0);
        EXPECT_EQ(server.GetSlotBits(), row.slotBits);
    }
    TXR::CTcpServerImpl server;
    TXR::TcpServerParam param;
    param.connectionCount = 65537;
    param.bufferSize = 12;
    param.sink = &sink;
    EXPECT_EQ(server.Init(&param), -1);

    param.connectionCount = 3; // two slot bits: slot 3 is out of range
    ASSERT_EQ(server.Init(&param), 0);
    // Generation 1 in slot 3, so id 7. Two bits can express slot 3 although the pool ends at slot
    // 2, so lookups must check the range as well as mask the bits. Closing such an id still
    // returns 0, while sending to it returns -1.
    const DWORD outOfRange = (1u << 2) | 3u;
    DWORD peer[2];
    EXPECT_FALSE(server.IsConnectionValid(outOfRange));
    EXPECT_FALSE(server.GetPeerAddress(outOfRange, peer));
    EXPECT_EQ(server.Send(outOfRange, PacketHeader{}, "x", 1), -1);
    EXPECT_EQ(server.CloseConnection(outOfRange, 1), 0);
    EXPECT_FALSE(server.SetSlotGeneration(3, 1));
}

TEST(TcpServer, EachSlotCountsItsOwnGenerationAndSkipsZero)
{
    Fixture f(2); // one slot bit
    const int a = f.Connect();
    EXPECT_EQ(f.sink.WaitAccepted(1), 0x2u); // slot 0, generation 1
    const int b = f.Connect();
    EXPECT_EQ(f.sink.WaitAccepted(2), 0x3u); // slot 1, generation 1: not shared with slot 0
    ::close(a);
    ASSERT_TRUE(f.sink.WaitFor("close:2"));
    // OnClose comes before the slot is free. Connecting on the close line alone could find both
    // slots of the pool taken and be refused.
    ASSERT_TRUE(WaitUntil([&] { return f.server.GetConnectionCount() == 1; })); // slot 0 is back
    const int c = f.Connect();
    EXPECT_EQ(f.sink.WaitAccepted(3), 0x4u); // slot 0 again, generation 2
    EXPECT_FALSE(f.server.IsConnectionValid(0x2u));
    EXPECT_FALSE(f.server.SetSlotGeneration(0, 7)); // in use

    ::close(b);
    ASSERT_TRUE(f.sink.WaitFor("close:3"));
    // SetSlotGeneration refuses a slot in use, so slot 1 must be back first; the one connection
    // left is c.
    ASSERT_TRUE(WaitUntil([&] { return f.server.GetConnectionCount() == 1; })); // slot 1 is back
    ASSERT_TRUE(f.server.SetSlotGeneration(1, 0x7FFFFFFFu)); // the largest a 31-bit field holds
    const int d = f.Connect();
    // With one slot bit, generation 1 in slot 1 is (1 << 1) | 1 = 3. Generation 0 would have given
    // id 1.
    EXPECT_EQ(f.sink.WaitAccepted(4), 0x3u); // wrapped past 0 to generation 1
    ::close(c);
    ::close(d);
}

TEST(TcpServer, EchoesPacketsSplitAndCoalesced)
{
    Fixture f;
    const int fd = f.Connect();
    std::vector<std::uint8_t> stream;
    for (const auto& p : {nettest::Packet(1, 0), nettest::Packet(2, 100, -1, 7), nettest::Packet(3, 2000)})
        stream.insert(stream.end(), p.begin(), p.end());
    // The first 5 bytes end inside the first 12-byte header, so the server may have to keep a
    // partial header. The second write holds the rest of it plus packets of 112 and 2012 bytes,
    // the last being the largest size allowed.
    nettest::WriteAll(fd, {stream.begin(), stream.begin() + 5});
    nettest::WriteAll(fd, {stream.begin() + 5, stream.end()});
    const auto back = nettest::ReadExactly(fd, stream.size());
    EXPECT_EQ(back, stream); // header fields other than Size go out as given
    EXPECT_EQ(f.server.GetConnectionCount(), 1);
    EXPECT_EQ(f.server.GetPeakConnectionCount(), 1);
    DWORD peer[2] = {};
    ASSERT_TRUE(f.server.GetPeerAddress(f.sink.WaitAccepted(1), peer));
    EXPECT_EQ(peer[0], htonl(INADDR_LOOPBACK));
    // The accepted link sends small replies at once (the test's own client socket does not).
    EXPECT_EQ(nettest::NoDelayOfLinks(f.server.GetListenPort(), true), std::vector<bool>{true});
    EXPECT_EQ(nettest::NoDelayOfLinks(f.server.GetListenPort(), false), std::vector<bool>{false});
    ::close(fd);
}

// Subs of the 1,012-byte packets in `bytes`, in the order they came; -1 for a packet that is not one.
std::vector<int> BurstSubs(const std::vector<std::uint8_t>& bytes)
{
    std::vector<int> subs;
    // Steps by 12 header bytes plus 1000 body bytes. A missing packet makes the result shorter and
    // a damaged one gives -1, so either differs from the expected 0 to 39.
    for (std::size_t at = 0; at + 12 <= bytes.size(); at += 1012)
    {
        // Size is little-endian: 0xF4 | 0x03 << 8 = 1012. The length test must come before the
        // body reads, since the loop only guarantees that the header is there. Equal first and
        // last body bytes show that the body belongs to one packet.
        const bool whole = (bytes[at] | bytes[at + 1] << 8) == 1012 && at + 1012 <= bytes.size() &&
                           bytes[at + 12] == bytes[at + 1011];
        subs.push_back(whole ? (bytes[at + 10] | bytes[at + 11] << 8) : -1);
    }
    return subs;
}

TEST(TcpServer, QueuedPacketsLeaveTogetherInOrderAndNoneIsLost)
{
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i)
        expected[static_cast<std::size_t>(i)] = i;

    // From the connection's own callback: far more than the 8,192-byte queue holds, all written
    // once the callback has returned.
    {
        Fixture f;
        f.sink.echo = false;
        f.sink.burst = 40;
        const int fd = f.Connect();
        nettest::WriteAll(fd, nettest::Packet(50, 0));
        // 40 packets make 40,480 bytes, while 8,192 hold only eight whole ones (8,096 bytes), so
        // the server must cope with a full queue during the callback without dropping or
        // reordering.
        EXPECT_EQ(BurstSubs(nettest::ReadExactly(fd, 40 * 1012)), expected);
        ::close(fd);
    }
    // From another thread, closed right after: the close writes what was still queued first.
    {
        Fixture f;
        f.sink.echo = false;
        const int fd = f.Connect();
        const DWORD id = f.sink.WaitAccepted(1);
        for (int i = 0; i < 40; ++i)
        {
            PacketHeader h;
            h.MainCmd = 50;
            h.SubCmd = static_cast<WORD>(i);
            const std::vector<std::uint8_t> bytes(1000, static_cast<std::uint8_t>(i));
            // A result of 0 does not prove that the packet was queued, since an oversized body
            // also returns 0. The proof is the read below.
            ASSERT_EQ(f.server.Send(id, h, bytes.data(), 1000), 0);
        }
        EXPECT_EQ(f.server.CloseConnection(id, 1), 0);
        EXPECT_EQ(BurstSubs(nettest::ReadExactly(fd, 40 * 1012)), expected);
        // End of stream must come after the last packet, so the close neither cuts the data short
        // nor leaves the link open.
        EXPECT_TRUE(nettest::WaitForEof(fd));
        ::close(fd);
    }
}

TEST(TcpServer, StaleIdsDoNotTouchTheSlotsNewConnection)
{
    // A pool of one needs no slot bits, so the id is the generation itself, and only the
    // generation tells the old connection from the new one in the same slot.
    Fixture f(1);
    const int a = f.Connect();
    const DWORD old = f.sink.WaitAccepted(1);
    EXPECT_EQ(f.server.CloseConnection(old, 1), 0);
    EXPECT_TRUE(nettest::WaitForEof(a));
    const int b = f.Connect();
    const DWORD fresh = f.sink.WaitAccepted(2);
    EXPECT_NE(fresh, old); // the pool's one slot, a newer generation

    EXPECT_EQ(f.server.Send(old, PacketHeader{}, "x", 1), -1);
    EXPECT_EQ(f.server.SendHeader(old, PacketHeader{}), -1);
    // Closing a stale id reports 0 like a real close; the checks on the fresh id below show that
    // it had no effect.
    EXPECT_EQ(f.server.CloseConnection(old, 1), 0);
    EXPECT_FALSE(f.server.IsConnectionValid(old));
    DWORD peer[2];
    EXPECT_FALSE(f.server.GetPeerAddress(old, peer));
    EXPECT_FALSE(f.server.IsConnectionValid(0));
    EXPECT_TRUE(f.server.IsConnectionValid(fresh));
    // The new connection still works.
    nettest::WriteAll(b, nettest::Packet(4, 3));
    EXPECT_EQ(nettest::ReadExactly(b, 15).size(), 15u);
    ::close(a);
    ::close(b);
}

TEST(TcpServer, SendAndBroadcastLimits)
{
    Fixture f;
    f.sink.echo = false;
    const int fd = f.Connect();
    const DWORD id = f.sink.WaitAccepted(1);
    std::vector<std::uint8_t> big(2001);
    EXPECT_EQ(f.server.Broadcast(PacketHeader{}, big.data(), 2001), -1);
    EXPECT_EQ(f.server.Broadcast(PacketHeader{}, nullptr, 5), -1);
    EXPECT_EQ(f.server.Broadcast(PacketHeader{}, big.data(), 0), -1);
    // Send and Broadcast differ on a body over 2000 bytes: Broadcast returns -1, Send returns 0
    // and drops it. The exact read of 12 + 2012 bytes below would expose the dropped packet if it
    // had gone out.
    EXPECT_EQ(f.server.Send(id, PacketHeader{}, big.data(), 2001), 0); // queues nothing
    PacketHeader h;
    h.MainCmd = 8;
    EXPECT_EQ(f.server.BroadcastHeader(h), 0);
    EXPECT_EQ(f.server.Broadcast(h, big.data(), 2000), 0);
    const auto bytes = nettest::ReadExactly(fd, 12 + 2012);
    ASSERT_EQ(bytes.size(), 2024u);
    EXPECT_EQ(bytes[0], 12); // the header-only packet came first; the 2,001-byte one never
    EXPECT_EQ(bytes[12] | (bytes[13] << 8), 2012);

    // A run of whole packets goes out as it stands, after what was queued before it; an empty
    // run or one longer than the send buffer queues nothing.
    std::vector<std::uint8_t> run = nettest::Packet(21, 3);
    const auto second = nettest::Packet(22, 40);
    run.insert(run.end(), second.begin(), second.end());
    EXPECT_EQ(f.server.SendPackets(id, big.data(), 0), 0);
    // One byte more than the fixture's 8,192-byte buffer.
    EXPECT_EQ(f.server.SendPackets(id, std::vector<std::uint8_t>(8193).data(), 8193), 0);
    EXPECT_EQ(f.server.SendHeader(id, h), 0);
    EXPECT_EQ(f.server.SendPackets(id, run.data(), static_cast<int>(run.size())), 0);
    // Byte 8 is the low byte of MainCmd, set to 8 above.
    EXPECT_EQ(nettest::ReadExactly(fd, 12)[8], 8); // the header-only packet
    EXPECT_EQ(nettest::ReadExactly(fd, run.size()), run);
    // Flips the lowest generation bit and keeps the slot. With the two slot bits of a pool of 4,
    // id 4 becomes 0.
    EXPECT_EQ(f.server.SendPackets(id ^ (1u << f.server.GetSlotBits()), run.data(), 15), -1); // not live

    DWORD ids[4];
    // The second argument is the room in ids: with none, the result is 0 even though a connection
    // is live.
    EXPECT_EQ(f.server.EnumConnections(ids, 0), 0);
    EXPECT_EQ(f.server.EnumConnections(ids, 4), 1);
    EXPECT_EQ(ids[0], id);
    ::close(fd);
}

TEST(TcpServer, FullSendQueueIsLogged)
{
    // 2,100 bytes hold one 2,012-byte packet but not two, so the queue overflows soon after the
    // socket stops taking data.
    Fixture f(2, 2100);
    f.sink.echo = false;
    const int fd = f.Connect();
    const DWORD id = f.sink.WaitAccepted(1);
    // Fill the socket until the server's queue holds bytes, then overflow the queue.
    std::vector<std::uint8_t> body(2000);
    bool logged = false;
    // The client never reads, so the socket buffers fill first. How much they take depends on the
    // system, hence a loop that ends at the first level 3 log and gives up after about 20 MB.
    for (int i = 0; i < 10000 && !logged; ++i)
    {
        (void)f.server.Send(id, PacketHeader{}, body.data(), 2000);
        for (const auto& l : f.sink.Lines())
            logged = logged || l.rfind("log3:", 0) == 0;
    }
    EXPECT_TRUE(logged);
    ::close(fd);
}

TEST(TcpServer, ClosesOnBadSizeRefusalAndPeerClose)
{
    struct Row
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool peerCloses;
    };
    // The third argument of Packet overrides the Size field. 11 is one less than a header and 2013
    // one more than the largest packet, so both limits are tested at their edge.
    const Row rows[] = {
        {"Size 11", nettest::Packet(1, 0, 11), false},
        {"Size 2013", nettest::Packet(1, 0, 2013), false},
        {"sink returns -1", nettest::Packet(99, 0), false},
        {"peer closes", {}, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.sink.echo = false;
        const int fd = f.Connect();
        const DWORD id = f.sink.WaitAccepted(1);
        // Shuts down only the sending side: the server sees end of stream while the descriptor
        // stays open until the end of the row.
        if (row.peerCloses)
            ::shutdown(fd, SHUT_WR);
        else
            nettest::WriteAll(fd, row.bytes);
        EXPECT_TRUE(f.sink.WaitFor("close:" + std::to_string(id)));
        EXPECT_FALSE(f.server.IsConnectionValid(id)); // the slot returns to the pool right after OnClose
        ::close(fd);
    }
}

TEST(TcpServer, IdleSweepDropsSilentAndLongIdleConnections)
{
    Fixture f;
    const int silent = f.Connect();
    const DWORD silentId = f.sink.WaitAccepted(1);
    const int talker = f.Connect();
    const DWORD talkerId = f.sink.WaitAccepted(2);
    nettest::WriteAll(talker, nettest::Packet(1, 0));
    // Reading the echo proves that the server has handled the packet before the clock moves, so
    // the talker counts as having spoken at the starting time.
    ASSERT_EQ(nettest::ReadExactly(talker, 12).size(), 12u);

    f.clock.Advance(std::chrono::milliseconds(30000));
    f.server.SweepIdleConnections();
    EXPECT_TRUE(f.server.IsConnectionValid(silentId)); // exactly 30 s is not yet over the limit
    f.clock.Advance(std::chrono::milliseconds(1));
    f.server.SweepIdleConnections();
    EXPECT_TRUE(f.sink.WaitFor("close:" + std::to_string(silentId)));
    // The literal is split before the address because a hex escape takes in all hex digits that
    // follow; joined, the digits 127 would become part of the last escape.
    EXPECT_TRUE(f.sink.WaitFor("log2:\xb7\xc7\xbb\xee\xb6\xaf\xc1\xac\xbd\xd3\xa3\xba"
                               "127.0.0.1"));
    EXPECT_TRUE(f.server.IsConnectionValid(talkerId));

    // The talker outlived the 30-second limit for silent connections. Its idle time is now 330,001
    // ms, past the longer limit for connections that have sent something.
    f.clock.Advance(std::chrono::milliseconds(300000));
    f.server.SweepIdleConnections();
    EXPECT_TRUE(f.sink.WaitFor("close:" + std::to_string(talkerId)));
    EXPECT_TRUE(f.sink.WaitFor("log2:\xb3\xa4\xca\xb1\xbc\xe4\xb2\xbb\xbb\xee\xb6\xaf\xc1\xac\xbd\xd3\xa3\xba"
                               "127.0.0.1"));
    EXPECT_TRUE(nettest::WaitForEof(silent));
    ::close(silent);
    ::close(talker);
}

TEST(TcpServer, ActivityNewerThanTheSweepClockIsNotIdle)
{
    Fixture f;
    const int fd = f.Connect();
    const DWORD id = f.sink.WaitAccepted(1);
    nettest::WriteAll(fd, nettest::Packet(1, 0));
    ASSERT_EQ(nettest::ReadExactly(fd, 12).size(), 12u);
    // A sweep whose clock reading predates the last activity (as when a worker stamps a
    // packet while the sweep runs) must not take the difference as a huge idle time.
    f.clock.Set(f.clock.Now() - std::chrono::milliseconds(5));
    // The activity is now 5 ms ahead of the clock. Taken as an unsigned 32-bit number, a
    // difference of -5 would be 4,294,967,291 ms, far over either idle limit.
    f.server.SweepIdleConnections();
    EXPECT_TRUE(f.server.IsConnectionValid(id));
    ::close(fd);
}

TEST(TcpServer, PoolExhaustionIsLoggedAndRefused)
{
    Fixture f(1);
    const int a = f.Connect();
    // The first connection must hold the only slot before the next one arrives, or the refusal
    // would not be certain.
    f.sink.WaitAccepted(1);
    const std::string exhausted = std::string("log3:") +
                                  "\xcd\xf8\xc2\xe7\xc1\xac\xbd\xd3\xb3\xd8\xd7\xca\xd4\xb4\xba\xc4\xbe\xa1\xa3\xba\xd2"
                                  "\xd1\xd3\xd0\xc1\xac\xbd\xd3\xca\xfd"
                                  "1\r\n";
    const int b = f.Connect();
    EXPECT_TRUE(nettest::WaitForEof(b));
    EXPECT_TRUE(f.sink.WaitFor(exhausted));
    ::close(b);
    // A stream of refusals is counted, not logged one line each: the 1st, 2nd, 4th and 8th.
    for (int i = 2; i <= 8; ++i)
    {
        // Seven more refusals after the first make eight. Waiting for end of stream on each one
        // keeps them in sequence.
        const int c = f.Connect();
        EXPECT_TRUE(nettest::WaitForEof(c));
        ::close(c);
    }
    const auto logged = [&]
    {
        const auto lines = f.sink.Lines();
        return std::count(lines.begin(), lines.end(), exhausted);
    };
    // The four lines are identical, so WaitFor would be satisfied by the first; only the count
    // shows that refusals 3, 5, 6 and 7 stayed silent.
    EXPECT_TRUE(WaitUntil([&] { return logged() == 4; })) << logged();
    ::close(a);
}

TEST(TcpServer, StopClosesEveryConnectionAndCanStartAgain)
{
    Fixture f;
    const int a = f.Connect();
    const int b = f.Connect();
    f.sink.WaitAccepted(2);
    EXPECT_EQ(f.server.Stop(), 0);
    // No wait here: once Stop returns, the connections must already be gone from the count.
    EXPECT_EQ(f.server.GetConnectionCount(), 0);
    EXPECT_TRUE(nettest::WaitForEof(a));
    EXPECT_TRUE(nettest::WaitForEof(b));
    EXPECT_TRUE(f.sink.WaitFor("stop"));
    EXPECT_EQ(f.server.Start(), 0);
    const int c = f.Connect();
    nettest::WriteAll(c, nettest::Packet(2, 2));
    // The echo of 12 + 2 bytes shows that the restarted server accepts, receives and sends again.
    EXPECT_EQ(nettest::ReadExactly(c, 14).size(), 14u);
    ::close(a);
    ::close(b);
    ::close(c);
}

TEST(TcpServer, ManyClientsEchoConcurrently)
{
    Fixture f(64);
    std::vector<int> fds;
    for (int i = 0; i < 32; ++i)
        fds.push_back(f.Connect());
    // All clients write before any reply is read, so up to 32 packets are in progress together.
    // Mains run from 0 to 19, clear of 50 and 99, which the sink treats specially. Only the reply
    // length, 12 + 100, is checked.
    for (int round = 0; round < 20; ++round)
    {
        for (int fd : fds)
            nettest::WriteAll(fd, nettest::Packet(static_cast<WORD>(round), 100));
        for (int fd : fds)
            ASSERT_EQ(nettest::ReadExactly(fd, 112).size(), 112u);
    }
    for (int fd : fds)
        ::close(fd);
}
