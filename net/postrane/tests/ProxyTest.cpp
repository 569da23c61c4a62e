/*
 * Takes the room socket through HTTP CONNECT and SOCKS5 handshakes and checks that packets flow
 * only after them. In the scripted tests a Peer plays the proxy: the test takes the client's bytes
 * from it, sends a reply and looks at the sink's log. The last suite goes through installed proxy
 * programs to a Peer that plays the server. Both use a dispatcher on the test's thread, so the
 * client answers the proxy only while the test runs it. A refusal by the proxy reaches the sink as
 * a "close" line without a connect report, and the close reason names the kind of proxy.
 */
#include "net/postrane/CClientSocket.h"
#include "net/postrane/tests/SocketTestKit.h"
#include "platform/EpollDispatcher.h"
#include "testkit/RealProxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace sockettest;

namespace
{

std::vector<std::uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// Keeps zero bytes, since the length comes from the iterators and not from a terminator.
std::string Text(const std::vector<std::uint8_t>& b)
{
    return {b.begin(), b.end()};
}

// The first part is taken by value, so the caller's bytes stay unchanged and joins can be chained.
std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs on the steady clock, not a manual one. TearDown releases m_socket in any case, so a test
// built on this must keep its reference.
class RoomProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_ui.BindToCurrentThread();
        m_socket = new CRefImpl<CClientSocket>(m_ui, platform::SteadyClock::Instance());
        m_socket->AddRef();
        ASSERT_TRUE(m_socket->SetSink(&m_sink));
    }
    void TearDown() override
    {
        m_socket->Release();
        EXPECT_EQ(m_ui.WatchCount(), 0u);
    }

    // Sets the proxy and starts the connect towards 127.0.0.1:8001 (or `targetPort`).
    void ConnectThrough(WORD type, WORD proxyPort, const std::string& user = {},
                        const std::string& password = {}, WORD targetPort = 8001)
    {
        tagSocketProxy p;
        p.type = type;
        p.port = proxyPort;
        p.host = "127.0.0.1";
        p.user = user;
        p.password = password;
        // The record is copied, so it may end with this function.
        m_socket->SetProxy(&p);
        // True says only that the connect to the proxy was started; the target address is sent
        // later, in the handshake.
        ASSERT_TRUE(m_socket->Connect("127.0.0.1", targetPort));
    }
    // Runs the dispatcher until `count` bytes reached the scripted proxy and returns them.
    std::vector<std::uint8_t> ProxyReads(std::size_t count)
    {
        // Ends at the first readable bytes. The dispatcher has to run meanwhile, or the client
        // would not send its next step.
        EXPECT_TRUE(m_ui.RunUntil([&] { return !m_proxy.Quiet(); }, 5s));
        return m_proxy.Read(count);
    }
    bool RunUntilLog(std::size_t lines)
    {
        return m_ui.RunUntil([&] { return m_sink.log.size() >= lines; }, 5s);
    }

    platform::EpollDispatcher m_ui;
    RecordingSink m_sink;
    Peer m_proxy;
    CClientSocket* m_socket = nullptr;
};

} // namespace

TEST_F(RoomProxyTest, HttpConnectWithoutUserAndASplitReply)
{
    ConnectThrough(1, m_proxy.Port());
    ASSERT_TRUE(m_proxy.Accept());
    // Without a user the request is HTTP/1.0 and has no authorization lines.
    const std::string request = "CONNECT 127.0.0.1:8001 HTTP/1.0\r\nHost: 127.0.0.1:8001\r\n\r\n";
    EXPECT_EQ(Text(ProxyReads(request.size())), request);
    // State 2 covers the handshake too, so it does not tell whether packets can be sent; the
    // connect report does.
    EXPECT_EQ(m_socket->GetState(), 2);
    EXPECT_FALSE(m_socket->SendData(1, 1)) << "no packet goes to the proxy during the handshake";
    // The reply is cut inside its status line. The 200 is already there, but the connect may be
    // reported only after the blank line that ends the reply.
    m_proxy.Send(Bytes("HTTP/1.0 200 Conn"));
    m_ui.RunOnce(20ms);
    EXPECT_TRUE(m_sink.log.empty());
    m_proxy.Send(Join(Bytes("ection established\r\n\r\n"), Packet(5, 6, 3)));
    ASSERT_TRUE(RunUntilLog(2));
    EXPECT_EQ(m_sink.log, (std::vector<std::string>{"connect 0", "read 5/6 3"}))
        << "the server's bytes behind the reply are packets";
    EXPECT_TRUE(m_socket->SendData(1, 1));
}

