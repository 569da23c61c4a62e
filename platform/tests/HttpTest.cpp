/*
 * Exercises the HTTP client's GET, POST and streaming calls, mostly against scripted servers on
 * the loopback interface, so that a test decides what the peer sends and when it goes silent. The
 * fixture starts one such server for each test; a test registers routes, makes its request under
 * short time-outs, then compares the client's result with the requests the server recorded.
 * Streaming tests pass in a sink that records what it is given and can refuse or cancel. Proxy
 * settings live in the process environment, so they are cleared before each test and removed again
 * by the tests that set them.
 */
#include "platform/Http.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/LoopbackListener.h"
#include "testkit/RealHttpServer.h"
#include "testkit/RealProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using platform::HttpError;
using platform::HttpGet;
using platform::HttpGetStream;
using platform::HttpOptions;
using testkit::HttpEnding;
using testkit::HttpFraming;
using testkit::HttpRoute;
using testkit::LoopbackHttpServer;

namespace
{

// The test framework builds a new fixture object for each test, so routes and recorded requests do
// not carry over from one test to the next.
class Http : public ::testing::Test
{
protected:
    // Proxy variables inherited from the machine would send the loopback requests elsewhere, so
    // they go before anything is requested.
    void SetUp() override
    {
        ::unsetenv("http_proxy");
        ::unsetenv("all_proxy");
        ::unsetenv("ALL_PROXY");
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a server that did not start.
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
    }

    // Gives limits that end a hanging case within about 20 seconds. Tests copy the result and
    // change only the field they are about.
    static HttpOptions Fast()
    {
        HttpOptions o;
        o.connectTimeout = std::chrono::seconds(5);
        o.stallTimeout = std::chrono::seconds(5);
        o.totalTimeout = std::chrono::seconds(20);
        return o;
    }

    LoopbackHttpServer m_server;
};

// Records everything a sink sees.
class RecordingSink : public platform::IHttpSink
{
public:
    // The body is still empty when the head comes first, so a head that arrived after data would
    // set headSeenBeforeBody to false. The returned flag lets a test refuse the transfer at this
    // point.
    bool OnHead(const platform::HttpHead& head) override
    {
        ++heads;
        headSeenBeforeBody = body.empty();
        status = head.status;
        length = head.contentLength;
        return acceptHead;
    }
    // Counts and stores the block before answering, so a refused block is still included in blocks
    // and body.
    bool OnBody(std::span<const std::uint8_t> block) override
    {
        ++blocks;
        body.append(reinterpret_cast<const char*>(block.data()), block.size());
        return acceptBody;
    }
    // Keeps only the latest report, so after the transfer the tests see the final totals.
    void OnProgress(std::uint64_t received, std::optional<std::uint64_t> total) override
    {
        lastProgress = received;
        progressTotal = total;
    }
    // Cancels once the stored body has reached cancelAfter bytes. The default of -1 never cancels.
    bool IsCancelled() override
    {
        return cancelAfter >= 0 && body.size() >= static_cast<std::size_t>(cancelAfter);
    }

    int heads = 0;
    bool headSeenBeforeBody = false;
    long status = 0;
    // Stays empty both before a head arrives and when the head announces no length.
    std::optional<std::uint64_t> length;
    int blocks = 0;
    std::string body;
    std::uint64_t lastProgress = 0;
    std::optional<std::uint64_t> progressTotal;
    bool acceptHead = true;
    bool acceptBody = true;
    long cancelAfter = -1;
};

} // namespace

