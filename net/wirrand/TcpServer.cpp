#include "net/wirrand/TcpServer.h"
#include "platform/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace TXR
{

namespace
{
// Log texts (code page 936).
constexpr const char kAcceptBitError[] = "FD_ACCEPT_BIT Error";
constexpr const char kAcceptFailed[] =
    "\xb4\xb4\xbd\xa8SOCKET\xca\xa7\xb0\xdc\xa3\xac\xb4\xed\xce\xf3\xc2\xeb\xa3\xba%d";
constexpr const char kPoolExhausted[] = "\xcd\xf8\xc2\xe7\xc1\xac\xbd\xd3\xb3\xd8\xd7\xca\xd4\xb4\xba\xc4\xbe"
                                        "\xa1\xa3\xba\xd2\xd1\xd3\xd0\xc1\xac\xbd\xd3"
                                        "\xca\xfd%d\r\n";
constexpr const char kSilentDrop[] = "\xb7\xc7\xbb\xee\xb6\xaf\xc1\xac\xbd\xd3\xa3\xba%s";
constexpr const char kIdleDrop[] =
    "\xb3\xa4\xca\xb1\xbc\xe4\xb2\xbb\xbb\xee\xb6\xaf\xc1\xac\xbd\xd3\xa3\xba%s";
constexpr const char kAddressUnreadable[] =
    "\xbb\xf1\xc8\xa1\xbf\xcd\xbb\xa7\xb6\xcbIP\xb5\xd8\xd6\xb7\xca\xa7\xb0\xdc!!\r\n";
constexpr const char kAddressInvalid[] =
    "\xce\xde\xd0\xa7\xb5\xc4\xbf\xcd\xbb\xa7\xb6\xcbIP\xb5\xd8\xd6\xb7!!\r\n";
constexpr const char kAddressBroadcast[] =
    "\xce\xde\xd0\xa7\xb5\xc4\xbf\xcd\xbb\xa7\xb6\xcbIP\xb5\xd8\xd6\xb7!! 255.255.255.255\r\n";
constexpr const char kSendQueueFull[] =
    "\xb7\xa2\xcb\xcd\xbb\xba\xb3\xe5\xc7\xf8\xd2\xd1\xc2\xfa\xa3\xac\xb6\xaa\xc6\xfa"
    "\xca\xfd\xbe\xdd\xb0\xfc\xa3\xba\xc1\xac\xbd\xd3%u \xb4\xf3\xd0\xa1%d";

constexpr std::uint64_t kStopKey = ~0ull;      // epoll key of the stop eventfd
constexpr std::uint64_t kCloseKey = ~0ull - 1; // epoll key of the close-queue eventfd; ids fit in 32 bits
constexpr std::uint64_t kFlushKey = ~0ull - 2; // epoll key of the flush-queue eventfd
// A worker takes this many queued flushes at a time, so that the others can share a long queue.
constexpr std::size_t kFlushChunk = 64;
constexpr DWORD kUnsetAddress = 0xFFFFFFFFu;
constexpr WORD kUnsetPort = 0xFFFF;
constexpr DWORD kMaxPool = 0x10000;
// Stop looks again this often while other threads report closes (each report also wakes it).
constexpr auto kStopRescan = std::chrono::milliseconds(100);

// The server whose sink the current thread is calling, if any: closes asked for from inside a
// callback are reported after it, never nested in it.
thread_local const CTcpServerImpl* t_callbackServer = nullptr;
// The connection whose callback turn the current thread holds, if any: packets queued for it are
// written when the turn is given back.
thread_local const void* t_turnConnection = nullptr;

class TurnScope
{
public:
    explicit TurnScope(const void* connection) : m_previous(t_turnConnection)
    {
        t_turnConnection = connection;
    }
    ~TurnScope() { t_turnConnection = m_previous; }
    TurnScope(const TurnScope&) = delete;
    TurnScope& operator=(const TurnScope&) = delete;

private:
    const void* m_previous;
};

class CallbackScope
{
public:
    explicit CallbackScope(const CTcpServerImpl* server) : m_previous(t_callbackServer)
    {
        t_callbackServer = server;
    }
    ~CallbackScope() { t_callbackServer = m_previous; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    const CTcpServerImpl* m_previous;
};

int BitsFor(DWORD count)
{
    int bits = 0;
    while ((std::uint64_t{1} << bits) < count)
        ++bits;
    return bits;
}
} // namespace

enum class CTcpServerImpl::Phase : std::uint8_t
{
    Free,      // in the free FIFO
    Accepting, // taken; OnAccept runs and the id is not yet visible
    Open,      // visible: listed, valid, takes sends; armed in epoll unless a worker holds it
    Closing,   // socket closed; OnClose not yet reported
};

enum class CTcpServerImpl::CloseReport : std::uint8_t
{
    None,   // nothing for the caller to do (stale id, or the turn holder reports)
    Here,   // the caller now holds the callback turn and reports the close
    Worker, // the caller queues the report for a worker
};

struct CTcpServerImpl::Connection
{
    explicit Connection(DWORD index) : slot(index), splitter(0) {}

    const DWORD slot;

    // Leaf lock over the state below and the descriptor. Held only for short, non-blocking work
    // (socket calls on a non-blocking descriptor, epoll changes); never while calling the sink.
    std::mutex lock;
    Phase phase{};                   // where the connection is in its life
    DWORD id = 0;                    // current id; 0 while free
    DWORD lastGeneration = 0;        // generation of the slot's latest connection
    bool busy = false;               // a thread holds the callback turn: OnAccept, OnRecv or OnClose
    bool notifyClose = false;        // Closing: OnClose is to be reported
    bool wantWrite = false;          // the epoll registration should include EPOLLOUT
    bool registered = false;         // the descriptor is in the epoll set
    bool flushQueued = false;        // the id waits in the flush queue
    bool flushAtRelease = false;     // the turn holder queued bytes: written when it gives the turn back
    int fd = -1;                     // socket; -1 once closed
    std::thread::id acceptingThread; // Accepting: the thread running OnAccept
    DWORD peerAddress = kUnsetAddress;
    WORD peerPort = kUnsetPort;
    bool peerReadable = false;

    std::atomic<DWORD> openId{0};               // the id while Open, else 0 (a hint; `lock` decides)
    std::atomic<std::uint64_t> acceptTime{0};   // ms
    std::atomic<std::uint64_t> lastActivity{0}; // ms
    std::atomic<std::uint64_t> firstRecv{0};    // ms; 0 until the first receive completion

    // Touched only by the holder of the callback turn. The receive and send buffers exist only
    // while the slot holds a connection: made at its accept, freed once its close is reported.
    std::uint32_t recvCompletions = 0;
    net::PacketSplitter splitter; // receive buffer

    // The send queue. Its lock is taken before `lock`, and never held while calling the sink.
    std::mutex sendLock;
    std::unique_ptr<std::uint8_t[]> sendBuffer; // not filled: its pages take memory as they are used
    std::size_t sendCapacity = 0;
    std::size_t sendCount = 0; // queued bytes
};

CTcpServerImpl::CTcpServerImpl(const platform::IClock* clock)
    : m_clock(clock ? *clock : platform::SteadyClock::Instance())
{
}

CTcpServerImpl::~CTcpServerImpl()
{
    if (m_started)
        Stop();
    Uninit();
}

void CTcpServerImpl::Log(int level, const char* text)
{
    if (!m_sink)
        return;
    CallbackScope scope(this);
    try
    {
        m_sink->OnLog(level, text);
    }
    catch (...)
    {
    }
}

int CTcpServerImpl::Init(const TcpServerParam* param)
{
    // A buffer must hold at least a header, and slots are numbered in at most 16 bits.
    if (!param || !param->sink || m_started || param->connectionCount == 0 ||
        param->connectionCount > kMaxPool || param->bufferSize < net::kPacketHeaderSize)
        return -1;
    Uninit();
    m_param = *param;
    m_param.workerCount = kWorkerThreads;
    m_sink = param->sink;
    m_slotBits = BitsFor(param->connectionCount);
    m_slotMask = static_cast<DWORD>((std::uint64_t{1} << m_slotBits) - 1);
    m_generationMask = static_cast<DWORD>((std::uint64_t{1} << (32 - m_slotBits)) - 1);
    m_connections.reserve(param->connectionCount);
    for (DWORD i = 0; i < param->connectionCount; ++i)
    {
        m_connections.push_back(std::make_unique<Connection>(i));
        m_free.push_back(i);
    }
    m_peak = 0;
    m_initialised = true;
    return 0;
}

int CTcpServerImpl::Uninit()
{
    if (m_started)
        Stop();
    m_connections.clear();
    m_free.clear();
    m_initialised = false;
    return 0;
}

bool CTcpServerImpl::SetSlotGeneration(DWORD slot, DWORD generation)
{
    if (slot >= m_connections.size())
        return false;
    Connection& c = *m_connections[slot];
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.phase != Phase::Free)
        return false;
    c.lastGeneration = generation & m_generationMask;
    return true;
}

int CTcpServerImpl::Start()
{
    if (!m_initialised || m_started)
        return -1;
    m_started = true;
    const auto fail = [this](const char* what)
    {
        LAND_LOG(platform::LogLevel::Error, "wirrand", "server: start failed: %s (%s)", what,
                 std::strerror(errno));
        Stop();
        return -1;
    };
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
        // A thread still finishing a close or a send of the previous run reads these under the locks.
        std::lock_guard<std::mutex> hold(m_closeQueueLock);
        m_closeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    {
        std::lock_guard<std::mutex> hold(m_flushQueueLock);
        m_flushFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    if (m_epollFd < 0 || m_stopFd < 0 || m_closeFd < 0 || m_flushFd < 0)
        return fail("epoll");
    epoll_event stopEvent{};
    stopEvent.events = EPOLLIN; // level-triggered: every worker sees it
    stopEvent.data.u64 = kStopKey;
    epoll_event closeEvent{};
    closeEvent.events = EPOLLIN;
    closeEvent.data.u64 = kCloseKey;
    epoll_event flushEvent{};
    flushEvent.events = EPOLLIN;
    flushEvent.data.u64 = kFlushKey;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_stopFd, &stopEvent) != 0 ||
        epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_closeFd, &closeEvent) != 0 ||
        epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_flushFd, &flushEvent) != 0)
        return fail("epoll events");

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return fail("socket");
    const int one = 1;
    (void)::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = m_param.bindAddress;
    sa.sin_port = htons(static_cast<WORD>(m_param.port));
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
        return fail("bind");
    if (::listen(m_listenFd, SOMAXCONN) != 0)
        return fail("listen");
    socklen_t len = sizeof(sa);
    if (::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        m_listenPort = ntohs(sa.sin_port);

    try
    {
        m_acceptThread = std::thread([this] { AcceptLoop(); });
        for (int i = 0; i < kWorkerThreads; ++i)
            m_workers.emplace_back([this] { WorkerLoop(); });
        {
            std::lock_guard<std::mutex> hold(m_sweepLock);
            m_sweeping = true;
        }
        m_sweeper = std::thread([this] { SweepLoop(); });
    }
    catch (...)
    {
        return fail("threads");
    }
    CallbackScope scope(this);
    try
    {
        m_sink->OnStart();
    }
    catch (...)
    {
    }
    return 0;
}

int CTcpServerImpl::Stop()
{
    if (!m_started)
        return 0;
    if (t_callbackServer == this)
    {
        // It would join the thread it runs on.
        LAND_LOG(platform::LogLevel::Error, "wirrand",
                 "server: Stop called from inside a sink call; refused");
        return -1;
    }
    {
        std::lock_guard<std::mutex> hold(m_sweepLock);
        m_sweeping = false;
    }
    m_sweepWake.notify_all();
    if (m_sweeper.joinable())
        m_sweeper.join();
    if (m_stopFd >= 0)
    {
        const std::uint64_t one = 1;
        (void)!::write(m_stopFd, &one, sizeof(one));
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    // No worker is left: closes are no longer handed to them, but left to this thread. Report
    // those they did not get to, then close the rest and report every close still pending.
    {
        std::lock_guard<std::mutex> hold(m_closeQueueLock);
        if (m_closeFd >= 0)
            ::close(m_closeFd);
        m_closeFd = -1;
    }
    DrainCloseQueue();
    CloseEveryConnection();
    {
        // A sender that found its connection open before it closed may still come to queue it.
        std::lock_guard<std::mutex> hold(m_flushQueueLock);
        m_flushQueue.clear();
        if (m_flushFd >= 0)
            ::close(m_flushFd);
        m_flushFd = -1;
    }
    for (int* fd : {&m_epollFd, &m_stopFd})
    {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_listenPort = 0;
    m_started = false;
    CallbackScope scope(this);
    try
    {
        m_sink->OnStop();
    }
    catch (...)
    {
    }
    return 0;
}

void CTcpServerImpl::CloseEveryConnection()
{
    for (;;)
    {
        std::uint64_t freed = 0;
        {
            std::lock_guard<std::mutex> pool(m_poolLock);
            freed = m_freedCount;
        }
        bool reported = false;  // an OnClose ran here, and may have closed other connections
        bool elsewhere = false; // another thread holds a connection's turn, and reports its close
        for (auto& conn : m_connections)
        {
            Connection& c = *conn;
            CloseReport report = CloseReport::None;
            {
                std::lock_guard<std::mutex> hold(c.lock);
                if (c.phase == Phase::Free)
                    continue;
                if (c.busy)
                {
                    // Closed now when still open; its turn holder reports it.
                    if (c.phase != Phase::Closing)
                        (void)RequestCloseLocked(c, 1, true);
                    elsewhere = true;
                    continue;
                }
                if (c.phase == Phase::Closing)
                {
                    // Its report was handed to the workers, or is left to this thread.
                    c.busy = true;
                    report = CloseReport::Here;
                }
                else
                {
                    // Each close first writes what its connection still had queued.
                    report = RequestCloseLocked(c, 1, true);
                }
            }
            if (report == CloseReport::Here)
            {
                FinishClose(c);
                reported = true;
            }
        }
        if (reported)
            continue;
        if (!elsewhere)
        {
            // A thread that reported a close marks its slot free before it gives the slot back to
            // the pool: until then it is still at work on the server's members.
            {
                std::lock_guard<std::mutex> pool(m_poolLock);
                if (m_free.size() == m_connections.size())
                    return;
            }
            if (m_stepHook)
                m_stepHook(Step::StopAwaitsSlot, 0);
        }
        // Wait for another thread's report to end: its OnClose may close further connections, and
        // its slot comes back to the pool.
        std::unique_lock<std::mutex> pool(m_poolLock);
        m_slotFreed.wait_for(pool, kStopRescan, [&] { return m_freedCount != freed; });
    }
}

// ---- connection life ---------------------------------------------------------------------------

CTcpServerImpl::Connection* CTcpServerImpl::SlotOf(DWORD id) const
{
    const DWORD slot = id & m_slotMask;
    return slot < m_connections.size() ? m_connections[slot].get() : nullptr;
}

bool CTcpServerImpl::IsLiveLocked(const Connection& c, DWORD id) const
{
    if (id == 0 || c.id != id)
        return false;
    return c.phase == Phase::Open ||
           (c.phase == Phase::Accepting && c.acceptingThread == std::this_thread::get_id());
}

CTcpServerImpl::CloseReport CTcpServerImpl::RequestCloseLocked(Connection& c, int mode, bool mayReportHere)
{
    c.phase = Phase::Closing;
    c.notifyClose = mode != 0;
    c.openId = 0;
    c.wantWrite = false;
    c.flushAtRelease = false;
    if (c.fd >= 0)
    {
        // Packets queued before the close still go out as far as the socket takes them now. Every
        // writer of the send queue holds `lock` as well as `sendLock`, so holding `lock` suffices.
        if (c.sendCount > 0)
            (void)WritePendingLocked(c);
        c.sendCount = 0;
        if (mode != 2)
            ::shutdown(c.fd, SHUT_RDWR);
        if (c.registered)
            (void)epoll_ctl(m_epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        c.fd = -1;
        c.registered = false;
    }
    if (c.busy)
        return CloseReport::None; // the turn holder reports once its callback has returned
    if (!mayReportHere)
        return CloseReport::Worker;
    c.busy = true;
    return CloseReport::Here;
}

void CTcpServerImpl::Complete(Connection& c, DWORD id, CloseReport report)
{
    if (report == CloseReport::Here)
    {
        FinishClose(c);
    }
    else if (report == CloseReport::Worker)
    {
        if (m_handOverHook)
            m_handOverHook(id);
        std::lock_guard<std::mutex> hold(m_closeQueueLock);
        // Once the workers are gone, Stop reports the close itself (it finds the connection
        // closing and not reported), and this thread leaves it alone: after Stop the descriptor's
        // number may belong to another file.
        if (m_closeFd < 0)
            return;
        m_closeQueue.push_back(id);
        const std::uint64_t one = 1;
        (void)!::write(m_closeFd, &one, sizeof(one));
    }
}

void CTcpServerImpl::FinishClose(Connection& c)
{
    DWORD id = 0;
    bool notify = false;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        id = c.id;
        notify = c.notifyClose;
    }
    if (notify)
    {
        CallbackScope scope(this);
        try
        {
            m_sink->OnClose(id);
        }
        catch (...)
        {
            LAND_LOG(platform::LogLevel::Error, "wirrand", "server: OnClose(%u) threw; ignored", id);
        }
    }
    // The turn is still held: nothing else touches the receive buffer, and every sender finds
    // the connection closing before it touches the send buffer.
    c.splitter.Reset(0);
    {
        std::lock_guard<std::mutex> send(c.sendLock);
        std::lock_guard<std::mutex> hold(c.lock);
        c.sendBuffer.reset();
        c.sendCapacity = 0;
        c.sendCount = 0;
        c.phase = Phase::Free;
        c.id = 0;
        c.busy = false;
        c.notifyClose = false;
    }
    if (m_stepHook)
        m_stepHook(Step::SlotMarkedFree, id);
    // Notified under the lock: Stop, woken by it, may return and let the server be destroyed.
    std::lock_guard<std::mutex> pool(m_poolLock);
    m_free.push_back(c.slot);
    ++m_freedCount;
    m_slotFreed.notify_all();
}

void CTcpServerImpl::ReleaseTurn(Connection& c)
{
    {
        std::lock_guard<std::mutex> send(c.sendLock);
        std::lock_guard<std::mutex> hold(c.lock);
        // What the callback queued for its own connection goes out in one write.
        if (c.phase != Phase::Closing && c.flushAtRelease && !FlushLocked(c, c.id))
            (void)RequestCloseLocked(c, 1, true);
        if (c.phase != Phase::Closing)
        {
            if (c.phase == Phase::Accepting)
            {
                c.phase = Phase::Open;
                c.acceptingThread = {};
            }
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLONESHOT | (c.wantWrite ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
            ev.data.u64 = c.id;
            const int op = c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
            if (epoll_ctl(m_epollFd, op, c.fd, &ev) == 0)
            {
                // A worker woken by this arming waits for the lock and then finds the turn free.
                c.registered = true;
                c.openId = c.id;
                c.busy = false;
                return;
            }
            // The receive could not be posted: the connection ends, reported by this thread.
            (void)RequestCloseLocked(c, 1, true);
        }
    }
    FinishClose(c);
}

void CTcpServerImpl::DrainCloseQueue()
{
    std::vector<DWORD> ids;
    {
        std::lock_guard<std::mutex> hold(m_closeQueueLock);
        ids.swap(m_closeQueue);
    }
    for (DWORD id : ids)
    {
        Connection* c = SlotOf(id);
        if (!c)
            continue;
        {
            std::lock_guard<std::mutex> hold(c->lock);
            // Someone else may have reported it already (a worker woken by the socket).
            if (c->id != id || c->phase != Phase::Closing || c->busy)
                continue;
            c->busy = true;
        }
        FinishClose(*c);
    }
}

void CTcpServerImpl::DrainFlushQueue()
{
    // Read first: an id queued after the read raises the count again.
    std::uint64_t count = 0;
    (void)!::read(m_flushFd, &count, sizeof(count));
    std::vector<DWORD> ids;
    bool more = false;
    {
        std::lock_guard<std::mutex> hold(m_flushQueueLock);
        const std::size_t take = std::min(kFlushChunk, m_flushQueue.size());
        ids.assign(m_flushQueue.begin(), m_flushQueue.begin() + static_cast<std::ptrdiff_t>(take));
        m_flushQueue.erase(m_flushQueue.begin(), m_flushQueue.begin() + static_cast<std::ptrdiff_t>(take));
        more = !m_flushQueue.empty();
    }
    if (more)
    {
        // The rest is shared with the other workers.
        const std::uint64_t one = 1;
        (void)!::write(m_flushFd, &one, sizeof(one));
    }
    for (DWORD id : ids)
    {
        Connection* c = SlotOf(id);
        if (!c)
            continue;
        CloseReport report = CloseReport::None;
        {
            std::lock_guard<std::mutex> send(c->sendLock);
            std::lock_guard<std::mutex> hold(c->lock);
            // A stale id: the slot's connection ended, and a newer one queues its own flush.
            if (c->id != id || (c->phase != Phase::Open && c->phase != Phase::Accepting))
                continue;
            c->flushQueued = false;
            if (!FlushLocked(*c, id))
                report = RequestCloseLocked(*c, 1, true);
        }
        Complete(*c, id, report);
    }
}

int CTcpServerImpl::CloseConnection(DWORD id, int mode)
{
    Connection* c = SlotOf(id);
    if (!c || id == 0)
        return 0;
    CloseReport report = CloseReport::None;
    {
        std::lock_guard<std::mutex> hold(c->lock);
        if (c->id != id || (c->phase != Phase::Open && c->phase != Phase::Accepting))
            return 0; // stale id: the slot is closing, free, or holds a newer connection
        report = RequestCloseLocked(*c, mode, t_callbackServer != this);
    }
    Complete(*c, id, report);
    return 0;
}

// ---- accept thread -----------------------------------------------------------------------------

void CTcpServerImpl::AcceptLoop()
{
    for (;;)
    {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        if (fds[0].revents & (POLLERR | POLLNVAL))
        {
            Log(3, kAcceptBitError);
            break;
        }
        if (fds[0].revents & POLLIN)
            AcceptOne(m_listenFd);
    }
    LAND_LOG(platform::LogLevel::Trace, "wirrand", "accept thread end\n");
}

void CTcpServerImpl::AcceptOne(int listenFd)
{
    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    const int fd =
        ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
    {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != EBADF)
        {
            char text[128];
            std::snprintf(text, sizeof(text), kAcceptFailed, errno);
            Log(3, text);
        }
        return;
    }
    DWORD slot = 0;
    bool exhausted = false;
    std::uint64_t refused = 0;
    {
        std::lock_guard<std::mutex> hold(m_poolLock);
        exhausted = m_free.empty();
        refused = exhausted ? ++m_refusedAccepts : 0;
        if (!exhausted)
        {
            slot = m_free.front();
            m_free.pop_front();
        }
    }
    if (exhausted)
    {
        ::close(fd);
        // Refusals are counted; a stream of them logs the 1st, 2nd, 4th, 8th... only.
        if ((refused & (refused - 1)) != 0)
            return;
        char text[128];
        std::snprintf(text, sizeof(text), kPoolExhausted, static_cast<int>(m_connections.size()));
        Log(3, text);
        return;
    }

    Connection& c = *m_connections[slot];
    // The link's buffers, made now: an idle pool holds none.
    std::unique_ptr<std::uint8_t[]> sendBuffer;
    try
    {
        sendBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(m_param.bufferSize);
        c.splitter.Reset(m_param.bufferSize);
    }
    catch (const std::bad_alloc&)
    {
        ::close(fd);
        c.splitter.Reset(0);
        LAND_LOG(platform::LogLevel::Error, "wirrand", "server: no memory for a link's buffers; refused");
        std::lock_guard<std::mutex> hold(m_poolLock);
        m_free.push_front(slot);
        return;
    }
    DWORD id = 0;
    {
        std::lock_guard<std::mutex> send(c.sendLock);
        std::lock_guard<std::mutex> hold(c.lock);
        DWORD generation = (c.lastGeneration + 1) & m_generationMask;
        if (generation == 0)
            generation = 1;
        c.lastGeneration = generation;
        id = MakeId(slot, generation);
        c.id = id;
        c.phase = Phase::Accepting;
        c.acceptingThread = std::this_thread::get_id();
        c.busy = true; // the accept thread holds the turn through OnAccept
        c.notifyClose = false;
        c.wantWrite = false;
        c.registered = false;
        c.flushQueued = false;
        c.flushAtRelease = false;
        c.fd = fd;
        c.peerReadable = len >= sizeof(sockaddr_in) && peer.sin_family == AF_INET;
        c.peerAddress = c.peerReadable ? peer.sin_addr.s_addr : kUnsetAddress;
        c.peerPort = c.peerReadable ? ntohs(peer.sin_port) : kUnsetPort;
        c.sendBuffer = std::move(sendBuffer);
        c.sendCapacity = m_param.bufferSize;
        c.sendCount = 0;
        const std::uint64_t now = m_clock.NowMs();
        c.acceptTime = now;
        c.lastActivity = now;
        c.firstRecv = 0;
    }
    c.recvCompletions = 0;

    const int on = 1;
    const int idleSeconds = 10; // keep-alive idle time and interval: 10,000 ms each
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof(idleSeconds));
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &idleSeconds, sizeof(idleSeconds));
    // Replies are small and written whole: none of them waits for the peer's delayed
    // acknowledgement of the one before.
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));

    {
        CallbackScope scope(this);
        TurnScope turn(&c);
        try
        {
            m_sink->OnAccept(id);
        }
        catch (...)
        {
        }
    }
    ReleaseTurn(c); // makes the id visible and posts the first receive
    (void)GetPeakConnectionCount();
}