TEST_F(RoomProxyTest, MainCommandZeroOnAProxiedLink)
{
    ConnectThrough(1, m_proxy.Port());
    ASSERT_TRUE(m_proxy.Accept());
    (void)ProxyReads(56);
    // Refuses main command 0, the low word of the command. Elsewhere a false from the sink ends
    // the link with close reason 3.
    m_sink.onRead = [](DWORD command, IClientSocket*) { return LOWORD(command) != 0; };
    auto packets = Join(Bytes("HTTP/1.0 200 OK\r\n\r\n"), Packet(0, 1, 2));
    packets = Join(packets, Packet(0, 2, 2));
    // This packet arriving shows that the dropped one before it was taken off the stream whole.
    packets = Join(packets, Packet(3, 3, 1));
    m_proxy.Send(packets);
    ASSERT_TRUE(RunUntilLog(3));
    EXPECT_EQ(m_sink.log, (std::vector<std::string>{"connect 0", "read 0/1 2", "read 3/3 1"}))
        << "(0, 1) is delivered and its refusal ignored; other packets of main command 0 are dropped";
    EXPECT_EQ(m_socket->GetState(), 2);
}

TEST_F(RoomProxyTest, HttpConnectWithCredentialsRefusedWith407)
{
    ConnectThrough(1, m_proxy.Port(), "gamer", "s3cret");
    ASSERT_TRUE(m_proxy.Accept());
    // With a user the request becomes HTTP/1.1. Both authorization lines carry the same Basic
    // token, the Base64 form of user, colon and password.
    const std::string request = "CONNECT 127.0.0.1:8001 HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n"
                                "Authorization: Basic Z2FtZXI6czNjcmV0\r\n"
                                "Proxy-Authorization: Basic Z2FtZXI6czNjcmV0\r\n"
                                "Proxy-Connection: Keep-Alive\r\n\r\n";
    EXPECT_EQ(Text(ProxyReads(request.size())), request);
    m_proxy.Send(Bytes("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"));
    ASSERT_TRUE(RunUntilLog(1));
    EXPECT_EQ(m_sink.log, std::vector<std::string>{"close"}) << "a refusal is reported only by the close";
    EXPECT_EQ(m_socket->GetCloseReason(), kCloseHttpProxy);
}

TEST_F(RoomProxyTest, Socks5WithUserAndPassword)
{
    ConnectThrough(2, m_proxy.Port(), "gamer", "s3cret");
    ASSERT_TRUE(m_proxy.Accept());
    // Version 5 and two offered methods: 2, user and password, and 0, no login. The proxy picks 2
    // below.
    EXPECT_EQ(ProxyReads(4), (std::vector<std::uint8_t>{5, 2, 2, 0}));
    m_proxy.Send({5, 2});
    // Version 1 of the password step, then user and password, each behind its length: 1 + 1 + 5 +
    // 1 + 6 = 14 bytes.
    EXPECT_EQ(Text(ProxyReads(14)), std::string("\x01\x05gamer\x06s3cret"));
    m_proxy.Send({1, 0});
    EXPECT_EQ(ProxyReads(10), (std::vector<std::uint8_t>{5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x41}))
        << "the target as an IPv4 address, port 8001 as 1F 41";
    // Six of the ten bytes of the reply. The other four come together with a packet, so the socket
    // must take exactly ten and leave the rest to be split into packets.
    m_proxy.Send({5, 0, 0, 1, 0, 0});
    m_ui.RunOnce(20ms);
    EXPECT_TRUE(m_sink.log.empty()) << "the reply is read whole";
    m_proxy.Send(Join({0, 0, 0, 0}, Packet(9, 9, 0)));
    ASSERT_TRUE(RunUntilLog(2));
    EXPECT_EQ(m_sink.log, (std::vector<std::string>{"connect 0", "read 9/9 0"}));
}

