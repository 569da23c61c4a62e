/*
 * Drives a scripted HTTP server through a raw socket client, so that replies, including
 * deliberately broken ones, can be compared byte for byte. A test starts the server, registers
 * routes or a handler, and opens a new connection for each request. Routes choose the framing, the
 * announced length and how the connection ends, while the server records the complete requests for
 * the test to read back. Where a test depends on a request having arrived, it waits for the
 * request count first.
 */
#include "testkit/LoopbackHttpServer.h"
#include "testkit/tests/RawHttpClient.h"

#include <gtest/gtest.h>

using testkit::HttpEnding;
using testkit::HttpFraming;
using testkit::HttpRoute;
using testkit::LoopbackHttpServer;
using testkit::test::RawExchange;

TEST(LoopbackHttpServer, RecordsRequestsAndServesExactBytes)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    HttpRoute route = HttpRoute::Status(201, "abc");
    route.headers = {{"X-One", "1"}};
    server.SetRoute("/p", route);

    // The route was set for "/p" and still matches with a query attached, while the record keeps
    // the full target "/p?x=1".
    const auto reply =
        RawExchange(server.Port(), "POST /p?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nbody");
    EXPECT_EQ(reply.bytes,
              "HTTP/1.1 201 Status\r\nX-One: 1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
    ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(5)));
    const auto req = server.Requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/p?x=1");
    EXPECT_EQ(req.version, "HTTP/1.1");
    EXPECT_EQ(req.Header("HOST"), "h");
    EXPECT_EQ(req.body, "body");

    // Neither a route nor a handler covers this path, so the server answers 404 by itself.
    const auto missing = RawExchange(server.Port(), "GET /none HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(missing.bytes.starts_with("HTTP/1.1 404 Not Found\r\n"));
}

TEST(LoopbackHttpServer, FramingsAndEndings)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    const std::string get = "GET /b HTTP/1.1\r\n\r\n";
    const std::string head = "HTTP/1.1 200 OK\r\n";
    struct Case
    {
        const char* name;
        HttpRoute route;
        std::string expected;
        bool reset;
    };
    auto chunked = HttpRoute::Status(200, "abcdefg");
    chunked.framing = HttpFraming::Chunked;
    // Seven bytes in pieces of three give chunks of 3, 3 and 1, followed by the closing chunk of
    // size 0.
    chunked.pieceSize = 3;
    auto unframed = HttpRoute::Status(200, "abcdefg");
    unframed.framing = HttpFraming::None;
    auto closed = HttpRoute::Status(200, "abcdefg");
    closed.ending = HttpEnding::Close;
    // The header still announces 7 bytes but the connection closes after 2, which is how a client
    // sees a truncated body.
    closed.cutAfter = 2;
    auto lying = HttpRoute::Status(200, "abc");
    lying.declaredLength = 10;
    auto reset = HttpRoute::Status(200, "abcdefg");
    reset.ending = HttpEnding::Reset;
    reset.cutAfter = 4;
    HttpRoute raw;
    // Raw text replaces the whole response: no status line or headers are put around it.
    raw.raw = "garbage\r\n";
    const Case cases[] = {
        {"chunked", chunked,
         head + "Transfer-Encoding: chunked\r\nConnection: "
                "close\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n1\r\ng\r\n0\r\n\r\n",
         false},
        {"unframed", unframed, head + "Connection: close\r\n\r\nabcdefg", false},
        {"closed early", closed, head + "Content-Length: 7\r\nConnection: close\r\n\r\nab", false},
        {"declared length", lying, head + "Content-Length: 10\r\nConnection: close\r\n\r\nabc", false},
        {"reset", reset, "", true},
        {"raw", raw, "garbage\r\n", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Setting the same path again replaces the previous case's route, so one server serves all
        // the cases.
        server.SetRoute("/b", c.route);
        const auto reply = RawExchange(server.Port(), get);
        EXPECT_FALSE(reply.timedOut);
        // A reset can discard bytes the client has not read yet, so the received text is not
        // compared exactly.
        if (c.reset)
            EXPECT_TRUE(reply.reset || reply.bytes.size() < 80) << reply.bytes;
        else
            EXPECT_EQ(reply.bytes, c.expected);
    }
}

TEST(LoopbackHttpServer, HandlerAndQueryFallback)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetHandler([](const testkit::HttpRequestRecord& r)
                      { return HttpRoute::Status(200, "dyn:" + r.target); });
    server.SetRoute("/fixed", HttpRoute::Status(200, "fixed"));
    // A route set for the path wins over the handler, even with a query; the handler gets what no
    // route matches.
    EXPECT_TRUE(RawExchange(server.Port(), "GET /fixed?a=1 HTTP/1.1\r\n\r\n").bytes.ends_with("fixed"));
    EXPECT_TRUE(RawExchange(server.Port(), "GET /other HTTP/1.1\r\n\r\n").bytes.ends_with("dyn:/other"));
}

TEST(LoopbackHttpServer, StopEndsHangingAndSlowResponsesPromptly)
{
    auto server = std::make_unique<LoopbackHttpServer>();
    ASSERT_TRUE(server->Start());
    auto hang = HttpRoute::Pattern(100);
    hang.ending = HttpEnding::Hang;
    // One body byte is sent and the connection then stays open.
    hang.cutAfter = 1;
    server->SetRoute("/hang", hang);
    auto slow = HttpRoute::Pattern(100);
    slow.pieceSize = 1;
    slow.pieceDelay = std::chrono::seconds(30);
    server->SetRoute("/slow", slow);

    std::thread a([&] { RawExchange(server->Port(), "GET /hang HTTP/1.1\r\n\r\n"); });
    std::thread b([&] { RawExchange(server->Port(), "GET /slow HTTP/1.1\r\n\r\n"); });
    // Both requests must have arrived before Stop, or there would be no unfinished response for it
    // to interrupt.
    ASSERT_TRUE(server->WaitForRequests(2, std::chrono::seconds(5)));
    const auto start = std::chrono::steady_clock::now();
    server->Stop();
    // Five seconds is less than both the 30 second piece delay and the clients' own 10 second
    // bound, so Stop has to cut the waits short itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The client threads use `server`, so they are joined before it is destroyed.
    a.join();
    b.join();
    server.reset();
}

TEST(LoopbackHttpServer, IncompleteRequestIsDroppedWithoutARecord)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    {
        // The headers are complete but announce a body of almost 100 GB that never follows, so no
        // reply is sent and the request is not counted.
        const auto reply =
            RawExchange(server.Port(), "GET /x HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n");
        EXPECT_TRUE(reply.bytes.empty());
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}
