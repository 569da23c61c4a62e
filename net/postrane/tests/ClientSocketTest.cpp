/*
 * Drives the room socket over loopback connections and checks what its sink hears. The fixture
 * binds an epoll dispatcher to the test's own thread, so the socket handles no event until a test
 * runs that dispatcher; this lets a test fix the order of accept, send, reset and delivery. The
 * recording sink turns callbacks into log lines such as "connect 0", "read 1/2 10" and "close",
 * and comparing the whole log catches an extra callback as well as a missing one. Hooks on the
 * sink make it refuse, throw, close, release or reconnect in the middle of a callback.
 */
#include "net/postrane/CClientSocket.h"
#include "net/postrane/tests/SocketTestKit.h"
#include "net/wirrand/tests/TestNet.h"

#include "net/packet/PacketHeader.h"
#include "platform/EpollDispatcher.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

using namespace sockettest;

// The socket only borrows its sink, so it has to be released while m_sink still lives; TearDown
// does that before the members are destroyed. A test that gives up the reference itself must leave
// m_socket null.
class ClientSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The socket may be called only from its dispatcher's thread, so the test's thread is made
        // that thread before the socket exists.
        m_ui.BindToCurrentThread();
        ASSERT_TRUE(m_ui.IsValid());
        m_socket = new CRefImpl<CClientSocket>(m_ui, m_clock);
        // The new object gets its one reference here, as in NewPostraneOn.
        m_socket->AddRef();
        ASSERT_TRUE(m_socket->SetSink(&m_sink));
    }
    void TearDown() override
    {
        // Null after a test whose sink dropped the last reference inside a callback.
        if (m_socket)
            m_socket->Release();
        EXPECT_EQ(m_ui.WatchCount(), 0u) << "every watch ends with its link";
    }

    bool RunUntil(const std::function<bool()>& done) { return m_ui.RunUntil(done, 5s); }
    bool RunUntilLog(std::size_t lines)
    {
        // Waits for at least this many lines, so one too many does not fail here; a comparison of
        // the whole log afterwards finds it.
        return RunUntil([&] { return m_sink.log.size() >= lines; });
    }

    // Connects to the peer and waits for the connect report.
    void ConnectToPeer()
    {
        ASSERT_TRUE(m_socket->Connect("127.0.0.1", m_peer.Port()));
        // The dispatcher has not run since Connect, so the socket still counts as connecting even
        // if the system has already made the link.
        EXPECT_EQ(m_socket->GetState(), 1);
        ASSERT_TRUE(m_peer.Accept());
        // The log must be empty on entry, or the wait would end on an old line and log[0] would
        // not be the connect report.
        ASSERT_TRUE(RunUntilLog(1));
        ASSERT_EQ(m_sink.log[0], "connect 0");
        EXPECT_EQ(m_sink.lastText, Gbk("操作执行成功"));
        EXPECT_EQ(m_socket->GetState(), 2);
        // Leaves an empty log, so the line counts in the tests start behind the connect report.
        m_sink.log.clear();
    }

    // Declared before m_ui, which is built from it: members are made in the order of their
    // declaration.
    platform::ManualClock m_clock;
    platform::EpollDispatcher m_ui{m_clock};
    RecordingSink m_sink;
    Peer m_peer;
    CClientSocket* m_socket = nullptr;
};

} // namespace

// A code without a text of its own falls back to a general sentence with the number written into
// it, as 10054 shows.
TEST(ClientSocketText, ErrorTexts)
{
    EXPECT_EQ(CClientSocket::GetErrorText(0), Gbk("操作执行成功"));
    EXPECT_EQ(CClientSocket::GetErrorText(10049), Gbk("目标服务器地址格式不正确，请检查后再次尝试！"));
    EXPECT_EQ(CClientSocket::GetErrorText(10060),
              Gbk("链接超时，可能是目标服务器不存在或者服务器地址格式不正确！"));
    EXPECT_EQ(CClientSocket::GetErrorText(10061), Gbk("目标服务器繁忙或者没有启动！"));
    EXPECT_EQ(CClientSocket::GetErrorText(10065),
              Gbk("网络链接失败，请检查是否已经成功拨号和链接 Internet ！"));
    EXPECT_EQ(CClientSocket::GetErrorText(10054), Gbk("链接错误号：10054，详细错误信息请参考操作帮助手册！"));
    // Code page 936 takes two bytes for each of these characters: two of them fill 4 bytes and the
    // ending zero the fifth.
    char small[5];
    CClientSocket::GetErrorText(0, small, sizeof small);
    EXPECT_EQ(std::string(small), Gbk("操作")) << "cut on a character boundary";
}

