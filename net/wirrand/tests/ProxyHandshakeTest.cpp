/*
 * Drives the proxy handshake as a pure byte machine, with no socket involved. Begin puts the first
 * request into out, and each Feed takes reply bytes, in pieces of whatever size, and either asks
 * for more, finishes or fails. On Done, the server count tells how many bytes at the end of the
 * fed piece already belong to the target server. The tests clear out between steps so that each
 * comparison covers one request alone, and they read Phase to see which reply is awaited, 0
 * meaning none.
 */
#include "net/wirrand/ProxyHandshake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using net::ProxyHandshake;
using Result = net::ProxyHandshake::Result;
using Bytes = std::vector<std::uint8_t>;

namespace
{
Bytes B(std::initializer_list<int> v)
{
    Bytes out;
    for (int x : v)
        out.push_back(static_cast<std::uint8_t>(x));
    return out;
}
std::string S(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}
} // namespace

TEST(ProxyHandshake, HttpRequestTexts)
{
    // An empty user leaves out the authorization headers, even though a password is given.
    EXPECT_EQ(ProxyHandshake::HttpConnectRequest("srv.example", 8001, "", "x"),
              "CONNECT srv.example:8001 HTTP/1.1\r\nHost: srv.example:8001\r\n\r\n");
    EXPECT_EQ(ProxyHandshake::HttpConnectRequest("10.0.0.1", 80, "user", "pass"),
              "CONNECT 10.0.0.1:80 HTTP/1.1\r\nHost: 10.0.0.1:80\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"
              "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nProxy-Connection: Keep-Alive\r\n\r\n");
    // Long credentials and hosts are not cut to a fixed buffer, and stay on one header line.
    const std::string host(400, 'h');
    const std::string text =
        ProxyHandshake::HttpConnectRequest(host, 1, std::string(300, 'u'), std::string(300, 'p'));
    EXPECT_NE(text.find(host + ":1 HTTP/1.1"), std::string::npos);
    const auto auth = text.find("Proxy-Authorization: Basic ");
    ASSERT_NE(auth, std::string::npos);
    // 27 is the length of "Proxy-Authorization: Basic ". The credentials are 300 + 1 + 300 = 601
    // bytes with the colon, and Base64 turns them into 201 groups of 4, which is 804 characters.
    // Finding the line end exactly there shows that the encoder inserted no line breaks.
    EXPECT_EQ(text.find("\r\n", auth), auth + 27 + 804);
}

