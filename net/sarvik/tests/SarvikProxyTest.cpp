/*
 * Sends GET requests through a proxy and checks both the bytes exchanged and the final result.
 * ScriptedSocks5 plays a SOCKS5 proxy for one connection on its own thread: it stores the
 * greeting, sends a fixed reply and collects what the client sends next. The second group starts
 * real proxy programs in front of a loopback server and is skipped where they are not installed.
 * Both groups go through GetThrough with settings from MakeProxy, where type 1 stands for an HTTP
 * proxy and type 2 for SOCKS5.
 */
#include "net/sarvik/SarvikRequest.h"

#include "testkit/LoopbackHttpServer.h"
#include "testkit/RealProxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace sarvik;
using testkit::HttpRoute;
using testkit::LoopbackHttpServer;

namespace
{

SarvikProxy MakeProxy(int type, std::uint16_t port, const char* user, const char* password)
{
    // Value-initialisation leaves the fields not set here at zero, and snprintf cuts a long text
    // to its field and keeps the terminator.
    SarvikProxy p{};
    p.type = static_cast<BYTE>(type);
    p.port = port;
    std::snprintf(p.host, sizeof p.host, "127.0.0.1");
    std::snprintf(p.user, sizeof p.user, "%s", user);
    std::snprintf(p.password, sizeof p.password, "%s", password);
    return p;
}

// A SOCKS5 proxy that answers the greeting with `methodReply` and records what follows.
class ScriptedSocks5
{
public:
    explicit ScriptedSocks5(std::vector<std::uint8_t> methodReply) : m_reply(std::move(methodReply))
    {
        // Port 0 in the bind lets the kernel pick a free port, which getsockname then reads back.
        // The socket listens before the thread starts, so a client can connect as soon as the
        // constructor returns.
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        (void)::listen(m_listen, 1);
        socklen_t len = sizeof sa;
        (void)::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedSocks5()
    {
        // The join comes before the close because Serve still uses m_listen. It ends even when no
        // client connects, since the waits in Serve have time limits.
        m_thread.join();
        ::close(m_listen);
    }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // Greeting and what came after the reply (valid after the request ended).
    std::vector<std::uint8_t> greeting;
    std::vector<std::uint8_t> after;

private:
    void Serve()
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        // The expected greeting has 4 bytes: version 5, a count of 2, and the methods 2 (user and
        // password) and 0 (none).
        greeting = ReadSome(fd, 4);
        (void)::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        // Everything the client sends next, until it hangs up or falls silent for a second.
        std::uint8_t buf[512];
        for (;;)
        {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 1000) != 1)
                break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            after.insert(after.end(), buf, buf + n);
            // Four bytes are taken as the start of a connect request. The refusal spares the
            // client its full receive timeout.
            if (after.size() >= 4)
            {
                // Version 5, reply 1 for a general failure, a reserved byte, then address type 1
                // with a zero IPv4 address and port: 10 bytes in all.
                const std::uint8_t refuse[] = {5, 1, 0, 1, 0, 0, 0, 0, 0, 0};
                (void)::send(fd, refuse, sizeof refuse, MSG_NOSIGNAL); // ends the request quickly
            }
        }
        ::close(fd);
    }
    static std::vector<std::uint8_t> ReadSome(int fd, std::size_t size)
    {
        std::vector<std::uint8_t> out;
        std::uint8_t buf[64];
        while (out.size() < size)
        {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 5000) != 1)
                break;
            // Reads no more than the bytes still wanted, so anything sent after the greeting stays
            // in the socket for the loop in Serve. A timeout or a hang-up returns a short result.
            const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, size - out.size()), 0);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

    std::vector<std::uint8_t> m_reply;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

SarvikResult GetThrough(const std::string& url, const SarvikProxy& proxy, std::string* body = nullptr)
{
    SarvikRequest request;
    std::vector<char> buffer(65536);
    // length goes in as the buffer's capacity and comes out as the body's size on success. After a
    // failure it may still be the capacity, so body is left alone then.
    unsigned length = unsigned(buffer.size());
    const SarvikResult r = request.RunGet(url.c_str(), buffer.data(), &length, 5, 5, proxy);
    if (body && r == SarvikResult::Success)
        body->assign(buffer.data(), length);
    return r;
}

} // namespace

