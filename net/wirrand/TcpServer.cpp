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

#include <cerrno>
#include <cstdio>
#include <cstring>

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

constexpr std::uint64_t kStopKey = ~0ull;
constexpr DWORD kUnsetAddress = 0xFFFFFFFFu;
constexpr WORD kUnsetPort = 0xFFFF;

std::mutex g_generationLock;
WORD g_generation = 1; // library-wide; incremented before each use, never 0

WORD NextGeneration()
{
    std::lock_guard<std::mutex> hold(g_generationLock);
    g_generation = static_cast<WORD>(g_generation + 1);
    if (g_generation == 0)
        g_generation = 1;
    return g_generation;
}
} // namespace

struct CTcpServerImpl::Connection
{
    Connection(WORD index, std::size_t bufferSize) : slot(index), splitter(bufferSize), sendBuffer(bufferSize)
    {
    }

    // Receive side: serialises receive handling (the sink's OnRecv runs under it); recursive
    // so that the sink may close its own connection.
    std::recursive_mutex recvLock;
    // Send side: the send queue.
    std::mutex sendLock;
    // Leaf lock over the descriptor and the generation; never held while calling out.
    std::mutex fdLock;

    const WORD slot;
    std::atomic<WORD> generation{0};
    int fd = -1;
    DWORD peerAddress = kUnsetAddress;
    WORD peerPort = kUnsetPort;
    bool peerReadable = false;
    std::atomic<std::uint64_t> acceptTime{0};
    std::atomic<std::uint64_t> lastActivity{0};
    std::atomic<std::uint64_t> firstRecv{0}; // 0 until the first receive completion
    std::uint32_t recvCompletions = 0;
    bool wantWrite = false; // under fdLock: the registration includes EPOLLOUT

    net::PacketSplitter splitter; // receive buffer (recvLock)
    std::vector<std::uint8_t> sendBuffer;
    std::size_t sendCount = 0; // queued bytes (sendLock)
};

void CTcpServerImpl::SetGenerationCounter(WORD value)
{
    std::lock_guard<std::mutex> hold(g_generationLock);
    g_generation = value;
}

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
    try
    {
        m_sink->OnLog(level, text);
    }
    catch (...)
    {
    }
}

void CTcpServerImpl::ReportClose(DWORD id)
{
    try
    {
        m_sink->OnClose(id);
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "wirrand", "server: OnClose threw; ignored");
    }
}

int CTcpServerImpl::Init(const TcpServerParam* param)
{
    // A buffer must hold at least a header, and slots are numbered in 16 bits.
    if (!param || !param->sink || m_started || param->connectionCount == 0 ||
        param->connectionCount > 0x10000 || param->bufferSize < net::kPacketHeaderSize)
        return -1;
    Uninit();
    m_param = *param;
    m_param.workerCount = kWorkerThreads;
    m_sink = param->sink;
    const std::size_t bufferSize = param->bufferSize;
    m_connections.reserve(param->connectionCount);
    for (DWORD i = 0; i < param->connectionCount; ++i)
    {
        m_connections.push_back(std::make_unique<Connection>(static_cast<WORD>(i), bufferSize));
        m_free.push_back(static_cast<WORD>(i));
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
    if (m_epollFd < 0 || m_stopFd < 0)
        return fail("epoll");
    epoll_event stopEvent{};
    stopEvent.events = EPOLLIN; // level-triggered: every worker sees it
    stopEvent.data.u64 = kStopKey;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_stopFd, &stopEvent) != 0)
        return fail("epoll stop event");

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
    CloseAll();
    if (m_epollFd >= 0)
        ::close(m_epollFd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_epollFd = m_stopFd = -1;
    m_listenPort = 0;
    m_started = false;
    try
    {
        m_sink->OnStop();
    }
    catch (...)
    {
    }
    return 0;
}

