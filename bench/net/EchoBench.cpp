// Loopback echo of 100-byte packets: the completion-port server against a standalone-asio echo
// server with the same framing and four threads, driven by the same pooled clients, at 1, 64 and
// 1024 connections; and the memory the server spends per idle connection.
#include "bench/net/AsioEchoServer.h"
#include "net/wirrand/TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// With the 12-byte header, 112 bytes on the wire each way.
constexpr int kBody = 100;
constexpr auto kWindow = std::chrono::milliseconds(1000);
// Set at the end of RunEcho, after its client threads are joined, and read by the benchmark that
// called it, so it needs no lock.
double g_leastPerClient = 0; // echoes of the slowest connection in the last window

// Lifts the soft descriptor limit to the hard one. Server and clients share this process, so 1024
// connections take 2048 sockets, more than a common soft limit of 1024 allows.
void RaiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
    {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The second number in statm is the resident size in pages: 1000 pages of 4096 bytes give
// 4,096,000. If the file can't be read the result is 0.
long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Sends each received packet back with its own header and body. The sink and the server point at
// each other, so `server` has to be set before the server starts and OnRecv can run.
class EchoSink : public TXR::TcpServerServiceInterface
{
public:
    TXR::CTcpServerImpl* server = nullptr;
    void OnStart() override {}
    void OnStop() override {}
    void OnAccept(DWORD) override { ++accepted; }
    void OnClose(DWORD) override {}
    int OnRecv(DWORD id, const PacketHeader* h, const void* body, int len) override
    {
        (void)server->Send(id, *h, body, len);
        return 0;
    }
    void OnLog(int, const char*) override {}
    // Atomic because BM_IdleConnectionMemory polls it while the server is still accepting.
    std::atomic<int> accepted{0};
};

// The clients: plain non-blocking sockets (TCP_NODELAY, as the project's links) shared among four
// threads, each waiting on its own epoll set. A connection sends its next packet as soon as the
// whole echo of the last one is back. The same clients drive both servers.
constexpr int kClientThreads = 4;

// During a window one client thread alone touches a given connection, so the counters are plain;
// RunEcho reads them only after joining the threads.
struct EchoConnection
{
    int fd = -1;
    std::size_t got = 0;      // bytes of the current echo received
    std::uint64_t echoes = 0; // whole echoes received
};

// True only if the whole packet was taken by the socket. MSG_NOSIGNAL turns a send to a closed
// peer into an error return; otherwise SIGPIPE would end the benchmark process.
bool SendPacket(int fd)
{
    std::uint8_t packet[12 + kBody] = {};
    PacketHeader h;
    h.Size = 12 + kBody;
    h.Version = 'A';
    h.MainCmd = 1;
    net::EncodePacketHeader(packet, h);
    return ::send(fd, packet, sizeof packet, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof packet);
}

// Runs the echo load against a server on `port` for one window; returns echoes per second.
double RunEcho(int port, int connections)
{
    std::vector<EchoConnection> links(static_cast<std::size_t>(connections));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    for (auto& l : links)
    {
        l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(l.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (::connect(l.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            return 0;
    }
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    // Taken before the threads start, so their epoll set-up counts as part of the window.
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < kClientThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
                // Deals the connections out in turn: thread 1 takes 1, 5, 9 and so on, 16 of 64.
                // With a single connection, threads 1 to 3 have empty sets and just wait out their
                // timeouts.
                for (std::size_t i = static_cast<std::size_t>(t); i < links.size(); i += kClientThreads)
                {
                    epoll_event e{};
                    e.events = EPOLLIN;
                    // The index comes back with the event and leads straight to the connection's
                    // counters.
                    e.data.u64 = i;
                    ::epoll_ctl(epoll, EPOLL_CTL_ADD, links[i].fd, &e);
                    (void)SendPacket(links[i].fd);
                }
                epoll_event events[64];
                std::uint8_t buffer[4096];
                while (running.load(std::memory_order_relaxed))
                {
                    // The 10 ms limit lets a thread notice that `running` went false even when no
                    // echo arrives.
                    const int n = ::epoll_wait(epoll, events, 64, 10);
                    for (int k = 0; k < n; ++k)
                    {
                        EchoConnection& l = links[events[k].data.u64];
                        // The sockets are opened in blocking mode, so this flag is what keeps a
                        // read from holding up the thread's other connections. Epoll is
                        // level-triggered here: bytes beyond the buffer are reported again on the
                        // next wait.
                        const ssize_t r = ::recv(l.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                        if (r <= 0)
                            continue;
                        l.got += static_cast<std::size_t>(r);
                        // Echoes are counted by length, without looking at their content. Reads of
                        // 60 and then 52 bytes bring `got` to 112: one echo, and `got` is back at
                        // 0.
                        while (l.got >= 12 + kBody)
                        {
                            l.got -= 12 + kBody;
                            ++l.echoes;
                            // Once the window is over, echoes already read still count but start
                            // no new round.
                            if (running.load(std::memory_order_relaxed))
                                (void)SendPacket(l.fd);
                        }
                    }
                }
                ::close(epoll);
            });
    std::this_thread::sleep_for(kWindow); // the measurement window
    running = false;
    // The measured time is the divisor, since the sleep may overrun: 50,100 echoes in 1.002 s make
    // 50,000 per second. It is taken before the joins, so waiting for the threads doesn't lower
    // the rate.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& th : threads)
        th.join();
    // `least` starts at the largest value, so the first connection always replaces it.
    std::uint64_t total = 0, least = ~0ull;
    for (auto& l : links)
    {
        total += l.echoes;
        least = std::min(least, l.echoes);
        ::close(l.fd);
    }
    // Fairness: a connection that stalls shows up here even when the total looks fine.
    g_leastPerClient = static_cast<double>(least);
    return static_cast<double>(total) / seconds;
}

void BM_EchoCompletionPortServer(benchmark::State& state)
{
    RaiseFileLimit();
    const int connections = static_cast<int>(state.range(0));
    EchoSink sink;
    TXR::CTcpServerImpl server;
    // Must precede Start: OnRecv answers through this pointer.
    sink.server = &server;
    TXR::TcpServerParam param;
    param.bindAddress = htonl(INADDR_LOOPBACK);
    // Twice the largest run of 1024 connections, so the slot count doesn't limit the load.
    param.connectionCount = 2048;
    param.bufferSize = 16384;
    param.sink = &sink;
    if (server.Init(&param) != 0 || server.Start() != 0)
    {
        state.SkipWithError("server did not start");
        return;
    }
    double rate = 0;
    // The rate is that of the last window; the benchmark is registered with one iteration, so
    // there is just one.
    for (auto _ : state)
        rate = RunEcho(server.GetListenPort(), connections);
    server.Stop();
    state.counters["echoes_per_s"] = rate;
    state.counters["slowest_conn_echoes"] = g_leastPerClient;
}

void BM_EchoAsioServer(benchmark::State& state)
{
    RaiseFileLimit();
    const int connections = static_cast<int>(state.range(0));
    AsioEchoServer server;
    // The same number of threads as the clients use.
    server.Start(4);
    double rate = 0;
    for (auto _ : state)
        rate = RunEcho(server.Port(), connections);
    server.Stop();
    state.counters["echoes_per_s"] = rate;
    state.counters["slowest_conn_echoes"] = g_leastPerClient;
}

// Resident memory the server spends per idle connection beyond its two buffers.
void BM_IdleConnectionMemory(benchmark::State& state)
{
    RaiseFileLimit();
    constexpr int kConnections = 1024;
    constexpr DWORD kBuffer = 4096;
    for (auto _ : state)
    {
        // Taken before the server exists, so the growth up to `started` covers its set-up and the
        // growth after that covers the connections.
        const long before = ResidentBytes();
        EchoSink sink;
        auto server = std::make_unique<TXR::CTcpServerImpl>();
        sink.server = server.get();
        TXR::TcpServerParam param;
        param.bindAddress = htonl(INADDR_LOOPBACK);
        param.connectionCount = kConnections;
        param.bufferSize = kBuffer;
        param.sink = &sink;
        if (server->Init(&param) != 0 || server->Start() != 0)
        {
            state.SkipWithError("server did not start");
            return;
        }
        const long started = ResidentBytes();
        std::vector<int> fds;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<std::uint16_t>(server->GetListenPort()));
        for (int i = 0; i < kConnections; ++i)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0)
                fds.push_back(fd);
            else
                ::close(fd);
        }
        // connect() can succeed while the connection still waits in the listen queue, so the
        // second reading waits until the server has reported every client, or for ten seconds at
        // most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sink.accepted.load() < static_cast<int>(fds.size()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const long connected = ResidentBytes();
        // Two 4096-byte buffers for 1024 slots are 8,388,608 bytes. If start-up added 10,485,760,
        // the remaining 2,097,152 make 2048 per slot. Resident size counts only pages that have
        // been touched, so buffers not yet written can push the result below zero.
        const double buffers = 2.0 * kBuffer * kConnections;
        state.counters["slot_bytes_beyond_buffers"] =
            (static_cast<double>(started - before) - buffers) / kConnections;
        state.counters["accept_bytes_per_conn"] = static_cast<double>(connected - started) / kConnections;
        state.counters["connections"] = static_cast<double>(sink.accepted.load());
        for (int fd : fds)
            ::close(fd);
        server->Stop();
    }
}

} // namespace

// Registered first: it reads the process's resident size, which earlier runs would inflate.
BENCHMARK(BM_IdleConnectionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
// One iteration is already a full window. Real time is used because the benchmark's own thread
// sleeps through it and would show almost no CPU time.
BENCHMARK(BM_EchoCompletionPortServer)
    ->Arg(1)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoAsioServer)
    ->Arg(1)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