TEST_F(ClientSocketTest, QueryInterfaceAndSink)
{
    // The cast picks the address of the interface's own base, which in an object with several
    // bases need not be the address of the object.
    EXPECT_EQ(m_socket->QueryInterface(&IID_IClientSocket, VER_IClientSocket),
              static_cast<IClientSocket*>(m_socket));
    EXPECT_NE(m_socket->QueryInterface(&IID_IUnknownEx, VER_IUnknownEx), nullptr);
    EXPECT_EQ(m_socket->QueryInterface(&IID_IClientSocketSink, VER_IClientSocketSink), nullptr);
    EXPECT_EQ(m_socket->QuerySinkInterface(&IID_IClientSocketSink, VER_IClientSocketSink),
              static_cast<IClientSocketSink*>(&m_sink));
    OtherObject other;
    // OtherObject does not offer IClientSocketSink and is refused, while null is accepted and
    // means no sink, so the last query has nobody to ask.
    EXPECT_FALSE(m_socket->SetSink(&other));
    EXPECT_TRUE(m_socket->SetSink(nullptr));
    EXPECT_EQ(m_socket->QuerySinkInterface(&IID_IClientSocketSink, VER_IClientSocketSink), nullptr);
}

// These calls fail before anything is started, so the dispatcher is not run here and the state
// stays 0.
TEST_F(ClientSocketTest, ConnectRefusals)
{
    EXPECT_FALSE(m_socket->Connect(static_cast<const char*>(nullptr), 80));
    EXPECT_FALSE(m_socket->Connect("127.0.0.1", 0));
    // The limit is 19 characters and this name has exactly 20, the shortest length that must be
    // refused.
    EXPECT_FALSE(m_socket->Connect("a-host-name-of-20-ch", 80)) << "a host over 19 characters is refused";
    EXPECT_EQ(m_socket->GetCloseReason(), kCloseConnectFailed);
    // All bits set is what inet_addr returns for text that is no address.
    EXPECT_FALSE(m_socket->Connect(DWORD(0xFFFFFFFF), 80));
    EXPECT_EQ(m_socket->GetState(), 0);
    EXPECT_FALSE(m_socket->SendData(1, 1)) << "nothing to send on";
}

// A refusal may come from the connect call itself or later as an event, so both outcomes are
// accepted. In the first, nothing was started and only the close reason tells why; in the second,
// the connect report must be the only line.
TEST_F(ClientSocketTest, RefusedConnectIsReportedWithItsText)
{
    const WORD port = ClosedPort();
    if (!m_socket->Connect("127.0.0.1", port))
    {
        EXPECT_EQ(m_socket->GetCloseReason(), kCloseConnectFailed); // refused at once
        return;
    }
    ASSERT_TRUE(RunUntilLog(1));
    // The sink gets the Winsock number for a refused connection, not the platform's own errno
    // value.
    EXPECT_EQ(m_sink.log, std::vector<std::string>{"connect 10061"})
        << "no OnSocketClose after a failed connect";
    EXPECT_EQ(m_sink.lastText, Gbk("目标服务器繁忙或者没有启动！"));
    EXPECT_EQ(m_socket->GetState(), 0);
    EXPECT_EQ(m_socket->GetCloseReason(), kCloseConnectFailed);
}