TEST_F(Http, BodiesInEveryFraming)
{
    const std::string big = HttpRoute::PatternBytes(100000);
    struct Case
    {
        const char* name;
        HttpRoute route;
        std::string expected;
        std::optional<std::uint64_t> length;
    };
    auto chunked = HttpRoute::Pattern(100000);
    chunked.framing = HttpFraming::Chunked;
    // 100000 bytes in pieces of 7000 make 14 full pieces and a last one of 2000, so the final
    // piece is a short one.
    chunked.pieceSize = 7000;
    auto unframed = HttpRoute::Pattern(100000);
    // With neither a length nor chunks, the closing of the connection is the only end mark, so
    // here a clean close counts as a complete body.
    unframed.framing = HttpFraming::None;
    unframed.pieceSize = 30000;
    HttpRoute empty;
    const Case cases[] = {
        {"content-length", HttpRoute::Pattern(100000), big, 100000},
        {"chunked in pieces", chunked, big, std::nullopt},
        {"closed by the server", unframed, big, std::nullopt},
        {"empty body", empty, "", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_server.SetRoute("/f", c.route);
        const auto r = HttpGet(m_server.Url("/f"), Fast());
        EXPECT_EQ(r.error, HttpError::None) << r.message;
        EXPECT_EQ(r.head.status, 200);
        EXPECT_EQ(r.body, c.expected);
        // An absent length equals only an absent length, so a response that announces none must
        // not report 0.
        EXPECT_EQ(r.head.contentLength, c.length);
        EXPECT_EQ(r.received, c.expected.size());
    }
}

TEST_F(Http, SendsAGetAndReportsHeaders)
{
    HttpRoute route = HttpRoute::Status(200, "x");
    // The blanks around the value are there to be trimmed, and the lookup below uses another
    // letter case than the name sent.
    route.headers = {{"X-Land-Thing", "  spaced value  "}, {"Set-Cookie", "a=1"}};
    m_server.SetRoute("/h", route);
    HttpOptions o = Fast();
    o.userAgent = "LandTest/1";
    o.headers = {"Accept: */*"};
    const auto r = HttpGet(m_server.Url("/h?q=1"), o);
    ASSERT_TRUE(r.Ok()) << r.message;
    ASSERT_TRUE(r.head.Find("x-land-thing"));
    EXPECT_EQ(*r.head.Find("x-land-thing"), "spaced value");
    EXPECT_FALSE(r.head.Find("X-Missing"));
    const auto reqs = m_server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/h?q=1");
    EXPECT_EQ(reqs[0].Header("user-agent"), "LandTest/1");
    EXPECT_EQ(reqs[0].Header("Accept"), "*/*");
    EXPECT_FALSE(reqs[0].HasHeader("Accept-Encoding")) << "bodies arrive as the server stored them";

    // Sent as it stands, this single entry would reach the server as two header lines, X-Evil and
    // Injected.
    o.headers = {"X-Evil: a\r\nInjected: b"};
    EXPECT_EQ(HttpGet(m_server.Url("/h"), o).error, HttpError::Other);
    EXPECT_EQ(m_server.RequestCount(), 1u) << "a header with a line break is never sent";
}

TEST_F(Http, PostsAFormAndFollowsItsRedirectWithAGet)
{
    // After a 302 the client is expected to fetch the new address with GET, so this one call
    // leaves two requests in the server's record.
    m_server.SetRoute("/form", HttpRoute::Redirect("/done", 302));
    m_server.SetRoute("/done", HttpRoute::Status(200, "thanks"));
    m_server.SetRoute("/json", HttpRoute::Status(200, "ok"));
    const std::string body = "name=%E5%BC%A0&note=a%26b";
    const auto r = platform::HttpPost(m_server.Url("/form"), body, "", Fast());
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.body, "thanks");

    // The length of 5 keeps the NUL in the middle. A body handled as a C string would be cut to
    // its first byte.
    const std::string binary("a\0b\r\n", 5);
    EXPECT_TRUE(platform::HttpPost(m_server.Url("/json"), binary, "application/octet-stream", Fast()).Ok());
    // An empty body must still go out as a POST with a Content-Length of 0, which the last two
    // checks confirm.
    EXPECT_TRUE(platform::HttpPost(m_server.Url("/json"), "", "", Fast()).Ok());
    EXPECT_EQ(platform::HttpPost(m_server.Url("/json"), "x", "text/plain\r\nX-Evil: 1", Fast()).error,
              HttpError::Other);

    const auto reqs = m_server.Requests();
    // The form gives a POST and a GET, the binary and the empty body one POST each, and the
    // refused content type nothing: 2 + 1 + 1 + 0 = 4.
    ASSERT_EQ(reqs.size(), 4u) << "the refused content type sent nothing";
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, body);
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // An Expect header asks the server for an interim go-ahead before the body is sent, which can
    // delay a small form.
    EXPECT_FALSE(reqs[0].HasHeader("Expect"));
    EXPECT_EQ(reqs[1].method, "GET");
    EXPECT_EQ(reqs[1].target, "/done");
    EXPECT_EQ(reqs[2].body, binary);
    EXPECT_EQ(reqs[2].Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(reqs[3].method, "POST");
    EXPECT_EQ(reqs[3].Header("Content-Length"), "0");
}

