// A user with 1,000 online friends logs on: the time until every friend has the presence change,
// against a bare broadcast of the same packet to the same number of links through the same
// socket library, in the same run. Counter "rss_per_user": resident bytes per online user.
#include "bench/net/LoopbackPacketLink.h"
#include "localserver/messenger/MessengerServer.h"
#include "localserver/server/ServerConfig.h"
#include "net/wirrand/TcpServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace localserver;
using namespace nuvolet;
using benchnet::Dial;
using benchnet::ReadUntil;

namespace
{

constexpr int kFriends = 1000;
// Outside the friends' ids, which run from 1 to 1000, so the user is never one of them.
constexpr DWORD kUser = 5000;

void SendPacket(int fd, WORD sub, const Bytes& body)
{
    PacketHeader h;
    h.MainCmd = kNuvoletMain;
    h.SubCmd = sub;
    benchnet::SendPacket(fd, h, body);
}

// Takes the second field of statm, the resident pages, and multiplies it by the page size: 2,500
// pages of 4,096 bytes give 10,240,000. Returns 0 if the file cannot be read.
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
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/bench-messenger-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    const std::string db = std::string(folder) + "/db.sqlite";
    {
        // The inner block destroys this store before the server opens the same database.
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
    // Taken after Start, so the server's own base memory is left out. The server runs in this
    // process, which is why its growth shows here.
    const long before = Rss();
    std::vector<int> friends;
    for (DWORD id = 1; id <= kFriends; ++id)
    {
        const int fd = Dial(server.GetPort());
        SendPacket(fd, kSubLogon, Encode(nuvolet::LogonRequest{id, "t"}));
        // Waiting for the end of the list means each friend is logged on before the next one
        // dials, and before timing begins.
        ReadUntil(fd, kSubListEnd);
        friends.push_back(fd);
    }
    state.counters["rss_per_user"] = static_cast<double>(Rss() - before) / kFriends;
    for (auto _ : state)
    {
        const int self = Dial(server.GetPort());
        SendPacket(self, kSubLogon, Encode(nuvolet::LogonRequest{kUser, "t"}));
        // Reading in turn still measures the slowest friend: packets that arrive early wait in
        // their sockets.
        for (int fd : friends)
            ReadUntil(fd, kSubPresence);
        // The offline notices have the same sub command as the online ones. Left unread, they
        // would satisfy the next round's reads too early, so they are drained here, off the clock.
        state.PauseTiming();
        ::close(self);
        for (int fd : friends)
            ReadUntil(fd, kSubPresence); // the offline notice
        state.ResumeTiming();
    }
    for (int fd : friends)
        ::close(fd);
    server.Stop();
    // The database may leave write-ahead and shared-memory files beside it; rmdir works only once
    // the folder is empty.
    for (const char* suffix : {"", "-wal", "-shm"})
        ::unlink((db + suffix).c_str());
    ::rmdir(folder);
}
// Real time, because much of the work happens on the server's threads, which the calling thread's
// CPU time would miss.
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

// The baseline: the same presence packet and number of links, with no store, log-on or friend
// lookup.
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
    // No port was set above, so the server is asked for it after Start.
    for (int i = 0; i < kFriends; ++i)
        links.push_back(Dial(server.GetListenPort()));
    // A dial can succeed before the server has taken the connection. Broadcasting that early would
    // miss links, so this waits, up to a bound, for the full count.
    const auto accepted = std::chrono::steady_clock::now() + benchnet::kLinkBound;
    while (server.GetConnectionCount() < kFriends)
    {
        if (std::chrono::steady_clock::now() > accepted)
        {
            state.SkipWithError("the server did not take every link");
            for (int fd : links)
                ::close(fd);
            server.Stop();
            server.Uninit();
            return;
        }
        usleep(1000);
    }
    // Encoded once, outside the loop, so only sending and receiving are timed.
    const Bytes body = Encode(Presence{kUser, true});
    PacketHeader h;
    h.MainCmd = kNuvoletMain;
    h.SubCmd = kSubPresence;
    for (auto _ : state)
    {
        (void)server.Broadcast(h, body.data(), static_cast<int>(body.size()));
        // Emptying every link before the next broadcast ties each packet to its own round.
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
