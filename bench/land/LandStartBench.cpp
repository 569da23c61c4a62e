// The Dou Di Zhu program `land`: start-up under the dummy video and audio drivers against a fake
// room on the channel, from posix_spawn to the first drawn table frame (the program reports it
// with channel message (1, 900) when LAND_REPORT_FIRST_FRAME is set); and one whole headless game
// of the game's event object (recording engine, the package from the output folder, the referee
// on a manual clock, the own seat on trustee).
#include "bench/land/StartupBreakdown.h"
#include "engine/Skorv.h"
#include "engine/testing/RecordingBackends.h"
#include "frame/FrameRecords.h"
#include "games/land/client/tests/HeadlessGame.h"
#include "games/land/resource/ResCenter.h"
#include "games/land/resource/SoundManager.h"
#include "games/land/table/LandChairTable.h"
#include "gui/Plessor.h"
#include "outside/pellucet/RoomEndpoint.h"
#include "platform/EpollDispatcher.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class StartRoom final : public pellucet::IRoomChannelSink
{
public:
    void OnChannelMessage(const IPCPacketHead& head, std::span<const std::uint8_t>) override
    {
        if (head.MainCmd == 0 && head.SubCmd == 1)
            connectedUs = platform::StartupClockUs();
        if (head.MainCmd == 1 && head.SubCmd == 900)
        {
            firstFrameUs = platform::StartupClockUs();
            cpuMs = startupbench::CpuMs(pid);
        }
    }
    void OnChannelEnd(pellucet::ChannelEnd) override {}

    int pid = 0;
    std::int64_t connectedUs = 0;
    std::int64_t firstFrameUs = 0;
    double cpuMs = 0;
};

// Each start also reports where its time went (see StartupBreakdown.h): the engine's spans
// (engine_start, pack_mount, resource_read, picture_decode, sound_decode), the time before the
// engine starts (before_engine_ms), the channel's connect message (connect_ms after the spawn) and
// the program's CPU time at its first frame; the rest of the start is the frame's and the game's
// own objects, layouts and glyph fonts.
void BM_LandStartToFirstTableFrame(benchmark::State& state)
{
    static std::atomic<int> run{0};
    const std::string program = platform::ProgramFolder() + "/land/land";
    for (auto _ : state)
    {
        platform::EpollDispatcher dispatcher;
        StartRoom room;
        const std::string ext = "l" + std::to_string(::getpid()) + "n" + std::to_string(run++);
        auto endpoint = pellucet::RoomEndpoint::Create(dispatcher, room, "LandBench", ext);
        if (!endpoint)
        {
            state.SkipWithError("no room endpoint");
            return;
        }
        std::string trace;
        platform::SpawnOptions o;
        o.program = program;
        o.args = {"/RoomToken:LandBench", "/ExtToken:" + ext, "/ServerType:1"};
        o.extraEnv = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "LAND_REPORT_FIRST_FRAME=1",
                      startupbench::NewTrace(trace, ext)};
        const std::int64_t start = platform::StartupClockUs();
        auto child = platform::Process::Start(o);
        if (!child)
        {
            state.SkipWithError("cannot start land");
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
            state.SkipWithError("land drew no table frame");
            return;
        }
        startupbench::Report(state, trace, start, room.firstFrameUs, room.cpuMs,
                             {{"connect_ms", static_cast<double>(room.connectedUs - start) / 1000.0}});
    }
}
BENCHMARK(BM_LandStartToFirstTableFrame)->Iterations(1)->Repetitions(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// One game from the ready signal to the result form, with the game's objects built once.
void BM_HeadlessWholeGame(benchmark::State& state)
{
    engine::testing::InstallRecordingBackends();
    Skorv* engine = SkorvCreate(ENGINE_VERSION);
    engine->SetBoolState(ES_SPLASH_LOGO, false);
    engine->SetBoolState(ES_WINDOW_MODE, true);
    if (!engine->Initiate())
    {
        state.SkipWithError("engine");
        engine->Release();
        return;
    }
    {
        ResCenter center;
        center.SetMessageBox([](const char*, const char*) {});
        if (!center.AttachPack() || !center.LoadLayout(false))
        {
            state.SkipWithError("no package beside the benchmark");
        }
        else
        {
            SoundManager sounds;
            LandChairTable chairs;
            platform::ManualClock clock;
            clienttest::FakeHost host(clock);
            clienttest::FakeEffects effects;
            land_client::ClientServices s;
            s.resources = &center;
            s.sounds = &sounds;
            s.chairs = &chairs;
            s.host = &host;
            s.effects = &effects;
            s.random = [] { return 0; };
            s.attachResources = false;
            land_client::GameClientView view(s);
            (void)view.OnInit(false);
            tagUserData users[3] = {};
            for (WORD chair = 0; chair < 3; ++chair)
            {
                std::snprintf(users[chair].nickname, sizeof users[chair].nickname, "p%u", chair);
                users[chair].gender = 1;
                users[chair].status = USER_SEATED;
                host.users[chair] = &users[chair];
                view.OnUserCome(&users[chair], chair, false, host.genre, "1");
            }
            host.ownUser = &users[0];
            clienttest::HeadlessGame game(view, host, clock, localserver::RefereeSettings{}, 7, &users[0]);
            game.Referee().SendSceneTo(0);
            (void)game.Pump();
            int played = 0;
            for (auto _ : state)
            {
                // Ready, then the seat times out on its first call and plays on trustee.
                view.Table().StartGame();
                if (!game.Pump() || !game.PlayToResult())
                {
                    state.SkipWithError("the game did not reach its result");
                    break;
                }
                ++played;
                view.Result()->Close();
            }
            state.counters["games"] = played;
            state.counters["bad_moves"] = game.badMoves;
            view.Shutdown();
        }
        center.Close();
    }
    if (Plessor* gui = CreateGUI())
        gui->Cleanup();
    ReleaseGUI();
    engine->Release();
}
BENCHMARK(BM_HeadlessWholeGame)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace
