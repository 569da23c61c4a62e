// Start-up of the probe game (a program on the frame) under the dummy video and audio drivers:
// from posix_spawn to the game's first drawn frame (the probe sends game packet 900 from its first
// OnRender). The frame connects its channel at the end of its start, just before the first frame,
// so the connect message alone says little: each start also reports where its time went before
// (see bench/land/StartupBreakdown.h): loading the program (before_engine_ms), the engine's start
// and resource spans, the connect message and the first frame after the spawn, and the CPU time.
// Each repetition starts one process; run with the default 10 repetitions and read the medians.
#include "bench/land/StartupBreakdown.h"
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

using namespace std::chrono_literals;

class StartRoom final : public pellucet::IRoomChannelSink
{
public:
    void OnChannelMessage(const IPCPacketHead& head, std::span<const std::uint8_t> data) override
    {
        const auto now = platform::StartupClockUs();
        if (head.MainCmd == 0 && head.SubCmd == 1)
            connectedUs = now;
        if (head.MainCmd == 1 && head.SubCmd == 1 && data.size() >= 4 && (data[0] | data[1] << 8) == 100 &&
            (data[2] | data[3] << 8) == 900)
        {
            firstFrameUs = now;
            cpuMs = startupbench::CpuMs(pid);
        }
    }
    void OnChannelEnd(pellucet::ChannelEnd) override {}

    int pid = 0;
    std::int64_t connectedUs = 0;
    std::int64_t firstFrameUs = 0;
    double cpuMs = 0;
};

void BM_ProbeStart(benchmark::State& state)
{
    static std::atomic<int> run{0};
    const std::string probe = platform::ProgramFolder() + "/frame_probe_game";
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
        std::string trace;
        platform::SpawnOptions o;
        o.program = probe;
        o.args = {"/RoomToken:FrameBench", "/ExtToken:" + ext, "/ServerType:1"};
        o.extraEnv = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", startupbench::NewTrace(trace, ext)};
        const std::int64_t start = platform::StartupClockUs();
        auto child = platform::Process::Start(o);
        if (!child)
        {
            state.SkipWithError("cannot start the probe game");
            return;
        }
        room.pid = child->Pid();
        endpoint->ExpectChild(child->Pid());
        const bool drawn = dispatcher.RunUntil([&] { return room.firstFrameUs != 0; }, 30s);
        state.SetIterationTime(static_cast<double>(room.firstFrameUs - start) / 1e6);
        (void)endpoint->Send(TXR::IPC_MAIN_COMMAND, TXR::IPC_SUB_FRAME_SHUTDOWN);
        dispatcher.RunUntil([&] { return child->Wait(0ms).has_value(); }, 30s);
        if (!drawn)
        {
            state.SkipWithError("the probe drew no frame");
            return;
        }
        startupbench::Report(state, trace, start, room.firstFrameUs, room.cpuMs,
                             {{"connect_ms", static_cast<double>(room.connectedUs - start) / 1000.0},
                              {"first_frame_ms", static_cast<double>(room.firstFrameUs - start) / 1000.0}});
    }
}
BENCHMARK(BM_ProbeStart)->Iterations(1)->Repetitions(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
