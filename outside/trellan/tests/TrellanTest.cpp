/*
 * Joins the real event object to the real timer engine and checks what a listener receives.
 * Posting is refused until the object is started and has an engine; then five events must arrive
 * in the order they were posted. The teardown checks the reference counts as well.
 */
#include "outside/ticoran/Ticoran.h"
#include "outside/trellan/Trellan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

struct Recorder final : ITrellanListener
{
    void OnTrellanEvent(DWORD code, DWORD value) override
    {
        // Events arrive on the engine's thread while the test polls Count, so both take the lock.
        std::lock_guard lock(m);
        events.emplace_back(code, value);
    }
    std::size_t Count()
    {
        std::lock_guard lock(m);
        return events.size();
    }
    std::mutex m;
    std::vector<std::pair<DWORD, DWORD>> events;
};

TEST(Trellan, EventsReachListenersInOrderThroughTheTimerEngine)
{
    ITicoranObj* engine = CreateTicoranObj();
    ASSERT_TRUE(engine->Start());
    ITrellanObj* events = CreateTrellanObj();
    Recorder recorder;
    EXPECT_TRUE(events->AddListener(&recorder));
    EXPECT_FALSE(events->AddListener(&recorder));
    EXPECT_FALSE(events->PostEvent(1, 1)); // not started, no engine
    ASSERT_TRUE(events->Start(0));
    EXPECT_FALSE(events->PostEvent(1, 1)); // no engine yet
    // The object answers for its own interface and IUnknownEx, not for ITicoranObj, so the attach
    // fails.
    EXPECT_FALSE(events->AttachTimer(events)); // not a timer engine
    ASSERT_TRUE(events->AttachTimer(engine));
    for (DWORD i = 1; i <= 5; ++i)
        EXPECT_TRUE(events->PostEvent(i, i * 10));
    for (int i = 0; i < 500 && recorder.Count() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(recorder.Count(), 5u);
    for (DWORD i = 0; i < 5; ++i)
        EXPECT_EQ(recorder.events[i], std::make_pair(i + 1, (i + 1) * 10));
    // The account service is kept for the modules that ask.
    EXPECT_TRUE(events->AttachAccount(engine));
    EXPECT_EQ(events->GetAccount(), engine);
    events->Stop();
    EXPECT_FALSE(events->PostEvent(9, 9));
    EXPECT_TRUE(events->RemoveListener(&recorder));
    // Goes first because the object holds two references to the engine, as timer and as account.
    // Only after they are given back can the engine's own Release below reach 0.
    EXPECT_EQ(events->Release(), 0);
    engine->Stop();
    EXPECT_EQ(engine->Release(), 0);
}

} // namespace
