// Jobs per second through TXR::Task's job queue against a plain std::thread + std::deque pool.
#include "common/Task.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Times batches of small heap jobs pushed through two thread pools that offer the same PostAndWait
// call. The posting thread resets a counter, queues the batch and sleeps until the workers have
// counted every job. Batches must not overlap, because a pool has one counter for all of them.
// Thread start and shutdown lie outside the timed loop.
constexpr int kJobsPerIteration = 10000;

struct CountJob : TXR::Job
{
    explicit CountJob(int v) : value(v) {}
    int value;
};

// Worker threads take jobs from the task's queue and count them.
class CountingTask final : public TXR::Task
{
public:
    // The workers use this class's members, so they must be stopped here; by the time the base
    // destructor runs, those members are gone.
    ~CountingTask() override { StopAndWait(); }
    int Run() override
    {
        for (;;)
        {
            std::unique_ptr<TXR::Job> job;
            // Any result other than Taken ends this worker.
            if (TakeJob(job) != TXR::TakeResult::Taken)
                return 0;
            benchmark::DoNotOptimize(static_cast<CountJob*>(job.get())->value);
            // Only the worker that finishes the last job of the batch takes the mutex and wakes
            // the poster.
            if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == m_target.load())
            {
                // Without the lock, the notification could fall between the poster's check of the
                // count and its sleep, and be lost.
                std::lock_guard lock(m_mutex);
                m_finished.notify_all();
            }
        }
    }
    void PostAndWait(int jobs)
    {
        m_done.store(0);
        // The target must be set before the first post, since workers compare against it at once.
        m_target.store(jobs);
        for (int i = 0; i < jobs; ++i)
            (void)PostJob(std::make_unique<CountJob>(i));
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [&] { return m_done.load() >= jobs; });
    }

private:
    std::atomic<int> m_done{0};
    std::atomic<int> m_target{0};
    std::mutex m_mutex;
    std::condition_variable m_finished;
};

// The baseline: plain threads over a mutex-guarded deque of heap jobs.
class PlainPool
{
public:
    explicit PlainPool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    ~PlainPool()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex so that a worker about to wait cannot miss it.
            m_quit = true;
        }
        m_ready.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }
    void PostAndWait(int jobs)
    {
        m_done.store(0);
        for (int i = 0; i < jobs; ++i)
        {
            {
                std::lock_guard lock(m_mutex);
                m_jobs.push_back(std::make_unique<CountJob>(i));
            }
            m_ready.notify_one();
        }
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [&] { return m_done.load() >= jobs; });
    }

private:
    void Work()
    {
        for (;;)
        {
            std::unique_ptr<CountJob> job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return m_quit || !m_jobs.empty(); });
                // Quitting comes before remaining jobs. None are left in practice, as PostAndWait
                // returns after its whole batch is counted.
                if (m_quit)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            benchmark::DoNotOptimize(job->value);
            m_done.fetch_add(1, std::memory_order_acq_rel);
            // Here every job locks and notifies, and the poster rechecks the count each time it
            // wakes.
            std::lock_guard lock(m_mutex);
            m_finished.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_finished;
    std::deque<std::unique_ptr<CountJob>> m_jobs;
    std::atomic<int> m_done{0};
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

void BM_TaskJobs(benchmark::State& state)
{
    CountingTask task;
    if (task.Start(static_cast<int>(state.range(0))) != 0)
    {
        state.SkipWithError("cannot start the task");
        return;
    }
    for (auto _ : state)
        task.PostAndWait(kJobsPerIteration);
    state.SetItemsProcessed(state.iterations() * kJobsPerIteration);
}

void BM_PlainThreadDequeJobs(benchmark::State& state)
{
    PlainPool pool(static_cast<int>(state.range(0)));
    for (auto _ : state)
        pool.PostAndWait(kJobsPerIteration);
    state.SetItemsProcessed(state.iterations() * kJobsPerIteration);
}

} // namespace

// The argument is the number of worker threads. Real time is used because the work happens outside
// the benchmark's own thread.
BENCHMARK(BM_TaskJobs)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_PlainThreadDequeJobs)->Arg(1)->Arg(4)->UseRealTime();