TEST_F(ClientSocketTest, SendsPacketsWithFlagOne)
{
    // Connects without ConnectToPeer, because the send in state 1 has to be tried before the
    // dispatcher runs.
    EXPECT_TRUE(m_socket->Connect("127.0.0.1", m_peer.Port()));
    EXPECT_FALSE(m_socket->SendData(1, 2)) << "state 1: the connect has not completed";
    ASSERT_TRUE(m_peer.Accept());
    ASSERT_TRUE(RunUntilLog(1));

    std::vector<std::uint8_t> body(2046);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = std::uint8_t(i);
    EXPECT_TRUE(m_socket->SendData(0x0102, 0x0304, body.data(), 2046));
    // The largest packet: 12 bytes of header and 2,046 of body.
    const auto packet = m_peer.Read(2058);
    ASSERT_EQ(packet.size(), 2058u);
    // 2,058 is 0x080A, so the size is 0A 08, low byte first. The flag 1, the version A and four
    // bytes of ExtCmd 0 follow, then main command 0x0102 as 02 01 and sub command 0x0304 as 04 03.
    const std::vector<std::uint8_t> head = {0x0A, 0x08, 0x01, 'A', 0, 0, 0, 0, 0x02, 0x01, 0x04, 0x03};
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.begin() + 12), head);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), packet.begin() + 12));

    body.push_back(0);
    EXPECT_FALSE(m_socket->SendData(1, 1, body.data(), 2047));
    EXPECT_TRUE(m_peer.Quiet()) << "a refused packet sends nothing";

    const std::uint8_t extra[4] = {0xE1, 0xE2, 0xE3, 0xE4};
    const std::uint8_t data[2] = {0xD1, 0xD2};
    // Bits 8 to 15 of 0x0401 are 4, so four extra bytes go between the header and the data: 12 + 4
    // + 2 = 18.
    EXPECT_TRUE(m_socket->SendDataEx(7, 8, data, 2, 0x00000401, extra));
    EXPECT_EQ(m_peer.Read(18), (std::vector<std::uint8_t>{18, 0, 1, 'A', 0x01, 0x04, 0, 0, 7, 0, 8, 0, 0xE1,
                                                          0xE2, 0xE3, 0xE4, 0xD1, 0xD2}));
    // 0x0200 asks for two extra bytes, but with a null pointer only the 12-byte header is sent;
    // ExtCmd itself still goes out unchanged.
    EXPECT_TRUE(m_socket->SendDataEx(9, 10, 0x00000200, nullptr));
    EXPECT_EQ(m_peer.Read(12), (std::vector<std::uint8_t>{12, 0, 1, 'A', 0x00, 0x02, 0, 0, 9, 0, 10, 0}))
        << "without extra bytes nothing goes in front";
    // The limit covers extra bytes and data together: 2,047 is one too many although the data
    // alone would fit.
    EXPECT_FALSE(m_socket->SendDataEx(1, 1, body.data(), 2044, 0x00000300, extra)) << "3 + 2,044 bytes";
    // Counts the three packets that went out; the sends refused for the state or the size do not
    // count.
    EXPECT_EQ(m_socket->GetSendCount(), 3u);
}

TEST_F(ClientSocketTest, DeliversWholePacketsInOrder)
{
    ConnectToPeer();
    // The room's link sends small packets at once (the test's accepted end is left as it was).
    EXPECT_EQ(nettest::NoDelayOfLinks(m_peer.Port(), false), std::vector<bool>{true});
    EXPECT_EQ(nettest::NoDelayOfLinks(m_peer.Port(), true), std::vector<bool>{false});
    auto a = Packet(1, 2, 10, 'A', 0, 0xA1);
    auto b = Packet(3, 4, 0);
    auto c = Packet(5, 6, 2046, 'A', 0, 0xC3);
    std::vector<std::uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    // Two packets leave in one send, so one receive may hold both and the socket has to split
    // them. The second has no body, the smallest packet possible.
    m_peer.Send(both);
    ASSERT_TRUE(RunUntilLog(2));
    // A packet split over two receives is delivered after the second.
    m_peer.Send(std::vector<std::uint8_t>(c.begin(), c.begin() + 1000));
    // Lets the socket take the first 1,000 of 2,058 bytes. The header is complete by then, but the
    // log must not grow before the body is.
    m_ui.RunOnce(50ms);
    EXPECT_EQ(m_sink.log.size(), 2u);
    m_peer.Send(std::vector<std::uint8_t>(c.begin() + 1000, c.end()));
    ASSERT_TRUE(RunUntilLog(3));
    EXPECT_EQ(m_sink.log, (std::vector<std::string>{"read 1/2 10", "read 3/4 0", "read 5/6 2046"}));
    EXPECT_EQ(m_sink.bodies[0], std::string(10, char(0xA1)));
    EXPECT_EQ(m_sink.bodies[2], std::string(2046, char(0xC3)));
    // Packets are counted, not receives: the empty one counts, and the split one counts once.
    EXPECT_EQ(m_socket->GetRecvCount(), 3u);
    m_clock.Advance(5s);
}