void CTcpServerImpl::CloseAll()
{
    for (auto& c : m_connections)
    {
        const WORD g = c->generation.load();
        if (g != 0)
            CloseConnection(MakeId(c->slot, g), 1);
    }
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
    WORD slot = 0;
    {
        std::lock_guard<std::mutex> hold(m_poolLock);
        if (m_free.empty())
        {
            ::close(fd);
            char text[128];
            std::snprintf(text, sizeof(text), kPoolExhausted, static_cast<int>(m_connections.size()));
            Log(3, text);
            return;
        }
        slot = m_free.front();
        m_free.pop_front();
    }
    Connection& c = *m_connections[slot];
    const WORD generation = NextGeneration();
    {
        // Wait out any receive or send handling still running for the slot's last connection.
        std::lock_guard<std::recursive_mutex> recv(c.recvLock);
        std::lock_guard<std::mutex> send(c.sendLock);
        std::lock_guard<std::mutex> guard(c.fdLock);
        c.splitter.Clear();
        c.sendCount = 0;
        c.wantWrite = false;
        c.recvCompletions = 0;
        c.fd = fd;
        c.peerReadable = len >= sizeof(sockaddr_in) && peer.sin_family == AF_INET;
        c.peerAddress = c.peerReadable ? peer.sin_addr.s_addr : kUnsetAddress;
        c.peerPort = c.peerReadable ? ntohs(peer.sin_port) : kUnsetPort;
        const std::uint64_t now = m_clock.NowMs();
        c.acceptTime = now;
        c.lastActivity = now;
        c.firstRecv = 0;
        c.generation = generation;
    }
    const int on = 1;
    const int idleSeconds = 10; // keep-alive idle time and interval: 10,000 ms each
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof(idleSeconds));
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &idleSeconds, sizeof(idleSeconds));

    const DWORD id = MakeId(slot, generation);
    try
    {
        m_sink->OnAccept(id);
    }
    catch (...)
    {
    }
    bool armed = false;
    {
        std::lock_guard<std::mutex> guard(c.fdLock);
        if (c.generation == generation)
        {
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLONESHOT;
            ev.data.u64 = id;
            armed = epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev) == 0;
        }
    }
    if (!armed)
    {
        // The receive could not be posted (or the sink closed the connection in OnAccept).
        CloseConnection(id, 1);
        return;
    }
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
            const WORD slot = static_cast<WORD>(key & 0xFFFF);
            const WORD generation = static_cast<WORD>((key >> 16) & 0xFFFF);
            if (slot >= m_connections.size())
                continue;
            Connection& c = *m_connections[slot];
            try
            {
                if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                    HandleReadable(c, generation);
                if (events[i].events & EPOLLOUT)
                    HandleWritable(c, generation);
                Rearm(c, generation);
            }
            catch (...)
            {
                LAND_LOG(platform::LogLevel::Error, "wirrand",
                         "server: exception in a worker; connection %u closed", MakeId(slot, generation));
                CloseConnection(MakeId(slot, generation), 1);
            }
        }
        if (stop)
            break;
    }
    LAND_LOG(platform::LogLevel::Trace, "wirrand", "rs thread end\n");
}

