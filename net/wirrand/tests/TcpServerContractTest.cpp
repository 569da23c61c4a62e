// The order of a connection's callbacks: OnAccept first and before the id is visible, OnRecv calls
// one at a time, OnClose once and last. Deterministic cases first, then bounded stress runs on
// loopback whose sink checks the order for every id.
#include "net/wirrand/TcpServer.h"
#include "net/wirrand/tests/TestNet.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Set on a test thread while it holds its own lock around server calls: a close report nested
// in such a call would re-enter the sink under that lock.
thread_local bool t_insideServerCall = false;
// Set on the test thread that fills a send queue.
thread_local bool t_filling = false;

// Checks the life of every id and counts violations; optional hooks run inside the callbacks.
class ContractSink : public TXR::TcpServerServiceInterface
{
public:
    TXR::CTcpServerImpl* server = nullptr;
    std::function<void(DWORD)> onAccept;                        // runs inside OnAccept
    std::function<int(DWORD, const PacketHeader&, int)> onRecv; // runs inside OnRecv; its result is returned
    std::function<void(int, const char*)> onLog;                // runs inside OnLog
    std::function<void(DWORD)> onClose;                         // runs inside OnClose
    std::function<void()> onStop;                               // runs inside OnStop
    int yieldsInCallbacks = 0; // widens the windows in which other threads can race a callback

    void OnStart() override {}
    void OnStop() override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_openAtStop.clear();
            for (const auto& [id, life] : m_lives)
            {
                if (life.closing)
                    Violation("OnStop during OnClose", id);
                else if (!life.closed)
                    m_openAtStop.push_back(id);
            }
            ++m_stops;
        }
        m_changed.notify_all();
        if (onStop)
            onStop();
    }
    void OnAccept(DWORD id) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            Life& life = m_lives[id];
            if (life.accepting || life.accepted)
                Violation("OnAccept twice", id);
            life.accepting = true;
            life.acceptThread = std::this_thread::get_id();
        }
        Yield();
        if (onAccept)
            onAccept(id);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            Life& life = m_lives[id];
            life.accepting = false;
            life.accepted = true;
            ++m_accepted;
        }
        m_changed.notify_all();
    }
    int OnRecv(DWORD id, const PacketHeader* h, const void*, int len) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            Life& life = m_lives[id];
            if (!life.accepted)
                Violation("OnRecv before OnAccept returned", id);
            if (life.closed || life.closing)
                Violation("OnRecv during or after OnClose", id);
            if (life.receiving)
                Violation("OnRecv overlaps OnRecv", id);
            life.receiving = true;
        }
        Yield();
        const int result = onRecv ? onRecv(id, *h, len) : 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_lives[id].receiving = false;
            ++m_packets;
        }
        return result;
    }
    void OnClose(DWORD id) override
    {
        if (t_insideServerCall)
            Violation("OnClose nested in a Send, Broadcast or CloseConnection made under the sink's lock",
                      id);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            Life& life = m_lives[id];
            if (life.accepting && life.acceptThread != std::this_thread::get_id())
                Violation("OnClose during OnAccept", id);
            if (!life.accepted && !life.accepting)
                Violation("OnClose without OnAccept", id);
            if (life.closed || life.closing)
                Violation("OnClose twice", id);
            if (life.receiving)
                Violation("OnClose during OnRecv", id);
            life.closing = true;
        }
        m_changed.notify_all();
        Yield();
        if (onClose)
            onClose(id);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            Life& life = m_lives[id];
            life.closing = false;
            life.closed = true;
            ++m_closed;
        }
        m_changed.notify_all();
    }
    void OnLog(int level, const char* text) override
    {
        if (onLog)
            onLog(level, text);
    }

    // A listed or valid id must have finished OnAccept.
    void CheckVisible(DWORD id)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_lives.find(id);
        if (it == m_lives.end() || !it->second.accepted)
            Violation("id visible before OnAccept returned", id);
    }

    // After Stop: every accepted id was closed exactly once (the callbacks already count twice).
    void CheckAllClosed()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& [id, life] : m_lives)
        {
            if (!life.closed)
                Violation("no OnClose", id);
        }
    }

    bool WaitAccepted(int n)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, nettest::kWait, [&] { return m_accepted >= n; });
    }
    bool WaitClosed(int n)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, nettest::kWait, [&] { return m_closed >= n; });
    }
    int Accepted()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_accepted;
    }
    int Closed()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_closed;
    }
    int Packets()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_packets;
    }
    // Waits until the id's OnClose has begun or OnStop has come (bounded); true for the first.
    bool WaitCloseOrStop(DWORD id)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, nettest::kWait,
                           [&]
                           {
                               const auto it = m_lives.find(id);
                               return m_stops > 0 ||
                                      (it != m_lives.end() && (it->second.closing || it->second.closed));
                           });
        const auto it = m_lives.find(id);
        return it != m_lives.end() && (it->second.closing || it->second.closed);
    }
    // The ids accepted but not reported closed when the latest OnStop came (a mode-0 close
    // reports none).
    std::vector<DWORD> OpenAtStop()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_openAtStop;
    }
    std::vector<std::string> Violations()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_violations;
    }

