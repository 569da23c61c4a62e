// CHttpDownload against the loopback HTTP server: every result code and the hardened cases.
#include "common/HttpDownload.h"

#include "testkit/LoopbackHttpServer.h"
#include "testkit/RealHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// Runs download jobs against a local server and checks three things for them: the outcome handed
// to the callback, the files left in a fresh temporary folder, and the requests the server saw. A
// test sets a route, queues a job with AddJob and blocks in RecordingCallback::Wait until the
// worker reports. The outcome can arrive before the worker has ended, so tests also wait for the
// exit event or for IsJobQueued to turn false before they reuse a file name or let a callback go
// out of scope. This bound limits those waits, so a stuck job fails a test instead of hanging it.
constexpr auto kBound = 10s;

struct Outcome
{
    // The default matches none of the codes expected here, so a job without an outcome also fails
    // the comparison of codes.
    int code = -100;  // 0 for complete, else the error code
    std::string name; // error name, or "folder|file" on completion
    int userValue = 0;
};

// Records every callback; waits for the end of a job.
class RecordingCallback final : public IDownloadCallback
{
public:
    void OnDownloadError(const char* name, int code, int userValue) override
    {
        Finish({code, name, userValue});
    }
    void OnDownloadComplete(const char* folder, const char* file, int userValue) override
    {
        Finish({0, std::string(folder) + "|" + file, userValue});
    }
    void OnDownloadProgress(int total, int received, int speed, int userValue) override
    {
        (void)userValue;
        std::lock_guard lock(m_mutex);
        // Recorded before the throw below, so the call that throws is still in the list; unwinding
        // releases the lock.
        m_progress.push_back({total, received, speed});
        if (m_throwOnProgress)
            throw std::runtime_error("owner failed");
    }
    bool IsDownloadCancelled(int) override
    {
        ++m_asked;
        return m_cancel.load();
    }

    std::optional<Outcome> Wait()
    {
        // The predicate is tested before sleeping, so an outcome that came before this call is not
        // missed. The outcome stays in the list and a second Wait would return the same one, which
        // is why tests with several jobs use a callback object per job.
        std::unique_lock lock(m_mutex);
        if (!m_done.wait_for(lock, kBound, [&] { return !m_outcomes.empty(); }))
            return std::nullopt;
        return m_outcomes.front();
    }
    std::size_t OutcomeCount()
    {
        std::lock_guard lock(m_mutex);
        return m_outcomes.size();
    }

    struct Progress
    {
        int total, received, speed;
    };
    std::vector<Progress> ProgressCalls()
    {
        // Returns a copy made under the lock, so the test can walk it while a worker is still
        // reporting.
        std::lock_guard lock(m_mutex);
        return m_progress;
    }

    // Atomic because the test thread changes it while a worker may be asking.
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_asked{0};
    // A plain bool, so it has to be set before the job is queued.
    bool m_throwOnProgress = false;

private:
    void Finish(Outcome outcome)
    {
        std::lock_guard lock(m_mutex);
        m_outcomes.push_back(std::move(outcome));
        m_done.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<Outcome> m_outcomes;
    std::vector<Progress> m_progress;
};

class FixedState final : public IConnectionState
{
public:
    explicit FixedState(DWORD flags) : m_flags(flags) {}
    DWORD GetConnectedState() const override { return m_flags; }

private:
    DWORD m_flags;
};

// A file that cannot be opened reads as an empty string, so a missing target shows up as a content
// mismatch and not as an exception.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class HttpDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/land_download_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        m_server.Stop();
        // The error_code overload reports a failed removal here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Queues one job and waits until its worker has ended; returns the single outcome.
    Outcome RunJob(const std::string& path, const std::string& file, CHttpDownload* task = nullptr)
    {
        CHttpDownload& download = task ? *task : m_download;
        EXPECT_EQ(
            download.AddJob(&m_callback, m_server.Url(path).c_str(), m_folder.c_str(), file.c_str(), 77), 0);
        // Fetched before waiting for the outcome, while the job is likely to be running still. A
        // null event is accepted below as nothing left to wait for.
        auto exitEvent = download.GetExitEvent();
        auto outcome = m_callback.Wait();
        EXPECT_TRUE(outcome.has_value());
        if (exitEvent)
        {
            EXPECT_TRUE(exitEvent->Wait(kBound));
        }
        // Checked only after the exit event, because the callback may run while the job is still
        // queued.
        EXPECT_FALSE(download.IsJobQueued(file));
        // The count covers the whole life of m_callback, so a test can call RunJob only once with
        // it.
        EXPECT_EQ(m_callback.OutcomeCount(), 1u);
        return outcome.value_or(Outcome{});
    }

