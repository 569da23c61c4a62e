// Start-up of the probe game (a program on the frame) under the dummy video and audio drivers:
// from posix_spawn to the channel's connect message, and to the game's first drawn frame (the
// probe sends game packet 900 from its first OnRender). Each repetition starts one process; run
// with the default 10 repetitions and read the medians.
#include "frame/FrameRecords.h"
#include "outside/pellucet/RoomEndpoint.h"
#include "platform/EpollDispatcher.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class StartRoom final : public pellucet::IRoomChannelSink
{
public:
    void OnChannelMessage(const IPCPacketHead& head, std::span<const std::uint8_t> data) override
    {
        const auto now = Clock::now();
        if (head.MainCmd == 0 && head.SubCmd == 1)
            connectedAt = now;
        if (head.MainCmd == 1 && head.SubCmd == 1 && data.size() >= 4 && (data[0] | data[1] << 8) == 100 &&
            (data[2] | data[3] << 8) == 900)
            firstFrameAt = now;
    }
    void OnChannelEnd(pellucet::ChannelEnd) override {}

    Clock::time_point connectedAt{};
    Clock::time_point firstFrameAt{};
};

void BM_ProbeStart(benchmark::State& state)
{
    static std::atomic<int> run{0};
    const std::string probe = platform::ProgramFolder() + "/frame_probe_game";
    double connectMs = 0;
    double frameMs = 0;
    for (auto _ : state)
    {
        platform::EpollDispatcher dispatcher;
        StartRoom room;
        const std::string ext = "b" + std::to_string(::getpid()) + "n" + std::to_string(run++);
        auto endpoint = pellucet::RoomEndpoint::Create(dispatcher, room, "FrameBench", ext);
        if (!endpoint)
        {
            state.SkipWithError("no room endpoint");
            return;
        }
        platform::SpawnOptions o;
        o.program = probe;
        o.args = {"/RoomToken:FrameBench", "/ExtToken:" + ext, "/ServerType:1"};
        o.extraEnv = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        const auto start = Clock::now();
        auto child = platform::Process::Start(o);
        if (!child)
        {
            state.SkipWithError("cannot start the probe game");
            return;
        }
        endpoint->ExpectChild(child->Pid());
        const bool drawn = dispatcher.RunUntil([&] { return room.firstFrameAt != Clock::time_point{}; }, 30s);
        state.SetIterationTime(std::chrono::duration<double>(room.firstFrameAt - start).count());
        (void)endpoint->Send(TXR::IPC_MAIN_COMMAND, TXR::IPC_SUB_FRAME_SHUTDOWN);
        dispatcher.RunUntil([&] { return child->Wait(0ms).has_value(); }, 30s);
        if (!drawn)
        {
            state.SkipWithError("the probe drew no frame");
            return;
        }
        connectMs = std::chrono::duration<double, std::milli>(room.connectedAt - start).count();
        frameMs = std::chrono::duration<double, std::milli>(room.firstFrameAt - start).count();
    }
    state.counters["connect_ms"] = connectMs;
    state.counters["first_frame_ms"] = frameMs;
}
BENCHMARK(BM_ProbeStart)->Iterations(1)->Repetitions(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
