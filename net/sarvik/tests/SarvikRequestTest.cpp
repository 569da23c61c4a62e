/*
 * Runs single SarvikRequest objects on the calling thread against a loopback server, first as GETs
 * into memory and then as downloads to disk. A test sets up a route with the answer or fault it
 * needs, runs the request, and compares the result code, the reported length and the requests the
 * server saw. The GET tests go through the RunGet helper, while the downloads call RunDownload and
 * also check the target and its temporary file. SpeedSince is tested alone with fixed times.
 */
#include "net/sarvik/SarvikRequest.h"

#include "testkit/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace sarvik;
using testkit::HttpEnding;
using testkit::HttpFraming;
using testkit::HttpRoute;
using testkit::LoopbackHttpServer;

namespace
{

using namespace std::chrono_literals;

// length is what the call left in its in-out argument. It is kept apart from body because failures
// set it too.
struct GetOutcome
{
    SarvikResult result;
    unsigned length;
    std::string body;
};

GetOutcome RunGet(const std::string& url, unsigned capacity = 65536, int recvTimeoutSec = 5,
                  const SarvikProxy& proxy = SarvikProxy{})
{
    SarvikRequest request;
    std::vector<char> buffer(capacity);
    unsigned length = capacity;
    const SarvikResult r = request.RunGet(url.c_str(), buffer.data(), &length, 5, recvTimeoutSec, proxy);
    // Copies the body only on success. For other results length can still be the whole capacity,
    // and the buffer would be taken for a body.
    return {r, length, std::string(buffer.data(), r == SarvikResult::Success ? length : 0)};
}

// A port on 127.0.0.1 on which nothing listens.
std::uint16_t ClosedPort()
{
    // Binding to port 0 makes the kernel choose an unused port. The socket never listens and is
    // closed before the return, so a connect to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

std::string ReadFile(const std::string& path)
{
    // Binary mode and stream-buffer iterators keep every byte, white space included. A missing
    // file gives an empty string, which then fails the comparison with the expected content.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// googletest builds a new fixture for each test, so the server's routes and request list start
// empty and tests can compare absolute counts.
class SarvikRequestTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.Start()) << m_server.Error(); }

    LoopbackHttpServer m_server;
};

} // namespace

TEST_F(SarvikRequestTest, GetSendsTheFixedRequestAndReadsTheBody)
{
    m_server.SetRoute("/a/b.txt?x=1", HttpRoute::Pattern(3000));
    const auto out = RunGet(m_server.Url("/a/b.txt?x=1"));
    ASSERT_EQ(out.result, SarvikResult::Success);
    EXPECT_EQ(out.length, 3000u);
    EXPECT_EQ(out.body, HttpRoute::PatternBytes(3000));
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The comparison covers the raw request, so an added or reordered header breaks it. The host
    // is passed without the port, although the URL contains one.
    EXPECT_EQ(requests[0].raw, BuildGetRequest("/a/b.txt?x=1", "127.0.0.1"));
}