private:
    struct Life
    {
        bool accepting = false;
        bool accepted = false; // OnAccept has returned
        bool receiving = false;
        bool closing = false;
        bool closed = false; // OnClose has returned
        std::thread::id acceptThread;
    };

    // Gives the other threads their chance to race the callback, within a small bound of time:
    // beside a CPU hog a single yield can hand the processor away for a whole time slice, and a
    // storm's thousands of callbacks yielding 20 times each then took minutes.
    void Yield() const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        for (int i = 0; i < yieldsInCallbacks && std::chrono::steady_clock::now() < end; ++i)
            std::this_thread::yield();
    }
    // Under m_lock, except for the nesting check (which only reads a thread_local).
    void Violation(const char* what, DWORD id)
    {
        if (m_violations.size() < 20)
            m_violations.push_back(std::string(what) + " (id " + std::to_string(id) + ")");
        else
            m_violations.back() = "... and more";
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unordered_map<DWORD, Life> m_lives;
    int m_accepted = 0;
    int m_closed = 0;
    int m_packets = 0;
    int m_stops = 0;
    std::vector<DWORD> m_openAtStop;
    std::vector<std::string> m_violations;
};

struct Server
{
    ContractSink sink;
    TXR::CTcpServerImpl server;

    explicit Server(DWORD pool, DWORD buffer = 8192, bool start = true)
    {
        sink.server = &server;
        TXR::TcpServerParam param;
        param.bindAddress = htonl(INADDR_LOOPBACK);
        param.connectionCount = pool;
        param.bufferSize = buffer;
        param.sink = &sink;
        EXPECT_EQ(server.Init(&param), 0);
        if (start)
            EXPECT_EQ(server.Start(), 0);
    }
    int Connect() { return nettest::ConnectLoopback(server.GetListenPort()); }
    // Connects one more link and returns its id once it is listed (0 when it is not, in the bound).
    DWORD ConnectListed(int& fd)
    {
        DWORD before[16];
        const int n = server.EnumConnections(before, 16);
        fd = Connect();
        const auto deadline = Clock::now() + nettest::kWait;
        DWORD now[16];
        while (Clock::now() < deadline)
        {
            const int m = server.EnumConnections(now, 16);
            for (int i = 0; i < m && m > n; ++i)
                if (std::find(before, before + n, now[i]) == before + n)
                    return now[i];
            std::this_thread::yield();
        }
        return 0;
    }
    // The first listed id, once one is listed.
    DWORD WaitListed()
    {
        const auto deadline = Clock::now() + nettest::kWait;
        DWORD id = 0;
        while (server.EnumConnections(&id, 1) == 0 && Clock::now() < deadline)
            std::this_thread::yield();
        return id;
    }
};

