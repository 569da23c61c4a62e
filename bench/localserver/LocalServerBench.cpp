// The local room server under load over loopback TCP: simulated rooms that log on, sit, get ready
// and play whole games (their chairs on trustee, so the server plays them), with games per second,
// the median and 99th-percentile reply latency, the requests left unanswered and the server memory
// per idle client, also with every client an account of the account service whose log-in the
// room watches; and the relay of a game
// packet to the table mates against a bare echo through the same socket library in the same run.
#include "localserver/account/AccountService.h"
#include "localserver/account/AccountSetup.h"
#include "localserver/server/RoomServerHost.h"
#include "net/packet/PacketHeader.h"
#include "net/wirrand/WirrandApi.h"
#include "room/core/RoomMessages.h"
#include "room/core/RoomTypes.h"
#include "testkit/PacketWire.h"
#include "testkit/TempFolder.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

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

std::vector<std::uint8_t> Frame(WORD main, WORD sub, const std::vector<std::uint8_t>& body)
{
    return testkit::EncodeWirePacket(1, 0, main, sub, body);
}

// Loopback clients that speak the room side of the protocol, all pumped by the calling thread.
class LoadClients
{
public:
    struct Client
    {
        int fd = -1;
        DWORD userId = 0;
        std::string logonText = "load"; // what it logs on with
        std::vector<std::uint8_t> in; // bytes received and not yet cut into packets
        bool inRoom = false;
        bool ready = false;
        Clock::time_point pingSent{};
        bool pingOpen = false;
    };
    using Handler =
        std::function<void(Client&, WORD main, WORD sub, const std::uint8_t* body, std::size_t size)>;

    LoadClients() : m_epoll(epoll_create1(EPOLL_CLOEXEC)) {}
    ~LoadClients()
    {
        for (Client& c : m_clients)
            if (c.fd >= 0)
                close(c.fd);
        close(m_epoll);
    }

    bool Connect(int port, int count, DWORD firstUserId)
    {
        m_clients.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            Client& c = m_clients[static_cast<std::size_t>(i)];
            c.userId = firstUserId + static_cast<DWORD>(i);
            c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Like the room's own socket; LOAD_NAGLE=1 leaves Nagle's algorithm on, as rooms
            // had it before.
            static const bool nagle = std::getenv("LOAD_NAGLE") && std::string(std::getenv("LOAD_NAGLE")) == "1";
            const int on = 1;
            if (!nagle)
                setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                return false;
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u32 = static_cast<std::uint32_t>(i);
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &e);
        }
        return true;
    }

    static void Send(Client& c, WORD main, WORD sub, const std::vector<std::uint8_t>& body = {})
    {
        const auto bytes = Frame(main, sub, body);
        std::size_t sent = 0;
        while (sent < bytes.size())
        {
            const ssize_t n = send(c.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }

    // Reads and hands out packets until `done` or `bound` has passed; `afterBatch`, when given,
    // runs after each batch of ready sockets.
    void Pump(const Handler& handler, const std::function<bool()>& done, std::chrono::milliseconds bound,
              const std::function<void()>& afterBatch = {})
    {
        const auto end = Clock::now() + bound;
        epoll_event events[256];
        std::uint8_t buffer[65536];
        while (!done() && Clock::now() < end)
        {
            const int n = epoll_wait(m_epoll, events, 256, 10);
            for (int i = 0; i < n; ++i)
            {
                Client& c = m_clients[events[i].data.u32];
                const ssize_t got = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got <= 0)
                    continue;
                c.in.insert(c.in.end(), buffer, buffer + got);
                std::size_t at = 0;
                while (c.in.size() - at >= 12)
                {
                    const WORD size = static_cast<WORD>(c.in[at] | c.in[at + 1] << 8);
                    if (size < 12 || c.in.size() - at < size)
                        break;
                    const WORD main = static_cast<WORD>(c.in[at + 8] | c.in[at + 9] << 8);
                    const WORD sub = static_cast<WORD>(c.in[at + 10] | c.in[at + 11] << 8);
                    handler(c, main, sub, c.in.data() + at + 12, size - 12u);
                    at += size;
                }
                c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
            }
            if (afterBatch)
                afterBatch();
        }
    }

    std::vector<Client>& Clients() { return m_clients; }

private:
    int m_epoll;
    std::vector<Client> m_clients;
};

localserver::ServerConfig LoadConfig(int clients, std::uint64_t thinkMs = 0)
{
    localserver::ServerConfig config;
    config.tables = static_cast<WORD>(std::min(999, clients / 3 + 2));
    config.openAccounts = true;
    config.databasePath = ":memory:";
    config.maxConnections = static_cast<std::size_t>(clients + 16);
    config.robotWaitMs = 0;
    config.chatIntervalMs = 0;
    config.game.dealMs = 0;
    config.game.robotDelayMs = thinkMs;
    config.game.trusteeGraceMs = thinkMs;
    return config;
}

// Logs every client on; true once all have the room data.
bool EnterAll(LoadClients& load, int count)
{
    int inRoom = 0;
    for (auto& c : load.Clients())
    {
        room::tagRoomStartInfo info;
        info.userId = c.userId;
        std::strncpy(info.logonText, c.logonText.c_str(), sizeof info.logonText - 1);
        LoadClients::Send(c, room::ROOM_MAIN_LOGON, room::LOGON_SUB_REQUEST_EX, room::EncodeLogon(info));
    }
    load.Pump(
        [&](LoadClients::Client& c, WORD main, WORD sub, const std::uint8_t* body, std::size_t size)
        {
            if (main == room::ROOM_MAIN_LOGON && sub == room::LOGON_SUB_SUCCESS)
                LoadClients::Send(c, room::ROOM_MAIN_USER, room::USER_SUB_ROOM_READY);
            else if (main == room::ROOM_MAIN_LOGON && sub == room::LOGON_SUB_FINISH)
            {
                c.inRoom = true;
                ++inRoom;
            }
            else if (main == room::ROOM_MAIN_KEEPALIVE)
                LoadClients::Send(c, main, sub, std::vector<std::uint8_t>(body, body + size));
        },
        [&] { return inRoom == count; }, std::chrono::seconds(60));
    return inRoom == count;
}

