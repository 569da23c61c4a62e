/*
 * Runs the timer engine with real time and its real thread. The callbacks count into atomics,
 * since they run on the engine's thread while the test reads the counts.
 */
#include "outside/ticoran/Ticoran.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{

// Polls up to 500 times with 5 ms between, so at least 2.5 seconds pass before it gives up; a met
// condition ends it early.
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

TEST(Ticoran, TimersRunOnceOrRepeatAndStopEndsThem)
{
    ITicoranObj* engine = CreateTicoranObj();
    std::atomic<int> once{0}, repeat{0};
    auto count = [](void* context, DWORD) { ++*static_cast<std::atomic<int>*>(context); };
    EXPECT_EQ(engine->SetTimer(1, true, count, &once), 0u); // not started
    ASSERT_TRUE(engine->Start());
    EXPECT_EQ(engine->SetTimer(1, true, nullptr, nullptr), 0u);
    const DWORD a = engine->SetTimer(1, true, count, &once);
    const DWORD b = engine->SetTimer(2, false, count, &repeat);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, a);
    EXPECT_TRUE(WaitFor([&] { return once == 1 && repeat >= 3; }));
    // The engine erases a one-shot timer before calling it, so its id is unknown by the time the
    // count reads 1.
    EXPECT_FALSE(engine->KillTimer(a)); // a one-shot timer is gone after it ran
    EXPECT_TRUE(engine->KillTimer(b));
    engine->Stop();
    const int after = repeat;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(repeat, after);
    EXPECT_EQ(once, 1);
    EXPECT_NE(engine->QueryInterface(&IID_ITicoranObj, VER_ITicoranObj), nullptr);
    EXPECT_EQ(engine->Release(), 0);
}

} // namespace
