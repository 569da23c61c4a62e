/*
 * Checks that tasks, timers and descriptor watches handed to a dispatcher run on the thread that
 * created it, and that closing or destroying it releases whoever waits. The test's thread is that
 * thread and also runs Qt's event loop, so queued work runs while a test pumps the loop with
 * SpinUntil or Flush. Not pumping is how a test holds tasks in the queue. Where worker threads
 * block in PostAndWait, the pump, Close or destruction must come before their join. Most timer
 * checks move a ManualClock and call RunDueTimers themselves, so they do not depend on real
 * delays.
 */
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::ManualClock;
using platform::QtDispatcher;
using platform::qttest::SpinUntil;

namespace
{

// Waits (bounded) until another thread has queued `count` tasks.
bool WaitQueued(const QtDispatcher& d, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Yields without running Qt events, so on the dispatcher thread the counted tasks stay queued
    // when this returns.
    while (d.QueuedTaskCount() < count)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Owns both ends of a pipe. The ends do not block, so a callback can read until the pipe is empty
// without hanging the loop.
struct Pipe
{
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        // -1 marks an end that was not opened or is closed already; closing an old number again
        // could hit a descriptor that has since taken it.
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void Write() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    void CloseWriter()
    {
        ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

} // namespace

TEST(QtDispatcher, PostedTasksRunInOrderOnTheQtThread)
{
    QtDispatcher d;
    std::string order;
    std::thread poster(
        [&]
        {
            // `c` is captured by value because the loop variable has moved on by the time the task
            // runs.
            for (char c : std::string("abcdef"))
                EXPECT_TRUE(d.Post(
                    [&, c]
                    {
                        EXPECT_TRUE(d.IsDispatcherThread());
                        order += c;
                    }));
            EXPECT_FALSE(d.IsDispatcherThread());
        });
    // The tasks and this predicate run on the same thread, so `order` needs no lock.
    EXPECT_TRUE(SpinUntil([&] { return order.size() == 6; }, 10s));
    poster.join();
    EXPECT_EQ(order, "abcdef");
    EXPECT_FALSE(d.Post(nullptr));
}

TEST(QtDispatcher, PostAndWaitFromManyThreads)
{
    QtDispatcher d;
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    int total = 0; // touched only on the dispatcher thread
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < kEach; ++i)
                {
                    int seen = -1;
                    // Capturing the local `seen` by reference works because the worker stands
                    // still until its task is done.
                    EXPECT_TRUE(d.PostAndWait(
                        [&, i]
                        {
                            seen = i;
                            ++total;
                        }));
                    EXPECT_EQ(seen, i) << "the task has run when PostAndWait returns";
                }
                ++finished;
            });
    // Pump first, join after: this thread runs the tasks, so joining now would leave the workers
    // waiting for it forever.
    EXPECT_TRUE(SpinUntil([&] { return finished.load() == kThreads; }, 20s));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(total, kThreads * kEach);

    bool inlineRan = false;
    // Nothing pumps the loop here, so a queued task would block this call for good.
    EXPECT_TRUE(d.PostAndWait([&] { inlineRan = true; }));
    EXPECT_TRUE(inlineRan) << "on the dispatcher thread it runs inline";
}

TEST(QtDispatcher, CloseFailsWaitingCallersAndDropsQueuedTasks)
{
    QtDispatcher d;
    std::atomic<bool> ran{false};
    bool waitResult = true;
    std::thread caller([&] { waitResult = d.PostAndWait([&] { ran = true; }); });
    // Makes sure the caller's task is in the queue before Close; otherwise the call might come
    // after it and test a plain refusal.
    ASSERT_TRUE(WaitQueued(d, 1));
    bool dropped = false;
    ASSERT_TRUE(d.Post([&] { dropped = true; }));
    std::thread closer([&] { d.Close(); });
    // The loop stands still during both joins, so Close has to release the caller without help
    // from Qt events.
    closer.join();
    caller.join();
    // Gives an event left over from the posts its chance to run a dropped task.
    platform::qttest::Flush();
    EXPECT_FALSE(waitResult);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(dropped);
    EXPECT_FALSE(d.Post([] {}));
    EXPECT_FALSE(d.PostAndWait([] {}));
    // 0 is the id of a refused timer, which is why other tests check that a real id differs from
    // 0.
    EXPECT_EQ(d.SetTimer(10ms, [] {}), 0u);
    d.Close(); // idempotent
}

TEST(QtDispatcher, DestructionReleasesWaitingCallersAndDiscardsItsEvents)
{
    auto d = std::make_unique<QtDispatcher>();
    std::vector<std::thread> callers;
    std::atomic<int> refused{0};
    for (int i = 0; i < 3; ++i)
        callers.emplace_back(
            [&, raw = d.get()]
            {
                if (!raw->PostAndWait([] {}))
                    ++refused;
            });
    ASSERT_TRUE(WaitQueued(*d, 3));
    d.reset(); // its drain event is still queued in Qt's loop
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(refused.load(), 3);
    platform::qttest::Flush(); // the discarded drain must not touch the freed dispatcher
}

TEST(QtDispatcher, CloseInsideATaskDropsTheRestOfTheBatch)
{
    QtDispatcher d;
    std::atomic<bool> second{false};
    bool waitResult = true;
    // Posted before the thread starts, so it is first in the queue; waiting for two tasks then
    // puts both in front of the same Flush.
    ASSERT_TRUE(d.Post([&] { d.Close(); }));
    std::thread caller([&] { waitResult = d.PostAndWait([&] { second = true; }); });
    ASSERT_TRUE(WaitQueued(d, 2));
    platform::qttest::Flush();
    caller.join();
    EXPECT_FALSE(waitResult);
    EXPECT_FALSE(second.load());
}

TEST(QtDispatcher, TimersFollowTheInjectedClock)
{
    ManualClock clock;
    QtDispatcher d(clock);
    int a = 0;
    int b = 0;
    // The clock goes 99, 100, 200, 250, 1250, 2250 ms. `a` fires at 100, 200 and 1250 and is then
    // killed; `b` fires at 250, 1250 and 2250, which gives 3 each.
    const auto ta = d.SetTimer(100ms, [&] { ++a; });
    const auto tb = d.SetTimer(250ms, [&] { ++b; });
    EXPECT_NE(ta, 0u);
    EXPECT_NE(ta, tb);
    clock.Advance(99ms);
    d.RunDueTimers();
    EXPECT_EQ(a, 0);
    clock.Advance(1ms);
    d.RunDueTimers();
    EXPECT_EQ(a, 1);
    clock.Advance(100ms);
    d.RunDueTimers();
    EXPECT_EQ(a, 2);
    clock.Advance(50ms);
    d.RunDueTimers();
    EXPECT_EQ(b, 1);
    clock.Advance(1000ms);
    d.RunDueTimers();
    EXPECT_EQ(a, 3) << "a late loop fires a timer once, it does not catch up";
    // Killing a timer twice, or an id that was not handed out, does nothing and leaves `b`
    // running.
    d.KillTimer(ta);
    d.KillTimer(ta);
    d.KillTimer(12345);
    clock.Advance(1000ms);
    d.RunDueTimers();
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 3);
}

TEST(QtDispatcher, KillTimerInsideCallbacks)
{
    ManualClock clock;
    QtDispatcher d(clock);
    int self = 0;
    int victim = 0;
    int throwing = 0;
    platform::IUiDispatcher::TimerId selfId = 0;
    platform::IUiDispatcher::TimerId victimId = 0;
    // The ids are captured by reference since each is known only after its SetTimer call returns,
    // before the first round.
    selfId = d.SetTimer(10ms,
                        [&]
                        {
                            ++self;
                            d.KillTimer(selfId);
                            d.KillTimer(victimId);
                        });
    victimId = d.SetTimer(10ms, [&] { ++victim; });
    d.SetTimer(10ms,
               [&]
               {
                   ++throwing;
                   throw std::runtime_error("timer failure");
               });
    // All three are due in the first round, at 10 ms. The first one removes itself and the second,
    // so the rounds at 20 and 30 ms have just the throwing one left.
    for (int i = 0; i < 3; ++i)
    {
        clock.Advance(10ms);
        d.RunDueTimers();
    }
    EXPECT_EQ(self, 1) << "a timer killed in its own callback is not called again";
    EXPECT_EQ(victim, 0) << "a timer killed earlier in the same round is not called";
    EXPECT_EQ(throwing, 3) << "an exception is caught and the timer goes on";
    EXPECT_EQ(d.TimerCount(), 1u);
}

TEST(QtDispatcher, RealTimersFireFromTheQtLoop)
{
    QtDispatcher d;
    int fired = 0;
    // No clock is passed and RunDueTimers is not called: the loop has to wake the timer. Two
    // firings show that it repeats.
    d.SetTimer(5ms, [&] { ++fired; });
    EXPECT_TRUE(SpinUntil([&] { return fired >= 2; }, 10s));
}

TEST(QtDispatcher, WatchesReportReadinessAndHangUp)
{
    QtDispatcher d;
    Pipe p;
    std::vector<unsigned> seen;
    ASSERT_TRUE(d.WatchFd(p.fds[0], platform::FdReadable,
                          [&](unsigned ev)
                          {
                              seen.push_back(ev);
                              char buf[8];
                              // Empties the pipe; a byte left inside would keep the end readable
                              // and call this again, and the size would run past 1.
                              while (::read(p.fds[0], buf, sizeof(buf)) > 0)
                              {
                              }
                          }));
    platform::qttest::Flush();
    EXPECT_TRUE(seen.empty());
    p.Write();
    EXPECT_TRUE(SpinUntil([&] { return seen.size() == 1; }, 10s));
    EXPECT_EQ(seen[0], unsigned(platform::FdReadable));
    p.CloseWriter();
    // A hang-up is not cleared by reading, so it may be reported more than once before UnwatchFd;
    // hence at least 2, and a bit test, as other bits may come with it.
    EXPECT_TRUE(SpinUntil([&] { return seen.size() >= 2; }, 10s));
    EXPECT_TRUE(seen[1] & platform::FdError);
    d.UnwatchFd(p.fds[0]);
    EXPECT_EQ(d.WatchCount(), 0u);

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv), 0);
    unsigned writable = 0;
    ASSERT_TRUE(d.WatchFd(sv[0], platform::FdWritable, [&](unsigned ev) { writable = ev; }));
    EXPECT_TRUE(SpinUntil([&] { return writable != 0; }, 10s));
    EXPECT_EQ(writable, unsigned(platform::FdWritable));
    // A second watch of the same fd replaces the first.
    unsigned replaced = 0;
    // Cleared before the replacement, with no events run in between. The socket stays writable, so
    // a surviving first watch would set it again.
    writable = 0;
    ASSERT_TRUE(d.WatchFd(sv[0], platform::FdReadable, [&](unsigned ev) { replaced = ev; }));
    ASSERT_EQ(::write(sv[1], "y", 1), 1);
    EXPECT_TRUE(SpinUntil([&] { return replaced != 0; }, 10s));
    EXPECT_EQ(replaced, unsigned(platform::FdReadable));
    EXPECT_EQ(writable, 0u);
    EXPECT_EQ(d.WatchCount(), 1u);
    d.UnwatchFd(sv[0]);
    ::close(sv[0]);
    ::close(sv[1]);

    // The running program's own file is a regular file that is there without any setup.
    const int file = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(d.WatchFd(file, platform::FdReadable, [](unsigned) {})) << "regular files cannot be watched";
    ::close(file);
    EXPECT_FALSE(d.WatchFd(-1, platform::FdReadable, [](unsigned) {}));
}

TEST(QtDispatcher, UnwatchInsideACallbackStopsReadinessAlreadyCollected)
{
    QtDispatcher d;
    Pipe a;
    Pipe b;
    int calls = 0;
    // Both watches share one callback, so the result does not depend on which end is served first.
    auto both = [&](unsigned)
    {
        ++calls;
        d.UnwatchFd(a.fds[0]);
        d.UnwatchFd(b.fds[0]);
    };
    ASSERT_TRUE(d.WatchFd(a.fds[0], platform::FdReadable, both));
    ASSERT_TRUE(d.WatchFd(b.fds[0], platform::FdReadable, both));
    // Both ends are written before the loop runs, so one pass finds both ready. The bytes are not
    // read, so a watch still in place would fire again in the passes below.
    a.Write();
    b.Write();
    EXPECT_TRUE(SpinUntil([&] { return calls > 0; }, 10s));
    for (int i = 0; i < 3; ++i)
        platform::qttest::Flush();
    EXPECT_EQ(calls, 1) << "both were ready at once, but the first callback unwatched the other";
    EXPECT_EQ(d.WatchCount(), 0u);
}

TEST(QtDispatcher, ADescriptorClosedWhileWatchedCanBeWatchedAgainUnderItsNumber)
{
    QtDispatcher d;
    int old[2];
    ASSERT_EQ(::pipe2(old, O_CLOEXEC | O_NONBLOCK), 0);
    int stale = 0;
    ASSERT_TRUE(d.WatchFd(old[0], platform::FdReadable, [&](unsigned) { ++stale; }));
    const int number = old[0];
    ::close(old[0]); // without UnwatchFd
    ::close(old[1]);
    // Lets the loop meet the closed descriptor while the dispatcher still has its watch.
    for (int i = 0; i < 3; ++i)
        platform::qttest::Flush();
    EXPECT_EQ(stale, 0);

    Pipe fresh; // takes the lowest free numbers: the closed ones
    ASSERT_EQ(fresh.fds[0], number) << "the test needs the number to be reused";
    unsigned seen = 0;
    // The dispatcher was not told that the old descriptor went, so this call has to replace the
    // entry under the same number and really watch the new pipe.
    ASSERT_TRUE(d.WatchFd(fresh.fds[0], platform::FdReadable, [&](unsigned ev) { seen = ev; }));
    fresh.Write();
    EXPECT_TRUE(SpinUntil([&] { return seen != 0; }, 10s));
    EXPECT_EQ(seen, unsigned(platform::FdReadable));
    EXPECT_EQ(stale, 0) << "the old callback is gone";
    d.UnwatchFd(fresh.fds[0]);
}
