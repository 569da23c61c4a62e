/*
 * Runs the logon module against real local sockets, with the test acting as the server and
 * sometimes as the proxy. Fixture runs Init, Connect and Uninit on a dispatcher thread that stands
 * for the host's, and HostSink turns each callback into a line of text that tests wait for, take
 * and compare. Requests are checked by reading the packets the module sends, replies by writing
 * packets to it. To prove that something did not happen, the tests first force a later event, such
 * as a marker reply or the joining of the threads, and then look at the lines.
 */
#include "net/ketrin/LogonModule.h"
#include "net/packet/PacketHeader.h"
#include "net/relay/tests/ThreadDispatcher.h"
#include "net/wirrand/tests/TestNet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using Lines = std::vector<std::string>;

namespace
{

// Writes down every callback as one line under a lock, since lines come from the host's thread as
// well as from network threads. Tests compare whole lists, so an extra, missing or reordered
// callback fails just as a wrong one does.
class HostSink : public TXR::ILogonModuleSink
{
public:
    // When set, Rec checks that records arrive on this dispatcher's thread.
    nettest::ThreadDispatcher* ui = nullptr;
    std::function<void()> onCmd32;

    // Goes straight to Add without the thread check, because connect and close reports may come on
    // any thread.
    void OnConnect(bool c) override { Add(std::string("connect:") + (c ? "1" : "0")); }
    void OnCmd1(TXR::LogonRecord<504> r, bool ext) override { Rec("cmd1", r, ext ? " ext" : ""); }
    void OnCmd2(const TXR::LogonRecord<516>* r, DWORD ext) override
    {
        Rec("cmd2", *r, " " + std::to_string(ext));
    }
    void OnClose() override { Add("close"); }
    void OnCmd32() override
    {
        // The line is added before the hook runs, so a test that has seen "cmd32" cannot yet
        // assume the hook has finished.
        Add("cmd32");
        if (onCmd32)
            onCmd32();
    }
    void OnCmd36(TXR::LogonRecord<76> r) override { Rec("cmd36", r); }
    void OnCmd34() override { Add("cmd34"); }
    void OnCmd38(TXR::LogonRecord<76> r) override { Rec("cmd38", r); }
    void OnCmd33() override { Add("cmd33"); }
    void OnCmd37(TXR::LogonRecord<76> r) override { Rec("cmd37", r); }
    void OnCmd35(int z) override { Add("cmd35:" + std::to_string(z)); }
    void OnCmd39(TXR::LogonRecord<76> r) override { Rec("cmd39", r); }
    void OnCmd104(TXR::LogonRecord<36> r) override { Rec("cmd104", r); }
    void OnCmd4(TXR::LogonRecord<260> r) override { Rec("cmd4", r); }
    void OnCmd29(TXR::LogonRecord<504> r) override { Rec("cmd29", r); }
    void OnCmd30(const TXR::LogonRecord<516>* r) override { Rec("cmd30", *r); }
    void OnCmd101() override { Add("cmd101"); }
    void OnCmd102() override { Add("cmd102"); }
    void OnCmd46() override { Add("cmd46"); }
    void OnCmd47(const TXR::LogonRecord<516>* r) override { Rec("cmd47", *r); }
    void OnCmd29Ext3(TXR::LogonRecord<512> r) override { Rec("cmd29ext3", r); }
    void OnCmd42(const TXR::LogonRecord<1048>* r) override { Rec("cmd42", *r); }
    void OnCmd1Ext1(TXR::LogonRecord<504> r) override { Rec("cmd1ext1", r); }