// Spins (yielding) until pred holds or the bound passes; for states no callback announces.
template <typename Pred> bool WaitUntil(Pred pred)
{
    const auto deadline = Clock::now() + nettest::kWait;
    while (!pred())
    {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Closes with a reset instead of a FIN.
void ResetClose(int fd)
{
    linger hard{1, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    ::close(fd);
}

// Opens, optionally talks, and drops connections from several threads.
void RunClients(int threads, int perThread, int port, const std::function<void(int fd, int n)>& talk)
{
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t)
    {
        clients.emplace_back(
            [&, t]
            {
                for (int i = 0; i < perThread; ++i)
                {
                    const int fd = nettest::ConnectLoopback(port);
                    if (fd < 0)
                        continue;
                    timeval bound{2, 0}; // a client never waits long for a server that dropped it
                    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
                    talk(fd, t * perThread + i);
                }
            });
    }
    for (auto& c : clients)
        c.join();
}

// Starts the stopped server again: a new link is served, and the Stop after it reports that link
// alone (nothing of the earlier run comes late or twice).
void ExpectRestartServes(Server& s)
{
    s.sink.onClose = nullptr;
    const int closed = s.sink.Closed();
    ASSERT_EQ(s.server.Start(), 0);
    int fd = -1;
    const DWORD id = s.ConnectListed(fd);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(s.server.Send(id, PacketHeader{}, "r", 1), 0);
    EXPECT_EQ(nettest::ReadExactly(fd, 13).size(), 13u);
    EXPECT_EQ(s.server.Stop(), 0);
    EXPECT_EQ(s.sink.Closed(), closed + 1);
    EXPECT_EQ(s.sink.OpenAtStop(), std::vector<DWORD>{});
    ::close(fd);
}

} // namespace

// ---- deterministic cases -----------------------------------------------------------------------

TEST(TcpServerContract, CloseFromAnotherThreadWaitsForTheRunningOnRecv)
{
    Server s(4);
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool inRecv = false;
    bool release = false;
    s.sink.onRecv = [&](DWORD, const PacketHeader&, int)
    {
        std::unique_lock<std::mutex> hold(gateLock);
        inRecv = true;
        gateChanged.notify_all();
        gateChanged.wait_for(hold, nettest::kWait, [&] { return release; });
        return 0;
    };
    const int fd = s.Connect();
    const DWORD id = s.WaitListed();
    nettest::WriteAll(fd, nettest::Packet(1, 10));
    {
        std::unique_lock<std::mutex> hold(gateLock);
        ASSERT_TRUE(gateChanged.wait_for(hold, nettest::kWait, [&] { return inRecv; }));
    }

    EXPECT_EQ(s.server.CloseConnection(id, 1), 0); // returns while OnRecv still runs
    EXPECT_FALSE(s.server.IsConnectionValid(id));
    EXPECT_EQ(s.server.Send(id, PacketHeader{}, nullptr, 0), -1);
    EXPECT_TRUE(nettest::WaitForEof(fd)); // the socket is closed at once...
    EXPECT_EQ(s.sink.Closed(), 0);        // ...and the report waits for OnRecv
    {
        std::lock_guard<std::mutex> hold(gateLock);
        release = true;
    }
    gateChanged.notify_all();
    EXPECT_TRUE(s.sink.WaitClosed(1));
    s.server.Stop();
    EXPECT_EQ(s.sink.Closed(), 1);
    EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
    ::close(fd);
}

TEST(TcpServerContract, ClosesFromInsideTheConnectionsOwnCallbacksAreReportedAfterThem)
{
    const struct
    {
        const char* name;
        bool inAccept;
        int mode;
        int reports;
    } rows[] = {
        {"OnAccept, mode 1", true, 1, 1},
        {"OnRecv, mode 2", false, 2, 1},
        {"OnRecv, mode 0: no report", false, 0, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Server s(2);
        std::atomic<int> closeResult{-1};
        std::atomic<bool> validInside{false};
        std::atomic<bool> stopRefused{false};
        const auto closeSelf = [&](DWORD id)
        {
            validInside = s.server.IsConnectionValid(id); // its own callback sees it live
            stopRefused = s.server.Stop() == -1;          // it would join its own thread
            closeResult = s.server.CloseConnection(id, row.mode);
        };
        if (row.inAccept)
            s.sink.onAccept = closeSelf;
        else
            s.sink.onRecv = [&](DWORD id, const PacketHeader&, int)
            {
                closeSelf(id);
                return 0;
            };
        const int fd = s.Connect();
        if (!row.inAccept)
            nettest::WriteAll(fd, nettest::Packet(1, 0));
        EXPECT_TRUE(nettest::WaitForEof(fd));
        EXPECT_TRUE(WaitUntil([&] { return closeResult.load() == 0; }));
        EXPECT_TRUE(validInside.load());
        EXPECT_TRUE(stopRefused.load());
        if (row.reports > 0)
        {
            EXPECT_TRUE(s.sink.WaitClosed(row.reports));
        }
        EXPECT_TRUE(WaitUntil([&] { return s.server.GetConnectionCount() == 0; }));
        s.server.Stop();
        EXPECT_EQ(s.sink.Closed(), row.reports);
        EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
        ::close(fd);
    }
}

TEST(TcpServerContract, AnIdIsInvisibleToOtherThreadsUntilOnAcceptReturns)
{
    Server s(2);
    std::mutex gateLock;
    std::condition_variable gateChanged;
    DWORD accepting = 0;
    bool release = false;
    s.sink.onAccept = [&](DWORD id)
    {
        std::unique_lock<std::mutex> hold(gateLock);
        accepting = id;
        gateChanged.notify_all();
        gateChanged.wait_for(hold, nettest::kWait, [&] { return release; });
    };
    const int fd = s.Connect();
    DWORD id = 0;
    {
        std::unique_lock<std::mutex> hold(gateLock);
        ASSERT_TRUE(gateChanged.wait_for(hold, nettest::kWait, [&] { return accepting != 0; }));
        id = accepting;
    }
    DWORD listed[2];
    DWORD peer[2];
    EXPECT_EQ(s.server.EnumConnections(listed, 2), 0);
    EXPECT_FALSE(s.server.IsConnectionValid(id));
    EXPECT_FALSE(s.server.GetPeerAddress(id, peer));
    EXPECT_EQ(s.server.Send(id, PacketHeader{}, "x", 1), -1);
    EXPECT_EQ(s.server.Broadcast(PacketHeader{}, "x", 1), 0);
    EXPECT_EQ(s.server.GetConnectionCount(), 1); // the slot is taken all the same

    {
        std::lock_guard<std::mutex> hold(gateLock);
        release = true;
    }
    gateChanged.notify_all();
    EXPECT_EQ(s.WaitListed(), id);
    EXPECT_TRUE(s.server.IsConnectionValid(id));
    EXPECT_EQ(s.server.Send(id, PacketHeader{}, "y", 1), 0);
    const auto bytes = nettest::ReadExactly(fd, 13);
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(bytes[12], 'y'); // the broadcast made during OnAccept never reached it
    s.server.Stop();
    s.sink.CheckAllClosed();
    EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
    ::close(fd);
}

TEST(TcpServerContract, CloseDuringOnAcceptFromAnotherThreadIsReportedAfterIt)
{
    Server s(2);
    std::atomic<bool> closed{false};
    s.sink.onAccept = [&](DWORD id)
    {
        std::thread other([&, id] { closed = s.server.CloseConnection(id, 1) == 0; });
        other.join(); // returns although this OnAccept is still running
    };
    const int fd = s.Connect();
    EXPECT_TRUE(s.sink.WaitClosed(1));
    EXPECT_TRUE(closed.load());
    EXPECT_TRUE(nettest::WaitForEof(fd));
    s.server.Stop();
    EXPECT_EQ(s.sink.Closed(), 1);
    EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
    ::close(fd);
}

TEST(TcpServerContract, OnLogMayCallBackIntoTheServer)
{
    Server s(1, 2100);
    std::atomic<int> countSeenInLog{-1};
    std::atomic<bool> sentFromLog{false};
    DWORD first = 0;
    thread_local int depth = 0;
    s.sink.onLog = [&](int, const char*)
    {
        if (depth > 0)
            return;
        ++depth;
        countSeenInLog = s.server.GetConnectionCount();                // takes the pool lock
        sentFromLog = s.server.SendHeader(first, PacketHeader{}) == 0; // takes the send lock
        --depth;
    };
    const int a = s.Connect();
    first = s.WaitListed();
    ASSERT_NE(first, 0u);

    // Pool exhausted: logged from the accept thread.
    const int b = s.Connect();
    EXPECT_TRUE(nettest::WaitForEof(b));
    EXPECT_TRUE(WaitUntil([&] { return countSeenInLog.load() == 1; }));

    // Send queue full (the client reads nothing): logged from inside Send.
    countSeenInLog = -1;
    std::vector<std::uint8_t> body(2000);
    int lastResult = 0;
    for (int i = 0; i < 10000 && countSeenInLog.load() < 0; ++i)
        lastResult = s.server.Send(first, PacketHeader{}, body.data(), 2000);
    EXPECT_EQ(countSeenInLog.load(), 1);
    EXPECT_EQ(lastResult, -1) << "the packet that did not fit is reported as not sent";
    EXPECT_TRUE(sentFromLog.load());
    s.server.Stop();
    ::close(a);
    ::close(b);
}

// ---- Stop: every close reported before OnStop, whoever requested it --------------------------

TEST(TcpServerContract, StopReportsTheClosesRequestedWhileItClosesTheLinks)
{
    // Stop closes the links in slot order, after the workers have ended. While the first link's
    // OnClose runs, the second link is closed in another way; it is reported before OnStop.
    enum class How
    {
        ThatOnClose,          // the OnClose that Stop reports closes it
        FailingSend,          // another thread's send fails on it: its peer has reset
        OnCloseOnOtherThread, // another thread closes the third link, whose OnClose closes it
    };
    const struct
    {
        const char* name;
        How how;
    } rows[] = {
        {"closed by the OnClose Stop reports", How::ThatOnClose},
        {"a send from another thread fails", How::FailingSend},
        {"closed by an OnClose on another thread", How::OnCloseOnOtherThread},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Server s(4, 2100); // a whole packet fills more than half the send queue: it is written at once
        int fds[3] = {-1, -1, -1};
        DWORD ids[3] = {};
        for (int i = 0; i < 3; ++i)
        {
            ids[i] = s.ConnectListed(fds[i]);
            ASSERT_EQ(ids[i] & ((1u << s.server.GetSlotBits()) - 1), static_cast<DWORD>(i));
        }
        std::atomic<bool> closedMeanwhile{false};
        s.sink.onClose = [&](DWORD id)
        {
            if (id == ids[2] && row.how == How::OnCloseOnOtherThread)
                (void)s.server.CloseConnection(ids[1], 1);
            if (id != ids[0])
                return;
            if (row.how == How::ThatOnClose)
            {
                (void)s.server.CloseConnection(ids[1], 1);
            }
            else if (row.how == How::FailingSend)
            {
                ResetClose(fds[1]);
                fds[1] = -1;
                std::thread other(
                    [&]
                    {
                        // The sends succeed until the reset has reached the server's socket.
                        const std::vector<std::uint8_t> body(2000);
                        const auto deadline = Clock::now() + nettest::kWait;
                        while (Clock::now() < deadline &&
                               s.server.Send(ids[1], PacketHeader{}, body.data(), 2000) == 0)
                        {
                        }
                    });
                other.join();
            }
            else
            {
                std::thread other([&] { (void)s.server.CloseConnection(ids[2], 1); });
                other.join();
            }
            closedMeanwhile = !s.server.IsConnectionValid(ids[1]);
        };
        EXPECT_EQ(s.server.Stop(), 0);
        EXPECT_TRUE(closedMeanwhile.load());
        EXPECT_EQ(s.sink.OpenAtStop(), std::vector<DWORD>{});
        EXPECT_EQ(s.sink.Closed(), 3);
        EXPECT_EQ(s.server.GetConnectionCount(), 0);
        ExpectRestartServes(s);
        EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
}

TEST(TcpServerContract, StopWaitsForAnOnCloseUnderWayElsewhereAndReportsTheLinkItCloses)
{
    Server s(4, 8192, false);
    // The OnClose below hands its close of the second link over to the workers; the hand-over
    // waits until that link's OnClose has begun (Stop reports it) or OnStop has come.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool atHandOver = false;
    s.server.SetHandOverHook(
        [&](DWORD id)
        {
            {
                std::lock_guard<std::mutex> hold(gateLock);
                atHandOver = true;
            }
            gateChanged.notify_all();
            (void)s.sink.WaitCloseOrStop(id);
        });
    ASSERT_EQ(s.server.Start(), 0);
    int fds[2] = {-1, -1};
    const DWORD first = s.ConnectListed(fds[0]);
    const DWORD second = s.ConnectListed(fds[1]);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Mode 2 closes without a shutdown: no socket event lets a worker find the close first.
    s.sink.onClose = [&](DWORD id)
    {
        if (id == first)
            (void)s.server.CloseConnection(second, 2);
    };
    std::thread other([&] { (void)s.server.CloseConnection(first, 1); }); // its OnClose runs there
    {
        std::unique_lock<std::mutex> hold(gateLock);
        EXPECT_TRUE(gateChanged.wait_for(hold, nettest::kWait, [&] { return atHandOver; }));
    }
    EXPECT_EQ(s.server.Stop(), 0); // begins while that OnClose is under way
    other.join();
    EXPECT_EQ(s.sink.OpenAtStop(), std::vector<DWORD>{});
    EXPECT_EQ(s.sink.Closed(), 2);
    EXPECT_EQ(s.server.GetConnectionCount(), 0);
    ExpectRestartServes(s);
    EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(TcpServerContract, StopReturnsOnlyOnceTheLastSlotIsBackInThePool)
{
    using Step = TXR::CTcpServerImpl::Step;
    Server s(2, 8192, false);
    // A close reported on a test thread is held where its slot is marked free but not yet back in
    // the pool, until Stop waits for that slot (or, when it does not, until Stop has returned).
    std::mutex gateLock;
    std::condition_variable gateChanged;
    DWORD link = 0;
    bool held = false;
    bool release = false;
    s.server.SetStepHook(
        [&](Step step, DWORD id)
        {
            std::unique_lock<std::mutex> hold(gateLock);
            if (step == Step::StopAwaitsSlot)
            {
                release = true;
                gateChanged.notify_all();
                return;
            }
            if (id == 0 || id != link)
                return;
            held = true;
            gateChanged.notify_all();
            gateChanged.wait_for(hold, nettest::kWait, [&] { return release; });
        });
    ASSERT_EQ(s.server.Start(), 0);
    int fd = -1;
    const DWORD id = s.ConnectListed(fd);
    ASSERT_NE(id, 0u);
    {
        std::lock_guard<std::mutex> hold(gateLock);
        link = id;
    }
    std::thread closer([&] { (void)s.server.CloseConnection(id, 1); }); // reports the close there
    {
        std::unique_lock<std::mutex> hold(gateLock);
        EXPECT_TRUE(gateChanged.wait_for(hold, nettest::kWait, [&] { return held; }));
    }
    int inUseAtOnStop = -1;
    s.sink.onStop = [&] { inUseAtOnStop = s.server.GetConnectionCount(); };
    EXPECT_EQ(s.server.Stop(), 0);
    const int inUseAfterStop = s.server.GetConnectionCount();
    {
        std::lock_guard<std::mutex> hold(gateLock);
        release = true;
    }
    gateChanged.notify_all();
    closer.join();
    EXPECT_EQ(inUseAtOnStop, 0);
    EXPECT_EQ(inUseAfterStop, 0);
    EXPECT_EQ(s.sink.Closed(), 1);
    EXPECT_EQ(s.sink.OpenAtStop(), std::vector<DWORD>{});
    s.sink.onStop = nullptr;
    s.server.SetStepHook(nullptr);
    ExpectRestartServes(s);
    EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
    ::close(fd);
}

TEST(TcpServerContract, AHandOverLateForStopIsLeftToStopAndWritesNoDescriptor)
{
    Server s(2, 2100, false);
    // A send from a test thread finds the queue full; the log of it, on that thread, closes the
    // link: a close handed over to the workers, held up until Stop has returned. Mode 2 closes
    // without a shutdown: no socket event lets a worker find the close first.
    std::atomic<DWORD> link{0};
    std::atomic<bool> closedFromLog{false};
    s.sink.onLog = [&](int, const char*)
    {
        if (t_filling && !closedFromLog.exchange(true))
            (void)s.server.CloseConnection(link.load(), 2);
    };
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool atHandOver = false;
    bool release = false;
    s.server.SetHandOverHook(
        [&](DWORD)
        {
            std::unique_lock<std::mutex> hold(gateLock);
            atHandOver = true;
            gateChanged.notify_all();
            gateChanged.wait_for(hold, nettest::kWait, [&] { return release; });
        });
    ASSERT_EQ(s.server.Start(), 0);
    int fd = -1;
    link = s.ConnectListed(fd);
    ASSERT_NE(link.load(), 0u);
    std::thread filler(
        [&]
        {
            t_filling = true;
            const std::vector<std::uint8_t> body(2000);
            for (int i = 0; i < 10000 && !closedFromLog.load(); ++i)
                (void)s.server.Send(link.load(), PacketHeader{}, body.data(), 2000);
        });
    bool reached = false;
    {
        std::unique_lock<std::mutex> hold(gateLock);
        reached = gateChanged.wait_for(hold, nettest::kWait, [&] { return atHandOver; });
    }
    EXPECT_TRUE(reached);
    if (reached)
    {
        EXPECT_EQ(s.server.Stop(), 0);
        EXPECT_EQ(s.sink.OpenAtStop(), std::vector<DWORD>{});
        EXPECT_EQ(s.sink.Closed(), 1);
        EXPECT_EQ(s.server.GetConnectionCount(), 0);
    }
    // Descriptors opened now take the lowest free numbers, those Stop has just closed among them:
    // the late hand-over writes to none of them.
    std::vector<int> fresh;
    for (int i = 0; i < 8; ++i)
        fresh.push_back(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    {
        std::lock_guard<std::mutex> hold(gateLock);
        release = true;
    }
    gateChanged.notify_all();
    filler.join();
    for (int e : fresh)
    {
        std::uint64_t count = 0;
        EXPECT_EQ(::read(e, &count, sizeof(count)), -1) << "descriptor " << e << " was written";
        ::close(e);
    }
    EXPECT_EQ(s.sink.Closed(), 1);
    ExpectRestartServes(s);
    EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
    ::close(fd);
}

// ---- stress: bounded runs on loopback ----------------------------------------------------------

TEST(TcpServerContract, AcceptStormWithAThreadClosingListedIds)
{
    Server s(8); // a small pool: slots are reused hundreds of times, and some connects find it full
    s.sink.yieldsInCallbacks = 20;
    std::atomic<bool> done{false};
    std::thread closer(
        [&]
        {
            DWORD ids[8];
            int round = 0;
            while (!done.load())
            {
                const int n = s.server.EnumConnections(ids, 8);
                for (int i = 0; i < n; ++i)
                {
                    s.sink.CheckVisible(ids[i]);
                    (void)s.server.CloseConnection(ids[i], 1 + (round++ & 1));
                }
                std::this_thread::yield();
            }
        });
    RunClients(4, 500, s.server.GetListenPort(),
               [](int fd, int n)
               {
                   if (n % 3 == 0)
                       nettest::WriteAll(fd, nettest::Packet(1, 20));
                   if (n % 5 == 0)
                   {
                       ResetClose(fd);
                       return;
                   }
                   if (n % 5 > 1)
                   {
                       // Wait for the closer (or a full pool) to drop it: the server works through
                       // every connection rather than leaving them in the listen queue.
                       std::uint8_t buf[64];
                       while (::recv(fd, buf, sizeof(buf), 0) > 0)
                       {
                       }
                   }
                   ::close(fd);
               });
    done = true;
    closer.join();
    s.server.Stop();
    s.sink.CheckAllClosed();
    EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
    RecordProperty("accepted", s.sink.Accepted());
    // How many of the 2000 connects find the pool full depends on how the threads are scheduled
    // (beside a CPU hog about half of them did); what matters is that every slot was reused many
    // times over, which a few hundred accepts on eight slots make sure of.
    EXPECT_GT(s.sink.Accepted(), 8 * 40);
    EXPECT_EQ(s.sink.Closed(), s.sink.Accepted());
}

TEST(TcpServerContract, BroadcastToPeersThatReset)
{
    Server s(64);
    std::mutex sinkLock; // the sink's own lock, held around its server calls
    s.sink.onRecv = [&](DWORD id, const PacketHeader& h, int)
    {
        std::lock_guard<std::mutex> hold(sinkLock);
        t_insideServerCall = true;
        (void)s.server.Send(id, h, "pong", 4);
        t_insideServerCall = false;
        return 0;
    };
    std::atomic<bool> done{false};
    std::thread broadcaster(
        [&]
        {
            const std::vector<std::uint8_t> body(200, 7);
            while (!done.load())
            {
                {
                    std::lock_guard<std::mutex> hold(sinkLock);
                    t_insideServerCall = true;
                    (void)s.server.Broadcast(PacketHeader{}, body.data(), static_cast<int>(body.size()));
                    t_insideServerCall = false;
                }
                std::this_thread::yield(); // lets the workers' OnRecv take the lock too
            }
        });
    RunClients(4, 100, s.server.GetListenPort(),
               [](int fd, int n)
               {
                   nettest::WriteAll(fd, nettest::Packet(2, 8));
                   std::uint8_t buf[512];
                   (void)::recv(fd, buf, sizeof(buf), 0); // some broadcast or the echo
                   if (n % 2 == 0)
                       ResetClose(fd); // unread broadcasts make this a reset as well
                   else
                       ::close(fd);
               });
    done = true;
    broadcaster.join();
    EXPECT_TRUE(s.sink.WaitClosed(s.sink.Accepted()));
    s.server.Stop();
    s.sink.CheckAllClosed();
    EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
    RecordProperty("accepted", s.sink.Accepted());
    EXPECT_GT(s.sink.Accepted(), 100);
}

TEST(TcpServerContract, ClosesFromOtherThreadsWhileDataFlows)
{
    Server s(64);
    s.sink.yieldsInCallbacks = 5;
    s.sink.onRecv = [&](DWORD id, const PacketHeader& h, int len)
    {
        static const std::uint8_t body[2000] = {};
        (void)s.server.Send(id, h, len > 0 ? body : nullptr, len);
        if (h.MainCmd == 98)
            (void)s.server.CloseConnection(id, 1); // its own, from inside OnRecv
        return h.MainCmd == 99 ? -1 : 0;
    };
    std::atomic<bool> done{false};
    std::vector<std::thread> closers;
    for (int t = 0; t < 2; ++t)
    {
        closers.emplace_back(
            [&, t]
            {
                std::mt19937 random(static_cast<unsigned>(t + 1));
                DWORD ids[64];
                while (!done.load())
                {
                    const int n = s.server.EnumConnections(ids, 64);
                    for (int i = 0; i < n; ++i)
                    {
                        s.sink.CheckVisible(ids[i]);
                        if (random() % 32 == 0)
                            (void)s.server.CloseConnection(ids[i], 1 + static_cast<int>(random() % 2));
                    }
                    std::this_thread::yield();
                }
            });
    }
    RunClients(6, 40, s.server.GetListenPort(),
               [](int fd, int n)
               {
                   std::vector<std::uint8_t> stream;
                   for (int p = 0; p < 30; ++p)
                   {
                       WORD cmd = 1;
                       if (p == 29 && n % 7 == 0)
                           cmd = 99;
                       else if (p == 29 && n % 7 == 1)
                           cmd = 98;
                       const auto packet = nettest::Packet(cmd, static_cast<std::size_t>((p * 37) % 300));
                       stream.insert(stream.end(), packet.begin(), packet.end());
                   }
                   nettest::WriteAll(fd, stream);
                   // Read the echoes until the server closes or all are back.
                   std::size_t got = 0;
                   std::uint8_t buf[8192];
                   while (got < stream.size())
                   {
                       const ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
                       if (r <= 0)
                           break;
                       got += static_cast<std::size_t>(r);
                   }
                   ::close(fd);
               });
    done = true;
    for (auto& c : closers)
        c.join();
    EXPECT_TRUE(s.sink.WaitClosed(s.sink.Accepted()));
    s.server.Stop();
    s.sink.CheckAllClosed();
    EXPECT_EQ(s.sink.Violations(), std::vector<std::string>{});
    EXPECT_EQ(s.sink.Accepted(), 240);
    RecordProperty("packets", s.sink.Packets());
    EXPECT_GT(s.sink.Packets(), 100);
}
