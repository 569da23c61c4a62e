/*
 * Drives the dispatcher through posted tasks, blocking calls from other threads, timers and
 * descriptor watches. Queued work runs only when the thread that owns the dispatcher calls RunOnce
 * or RunUntil, so plain variables touched just in callbacks and by that thread need no lock. Most
 * timer tests move a ManualClock by hand and run rounds with a zero timeout, which makes them
 * independent of machine speed; the others wait in real time up to a limit. Threads are joined
 * before their results are read.
 */
#include "platform/EpollDispatcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::EpollDispatcher;
using platform::ManualClock;

namespace
{

// Waits (bounded) until another thread has queued `count` tasks.
bool WaitQueued(const EpollDispatcher& d, std::size_t count)
{
    // Polls the count instead of running the loop, because a round would take the very tasks that
    // the tests need to find still queued.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (d.QueuedTaskCount() < count)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Both ends are non-blocking, so a callback can read until nothing is left without hanging the
// loop.
struct Pipe
{
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void Write() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    void CloseWriter()
    {
        ::close(fds[1]);
        // Marks the end as closed for the destructor; closing the same number twice could hit a
        // descriptor opened in between.
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

} // namespace

TEST(EpollDispatcher, PostedTasksRunInOrderOnTheDispatcherThread)
{
    EpollDispatcher d;
    ASSERT_TRUE(d.IsValid());
    std::string order;
    std::thread poster(
        [&]
        {
            for (char c : std::string("abcdef"))
                EXPECT_TRUE(d.Post(
                    [&, c]
                    {
                        EXPECT_TRUE(d.IsDispatcherThread());
                        order += c;
                    }));
            EXPECT_FALSE(d.IsDispatcherThread());
        });
    // The string is appended to by the tasks and read by this condition on the same thread, so it
    // needs no atomic.
    EXPECT_TRUE(d.RunUntil([&] { return order.size() == 6; }, 10s));
    poster.join();
    EXPECT_EQ(order, "abcdef");
    EXPECT_FALSE(d.Post(nullptr));
}

// Posts share one wake-up until the loop takes the queue: a post that comes after the loop has
// taken it, from a task of the batch or from another thread while the loop sleeps, must wake it
// again (a lost wake-up leaves the loop asleep for its whole timeout).
TEST(EpollDispatcher, EveryPostAfterTheQueueWasTakenWakesTheLoop)
{
    EpollDispatcher d;
    std::atomic<int> ran{0};
    std::atomic<bool> stop{false};
    std::thread poster(
        [&]
        {
            for (int i = 1; i <= 300 && !stop; ++i)
            {
                // Bursts of one to three posts, each burst waited for before the next.
                const int want = ran.load() + i % 3 + 1;
                // The burst size follows i: two posts for i = 1, three for i = 2, one for i = 3,
                // then again from two.
                for (int k = 0; k < i % 3 + 1; ++k)
                    EXPECT_TRUE(d.Post([&] { ++ran; }));
                const auto deadline = std::chrono::steady_clock::now() + 5s;
                while (ran.load() < want && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                EXPECT_GE(ran.load(), want) << "burst " << i << " was not run";
            }
            // The flag is set before the post: the empty task wakes a loop that may be asleep for
            // ten seconds, and the loop must then find the flag set.
            stop = true;
            d.Post([] {});
        });
    while (!stop)
        d.RunOnce(10s);
    poster.join();
    // The loop may have seen the flag before it ran the last empty task; this round clears it so
    // the chain starts on an empty queue.
    d.RunOnce(0ms);

    // A task that posts: the new task runs on the next round without waiting out its timeout.
    int chain = 0;
    // A std::function, so that the lambda can name itself. It is captured by reference and has to
    // live until the chain has ended.
    std::function<void()> next = [&]
    {
        if (++chain < 50)
            d.Post(next);
    };
    d.Post(next);
    const auto start = std::chrono::steady_clock::now();
    // One lost wake-up would sleep for ten seconds, past the five-second limit, and leave the
    // chain short of 50.
    while (chain < 50 && std::chrono::steady_clock::now() - start < 5s)
        d.RunOnce(10s);
    EXPECT_EQ(chain, 50);
}

TEST(EpollDispatcher, PostAndWaitFromManyThreads)
{
    EpollDispatcher d;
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
                    const int before = i;
                    int seen = -1;
                    // The lambda uses locals of this loop by reference, which works because the
                    // call does not return before the task has run.
                    EXPECT_TRUE(d.PostAndWait(
                        [&]
                        {
                            seen = before;
                            ++total;
                        }));
                    EXPECT_EQ(seen, before) << "the task has run when PostAndWait returns";
                }
                ++finished;
            });
    // The loop has to run before the joins: the callers block until their tasks are done, and only
    // this thread can run them.
    EXPECT_TRUE(d.RunUntil([&] { return finished.load() == kThreads; }, 20s));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(total, kThreads * kEach);

    bool inline_ran = false;
    // Queuing here would wait forever, as the waiting thread is the one that would have to run the
    // task.
    EXPECT_TRUE(d.PostAndWait([&] { inline_ran = true; }));
    EXPECT_TRUE(inline_ran) << "on the dispatcher thread it runs inline";
}

TEST(EpollDispatcher, CloseFailsAWaitingCallerAndDropsQueuedTasks)
{
    EpollDispatcher d;
    std::atomic<bool> ran{false};
    bool waitResult = true;
    std::thread caller([&] { waitResult = d.PostAndWait([&] { ran = true; }); });
    // Makes sure Close() meets a caller that is already waiting, and not one that arrives
    // afterwards and is refused at once.
    ASSERT_TRUE(WaitQueued(d, 1));
    bool dropped = false;
    // A plain post has nobody waiting for it; on closing it just disappears without being run.
    ASSERT_TRUE(d.Post([&] { dropped = true; }));
    std::thread closer([&] { d.Close(); });
    closer.join();
    caller.join();
    EXPECT_FALSE(waitResult);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(d.RunOnce(0ms), 0u);
    EXPECT_FALSE(dropped);
    EXPECT_TRUE(d.IsClosed());
    EXPECT_FALSE(d.Post([] {}));
    EXPECT_FALSE(d.PostAndWait([] {}));
    // Timer id 0 means that no timer was set.
    EXPECT_EQ(d.SetTimer(10ms, [] {}), 0u);
    d.Close(); // idempotent
}

TEST(EpollDispatcher, DestructionReleasesWaitingCallersFirst)
{
    auto d = std::make_unique<EpollDispatcher>();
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
    // All three callers are inside PostAndWait by now. The destructor must release them before the
    // object goes away, and they use the raw pointer because reset() changes d itself.
    d.reset();
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(refused.load(), 3);
}

TEST(EpollDispatcher, CloseInsideATaskDropsTheRestOfTheBatch)
{
    EpollDispatcher d;
    std::atomic<bool> second{false};
    bool waitResult = true;
    ASSERT_TRUE(d.Post([&] { d.Close(); }));
    std::thread caller([&] { waitResult = d.PostAndWait([&] { second = true; }); });
    // With both tasks queued before the round starts, the closing task and the waiting one fall
    // into the same batch, in that order.
    ASSERT_TRUE(WaitQueued(d, 2));
    d.RunOnce(0ms);
    caller.join();
    EXPECT_FALSE(waitResult);
    EXPECT_FALSE(second.load());
}

TEST(EpollDispatcher, TimersFollowTheInjectedClock)
{
    ManualClock clock;
    EpollDispatcher d(clock);
    int a = 0;
    int b = 0;
    // The first timer is due at 100 and 200 ms, the second at 250 ms. The steps below stop at 99,
    // 100, 200, 250 and 1250 ms, so each due time is met exactly until the last long jump.
    const auto ta = d.SetTimer(100ms, [&] { ++a; });
    const auto tb = d.SetTimer(250ms, [&] { ++b; });
    EXPECT_NE(ta, 0u);
    EXPECT_NE(ta, tb);
    d.RunOnce(0ms);
    clock.Advance(99ms);
    d.RunOnce(0ms);
    EXPECT_EQ(a, 0);
    clock.Advance(1ms);
    d.RunOnce(0ms);
    EXPECT_EQ(a, 1);
    clock.Advance(100ms);
    d.RunOnce(0ms);
    EXPECT_EQ(a, 2);
    clock.Advance(50ms);
    d.RunOnce(0ms);
    EXPECT_EQ(b, 1);
    // From 250 to 1250 ms the first timer misses ten due times, 300 to 1200, and still gets a
    // single call.
    clock.Advance(1000ms);
    d.RunOnce(0ms);
    EXPECT_EQ(a, 3) << "a late loop fires a timer once, it does not catch up";
    // Killing a timer twice, or an id that was never given out, does nothing.
    d.KillTimer(ta);
    d.KillTimer(ta);
    d.KillTimer(12345);
    clock.Advance(1000ms);
    d.RunOnce(0ms);
    EXPECT_EQ(a, 3);
    // The second timer fired at 250 ms and once in each of the two long jumps.
    EXPECT_EQ(b, 3);
}

TEST(EpollDispatcher, KillTimerInsideCallbacks)
{
    ManualClock clock;
    EpollDispatcher d(clock);
    int self = 0;
    int victim = 0;
    int throwing = 0;
    platform::IUiDispatcher::TimerId selfId = 0;
    platform::IUiDispatcher::TimerId victimId = 0;
    // The ids are captured by reference because they are assigned only after the lambda is made;
    // the clock stands still until both are known.
    selfId = d.SetTimer(10ms,
                        [&]
                        {
                            ++self;
                            d.KillTimer(selfId);
                            d.KillTimer(victimId);
                        });
    // Due at the same moment as the timer above but set later, so its turn comes second and it is
    // killed before it.
    victimId = d.SetTimer(10ms, [&] { ++victim; });
    d.SetTimer(10ms,
               [&]
               {
                   ++throwing;
                   throw std::runtime_error("timer failure");
               });
    for (int i = 0; i < 3; ++i)
    {
        clock.Advance(10ms);
        d.RunOnce(0ms);
    }
    EXPECT_EQ(self, 1) << "a timer killed in its own callback is not called again";
    EXPECT_EQ(victim, 0) << "a timer killed earlier in the same round is not called";
    EXPECT_EQ(throwing, 3) << "an exception is caught and the timer goes on";
    // Only the throwing timer, whose id was not kept, is left.
    EXPECT_EQ(d.TimerCount(), 1u);
}

TEST(EpollDispatcher, RealTimersFire)
{
    EpollDispatcher d;
    int fired = 0;
    d.SetTimer(5ms, [&] { ++fired; });
    // Nothing is posted here, so the loop has to wake for the timer by itself; two firings show
    // that it repeats.
    EXPECT_TRUE(d.RunUntil([&] { return fired >= 2; }, 10s));
}

TEST(EpollDispatcher, WatchesReportReadinessAndHangUp)
{
    EpollDispatcher d;
    Pipe p;
    std::vector<unsigned> seen;
    // The callback drains the pipe, so the second report can come only from the closed writer and
    // not from the old byte.
    ASSERT_TRUE(d.WatchFd(p.fds[0], platform::FdReadable,
                          [&](unsigned ev)
                          {
                              seen.push_back(ev);
                              char buf[8];
                              while (::read(p.fds[0], buf, sizeof(buf)) > 0)
                              {
                              }
                          }));
    d.RunOnce(0ms);
    EXPECT_TRUE(seen.empty());
    p.Write();
    EXPECT_TRUE(d.RunUntil([&] { return seen.size() == 1; }, 10s));
    EXPECT_EQ(seen[0], unsigned(platform::FdReadable));
    p.CloseWriter();
    EXPECT_TRUE(d.RunUntil([&] { return seen.size() == 2; }, 10s));
    // Tested as a bit, since a hang-up may be reported together with other readiness.
    EXPECT_TRUE(seen[1] & platform::FdError);
    d.UnwatchFd(p.fds[0]);
    EXPECT_EQ(d.WatchCount(), 0u);

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    unsigned writable = 0;
    // A new socket has room in its send buffer and is writable at once.
    ASSERT_TRUE(d.WatchFd(sv[0], platform::FdWritable, [&](unsigned ev) { writable = ev; }));
    EXPECT_TRUE(d.RunUntil([&] { return writable != 0; }, 10s));
    EXPECT_EQ(writable, unsigned(platform::FdWritable));
    // A second watch of the same fd replaces the first.
    unsigned replaced = 0;
    // The socket is still writable, so if the first watch had survived, this would become non-zero
    // again.
    writable = 0;
    ASSERT_TRUE(d.WatchFd(sv[0], platform::FdReadable, [&](unsigned ev) { replaced = ev; }));
    ASSERT_EQ(::write(sv[1], "y", 1), 1);
    EXPECT_TRUE(d.RunUntil([&] { return replaced != 0; }, 10s));
    EXPECT_EQ(writable, 0u);
    EXPECT_EQ(d.WatchCount(), 1u);
    d.UnwatchFd(sv[0]);
    ::close(sv[0]);
    ::close(sv[1]);

    const int file = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(d.WatchFd(file, platform::FdReadable, [](unsigned) {})) << "regular files cannot be watched";
    ::close(file);
    EXPECT_FALSE(d.WatchFd(-1, platform::FdReadable, [](unsigned) {}));
}

TEST(EpollDispatcher, UnwatchInsideACallbackStopsReadinessAlreadyCollected)
{
    EpollDispatcher d;
    Pipe a;
    Pipe b;
    int calls = 0;
    // The order in which epoll reports two ready descriptors is not relied on: each callback
    // unwatches both, so whichever comes first must silence the other.
    ASSERT_TRUE(d.WatchFd(a.fds[0], platform::FdReadable,
                          [&](unsigned)
                          {
                              ++calls;
                              d.UnwatchFd(a.fds[0]);
                              d.UnwatchFd(b.fds[0]);
                          }));
    ASSERT_TRUE(d.WatchFd(b.fds[0], platform::FdReadable,
                          [&](unsigned)
                          {
                              ++calls;
                              d.UnwatchFd(a.fds[0]);
                              d.UnwatchFd(b.fds[0]);
                          }));
    a.Write();
    b.Write();
    EXPECT_TRUE(d.RunUntil([&] { return calls > 0; }, 10s));
    // The bytes were never read and both pipes stay readable; further rounds must still bring no
    // call.
    for (int i = 0; i < 3; ++i)
        d.RunOnce(0ms);
    EXPECT_EQ(calls, 1) << "both were ready in one round, but the first callback unwatched the other";
    EXPECT_EQ(d.WatchCount(), 0u);
}

TEST(EpollDispatcher, ForeignThreadCannotDrive)
{
    EpollDispatcher d;
    bool ran = false;
    ASSERT_TRUE(d.Post([&] { ran = true; }));
    // From a thread that does not own the dispatcher a round returns 0 and leaves the task in the
    // queue.
    std::thread other([&] { EXPECT_EQ(d.RunOnce(0ms), 0u); });
    other.join();
    EXPECT_FALSE(ran);
    std::thread bound(
        [&]
        {
            // Binding hands the dispatcher to this thread, whose round then finds the task still
            // waiting and counts it.
            d.BindToCurrentThread();
            EXPECT_EQ(d.RunOnce(0ms), 1u);
        });
    bound.join();
    EXPECT_TRUE(ran);
}