TEST_F(Http, ErrorStatusIsAFailureUnlessAskedFor)
{
    m_server.SetRoute("/missing", HttpRoute::Status(404, "not here"));
    RecordingSink sink;
    const auto r = HttpGetStream(m_server.Url("/missing"), sink, Fast());
    EXPECT_EQ(r.error, HttpError::Status);
    EXPECT_EQ(r.head.status, 404);
    // The status is still in the result, but the sink gets no head, so a sink that saves a
    // download does not begin on an error page.
    EXPECT_EQ(sink.heads, 0);
    EXPECT_TRUE(sink.body.empty()) << "an error page never reaches the sink";

    HttpOptions o = Fast();
    o.failOnErrorStatus = false;
    const auto page = HttpGet(m_server.Url("/missing"), o);
    EXPECT_TRUE(page.Ok());
    EXPECT_EQ(page.head.status, 404);
    EXPECT_EQ(page.body, "not here");

    // An error response without a body must fail too, so the status check cannot depend on a body
    // block arriving.
    HttpRoute empty500;
    empty500.status = 500;
    m_server.SetRoute("/empty500", empty500);
    EXPECT_EQ(HttpGet(m_server.Url("/empty500"), Fast()).error, HttpError::Status);
}

// The chain r1, r2, r3, final takes three redirects, so a limit of 3 just fits and a limit of 2 is
// one short. It mixes relative and absolute targets as well as status codes.
TEST_F(Http, FollowsRedirectsWithinTheLimit)
{
    m_server.SetRoute("/r1", HttpRoute::Redirect("/r2", 301));
    m_server.SetRoute("/r2", HttpRoute::Redirect(m_server.Url("/r3"), 302));
    m_server.SetRoute("/r3", HttpRoute::Redirect("/final", 307));
    m_server.SetRoute("/final", HttpRoute::Status(200, "arrived"));
    HttpOptions o = Fast();
    o.maxRedirects = 3;
    const auto r = HttpGet(m_server.Url("/r1"), o);
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.body, "arrived");
    EXPECT_EQ(r.head.effectiveUrl, m_server.Url("/final"));
    // The earlier responses did carry Location, so finding it here would mean that headers pile up
    // from one hop to the next.
    EXPECT_FALSE(r.head.Find("Location")) << "headers are those of the final response";

    o.maxRedirects = 2;
    EXPECT_EQ(HttpGet(m_server.Url("/r1"), o).error, HttpError::TooManyRedirects);
}

TEST_F(Http, OnlyHttpAndHttpsAlsoAfterRedirects)
{
    const char* targets[] = {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/",
                             "dict://127.0.0.1/"};
    for (const char* target : targets)
    {
        SCOPED_TRACE(target);
        EXPECT_EQ(HttpGet(target, Fast()).error, HttpError::BadUrl);
        // The first request is plain http and valid. Only the redirect leaves the allowed schemes,
        // so the rule has to be applied again to the new address. Each round replaces the route.
        m_server.SetRoute("/away", HttpRoute::Redirect(target));
        const auto r = HttpGet(m_server.Url("/away"), Fast());
        EXPECT_EQ(r.error, HttpError::BadUrl);
        EXPECT_TRUE(r.body.empty());
    }
    EXPECT_EQ(HttpGet("", Fast()).error, HttpError::BadUrl);
    // The 19 characters include a NUL at position 18. Read as a C string, the address would end
    // after 17 characters and look valid.
    EXPECT_EQ(HttpGet(std::string("http://127.0.0.1/\0x", 19), Fast()).error, HttpError::BadUrl);
}

TEST_F(Http, BodiesCutShortAreFailures)
{
    struct Case
    {
        const char* name;
        HttpFraming framing;
        HttpEnding ending;
        // A broken connection can show up as a receive error or as an early end, so some cases
        // accept either. An unframed body has no promised size to fall short of, which leaves only
        // the receive error.
        std::vector<HttpError> allowed;
    };
    const Case cases[] = {
        {"length, closed mid-body", HttpFraming::ContentLength, HttpEnding::Close, {HttpError::CutShort}},
        {"length, reset mid-body",
         HttpFraming::ContentLength,
         HttpEnding::Reset,
         {HttpError::Receive, HttpError::CutShort}},
        {"chunked, closed mid-body",
         HttpFraming::Chunked,
         HttpEnding::Close,
         {HttpError::CutShort, HttpError::Receive}},
        {"unframed, reset mid-body", HttpFraming::None, HttpEnding::Reset, {HttpError::Receive}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto route = HttpRoute::Pattern(50000);
        route.framing = c.framing;
        route.ending = c.ending;
        // The server stops at 20000 of 50000 bytes, after part of the body has been sent.
        route.cutAfter = 20000;
        route.pieceSize = 5000;
        m_server.SetRoute("/cut", route);
        const auto r = HttpGet(m_server.Url("/cut"), Fast());
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), r.error), c.allowed.end())
            << platform::HttpErrorName(r.error) << ": " << r.message;
        // The part that did arrive must not be handed over, or a caller could take it for the
        // whole body.
        EXPECT_TRUE(r.body.empty());
    }
}

