// The client through real proxies on loopback: tinyproxy (HTTP CONNECT, optionally with Basic
// authentication) and microsocks (SOCKS5, optionally with user name and password). Each test
// starts its own proxy on a random port and stops it at the end. Skipped when the proxy
// program is not installed.
#include "testkit/RealProxy.h"
#include "net/wirrand/TcpClient.h"
#include "net/wirrand/tests/TestNet.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

using Kind = testkit::RealProxy::Kind;

// An echo server for one packet: the target behind the proxy.
struct Target
{
    nettest::Listener listener;
    std::thread thread;
    Target()
    {
        thread = std::thread(
            [this]
            {
                const int fd = listener.Accept();
                if (fd < 0)
                    return;
                const auto head = nettest::ReadExactly(fd, 12);
                if (head.size() == 12)
                {
                    const std::size_t size = head[0] | (head[1] << 8);
                    auto packet = head;
                    const auto body = nettest::ReadExactly(fd, size - 12);
                    packet.insert(packet.end(), body.begin(), body.end());
                    nettest::WriteAll(fd, packet);
                }
                nettest::WaitForEof(fd);
                ::close(fd);
            });
    }
    ~Target()
    {
        // Unblock the accept if nothing came.
        const int fd = nettest::ConnectLoopback(listener.Port());
        if (fd >= 0)
            ::close(fd);
        thread.join();
    }
};

// Connects through the proxy and echoes one packet; returns the sink's transcript.
std::vector<std::string> RunThrough(int proxyPort, int type, const char* user, const char* password)
{
    Target target;
    nettest::RecordingSinkT<TXR::TcpClientServiceInterface> sink;
    TXR::CTcpClientImpl client;
    TXR::TcpClientParam param{&sink, 40960};
    EXPECT_EQ(client.Init(&param), 0);
    client.SetProxy("127.0.0.1", proxyPort, user, password, type);
    EXPECT_EQ(client.Connect("127.0.0.1", target.listener.Port()), 0);
    EXPECT_TRUE(sink.WaitForAny({"connect:2", "connect:0"}));
    if (client.IsConnected())
    {
        std::vector<std::uint8_t> body(100, 1);
        PacketHeader h;
        h.MainCmd = 77;
        EXPECT_EQ(client.Send(h, body.data(), 100), 100);
        EXPECT_TRUE(sink.WaitFor("recv:77:100"));
    }
    client.Close(false);
    auto lines = sink.Lines();
    // The ending network thread's report is not part of the handshake transcript.
    std::erase(lines, "close:-1");
    return lines;
}

} // namespace

TEST(RealProxy, TinyproxyHttpConnect)
{
    if (!testkit::RealProxy::IsInstalled(Kind::Http))
        GTEST_SKIP() << "tinyproxy not installed";
    testkit::RealProxy proxy;
    ASSERT_TRUE(proxy.Start(Kind::Http)) << proxy.Error();
    EXPECT_EQ(RunThrough(proxy.Port(), 1, "", ""), (std::vector<std::string>{"connect:2", "recv:77:100"}));
}

TEST(RealProxy, TinyproxyBasicAuthentication)
{
    if (!testkit::RealProxy::IsInstalled(Kind::Http))
        GTEST_SKIP() << "tinyproxy not installed";
    testkit::RealProxy proxy;
    ASSERT_TRUE(proxy.Start(Kind::Http, "gamer", "s3cret")) << proxy.Error();
    EXPECT_EQ(RunThrough(proxy.Port(), 1, "gamer", "s3cret"),
              (std::vector<std::string>{"connect:2", "recv:77:100"}));
    // A wrong password gets 407: the link closes and the connect fails.
    EXPECT_EQ(RunThrough(proxy.Port(), 1, "gamer", "wrong"),
              (std::vector<std::string>{"close:0", "connect:0"}));
}

TEST(RealProxy, MicrosocksWithoutAuthentication)
{
    if (!testkit::RealProxy::IsInstalled(Kind::Socks5))
        GTEST_SKIP() << "microsocks not installed";
    testkit::RealProxy proxy;
    ASSERT_TRUE(proxy.Start(Kind::Socks5)) << proxy.Error();
    EXPECT_EQ(RunThrough(proxy.Port(), 2, "", ""), (std::vector<std::string>{"connect:2", "recv:77:100"}));
}

TEST(RealProxy, MicrosocksUserPassword)
{
    if (!testkit::RealProxy::IsInstalled(Kind::Socks5))
        GTEST_SKIP() << "microsocks not installed";
    testkit::RealProxy proxy;
    ASSERT_TRUE(proxy.Start(Kind::Socks5, "gamer", "s3cret")) << proxy.Error();
    EXPECT_EQ(RunThrough(proxy.Port(), 2, "gamer", "s3cret"),
              (std::vector<std::string>{"connect:2", "recv:77:100"}));
    EXPECT_EQ(RunThrough(proxy.Port(), 2, "gamer", "wrong"),
              (std::vector<std::string>{"close:0", "connect:0"}));
}