    bool WaitFor(const std::string& line)
    {
        return WaitFor(line, [] { return false; });
    }
    // Waits until `line` came or `orElse` holds (re-read at each Wake); true when `line` came.
    bool WaitFor(const std::string& line, const std::function<bool()>& orElse)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // Reads m_lines, so it may be called only with m_lock held, as it is inside the wait and
        // after it.
        const auto came = [&] { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); };
        (void)m_changed.wait_for(hold, nettest::kWait, [&] { return came() || orElse(); });
        // Asked again because the wait also ends on a timeout or through orElse.
        return came();
    }
    // Taking and releasing the lock before notifying closes a gap: a waiter that has just found
    // its condition false still holds the lock until it sleeps, so the notification cannot fall
    // between the two and be lost.
    void Wake()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
        }
        m_changed.notify_all();
    }
    // Empties the list as it returns it, so the next comparison sees only newer lines.
    Lines Take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::exchange(m_lines, {});
    }

private:
    // Records "name size=N first=X zeroTail" where zeroTail says the bytes past the 3-byte
    // test bodies are all zero.
    template <std::size_t N>
    void Rec(const char* name, const TXR::LogonRecord<N>& r, const std::string& extra = "")
    {
        // Starts at 3 because the test bodies are 3 bytes long; a nonzero byte after them turns
        // "zero" into "dirty".
        bool zeroTail = true;
        for (std::size_t i = 3; i < N; ++i)
            zeroTail = zeroTail && r.bytes[i] == 0;
        // A wrong thread adds a line of its own, which makes the list comparison in the test fail.
        if (ui && !ui->IsDispatcherThread())
            Add("error:not on the host thread");
        // A reply 2 with ExtCmd 7 and a body of 0xFF bytes reads "cmd2 7 size=516 first=255 zero".
        Add(std::string(name) + extra + " size=" + std::to_string(N) +
            " first=" + std::to_string(r.bytes[0]) + (zeroTail ? " zero" : " dirty"));
    }
    void Add(std::string line)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_lines.push_back(std::move(line));
        }
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    Lines m_lines;
};

// Owns a module together with its host thread, sink and listening server. The module borrows ui
// and sink, so the destructor body shuts it down while both members still exist.
struct Fixture
{
    nettest::ThreadDispatcher ui;
    HostSink sink;
    TXR::ILogonModule* module = CreateKetrin();
    nettest::Listener listener;
    int server = -1;

    Fixture()
    {
        sink.ui = &ui;
        bool ok = false;
        ui.Run([&] { ok = module->Init(&sink, &ui); });
        EXPECT_TRUE(ok);
    }
    // Makes a connected link and leaves the sink's list empty, so each test starts counting after
    // "connect:1". It may be called again on the same fixture once the old server socket has been
    // closed.
    void Link()
    {
        EXPECT_TRUE(module->SetServer("127.0.0.1", listener.Port(), 0));
        bool ok = false;
        // Run returns after the function has finished, which is why ok can be read right away.
        ui.Run([&] { ok = module->Connect(); });
        EXPECT_TRUE(ok);
        server = listener.Accept();
        ASSERT_GE(server, 0);
        EXPECT_TRUE(sink.WaitFor("connect:1"));
        sink.Take();
    }
    // Reads one packet from the module: {header, body}.
    std::pair<PacketHeader, std::vector<std::uint8_t>> ReadPacket()
    {
        // Size counts the 12-byte header too: a SendCmd24 packet says 56, so 44 body bytes follow.
        // A packet of 12 has no body, and nothing more is read.
        const auto head = nettest::ReadExactly(server, 12);
        PacketHeader h;
        platform::ByteReader r(head.data(), head.size());
        EXPECT_TRUE(net::DecodePacketHeader(r, h));
        return {h, h.Size > 12 ? nettest::ReadExactly(server, h.Size - 12) : std::vector<std::uint8_t>{}};
    }
    ~Fixture()
    {
        // Uninit belongs to the host's thread, so it runs there before the last reference is
        // released from this one.
        ui.Run([&] { module->Uninit(); });
        module->Release();
        if (server >= 0)
            ::close(server);
    }
};

// A record of one repeated byte, so the first body byte on the wire tells which row sent it.
template <std::size_t N> TXR::LogonRecord<N> Filled(BYTE value)
{
    TXR::LogonRecord<N> r;
    std::memset(r.bytes, value, N);
    return r;
}

} // namespace

TEST(LogonModule, QueryInterfaceAndReferenceCount)
{
    TXR::ILogonModule* m = CreateKetrin();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->QueryInterface(&TXR::IID_ILogonModule, 0x01010000), m);
    EXPECT_EQ(m->QueryInterface(&IID_IUnknownEx, 0x01010000), m);
    // The same interface with a different version is refused.
    EXPECT_EQ(m->QueryInterface(&TXR::IID_ILogonModule, 0x01010100), nullptr);
    // Zero after one Release shows that CreateKetrin gave exactly one reference and that the
    // successful QueryInterface calls added none.
    EXPECT_EQ(m->Release(), 0);
}

// Sends each request over a single link and reads it back as the server. Requests arrive in the
// order sent, so a row that sent too much or too little would also upset the rows after it.
TEST(LogonModule, RequestSlotTable)
{
    Fixture f;
    f.Link();
    struct Row
    {
        const char* name;
        std::function<bool(TXR::ILogonModule&)> send;
        WORD main;
        DWORD ext;
        std::size_t bodyLen;
        BYTE first;
    };
    // The lengths are exactly what SendRecord demands for modes 0 and 1.
    std::vector<std::uint8_t> rec292(292, 9), rec624(624, 8);
    const Row rows[] = {
        {"SendCmd20", [](auto& m) { return m.SendCmd20(Filled<120>(1)); }, 20, 2, 120, 1},
        {"SendCmd21", [](auto& m) { return m.SendCmd21(Filled<120>(2)); }, 21, 2, 120, 2},
        {"SendCmd41", [](auto& m) { return m.SendCmd41(Filled<1064>(3)); }, 41, 0, 1064, 3},
        {"SendRecord mode 0", [&](auto& m) { return m.SendRecord(rec292.data(), 292, 0); }, 22, 0, 292, 9},
        {"SendRecord mode 1", [&](auto& m) { return m.SendRecord(rec624.data(), 624, 1); }, 45, 0, 624, 8},
        {"SendText mode 0", [](auto& m) { return m.SendText(0, "ignored"); }, 27, 0, 1, 0},
        {"SendCmd101", [](auto& m) { return m.SendCmd101(Filled<36>(4)); }, 101, 0, 36, 4},
        {"SendCmd23", [](auto& m) { return m.SendCmd23(Filled<116>(5)); }, 23, 0, 116, 5},
        {"SendCmd24", [](auto& m) { return m.SendCmd24(Filled<44>(6)); }, 24, 0, 44, 6},
        {"SendCmd25", [](auto& m) { return m.SendCmd25(Filled<76>(7)); }, 25, 0, 76, 7},
        {"SendCmd26", [](auto& m) { return m.SendCmd26(Filled<72>(8)); }, 26, 0, 72, 8},
        {"SendCmd50", [](auto& m) { return m.SendCmd50(Filled<80>(9)); }, 50, 0, 80, 9},
        {"SendCmd102", [](auto& m) { return m.SendCmd102(Filled<84>(10)); }, 102, 2, 84, 10},
        {"SendCmd103", [](auto& m) { return m.SendCmd103(Filled<120>(11)); }, 103, 2, 120, 11},
        {"SendProbe", [](auto& m) { return m.SendProbe(); }, 104, 0, 36, 0x65},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.send(*f.module));
        const auto [h, body] = f.ReadPacket();
        EXPECT_EQ(h.MainCmd, row.main);
        EXPECT_EQ(h.SubCmd, 0);
        EXPECT_EQ(h.ExtCmd, row.ext);
        EXPECT_EQ(h.Flag, 0);
        EXPECT_EQ(h.Version, 'A');
        EXPECT_EQ(h.Size, 12 + row.bodyLen);
        ASSERT_EQ(body.size(), row.bodyLen);
        EXPECT_EQ(body[0], row.first);
    }
    // Refused modes and lengths send nothing.
    EXPECT_FALSE(f.module->SendRecord(rec292.data(), 291, 0));
    // A valid length does not help an unknown mode.
    EXPECT_FALSE(f.module->SendRecord(rec624.data(), 624, 2));
    EXPECT_FALSE(f.module->SendText(2, "x"));
    // Text mode 1: a 624-byte record, zero except the text at offset 36 (at most 19 characters).
    EXPECT_TRUE(f.module->SendText(1, "abcdefghijklmnopqrstuvwxyz"));
    // This is the next packet on the link, so finding MainCmd 44 here also proves that the three
    // refused calls sent nothing.
    const auto [h, body] = f.ReadPacket();
    EXPECT_EQ(h.MainCmd, 44);
    ASSERT_EQ(body.size(), 624u);
    std::vector<std::uint8_t> expected(624, 0);
    // The letters a to s land at offsets 36 to 54; t to z are cut off.
    for (int i = 0; i < 19; ++i)
        expected[36 + i] = static_cast<std::uint8_t>('a' + i);
    EXPECT_EQ(body, expected);
}