// A packet can be refused by its header, before the sink sees it, or by the sink, in which case
// the log has the read line too. Both end the link with the same close reason.
TEST_F(ClientSocketTest, CloseReasons)
{
    struct Row
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool sinkRefuses;
        bool sinkThrows;
        std::vector<std::string> log;
        int reason;
    };
    // A body of 2,047 gives 12 + 2,047 = 2,059, one over the largest packet; the -1 makes an empty
    // packet claim 11 bytes, less than its own header.
    const Row rows[] = {
        {"version B", Packet(1, 1, 4, 'B'), false, false, {"close"}, kCloseRecvFailed},
        {"size 2059", Packet(1, 1, 2047), false, false, {"close"}, kCloseRecvFailed},
        {"size 11", Packet(1, 1, 0, 'A', -1), false, false, {"close"}, kCloseRecvFailed},
        {"sink refuses", Packet(1, 1, 4), true, false, {"read 1/1 4", "close"}, kCloseRecvFailed},
        {"sink throws", Packet(1, 1, 4), false, true, {"read 1/1 4", "close"}, kCloseRecvFailed},
        {"size 2058 accepted", Packet(1, 1, 2046), false, false, {"read 1/1 2046"}, kCloseNone},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ConnectToPeer();
        m_sink.onRead = [&](DWORD, IClientSocket*) -> bool
        {
            // The socket catches the exception and treats it like a returned false.
            if (row.sinkThrows)
                throw std::runtime_error("sink fault");
            return !row.sinkRefuses;
        };
        m_peer.Send(row.bytes);
        ASSERT_TRUE(RunUntilLog(row.log.size()));
        EXPECT_EQ(m_sink.log, row.log);
        // In the last row the 0 also shows that a new connect clears the reason left by the row
        // before.
        EXPECT_EQ(m_socket->GetCloseReason(), row.reason);
        // Needed after the accepted packet, which leaves the link open: a row added behind it
        // could not connect otherwise.
        m_socket->Close(false);
        m_peer.CloseConn();
        m_sink.log.clear();
        m_sink.onRead = nullptr;
    }
}

// An orderly end by the server is told apart from a failed receive: closedByPeer is set, logged as
// "close peer", and the reason is 8, not 3.
TEST_F(ClientSocketTest, ServerCloseIsReportedAsClosedByPeer)
{
    ConnectToPeer();
    m_peer.CloseConn();
    ASSERT_TRUE(RunUntilLog(1));
    EXPECT_EQ(m_sink.log, std::vector<std::string>{"close peer"});
    EXPECT_EQ(m_socket->GetCloseReason(), kClosePeer);
    EXPECT_EQ(m_socket->GetState(), 0);
}

// A peer that takes the link and drops it at once, seen only after the drop (a busy machine):
// the link was made, so the sink hears of a made link that ended, as when it looks in between;
// never of a connect that failed.
TEST_F(ClientSocketTest, LinkDroppedBeforeItsConnectIsSeenIsAMadeLinkThatEnded)
{
    struct Row
    {
        const char* name;
        bool sendsAtConnect;
        int reason;
    };
    const Row rows[] = {
        {"quiet sink", false, kCloseRecvFailed},
        {"sink sends at the connect", true, kCloseSendFailed},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_sink.log.clear();
        m_sink.onConnect = [&](IClientSocket* s)
        {
            // A send that fails inside OnSocketConnect decides the close reason: 2 for the send,
            // where the quiet sink gets 3 from the receive.
            if (row.sendsAtConnect)
                EXPECT_FALSE(s->SendData(1, 1)) << "nothing goes out on a dropped link";
        };
        // The dispatcher does not run from here until after the reset, so the socket first looks
        // at the link when it is already dropped.
        ASSERT_TRUE(m_socket->Connect("127.0.0.1", m_peer.Port()));
        ASSERT_TRUE(m_peer.Accept());
        ASSERT_TRUE(m_peer.Reset());
        ASSERT_TRUE(RunUntilLog(2)) << (m_sink.log.empty() ? std::string() : m_sink.log[0]);
        // One more turn, so that a second close reported late would show in the log.
        m_ui.RunOnce(20ms);
        EXPECT_EQ(m_sink.log, (std::vector<std::string>{"connect 0", "close"}));
        EXPECT_EQ(m_socket->GetCloseReason(), row.reason);
        EXPECT_EQ(m_socket->GetState(), 0);
    }
}