// ---- workers -----------------------------------------------------------------------------------

void CTcpServerImpl::WorkerLoop()
{
    epoll_event events[16];
    for (;;)
    {
        const int n = epoll_wait(m_epollFd, events, 16, -1);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        bool stop = false;
        for (int i = 0; i < n; ++i)
        {
            const std::uint64_t key = events[i].data.u64;
            if (key == kStopKey)
            {
                stop = true;
                continue;
            }
            if (key == kCloseKey)
            {
                // Read first: an id queued after the read raises the count again.
                std::uint64_t count = 0;
                (void)!::read(m_closeFd, &count, sizeof(count));
                DrainCloseQueue();
                continue;
            }
            if (key == kFlushKey)
            {
                DrainFlushQueue();
                continue;
            }
            const DWORD id = static_cast<DWORD>(key);
            Connection* c = SlotOf(id);
            if (!c)
                continue;
            bool closing = false;
            {
                std::lock_guard<std::mutex> hold(c->lock);
                // A stale event, or one for a connection whose turn another thread holds (that
                // thread re-arms the socket or reports the close when it gives the turn back).
                if (c->id != id || c->busy)
                    continue;
                if (c->phase == Phase::Closing)
                    closing = true;
                else if (c->phase != Phase::Open)
                    continue;
                c->busy = true;
            }
            if (closing)
            {
                FinishClose(*c);
                continue;
            }
            try
            {
                TurnScope turn(c);
                if (events[i].events & EPOLLOUT)
                    HandleWritable(*c, id);
                if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                    HandleReadable(*c, id);
            }
            catch (...)
            {
                LAND_LOG(platform::LogLevel::Error, "wirrand",
                         "server: exception in a worker; connection %u closed", id);
                std::lock_guard<std::mutex> hold(c->lock);
                if (c->id == id && c->phase == Phase::Open)
                    (void)RequestCloseLocked(*c, 1, false);
            }
            ReleaseTurn(*c);
        }
        if (stop)
            break;
    }
    LAND_LOG(platform::LogLevel::Trace, "wirrand", "rs thread end\n");
}