TEST_F(SarvikRequestTest, ResultCodes)
{
    auto tooLongHeader = HttpRoute::Pattern(10);
    // The filler value alone has 1100 characters, which puts the header over the 1023-byte limit
    // whatever else the server sends.
    tooLongHeader.headers.push_back({"X-Filler", std::string(1100, 'f')});
    auto noLength = HttpRoute::Pattern(10);
    noLength.framing = HttpFraming::None;
    auto cut = HttpRoute::Pattern(4000);
    cut.ending = HttpEnding::Close;
    // The header announces 4000 bytes and the connection ends after 2000, so the client knows that
    // the body is incomplete.
    cut.cutAfter = 2000;
    auto reset = HttpRoute::Pattern(4000);
    reset.ending = HttpEnding::Reset;
    reset.cutAfter = 1000;
    HttpRoute informational;
    informational.raw = "HTTP/1.1 199 Odd\r\nContent-Length: 2\r\n\r\nok";
    HttpRoute malformed;
    malformed.raw = "HTTP/1.1 abc\r\n\r\n";
    HttpRoute closedEarly;
    closedEarly.raw = "HTTP/1.1 200 OK\r\nContent-Le";
    HttpRoute bigLength;
    // 99999999999 does not fit in 32 bits (at most 4294967295). It must still count as too large
    // instead of wrapping to a small number that fits the buffer.
    bigLength.raw = "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nxx";

    struct Row
    {
        const char* name;
        HttpRoute route;
        unsigned capacity;
        SarvikResult result;
        unsigned length; // reported length after the call
    };
    // The length column shows the rule for callers: NoLength sets it to 0, Success to the body's
    // size, and the other failures leave the capacity. The limit is inclusive: 2000 bytes fit a
    // buffer of 2000 but not one of 1999.
    const Row rows[] = {
        {"404", HttpRoute::Status(404, "missing"), 1024, SarvikResult::HttpError, 1024},
        {"500", HttpRoute::Status(500), 1024, SarvikResult::HttpError, 1024},
        {"status below 200", informational, 1024, SarvikResult::NoResponseHeader, 1024},
        {"unreadable status", malformed, 1024, SarvikResult::NoResponseHeader, 1024},
        {"header over 1023 bytes", tooLongHeader, 1024, SarvikResult::NoResponseHeader, 1024},
        {"closed inside the header", closedEarly, 1024, SarvikResult::NoResponseHeader, 1024},
        {"no content-length", noLength, 1024, SarvikResult::NoLength, 0},
        {"content-length 0", HttpRoute{}, 1024, SarvikResult::NoLength, 0},
        {"body larger than the buffer", HttpRoute::Pattern(2000), 1999, SarvikResult::BodyTooLarge, 1999},
        {"body exactly the buffer", HttpRoute::Pattern(2000), 2000, SarvikResult::Success, 2000},
        {"huge content-length", bigLength, 1024, SarvikResult::BodyTooLarge, 1024},
        {"body cut short by close", cut, 8192, SarvikResult::ReceiveError, 8192},
        {"body cut short by reset", reset, 8192, SarvikResult::ReceiveError, 8192},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Replaces the route under the same path, so a row must not depend on the one before it.
        m_server.SetRoute("/r", row.route);
        const auto out = RunGet(m_server.Url("/r"), row.capacity);
        EXPECT_EQ(out.result, row.result);
        EXPECT_EQ(out.length, row.length);
    }
}

TEST_F(SarvikRequestTest, ConnectFailuresAndRefusedUrls)
{
    EXPECT_EQ(RunGet("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/").result,
              SarvikResult::ServerUnreachable);
    // The port belongs to the running server, so this failure comes from the https scheme and not
    // from a closed port. The zero count below confirms that no request got through.
    EXPECT_EQ(RunGet("https://127.0.0.1:" + std::to_string(m_server.Port()) + "/").result,
              SarvikResult::ServerUnreachable);
    EXPECT_EQ(RunGet("not a url").result, SarvikResult::ServerUnreachable);
    EXPECT_EQ(m_server.RequestCount(), 0u);

    SarvikProxy proxy{};
    proxy.type = 1;
    // The target server is running and only the proxy is not, which is why the result is
    // ProxyFailed instead of ServerUnreachable.
    proxy.port = ClosedPort();
    std::snprintf(proxy.host, sizeof proxy.host, "127.0.0.1");
    EXPECT_EQ(RunGet(m_server.Url("/"), 1024, 5, proxy).result, SarvikResult::ProxyFailed);
    proxy.type = 3;
    // Something does listen on this port, so the failure can only come from the unknown type 3.
    proxy.port = m_server.Port();
    EXPECT_EQ(RunGet(m_server.Url("/"), 1024, 5, proxy).result, SarvikResult::ProxyFailed)
        << "an unknown proxy type fails every request";
}

TEST_F(SarvikRequestTest, RelativeRedirectKeepsCaseServerAndPort)
{
    m_server.SetRoute("/start", HttpRoute::Redirect("/Files/A.ZIP"));
    m_server.SetRoute("/Files/A.ZIP", HttpRoute::Pattern(100));
    const auto out = RunGet(m_server.Url("/start"));
    ASSERT_EQ(out.result, SarvikResult::Success);
    EXPECT_EQ(out.body, HttpRoute::PatternBytes(100));
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second request reached the same server with its capitals intact, so neither the address
    // nor the path was changed on the way.
    EXPECT_EQ(requests[1].target, "/Files/A.ZIP");
}

TEST_F(SarvikRequestTest, SixRedirectsAreFollowedTheSeventhEndsTheRequest)
{
    // Builds the chain r0 to r7 with seven redirects. Starting at r1 uses six of them, starting at
    // r0 all seven.
    for (int i = 0; i < 7; ++i)
        m_server.SetRoute("/r" + std::to_string(i), HttpRoute::Redirect("/r" + std::to_string(i + 1), 301));
    m_server.SetRoute("/r7", HttpRoute::Pattern(10));
    EXPECT_EQ(RunGet(m_server.Url("/r1")).result, SarvikResult::Success) << "six redirects from r1 to r7";
    const std::size_t before = m_server.RequestCount();
    EXPECT_EQ(RunGet(m_server.Url("/r0")).result, SarvikResult::HttpError);
    // The first request plus six followed redirects make 7. The answer to the last one is again a
    // redirect, and its 301 ends the request as HttpError.
    EXPECT_EQ(m_server.RequestCount() - before, 7u) << "the seventh redirect is not followed";
}

TEST_F(SarvikRequestTest, RedirectToHttpsFails)
{
    m_server.SetRoute("/s",
                      HttpRoute::Redirect("https://127.0.0.1:" + std::to_string(m_server.Port()) + "/x"));
    EXPECT_EQ(RunGet(m_server.Url("/s")).result, SarvikResult::ServerUnreachable);
    // One request is the redirect itself. The https target is refused without a second request to
    // the server.
    EXPECT_EQ(m_server.RequestCount(), 1u);
}

TEST_F(SarvikRequestTest, SilentServerEndsWithReceiveTimeout)
{
    auto hang = HttpRoute::Pattern(10);
    hang.raw.clear();
    // The server stays silent for far longer than the 1-second receive timeout passed below, so
    // the timeout decides the result.
    hang.headDelay = 30s; // ended by the server's Stop at the end of the test
    m_server.SetRoute("/hang", hang);
    EXPECT_EQ(RunGet(m_server.Url("/hang"), 1024, 1).result, SarvikResult::ReceiveTimeout);
}

TEST_F(SarvikRequestTest, BodySlowerThanTheReceiveTimeoutFails)
{
    auto slow = HttpRoute::Pattern(3000);
    slow.pieceSize = 1000;
    // Three pieces at 600 ms intervals: each pause is under the 1-second timeout, but the third
    // piece comes at least 1.2 seconds after the first. The limit thus covers the body as a whole,
    // and the result differs from that of a silent server.
    slow.pieceDelay = 600ms;
    m_server.SetRoute("/slow", slow);
    EXPECT_EQ(RunGet(m_server.Url("/slow"), 8192, 1).result, SarvikResult::BodyTooSlow);
}

TEST(SarvikSpeed, WholeSecondsSinceTheSample)
{
    // Elapsed time is cut to whole seconds: 1500 ms count as 1, so 3000 / 1 = 3000. In the next
    // two rows 2999 ms count as 2 and 3000 ms as 3, so 6000 bytes give 3000 and then 2000.
    EXPECT_EQ(SpeedSince(10000, 0, 11500, 3000).value_or(-1), 3000);
    EXPECT_EQ(SpeedSince(10000, 1000, 12999, 7000).value_or(-1), 3000);
    EXPECT_EQ(SpeedSince(10000, 1000, 13000, 7000).value_or(-1), 2000);
    // 999 ms make no whole second, so there is no value, which also keeps a division by zero out.
    EXPECT_FALSE(SpeedSince(10000, 0, 10999, 3000).has_value()) << "the sample stays under a second";
}

// --- downloads -------------------------------------------------------------------------------

class SarvikDownloadTest : public SarvikRequestTest
{
protected:
    void SetUp() override
    {
        // The override hides the base version, so it has to be called here; without it the server
        // would not run.
        SarvikRequestTest::SetUp();
        char tmpl[] = "/tmp/sarvik-dl-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_folder = tmpl;
        m_target = m_folder + "/file.bin";
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string m_folder;
    std::string m_target;
};

TEST_F(SarvikDownloadTest, CompleteBodyReplacesTheTarget)
{
    // The temporary stream is closed at the end of the statement, so "old" is on disk before the
    // download starts.
    std::ofstream(m_target) << "old";
    m_server.SetRoute("/f", HttpRoute::Pattern(100000));
    SarvikRequest request;
    ASSERT_TRUE(request.RunDownload(m_server.Url("/f").c_str(), m_target.c_str(), 5, 5, SarvikProxy{}));
    EXPECT_EQ(request.GetResult(), SarvikResult::Success);
    EXPECT_EQ(ReadFile(m_target), HttpRoute::PatternBytes(100000));
    // The body is collected under the target's name plus ".tmp". After success that name must be
    // gone and the target must hold the new bytes.
    EXPECT_FALSE(std::filesystem::exists(m_target + ".tmp"));
    const auto p = request.GetProgress();
    EXPECT_EQ(p.status, SarvikDownloadStatus::Finished);
    EXPECT_EQ(p.total, 100000);
    EXPECT_EQ(p.received, 100000);
}

TEST_F(SarvikDownloadTest, FailuresKeepTheOldTargetAndLeaveNoTemporaryFile)
{
    auto cut = HttpRoute::Pattern(50000);
    cut.ending = HttpEnding::Close;
    cut.cutAfter = 20000;
    auto noLength = HttpRoute::Pattern(10);
    noLength.framing = HttpFraming::None;
    struct Row
    {
        const char* name;
        HttpRoute route;
        SarvikResult result;
    };
    const Row rows[] = {
        {"cut short", cut, SarvikResult::ReceiveError},
        {"404", HttpRoute::Status(404), SarvikResult::HttpError},
        {"no length", noLength, SarvikResult::NoLength},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Written anew for each row, so the check for "old" below tests this row's failure alone.
        std::ofstream(m_target) << "old";
        m_server.SetRoute("/f", row.route);
        // A new request per row keeps the result and progress of the previous row out of the
        // checks.
        SarvikRequest request;
        EXPECT_FALSE(request.RunDownload(m_server.Url("/f").c_str(), m_target.c_str(), 5, 5, SarvikProxy{}));
        EXPECT_EQ(request.GetResult(), row.result);
        EXPECT_EQ(request.GetProgress().status, SarvikDownloadStatus::Failed);
        // A failed download may touch only the temporary file, so a caller keeps its previous
        // version. This holds whether the failure comes before the body, as with 404, or in the
        // middle of it.
        EXPECT_EQ(ReadFile(m_target), "old");
        EXPECT_FALSE(std::filesystem::exists(m_target + ".tmp"));
    }
}

TEST_F(SarvikDownloadTest, UnwritableTemporaryFileFailsWithTen)
{
    m_server.SetRoute("/f", HttpRoute::Pattern(10));
    SarvikRequest request;
    // The parent folder does not exist and the request does not create it, so the temporary file
    // cannot be opened, although the server would deliver the body.
    const std::string target = m_folder + "/missing-folder/file.bin";
    EXPECT_FALSE(request.RunDownload(m_server.Url("/f").c_str(), target.c_str(), 5, 5, SarvikProxy{}));
    EXPECT_EQ(request.GetResult(), SarvikResult::FileNotCreated);
}