TEST_F(Http, BodyCap)
{
    HttpOptions o = Fast();
    o.maxBodyBytes = 1000;
    // A body of exactly 1000 bytes is allowed, so the cap is inclusive.
    m_server.SetRoute("/fits", HttpRoute::Pattern(1000));
    EXPECT_TRUE(HttpGet(m_server.Url("/fits"), o).Ok());

    RecordingSink sink;
    m_server.SetRoute("/announced", HttpRoute::Pattern(1001));
    EXPECT_EQ(HttpGetStream(m_server.Url("/announced"), sink, o).error, HttpError::TooLarge);
    EXPECT_TRUE(sink.body.empty()) << "an announced length over the cap is refused before any byte";

    // Chunked framing announces no size, so the cap has to be applied while bytes arrive. Two
    // pieces of 600 already make 1200, and no more than 1000 of them may reach the sink.
    auto chunked = HttpRoute::Pattern(5000);
    chunked.framing = HttpFraming::Chunked;
    chunked.pieceSize = 600;
    m_server.SetRoute("/growing", chunked);
    RecordingSink sink2;
    EXPECT_EQ(HttpGetStream(m_server.Url("/growing"), sink2, o).error, HttpError::TooLarge);
    EXPECT_LE(sink2.body.size(), 1000u);
}

TEST_F(Http, StreamsToTheSinkWithProgress)
{
    auto route = HttpRoute::Pattern(40000);
    route.pieceSize = 10000;
    route.pieceDelay = std::chrono::milliseconds(5);
    m_server.SetRoute("/s", route);
    RecordingSink sink;
    const auto r = HttpGetStream(m_server.Url("/s"), sink, Fast());
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(sink.heads, 1);
    EXPECT_TRUE(sink.headSeenBeforeBody);
    EXPECT_EQ(sink.length, 40000u);
    EXPECT_EQ(sink.body, HttpRoute::PatternBytes(40000));
    // Only a lower bound is checked, because reads from a connection may merge or split the four
    // pieces the server sends.
    EXPECT_GE(sink.blocks, 2);
    EXPECT_EQ(sink.lastProgress, 40000u);
    EXPECT_EQ(sink.progressTotal, 40000u);

    m_server.SetRoute("/empty", HttpRoute{});
    RecordingSink emptySink;
    EXPECT_TRUE(HttpGetStream(m_server.Url("/empty"), emptySink, Fast()).Ok());
    EXPECT_EQ(emptySink.heads, 1) << "an empty body still gets its head";
}

TEST_F(Http, CancelAndRefusalStopTheTransfer)
{
    // 100 pieces at 20 ms each take about 2 seconds, well under the limits in Fast, so an early
    // stop comes from the sink and not from a time-out.
    auto route = HttpRoute::Pattern(100000);
    route.pieceSize = 1000;
    route.pieceDelay = std::chrono::milliseconds(20);
    m_server.SetRoute("/slow", route);

    RecordingSink cancelling;
    cancelling.cancelAfter = 3000;
    const auto r = HttpGetStream(m_server.Url("/slow"), cancelling, Fast());
    EXPECT_EQ(r.error, HttpError::Cancelled);
    // The exact size is left open, because more bytes may arrive between two questions to
    // IsCancelled.
    EXPECT_LT(cancelling.body.size(), 100000u);
    // The server notices the drop on its own side and a little later, so the test waits for it
    // instead of checking once.
    EXPECT_TRUE(m_server.WaitForClosedConnections(1, std::chrono::seconds(10)))
        << "the connection is dropped";

    RecordingSink refusingHead;
    refusingHead.acceptHead = false;
    EXPECT_EQ(HttpGetStream(m_server.Url("/slow"), refusingHead, Fast()).error, HttpError::SinkFailed);
    EXPECT_TRUE(refusingHead.body.empty());

    RecordingSink refusingBody;
    refusingBody.acceptBody = false;
    EXPECT_EQ(HttpGetStream(m_server.Url("/slow"), refusingBody, Fast()).error, HttpError::SinkFailed);
    // The sink counts the block it refuses, so 1 means that nothing was delivered after the
    // refusal.
    EXPECT_EQ(refusingBody.blocks, 1);
}