// Feeds replies to the module and compares the exact callbacks, including the records' sizes. The
// rows with an empty list hold command numbers the module has no case for; these must pass without
// any callback.
TEST(LogonModule, ReplyDispatchTable)
{
    Fixture f;
    f.Link();
    struct Row
    {
        WORD main;
        DWORD ext;
        Lines expected;
    };
    const Row rows[] = {
        {1, 1, {"cmd1 ext size=504 first=255 zero", "cmd1ext1 size=504 first=255 zero"}},
        {1, 0, {"cmd1 size=504 first=255 zero"}},
        {2, 7, {"cmd2 7 size=516 first=255 zero"}},
        {4, 0, {"cmd4 size=260 first=255 zero"}},
        {29, 0, {"cmd29 size=504 first=255 zero"}},
        {48, 0, {"cmd29 size=504 first=255 zero"}},
        {48, 3, {"cmd29ext3 size=512 first=255 zero"}},
        {30, 0, {"cmd30 size=516 first=255 zero"}},
        {49, 0, {"cmd30 size=516 first=255 zero"}},
        {32, 0, {"cmd32"}},
        {33, 0, {"cmd33"}},
        {34, 0, {"cmd34"}},
        {35, 0, {"cmd35:0"}},
        {36, 0, {"cmd36 size=76 first=255 zero"}},
        {37, 0, {"cmd37 size=76 first=255 zero"}},
        {38, 0, {"cmd38 size=76 first=255 zero"}},
        {39, 0, {"cmd39 size=76 first=255 zero"}},
        {42, 0, {"cmd42 size=1048 first=255 zero"}},
        {47, 0, {"cmd47 size=516 first=255 zero"}},
        {101, 0, {"cmd101"}},
        {102, 0, {"cmd102"}},
        {104, 0, {"cmd104 size=36 first=255 zero"}},
        {0, 0, {}},
        {3, 0, {}},
        {105, 0, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.main);
        // A 3-byte body of 0xFF: the records must be zero past it.
        auto packet = nettest::Packet(row.main, 3, -1, row.ext);
        // The body begins after the 12-byte header.
        std::fill(packet.begin() + 12, packet.end(), 0xFF);
        nettest::WriteAll(f.server, packet);
        // A marker packet (46) behind it proves that everything before has been dispatched.
        nettest::WriteAll(f.server, nettest::Packet(46, 0));
        ASSERT_TRUE(f.sink.WaitFor("cmd46"));
        Lines lines = f.sink.Take();
        // Drops the marker's own line. MainCmd 46 has no row because each round already checks it
        // this way.
        lines.pop_back();
        EXPECT_EQ(lines, row.expected);
    }
}