void CTcpServerImpl::HandleReadable(Connection& c, DWORD id)
{
    // Closes requested here find the turn held, so ReleaseTurn reports them.
    const auto closeOwn = [this, &c, id](int mode)
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (c.id == id && c.phase == Phase::Open)
            (void)RequestCloseLocked(c, mode, false);
    };
    const std::uint64_t now = m_clock.NowMs();
    if (c.firstRecv == 0)
        c.firstRecv = now;
    ++c.recvCompletions;
    if (m_param.recvLimit > 0 && c.recvCompletions > m_param.recvLimit)
    {
        closeOwn(1);
        return;
    }
    ssize_t n = -1;
    int error = 0;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (c.id != id || c.phase != Phase::Open)
            return;
        auto free = c.splitter.FreeSpace();
        n = ::recv(c.fd, free.data(), free.size(), MSG_DONTWAIT);
        error = errno;
    }
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
        return;
    if (n <= 0)
    {
        closeOwn(1);
        return;
    }
    c.splitter.Commit(static_cast<std::size_t>(n));
    bool refused = false;
    const net::SplitStatus status = c.splitter.Split(
        [&](const PacketHeader& h, const std::uint8_t* body, std::size_t len)
        {
            if (c.openId.load(std::memory_order_relaxed) != id)
                return false; // closed meanwhile: nothing more reaches the sink
            c.lastActivity = m_clock.NowMs();
            int result = -1;
            {
                CallbackScope scope(this);
                try
                {
                    result = m_sink->OnRecv(id, &h, body, static_cast<int>(len));
                }
                catch (...)
                {
                    result = -1;
                }
            }
            if (result == -1)
            {
                refused = true;
                return false;
            }
            return true;
        });
    if (refused)
        closeOwn(1);
    else if (status == net::SplitStatus::BadSize || status == net::SplitStatus::BadVersion)
        closeOwn(2);
}