TEST_F(Http, CancelIsAskedWhileTheServerIsSilent)
{
    auto route = HttpRoute::Pattern(1000);
    route.ending = HttpEnding::Hang;
    // After 10 bytes the server goes silent, so no further OnBody call can prompt the question.
    // IsCancelled has to be asked while waiting, or the result would be a time-out.
    route.cutAfter = 10;
    m_server.SetRoute("/hang", route);
    struct CancelAfterBytes : platform::IHttpSink
    {
        bool OnBody(std::span<const std::uint8_t> b) override
        {
            got += b.size();
            return true;
        }
        bool IsCancelled() override { return got >= 10; }
        std::size_t got = 0;
    } sink;
    EXPECT_EQ(HttpGetStream(m_server.Url("/hang"), sink, Fast()).error, HttpError::Cancelled);
}

// A POST whose server took the link and never answers is given up when its caller says so, while
// it waits (not at its stall or total time-out); the question is asked on the calling thread.
TEST_F(Http, APostIsGivenUpWhileItsServerIsSilent)
{
    std::uint16_t port = 0;
    // Nothing in the test accepts on this socket. The kernel completes the handshake for a
    // listening socket by itself, so the client connects and then waits for an answer that never
    // comes.
    const int silent = testkit::ListenOnLoopback(4, port);
    ASSERT_GE(silent, 0);
    const std::thread::id caller = std::this_thread::get_id();
    int asked = 0;
    bool onCaller = true;
    const auto response = platform::HttpPost("http://127.0.0.1:" + std::to_string(port) + "/account/logon", "a=1", "",
                                             Fast(), [&] {
                                                 // Once false, the flag stays false, so a single
                                                 // question from another thread is enough to fail the
                                                 // check.
                                                 onCaller = onCaller && std::this_thread::get_id() == caller;
                                                 // Answers no twice and yes from the third time on,
                                                 // so the client has to keep asking while it waits.
                                                 return ++asked > 2;
                                             });
    EXPECT_EQ(response.error, HttpError::Cancelled) << response.message;
    EXPECT_TRUE(onCaller);
    ::close(silent);
}

TEST_F(Http, StalledBodyTimesOut)
{
    auto route = HttpRoute::Pattern(1000);
    route.ending = HttpEnding::Hang;
    route.cutAfter = 100;
    m_server.SetRoute("/stall", route);
    HttpOptions o = Fast();
    o.stallTimeout = std::chrono::milliseconds(300);
    const auto stalled = HttpGet(m_server.Url("/stall"), o);
    EXPECT_EQ(stalled.error, HttpError::Timeout);
    // The head arrived before the stall, so its status stays available although the request
    // failed.
    EXPECT_EQ(stalled.head.status, 200);

    m_server.SetRoute("/late",
                      []
                      {
                          HttpRoute r = HttpRoute::Status(200, "late");
                          // The head is held back for 20 seconds, far beyond the 300 ms stall
                          // limit, so the wait for the first byte has to count as a stall as well.
                          r.headDelay = std::chrono::seconds(20);
                          return r;
                      }());
    EXPECT_EQ(HttpGet(m_server.Url("/late"), o).error, HttpError::Timeout) << "a silent server stalls too";

    // The stall limit is set to zero so that the total limit of 300 ms has to end the transfer.
    o.stallTimeout = std::chrono::seconds(0);
    o.totalTimeout = std::chrono::milliseconds(300);
    EXPECT_EQ(HttpGet(m_server.Url("/stall"), o).error, HttpError::Timeout);
}

TEST_F(Http, ConnectionRefused)
{
    LoopbackHttpServer gone;
    ASSERT_TRUE(gone.Start());
    const std::string url = gone.Url("/x");
    // Starting and stopping a server yields a port number on which nothing listens any more, so
    // the connection is refused at once.
    gone.Stop();
    const auto r = HttpGet(url, Fast());
    EXPECT_EQ(r.error, HttpError::Connect) << r.message;
    EXPECT_EQ(r.head.status, 0);
    EXPECT_FALSE(r.message.empty());
}