// Covers both ways a link can end, on one module: first the server closes it, then, after a second
// link, the host does.
TEST(LogonModule, ServerCloseIsReportedOnceAndHostCloseNotAtAll)
{
    Fixture f;
    f.Link();
    ::shutdown(f.server, SHUT_RDWR);
    EXPECT_TRUE(f.sink.WaitFor("close"));
    f.ui.Run([&] { f.module->Close(); }); // joins the network thread: every report is in
    // A single line also shows that the host's Close after the server's adds no second report.
    EXPECT_EQ(f.sink.Take(), Lines{"close"});

    ::close(f.server);
    // Connecting again clears the mark left by the host's Close and arms the close report for the
    // new link, so the silence below comes from the second Close alone.
    f.Link();
    f.ui.Run([&] { f.module->Close(); });
    EXPECT_FALSE(f.module->IsConnected());
    EXPECT_EQ(f.sink.Take(), Lines{});
}

// The network thread has the link's outcome while Connect is between its look at the count of
// outcomes and its pending mark: the outcome must not be counted in that window (Connect would
// then mark as pending a link already reported), or the server's close would never be reported.
// The outcome is held back until Connect has looked, then let go inside the window.
TEST(LogonModule, LinkReportedBeforeConnectReturnsStillReportsTheServerClose)
{
    Fixture f;
    std::mutex lock;
    std::condition_variable changed;
    bool decided = false;
    bool heldBack = false;            // the outcome came only after Connect had looked
    std::atomic<bool> keptOut{false}; // the outcome waited for Connect's decision
    bool reportedInside = false;      // the outcome was reported inside the window
    // The hook forces one order of the two threads: the network thread stops at OutcomeComes until
    // Connect reaches Decided, and Connect then stays in Decided until the outcome has either been
    // reported or been seen waiting.
    TXR::SetConnectStepHook(
        [&](TXR::ConnectStep step)
        {
            switch (step)
            {
            case TXR::ConnectStep::OutcomeComes:
            {
                std::unique_lock<std::mutex> hold(lock);
                // False if Connect never got to its decision within the time limit; the test then
                // fails on heldBack instead of hanging.
                heldBack = changed.wait_for(hold, nettest::kWait, [&] { return decided; });
                break;
            }
            case TXR::ConnectStep::OutcomeWaits:
                // Set before Wake, because the waiter in Decided reads it again when woken.
                keptOut = true;
                f.sink.Wake();
                break;
            case TXR::ConnectStep::Decided:
            {
                // The lock is released before the long wait below, as the network thread needs it
                // to leave its own wait.
                std::unique_lock<std::mutex> hold(lock);
                decided = true;
                hold.unlock();
                changed.notify_all();
                // The network thread goes on now: it reports its outcome here, unless it has to
                // wait for Connect to finish.
                reportedInside = f.sink.WaitFor("connect:1", [&] { return keptOut.load(); });
                break;
            }
            }
        });
    // Removes the hook even if the test ends early. The hook refers to the local variables above,
    // and this object is declared after them, so it is destroyed before they are.
    struct Unhook
    {
        ~Unhook() { TXR::SetConnectStepHook({}); }
    } unhook;
    f.Link();
    // The rest of the test needs no ordering, and the flags written by the hook are read from here
    // on.
    TXR::SetConnectStepHook({});
    EXPECT_TRUE(heldBack) << "the outcome came before Connect looked at the count";
    // Connect holds the module's lock during Decided, so the outcome finds it taken and keptOut is
    // set. Either flag shows that the two threads met inside the window, which the test has to
    // establish before the close below means anything.
    EXPECT_TRUE(reportedInside || keptOut) << "the outcome did not come inside Connect's window";

    ::shutdown(f.server, SHUT_RDWR);
    EXPECT_TRUE(f.sink.WaitFor("close")) << "the server's close was not reported";
    f.ui.Run([&] { f.module->Close(); });
    EXPECT_EQ(f.sink.Take(), Lines{"close"});
}

