/*
 * Checks that timers, posted tasks and descriptor callbacks run when the test asks for them.
 * Advance moves a fake clock and fires the timers that fall due, RunPending empties the task
 * queue, and FireFd hands events to a watched descriptor. The task test also uses real threads,
 * because PostAndWait blocks its caller until the task has run or the dispatcher is closed.
 */
#include "testkit/FakeDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using testkit::FakeDispatcher;

namespace
{

// Waits (bounded) until another thread has queued a task.
bool WaitPending(const FakeDispatcher& d)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (d.PendingCount() == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(FakeDispatcher, TimersFireInTimeOrderWhileTimeAdvances)
{
    FakeDispatcher d;
    std::string log;
    d.SetTimer(100ms, [&] { log += "a" + std::to_string(d.Now().count()) + " "; });
    const auto b = d.SetTimer(150ms, [&] { log += "b" + std::to_string(d.Now().count()) + " "; });
    EXPECT_EQ(d.Advance(99ms), 0u);
    // Time moves from 99 to 350 ms: a fires at 100, 200 and 300, b at 150 and 300, five in all.
    // Inside a callback Now() is that timer's due time, not the end of the step.
    EXPECT_EQ(d.Advance(251ms), 5u) << "ties go by timer id";
    EXPECT_EQ(log, "a100 b150 a200 a300 b300 ");
    d.KillTimer(b);
    log.clear();
    // Time moves from 350 to 450 ms, where b would have been due again had it not been killed.
    d.Advance(100ms);
    EXPECT_EQ(log, "a400 ");
    EXPECT_EQ(d.Now(), 450ms);
}

TEST(FakeDispatcher, TasksRunOnlyWhenAskedAndCloseFailsWaiters)
{
    FakeDispatcher d;
    int ran = 0;
    ASSERT_TRUE(d.Post(
        [&]
        {
            ++ran;
            d.Post([&] { ++ran; });
        }));
    EXPECT_EQ(ran, 0);
    // The task posted by the first task runs within the same call, hence two.
    EXPECT_EQ(d.RunPending(), 2u);
    EXPECT_EQ(ran, 2);

    std::atomic<int> result{-1};
    std::thread t([&] { result = d.PostAndWait([&] { ++ran; }) ? 1 : 0; });
    // Without this wait RunPending could find an empty queue, and the join below would then never
    // return.
    ASSERT_TRUE(WaitPending(d));
    d.RunPending();
    t.join();
    EXPECT_EQ(result.load(), 1);

    std::thread u([&] { result = d.PostAndWait([&] { ++ran; }) ? 1 : 0; });
    ASSERT_TRUE(WaitPending(d));
    d.Close();
    u.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(ran, 3);
    EXPECT_FALSE(d.Post([] {}));
}

TEST(FakeDispatcher, FdReadinessOnDemand)
{
    FakeDispatcher d;
    unsigned seen = 0;
    ASSERT_TRUE(d.WatchFd(7, platform::FdReadable,
                          [&](unsigned ev)
                          {
                              seen = ev;
                              // The callback drops its own watch while it is being called, which
                              // the dispatcher has to survive.
                              d.UnwatchFd(7);
                          }));
    EXPECT_EQ(d.WatchedEvents(7), unsigned(platform::FdReadable));
    EXPECT_FALSE(d.FireFd(7, platform::FdWritable)) << "not asked for";
    EXPECT_TRUE(d.FireFd(7, platform::FdReadable | platform::FdError));
    EXPECT_EQ(seen, unsigned(platform::FdReadable | platform::FdError));
    EXPECT_FALSE(d.IsWatched(7));
    EXPECT_FALSE(d.FireFd(7, platform::FdReadable));
}