TEST_F(Http, ProxyFromTheEnvironmentOrAsked)
{
    LoopbackHttpServer proxy;
    ASSERT_TRUE(proxy.Start());
    proxy.SetFallback(HttpRoute::Status(200, "via proxy"));
    m_server.SetRoute("/direct", HttpRoute::Status(200, "direct"));
    ::setenv("http_proxy", proxy.Url("").c_str(), 1);

    // Names under .invalid are reserved and never resolve, so an answer can only have come through
    // the proxy.
    const auto viaEnv = HttpGet("http://land-test.invalid/page", Fast());
    EXPECT_TRUE(viaEnv.Ok()) << viaEnv.message;
    EXPECT_EQ(viaEnv.body, "via proxy");
    ASSERT_EQ(proxy.RequestCount(), 1u);
    // A proxy is sent the whole address as the request target, while an origin server is sent only
    // the path and query.
    EXPECT_EQ(proxy.Requests()[0].target, "http://land-test.invalid/page");

    HttpOptions direct = Fast();
    // http_proxy is still set at this point, so the direct answer shows that this mode overrides
    // the environment.
    direct.proxyMode = platform::ProxyMode::None;
    EXPECT_EQ(HttpGet(m_server.Url("/direct"), direct).body, "direct");
    ::unsetenv("http_proxy");

    HttpOptions asked = Fast();
    asked.proxyMode = platform::ProxyMode::Explicit;
    asked.proxy = proxy.Url("");
    EXPECT_EQ(HttpGet("http://land-test.invalid/other", asked).body, "via proxy");
    // One request came through the environment and one through the explicit setting. The direct
    // one must not have added a third.
    EXPECT_EQ(proxy.RequestCount(), 2u);
}

TEST_F(Http, AgainstARealServer)
{
    char tmpl[] = "/tmp/land-http-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    // mkdtemp makes the folder with mode 0700. Widening it to 0755 lets a server process that runs
    // under another user read the file.
    std::filesystem::permissions(
        root, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
    const std::string content = HttpRoute::PatternBytes(70000);
    std::ofstream(root + "/file.bin", std::ios::binary) << content;
    {
        // The inner block ends the server's lifetime before the folder it serves is removed.
        testkit::RealHttpServer real;
        ASSERT_TRUE(real.Start(root)) << real.Error();
        const auto r = HttpGet(real.Url("/file.bin"), Fast());
        ASSERT_TRUE(r.Ok()) << r.message;
        EXPECT_EQ(r.body, content);
        EXPECT_EQ(r.head.contentLength, content.size());
        EXPECT_EQ(HttpGet(real.Url("/nothing.bin"), Fast()).error, HttpError::Status);
    }
    std::filesystem::remove_all(root);
}

TEST_F(Http, ThroughRealProxies)
{
    m_server.SetRoute("/p", HttpRoute::Status(200, "proxied"));
    const struct
    {
        const char* name;
        testkit::RealProxy::Kind kind;
        const char* user;
    } cases[] = {
        {"tinyproxy", testkit::RealProxy::Kind::Http, ""},
        {"microsocks", testkit::RealProxy::Kind::Socks5, ""},
        {"microsocks with a login", testkit::RealProxy::Kind::Socks5, "alice"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testkit::RealProxy proxy;
        ASSERT_TRUE(proxy.Start(c.kind, c.user, "secret")) << proxy.Error();
        std::string url = proxy.Url();
        if (*c.user)
            url.insert(url.find("://") + 3, std::string(c.user) + ":secret@");
        // m_server keeps its record across the rounds of this loop, so each round compares with
        // the count it started from.
        const std::size_t before = m_server.RequestCount();
        ::setenv("all_proxy", url.c_str(), 1);
        const auto viaEnv = HttpGet(m_server.Url("/p"), Fast());
        ::unsetenv("all_proxy");
        EXPECT_TRUE(viaEnv.Ok()) << viaEnv.message;
        EXPECT_EQ(viaEnv.body, "proxied");
        EXPECT_EQ(m_server.RequestCount(), before + 1);
        // An HTTP proxy can add a Via header because it handles the request itself. A SOCKS proxy
        // only relays bytes, so there is no such mark to look for.
        if (c.kind == testkit::RealProxy::Kind::Http)
        {
            EXPECT_FALSE(m_server.Requests().back().Header("Via").empty())
                << "the request went through the proxy";
        }

        // The same proxy must turn down a request without the login, otherwise the success above
        // would not show that the login was sent.
        if (*c.user)
        {
            HttpOptions wrong = Fast();
            wrong.proxyMode = platform::ProxyMode::Explicit;
            wrong.proxy = proxy.Url();
            EXPECT_FALSE(HttpGet(m_server.Url("/p"), wrong).Ok()) << "no login, no passage";
        }
    }
}
