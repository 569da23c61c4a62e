/*
 * Checks how reports are queued, turned into addresses and sent by a worker thread. A test writes
 * httpcall.ini into a temporary folder, creates a CHttpCall on that folder, loads the settings and
 * then adds calls. Most tests that send replace the network with a scripted sender or use a web
 * server on loopback. Since sending happens on another thread, results are awaited with a time
 * bound and never assumed right after AddCall.
 */
#include "room/window/HttpCall.h"

#include "platform/Text.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using room::CHttpCall;
using room::HttpCallSettings;

namespace
{

// Waits (bounded) for a condition another thread makes true.
template <typename F> bool WaitFor(F done, std::chrono::milliseconds bound = 10s)
{
    // The steady clock keeps the bound right when the system time is changed. The condition is
    // tried before the deadline is looked at, so it runs at least once.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A sender that records the addresses, answers from a script and can hold a call until released.
struct FakeSender
{
    // Guards the fields below, which the worker thread and the test both use. Scripts are filled
    // in before the CHttpCall exists and so need no lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> urls; // in order of sending
    std::vector<bool> results;     // answers of the calls, in order; true when none left
    bool gateClosed = false;       // holds each call until opened
    std::size_t inFlight = 0;      // calls waiting at the gate

    CHttpCall::Sender Make()
    {
        // The sender keeps a pointer to this object, so the FakeSender has to outlive the
        // CHttpCall. The tests declare it first, which makes it the last to be destroyed.
        return [this](const std::string& url, const std::function<bool()>& cancelled)
        {
            std::unique_lock lock(mutex);
            // The address is recorded before the gate, so a test can see a call that is still
            // being held.
            urls.push_back(url);
            ++inFlight;
            changed.notify_all();
            // Waiting releases the mutex, so the test can still read the fields and open the gate.
            // The 10 s bound keeps a gate that nobody opens from hanging the run; after it the
            // call goes on as if opened.
            changed.wait_for(lock, 10s, [&] { return !gateClosed || cancelled(); });
            --inFlight;
            // The number of recorded addresses picks the answer: the first call makes the size 1
            // and takes results[0]. This relies on calls coming one at a time. The cast turns the
            // vector<bool> proxy into a real bool, so both returns have the same type.
            if (urls.size() <= results.size())
                return static_cast<bool>(results[urls.size() - 1]);
            return true;
        };
    }
    std::vector<std::string> Urls()
    {
        // Returns a copy made under the lock, since the worker may append while the test compares.
        std::lock_guard lock(mutex);
        return urls;
    }
    void Open()
    {
        // Changing the flag under the mutex ensures that a sender about to wait can't miss the
        // notification.
        std::lock_guard lock(mutex);
        gateClosed = false;
        changed.notify_all();
    }
};

// Returns the folder's path, so the call can stand directly as the constructor argument of
// CHttpCall.
std::string WriteIni(testkit::TempFolder& folder, const std::string& body)
{
    EXPECT_TRUE(folder.Write("httpcall.ini", body));
    return folder.Path();
}

} // namespace

TEST(HttpCall, ReportsGoOutInOrderOnceAndUnknownTypesAreDropped)
{
    testkit::TempFolder folder("httpcall");
    FakeSender fake;
    CHttpCall calls(WriteIni(folder, "[type0]\nserver=report.example\nport=8080\npage=err.asp\n"),
                    fake.Make());
    calls.LoadConfig("httpcall.ini");
    calls.AddCall(0, "userid=1&roomid=2&errorcode=3");
    // Only type 0 has settings. Placed between two valid reports, this one would show up in the
    // list if it were sent.
    calls.AddCall(5, "dropped=1");
    calls.AddCall(0, "userid=1&roomid=2&errorcode=9");
    // An address is recorded while its call is still running, so the queue is awaited as well.
    ASSERT_TRUE(WaitFor([&] { return fake.Urls().size() == 2 && calls.QueuedCount() == 0; }));
    EXPECT_EQ(fake.Urls(),
              (std::vector<std::string>{"http://report.example:8080/err.asp?userid=1&roomid=2&errorcode=3",
                                        "http://report.example:8080/err.asp?userid=1&roomid=2&errorcode=9"}));
    EXPECT_EQ(calls.GetRunningCount(), 1) << "one worker for every report";
}

TEST(HttpCall, AFailedReportHoldsTheQueueUntilTheNextCall)
{
    testkit::TempFolder folder("httpcall");
    FakeSender fake;
    // Only the first call fails. The gate is closed before the worker can exist, so "a" can't slip
    // through early.
    fake.results = {false, true, true, true};
    fake.gateClosed = true;
    CHttpCall calls(WriteIni(folder, "[type0]\nserver=127.0.0.1\npage=p\n"), fake.Make());
    calls.LoadConfig("httpcall.ini");
    calls.AddCall(0, "a");
    // "a" must be at the gate before "b" and "c" are added. Otherwise it could fail first, and
    // adding "b" would already release the queue.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            std::lock_guard l(fake.mutex);
            return fake.inFlight == 1;
        }));
    calls.AddCall(0, "b");
    calls.AddCall(0, "c");
    fake.Open(); // "a" fails
    ASSERT_TRUE(WaitFor([&] { return calls.IsHeld(); }));
    EXPECT_EQ(calls.QueuedCount(), 2u) << "b and c wait for the next report";
    EXPECT_EQ(fake.Urls().size(), 1u);
    // A new report ends the hold. "b", "c" and "d" then go out in order, which makes four
    // addresses with "a" and not five.
    calls.AddCall(0, "d");
    ASSERT_TRUE(WaitFor([&] { return fake.Urls().size() == 4 && calls.QueuedCount() == 0; }));
    const auto urls = fake.Urls();
    EXPECT_EQ(urls[0], "http://127.0.0.1:80/p?a") << "the failed one is not sent again";
    EXPECT_EQ(urls[1], "http://127.0.0.1:80/p?b");
    EXPECT_EQ(urls[3], "http://127.0.0.1:80/p?d");
}