TEST(ProxyHandshake, HttpReplyInPiecesWithServerBytesBehind)
{
    ProxyHandshake hs;
    Bytes out;
    ASSERT_EQ(hs.Begin(net::kProxyHttp, "", "", "t", 9, out), Result::NeedMore);
    EXPECT_EQ(S(out), "CONNECT t:9 HTTP/1.1\r\nHost: t:9\r\n\r\n");
    EXPECT_EQ(hs.Phase(), 1);
    const std::string reply = "HTTP/1.1 200 Connection established\r\n\r\n";
    std::size_t server = 0;
    out.clear();
    // Ten bytes end at "HTTP/1.1 2", in the middle of the status code, so the first piece cannot
    // be judged and has to be kept for the next Feed.
    const Bytes first(reply.begin(), reply.begin() + 10);
    EXPECT_EQ(hs.Feed(first, out, server), Result::NeedMore);
    Bytes rest(reply.begin() + 10, reply.end());
    // These four bytes are the start of a server packet header, not part of the proxy's reply.
    // They must be counted in server rather than swallowed.
    rest.insert(rest.end(), {12, 0, 0, 'A'});
    EXPECT_EQ(hs.Feed(rest, out, server), Result::Done);
    EXPECT_EQ(server, 4u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(hs.Phase(), 0);
}

TEST(ProxyHandshake, HttpReplyTable)
{
    struct Row
    {
        const char* name;
        std::string reply;
        Result expected;
    };
    // A refusal is a well-formed reply with a status other than 200, while BadReply covers text
    // that is not HTTP. The last row has no blank line at all and runs past the limit, so it must
    // fail instead of asking for more forever.
    const Row rows[] = {
        {"200 accepted", "HTTP/1.0 200 OK\r\n\r\n", Result::Done},
        {"407 refused", "HTTP/1.1 407 Proxy Authentication Required\r\nX: y\r\n\r\n", Result::Refused},
        {"503 refused", "HTTP/1.1 503 Service Unavailable\r\n\r\n", Result::Refused},
        {"not HTTP", "SSH-2.0-x\r\n\r\n", Result::BadReply},
        {"endless header", std::string(ProxyHandshake::kMaxHttpReply + 10, 'a'), Result::BadReply},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ProxyHandshake hs;
        Bytes out;
        ASSERT_EQ(hs.Begin(net::kProxyHttp, "", "", "t", 9, out), Result::NeedMore);
        std::size_t server = 0;
        EXPECT_EQ(hs.Feed(Bytes(row.reply.begin(), row.reply.end()), out, server), row.expected);
    }
}

TEST(ProxyHandshake, Socks5WithoutAuthentication)
{
    ProxyHandshake hs;
    Bytes out;
    ASSERT_EQ(hs.Begin(net::kProxySocks5, "", "", "game.example", 8001, out), Result::NeedMore);
    // Version 5, then two offered methods: 2 (user name and password) and 0 (none). Both are
    // offered even though no user is set.
    EXPECT_EQ(out, B({5, 2, 2, 0}));
    out.clear();
    std::size_t server = 0;
    EXPECT_EQ(hs.Feed(B({5, 0}), out, server), Result::NeedMore);
    // The 12 is the length of "game.example"; the name goes to the proxy unresolved, as address
    // type 3.
    Bytes connect = B({5, 1, 0, 3, 12});
    for (char c : std::string("game.example"))
        connect.push_back(static_cast<std::uint8_t>(c));
    connect.insert(connect.end(), {0x1F, 0x41}); // port 8001
    EXPECT_EQ(out, connect);
    EXPECT_EQ(hs.Phase(), 3);
    // The CONNECT reply arrives one byte at a time, followed by two server bytes.
    const Bytes reply = B({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x41, 0xAA, 0xBB});
    out.clear();
    // The reply proper is 10 bytes: 4 fixed, 4 of address and 2 of port. The loop feeds the first
    // 9 singly, and the last piece holds the tenth byte plus the two server bytes, hence the count
    // of 2 below.
    for (std::size_t i = 0; i + 3 < reply.size(); ++i)
        EXPECT_EQ(hs.Feed(Bytes{reply[i]}, out, server), Result::NeedMore) << i;
    EXPECT_EQ(hs.Feed(Bytes(reply.end() - 3, reply.end()), out, server), Result::Done);
    EXPECT_EQ(server, 2u);
}

TEST(ProxyHandshake, Socks5UserPassword)
{
    ProxyHandshake hs;
    Bytes out;
    ASSERT_EQ(hs.Begin(net::kProxySocks5, "bob", "pw", "h", 1, out), Result::NeedMore);
    out.clear();
    std::size_t server = 0;
    EXPECT_EQ(hs.Feed(B({5, 2}), out, server), Result::NeedMore);
    // Each text is preceded by its length in one byte, and the leading 1 is the version of the
    // password exchange, not of SOCKS.
    EXPECT_EQ(out, B({1, 3, 'b', 'o', 'b', 2, 'p', 'w'}));
    EXPECT_EQ(hs.Phase(), 2);
    out.clear();
    EXPECT_EQ(hs.Feed(B({1, 0}), out, server), Result::NeedMore);
    EXPECT_EQ(out, B({5, 1, 0, 3, 1, 'h', 0, 1}));
    out.clear();
    // Domain-name bound address in the reply.
    EXPECT_EQ(hs.Feed(B({5, 0, 0, 3, 2, 'a', 'b', 0, 80}), out, server), Result::Done);
    // The name length of 2 makes this reply 4 + 1 + 2 + 2 = 9 bytes, all of them used up.
    EXPECT_EQ(server, 0u);
}

TEST(ProxyHandshake, Socks5FailureTable)
{
    struct Row
    {
        const char* name;
        std::string user;
        std::string host;
        std::vector<Bytes> replies;
        Result expected;
    };
    // One more than a single length byte can express.
    const std::string longName(256, 'n');
    // Unusable names surface only when the message that carries them has to be built: the 256-byte
    // host passes Begin and fails after the proxy's {5, 0}. The "connect refused" row stops after
    // two bytes, because the second one already decides the outcome.
    const Row rows[] = {
        {"no acceptable method", "bob", "h", {B({5, 0xFF})}, Result::AuthFailed},
        {"password refused", "bob", "h", {B({5, 2}), B({1, 1})}, Result::AuthFailed},
        {"one-character user with method 02", "b", "h", {B({5, 2})}, Result::BadSettings},
        {"empty user with method 02", "", "h", {B({5, 2})}, Result::BadSettings},
        {"user over 255 bytes", longName, "h", {B({5, 2})}, Result::BadSettings},
        {"target over 255 bytes", "", longName, {B({5, 0})}, Result::BadSettings},
        {"connect refused", "", "h", {B({5, 0}), B({5, 5})}, Result::Refused},
        {"not SOCKS5", "", "h", {B({4, 0})}, Result::BadReply},
        {"bad address type", "", "h", {B({5, 0}), B({5, 0, 0, 9, 0})}, Result::BadReply},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ProxyHandshake hs;
        Bytes out;
        ASSERT_EQ(hs.Begin(net::kProxySocks5, row.user, "pw", row.host, 1, out), Result::NeedMore);
        Result r = Result::NeedMore;
        std::size_t server = 0;
        // Only the result of the last reply is compared; an earlier one is overwritten.
        for (const Bytes& reply : row.replies)
            r = hs.Feed(reply, out, server);
        EXPECT_EQ(r, row.expected);
        EXPECT_EQ(hs.Phase(), 0);
    }
}

// A type that is neither HTTP nor SOCKS5 fails in Begin, before a byte is produced for the proxy.
TEST(ProxyHandshake, UnknownTypeIsRefused)
{
    ProxyHandshake hs;
    Bytes out;
    EXPECT_EQ(hs.Begin(3, "", "", "h", 1, out), Result::BadSettings);
    EXPECT_TRUE(out.empty());
}