void CTcpServerImpl::Rearm(Connection& c, WORD generation)
{
    std::lock_guard<std::mutex> guard(c.fdLock);
    if (c.generation != generation || c.fd < 0)
        return;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT | (c.wantWrite ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
    ev.data.u64 = MakeId(c.slot, generation);
    (void)epoll_ctl(m_epollFd, EPOLL_CTL_MOD, c.fd, &ev);
}

void CTcpServerImpl::HandleReadable(Connection& c, WORD generation)
{
    std::lock_guard<std::recursive_mutex> recv(c.recvLock);
    if (c.generation != generation)
        return;
    const DWORD id = MakeId(c.slot, generation);
    const std::uint64_t now = m_clock.NowMs();
    if (c.firstRecv == 0)
        c.firstRecv = now;
    ++c.recvCompletions;
    if (m_param.recvLimit > 0 && c.recvCompletions > m_param.recvLimit)
    {
        CloseConnection(id, 1);
        return;
    }
    ssize_t n = -1;
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(c.fdLock);
        if (c.generation != generation || c.fd < 0)
            return;
        auto free = c.splitter.FreeSpace();
        n = ::recv(c.fd, free.data(), free.size(), MSG_DONTWAIT);
        error = errno;
    }
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
        return;
    if (n <= 0)
    {
        CloseConnection(id, 1);
        return;
    }
    c.splitter.Commit(static_cast<std::size_t>(n));
    bool refused = false;
    const net::SplitStatus status = c.splitter.Split(
        [&](const PacketHeader& h, const std::uint8_t* body, std::size_t len)
        {
            if (c.generation != generation)
                return false;
            c.lastActivity = m_clock.NowMs();
            int result = -1;
            try
            {
                result = m_sink->OnRecv(id, &h, body, static_cast<int>(len));
            }
            catch (...)
            {
                result = -1;
            }
            if (result == -1)
            {
                refused = true;
                return false;
            }
            return true;
        });
    if (refused)
        CloseConnection(id, 1);
    else if (status == net::SplitStatus::BadSize || status == net::SplitStatus::BadVersion)
        CloseConnection(id, 2);
}

void CTcpServerImpl::HandleWritable(Connection& c, WORD generation)
{
    bool failed = false;
    {
        std::lock_guard<std::mutex> send(c.sendLock);
        if (c.generation != generation)
            return;
        failed = !FlushLocked(c, generation);
    }
    if (failed)
        CloseConnection(MakeId(c.slot, generation), 1);
}

bool CTcpServerImpl::FlushLocked(Connection& c, WORD generation)
{
    std::lock_guard<std::mutex> guard(c.fdLock);
    if (c.generation != generation || c.fd < 0)
        return true;
    while (c.sendCount > 0)
    {
        const ssize_t n = ::send(c.fd, c.sendBuffer.data(), c.sendCount, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            const std::size_t taken = static_cast<std::size_t>(n);
            std::memmove(c.sendBuffer.data(), c.sendBuffer.data() + taken, c.sendCount - taken);
            c.sendCount -= taken;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false;
    }
    const bool want = c.sendCount > 0;
    if (want != c.wantWrite)
    {
        c.wantWrite = want;
        if (want)
        {
            // Ask for writability now; a worker handling this connection re-arms the same way.
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLOUT | EPOLLONESHOT;
            ev.data.u64 = MakeId(c.slot, generation);
            (void)epoll_ctl(m_epollFd, EPOLL_CTL_MOD, c.fd, &ev);
        }
    }
    return true;
}

void CTcpServerImpl::QueuePacket(Connection& c, WORD generation, const PacketHeader& header, const void* body,
                                 int bodyLen)
{
    const std::size_t size = net::kPacketHeaderSize + static_cast<std::size_t>(bodyLen);
    bool failed = false;
    {
        std::lock_guard<std::mutex> send(c.sendLock);
        if (c.generation != generation)
            return;
        if (c.sendBuffer.size() - c.sendCount < size)
        {
            char text[160];
            std::snprintf(text, sizeof(text), kSendQueueFull, MakeId(c.slot, generation),
                          static_cast<int>(size));
            Log(3, text);
            return;
        }
        PacketHeader h = header;
        h.Size = static_cast<WORD>(size);
        net::EncodePacketHeader(c.sendBuffer.data() + c.sendCount, h);
        if (bodyLen > 0)
            std::memcpy(c.sendBuffer.data() + c.sendCount + net::kPacketHeaderSize, body,
                        static_cast<std::size_t>(bodyLen));
        c.sendCount += size;
        failed = !FlushLocked(c, generation);
    }
    if (failed)
        CloseConnection(MakeId(c.slot, generation), 1);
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
        WORD generation = 0;
        DWORD address = kUnsetAddress;
        WORD port = kUnsetPort;
        bool readable = false;
        {
            std::lock_guard<std::mutex> guard(c.fdLock);
            if (c.fd < 0 || c.generation == 0)
                continue;
            generation = c.generation;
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
        CloseConnection(MakeId(c.slot, generation), 2);
    }
}

// ---- connection operations ---------------------------------------------------------------------

CTcpServerImpl::Connection* CTcpServerImpl::Live(DWORD id)
{
    const WORD slot = static_cast<WORD>(id & 0xFFFF);
    const WORD generation = static_cast<WORD>(id >> 16);
    if (slot >= m_connections.size() || generation == 0)
        return nullptr;
    Connection& c = *m_connections[slot];
    std::lock_guard<std::mutex> guard(c.fdLock);
    return c.fd >= 0 && c.generation == generation ? &c : nullptr;
}

int CTcpServerImpl::CloseConnection(DWORD id, int mode)
{
    const WORD slot = static_cast<WORD>(id & 0xFFFF);
    const WORD generation = static_cast<WORD>(id >> 16);
    if (slot >= m_connections.size() || generation == 0)
        return 0;
    Connection& c = *m_connections[slot];
    {
        std::lock_guard<std::mutex> guard(c.fdLock);
        if (c.fd < 0 || c.generation != generation)
            return 0; // stale id: the slot is closed or belongs to a newer connection
        c.generation = 0;
        if (mode != 2)
            ::shutdown(c.fd, SHUT_RDWR);
        if (m_epollFd >= 0)
            (void)epoll_ctl(m_epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        c.fd = -1;
        c.wantWrite = false;
    }
    std::lock_guard<std::recursive_mutex> server(m_serverLock);
    if (mode != 0)
        ReportClose(id);
    std::lock_guard<std::mutex> pool(m_poolLock);
    m_free.push_back(slot);
    return 0;
}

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
        std::lock_guard<std::mutex> guard(c->fdLock);
        if (c->fd >= 0 && c->generation != 0)
            ids[written++] = MakeId(c->slot, c->generation);
    }
    return written;
}