TEST(SarvikSocks5, MethodZeroGetsTheConnectRequestAtOnce)
{
    ScriptedSocks5 proxy({5, 0});
    EXPECT_EQ(GetThrough("http://web.test:8080/x", MakeProxy(2, proxy.Port(), "", "")),
              SarvikResult::ProxyFailed);
    EXPECT_EQ(proxy.greeting, (std::vector<std::uint8_t>{5, 2, 2, 0}));
    // Version 5, command 1 (connect), reserved 0, address type 3 (name), length 8, the name, then
    // the port: 0x1F * 256 + 0x90 = 7936 + 144 = 8080.
    const std::vector<std::uint8_t> connect = {5,   1,   0,   3,   8,   'w',  'e', 'b',
                                               '.', 't', 'e', 's', 't', 0x1F, 0x90};
    EXPECT_EQ(proxy.after, connect) << "host by name, port 8080 in network order";
}

TEST(SarvikSocks5, OneCharacterUserFailsAtOnce)
{
    // The proxy picks method 2, which calls for a user name and password. With a one-character
    // user the client gives up instead of sending them, so nothing follows the greeting.
    ScriptedSocks5 proxy({5, 2});
    EXPECT_EQ(GetThrough("http://web.test/x", MakeProxy(2, proxy.Port(), "a", "pw")),
              SarvikResult::ProxyFailed);
    EXPECT_TRUE(proxy.after.empty()) << "no sub-negotiation is sent";
}

namespace
{

// The client's password and the one the proxy wants are separate fields, so a row can make them
// differ. type has to match kind: 1 with Http, 2 with Socks5.
struct RealCase
{
    const char* name;
    testkit::RealProxy::Kind kind;
    int type;
    const char* user;
    const char* password; // what the client gives
    const char* demanded; // what the proxy wants ("" for none)
    SarvikResult result;
};

// Adds nothing to the base; it exists to give TEST_P a suite name and its parameter type.
class SarvikRealProxyTest : public ::testing::TestWithParam<RealCase>
{
};

} // namespace

TEST_P(SarvikRealProxyTest, GetThroughTheProxy)
{
    const RealCase& c = GetParam();
    if (!testkit::RealProxy::IsInstalled(c.kind))
        GTEST_SKIP() << testkit::RealProxy::Program(c.kind) << " is not installed";
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetRoute("/through", HttpRoute::Pattern(3000));
    testkit::RealProxy proxy;
    // The proxy receives a user name only when it also demands a password; otherwise both are
    // empty and it runs open.
    ASSERT_TRUE(proxy.Start(c.kind, *c.demanded ? c.user : "", c.demanded)) << proxy.Error();
    std::string body;
    EXPECT_EQ(GetThrough(server.Url("/through"), MakeProxy(c.type, proxy.Port(), c.user, c.password), &body),
              c.result);
    // After a failure GetThrough does not touch body, so there is nothing to compare.
    if (c.result == SarvikResult::Success)
    {
        EXPECT_EQ(body, HttpRoute::PatternBytes(3000));
    }
}

// The last argument names each instance after its row, so the names must be unique and consist of
// letters and digits, as googletest requires.
INSTANTIATE_TEST_SUITE_P(
    Proxies, SarvikRealProxyTest,
    ::testing::Values(
        RealCase{"TinyproxyOpen", testkit::RealProxy::Kind::Http, 1, "", "", "", SarvikResult::Success},
        RealCase{"TinyproxyBasic", testkit::RealProxy::Kind::Http, 1, "gamer", "s3cret", "s3cret",
                 SarvikResult::Success},
        RealCase{"TinyproxyWrongPassword", testkit::RealProxy::Kind::Http, 1, "gamer", "nope", "s3cret",
                 SarvikResult::ProxyFailed},
        RealCase{"MicrosocksOpen", testkit::RealProxy::Kind::Socks5, 2, "", "", "", SarvikResult::Success},
        RealCase{"MicrosocksUserPassword", testkit::RealProxy::Kind::Socks5, 2, "gamer", "s3cret", "s3cret",
                 SarvikResult::Success},
        RealCase{"MicrosocksWrongPassword", testkit::RealProxy::Kind::Socks5, 2, "gamer", "nope", "s3cret",
                 SarvikResult::ProxyFailed}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });
