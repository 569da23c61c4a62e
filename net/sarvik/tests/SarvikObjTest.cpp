/*
 * Runs a CSarvikObj against a loopback HTTP server and checks what its callbacks report. AsyncGet
 * and Download return at once with 0 or a negative refusal, and the outcome arrives later through
 * RecordingSink. The tests therefore start a request, wait for an event, and then look at the
 * recorded list, the files on disk or the request count. Routes that hang keep a request running
 * long enough to cancel it, shut it down or collide with it. The proxy settings and the progress
 * reports are tested without a transfer.
 */
#include "net/sarvik/SarvikObj.h"

#include "net/sarvik/tests/RecordingSink.h"
#include "testkit/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace sarvik;
using testkit::HttpEnding;
using testkit::HttpRoute;
using testkit::LoopbackHttpServer;

namespace
{

using namespace std::chrono_literals;

// 5,000 bytes of a 20,000-byte body, then silence until the server stops.
HttpRoute Hanging()
{
    auto r = HttpRoute::Pattern(20000);
    r.ending = HttpEnding::Hang;
    r.cutAfter = 5000;
    return r;
}

template <typename Record> Record As(const std::string& bytes)
{
    // A size mismatch is reported but does not stop the function, so the copy is limited to the
    // smaller size and the rest of the record stays zero. Record has to be a plain struct that
    // memcpy may fill.
    Record r{};
    EXPECT_EQ(bytes.size(), sizeof r);
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

class SarvikObjTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        ASSERT_TRUE(m_client.Start());
        // mkdtemp replaces the six X characters in place, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/sarvik-obj-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_folder = tmpl;
    }
    void TearDown() override
    {
        // The client stops first, while the server and the folder still exist, so no running
        // request loses its connection or its file to the cleanup.
        m_client.Shutdown();
        m_server.Stop();
        std::filesystem::remove_all(m_folder);
    }

    LoopbackHttpServer m_server;
    // The client holds a pointer to m_sink. Members are destroyed in reverse order, so the sink
    // must stay declared before m_client to outlive it.
    RecordingSink m_sink;
    CSarvikObj m_client{&m_sink, 65536, nullptr};
    std::string m_folder;
};

} // namespace

TEST_F(SarvikObjTest, AsyncGetReportsTheBodyAndFreesTheId)
{
    m_server.SetRoute("/x", HttpRoute::Pattern(5000));
    ASSERT_EQ(m_client.AsyncGet(m_server.Url("/x").c_str(), 7), 0);
    ASSERT_TRUE(m_sink.WaitResponse(7));
    // front() refers into a temporary vector, so the event is taken by value; a reference would
    // dangle after this statement.
    const auto e = m_sink.Events().front();
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.length, 5000);
    EXPECT_EQ(e.data, HttpRoute::PatternBytes(5000));
    // The match ignores the event and asks the client, because an id still in its table would be
    // refused with -1 by the next AsyncGet.
    ASSERT_TRUE(m_sink.WaitFor([&](const SinkEvent&) { return m_client.GetRequestCount() == 0; }));
    EXPECT_EQ(m_client.AsyncGet(m_server.Url("/x").c_str(), 7), 0) << "the id is free again";
    ASSERT_TRUE(m_sink.WaitFor([](const SinkEvent& e) { return e.response && e.id == 7; }));
}

TEST_F(SarvikObjTest, FailedAsyncGetReportsTheBufferSize)
{
    m_server.SetRoute("/missing", HttpRoute::Status(404));
    ASSERT_EQ(m_client.AsyncGet(m_server.Url("/missing").c_str(), 1), 0);
    ASSERT_TRUE(m_sink.WaitResponse(1));
    const auto e = m_sink.Events().front();
    EXPECT_EQ(e.code, int(SarvikResult::HttpError));
    // A failed GET passes on the buffer size given to the constructor, not a number of received
    // bytes, so length has a meaning as a body size only with result 0.
    EXPECT_EQ(e.length, 65536);
}

TEST_F(SarvikObjTest, BusyIdsAndPathsAreRefused)
{
    m_server.SetRoute("/hang", Hanging());
    const std::string file = m_folder + "/a.bin";
    // This download hangs and so keeps both id 3 and the path occupied for the refusals below.
    ASSERT_EQ(m_client.Download(m_server.Url("/hang").c_str(), file.c_str(), 3, true, 0, 0), 0);
    EXPECT_EQ(m_client.AsyncGet(m_server.Url("/hang").c_str(), 3), -1) << "id used by a running download";
    EXPECT_EQ(m_client.Download(m_server.Url("/hang").c_str(), file.c_str(), 4, true, 0, 0), -2);
    // Here both id and path are taken and the answer is -1, so the id takes precedence over the
    // path, which alone gives -2.
    EXPECT_EQ(m_client.Download(m_server.Url("/hang").c_str(), file.c_str(), 3, true, 0, 0), -1);
    EXPECT_EQ(m_client.Download(m_server.Url("/hang").c_str(), std::string(300, 'p').c_str(), 5, true, 0, 0),
              -3)
        << "a path longer than 259 bytes";
    EXPECT_EQ(m_client.AsyncGet(std::string(16381, 'u').c_str(), 6), -3) << "too long for the queue";
    // Still 1: none of the refused calls left an entry behind.
    EXPECT_EQ(m_client.GetRequestCount(), 1u);
    // Cancelling an unknown id also returns 0, so the return value does not tell whether a request
    // was found.
    EXPECT_EQ(m_client.Cancel(12345), 0);
    // A request is reset when its thread takes it, so cancel once it runs.
    ASSERT_TRUE(m_sink.WaitDownload(3, int(SarvikDownloadStatus::Started)));
    ASSERT_TRUE(m_server.WaitForRequests(1, 5s)) << "connected, so the cancel ends it with 9";
    EXPECT_EQ(m_client.Cancel(3), 0);
    // There is no separate report for a cancelled download: it arrives as Failed, and the reason
    // is in the record's result field.
    ASSERT_TRUE(m_sink.WaitDownload(3, int(SarvikDownloadStatus::Failed)));
    const auto events = m_sink.Events();
    const auto failure = As<SarvikDownloadFailure>(events.back().data);
    EXPECT_EQ(failure.result, int(SarvikResult::Cancelled));
    EXPECT_STREQ(failure.file, file.c_str());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST_F(SarvikObjTest, AsyncDownloadReportsStartAndFinish)
{
    m_server.SetRoute("/f", HttpRoute::Pattern(200000));
    const std::string file = m_folder + "/f.bin";
    ASSERT_EQ(m_client.Download(m_server.Url("/f").c_str(), file.c_str(), 9, true, 0, 0), 0);
    ASSERT_TRUE(m_sink.WaitDownload(9, int(SarvikDownloadStatus::Finished)));
    const auto events = m_sink.Events();
    // At least two events, because other reports may lie between the first and the last. Started
    // comes without a record, and Finished carries the total and the path.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().code, int(SarvikDownloadStatus::Started));
    EXPECT_EQ(events.front().length, 0);
    const auto done = As<SarvikDownloadDone>(events.back().data);
    EXPECT_EQ(done.total, 200000);
    EXPECT_STREQ(done.file, file.c_str());
    EXPECT_EQ(std::filesystem::file_size(file), 200000u);
}

TEST_F(SarvikObjTest, CancelledAsyncGetReportsNine)
{
    m_server.SetRoute("/hang", Hanging());
    ASSERT_EQ(m_client.AsyncGet(m_server.Url("/hang").c_str(), 2), 0);
    ASSERT_TRUE(m_server.WaitForRequests(1, 5s));
    // The worker may still be before its first receive; the cancel holds either way.
    EXPECT_EQ(m_client.Cancel(2), 0);
    ASSERT_TRUE(m_sink.WaitResponse(2));
    EXPECT_EQ(m_sink.Events().front().code, int(SarvikResult::Cancelled));
}

TEST_F(SarvikObjTest, ReleaseDuringADownloadEndsItWithoutAFinalReport)
{
    m_server.SetRoute("/hang", Hanging());
    const std::string file = m_folder + "/h.bin";
    ASSERT_EQ(m_client.Download(m_server.Url("/hang").c_str(), file.c_str(), 4, true, 0, 0), 0);
    ASSERT_TRUE(m_sink.WaitDownload(4, int(SarvikDownloadStatus::Started)));
    ASSERT_TRUE(m_server.WaitForRequests(1, 5s));
    // TearDown calls Shutdown again, so Shutdown has to accept a second call.
    m_client.Shutdown();
    // The list is read after Shutdown has returned and must hold neither final status. A caller
    // that shuts down can therefore not rely on a last callback for its downloads.
    for (const auto& e : m_sink.Events())
    {
        EXPECT_NE(e.code, int(SarvikDownloadStatus::Finished));
        EXPECT_NE(e.code, int(SarvikDownloadStatus::Failed));
    }
    EXPECT_EQ(m_client.GetRequestCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SarvikObjTest, SetProxyKeepsFieldsForNullTextsAndRefusesLongOnes)
{
    m_client.SetProxy(2, 1080, "proxy.test", "user", "secret", "x");
    // 0x102 keeps its low 8 bits, 2, and 0x10438 its low 16 bits, 0x0438 = 1080. Of the texts only
    // the user changes, because the other three are null.
    m_client.SetProxy(0x102, 0x10438, nullptr, "other", nullptr, nullptr);
    SarvikProxy p = m_client.GetProxy();
    EXPECT_EQ(p.type, 2) << "only the low 8 bits of the type";
    EXPECT_EQ(p.port, 0x0438);
    EXPECT_STREQ(p.host, "proxy.test");
    EXPECT_STREQ(p.user, "other");
    EXPECT_STREQ(p.password, "secret");
    EXPECT_STREQ(p.extra, "x");
    // 32 characters do not fit in 31 plus the terminator. The call is refused as a whole, so type
    // stays 2 and does not become 1.
    m_client.SetProxy(1, 80, std::string(32, 'h').c_str(), nullptr, nullptr, nullptr);
    p = m_client.GetProxy();
    EXPECT_EQ(p.type, 2) << "a text over 31 characters refuses the call";
    EXPECT_STREQ(p.host, "proxy.test");
}

TEST(SarvikProgress, WalkSkipsRequestsThatHaveNotStartedOrFinished)
{
    auto entry = [](int id, SarvikDownloadStatus status, const char* path = "")
    {
        ProgressEntry e;
        e.id = id;
        e.progress.status = status;
        e.progress.total = 1000;
        e.progress.received = 400;
        e.progress.bytesPerSecond = 200;
        e.path = path;
        return e;
    };
    // Six entries give four reports: Started and Finished are left out, and the others keep their
    // order. Header and Receiving carry a record, while Cancelled and Failed come with an empty
    // one.
    const auto reports = BuildProgressReports({
        entry(1, SarvikDownloadStatus::Header, "/d/one"),
        entry(5, SarvikDownloadStatus::Started),
        entry(9, SarvikDownloadStatus::Receiving, "/d/nine"),
        entry(10, SarvikDownloadStatus::Finished, "/d/ten"),
        entry(11, SarvikDownloadStatus::Cancelled, "/d/eleven"),
        entry(12, SarvikDownloadStatus::Failed, "/d/twelve"),
    });
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].id, 1);
    const auto head = As<SarvikDownloadHead>(std::string(reports[0].record.begin(), reports[0].record.end()));
    EXPECT_EQ(head.total, 1000);
    EXPECT_STREQ(head.file, "/d/one");
    EXPECT_EQ(reports[1].id, 9) << "the GET under id 5 no longer hides the download behind it";
    const auto progress =
        As<SarvikDownloadProgress>(std::string(reports[1].record.begin(), reports[1].record.end()));
    EXPECT_EQ(progress.total, 1000);
    EXPECT_EQ(progress.received, 400);
    EXPECT_EQ(progress.bytesPerSecond, 200);
    EXPECT_EQ(reports[2].id, 11);
    EXPECT_TRUE(reports[2].record.empty());
    EXPECT_EQ(reports[3].id, 12);
    EXPECT_TRUE(reports[3].record.empty());
}

TEST_F(SarvikObjTest, ProgressTickReportsARunningDownload)
{
    EXPECT_TRUE(m_client.OnTimer(1001, 1001, 1000)) << "an empty table keeps the timer";
    m_server.SetRoute("/hang", Hanging());
    const std::string file = m_folder + "/p.bin";
    ASSERT_EQ(m_client.Download(m_server.Url("/hang").c_str(), file.c_str(), 8, true, 0, 0), 0);
    // The body stops after 5,000 bytes: tick until a report shows all of them.
    const auto sawAll = [](const SinkEvent& e)
    {
        // Id and status are tested before As, since As records a test failure for any event whose
        // data has another size.
        return e.id == 8 && e.code == int(SarvikDownloadStatus::Receiving) &&
               As<SarvikDownloadProgress>(e.data).received == 5000;
    };
    bool seen = false;
    // 200 ticks with waits of up to 50 ms give the download about 10 seconds to reach 5,000 bytes.
    for (int tick = 0; tick < 200 && !seen; ++tick)
    {
        EXPECT_TRUE(m_client.OnTimer(1001, 1001, 1000));
        seen = m_sink.WaitFor(sawAll, 50ms);
    }
    ASSERT_TRUE(seen);
    m_client.Cancel(8);
    ASSERT_TRUE(m_sink.WaitDownload(8, int(SarvikDownloadStatus::Failed)));
}
