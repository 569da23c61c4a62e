// 200 loopback links of logged-on rooms ask the sign-up service for the counts
// (APPLY_SUB_STATUS_ASK -> APPLY_SUB_COUNTS), and in the same run send it keep-alive probes that
// it echoes (APPLY_SUB_KEEPALIVE), the bare round trip of the same socket service. Each round
// sends one packet on every link and reads every answer; the counters give the mean round of
// each kind (microseconds) and their ratio.
#include "localserver/signup/SignUpHost.h"
#include "net/packet/PacketHeader.h"
#include "platform/Clock.h"
#include "room/core/RoomTypes.h"
#include "room/match/SignUpRecords.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace localserver;
using namespace room::match;

namespace
{

constexpr int kLinks = 200;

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

void Send(int fd, WORD sub, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> packet(12 + body.size());
    PacketHeader h;
    h.Size = static_cast<WORD>(packet.size());
    h.Flag = 1;
    h.Version = net::kPacketVersion;
    h.MainCmd = kMainApply;
    h.SubCmd = sub;
    net::EncodePacketHeader(packet.data(), h);
    std::copy(body.begin(), body.end(), packet.begin() + 12);
    if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size()))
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
