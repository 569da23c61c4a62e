// Loopback echo of 100-byte packets: Wirrand clients against the completion-port server and
// against a standalone-asio echo server with the same framing and four threads, at 1, 64 and
// 1024 connections; and the memory the server spends per idle connection.
#include "bench/net/AsioEchoServer.h"
#include "net/wirrand/TcpClient.h"
#include "net/wirrand/TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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

constexpr int kBody = 100;
constexpr auto kWindow = std::chrono::milliseconds(1000);
double g_leastPerClient = 0; // echoes of the slowest connection in the last window

void RaiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
    {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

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
    std::atomic<int> accepted{0};
};

// One client that sends its next packet as soon as the echo of the last one arrives.
class PingClient : public TXR::TcpClientServiceInterface
{
public:
    PingClient(std::atomic<bool>& running, std::atomic<int>& connected)
        : m_running(running), m_connected(connected)
    {
        TXR::TcpClientParam param{this, 51200};
        (void)client.Init(&param);
    }
    void OnConnect(int code) override
    {
        if (code == 2)
            ++m_connected;
    }
    void OnClose(int) override {}
    int OnRecv(const PacketHeader*, const void*, int) override
    {
        echoes.fetch_add(1, std::memory_order_relaxed);
        if (m_running.load(std::memory_order_relaxed))
            SendOne();
        return 0;
    }
    void SendOne()
    {
        static const std::uint8_t body[kBody] = {};
        PacketHeader h;
        h.MainCmd = 1;
        (void)client.Send(h, body, kBody);
    }

    TXR::CTcpClientImpl client;
    std::atomic<std::uint64_t> echoes{0};

private:
    std::atomic<bool>& m_running;
    std::atomic<int>& m_connected;
};

// Runs the echo load against a server on `port` for one window; returns echoes per second.
double RunEcho(int port, int connections)
{
    std::atomic<bool> running{false};
    std::atomic<int> connected{0};
    std::vector<std::unique_ptr<PingClient>> clients;
    for (int i = 0; i < connections; ++i)
    {
        clients.push_back(std::make_unique<PingClient>(running, connected));
        if (clients.back()->client.Connect("127.0.0.1", port) != 0)
            return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (connected.load() < connections && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    running = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto& c : clients)
        c->SendOne();
    std::this_thread::sleep_for(kWindow); // the measurement window
    running = false;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::uint64_t total = 0, least = ~0ull, most = 0;
    for (auto& c : clients)
    {
        const std::uint64_t n = c->echoes.load();
        total += n;
        least = std::min(least, n);
        most = std::max(most, n);
    }
    // Fairness: a connection that stalls shows up here even when the total looks fine.
    g_leastPerClient = static_cast<double>(least);
    for (auto& c : clients)
        c->client.Close(false);
    return static_cast<double>(total) / seconds;
}

void BM_EchoCompletionPortServer(benchmark::State& state)
{
    RaiseFileLimit();
    const int connections = static_cast<int>(state.range(0));
    EchoSink sink;
    TXR::CTcpServerImpl server;
    sink.server = &server;
    TXR::TcpServerParam param;
    param.bindAddress = htonl(INADDR_LOOPBACK);
    param.connectionCount = 2048;
    param.bufferSize = 16384;
    param.sink = &sink;
    if (server.Init(&param) != 0 || server.Start() != 0)
    {
        state.SkipWithError("server did not start");
        return;
    }
    double rate = 0;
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sink.accepted.load() < static_cast<int>(fds.size()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        const long connected = ResidentBytes();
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