// A host may shut the module down from within a reply. Uninit then runs on the very thread that a
// network thread may be waiting for, so joining without first closing the relay would hang.
TEST(LogonModule, UninitFromInsideAReplyDoesNotDeadlock)
{
    Fixture f;
    f.Link();
    f.sink.onCmd32 = [&] { EXPECT_TRUE(f.module->Uninit()); };
    nettest::WriteAll(f.server, nettest::Packet(32, 0));
    // A second reply behind the first gives the network thread something to hand over while Uninit
    // is running.
    nettest::WriteAll(f.server, nettest::Packet(33, 0));
    EXPECT_TRUE(f.sink.WaitFor("cmd32"));
    // The empty call needs the host's thread, so it returns only after the reply with Uninit
    // inside has finished.
    f.ui.Run([] {});
    EXPECT_FALSE(f.module->IsConnected());
}

// The rows cover both orders of a scheme list, a plain host:port, an empty list, a port alone, an
// empty entry and a port above 65535, which becomes 0 while the host is kept.
TEST(LogonModule, ProxyListParser)
{
    struct Row
    {
        const char* list;
        int result;
        const char* host;
        int port;
    };
    const Row rows[] = {
        {"http=proxy:8080 https=proxy:8443", 3, "PROXY", 8080},
        {"https=proxy:8443 http=proxy:8080", 3, "PROXY", 8080},
        {"proxy:3128", 3, "PROXY", 3128},
        {"", -1, "", 0},
        {"3128", 3, "", 3128},
        {"http=", 3, "", 0},
        {"host:99999", 3, "HOST", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.list);
        std::string host;
        // Starts at a value no row expects, so an expected 0 shows that the parser really wrote
        // it.
        int port = -5;
        EXPECT_EQ(TXR::ParseProxyList(row.list, "http", host, port), row.result);
        EXPECT_EQ(host, row.host);
        EXPECT_EQ(port, row.port);
    }
}

// Runs the same failing direct connect twice, without and with the fallback, while a working proxy
// is named in the environment. Only the second run may reach the proxy.
TEST(LogonModule, BrowserProxyRetryOnlyWhenEnabled)
{
    // A fake HTTP proxy that accepts the CONNECT and then stays open as the logon server.
    nettest::Listener proxy;
    int closedPort = 0;
    {
        // Listening and then closing yields a port that was free a moment ago, so connecting to it
        // is refused.
        nettest::Listener gone;
        closedPort = gone.Port();
    }
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.Port()) + "/").c_str(), 1);
    {
        Fixture f;
        ASSERT_TRUE(f.module->SetServer("127.0.0.1", closedPort, 0));
        EXPECT_TRUE(f.module->ConnectAsync());
        EXPECT_TRUE(f.sink.WaitFor("connect:0")); // retry not enabled: no proxy contacted
        EXPECT_FALSE(f.module->GetFlag());
    }
    {
        Fixture f;
        f.module->SetBrowserProxyFallback(true);
        ASSERT_TRUE(f.module->SetServer("127.0.0.1", closedPort, 0));
        EXPECT_TRUE(f.module->ConnectAsync());
        // A connection here is the proof of the retry, since the module was given only the closed
        // port.
        const int fd = proxy.Accept();
        ASSERT_GE(fd, 0);
        // The flag is set before the retry's worker starts, so it already holds when the proxy
        // sees the connection.
        EXPECT_TRUE(f.module->GetFlag());
        std::string request;
        // Reads byte by byte so as to stop right after the blank line that ends the request. An
        // empty read means the connection is gone; the check below then fails rather than the loop
        // running on.
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            const auto b = nettest::ReadExactly(fd, 1);
            if (b.empty())
                break;
            request += static_cast<char>(b[0]);
        }
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The request names the real server, not the proxy.
        EXPECT_EQ(request.rfind("CONNECT 127.0.0.1:" + std::to_string(closedPort) + " HTTP/1.1\r\n", 0), 0u);
        nettest::WriteAll(fd, {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '2', '0', '0', ' ', 'O', 'K',
                               '\r', '\n', '\r', '\n'});
        EXPECT_TRUE(f.sink.WaitFor("connect:1"));
        EXPECT_EQ(f.sink.Take(), Lines{"connect:1"}); // the failed direct attempt was not reported
        ::close(fd);
    }
    ::unsetenv("http_proxy");
}