TEST(HttpCall, SettingsFromTheIniFile)
{
    struct Case
    {
        const char* name;
        const char* ini; // null: no file
        const char* server;
        int port;
        const char* page;
    };
    // Without a file or section, type 0 still exists, with an empty server and port 80. Long texts
    // keep 23 characters of the server (a to w) and 63 of the page.
    const Case cases[] = {
        {"no file", nullptr, "", 80, ""},
        {"empty section", "[other]\nserver=x\n", "", 80, ""},
        {"full", "[type0]\nserver=10.0.0.5\nport=8080\npage=a/b.asp\n", "10.0.0.5", 8080, "a/b.asp"},
        {"long texts are cut to their fields",
         "[type0]\nserver=abcdefghijklmnopqrstuvwxyz.example\npage="
         "0123456789012345678901234567890123456789012345678901234567890123456789\n",
         "abcdefghijklmnopqrstuvw", 80, "012345678901234567890123456789012345678901234567890123456789012"},
        {"port 0 kept as read", "[type0]\nserver=h\nport=0\n", "h", 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder("httpcall");
        if (c.ini)
            WriteIni(folder, c.ini);
        CHttpCall calls(folder.Path(), [](const std::string&, const std::function<bool()>&) { return true; });
        calls.LoadConfig("httpcall.ini");
        HttpCallSettings s;
        ASSERT_TRUE(calls.GetSettings(0, s));
        EXPECT_STREQ(s.server, c.server);
        EXPECT_EQ(s.port, c.port);
        EXPECT_STREQ(s.page, c.page);
        EXPECT_FALSE(calls.GetSettings(1, s)) << "only type 0 is read";
    }
    CHttpCall refused(testkit::TempFolder("httpcall").Path());
    // A name that leads out of the folder is refused and leaves no settings at all, unlike a
    // missing file, which gives the defaults.
    refused.LoadConfig("../httpcall.ini");
    HttpCallSettings s;
    EXPECT_FALSE(refused.GetSettings(0, s));
}

TEST(HttpCall, AddressesOfReports)
{
    auto settings = [](const char* server, int port, const char* page)
    {
        HttpCallSettings s;
        std::strncpy(s.server, server, sizeof(s.server) - 1);
        s.port = port;
        std::strncpy(s.page, page, sizeof(s.page) - 1);
        return s;
    };
    // The two characters become the bytes B7 BF BC E4, which the expected address shows as percent
    // escapes.
    const std::string gbk = platform::Utf8ToGbk("房间").value();
    struct Case
    {
        const char* name;
        HttpCallSettings s;
        std::string query;
        std::string url;
    };
    // Ports of 0 and below become 80. A percent sign stays as it is, so %41 isn't escaped twice,
    // but "#" has to become %23 because it would otherwise start a fragment, which isn't sent to
    // the server. The question mark is written even when page and query are empty.
    const Case cases[] = {
        {"port 8080", settings("h.example", 8080, "r.asp"), "userid=1&roomid=2&errorcode=3",
         "http://h.example:8080/r.asp?userid=1&roomid=2&errorcode=3"},
        {"port 0 is the default", settings("h", 0, "r"), "q=1", "http://h:80/r?q=1"},
        {"negative port is the default", settings("h", -8, "r"), "q=1", "http://h:80/r?q=1"},
        {"blanks and GBK are escaped", settings("h", 80, "r"), "name=a b&room=" + gbk,
         "http://h:80/r?name=a%20b&room=%B7%BF%BC%E4"},
        {"escapes already in the query stay", settings("h", 80, "r"), "x=%41&y=#",
         "http://h:80/r?x=%41&y=%23"},
        {"empty page", settings("h", 81, ""), "", "http://h:81/?"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CHttpCall::BuildUrl(c.s, c.query), c.url);
    }
}

TEST(HttpCall, ReportsReachAWebServer)
{
    // Reports follow the desktop's proxy settings; this one must go straight to loopback.
    testkit::ScopedEnv noProxy1("http_proxy", nullptr), noProxy2("HTTP_PROXY", nullptr),
        noProxy3("all_proxy", nullptr), noProxy4("ALL_PROXY", nullptr);
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    // A 404 still counts as delivered: the second report follows and the queue runs empty.
    server.SetFallback(testkit::HttpRoute::Status(404)); // the answer is not examined
    testkit::TempFolder folder("httpcall");
    {
        CHttpCall calls(WriteIni(folder, "[type0]\nserver=127.0.0.1\nport=" + std::to_string(server.Port()) +
                                             "\npage=report/err.asp\n"));
        calls.LoadConfig("httpcall.ini");
        calls.AddCall(0, "userid=7&roomid=12&errorcode=3");
        calls.AddCall(0, "userid=7&roomid=12&errorcode=9");
        ASSERT_TRUE(server.WaitForRequests(2, 10s));
        // The requests arriving isn't enough, as the worker may still be handling the last answer.
        ASSERT_TRUE(WaitFor([&] { return calls.QueuedCount() == 0; }));
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/report/err.asp?userid=7&roomid=12&errorcode=3");
    EXPECT_EQ(requests[1].target, "/report/err.asp?userid=7&roomid=12&errorcode=9");
    EXPECT_EQ(requests[0].body, "");
}

TEST(HttpCall, WithoutSettingsOrWithAHangingServerTheRoomGoesOn)
{
    testkit::ScopedEnv noProxy1("http_proxy", nullptr), noProxy2("HTTP_PROXY", nullptr),
        noProxy3("all_proxy", nullptr), noProxy4("ALL_PROXY", nullptr);
    testkit::TempFolder folder("httpcall");
    {
        CHttpCall calls(folder.Path()); // no httpcall.ini: an empty server name
        calls.LoadConfig("httpcall.ini");
        calls.AddCall(0, "userid=1&roomid=1&errorcode=3");
        // The failed report puts the queue on hold, and the object is then destroyed in that
        // state.
        EXPECT_TRUE(WaitFor([&] { return calls.IsHeld(); })) << "the report fails and the worker waits";
    }
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start());
    testkit::HttpRoute hang;
    hang.ending = testkit::HttpEnding::Hang;
    // The answer would take 60 s, far beyond the 20 s checked at the end, so a destructor that
    // waited for it would fail the test.
    hang.headDelay = 60s;
    server.SetFallback(hang);
    const auto started = std::chrono::steady_clock::now();
    {
        CHttpCall calls(
            WriteIni(folder, "[type0]\nserver=127.0.0.1\nport=" + std::to_string(server.Port()) + "\n"));
        calls.LoadConfig("httpcall.ini");
        calls.AddCall(0, "q=1");
        // Without this wait the object could be destroyed before the request was sent, and no
        // running exchange would be cancelled.
        ASSERT_TRUE(server.WaitForRequests(1, 10s));
    } // destruction cancels the exchange in flight
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}