void CTcpServerImpl::HandleWritable(Connection& c, DWORD id)
{
    std::lock_guard<std::mutex> send(c.sendLock);
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.id != id || c.phase != Phase::Open)
        return;
    if (!FlushLocked(c, id))
        (void)RequestCloseLocked(c, 1, false); // the turn is held: reported when it is given back
}

bool CTcpServerImpl::WritePendingLocked(Connection& c)
{
    std::size_t written = 0;
    bool ok = true;
    while (written < c.sendCount)
    {
        const ssize_t n =
            ::send(c.fd, c.sendBuffer.get() + written, c.sendCount - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        ok = false;
        break;
    }
    if (written > 0)
    {
        std::memmove(c.sendBuffer.get(), c.sendBuffer.get() + written, c.sendCount - written);
        c.sendCount -= written;
    }
    return ok;
}

bool CTcpServerImpl::FlushLocked(Connection& c, DWORD id)
{
    c.flushAtRelease = false;
    if (c.fd < 0)
        return true;
    if (!WritePendingLocked(c))
        return false;
    const bool want = c.sendCount > 0;
    if (want != c.wantWrite)
    {
        c.wantWrite = want;
        // Ask for writability now. While a worker holds the turn this may wake another worker,
        // which finds the turn taken and leaves the socket to the holder, who re-arms it.
        if (want && c.registered)
        {
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLOUT | EPOLLONESHOT;
            ev.data.u64 = id;
            (void)epoll_ctl(m_epollFd, EPOLL_CTL_MOD, c.fd, &ev);
        }
    }
    return true;
}

bool CTcpServerImpl::QueuePacket(Connection& c, DWORD id, const PacketHeader& header, const void* body,
                                 int bodyLen)
{
    const std::size_t size = net::kPacketHeaderSize + static_cast<std::size_t>(bodyLen);
    std::uint8_t head[net::kPacketHeaderSize];
    PacketHeader h = header;
    h.Size = static_cast<WORD>(size);
    net::EncodePacketHeader(head, h);
    return QueueBytes(c, id, head, sizeof head, body, static_cast<std::size_t>(bodyLen));
}

bool CTcpServerImpl::QueueBytes(Connection& c, DWORD id, const std::uint8_t* head, std::size_t headLen,
                                const void* body, std::size_t bodyLen)
{
    const std::size_t size = headLen + bodyLen;
    const bool ownTurn = t_turnConnection == &c;
    bool full = false;
    bool enqueue = false;
    CloseReport report = CloseReport::None;
    {
        std::lock_guard<std::mutex> send(c.sendLock);
        std::lock_guard<std::mutex> hold(c.lock);
        if (!IsLiveLocked(c, id))
            return false;
        // Packets wait in the queue for a write that is already due; a packet that does not fit
        // first makes room with what the socket takes now, and is dropped only when it still
        // does not fit.
        bool ok = true;
        if (c.sendCapacity - c.sendCount < size)
            ok = FlushLocked(c, id);
        if (!ok)
        {
            // A peer that has gone: the close is reported by a worker, or by the turn holder,
            // never from inside this call.
            report = RequestCloseLocked(c, 1, false);
        }
        else if (c.sendCapacity - c.sendCount < size)
        {
            full = true;
        }
        else
        {
            std::memcpy(c.sendBuffer.get() + c.sendCount, head, headLen);
            if (bodyLen > 0)
                std::memcpy(c.sendBuffer.get() + c.sendCount + headLen, body, bodyLen);
            c.sendCount += size;
            // When is the write due: a socket that took no more is written on writability; the
            // callback turn's own connection when the turn is given back; a queue past half its
            // size now; any other on a worker, which takes the connection's packets queued by
            // then in one send.
            if (c.wantWrite)
            {
            }
            else if (c.sendCount * 2 >= c.sendCapacity)
            {
                if (!FlushLocked(c, id))
                    report = RequestCloseLocked(c, 1, false);
            }
            else if (ownTurn)
            {
                c.flushAtRelease = true;
            }
            else if (!c.flushQueued)
            {
                c.flushQueued = true;
                enqueue = true;
            }
        }
    }
    if (enqueue)
    {
        // After Stop the connection is closed, and the descriptor's number may belong to another file.
        std::lock_guard<std::mutex> hold(m_flushQueueLock);
        if (m_flushFd >= 0)
        {
            const bool wake = m_flushQueue.empty();
            m_flushQueue.push_back(id);
            const std::uint64_t one = 1;
            if (wake)
                (void)!::write(m_flushFd, &one, sizeof(one));
        }
    }
    if (full)
    {
        char text[160];
        std::snprintf(text, sizeof(text), kSendQueueFull, id, static_cast<int>(size));
        Log(3, text);
    }
    Complete(c, id, report);
    // A dropped packet is a failed send: the caller learns it, rather than a room silently
    // missing a record.
    return !full;
}

// ---- idle sweep --------------------------------------------------------------------------------

void CTcpServerImpl::SweepLoop()
{
    std::unique_lock<std::mutex> hold(m_sweepLock);
    while (m_sweeping)
    {
        m_sweepWake.wait_for(hold, std::chrono::milliseconds(kSweepIntervalMs));
        if (!m_sweeping)
            break;
        hold.unlock();
        SweepIdleConnections();
        hold.lock();
    }
    LAND_LOG(platform::LogLevel::Trace, "wirrand", "KeepOnline thread end\n");
}

void CTcpServerImpl::SweepIdleConnections()
{
    const std::uint64_t now = m_clock.NowMs();
    for (auto& conn : m_connections)
    {
        Connection& c = *conn;
        DWORD id = 0;
        DWORD address = kUnsetAddress;
        WORD port = kUnsetPort;
        bool readable = false;
        {
            std::lock_guard<std::mutex> hold(c.lock);
            if (c.phase != Phase::Open)
                continue;
            id = c.id;
            address = c.peerAddress;
            port = c.peerPort;
            readable = c.peerReadable;
        }
        // Workers stamp activity while the sweep runs, so a stamp may be newer than `now`:
        // that connection is active, not idle for an unsigned wrap-around's worth of time.
        const auto since = [now](std::uint64_t stamp) { return now > stamp ? now - stamp : 0; };
        const char* format = nullptr;
        if (c.firstRecv == 0 && since(c.acceptTime) > kSilentAfterAcceptMs)
            format = kSilentDrop;
        else if (since(c.lastActivity) > kIdleMs)
            format = kIdleDrop;
        if (!format)
            continue;
        char dotted[INET_ADDRSTRLEN] = "";
        in_addr a{};
        a.s_addr = address;
        if (!readable)
            Log(3, kAddressUnreadable);
        else if (address == kUnsetAddress && port == kUnsetPort)
            Log(3, kAddressInvalid);
        else if (address == kUnsetAddress)
            Log(3, kAddressBroadcast);
        inet_ntop(AF_INET, &a, dotted, sizeof(dotted));
        char text[128];
        std::snprintf(text, sizeof(text), format, dotted);
        Log(2, text);
        CloseConnection(id, 2);
    }
}

// ---- connection operations ---------------------------------------------------------------------

int CTcpServerImpl::GetPeakConnectionCount()
{
    std::lock_guard<std::mutex> pool(m_poolLock);
    const int inUse = static_cast<int>(m_connections.size() - m_free.size());
    if (inUse > m_peak)
        m_peak = inUse;
    return m_peak;
}

int CTcpServerImpl::GetConnectionCount()
{
    std::lock_guard<std::mutex> pool(m_poolLock);
    return static_cast<int>(m_connections.size() - m_free.size());
}

int CTcpServerImpl::EnumConnections(DWORD* ids, int maximum)
{
    if (!ids || maximum <= 0)
        return 0;
    int written = 0;
    for (auto& c : m_connections)
    {
        if (written >= maximum)
            break;
        std::lock_guard<std::mutex> hold(c->lock);
        if (c->phase == Phase::Open)
            ids[written++] = c->id;
    }
    return written;
}

bool CTcpServerImpl::GetPeerAddress(DWORD id, DWORD* addressAndPort)
{
    Connection* c = SlotOf(id);
    if (!addressAndPort || !c)
        return false;
    std::lock_guard<std::mutex> hold(c->lock);
    if (!IsLiveLocked(*c, id))
        return false;
    addressAndPort[0] = c->peerAddress;
    addressAndPort[1] = c->peerPort;
    return true;
}

bool CTcpServerImpl::IsConnectionValid(DWORD id)
{
    Connection* c = SlotOf(id);
    if (!c)
        return false;
    std::lock_guard<std::mutex> hold(c->lock);
    return IsLiveLocked(*c, id);
}

int CTcpServerImpl::SendHeader(DWORD id, PacketHeader header)
{
    Connection* c = SlotOf(id);
    return c && QueuePacket(*c, id, header, nullptr, 0) ? 0 : -1;
}

int CTcpServerImpl::Send(DWORD id, PacketHeader header, const void* body, int bodyLen)
{
    Connection* c = SlotOf(id);
    if (!c)
        return -1;
    if (bodyLen < 0 || static_cast<std::size_t>(bodyLen) > net::kMaxPacketBody ||
        (bodyLen > 0) != (body != nullptr))
    {
        // Nothing is queued; only an id that is not live makes it a failed send.
        if (!IsConnectionValid(id))
            return -1;
        LAND_LOG(platform::LogLevel::Warning, "wirrand", "server: packet for %u with %d body bytes refused",
                 id, bodyLen);
        return 0;
    }
    return QueuePacket(*c, id, header, body, bodyLen) ? 0 : -1;
}

int CTcpServerImpl::SendPackets(DWORD id, const void* packets, int length)
{
    Connection* c = SlotOf(id);
    if (!c)
        return -1;
    if (length <= 0 || !packets || static_cast<std::size_t>(length) > m_param.bufferSize)
    {
        if (!IsConnectionValid(id))
            return -1;
        LAND_LOG(platform::LogLevel::Warning, "wirrand", "server: %d packet bytes for %u refused", length, id);
        return 0;
    }
    return QueueBytes(*c, id, static_cast<const std::uint8_t*>(packets), static_cast<std::size_t>(length),
                      nullptr, 0)
               ? 0
               : -1;
}

int CTcpServerImpl::BroadcastHeader(PacketHeader header)
{
    for (auto& c : m_connections)
    {
        const DWORD id = c->openId.load();
        if (id != 0)
            (void)QueuePacket(*c, id, header, nullptr, 0);
    }
    return 0;
}

int CTcpServerImpl::Broadcast(PacketHeader header, const void* body, int bodyLen)
{
    if (!body || bodyLen <= 0 || static_cast<std::size_t>(bodyLen) > net::kMaxPacketBody)
        return -1;
    for (auto& c : m_connections)
    {
        const DWORD id = c->openId.load();
        if (id != 0)
            (void)QueuePacket(*c, id, header, body, bodyLen);
    }
    return 0;
}

} // namespace TXR