TEST_F(ClientSocketTest, ConnectWhileConnectedLeavesTheLinkAlone)
{
    ConnectToPeer();
    // The packet read below arrives on the connection the peer accepted first, which shows that
    // the refused Connect did not replace it.
    EXPECT_FALSE(m_socket->Connect("127.0.0.1", m_peer.Port()));
    EXPECT_EQ(m_socket->GetState(), 2);
    EXPECT_TRUE(m_socket->SendData(1, 1));
    EXPECT_EQ(m_peer.Read(12).size(), 12u);
}

TEST_F(ClientSocketTest, CloseNotifiesOnlyWithAnOpenSocket)
{
    ConnectToPeer();
    EXPECT_TRUE(m_socket->Close(true));
    // Closing again still returns true, but with no open socket left the sink is not told a second
    // time.
    EXPECT_TRUE(m_socket->Close(true));
    EXPECT_EQ(m_sink.log, std::vector<std::string>{"close"});
    EXPECT_EQ(m_socket->GetSendCount(), 0u);
    // A new link works after a close.
    m_sink.log.clear();
    m_peer.CloseConn();
    ConnectToPeer();
}

TEST_F(ClientSocketTest, SinkClosingInsideReadStopsTheSplitLoop)
{
    ConnectToPeer();
    // The first of three packets sent together closes the link. The other two may already have
    // been received and must be dropped, not delivered after the close.
    m_sink.onRead = [](DWORD, IClientSocket* s)
    {
        s->Close(true);
        return true;
    };
    std::vector<std::uint8_t> three;
    for (int i = 0; i < 3; ++i)
    {
        auto p = Packet(1, WORD(i), 8);
        three.insert(three.end(), p.begin(), p.end());
    }
    m_peer.Send(three);
    ASSERT_TRUE(RunUntilLog(2));
    // Gives packets that were wrongly kept a chance to appear in the log.
    m_ui.RunOnce(20ms);
    EXPECT_EQ(m_sink.log, (std::vector<std::string>{"read 1/0 8", "close"}));
}

// The socket is inside its own delivery when its last reference goes, so that delivery must end
// without using a destroyed object. The dispatcher then has to run on, and TearDown must find no
// watch left.
TEST_F(ClientSocketTest, SinkReleasingTheLastReferenceInsideACallback)
{
    ConnectToPeer();
    m_sink.onRead = [this](DWORD, IClientSocket* s)
    {
        s->Close(false);
        s->Release();
        // Keeps TearDown from releasing the socket a second time.
        m_socket = nullptr;
        return true;
    };
    m_peer.Send(Packet(2, 2, 2));
    ASSERT_TRUE(RunUntilLog(1));
    m_ui.RunOnce(20ms);
}

// The sink refuses a packet and so ends the link; the new connect is made once OnSocketClose has
// returned.
TEST_F(ClientSocketTest, ReconnectFromOnSocketCloseStartsClean)
{
    ConnectToPeer();
    m_sink.onRead = [](DWORD, IClientSocket*) { return false; };
    bool reconnected = false;
    m_peer.Send(Packet(1, 1, 1));
    ASSERT_TRUE(RunUntilLog(2));
    ASSERT_EQ(m_sink.log.back(), "close");
    m_peer.CloseConn();
    reconnected = m_socket->Connect("127.0.0.1", m_peer.Port());
    ASSERT_TRUE(reconnected);
    ASSERT_TRUE(m_peer.Accept());
    ASSERT_TRUE(RunUntilLog(3));
    EXPECT_EQ(m_sink.log.back(), "connect 0");
    // The packet of the old link must not show up in the count of the new one.
    EXPECT_EQ(m_socket->GetRecvCount(), 0u);
}

