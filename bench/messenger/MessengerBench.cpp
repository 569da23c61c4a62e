// A user with 1,000 online friends logs on: the time until every friend has the presence change,
// against a bare broadcast of the same packet to the same number of links through the same
// socket library, in the same run. Counter "rss_per_user": resident bytes per online user.
#include "localserver/messenger/MessengerServer.h"
#include "localserver/server/ServerConfig.h"
#include "net/packet/PacketHeader.h"
#include "net/wirrand/TcpServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace localserver;
using namespace nuvolet;

namespace
{

constexpr int kFriends = 1000;
constexpr DWORD kUser = 5000;

int Dial(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        std::abort();
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void SendPacket(int fd, WORD sub, const Bytes& body)
{
    std::vector<std::uint8_t> packet(12 + body.size());
    PacketHeader h;
    h.Size = static_cast<WORD>(packet.size());
    h.Version = net::kPacketVersion;
    h.MainCmd = kNuvoletMain;
    h.SubCmd = sub;
    net::EncodePacketHeader(packet.data(), h);
    std::copy(body.begin(), body.end(), packet.begin() + 12);
    if (::send(fd, packet.data(), packet.size(), 0) != static_cast<ssize_t>(packet.size()))
        std::abort();
}

// Reads whole packets until one with `sub` arrives.
void ReadUntil(int fd, WORD sub)
{
    for (;;)
    {
        std::uint8_t head[12];
        if (::recv(fd, head, 12, MSG_WAITALL) != 12)
            std::abort();
        const WORD size = static_cast<WORD>(head[0] | (head[1] << 8));
        const WORD got = static_cast<WORD>(head[10] | (head[11] << 8));
        std::vector<std::uint8_t> body(size - 12u);
        if (!body.empty() && ::recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size()))
            std::abort();
        if (got == sub)
            return;
    }
}

long Rss()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

void BM_PresenceFanOut(benchmark::State& state)
{
    char folder[] = "/tmp/bench-messenger-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    const std::string db = std::string(folder) + "/db.sqlite";
    {
        CMessengerStore store;
        std::string error;
        if (!store.Open(db, error))
            std::abort();
        (void)store.TouchUser({kUser, "x", true});
        for (DWORD id = 1; id <= kFriends; ++id)
        {
            (void)store.TouchUser({id, "f", true});
            (void)store.AddFriendship(kUser, id);
        }
    }
    ServerConfig config;
    config.openAccounts = true;
    MessengerSettings settings;
    settings.maxConnections = kFriends + 16;
    CMessengerServer server(settings, platform::SteadyClock::Instance(), MakeMessengerLogonCheck(config, nullptr));
    std::string error;
    if (!server.Start(db, error))
        std::abort();
    const long before = Rss();
    std::vector<int> friends;
    for (DWORD id = 1; id <= kFriends; ++id)
    {
        const int fd = Dial(server.GetPort());
        SendPacket(fd, kSubLogon, Encode(nuvolet::LogonRequest{id, "t"}));
        ReadUntil(fd, kSubListEnd);
        friends.push_back(fd);
    }
    state.counters["rss_per_user"] = static_cast<double>(Rss() - before) / kFriends;
    for (auto _ : state)
    {
        const int self = Dial(server.GetPort());
        SendPacket(self, kSubLogon, Encode(nuvolet::LogonRequest{kUser, "t"}));
        for (int fd : friends)
            ReadUntil(fd, kSubPresence);
        state.PauseTiming();
        ::close(self);
        for (int fd : friends)
            ReadUntil(fd, kSubPresence); // the offline notice
        state.ResumeTiming();
    }
    for (int fd : friends)
        ::close(fd);
    server.Stop();
    for (const char* suffix : {"", "-wal", "-shm"})
        ::unlink((db + suffix).c_str());
    ::rmdir(folder);
}
BENCHMARK(BM_PresenceFanOut)->Unit(benchmark::kMillisecond)->UseRealTime();

class Quiet final : public TXR::TcpServerServiceInterface
{
public:
    void OnStart() override {}
    void OnStop() override {}
    void OnAccept(DWORD) override {}
    void OnClose(DWORD) override {}
    int OnRecv(DWORD, const PacketHeader*, const void*, int) override { return 0; }
    void OnLog(int, const char*) override {}
};

void BM_BareBroadcast(benchmark::State& state)
{
    Quiet sink;
    TXR::CTcpServerImpl server;
    TXR::TcpServerParam param;
    param.bindAddress = htonl(INADDR_LOOPBACK);
    param.connectionCount = kFriends + 16;
    param.bufferSize = 65536;
    param.workerCount = 2;
    param.sink = &sink;
    if (server.Init(&param) != 0 || server.Start() != 0)
        std::abort();
    std::vector<int> links;
    for (int i = 0; i < kFriends; ++i)
        links.push_back(Dial(server.GetListenPort()));
    while (server.GetConnectionCount() < kFriends)
        usleep(1000);
    const Bytes body = Encode(Presence{kUser, true});
    PacketHeader h;
    h.MainCmd = kNuvoletMain;
    h.SubCmd = kSubPresence;
    for (auto _ : state)
    {
        (void)server.Broadcast(h, body.data(), static_cast<int>(body.size()));
        for (int fd : links)
            ReadUntil(fd, kSubPresence);
    }
    for (int fd : links)
        ::close(fd);
    server.Stop();
    server.Uninit();
}
BENCHMARK(BM_BareBroadcast)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
