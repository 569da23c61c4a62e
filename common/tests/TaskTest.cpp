// Start/stop cycles, the registry, the job queue and the exit event of TXR::Task.
#include "common/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace
{

constexpr auto kBound = 5s;

// Each Run takes its ordinal in start order and waits until that ordinal's gate opens.
class GatedTask final : public TXR::Task
{
public:
    explicit GatedTask(TXR::TaskBuild build = TXR::TaskBuild::General) : Task(build)
    {
        for (auto& gate : m_gates)
            gate = std::make_unique<TXR::Event>(TXR::EventReset::Manual);
    }
    ~GatedTask() override
    {
        for (auto& gate : m_gates)
            gate->Set();
        StopAndWait();
    }

    int Run() override
    {
        const int ordinal = m_entered.fetch_add(1);
        m_enteredEvent.Set();
        while (!m_gates[ordinal]->Wait(10ms))
        {
            if (m_obeyStop && IsStopRequested())
                return -2;
        }
        if (m_throw)
            throw std::runtime_error("job failed");
        return ordinal;
    }

    // Starts one thread and waits until its Run has taken its ordinal.
    int StartAndEnter()
    {
        const int result = Start();
        if (result == 0)
        {
            EXPECT_TRUE(m_enteredEvent.Wait(kBound));
        }
        return result;
    }
    void Open(int ordinal) { m_gates[ordinal]->Set(); }

    std::atomic<bool> m_obeyStop{true}; // read by the workers while the test changes it
    bool m_throw = false;

private:
    std::unique_ptr<TXR::Event> m_gates[8];
    std::atomic<int> m_entered{0};
    TXR::Event m_enteredEvent{TXR::EventReset::Auto};
};

// Waits until the task has no registered thread left.
bool WaitIdle(const TXR::Task& task)
{
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < until)
    {
        if (task.GetThreadIndexes().empty() && task.GetRunningCount() == 0)
            return true;
        std::this_thread::yield();
    }
    return false;
}

} // namespace

TEST(Task, OneCycleThenRestartWithNextIndex)
{
    GatedTask task;
    EXPECT_FALSE(task.HasJobQueue());
    EXPECT_EQ(task.GetExitEvent(), nullptr);

    ASSERT_EQ(task.StartAndEnter(), 0);
    EXPECT_EQ(task.GetRunningCount(), 1);
    EXPECT_EQ(task.GetThreadIndexes(), std::vector<int>{0});
    EXPECT_TRUE(task.HasJobQueue());
    auto exitEvent = task.GetExitEvent();
    ASSERT_NE(exitEvent, nullptr);

    task.Open(0);
    ASSERT_TRUE(exitEvent->Wait(kBound)); // the last thread signals it
    EXPECT_TRUE(task.GetThreadIndexes().empty());
    EXPECT_EQ(task.GetRunningCount(), 0);
    EXPECT_FALSE(task.HasJobQueue());
    EXPECT_EQ(task.GetExitEvent(), nullptr);

    ASSERT_EQ(task.StartAndEnter(), 0);
    EXPECT_EQ(task.GetThreadIndexes(), std::vector<int>{1});
    EXPECT_TRUE(task.HasJobQueue());
    auto secondExit = task.GetExitEvent();
    ASSERT_NE(secondExit, nullptr);
    EXPECT_NE(secondExit, exitEvent);
    task.Open(1);
    EXPECT_TRUE(secondExit->Wait(kBound));
}

TEST(Task, EachThreadRemovesOnlyItsOwnEntry)
{
    for (auto build : {TXR::TaskBuild::General, TXR::TaskBuild::Socket})
    {
        SCOPED_TRACE(static_cast<int>(build));
        GatedTask task(build);
        ASSERT_EQ(task.StartAndEnter(), 0);
        ASSERT_EQ(task.StartAndEnter(), 0);
        EXPECT_EQ(task.GetThreadIndexes(), (std::vector<int>{0, 1}));
        auto exitEvent = task.GetExitEvent();

        task.Open(1);
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (task.GetRunningCount() != 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_EQ(task.GetThreadIndexes(), std::vector<int>{0});
        EXPECT_FALSE(exitEvent->IsSet()); // one thread still runs
        EXPECT_TRUE(task.HasJobQueue());

        task.Open(0);
        EXPECT_TRUE(exitEvent->Wait(kBound));
    }
}

TEST(Task, StartCountRules)
{
    GatedTask task;
    EXPECT_EQ(task.Start(0), -1);
    EXPECT_EQ(task.Start(-3), -1);
    EXPECT_TRUE(task.GetThreadIndexes().empty());
    EXPECT_FALSE(task.HasJobQueue());

    ASSERT_EQ(task.Start(4), 0);
    EXPECT_EQ(task.GetThreadIndexes(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(task.GetRunningCount(), 4);
    EXPECT_TRUE(task.StopAll());
    EXPECT_TRUE(task.GetThreadIndexes().empty());
}

TEST(Task, StopAllWithoutThreadsLeavesNothing)
{
    GatedTask task;
    EXPECT_TRUE(task.StopAll());
    EXPECT_TRUE(task.GetThreadIndexes().empty());
    EXPECT_FALSE(task.HasJobQueue());
    EXPECT_FALSE(task.IsStopRequested());
}

TEST(Task, StopAllIsCooperativeAndBounded)
{
    GatedTask task;
    task.m_obeyStop = false; // a body that ignores the stop request
    ASSERT_EQ(task.StartAndEnter(), 0);
    EXPECT_FALSE(task.StopAll(30ms)); // gives up waiting, kills nothing
    EXPECT_EQ(task.GetRunningCount(), 1);
    EXPECT_EQ(task.Start(), -1); // the stopping thread is not revived
    task.Open(0);
    ASSERT_TRUE(WaitIdle(task));
    EXPECT_TRUE(task.StopAll());
    // After everything ended the task starts again.
    ASSERT_EQ(task.StartAndEnter(), 0);
    EXPECT_EQ(task.GetThreadIndexes(), std::vector<int>{1});
    task.m_obeyStop = true;
    EXPECT_TRUE(task.StopAll());
}

TEST(Task, ExceptionFromRunEndsTheThreadCleanly)
{
    GatedTask task;
    task.m_throw = true;
    ASSERT_EQ(task.StartAndEnter(), 0);
    auto exitEvent = task.GetExitEvent();
    task.Open(0);
    EXPECT_TRUE(exitEvent->Wait(kBound));
    EXPECT_TRUE(task.GetThreadIndexes().empty());
}

namespace
{

struct NumberJob : TXR::Job
{
    explicit NumberJob(int n) : number(n) {}
    int number;
};

// A pool whose threads take jobs until the queue closes.
class PoolTask final : public TXR::Task
{
public:
    ~PoolTask() override { StopAndWait(); }
    int Run() override
    {
        for (;;)
        {
            std::unique_ptr<TXR::Job> job;
            if (TakeJob(job) != TXR::TakeResult::Taken)
                return 0;
            --m_nPendingJobs;
            std::lock_guard lock(m_mutex);
            m_sum += static_cast<NumberJob*>(job.get())->number;
            ++m_taken;
        }
    }
    bool Post(int n)
    {
        if (!PostJob(std::make_unique<NumberJob>(n)))
            return false;
        ++m_nPendingJobs;
        return true;
    }
    std::mutex m_mutex;
    long m_sum = 0;
    int m_taken = 0;
};

// Calls StopAll on its own thread, then returns.
class SelfStoppingTask final : public TXR::Task
{
public:
    ~SelfStoppingTask() override { StopAndWait(); }
    int Run() override
    {
        m_selfResult = StopAll(1s);
        m_wasRequested = IsStopRequested();
        return 0;
    }
    bool m_selfResult = true;
    bool m_wasRequested = false;
};

} // namespace

TEST(Task, JobQueueFeedsThePoolAndStopWakesIdleThreads)
{
    PoolTask pool;
    EXPECT_FALSE(pool.Post(1)); // no queue before the first Start
    ASSERT_EQ(pool.Start(3), 0);
    for (int i = 1; i <= 1000; ++i)
        ASSERT_TRUE(pool.Post(i));
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (pool.GetPendingJobCount() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(pool.GetPendingJobCount(), 0);
    // Threads blocked on the empty queue end promptly once stopped.
    EXPECT_TRUE(pool.StopAll());
    std::lock_guard lock(pool.m_mutex);
    EXPECT_EQ(pool.m_taken, 1000);
    EXPECT_EQ(pool.m_sum, 500500);
}

TEST(Task, StopAllFromItsOwnThreadDoesNotDeadlock)
{
    SelfStoppingTask task;
    ASSERT_EQ(task.Start(), 0);
    ASSERT_TRUE(WaitIdle(task));
    EXPECT_FALSE(task.m_selfResult); // it could not wait for itself
    EXPECT_TRUE(task.m_wasRequested);
    EXPECT_TRUE(task.StopAll());
    EXPECT_EQ(task.Start(), 0); // a new cycle starts once the old thread is gone
}
