// Runs the whole land program inside a test process: the desktop (SDL) backends under the dummy
// video driver, with a clock that moves by the frame instead of the wall clock, the frame's
// channel replaced by a fake one, and a script that acts once per drawn frame. Mouse input goes
// through SDL's event queue and so through the engine's platform backend like a real click.
#pragma once

#include "engine/Skorv_Impl.h"
#include "engine/backend/IPlatformBackend.h"
#include "frame/FrameRuntime.h"
#include "frame/GameFrame.h"
#include "frame/tests/FakeIpc.h"
#include "frame/tests/FrameFakes.h"
#include "games/land/app/LandProgram.h"
#include "games/land/client/GameClientView.h"
#include "games/land/protocol/LandProtocol.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace land_run
{

using frame_test::Bytes;

// The SDL platform backend with a stepped clock: sleeping advances the clock at once, so a
// 30-second turn costs no wall time. Everything else is the real backend's.
class SteppedPlatform final : public engine::IPlatformBackend
{
public:
    explicit SteppedPlatform(std::unique_ptr<engine::IPlatformBackend> real, engine::PixelRect workArea)
        : m_real(std::move(real)), m_workArea(workArea)
    {
    }
    bool CreateWindow(const engine::WindowDesc& desc) override { return m_real->CreateWindow(desc); }
    void DestroyWindow() override { m_real->DestroyWindow(); }
    bool HasWindow() const override { return m_real->HasWindow(); }
    void ShowWindow(bool show) override { m_real->ShowWindow(show); }
    void MinimizeWindow() override { m_real->MinimizeWindow(); }
    void SetTitle(const char* title) override { m_real->SetTitle(title); }
    void SetIcon(const char* name) override { m_real->SetIcon(name); }
    void MoveWindow(int x, int y, int w, int h) override
    {
        windowRect = {x, y, x + w, y + h};
        m_real->MoveWindow(x, y, w, h);
    }
    void SetFullscreen(bool on, int w, int h) override { m_real->SetFullscreen(on, w, h); }
    engine::PixelRect GetWorkArea() override { return m_workArea; }
    void SetWorkArea(engine::PixelRect area) { m_workArea = area; }
    void FlashWindow() override { m_real->FlashWindow(); }
    void ClientToScreen(int& x, int& y) override { m_real->ClientToScreen(x, y); }
    void ScreenToClient(int& x, int& y) override { m_real->ScreenToClient(x, y); }
    void GetGlobalMouse(int& x, int& y) override { m_real->GetGlobalMouse(x, y); }
    bool IsMouseOverWindow() override { return true; }
    void WarpMouse(int x, int y) override { m_real->WarpMouse(x, y); }
    void SetMouseCapture(bool on) override { m_real->SetMouseCapture(on); }
    bool LoadCursorFile(const char* path) override { return m_real->LoadCursorFile(path); }
    void SetCursorShape(engine::CursorShape shape) override { m_real->SetCursorShape(shape); }
    int GetLockKeys() override { return m_real->GetLockKeys(); }
    void PollMessages(std::vector<engine::WindowMessage>& out) override { m_real->PollMessages(out); }
    std::uint64_t NowMs() override { return Now().load(); }
    void SleepMs(int ms) override { Now() += static_cast<std::uint64_t>(ms > 0 ? ms : 1); }
    // The stepped clock, one per process: the engine may outlive a run and serve the next.
    static std::atomic<std::uint64_t>& Now()
    {
        static std::atomic<std::uint64_t> now{1000000};
        return now;
    }
    bool StartVideo(std::string& error) override { return m_real->StartVideo(error); }
    bool ShowErrorBox(const char* caption, const char* text) override { return m_real->ShowErrorBox(caption, text); }
    void ExitProcess(int code) override { m_real->ExitProcess(code); }
    bool OpenUrl(const char*) override { return true; }
    int ReadPowerLevel() override { return -1; }
    void* NativeWindow() override { return m_real->NativeWindow(); }

    engine::PixelRect windowRect; // the last MoveWindow: client area in screen pixels

private:
    std::unique_ptr<engine::IPlatformBackend> m_real;
    engine::PixelRect m_workArea;
};

// One server packet as the game sent it on the channel (main 1, sub 1).
struct SentPacket
{
    WORD main = 0;
    WORD sub = 0;
    Bytes body;
};

// A step of a script: called once per frame until it returns true.
using Step = std::function<bool(land_client::GameClientView& view)>;

// The land program in this process with a channel of the test's own.
class LandRun
{
public:
    struct Options
    {
        int screenWidth = 1280;  // the usable desktop
        int screenHeight = 800;
        int framesPerStep = 900; // a step that takes longer fails the run (30 s of game time)
    };

    LandRun() : LandRun(Options{}) {}
    explicit LandRun(Options options) : m_options(options)
    {
        s_self = this;
        const engine::PixelRect area{0, 0, options.screenWidth, options.screenHeight};
        engine::SetBackendFactory(
            [area]
            {
                engine::EngineBackends b = engine::MakeDesktopBackends();
                auto stepped = std::make_unique<SteppedPlatform>(std::move(b.platform), area);
                if (s_self)
                    s_self->m_platform = stepped.get();
                b.platform = std::move(stepped);
                return b;
            });
        // An engine left from an earlier run keeps its platform: it takes this run's desktop.
        if (Skorv_Impl* running = Skorv_Impl::Instance())
            if (auto* stepped = dynamic_cast<SteppedPlatform*>(&running->Platform()))
            {
                stepped->SetWorkArea(area);
                m_platform = stepped;
            }
        TXR::FrameTestHooks hooks;
        hooks.messageBox = [this](const char* text) { messages.emplace_back(text ? text : ""); };
        hooks.screenHeight = options.screenHeight;
        hooks.screenWidth = options.screenWidth;
        hooks.createChannel = [] { return static_cast<TXR::IIPCObject*>(&s_self->ipc); };
        hooks.releaseChannel = [](TXR::IIPCObject*) {};
        TXR::SetFrameTestHooks(hooks);
    }
    ~LandRun()
    {
        TXR::SetFrameTestHooks({});
        engine::SetBackendFactory({});
        s_self = nullptr;
    }
    LandRun(const LandRun&) = delete;
    LandRun& operator=(const LandRun&) = delete;

    // ---- Building the script ----
    void Then(std::string what, Step step) { m_steps.push_back({std::move(what), std::move(step)}); }
    // Runs a click (or any step) from inside a step: it goes first, frame by frame, until done.
    void Click(Step click) { m_pending = std::move(click); }
    [[nodiscard]] bool Clicking() const { return static_cast<bool>(m_pending); }
    // Called at every frame before the steps (a server side that answers the program).
    std::function<void()> onFrame;

    // Queues a record from the room for the frame's next channel pump.
    void Room(WORD main, WORD sub, Bytes data = {}) { ipc.inbox.push_back({main, sub, std::move(data)}); }
    void Server(WORD main, WORD sub, const Bytes& body = {})
    {
        Room(TXR::IPC_MAIN_SOCKET, TXR::IPC_SUB_SOCKET_READ, frame_test::ServerPacket(main, sub, body));
    }

    // Runs the program until it closes; false (with a failure) when a step ran out of frames.
    bool Run(const std::string& commandLine = "land /ServerType:1")
    {
        land_app::LandRunHooks hooks;
        hooks.afterFrame = [this](land_client::GameClientView& view) { Frame(view); };
        const int code = land_app::RunLand(commandLine, hooks);
        EXPECT_EQ(code, 0);
        if (!m_failed && m_next < m_steps.size())
            ADD_FAILURE() << "the program ended at step " << m_next << " (" << m_steps[m_next].what << ")";
        return !m_failed && m_next >= m_steps.size();
    }

    // ---- What the program did ----
    // Server packets the game sent on the channel, in order.
    [[nodiscard]] std::vector<SentPacket> Sent() const
    {
        std::vector<SentPacket> out;
        for (const frame_test::FakeChannel::Message& m : ipc.sent)
        {
            if (m.main != TXR::IPC_MAIN_SOCKET || m.sub != TXR::IPC_SUB_SOCKET_SEND || m.data.size() < 4)
                continue;
            out.push_back({static_cast<WORD>(m.data[0] | m.data[1] << 8), static_cast<WORD>(m.data[2] | m.data[3] << 8),
                           Bytes(m.data.begin() + 4, m.data.end())});
        }
        return out;
    }
    // Packets before this index are taken: a click moves it to the end, ExpectSent past its match.
    std::size_t seen = 0;
    [[nodiscard]] SteppedPlatform* Platform() const { return m_platform; }
    [[nodiscard]] Skorv* Engine() const
    {
        TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
        return runtime ? runtime->Engine() : nullptr;
    }
    // Height of the title bar above the view: window y = view y + caption.
    [[nodiscard]] int Caption() const;
    // Writes the window as it was last drawn to <test output>/<name>.png and returns that path
    // (empty when nothing was written).
    std::string SavePicture(const std::string& name) const;

    // ---- Mouse input through SDL's queue (window pixels) ----
    static void PushMotion(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }
    static void PushButton(bool down, int x, int y, Uint8 button = SDL_BUTTON_LEFT)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }

    frame_test::FakeIpc ipc;
    std::vector<std::string> messages; // message boxes the frame showed

private:
    struct Named
    {
        std::string what;
        Step step;
    };
    void Frame(land_client::GameClientView& view);

    Options m_options;
    std::vector<Named> m_steps;
    Step m_pending; // a click started by a step
    std::size_t m_next = 0;
    int m_frames = 0; // frames spent in the current step
    bool m_failed = false;
    SteppedPlatform* m_platform = nullptr;
    static inline LandRun* s_self = nullptr;
};

// A click as a step: the pointer moves there, the button goes down one frame and up the next
// (the card strip reads presses and releases frame by frame). `where` gives view pixels; it is
// asked on the first frame.
Step ClickAt(LandRun& run, std::function<std::optional<std::pair<int, int>>(land_client::GameClientView&)> where,
             Uint8 button = SDL_BUTTON_LEFT);
// A click on the middle of a table button once it is shown and enabled.
Step ClickButton(LandRun& run, int button);
// A click on the middle of a control found by `find` once it is shown and enabled.
Step ClickControl(LandRun& run, std::function<GVNControl*(land_client::GameClientView&)> find);
// Waits for the first server packet with this main and sub that is not taken yet (see `seen`);
// `check` looks at its contents.
Step ExpectSent(LandRun& run, WORD main, WORD sub, std::function<void(const Bytes&)> check = {});
// The three players seated at table 3, the own one (id 10, "Me") in chair 0 with `status`,
// and the frame started.
void SeatPlayers(LandRun& run, BYTE status = USER_PLAYING);
// A match room's table: the own player (id 10) in chair 0, then two computer players with the
// names the match gives them, all with `status`; then the frame started.
void SeatMatchPlayers(LandRun& run, BYTE status = USER_PLAYING);
// A step that runs `act` once.
Step Do(std::function<void()> act);
// A step that waits for `ready`.
Step Until(std::function<bool(land_client::GameClientView&)> ready);
// A step that lets the program draw `frames` frames.
Step Frames(int frames);

// Tests run on each desktop of the parameter (width, height): the large layout on 1280 x 800,
// the small one on 1024 x 768.
class OnDesktops : public ::testing::TestWithParam<std::pair<int, int>>
{
protected:
    [[nodiscard]] LandRun::Options Desktop() const
    {
        LandRun::Options options;
        options.screenWidth = GetParam().first;
        options.screenHeight = GetParam().second;
        return options;
    }
    [[nodiscard]] engine::PixelRect WorkArea() const { return {0, 0, GetParam().first, GetParam().second}; }
};

} // namespace land_run
