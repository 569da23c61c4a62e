// The frame loop on the fake clock, engine timers, close requests and the start-up logo.
#include "engine/tests/EngineFixture.h"

#include <vector>

namespace engine::testing
{
namespace
{

using SkorvLoopTest = EngineTest;

// Drives the engine's loop on the fixture's recording platform and render backends and checks the
// frame spacing, message handling, timers and presents that result. In the tests that call Run,
// states and callbacks are set around Initiate, and the lambda given to Run is called per frame
// and ends the loop by returning true. Platform messages go in through Inject, to be taken by the
// loop, or straight into WindowProc. The Hooks lambdas stand behind the plain callbacks handed to
// the engine, so a test assigns its lambda as well as registering the callback.
TEST_F(SkorvLoopTest, FixedStepFramesAndMeasuredDeltas)
{
    // The interval is a whole number of milliseconds: 1000 / 60 is 16.67, cut to 16, so the frames
    // run slightly faster than 60 per second.
    m_engine->SetIntState(ES_FRAME_RATE, 60);
    Initiate();
    std::vector<float> deltas;
    std::vector<std::uint64_t> times;
    Run(
        [&]
        {
            deltas.push_back(m_engine->GetFrameDelta());
            times.push_back(Platform().NowMs());
            return deltas.size() == 5;
        });
    ASSERT_EQ(deltas.size(), 5u);
    // Starts at 1 because a gap needs an earlier frame to measure from.
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], 16u) << "frames are 1000 / 60 = 16 ms apart";
    for (std::size_t i = 1; i < deltas.size(); ++i)
        EXPECT_FLOAT_EQ(deltas[i], 0.016f);
    // Five frames add up to the first delta plus 4 * 0.016 = 0.064 s. The first delta is taken as
    // it came, since the test sets no expectation for it.
    EXPECT_NEAR(m_engine->GetElapsedTime(), deltas[0] + 4 * 0.016f, 1e-5f);
}

// A 500 ms stall must not reach the game as a delta of 0.5. With a positive rate the replacement
// is one frame's time, 1 / 50 = 0.02; with the rates 0 and -1 it is 0.01.
TEST_F(SkorvLoopTest, StalledFrameDeltaIsReplaced)
{
    struct Row
    {
        int frameRate;
        float expected;
    };
    for (const Row row : {Row{0, 0.01f}, Row{50, 0.02f}, Row{-1, 0.01f}})
    {
        SCOPED_TRACE(row.frameRate);
        m_engine->SetIntState(ES_FRAME_RATE, row.frameRate);
        // The rows share one engine, so it is initiated for the first row and later rows change
        // the rate on a running engine.
        if (!Platform().windowCreated)
            Initiate();
        int frame = 0;
        float stalled = 0.0f;
        Run(
            [&]
            {
                ++frame;
                // The clock jumps inside frame 2, so the gap is measured when frame 3 begins, and
                // that is the delta to read.
                if (frame == 2)
                    Platform().AdvanceMs(500); // the next frame comes 500 ms late
                if (frame == 3)
                    stalled = m_engine->GetFrameDelta();
                return frame == 3;
            });
        EXPECT_FLOAT_EQ(stalled, row.expected);
    }
}

// No frame rate is set here, so the loop runs at its default. At 1 ms a frame, 1500 frames last
// about 1.5 s: one full second is counted and the second one is still unfinished when the rate is
// read.
TEST_F(SkorvLoopTest, UnlimitedLoopWaitsForOneMillisecondAndCountsFrames)
{
    Initiate();
    int frames = 0;
    Run([&] { return ++frames == 1500; });
    EXPECT_EQ(m_engine->GetFrameRate(), 1000) << "one frame per millisecond over the first full second";
    for (int ms : Platform().sleeps)
        EXPECT_LE(ms, 1) << "an unlimited loop never sleeps longer than it must";
}

// The first half deactivates the window at poll 1 and wakes it at poll 50. If frames ran in
// between, the three needed to end Run would be reached long before 50 polls.
TEST_F(SkorvLoopTest, InactiveWindowRunsNoFramesUnlessAsked)
{
    Initiate();
    int frames = 0;
    int polls = 0;
    // The messages are injected from the poll hook because the frame callback cannot wake a window
    // that gets no frames.
    Platform().onPoll = [&](RecordingPlatformBackend& p)
    {
        if (++polls == 1)
            p.Inject(WM_ACTIVATE, WA_INACTIVE, 0);
        if (polls == 50)
            p.Inject(WM_ACTIVATE, WA_ACTIVE, 0);
    };
    Run([&] { return ++frames == 3; });
    EXPECT_GE(polls, 50) << "no frame ran while the window was inactive";

    // With ES_RUN_INACTIVE on, the three frames must arrive although the window goes inactive
    // again at the first poll.
    m_engine->SetBoolState(ES_RUN_INACTIVE, true);
    polls = 0;
    frames = 0;
    // Replaces the earlier hook, so nothing reactivates the window this time; a loop that still
    // waited would not finish.
    Platform().onPoll = [&](RecordingPlatformBackend& p)
    {
        if (++polls == 1)
            p.Inject(WM_ACTIVATE, WA_INACTIVE, 0);
    };
    Run([&] { return ++frames == 3; });
    EXPECT_LT(polls, 20);
}

// A minimised or hidden window keeps its frames and timers (the game goes on) but draws
// nothing, neither from the render callback nor on a paint message; it is drawn again at once
// when it comes back, before the next frame.
TEST_F(SkorvLoopTest, MinimisedOrHiddenWindowRunsFramesAndTimersButDrawsNothing)
{
    using Messages = std::vector<WindowMessage>;
    struct Row
    {
        const char* name;
        Messages away; // what the desktop sends when the window goes
        Messages back; // and when it comes back
    };
    // The high word 1 in MAKELONG marks the window as minimised. The last row comes back without a
    // WM_ACTIVATE, so drawing has to resume on the show and size messages alone.
    const Row rows[] = {
        {"minimised and restored",
         {{WM_ACTIVATE, MAKELONG(WA_INACTIVE, 1), 0}, {WM_SIZE, SIZE_MINIMIZED, 0}},
         {{WM_SIZE, SIZE_RESTORED, 0}, {WM_ACTIVATE, WA_ACTIVE, 0}}},
        {"hidden and shown", {{WM_SHOWWINDOW, 0, 0}}, {{WM_SHOWWINDOW, 1, 0}}},
        // An X11 desktop unmaps a minimised window and maps it again before it says restored.
        {"minimised and unmapped",
         {{WM_SHOWWINDOW, 0, 0}, {WM_ACTIVATE, MAKELONG(WA_INACTIVE, 1), 0}, {WM_SIZE, SIZE_MINIMIZED, 0}},
         {{WM_SHOWWINDOW, 1, 0}, {WM_SIZE, SIZE_RESTORED, 0}}},
    };
    m_engine->SetBoolState(ES_RUN_INACTIVE, true); // as the game frame asks
    m_engine->SetIntState(ES_FRAME_RATE, 30);
    Initiate();
    m_engine->SetTimerCallbackState(ES_TIMER_CALLBACK, &Hooks::Timer);
    // Gives the test a scene that does not go to the screen, to tell a refused screen scene from a
    // blocked device.
    const EngineTarget target = m_engine->CreateRenderTarget(16, 16, false);
    ASSERT_NE(target, 0u);
    EngineQuad quad{};
    quad.v[0] = {0, 0, 0.5f, 0xFFFFFFFF, 0, 0};
    quad.v[1] = {10, 0, 0.5f, 0xFFFFFFFF, 1, 0};
    quad.v[2] = {10, 10, 0.5f, 0xFFFFFFFF, 1, 1};
    quad.v[3] = {0, 10, 0.5f, 0xFFFFFFFF, 0, 1};
    int renders = 0;
    Hooks::render = [&]
    {
        ++renders;
        // BeginScene may refuse, and then nothing may be drawn or presented, so the whole scene
        // depends on its result.
        if (m_engine->BeginScene(0))
        {
            m_engine->ClearScene(0);
            m_engine->DrawQuad(&quad);
            m_engine->PresentScene();
        }
        return false;
    };
    m_engine->SetCallbackState(ES_RENDER_CALLBACK, &Hooks::Render);

    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The engine is carried over from row to row, so the log and the counters start afresh for
        // each.
        Render().ClearLog();
        renders = 0;
        int timerCalls = 0;
        Hooks::timer = [&](int, int, bool) { ++timerCalls; };
        int frame = 0;
        // The counts start at -1, and the two scene flags below start at the opposite of what is
        // expected, so a step that was not reached cannot pass by chance.
        int rendersAway = -1;
        int presentsAway = -1;
        int drawsAway = -1;
        int presentsBeforeBack = -1;
        int presentsOnBack = -1;
        bool screenSceneAway = true;
        bool targetSceneAway = false;
        Run(
            [&]
            {
                ++frame;
                if (frame == 5)
                {
                    // Injected during frame 5, the messages are taken before frame 6. Frame 5
                    // itself still renders, which is why the baseline is read at frame 6.
                    for (const WindowMessage& m : row.away)
                        Platform().Inject(m.msg, m.wParam, m.lParam);
                    // At 1000 / 30 = 33 ms a frame, 500 ms takes about 16 frames, so this one-shot
                    // timer fires near frame 21, well inside the absence that lasts to frame 40.
                    EXPECT_TRUE(m_engine->StartTimer(3, 500, false));
                }
                if (frame == 6) // the messages were taken before this frame
                {
                    rendersAway = renders;
                    presentsAway = Render().presents;
                    drawsAway = static_cast<int>(Render().draws.size());
                }
                if (frame == 10)
                {
                    // If the paint message drew anything, the present count compared at frame 40
                    // would have grown.
                    Platform().Inject(WM_PAINT); // an exposure of a window nobody sees
                    // A scene on the screen is refused; one on a render target goes on.
                    screenSceneAway = m_engine->BeginScene(0);
                    if (screenSceneAway)
                        m_engine->PresentScene();
                    // Presenting the target's scene must leave the screen's present count alone,
                    // as frame 40 compares it with the value from frame 6.
                    targetSceneAway = m_engine->BeginScene(target);
                    if (targetSceneAway)
                        m_engine->PresentScene();
                }
                if (frame == 40)
                {
                    EXPECT_EQ(renders, rendersAway) << "no render callback while away";
                    EXPECT_EQ(Render().presents, presentsAway);
                    EXPECT_EQ(static_cast<int>(Render().draws.size()), drawsAway);
                    presentsBeforeBack = Render().presents;
                    // Taken before frame 41, where the single redraw on return is expected.
                    for (const WindowMessage& m : row.back)
                        Platform().Inject(m.msg, m.wParam, m.lParam);
                }
                if (frame == 41)
                    presentsOnBack = Render().presents; // before this frame's own render
                return frame == 45;
            });
        EXPECT_EQ(frame, 45) << "frames ran on while away";
        EXPECT_EQ(timerCalls, 1) << "the timer fired while away";
        EXPECT_GT(rendersAway, 0);
        EXPECT_FALSE(screenSceneAway);
        EXPECT_TRUE(targetSceneAway);
        // Two of the rows come back with two messages, yet the redraw must happen once and not per
        // message.
        EXPECT_EQ(presentsOnBack, presentsBeforeBack + 1) << "drawn once, at once, on coming back";
        // Frame 45 ends the loop before its render, leaving the renders of frames 41, 42, 43 and
        // 44.
        EXPECT_EQ(Render().presents, presentsOnBack + 4) << "and at every frame after (41 to 44)";
    }
}

TEST_F(SkorvLoopTest, FocusCallbacksFollowActivation)
{
    Initiate();
    // Static, because the callbacks below are captureless lambdas turned into plain function
    // pointers and can reach only static data.
    static int lost = 0;
    static int gained = 0;
    // Statics outlive the test, so a repeated run in the same process has to start from zero.
    lost = gained = 0;
    m_engine->SetCallbackState(ES_FOCUS_LOST_CALLBACK, [] { return ++lost > 0; });
    m_engine->SetCallbackState(ES_FOCUS_GAINED_CALLBACK, [] { return ++gained > 0; });
    Run(
        [&]
        {
            // Calling WindowProc directly puts all four messages through within one frame. The
            // second is no change and the third leaves the window inactive, so one loss and one
            // gain remain.
            m_impl->WindowProc(WM_ACTIVATE, WA_INACTIVE, 0);
            m_impl->WindowProc(WM_ACTIVATE, WA_INACTIVE, 0);
            m_impl->WindowProc(WM_ACTIVATE, MAKELONG(WA_ACTIVE, 1), 0); // minimised: still inactive
            m_impl->WindowProc(WM_ACTIVATE, WA_CLICKACTIVE, 0);
            return true;
        });
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(gained, 1);
}

// The three questions come from the close request before the loop, Alt+F4 in frame 3 and the
// request in frame 5; the first two are refused.
TEST_F(SkorvLoopTest, CloseRequestIsAskedAndCanBeRefused)
{
    Initiate();
    int asked = 0;
    bool allow = false;
    Hooks::close = [&]
    {
        ++asked;
        return allow;
    };
    m_engine->SetCallbackState(ES_CLOSE_CALLBACK, &Hooks::Close);
    int frames = 0;
    Platform().Inject(WM_SYSCOMMAND, SC_CLOSE, 0);
    Run(
        [&]
        {
            ++frames;
            if (frames == 3)
                Platform().Inject(WM_SYSKEYDOWN, VK_F4, 0); // Alt+F4 takes the same path
            if (frames == 5)
            {
                allow = true;
                Platform().Inject(WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            // A backstop: if the allowed close did not end the loop, it would stop here and fail
            // the frame count instead of hanging.
            return frames == 100;
        });
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(frames, 5) << "the allowed close ends the loop through the quit message";
}

// The callback gets the time left after each second, so 5000 ms gives 4000 first and 0 last, five
// calls in all.
TEST_F(SkorvLoopTest, CountdownTimerCallsBackEverySecondDownToZero)
{
    Initiate();
    std::vector<std::pair<std::uint64_t, int>> calls;
    Hooks::timer = [&](int id, int remaining, bool countdown)
    {
        EXPECT_EQ(id, 7);
        EXPECT_TRUE(countdown);
        calls.emplace_back(Platform().NowMs(), remaining);
    };
    EXPECT_FALSE(m_engine->StartTimer(7, 5000, true)) << "refused without a timer callback";
    m_engine->SetTimerCallbackState(ES_TIMER_CALLBACK, &Hooks::Timer);
    const std::uint64_t start = Platform().NowMs();
    ASSERT_TRUE(m_engine->StartTimer(7, 5000, true));
    m_engine->SetIntState(ES_FRAME_RATE, 100);
    // Runs three seconds past the last expected call, so a sixth one would be caught by the size
    // check.
    Run([&] { return Platform().NowMs() - start > 8000; });
    ASSERT_EQ(calls.size(), 5u);
    const int expected[] = {4000, 3000, 2000, 1000, 0};
    for (std::size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ(calls[i].second, expected[i]);
        EXPECT_GE(calls[i].first - start, 1000u * (i + 1));
        // Calls come on frames 10 ms apart and may be late, but the lateness may not pile up
        // beyond 15 ms a call: the fifth must come by 5075 ms.
        EXPECT_LE(calls[i].first - start, 1015u * (i + 1));
    }
}

// Starting an id that is already running replaces it, and a stopped timer does not fire. Only
// timer 1 with its second length is left to call back.
TEST_F(SkorvLoopTest, OneShotTimerRestartAndStop)
{
    Initiate();
    m_engine->SetTimerCallbackState(ES_TIMER_CALLBACK, &Hooks::Timer);
    std::vector<std::pair<int, int>> calls;
    Hooks::timer = [&](int id, int remaining, bool countdown)
    {
        EXPECT_FALSE(countdown);
        calls.emplace_back(id, remaining);
    };
    const std::uint64_t start = Platform().NowMs();
    ASSERT_TRUE(m_engine->StartTimer(1, 300, false));
    ASSERT_TRUE(m_engine->StartTimer(1, 500, false)); // replaces the first
    ASSERT_TRUE(m_engine->StartTimer(2, 200, false));
    ASSERT_TRUE(m_engine->StopTimer(2));
    m_engine->SetIntState(ES_FRAME_RATE, 100);
    // Six times the 500 ms length, long enough to show a one-shot timer that repeats or a replaced
    // one that still fires.
    Run([&] { return Platform().NowMs() - start > 3000; });
    ASSERT_EQ(calls.size(), 1u);
    // The callback of a one-shot timer receives its full length, so 500 also proves that the 300
    // ms start was replaced.
    EXPECT_EQ(calls[0], std::make_pair(1, 500));
}

// The logo plays inside Initiate, so its states are set beforehand and the draws can be examined
// without calling Run.
TEST_F(SkorvLoopTest, LogoFadesInForAQuarterSecondAndEndsAfterOneAndAQuarter)
{
    m_engine->SetBoolState(ES_SPLASH_LOGO, true);
    m_engine->SetIntState(ES_FRAME_RATE, 100);
    Hooks::frame = [] { return true; };
    m_engine->SetCallbackState(ES_FRAME_CALLBACK, &Hooks::Frame);
    Initiate();
    EXPECT_EQ(m_engine->GetCallbackState(ES_FRAME_CALLBACK), &Hooks::Frame)
        << "the game's callback is restored";
    const auto& draws = Render().draws;
    // 1.25 s at 10 ms a frame is 125 frames, one quad in each; the bounds leave room for timing at
    // both ends.
    ASSERT_GE(draws.size(), 100u);
    ASSERT_LE(draws.size(), 130u);
    int previous = -1;
    for (const auto& draw : draws)
    {
        ASSERT_EQ(draw.vertices.size(), 4u);
        const int alpha = static_cast<int>(draw.vertices[0].color >> 24);
        // Equal values are allowed, because the alpha stays at its peak once the fade-in is done.
        EXPECT_GE(alpha, previous) << "no fade-out";
        previous = alpha;
        // The quad is 512 by 256 and centred on (400, 300): its left edge is at 144 and its bottom
        // edge at 428.
        EXPECT_FLOAT_EQ(draw.vertices[0].x, 400 - 256);
        EXPECT_FLOAT_EQ(draw.vertices[2].y, 300 + 128);
        EXPECT_EQ(draw.draw.blend, DeviceBlend::Additive) << "blend bits 0";
    }
    EXPECT_LT(draws.front().vertices[0].color >> 24, 64u);
    EXPECT_EQ(draws.back().vertices[0].color >> 24, 255u);
    EXPECT_EQ(Render().presents, static_cast<int>(draws.size()));
    EXPECT_GE(m_engine->GetElapsedTime(), 1.25f);
}

} // namespace
} // namespace engine::testing
