// 200 loopback links of logged-on rooms ask the sign-up service for the counts
// (APPLY_SUB_STATUS_ASK -> APPLY_SUB_COUNTS), and in the same run send it keep-alive probes that
// it echoes (APPLY_SUB_KEEPALIVE), the bare round trip of the same socket service. Each round
// sends one packet on every link and reads every answer; the counters give the mean round of
// each kind (microseconds) and their ratio.
#include "bench/net/LoopbackPacketLink.h"
#include "localserver/signup/SignUpHost.h"
#include "platform/Clock.h"
#include "room/core/RoomTypes.h"
#include "room/match/SignUpRecords.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace localserver;
using namespace room::match;
using benchnet::Dial;
using benchnet::ReadUntil;

namespace
{

constexpr int kLinks = 200;

void Send(int fd, WORD sub, const std::vector<std::uint8_t>& body)
{
    PacketHeader h;
    h.Flag = 1;
    h.MainCmd = kMainApply;
    h.SubCmd = sub;
    benchnet::SendPacket(fd, h, body);
}

// One round: a packet on every link, then every answer. Microseconds.
double Round(const std::vector<int>& links, WORD sub, WORD answer, const std::vector<std::uint8_t>& body)
{
    const auto start = std::chrono::steady_clock::now();
    for (int fd : links)
        Send(fd, sub, body);
    for (int fd : links)
        ReadUntil(fd, answer);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_StatusAgainstEcho(benchmark::State& state)
{
    SignUpSettings settings;
    settings.enabled = true;
    settings.fees = {{1, "fee", 20}};
    CSignUpHost host(settings, nullptr, [](DWORD id, const std::string&) { return std::optional<std::string>("p" + std::to_string(id)); },
                     platform::SteadyClock::Instance());
    std::string error;
    if (!host.Start(error))
        std::abort();
    std::vector<int> links;
    for (int i = 0; i < kLinks; ++i)
    {
        const int fd = Dial(host.GetPort());
        room::tagRoomStartInfo info;
        info.userId = static_cast<DWORD>(30000 + i);
        std::strcpy(info.logonText, "t");
        Send(fd, APPLY_SUB_LOGON, EncodeLogon(info));
        ReadUntil(fd, APPLY_SUB_LOGON_RESULT);
        links.push_back(fd);
    }
    const std::vector<std::uint8_t> probe{1, 2, 3, 4};
    double status = 0, echo = 0;
    std::size_t rounds = 0;
    for (auto _ : state)
    {
        // Alternating, so that both see the same machine.
        status += Round(links, APPLY_SUB_STATUS_ASK, APPLY_SUB_COUNTS, {});
        echo += Round(links, APPLY_SUB_KEEPALIVE, APPLY_SUB_KEEPALIVE, probe);
        ++rounds;
    }
    state.counters["status_round_us"] = status / static_cast<double>(rounds);
    state.counters["echo_round_us"] = echo / static_cast<double>(rounds);
    state.counters["ratio"] = echo > 0 ? status / echo : 0;
    for (int fd : links)
        ::close(fd);
    host.Stop();
}
BENCHMARK(BM_StatusAgainstEcho)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