// The one retry through the browser's proxy fails too (the proxy is not there): the host is
// told once, and no further retry follows.
TEST(LogonModule, FailedBrowserProxyRetryIsReportedOnce)
{
    int closedPort = 0;
    int closedProxyPort = 0;
    {
        // Both listeners are open at the same time, so the server and the proxy get different
        // ports.
        nettest::Listener gone;
        nettest::Listener goneProxy;
        closedPort = gone.Port();
        closedProxyPort = goneProxy.Port();
    }
    ::setenv("http_proxy", ("127.0.0.1:" + std::to_string(closedProxyPort)).c_str(), 1);
    {
        Fixture f;
        f.module->SetBrowserProxyFallback(true);
        ASSERT_TRUE(f.module->SetServer("127.0.0.1", closedPort, 0));
        EXPECT_TRUE(f.module->ConnectAsync());
        EXPECT_TRUE(f.sink.WaitFor("connect:0"));
        f.ui.Run([&] { f.module->Uninit(); }); // joins every worker: all reports are in
        // Two failed attempts, one line: the direct failure led to the retry, and only the retry's
        // failure was told.
        EXPECT_EQ(f.sink.Take(), Lines{"connect:0"});
        // The failed retry takes the module out of proxy mode again.
        EXPECT_FALSE(f.module->GetFlag());
    }
    ::unsetenv("http_proxy");
}

// Two failures that must not lead to a retry although the fallback is enabled and the environment
// names a proxy.
TEST(LogonModule, FailuresWithoutRetryTable)
{
    nettest::Listener proxy; // would notice any contact: nothing may connect to it
    int closedPort = 0;
    {
        nettest::Listener gone;
        closedPort = gone.Port();
    }
    ::setenv("http_proxy", ("127.0.0.1:" + std::to_string(proxy.Port())).c_str(), 1);
    struct Row
    {
        const char* name;
        bool async;
        bool configuredProxy;
        bool expectedResult;
    };
    const Row rows[] = {
        // A synchronous failure is reported during Connect, before it is pending: no retry.
        {"Connect, direct", false, false, false},
        // A host-configured proxy is never swapped for the browser's.
        {"ConnectAsync, configured proxy", true, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new module for each row, so no proxy setting or flag carries over.
        Fixture f;
        f.module->SetBrowserProxyFallback(true);
        if (row.configuredProxy)
            f.module->SetProxy("127.0.0.1", closedPort, "", "", 1);
        ASSERT_TRUE(f.module->SetServer("127.0.0.1", closedPort, 0));
        bool result = false;
        f.ui.Run([&] { result = row.async ? f.module->ConnectAsync() : f.module->Connect(); });
        // The synchronous call returns the failure itself, while ConnectAsync returns true once
        // the attempt is under way; both also report "connect:0".
        EXPECT_EQ(result, row.expectedResult);
        EXPECT_TRUE(f.sink.WaitFor("connect:0"));
        f.ui.Run([&] { f.module->Uninit(); }); // joins every worker: all reports are in
        EXPECT_EQ(f.sink.Take(), Lines{"connect:0"});
        EXPECT_FALSE(f.module->GetFlag());
    }
    // A listening socket becomes readable when a connection waits to be accepted. With a timeout
    // of 0, poll only looks, and a result of 0 means that none is waiting.
    pollfd p{proxy.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0); // the browser proxy was never contacted
    ::unsetenv("http_proxy");
}