// Memory of the server per logged-on idle client: resident size before the server starts against
// after every client has the room data (the clients' own buffers given back first). Runs first, in
// a process that has not yet grown.
void BM_IdleMemory(benchmark::State& state)
{
    RaiseFileLimit();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        malloc_trim(0);
        const long before = ResidentBytes();
        localserver::CRoomServerHost host(LoadConfig(count), platform::SteadyClock::Instance(), 9);
        std::string error;
        if (!host.Start(error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        LoadClients load;
        if (!load.Connect(host.GetPort(), count, 100000) || !EnterAll(load, count))
        {
            state.SkipWithError("clients could not enter the room");
            return;
        }
        for (auto& c : load.Clients())
        {
            c.in.clear();
            c.in.shrink_to_fit();
        }
        malloc_trim(0);
        const long idle = ResidentBytes();
        state.counters["KB_per_idle_client"] = static_cast<double>(idle - before) / 1024.0 / count;
        state.counters["users"] = static_cast<double>(
            host.WithServer([](localserver::CRoomServer& s) { return s.GetUserCount(); }));
        host.Stop();
    }
}
BENCHMARK(BM_IdleMemory)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Status requests: each client asks every 250 ms, the clients' phases spread evenly over that
// period (a burst of every client at once would measure the load tool's own queue). A request not
// answered within a second counts as unanswered; its late answer, if any, is dropped.
constexpr auto kPingEvery = std::chrono::milliseconds(250);
constexpr auto kPingTimeout = std::chrono::milliseconds(1000);

struct PingFigures
{
    std::vector<double> latencies; // ms of the answered requests
    std::uint64_t unanswered = 0;  // requests that waited longer than kPingTimeout
};

// One client thread's share of the load: sit anywhere, announce the game client, get ready;
// trustee at every deal; ready again after every game; status requests once `measuring` is set.
void PlayFor(LoadClients& load, const std::atomic<bool>& measuring, const std::atomic<bool>& stop,
             PingFigures& figures)
{
    enum class Ping : std::uint8_t
    {
        None,
        Open,
        Expired, // unanswered and counted; its answer, should it still come, is not
    };
    auto& clients = load.Clients();
    std::vector<Ping> ping(clients.size(), Ping::None);
    std::vector<Clock::time_point> due(clients.size());
    bool phased = false;
    for (auto& c : clients)
        LoadClients::Send(c, room::ROOM_MAIN_USER, room::USER_SUB_SIT_DOWN,
                          room::EncodeSeatRequest(0xFFFF, 0xFFFF, "", false));
    const std::vector<std::uint8_t> trustee{0, 0, 1, 0};
    load.Pump(
        [&](LoadClients::Client& c, WORD main, WORD sub, const std::uint8_t* body, std::size_t size)
        {
            if (main == room::ROOM_MAIN_USER && sub == room::USER_SUB_USER_STATUS && size >= 9)
            {
                DWORD id = 0;
                std::memcpy(&id, body, 4);
                if (id == c.userId && body[8] == USER_SEATED && !c.ready)
                {
                    c.ready = true;
                    LoadClients::Send(c, 101, 1, {1});
                    LoadClients::Send(c, 101, 2);
                }
            }
            else if (main == 101 && sub == 100)
            {
                const auto i = static_cast<std::size_t>(&c - clients.data());
                if (ping[i] == Ping::Open)
                    figures.latencies.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - c.pingSent).count());
                ping[i] = Ping::None;
            }
            else if (main == 100 && sub == 100)
                LoadClients::Send(c, 100, 4, trustee);
            else if (main == 100 && sub == 105)
                LoadClients::Send(c, 101, 2);
            else if (main == room::ROOM_MAIN_KEEPALIVE)
                LoadClients::Send(c, main, sub, std::vector<std::uint8_t>(body, body + size));
        },
        [&] { return stop.load(); }, std::chrono::minutes(5),
        [&]
        {
            if (!measuring)
                return;
            const auto now = Clock::now();
            if (!phased)
            {
                phased = true;
                for (std::size_t i = 0; i < clients.size(); ++i)
                    due[i] = now + kPingEvery * static_cast<long>(i) / static_cast<long>(clients.size());
            }
            for (std::size_t i = 0; i < clients.size(); ++i)
            {
                auto& c = clients[i];
                if (ping[i] == Ping::Open && now - c.pingSent > kPingTimeout)
                {
                    ping[i] = Ping::Expired;
                    ++figures.unanswered;
                }
                if (ping[i] == Ping::None && c.ready && now >= due[i])
                {
                    ping[i] = Ping::Open;
                    due[i] = now + kPingEvery;
                    c.pingSent = Clock::now();
                    LoadClients::Send(c, 101, 1, {1});
                }
            }
        });
    // Requests still open at the end that have already waited too long are unanswered too.
    const auto end = Clock::now();
    for (std::size_t i = 0; i < clients.size(); ++i)
        if (ping[i] == Ping::Open && end - clients[i].pingSent > kPingTimeout)
            ++figures.unanswered;
}

// Who the load's clients are: the user id of the first client of a group (its index, and the
// clients of the groups before it), and the log-on text of a user id.
struct LoadLogins
{
    std::function<DWORD(int group, int before)> firstUserId;
    std::function<std::string(DWORD userId)> logonText;
};