bool CTcpServerImpl::GetPeerAddress(DWORD id, DWORD* addressAndPort)
{
    if (!addressAndPort)
        return false;
    Connection* c = Live(id);
    if (!c)
        return false;
    std::lock_guard<std::mutex> guard(c->fdLock);
    if (c->generation != static_cast<WORD>(id >> 16))
        return false;
    addressAndPort[0] = c->peerAddress;
    addressAndPort[1] = c->peerPort;
    return true;
}

bool CTcpServerImpl::IsConnectionValid(DWORD id)
{
    return Live(id) != nullptr;
}

int CTcpServerImpl::SendHeader(DWORD id, PacketHeader header)
{
    Connection* c = Live(id);
    if (!c)
        return -1;
    QueuePacket(*c, static_cast<WORD>(id >> 16), header, nullptr, 0);
    return 0;
}

int CTcpServerImpl::Send(DWORD id, PacketHeader header, const void* body, int bodyLen)
{
    Connection* c = Live(id);
    if (!c)
        return -1;
    if (bodyLen < 0 || static_cast<std::size_t>(bodyLen) > net::kMaxPacketBody ||
        (bodyLen > 0) != (body != nullptr))
    {
        LAND_LOG(platform::LogLevel::Warning, "wirrand", "server: packet for %u with %d body bytes refused",
                 id, bodyLen);
        return 0;
    }
    QueuePacket(*c, static_cast<WORD>(id >> 16), header, body, bodyLen);
    return 0;
}

int CTcpServerImpl::BroadcastHeader(PacketHeader header)
{
    for (auto& c : m_connections)
    {
        const WORD g = c->generation.load();
        if (g != 0)
            QueuePacket(*c, g, header, nullptr, 0);
    }
    return 0;
}

int CTcpServerImpl::Broadcast(PacketHeader header, const void* body, int bodyLen)
{
    if (!body || bodyLen <= 0 || static_cast<std::size_t>(bodyLen) > net::kMaxPacketBody)
        return -1;
    for (auto& c : m_connections)
    {
        const WORD g = c->generation.load();
        if (g != 0)
            QueuePacket(*c, g, header, body, bodyLen);
    }
    return 0;
}

} // namespace TXR