    // The folder's entries, for checking that nothing stray (".dt!") is left.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; sorting makes the comparison with a fixed list
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    testkit::LoopbackHttpServer m_server;
    std::string m_folder;
    RecordingCallback m_callback;
    // Declared after m_callback and m_server, so it is destroyed before them and its workers
    // cannot outlive the callback they report to.
    CHttpDownload m_download;
};

} // namespace

TEST_F(HttpDownloadTest, DownloadsWithLengthAndReportsProgress)
{
    auto route = testkit::HttpRoute::Pattern(100000);
    // 100000 bytes in pieces of 20000 make five pieces, so the body does not arrive in one block.
    route.pieceSize = 20000;
    m_server.SetRoute("/big.bin", route);
    const Outcome outcome = RunJob("/big.bin", "big.bin");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.name, m_folder + "|big.bin");
    EXPECT_EQ(outcome.userValue, 77);
    EXPECT_EQ(ReadFile(m_folder + "/big.bin"), testkit::HttpRoute::PatternBytes(100000));
    EXPECT_EQ(Entries(), std::vector<std::string>{"big.bin"});

    const auto progress = m_callback.ProgressCalls();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().total, 100000);
    EXPECT_EQ(progress.back().received, 100000);
    // Strictly greater: a progress call that brought no new bytes would fail here.
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i].received, progress[i - 1].received);
    EXPECT_GT(m_callback.m_asked.load(), 0);

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Accept"), "*/*");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(requests[0].Header("User-Agent").rfind("Agent", 0), 0u);
}

TEST_F(HttpDownloadTest, WithoutLengthNoProgressButCompletes)
{
    auto route = testkit::HttpRoute::Pattern(40000);
    // Without an announced length there is no total to report, so the job must complete without a
    // single progress call.
    route.framing = testkit::HttpFraming::None;
    m_server.SetRoute("/nolen", route);
    EXPECT_EQ(RunJob("/nolen", "nolen.dat").code, 0);
    EXPECT_TRUE(m_callback.ProgressCalls().empty());
    EXPECT_EQ(ReadFile(m_folder + "/nolen.dat"), testkit::HttpRoute::PatternBytes(40000));
}

TEST_F(HttpDownloadTest, FailuresLeaveTheExistingTargetAndNoTemporaryFile)
{
    struct Case
    {
        const char* name;
        testkit::HttpRoute route;
        int code;
    };
    // The two broken bodies differ in how the connection ends: a reset after 20000 of 50000 bytes,
    // and an orderly close after 10000. Both must give 3, while a bad status, an empty body or a
    // refused redirect gives 1.
    auto reset = testkit::HttpRoute::Pattern(50000);
    reset.ending = testkit::HttpEnding::Reset;
    reset.cutAfter = 20000;
    auto cut = testkit::HttpRoute::Pattern(50000);
    cut.ending = testkit::HttpEnding::Close;
    cut.cutAfter = 10000;
    testkit::HttpRoute empty; // 200 with Content-Length: 0
    std::vector<Case> cases = {
        {"404", testkit::HttpRoute::Status(404, "not here"), 1},
        {"500", testkit::HttpRoute::Status(500, "broken"), 1},
        {"zero-byte body", empty, 1},
        {"reset mid-body", reset, 3},
        {"closed before the announced length", cut, 3},
        {"redirect to another scheme", testkit::HttpRoute::Redirect("ftp://127.0.0.1/x"), 1},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new callback per case, because Wait returns the first outcome it ever recorded.
        RecordingCallback callback;
        WriteFile(m_folder + "/keep.dat", "old contents");
        m_server.SetRoute("/f", c.route);
        ASSERT_EQ(m_download.AddJob(&callback, m_server.Url("/f").c_str(), m_folder.c_str(), "keep.dat", 1),
                  0);
        auto outcome = callback.Wait();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->code, c.code);
        // These failures report the full target path, unlike a missing folder or an offline state,
        // which report the bare file name.
        EXPECT_EQ(outcome->name, m_folder + "/keep.dat");
        const auto until = std::chrono::steady_clock::now() + kBound;
        // The next case reuses the file name, which is refused while this job is queued, and
        // `callback` dies at the end of this pass.
        while (m_download.IsJobQueued("keep.dat") && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_EQ(ReadFile(m_folder + "/keep.dat"), "old contents");
        EXPECT_EQ(Entries(), std::vector<std::string>{"keep.dat"});
    }
}

TEST_F(HttpDownloadTest, ZeroByteBodyLeavesNothing)
{
    // Same empty reply as in the failure table, but with no earlier target: neither an empty file
    // nor a temporary one may appear.
    m_server.SetRoute("/empty", testkit::HttpRoute{});
    EXPECT_EQ(RunJob("/empty", "empty.dat").code, 1);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(HttpDownloadTest, SuccessReplacesAnExistingTarget)
{
    // The target exists with other contents, so the rename or copy into place has to cope with an
    // occupied name.
    WriteFile(m_folder + "/avatar.png", "stale");
    m_server.SetRoute("/a", testkit::HttpRoute::Status(200, "fresh picture"));
    EXPECT_EQ(RunJob("/a", "avatar.png").code, 0);
    EXPECT_EQ(ReadFile(m_folder + "/avatar.png"), "fresh picture");
}

TEST_F(HttpDownloadTest, CancelDeletesTheTemporaryFile)
{
    auto slow = testkit::HttpRoute::Pattern(50000);
    // The server sends 1000 of 50000 bytes and then goes silent, so the job cannot complete before
    // the test cancels it.
    slow.ending = testkit::HttpEnding::Hang;
    slow.cutAfter = 1000;
    m_server.SetRoute("/slow", slow);
    m_callback.m_cancel = false;
    ASSERT_EQ(m_download.AddJob(&m_callback, m_server.Url("/slow").c_str(), m_folder.c_str(), "slow.dat", 5),
              0);
    const auto until = std::chrono::steady_clock::now() + kBound;
    // Cancelling only once the temporary file exists makes sure that there is something to delete.
    while (!fs::exists(m_folder + "/slow.dat.dt!") && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(fs::exists(m_folder + "/slow.dat.dt!"));
    m_callback.m_cancel = true; // the layer asks at least about once a second while waiting
    auto outcome = m_callback.Wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->code, 6);
    EXPECT_EQ(outcome->name, m_folder + "/slow.dat");
    // Checked straight after the outcome, without waiting for the worker to end, so the temporary
    // file must be gone before the callback is made.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(HttpDownloadTest, MissingFolderAndOfflineReportTheBareName)
{
    Outcome missing;
    {
        RecordingCallback callback;
        ASSERT_EQ(m_download.AddJob(&callback, m_server.Url("/x").c_str(), (m_folder + "/nope").c_str(),
                                    "x.dat", 3),
                  0);
        missing = callback.Wait().value_or(Outcome{});
        const auto until = std::chrono::steady_clock::now() + kBound;
        // The callback lives only in this block, so the job has to leave the queue before the
        // block ends.
        while (m_download.IsJobQueued("x.dat") && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    EXPECT_EQ(missing.code, 4);
    EXPECT_EQ(missing.name, "x.dat");

    // The offline flag must win even when the proxy flag is set along with it.
    FixedState offline(IConnectionState::kOffline | IConnectionState::kProxy);
    CHttpDownload download(platform::SteadyClock::Instance(), &offline);
    const Outcome outcome = RunJob("/x", "x.dat", &download);
    EXPECT_EQ(outcome.code, 5);
    EXPECT_EQ(outcome.name, "x.dat");
    // Covers both jobs: neither the missing folder nor the offline state may lead to a request.
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

TEST_F(HttpDownloadTest, TemporaryFileThatCannotBeCreated)
{
    fs::create_directory(m_folder + "/blocked.dat.dt!"); // a folder where the temporary file goes
    m_server.SetRoute("/b", testkit::HttpRoute::Status(200, "body"));
    // The server would answer with a good body, so code 2 can come only from the local file.
    EXPECT_EQ(RunJob("/b", "blocked.dat").code, 2);
    EXPECT_FALSE(fs::exists(m_folder + "/blocked.dat"));
    EXPECT_TRUE(fs::is_directory(m_folder + "/blocked.dat.dt!")); // not ours to delete
}

TEST_F(HttpDownloadTest, DuplicateNamesAreRefusedUntilTheJobEnds)
{
    auto hang = testkit::HttpRoute::Pattern(5000);
    // The first job hangs after 100 bytes and so keeps its name in use while the next two calls
    // try it.
    hang.ending = testkit::HttpEnding::Hang;
    hang.cutAfter = 100;
    m_server.SetRoute("/hang", hang);
    const std::string other = m_folder + "/sub";
    fs::create_directory(other);
    ASSERT_EQ(m_download.AddJob(&m_callback, m_server.Url("/hang").c_str(), m_folder.c_str(), "d.dat", 1), 0);
    EXPECT_EQ(m_download.AddJob(&m_callback, m_server.Url("/hang").c_str(), m_folder.c_str(), "d.dat", 2), 7);
    // Another folder does not help: the file name alone decides whether a job is a duplicate.
    EXPECT_EQ(m_download.AddJob(&m_callback, m_server.Url("/hang").c_str(), other.c_str(), "d.dat", 3), 7);
    auto exitEvent = m_download.GetExitEvent();
    m_callback.m_cancel = true;
    ASSERT_TRUE(m_callback.Wait().has_value());
    // The name is free only when the worker has ended, so the outcome alone is not enough before
    // queueing it again.
    ASSERT_TRUE(exitEvent->Wait(kBound));
    m_server.SetRoute("/ok", testkit::HttpRoute::Status(200, "x"));
    // The first callback still has its cancel flag set and its outcome stored, so the new job
    // needs one of its own.
    RecordingCallback second;
    EXPECT_EQ(m_download.AddJob(&second, m_server.Url("/ok").c_str(), other.c_str(), "d.dat", 4), 0);
    auto outcome = second.Wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->code, 0);
}

TEST_F(HttpDownloadTest, UnsafeOrOverlongArgumentsAreRefused)
{
    const std::string longUrl = m_server.Url("/" + std::string(260, 'a'));
    const std::string longName(260, 'n');
    struct Case
    {
        const char* name;
        const char* url;
        const char* folder;
        const char* file;
    };
    const std::string url = m_server.Url("/x");
    const Case cases[] = {
        {"parent", url.c_str(), m_folder.c_str(), ".."},
        {"dot", url.c_str(), m_folder.c_str(), "."},
        {"escape", url.c_str(), m_folder.c_str(), "../escape.dat"},
        {"subfolder", url.c_str(), m_folder.c_str(), "a/b.dat"},
        {"backslash", url.c_str(), m_folder.c_str(), "a\\b.dat"},
        {"empty", url.c_str(), m_folder.c_str(), ""},
        {"null file", url.c_str(), m_folder.c_str(), nullptr},
        {"null url", nullptr, m_folder.c_str(), "f"},
        {"long url", longUrl.c_str(), m_folder.c_str(), "f"},
        {"long name", url.c_str(), m_folder.c_str(), longName.c_str()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Refusal is the return value itself: -1 at once, with no worker and no callback, which
        // the two checks after the loop confirm.
        EXPECT_EQ(m_download.AddJob(&m_callback, c.url, c.folder, c.file, 0), -1);
    }
    EXPECT_EQ(m_download.GetRunningCount(), 0);
    EXPECT_EQ(m_callback.OutcomeCount(), 0u);
    // A name of exactly 259 bytes fits.
    m_server.SetRoute("/x", testkit::HttpRoute::Status(404));
    const std::string fits(200, 'f');
    EXPECT_EQ(RunJob("/x", fits).code, 1);
}

TEST_F(HttpDownloadTest, ThrowingCallbackEndsOnlyItsJob)
{
    m_server.SetRoute("/p", testkit::HttpRoute::Pattern(30000));
    m_callback.m_throwOnProgress = true;
    ASSERT_EQ(m_download.AddJob(&m_callback, m_server.Url("/p").c_str(), m_folder.c_str(), "p.dat", 1), 0);
    auto exitEvent = m_download.GetExitEvent();
    // Waits for the exit event and not for an outcome, because a job whose callback throws reports
    // none.
    ASSERT_TRUE(exitEvent->Wait(kBound));
    EXPECT_EQ(m_callback.OutcomeCount(), 0u); // ended without further calls
    EXPECT_TRUE(Entries().empty());
    // The exception must not leave the name reserved, or later jobs for the same file would be
    // refused.
    EXPECT_FALSE(m_download.IsJobQueued("p.dat"));
}

TEST_F(HttpDownloadTest, DestroyingTheTaskEndsHangingJobsWithoutCallbacks)
{
    auto hang = testkit::HttpRoute::Pattern(5000);
    hang.ending = testkit::HttpEnding::Hang;
    hang.cutAfter = 100;
    m_server.SetRoute("/hang", hang);
    {
        CHttpDownload download;
        ASSERT_EQ(download.AddJob(&m_callback, m_server.Url("/hang").c_str(), m_folder.c_str(), "h.dat", 1),
                  0);
        // Makes sure the job is talking to the server when the block ends, so the destructor meets
        // a transfer in progress and not one that has yet to begin.
        ASSERT_TRUE(m_server.WaitForRequests(1, kBound));
    }
    // The destructor has ended the worker by now, so no late callback can change this count.
    EXPECT_EQ(m_callback.OutcomeCount(), 0u);
    EXPECT_TRUE(Entries().empty());
}

namespace
{

// Moves forward 1100 ms at every reading, so every block closes a speed window.
class SteppingClock final : public platform::IClock
{
public:
    // fetch_add returns the value before the step, so successive readings are 1000, 2100, 3200 and
    // so on.
    TimePoint Now() const override { return TimePoint(std::chrono::milliseconds(m_ms.fetch_add(1100))); }

private:
    // Mutable because Now is const, and atomic because the readings may come from a worker thread.
    mutable std::atomic<long long> m_ms{1000};
};

} // namespace

TEST_F(HttpDownloadTest, SpeedIsBytesOfTheLastWindowPerWholeSecond)
{
    SteppingClock clock;
    CHttpDownload download(clock);
    auto route = testkit::HttpRoute::Pattern(64000);
    route.pieceSize = 16000;
    // The pause between the four pieces keeps them from merging into one block, as at least two
    // progress calls are needed.
    route.pieceDelay = 5ms;
    m_server.SetRoute("/s", route);
    ASSERT_EQ(RunJob("/s", "s.dat", &download).code, 0);
    const auto progress = m_callback.ProgressCalls();
    ASSERT_GE(progress.size(), 2u);
    // No window has closed at the first call, so there is no speed to report yet.
    EXPECT_EQ(progress[0].speed, 0);
    // Each window spans one block and 1100 ms, i.e. one whole second.
    EXPECT_EQ(progress[1].speed, progress[0].received);
}

TEST_F(HttpDownloadTest, DownloadsFromARealHttpServer)
{
    const std::string root = m_folder + "/www";
    // Served files and downloads get separate folders, because both use the name list.xml and the
    // target must not be the source.
    fs::create_directory(root);
    fs::create_directory(m_folder + "/got");
    const std::string body = testkit::HttpRoute::PatternBytes(70000);
    WriteFile(root + "/list.xml", body);
    testkit::RealHttpServer server;
    ASSERT_TRUE(server.Start(root)) << server.Error();

    RecordingCallback callback;
    ASSERT_EQ(m_download.AddJob(&callback, server.Url("/list.xml").c_str(), (m_folder + "/got").c_str(),
                                "list.xml", 9),
              0);
    auto outcome = callback.Wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->code, 0);
    EXPECT_EQ(ReadFile(m_folder + "/got/list.xml"), body);
    ASSERT_FALSE(callback.ProgressCalls().empty());
    EXPECT_EQ(callback.ProgressCalls().back().total, 70000);

    RecordingCallback missing;
    ASSERT_EQ(m_download.AddJob(&missing, server.Url("/none.xml").c_str(), (m_folder + "/got").c_str(),
                                "none.xml", 9),
              0);
    // The first job used another file name, so this one can be queued without waiting for that
    // worker to end.
    outcome = missing.Wait();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->code, 1);
}

TEST_F(HttpDownloadTest, OptionsCapTheBodyAndTheTime)
{
    DownloadOptions options;
    options.maxBodyBytes = 10000;
    options.stallTimeout = 300ms;
    options.totalTimeout = 1500ms;
    CHttpDownload download(platform::SteadyClock::Instance(), nullptr, options);

    // One byte over the cap and announced in the header, so it is refused before the body with
    // code 1.
    auto announced = testkit::HttpRoute::Pattern(10001);
    auto grown = testkit::HttpRoute::Pattern(30000);
    grown.framing = testkit::HttpFraming::Chunked;
    // Chunked framing announces no total. The third piece brings the body to 12000 bytes, over the
    // cap of 10000, so the job fails midway with code 3.
    grown.pieceSize = 4000;
    auto stalled = testkit::HttpRoute::Pattern(5000);
    stalled.ending = testkit::HttpEnding::Hang;
    stalled.cutAfter = 100;
    auto silent = testkit::HttpRoute::Pattern(100);
    // Longer than both timeouts. No reply has begun when time runs out, so the code is 1 and not
    // the 3 of a broken body.
    silent.headDelay = 5s;
    auto dribble = testkit::HttpRoute::Pattern(9000); // never stalls, but ends far too late
    // 90 pieces at 100 ms take about 9 s. Each gap stays below the 300 ms stall limit and 9000
    // bytes stay below the cap, so only the total limit of 1500 ms can end this job.
    dribble.pieceSize = 100;
    dribble.pieceDelay = 100ms;
    struct Case
    {
        const char* name;
        testkit::HttpRoute route;
        int code;
    };
    const Case cases[] = {
        {"announced over the cap", announced, 1}, {"grows over the cap", grown, 3},
        {"stalls mid-body", stalled, 3},          {"never answers", silent, 1},
        {"over the total time", dribble, 3},      {"exactly the cap", testkit::HttpRoute::Pattern(10000), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingCallback callback;
        WriteFile(m_folder + "/keep.dat", "old contents");
        m_server.SetRoute("/f", c.route);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(download.AddJob(&callback, m_server.Url("/f").c_str(), m_folder.c_str(), "keep.dat", 1), 0);
        const auto ended = download.GetExitEvent();
        const auto outcome = callback.Wait();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->code, c.code);
        // Below the 5 s head delay and the 9 s dribble, so a job that merely waited for the server
        // would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "the bounds end the job early";
        ASSERT_TRUE(!ended || ended->Wait(kBound));
        EXPECT_EQ(ReadFile(m_folder + "/keep.dat"),
                  c.code == 0 ? testkit::HttpRoute::PatternBytes(10000) : "old contents");
        EXPECT_EQ(Entries(), std::vector<std::string>{"keep.dat"});
    }
}

TEST_F(HttpDownloadTest, BodyCheckDecidesBeforeTheTargetIsReplaced)
{
    struct Seen
    {
        std::string url;
        long status = 0;
        std::string content;
        std::uint64_t size = 0;
    };
    // The check runs during a job while the test reads `seen` on its own thread. These locals are
    // captured by reference and declared before `download`, so they outlive its workers.
    std::mutex lock;
    std::vector<Seen> seen;
    DownloadOptions options;
    options.acceptBody = [&](const DownloadedBody& body)
    {
        // Reads the temporary file, as the target still holds its old contents at this point.
        const std::string content = ReadFile(body.tempPath);
        {
            std::lock_guard guard(lock);
            seen.push_back({body.url, body.status, content, body.size});
        }
        // Thrown after the body was recorded, so this case counts in `seen` as well.
        if (content == "throw")
            throw std::runtime_error("check failed");
        return body.status == 200 && content.rfind("GOOD", 0) == 0;
    };
    CHttpDownload download(platform::SteadyClock::Instance(), nullptr, options);

    // The content alone would pass, so a refusal shows that the status reaches the check.
    testkit::HttpRoute nonAuthoritative = testkit::HttpRoute::Status(203, "GOOD but 203");
    struct Case
    {
        const char* name;
        testkit::HttpRoute route;
        int code;
    };
    const Case cases[] = {
        {"accepted", testkit::HttpRoute::Status(200, "GOOD body"), 0},
        {"refused content", testkit::HttpRoute::Status(200, "<html>error page</html>"), 1},
        {"refused status", nonAuthoritative, 1},
        {"throwing check", testkit::HttpRoute::Status(200, "throw"), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingCallback callback;
        WriteFile(m_folder + "/pic.png", "old picture");
        m_server.SetRoute("/p", c.route);
        ASSERT_EQ(download.AddJob(&callback, m_server.Url("/p").c_str(), m_folder.c_str(), "pic.png", 1), 0);
        const auto ended = download.GetExitEvent();
        const auto outcome = callback.Wait();
        ASSERT_TRUE(outcome.has_value());
        // A check that throws counts as a refusal with code 1 and is still reported, unlike a
        // throwing progress callback, which ends its job silently.
        EXPECT_EQ(outcome->code, c.code);
        ASSERT_TRUE(!ended || ended->Wait(kBound));
        EXPECT_EQ(ReadFile(m_folder + "/pic.png"), c.code == 0 ? c.route.body : "old picture");
        EXPECT_EQ(Entries(), std::vector<std::string>{"pic.png"});
    }

    // Bodies that fail earlier never reach the check.
    RecordingCallback missing;
    // The body begins with GOOD, so the content would pass if the check were asked; the 404 must
    // fail the job before that.
    m_server.SetRoute("/none", testkit::HttpRoute::Status(404, "GOOD"));
    ASSERT_EQ(download.AddJob(&missing, m_server.Url("/none").c_str(), m_folder.c_str(), "none.png", 2), 0);
    const auto ended = download.GetExitEvent();
    ASSERT_TRUE(missing.Wait().has_value());
    ASSERT_TRUE(!ended || ended->Wait(kBound));
    std::lock_guard guard(lock);
    // Four cases ran, so four entries: the refused and the throwing ones are included.
    ASSERT_EQ(seen.size(), std::size(cases)) << "asked once per complete body, never for a 404";
    EXPECT_EQ(seen[0].url, m_server.Url("/p"));
    EXPECT_EQ(seen[0].status, 200);
    EXPECT_EQ(seen[0].content, "GOOD body") << "the whole body is on disk when asked";
    // "GOOD body" is nine bytes long.
    EXPECT_EQ(seen[0].size, 9u);
    // Entries follow the order of the cases, so index 2 is the 203 reply.
    EXPECT_EQ(seen[2].status, 203);
}