// The load of BM_LoadGames against a started host: `count` clients enter, sit, get ready and
// play; `before` is the resident size before the host started.
void PlayLoad(benchmark::State& state, localserver::CRoomServerHost& host, int count, long before,
              const LoadLogins& logins)
{
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<LoadClients>> groups;
    std::vector<std::thread> threads;
    std::atomic<int> entered{0};
    int placed = 0;
    for (int t = 0; t < kThreads; ++t)
    {
        groups.push_back(std::make_unique<LoadClients>());
        const int share = count / kThreads + (t < count % kThreads ? 1 : 0);
        const DWORD firstUserId = logins.firstUserId(t, placed);
        placed += share;
        threads.emplace_back(
            [&, t, share, firstUserId]
            {
                LoadClients& g = *groups[static_cast<std::size_t>(t)];
                if (!g.Connect(host.GetPort(), share, firstUserId))
                    return;
                for (auto& c : g.Clients())
                    c.logonText = logins.logonText(c.userId);
                if (EnterAll(g, share))
                    entered += share;
            });
    }
    for (auto& th : threads)
        th.join();
    threads.clear();
    if (entered != count)
    {
        state.SkipWithError("clients could not enter the room");
        return;
    }
    // The clients' own receive buffers grew with the room data; give that memory back so
    // that what stays counted is the server's.
    for (auto& g : groups)
        for (auto& c : g->Clients())
        {
            c.in.clear();
            c.in.shrink_to_fit();
        }
    malloc_trim(0);
    const long idle = ResidentBytes();

    // Everybody sits and gets ready at once; the figures are taken after that storm.
    std::atomic<bool> measuring{false};
    std::atomic<bool> stop{false};
    std::vector<PingFigures> figures(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t] {
                PlayFor(*groups[static_cast<std::size_t>(t)], measuring, stop,
                        figures[static_cast<std::size_t>(t)]);
            });
    std::this_thread::sleep_for(std::chrono::seconds(state.range(3)));
    auto gamesSoFar = [&]
    { return host.WithServer([](localserver::CRoomServer& s) { return s.GetStats().gamesPlayed; }); };
    const auto gamesBefore = gamesSoFar();
    const auto start = Clock::now();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(state.range(1)));
    const auto played = gamesSoFar() - gamesBefore;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (auto& th : threads)
        th.join();
    std::vector<double> all;
    std::uint64_t unanswered = 0;
    for (const auto& f : figures)
    {
        all.insert(all.end(), f.latencies.begin(), f.latencies.end());
        unanswered += f.unanswered;
    }
    std::sort(all.begin(), all.end());
    state.counters["games_per_s"] = static_cast<double>(played) / seconds;
    state.counters["p50_reply_ms"] = all.empty() ? 0 : all[all.size() / 2];
    state.counters["p99_reply_ms"] = all.empty() ? 0 : all[all.size() * 99 / 100];
    state.counters["replies"] = static_cast<double>(all.size());
    state.counters["unanswered"] = static_cast<double>(unanswered);
    state.counters["KB_per_idle_client"] = static_cast<double>(idle - before) / 1024.0 / count;
}

void BM_LoadGames(benchmark::State& state)
{
    RaiseFileLimit();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        const long before = ResidentBytes();
        const auto thinkMs = static_cast<std::uint64_t>(state.range(2));
        localserver::CRoomServerHost host(LoadConfig(count, thinkMs), platform::SteadyClock::Instance(), 9);
        std::string error;
        if (!host.Start(error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        PlayLoad(state, host, count, before,
                 {[](int group, int) { return 100000 + static_cast<DWORD>(group) * 10000; },
                  [](DWORD) { return std::string("load"); }});
        host.Stop();
    }
}
// Arguments: clients, measured seconds, think time of every move (ms), seconds of warm-up before
// the figures are taken (everybody sits and gets ready at once at the start).
BENCHMARK(BM_LoadGames)
    ->Args({90, 5, 0, 5})
    ->Args({90, 10, 500, 10})
    ->Args({1000, 10, 0, 10})
    ->Args({1000, 20, 500, 20})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One logged-on link that sends sit-down and ready requests as fast as the room takes them: a sit
// on its own chair of the last table (each one checks its log-in) and a ready, with the bytes
// that come back read and dropped (keep-alives answered). Its own replies are not measured.
class Flooder
{
public:
    Flooder(int port, DWORD userId, std::string ticket, WORD table)
        : m_thread([this, port, userId, ticket = std::move(ticket), table] { Run(port, userId, ticket, table); })
    {
    }
    ~Flooder()
    {
        m_stop = true;
        m_thread.join();
    }
    [[nodiscard]] std::uint64_t Requests() const { return m_requests.load(); }
    [[nodiscard]] bool Entered() const { return m_entered.load(); }

private:
    void Run(int port, DWORD userId, const std::string& ticket, WORD table)
    {
        LoadClients load;
        if (!load.Connect(port, 1, userId))
            return;
        LoadClients::Client& c = load.Clients().front();
        c.logonText = ticket;
        if (!EnterAll(load, 1))
            return;
        m_entered = true;
        std::vector<std::uint8_t> burst;
        for (int i = 0; i < 64; ++i)
        {
            const auto sit = Frame(room::ROOM_MAIN_USER, room::USER_SUB_SIT_DOWN,
                                   room::EncodeSeatRequest(table, 0, "", false));
            const auto ready = Frame(101, 2, {});
            burst.insert(burst.end(), sit.begin(), sit.end());
            burst.insert(burst.end(), ready.begin(), ready.end());
        }
        std::size_t sent = 0;
        std::vector<std::uint8_t> in;
        std::uint8_t buffer[65536];
        while (!m_stop)
        {
            pollfd p{c.fd, POLLIN | POLLOUT, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            if (p.revents & (POLLERR | POLLHUP))
                return;
            if (p.revents & POLLIN)
            {
                const ssize_t got = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got <= 0)
                    return;
                in.insert(in.end(), buffer, buffer + got);
                std::size_t at = 0;
                while (in.size() - at >= 12)
                {
                    const WORD size = static_cast<WORD>(in[at] | in[at + 1] << 8);
                    if (size < 12 || in.size() - at < size)
                        break;
                    const WORD main = static_cast<WORD>(in[at + 8] | in[at + 9] << 8);
                    const WORD sub = static_cast<WORD>(in[at + 10] | in[at + 11] << 8);
                    if (main == room::ROOM_MAIN_KEEPALIVE)
                        LoadClients::Send(c, main, sub, std::vector<std::uint8_t>(in.begin() + static_cast<std::ptrdiff_t>(at + 12), in.begin() + static_cast<std::ptrdiff_t>(at + size)));
                    at += size;
                }
                in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
            }
            if (p.revents & POLLOUT)
            {
                const ssize_t n = send(c.fd, burst.data() + sent, burst.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    return;
                if (n > 0)
                {
                    sent += static_cast<std::size_t>(n);
                    if (sent == burst.size())
                    {
                        sent = 0;
                        m_requests += 128;
                    }
                }
            }
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_entered{false};
    std::atomic<std::uint64_t> m_requests{0};
    std::thread m_thread;
};

// The account service as the room asks it, counting the sweep's questions and the requests' own.
class CountedLoginBook final : public localserver::IRoomLoginBook
{
public:
    explicit CountedLoginBook(std::shared_ptr<localserver::IRoomLoginBook> book) : m_book(std::move(book)) {}
    bool MayHaveEnded() override { return m_book->MayHaveEnded(); }
    std::optional<std::vector<localserver::EndedRoomLogin>> Ended(const std::vector<localserver::RoomLogin>& held) override
    {
        ++sweeps;
        return m_book->Ended(held);
    }
    localserver::RoomLoginState StateOf(DWORD userId, const std::string& ticketSha256) override
    {
        ++states;
        return m_book->StateOf(userId, ticketSha256);
    }
    std::atomic<int> sweeps{0}; // questions of the host's sweep
    std::atomic<int> states{0}; // a request's question about its own log-in

private:
    std::shared_ptr<localserver::IRoomLoginBook> m_book;
};

// BM_LoadGames with every client an account of the account service, logged on with its live
// ticket, and the room's log-ins watched as the program watches them: the host's sweep asks the
// service which have ended, and sitting down and getting ready ask about their own log-in. One
// more account logs on and off every second beside the load, so that the store changes and every
// sweep asks. The accounts live in a temporary database file, their passwords hashed at the
// fewest rounds the settings allow so that the set-up is quick. A fifth argument of 1 adds one
// more logged-on account whose link floods the room with sit-down and ready requests (Flooder);
// 2 the same flood from a guest, whose requests check no log-in. The figures stay those of the
// load's clients.
void BM_LoadGamesLoggedOn(benchmark::State& state)
{
    RaiseFileLimit();
    const int count = static_cast<int>(state.range(0));
    const std::int64_t flood = state.range(4);
    for (auto _ : state)
    {
        testkit::TempFolder folder("bench-load");
        localserver::AccountSettings settings;
        settings.enabled = true;
        settings.iterations = 1000;
        localserver::CAccountService service(settings);
        std::string error;
        if (!service.Open(folder.Path() + "/accounts.db", error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::string password = "loadpass";
        std::map<DWORD, std::string> tickets;
        for (int i = 0; i <= count + 1; ++i) // then the one that logs on and off beside the load, and the flooder
        {
            const std::string name = "load" + std::to_string(i);
            DWORD userId = 0;
            if (!service.AddAccount(name, "", password, &userId, nullptr, error))
            {
                state.SkipWithError(error.c_str());
                return;
            }
            const localserver::LogonAnswer answer = service.Logon(name, password, "127.0.0.1");
            if (answer.result != localserver::kAccountOk)
            {
                state.SkipWithError(("log-on refused: " + answer.text).c_str());
                return;
            }
            tickets[userId] = answer.ticket;
        }

        const long before = ResidentBytes();
        const auto thinkMs = static_cast<std::uint64_t>(state.range(2));
        localserver::CRoomServerHost host(LoadConfig(count, thinkMs), platform::SteadyClock::Instance(), 9);
        if (!host.Start(error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        host.WithServer(
            [&service](localserver::CRoomServer& s)
            {
                s.SetAccountCheck(
                    [&service](DWORD userId, const std::string& logonText)
                    {
                        const localserver::TicketAnswer answer = service.CheckTicket(userId, logonText);
                        localserver::AccountTicketAnswer out;
                        out.isAccount = answer.isAccount;
                        out.valid = answer.valid;
                        return out;
                    });
            });
        auto book = std::make_shared<CountedLoginBook>(localserver::MakeLoginBook(service));
        host.SetLoginBook(book);

        std::atomic<bool> stop{false};
        std::thread churn(
            [&]
            {
                const std::string name = "load" + std::to_string(count);
                std::string ticket = std::next(tickets.rbegin())->second;
                while (!stop)
                {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    (void)service.Logout(name, ticket);
                    ticket = service.Logon(name, password, "127.0.0.1").ticket;
                }
            });
        std::unique_ptr<Flooder> flooder;
        if (flood != 0)
            flooder = std::make_unique<Flooder>(host.GetPort(), flood == 2 ? 5000 : tickets.rbegin()->first,
                                                flood == 2 ? std::string("load") : tickets.rbegin()->second,
                                                static_cast<WORD>(LoadConfig(count, thinkMs).tables - 1));
        PlayLoad(state, host, count, before,
                 {[](int, int placed) { return localserver::kFirstAccountUserId + static_cast<DWORD>(placed); },
                  [&tickets](DWORD userId)
                  {
                      const auto it = tickets.find(userId);
                      return it == tickets.end() ? std::string() : it->second;
                  }});
        if (flooder)
        {
            if (!flooder->Entered())
                state.SkipWithError("the flooding link could not enter the room");
            state.counters["flood_requests"] = static_cast<double>(flooder->Requests());
            flooder.reset();
        }
        stop = true;
        churn.join();
        // Links the room closed for flooding it (the flooder's, never a player's of the load).
        state.counters["flooding_links"] = static_cast<double>(
            host.WithServer([](localserver::CRoomServer& s) { return s.GetStats().floodingLinks; }));
        state.counters["sweep_questions"] = book->sweeps.load();
        state.counters["login_state_questions"] = book->states.load();
        host.SetLoginBook(nullptr);
        host.Stop();
    }
}
// Arguments as BM_LoadGames's, then the flooding link (1 logged on, 2 a guest).
BENCHMARK(BM_LoadGamesLoggedOn)
    ->Args({1000, 10, 0, 10, 0})
    ->Args({1000, 10, 0, 10, 1})
    ->Args({1000, 10, 0, 10, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- relay against echo ------------------------------------------------------------------------

class EchoSink final : public TXR::TcpServerServiceInterface
{
public:
    TXR::TcpServerInterface* server = nullptr;
    void OnStart() override {}
    void OnStop() override {}
    void OnAccept(DWORD) override {}
    void OnClose(DWORD) override {}
    int OnRecv(DWORD id, const PacketHeader* h, const void* body, int len) override
    {
        PacketHeader reply = *h;
        reply.Version = 'A';
        return server->Send(id, reply, body, len) == 0 ? 0 : -1;
    }
    void OnLog(int, const char*) override {}
};

// Round trips of one packet: sent by client 0, timed until client 1 has it.
double RoundTripsUs(LoadClients& load, WORD main, WORD sub, const std::vector<std::uint8_t>& body, int rounds)
{
    auto& clients = load.Clients();
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
    {
        bool got = false;
        LoadClients::Send(clients[0], main, sub, body);
        load.Pump(
            [&](LoadClients::Client& c, WORD m, WORD s, const std::uint8_t*, std::size_t)
            {
                if (&c == &clients[1] && m == main && s == sub)
                    got = true;
            },
            [&] { return got; }, std::chrono::seconds(5));
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

void BM_RelayAgainstEcho(benchmark::State& state)
{
    const int rounds = 2000;
    for (auto _ : state)
    {
        // The relay: a frame chat line from one seated player reaches his table mates.
        localserver::CRoomServerHost host(LoadConfig(3), platform::SteadyClock::Instance(), 3);
        std::string error;
        if (!host.Start(error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        LoadClients table;
        if (!table.Connect(host.GetPort(), 3, 200) || !EnterAll(table, 3))
        {
            state.SkipWithError("clients could not enter the room");
            return;
        }
        for (WORD chair = 0; chair < 3; ++chair)
            LoadClients::Send(table.Clients()[chair], room::ROOM_MAIN_USER, room::USER_SUB_SIT_DOWN,
                              room::EncodeSeatRequest(0, chair, "", false));
        int seated = 0;
        table.Pump(
            [&](LoadClients::Client&, WORD main, WORD sub, const std::uint8_t* body, std::size_t size)
            {
                if (main == room::ROOM_MAIN_USER && sub == room::USER_SUB_USER_STATUS && size >= 9 &&
                    body[8] == USER_SEATED)
                    ++seated;
            },
            [&] { return seated >= 9; }, std::chrono::seconds(5));
        const auto chat = room::EncodeChat(200, 0, "relay bench line", 0);
        const double relayUs = RoundTripsUs(table, 101, 200, chat, rounds);
        host.Stop();

        // The echo: the same socket library's server sending each packet straight back.
        EchoSink sink;
        TXR::IWirrandFactory* factory = WirrandFactory();
        auto* server = static_cast<TXR::TcpServerInterface*>(factory->CreateSocket(0));
        sink.server = server;
        TXR::TcpServerParam param;
        param.bindAddress = htonl(INADDR_LOOPBACK);
        param.connectionCount = 16;
        param.bufferSize = 16384;
        param.workerCount = 4;
        param.sink = &sink;
        if (server->Init(&param) != 0 || server->Start() != 0)
        {
            state.SkipWithError("echo server did not start");
            return;
        }
        LoadClients echo;
        echo.Connect(server->GetListenPort(), 1, 300);
        echo.Clients().push_back(echo.Clients()[0]); // the sender is also the receiver
        echo.Clients()[1].fd = -1;
        double echoUs = 0;
        {
            auto& c = echo.Clients();
            const auto startEcho = Clock::now();
            for (int i = 0; i < rounds; ++i)
            {
                bool got = false;
                LoadClients::Send(c[0], 101, 200, chat);
                echo.Pump([&](LoadClients::Client&, WORD m, WORD, const std::uint8_t*, std::size_t)
                          { got = got || m == 101; },
                          [&] { return got; }, std::chrono::seconds(5));
            }
            echoUs = std::chrono::duration<double, std::micro>(Clock::now() - startEcho).count() / rounds;
        }
        server->Stop();
        server->Uninit();
        factory->DestroySocket(server);
        state.counters["relay_us"] = relayUs;
        state.counters["echo_us"] = echoUs;
        state.counters["relay_over_echo"] = relayUs / echoUs;
    }
}
BENCHMARK(BM_RelayAgainstEcho)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