TEST_F(RoomProxyTest, Socks5Refusals)
{
    struct Row
    {
        const char* name;
        const char* user;
        std::vector<std::vector<std::uint8_t>> replies; // sent one after another
    };
    // In the second row the proxy only asks for the password step and sends nothing more, so it is
    // the client that gives up over the short name. In the fourth, method 0 skips that step, and
    // the second reply already answers the connect request.
    const Row rows[] = {
        {"no acceptable method", "gamer", {{5, 0xFF}}},
        {"one-character user name", "a", {{5, 2}}},
        {"credentials refused", "gamer", {{5, 2}, {1, 1}}},
        {"connect refused", "gamer", {{5, 0}, {5, 5, 0, 1, 0, 0, 0, 0, 0, 0}}},
        {"not SOCKS5", "gamer", {{4, 0}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_sink.log.clear();
        ConnectThrough(2, m_proxy.Port(), row.user, "pw");
        ASSERT_TRUE(m_proxy.Accept());
        for (const auto& reply : row.replies)
        {
            // One reply answers one step of the client, so each waits for that step. The bytes are
            // then taken off the connection, or the next wait would end on old ones.
            ASSERT_TRUE(m_ui.RunUntil([&] { return !m_proxy.Quiet(); }, 5s));
            std::uint8_t buf[64];
            (void)::recv(m_proxy.Conn(), buf, sizeof buf, 0);
            m_proxy.Send(reply);
        }
        ASSERT_TRUE(RunUntilLog(1));
        EXPECT_EQ(m_sink.log, std::vector<std::string>{"close"});
        EXPECT_EQ(m_socket->GetCloseReason(), kCloseSocks5Proxy);
        m_proxy.CloseConn();
    }
}

// --- real proxies --------------------------------------------------------------------------------

namespace
{

// The given and the demanded password are separate so that a case can make them differ and expect
// a refusal.
struct RealCase
{
    const char* name;
    testkit::RealProxy::Kind kind;
    WORD type;
    const char* user;
    const char* password; // the password the client gives
    const char* demanded; // the password the proxy wants ("" for none)
    bool connects;
    int reason; // close reason when it does not connect
};

class RoomRealProxyTest : public RoomProxyTest, public ::testing::WithParamInterface<RealCase>
{
};

} // namespace

TEST_P(RoomRealProxyTest, PacketsFlowThroughTheTunnel)
{
    const RealCase& c = GetParam();
    if (!testkit::RealProxy::IsInstalled(c.kind))
        GTEST_SKIP() << testkit::RealProxy::Program(c.kind) << " is not installed";
    testkit::RealProxy proxy;
    // The user is passed only together with a demanded password, so an open proxy is started with
    // neither.
    ASSERT_TRUE(proxy.Start(c.kind, *c.demanded ? c.user : "", c.demanded)) << proxy.Error();
    Peer target;
    ConnectThrough(c.type, proxy.Port(), c.user, c.password, target.Port());
    // The first line is the connect report or the close, depending on the case.
    ASSERT_TRUE(RunUntilLog(1));
    if (!c.connects)
    {
        EXPECT_EQ(m_sink.log, std::vector<std::string>{"close"});
        EXPECT_EQ(m_socket->GetCloseReason(), c.reason);
        return;
    }
    ASSERT_EQ(m_sink.log, std::vector<std::string>{"connect 0"});
    // This connection comes from the proxy, which opens it for the client.
    ASSERT_TRUE(target.Accept());
    ASSERT_TRUE(m_socket->SendData(3, 4, "hi", 2));
    const auto packet = target.Read(14);
    ASSERT_EQ(packet.size(), 14u);
    // The low byte of the size: 12 bytes of header and 2 of body.
    EXPECT_EQ(packet[0], 14);
    EXPECT_EQ(packet[2], 1);
    target.Send(Packet(7, 8, 5));
    ASSERT_TRUE(RunUntilLog(2));
    EXPECT_EQ(m_sink.log.back(), "read 7/8 5");
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores. In the open SOCKS5 case the client has a user and password that the proxy does
// not want; it still connects, because the client offers the method without login as well.
INSTANTIATE_TEST_SUITE_P(
    Proxies, RoomRealProxyTest,
    ::testing::Values(
        RealCase{"TinyproxyOpen", testkit::RealProxy::Kind::Http, 1, "", "", "", true, 0},
        RealCase{"TinyproxyBasic", testkit::RealProxy::Kind::Http, 1, "gamer", "s3cret", "s3cret", true, 0},
        RealCase{"TinyproxyWrongPassword", testkit::RealProxy::Kind::Http, 1, "gamer", "wrong", "s3cret",
                 false, kCloseHttpProxy},
        RealCase{"MicrosocksOpen", testkit::RealProxy::Kind::Socks5, 2, "gamer", "x", "", true, 0},
        RealCase{"MicrosocksUserPassword", testkit::RealProxy::Kind::Socks5, 2, "gamer", "s3cret", "s3cret",
                 true, 0},
        RealCase{"MicrosocksWrongPassword", testkit::RealProxy::Kind::Socks5, 2, "gamer", "wrong", "s3cret",
                 false, kCloseSocks5Proxy}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });
