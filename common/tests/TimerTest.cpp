// TXR::Timer: replacing, killing and false-result cases on a manual clock, and real short timers.
#include "common/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace
{

// An upper limit for waits, not a delay: a passing test goes on as soon as its condition holds,
// and a hang becomes a failure after five seconds.
constexpr auto kBound = 5000ms;

struct Call
{
    DWORD key;
    DWORD idHigh;
    UINT interval;
};

// Records every expiry; answers with `keep`.
class RecordingSink final : public TXR::ITimerService
{
public:
    // Runs on the timer thread. The mutex stays held until return, so WaitForCalls cannot come
    // back before m_onTimer has finished, and a hook must not call Calls or WaitForCalls on the
    // same sink, since std::mutex is not recursive.
    bool OnTimer(DWORD key, DWORD idHigh, UINT interval) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({key, idHigh, interval});
        m_changed.notify_all();
        if (m_onTimer)
            m_onTimer();
        return m_keep;
    }
    // Returns a copy made under the lock, so a test can inspect it while the timer thread may
    // still append.
    std::vector<Call> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool WaitForCalls(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [&] { return m_calls.size() >= count; });
    }

    bool m_keep = true;
    std::function<void()> m_onTimer;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_timer.Start()); }
    // Stopping here matters because members are destroyed in reverse order: m_sink would go before
    // m_timer while a timer could still point at it.
    void TearDown() override { m_timer.Stop(); }

    // Moves the manual clock and lets the timer thread fire what is due.
    void Advance(std::chrono::milliseconds step)
    {
        // The clock must move before Sync, which then waits until the timer thread has caught up.
        // A failed assert here only leaves this helper, not the calling test.
        m_clock.Advance(step);
        ASSERT_TRUE(m_timer.Sync(kBound));
    }

    // Declared before m_timer, whose initializer uses it; members are built in declaration order.
    platform::ManualClock m_clock;
    TXR::Timer m_timer{m_clock};
    RecordingSink m_sink;
};

} // namespace

TEST_F(TimerTest, SettingTheSameIdsReplacesTheTimer)
{
    ASSERT_TRUE(m_timer.SetTimer(0, 0, 20000, &m_sink));
    ASSERT_TRUE(m_timer.SetTimer(0, 0, 5000, &m_sink));
    ASSERT_TRUE(m_timer.Sync(kBound));
    EXPECT_EQ(m_timer.GetTimerCount(), 1u);
    EXPECT_EQ(m_timer.GetTimerInterval(0, 0), 5000u);

    // With the replacement due at 5000, a total of 4999 ms must give no call, and one more
    // millisecond gives exactly one.
    Advance(4999ms);
    EXPECT_TRUE(m_sink.Calls().empty());
    Advance(1ms);
    ASSERT_EQ(m_sink.Calls().size(), 1u);
    EXPECT_EQ(m_sink.Calls()[0].interval, 5000u);
}

TEST_F(TimerTest, TrueKeepsFiringFalseFiresOnce)
{
    RecordingSink once;
    once.m_keep = false;
    ASSERT_TRUE(m_timer.SetTimer(1, 0, 100, &m_sink));
    ASSERT_TRUE(m_timer.SetTimer(2, 0, 100, &once));
    ASSERT_TRUE(m_timer.Sync(kBound));
    // Three steps of 100 ms reach three expiries. The sink answering true is called each time; the
    // other is dropped after its first false, leaving one timer.
    for (int i = 0; i < 3; ++i)
        Advance(100ms);
    EXPECT_EQ(m_sink.Calls().size(), 3u);
    EXPECT_EQ(once.Calls().size(), 1u);
    EXPECT_EQ(m_timer.GetTimerCount(), 1u);
}

TEST_F(TimerTest, KeyAndHighWordPassedToTheSink)
{
    ASSERT_TRUE(m_timer.SetTimer(1, 1, 50, &m_sink));
    ASSERT_TRUE(m_timer.Sync(kBound));
    Advance(50ms);
    ASSERT_EQ(m_sink.Calls().size(), 1u);
    // The key packs the second id into the high word and the first into the low word, and idHigh
    // repeats the second id.
    EXPECT_EQ(m_sink.Calls()[0].key, 0x00010001u);
    EXPECT_EQ(m_sink.Calls()[0].idHigh, 1u);
    EXPECT_EQ(m_sink.Calls()[0].interval, 50u);
}

TEST_F(TimerTest, KillRemovesOnlyItsKeyAndUnknownKeysChangeNothing)
{
    ASSERT_TRUE(m_timer.SetTimer(7, 3, 100, &m_sink));
    ASSERT_TRUE(m_timer.SetTimer(3, 7, 100, &m_sink));
    // The result only says that the request was accepted, not that a timer was found, so it is
    // true here while the count stays at two.
    ASSERT_TRUE(m_timer.KillTimer(9, 9)); // no such timer
    ASSERT_TRUE(m_timer.Sync(kBound));
    EXPECT_EQ(m_timer.GetTimerCount(), 2u);
    ASSERT_TRUE(m_timer.KillTimer(7, 3));
    ASSERT_TRUE(m_timer.Sync(kBound));
    EXPECT_EQ(m_timer.GetTimerCount(), 1u);
    Advance(100ms);
    ASSERT_EQ(m_sink.Calls().size(), 1u);
    // The survivor is (3, 7): 7 in the high word and 3 in the low word give 0x00070003. The killed
    // (7, 3) would have given 0x00030007.
    EXPECT_EQ(m_sink.Calls()[0].key, 0x00070003u);
}

TEST_F(TimerTest, NullSinkTimerIsDroppedAtItsExpiry)
{
    ASSERT_TRUE(m_timer.SetTimer(4, 0, 100, nullptr));
    ASSERT_TRUE(m_timer.Sync(kBound));
    EXPECT_EQ(m_timer.GetTimerCount(), 1u);
    Advance(100ms);
    EXPECT_EQ(m_timer.GetTimerCount(), 0u);
}

TEST_F(TimerTest, CallbackMayRearmAndKillThroughTheSameTimer)
{
    // The first expiry kills itself and arms another key; requests take effect in order.
    RecordingSink other;
    // The sink still answers true, so the kill requested inside the callback has to win over that
    // answer.
    m_sink.m_onTimer = [&]
    {
        EXPECT_TRUE(m_timer.KillTimer(1, 0));
        EXPECT_TRUE(m_timer.SetTimer(2, 0, 100, &other));
    };
    ASSERT_TRUE(m_timer.SetTimer(1, 0, 100, &m_sink));
    ASSERT_TRUE(m_timer.Sync(kBound));
    Advance(100ms);
    // Lets the requests made by the callback take effect before the clock moves again; key 2,
    // armed at 100 ms, is then due at 200 ms.
    ASSERT_TRUE(m_timer.Sync(kBound));
    Advance(100ms);
    EXPECT_EQ(m_sink.Calls().size(), 1u);
    EXPECT_EQ(other.Calls().size(), 1u);
}

TEST_F(TimerTest, StopFromTheTimerThreadDoesNotDeadlock)
{
    m_sink.m_onTimer = [&] { EXPECT_TRUE(m_timer.Stop()); };
    ASSERT_TRUE(m_timer.SetTimer(1, 0, 100, &m_sink));
    ASSERT_TRUE(m_timer.Sync(kBound));
    // Advance is not used because it asserts a successful Sync, and this expiry itself stops the
    // timer.
    m_clock.Advance(100ms);
    m_timer.Wake();
    ASSERT_TRUE(m_sink.WaitForCalls(1));
    // The recorded call proves only that the callback ran. The thread ends some time later, so its
    // count is polled up to the bound.
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (m_timer.GetRunningCount() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(m_timer.GetRunningCount(), 0);
    EXPECT_EQ(m_timer.GetTimerCount(), 0u);
    EXPECT_FALSE(m_timer.SetTimer(1, 0, 100, &m_sink));
    // A stopped timer starts again, with no timers.
    m_sink.m_onTimer = nullptr;
    EXPECT_TRUE(m_timer.Start());
    EXPECT_TRUE(m_timer.SetTimer(1, 0, 100, &m_sink));
}

TEST(Timer, StartStopRules)
{
    std::unique_ptr<TXR::ITimer> timer(TXR::CreateTimer());
    ASSERT_NE(timer, nullptr);
    RecordingSink sink;
    EXPECT_FALSE(timer->Stop()); // never started
    EXPECT_FALSE(timer->SetTimer(0, 0, 10, &sink));
    EXPECT_FALSE(timer->KillTimer(0, 0));
    EXPECT_TRUE(timer->Start());
    EXPECT_FALSE(timer->Start());
    EXPECT_TRUE(timer->Stop());
    EXPECT_FALSE(timer->Stop());
    EXPECT_FALSE(timer->SetTimer(0, 0, 10, &sink));
}

TEST(Timer, FiresRepeatedlyOnTheRealClock)
{
    std::unique_ptr<TXR::ITimer> timer(TXR::CreateTimer());
    RecordingSink sink;
    ASSERT_TRUE(timer->Start());
    ASSERT_TRUE(timer->SetTimer(5, 6, 10, &sink));
    EXPECT_TRUE(sink.WaitForCalls(3));
    // Stop has to come before the scope ends, because sink is destroyed before timer.
    EXPECT_TRUE(timer->Stop());
    EXPECT_EQ(sink.Calls()[0].key, 0x00060005u);
}