TEST_F(ClientSocketTest, PacketsStayWholeWhenTheSocketBufferIsFull)
{
    ConnectToPeer();
    // Fill the socket buffers while the peer does not read.
    std::vector<std::uint8_t> body(2000);
    int sent = 0;
    // The pending count stays 0 while the system takes the bytes at once; the first leftover ends
    // the loop. The limit of 10,000 packets, about 20 MB, ends it if none comes.
    while (static_cast<CClientSocket*>(m_socket)->GetPendingBytes() == 0 && sent < 10000)
    {
        // The contents depend on the packet number, so packets that are cut, mixed or out of order
        // fail the checks on the stream below.
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = std::uint8_t(sent + i);
        ASSERT_TRUE(m_socket->SendData(1, WORD(sent), body.data(), WORD(body.size())));
        ++sent;
    }
    ASSERT_GT(static_cast<CClientSocket*>(m_socket)->GetPendingBytes(), 0u);
    // These five are sent while bytes are waiting and must queue behind them; written straight
    // out, they could land inside an unfinished packet.
    for (int i = 0; i < 5; ++i, ++sent)
    {
        for (std::size_t j = 0; j < body.size(); ++j)
            body[j] = std::uint8_t(sent + j);
        ASSERT_TRUE(m_socket->SendData(1, WORD(sent), body.data(), WORD(body.size())));
    }
    // The peer now reads everything on a thread of its own while the dispatcher flushes.
    const std::size_t expected = std::size_t(sent) * 2012;
    std::atomic<bool> readerDone{false};
    std::vector<std::uint8_t> stream;
    std::thread reader(
        [&]
        {
            stream = m_peer.Read(expected);
            readerDone = true;
        });
    const bool flushed = RunUntil(
        [&] { return readerDone.load() && static_cast<CClientSocket*>(m_socket)->GetPendingBytes() == 0; });
    // Joined before the assertion, because a failing ASSERT returns at once and destroying a
    // thread that is still joinable ends the process.
    reader.join();
    ASSERT_TRUE(flushed);
    ASSERT_EQ(stream.size(), expected);
    for (int i = 0; i < sent; ++i)
    {
        // Header 12 and body 2,000 make 2,012, so packet i begins at i * 2,012.
        const std::uint8_t* p = stream.data() + std::size_t(i) * 2012;
        ASSERT_EQ(p[0] | (p[1] << 8), 2012) << "packet " << i;
        ASSERT_EQ(p[10] | (p[11] << 8), i & 0xFFFF);
        ASSERT_EQ(p[12], std::uint8_t(i));
        // The last body byte: index 1,999 in the body, 12 + 1,999 = 2,011 in the packet.
        ASSERT_EQ(p[2011], std::uint8_t(i + 1999));
    }
    EXPECT_EQ(static_cast<CClientSocket*>(m_socket)->GetPendingBytes(), 0u);
}

TEST_F(ClientSocketTest, TimesAreTickSeconds)
{
    // 123,456 ms are 123 whole seconds; the advances of 2 s and 1 s make that 125 and 126.
    m_clock.Set(platform::IClock::TimePoint(std::chrono::milliseconds(123456)));
    ConnectToPeer();
    // No packet has been sent yet: making the link sets the send time too.
    EXPECT_EQ(m_socket->GetLastSendTime(), 123u);
    m_clock.Advance(2000ms);
    m_peer.Send(Packet(1, 1, 0));
    ASSERT_TRUE(RunUntilLog(1));
    EXPECT_EQ(m_socket->GetLastRecvTime(), 125u);
    m_clock.Advance(1000ms);
    EXPECT_TRUE(m_socket->SendData(1, 1));
    EXPECT_EQ(m_socket->GetLastSendTime(), 126u);
}

// A sink that runs an event loop inside its read (as a waiting question box would) must not
// make the socket read, commit or split under the delivery still in progress: each packet comes
// exactly once and in order, whatever the sink does inside that loop. The read watch is off
// meanwhile, so the loop is not woken again and again by bytes it may not take.
TEST_F(ClientSocketTest, SinkRunningAnEventLoopInsideARead)
{
    struct Row
    {
        const char* name;
        std::function<void()> inLoop; // what the sink does at the end of its loop
        std::vector<std::string> log;
        int state; // of the socket afterwards (when it is still held)
    };
    const Row rows[] = {
        {"only the loop", nullptr, {"read 1/0 8", "read 1/1 8", "read 1/2 8", "read 1/3 8"}, 2},
        {"closes the socket", [this] { m_socket->Close(true); }, {"read 1/0 8", "close"}, 0},
        {"drops the last reference",
         [this]
         {
             m_socket->Close(false);
             m_socket->Release();
             m_socket = nullptr;
         },
         {"read 1/0 8"},
         0},
        {"connects anew",
         [this]
         {
             // The new link comes up and its first packet arrives while the old packet's
             // delivery is still running: it waits for that delivery to end.
             m_socket->Close(false);
             m_peer.CloseConn();
             ASSERT_TRUE(m_socket->Connect("127.0.0.1", m_peer.Port()));
             ASSERT_TRUE(m_peer.Accept());
             // The two lines are the first read and the new connect report: a connect is reported
             // even under the running delivery, and only reading is held back.
             ASSERT_TRUE(m_ui.RunUntil([&] { return m_sink.log.size() == 2; }, 5s));
             m_peer.Send(Packet(2, 9, 4));
             for (int i = 0; i < 5; ++i)
                 m_ui.RunOnce(20ms);
             EXPECT_EQ(m_sink.log.size(), 2u) << "nothing is delivered under the running delivery";
         },
         {"read 1/0 8", "connect 0", "read 2/9 4"},
         2},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The row that drops the last reference leaves no socket, so the next row starts with a
        // new one.
        if (!m_socket)
        {
            m_socket = new CRefImpl<CClientSocket>(m_ui, m_clock);
            m_socket->AddRef();
            ASSERT_TRUE(m_socket->SetSink(&m_sink));
        }
        ConnectToPeer();
        std::vector<std::uint8_t> rest;
        for (WORD i = 1; i < 4; ++i)
        {
            // Packet i is filled with the byte i, so a body can be matched to its packet
            // afterwards.
            const auto p = Packet(1, i, 8, 'A', 0, BYTE(i));
            rest.insert(rest.end(), p.begin(), p.end());
        }
        int calls = 0;
        std::size_t wakeUps = 0;
        m_sink.onRead = [&](DWORD, IClientSocket*)
        {
            // Only the first delivery runs the inner loop; later ones just accept their packet.
            if (calls++ > 0)
                return true;
            m_peer.Send(rest);
            // Adds up what the five inner turns report. With the read watch left on, the unread
            // bytes would wake turn after turn.
            for (int i = 0; i < 5; ++i)
                wakeUps += m_ui.RunOnce(20ms);
            if (row.inLoop)
                row.inLoop();
            return true;
        };
        m_peer.Send(Packet(1, 0, 8, 'A', 0, 0));
        ASSERT_TRUE(RunUntilLog(row.log.size()));
        for (int i = 0; i < 3; ++i)
            m_ui.RunOnce(20ms);
        EXPECT_EQ(m_sink.log, row.log);
        EXPECT_LE(wakeUps, 1u) << "the held read does not wake the inner loop again and again";
        if (row.state == 2)
        {
            // Starts at 1 because packet 0 was sent on its own. With reads alone, line i and body
            // i belong together; in the row that connects anew, the connect line shifts the two
            // lists, and the test on the text skips it.
            for (std::size_t i = 1; i < m_sink.bodies.size(); ++i)
                if (m_sink.log[i].starts_with("read 1/"))
                    EXPECT_EQ(m_sink.bodies[i], std::string(8, char(i)));
            // The link still works both ways.
            EXPECT_TRUE(m_socket->SendData(3, 3));
            EXPECT_EQ(m_peer.Read(12).size(), 12u);
            m_peer.Send(Packet(4, 4, 1));
            ASSERT_TRUE(RunUntilLog(row.log.size() + 1));
            EXPECT_EQ(m_sink.log.back(), "read 4/4 1");
        }
        if (m_socket)
        {
            EXPECT_EQ(m_socket->GetState(), row.state);
            m_socket->Close(false);
        }
        m_peer.CloseConn();
        m_sink.log.clear();
        m_sink.bodies.clear();
        m_sink.onRead = nullptr;
    }
}
