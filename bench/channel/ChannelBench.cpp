// Round trip room -> game -> room of 100-byte messages over the game channel (room endpoint on an
// epoll dispatcher, game channel object in a forked child), against the same ping-pong over a
// plain SEQPACKET socketpair with blocking calls. The ratio of the two is the channel's cost.
#include "outside/pellucet/ChannelRecords.h"
#include "outside/pellucet/Pellucet.h"
#include "outside/pellucet/RoomEndpoint.h"
#include "platform/EpollDispatcher.h"
#include "platform/SharedRecord.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

namespace
{

constexpr WORD kBody = 100;

// The game: echoes every message until the room goes away.
class EchoGame final : public TXR::IIPCService
{
public:
    TXR::IIPCObject* channel = nullptr;
    bool done = false;
    bool OnIPCPacket(const IPCPacketHead* head, const void* data, WORD size, DWORD) override
    {
        (void)channel->Send(head->MainCmd, head->SubCmd, data, size);
        return true;
    }
    bool OnIPCNotify1(DWORD) override
    {
        done = true;
        return true;
    }
    bool OnIPCNotify2(DWORD) override { return true; }
};

[[noreturn]] void RunGame(const std::string& recordName)
{
    auto record = platform::SharedRecord::Open(recordName, pellucet::kMapRecordSize);
    IPCMapRecord rec;
    if (!record || !pellucet::DecodeMapRecord(record->Bytes(), rec) ||
        !pellucet::WriteGamePid(record->Bytes(), static_cast<DWORD>(::getpid())))
        std::_Exit(2);
    EchoGame game;
    game.channel = TXRCreateIPC();
    if (!game.channel->Init(&game, 0))
        std::_Exit(2);
    game.channel->SetPeer(rec.ChannelId);
    if (!game.channel->Connect())
        std::_Exit(3);
    while (!game.done)
    {
        pollfd p{game.channel->GetEventFd(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            std::_Exit(4);
        game.channel->Pump(64);
    }
    std::_Exit(0);
}

class CountingRoom final : public pellucet::IRoomChannelSink
{
public:
    void OnChannelMessage(const IPCPacketHead&, std::span<const std::uint8_t>) override { ++received; }
    void OnChannelEnd(pellucet::ChannelEnd) override {}
    long received = 0;
};

void BM_ChannelRoundTrip(benchmark::State& state)
{
    platform::EpollDispatcher dispatcher;
    CountingRoom room;
    const std::string ext = "bench" + std::to_string(::getpid());
    auto endpoint = pellucet::RoomEndpoint::Create(dispatcher, room, "LandBench", ext);
    if (!endpoint)
    {
        state.SkipWithError("no room endpoint");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0)
        RunGame(endpoint->RecordName());
    endpoint->ExpectChild(child);
    if (!dispatcher.RunUntil([&] { return endpoint->IsConnected(); }, std::chrono::seconds(10)))
    {
        state.SkipWithError("game did not connect");
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return;
    }
    std::array<std::uint8_t, kBody> body{};
    for (auto _ : state)
    {
        const long before = room.received;
        if (!endpoint->Send(1, 2, body.data(), kBody))
        {
            state.SkipWithError("send failed");
            break;
        }
        // The game answers each message; one that left (it ends after ten silent seconds) fails
        // the run in place of holding it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (room.received == before && std::chrono::steady_clock::now() < end)
            dispatcher.RunOnce(std::chrono::milliseconds(1000));
        if (room.received == before)
        {
            state.SkipWithError("the game did not answer");
            break;
        }
    }
    endpoint.reset(); // the game sees the end and leaves
    ::waitpid(child, nullptr, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime();

void BM_SocketpairPingPong(benchmark::State& state)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
    {
        state.SkipWithError("no socketpair");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(fds[0]);
        std::array<std::uint8_t, 256> buf{};
        for (;;)
        {
            const ssize_t n = ::recv(fds[1], buf.data(), buf.size(), 0);
            if (n <= 0 || ::send(fds[1], buf.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                std::_Exit(0);
        }
    }
    ::close(fds[1]);
    // The same bytes as a channel message: an 8-byte head and the body.
    std::array<std::uint8_t, pellucet::kHeadSize + kBody> out{};
    std::array<std::uint8_t, 256> in{};
    for (auto _ : state)
    {
        if (::send(fds[0], out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()) ||
            ::recv(fds[0], in.data(), in.size(), 0) != static_cast<ssize_t>(out.size()))
        {
            state.SkipWithError("ping-pong broke");
            break;
        }
    }
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketpairPingPong)->UseRealTime();

} // namespace
