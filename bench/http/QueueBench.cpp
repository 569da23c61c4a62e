// Items per second through the HTTP client's event queue (ring-buffer pool, three workers),
// against a plain std::deque + mutex + condition variable queue with the same three workers,
// in the same run. Each item is a 4-byte id and a 60-byte URL, as an asynchronous GET posts;
// the producer posts a burst and waits until the workers have taken all of it.
#include "net/sarvik/EventQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

const std::string kUrl = "http://www.example.test/lobby/notice/list.xml?version=1234567";

class CountingCallback final : public sarvik::IQueCallBack
{
public:
    void* OnThreadStart() override { return nullptr; }
    void OnItem(const void*, WORD, const void* data, DWORD dataLength, void*) override
    {
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(dataLength);
        if (m_done.fetch_add(1) + 1 == m_target.load())
        {
            std::lock_guard lock(m_lock);
            m_cv.notify_all();
        }
    }
    void OnThreadEnd(void*) override {}

    void Expect(int count)
    {
        m_done = 0;
        m_target = count;
    }
    void Wait()
    {
        std::unique_lock lock(m_lock);
        m_cv.wait(lock, [this] { return m_done.load() >= m_target.load(); });
    }

private:
    std::atomic<int> m_done{0};
    std::atomic<int> m_target{0};
    std::mutex m_lock;
    std::condition_variable m_cv;
};

void BM_EventQueue(benchmark::State& state)
{
    const int kBatch = static_cast<int>(state.range(0));
    CountingCallback callback;
    sarvik::CEventQueue queue;
    queue.Init(&callback, 1024, 1024, 1048576, 3, 16384, sarvik::IEQueue::kWaitForever);
    if (!queue.Start())
    {
        state.SkipWithError("queue did not start");
        return;
    }
    for (auto _ : state)
    {
        callback.Expect(kBatch);
        for (std::int32_t i = 0; i < kBatch; ++i)
        {
            while (!queue.Post(&i, sizeof i, kUrl.data(), static_cast<WORD>(kUrl.size())))
                std::this_thread::yield(); // the pool is full: let the workers drain it
        }
        callback.Wait();
    }
    queue.Stop();
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_DequeBaseline(benchmark::State& state)
{
    const int kBatch = static_cast<int>(state.range(0));
    std::mutex lock;
    std::condition_variable cv;
    std::condition_variable doneCv;
    std::deque<std::string> items;
    bool stop = false;
    std::atomic<int> done{0};
    std::atomic<int> target{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
    {
        workers.emplace_back(
            [&]
            {
                for (;;)
                {
                    std::string item;
                    {
                        std::unique_lock l(lock);
                        cv.wait(l, [&] { return stop || !items.empty(); });
                        if (stop && items.empty())
                            return;
                        item = std::move(items.front());
                        items.pop_front();
                    }
                    benchmark::DoNotOptimize(item.data());
                    if (done.fetch_add(1) + 1 == target.load())
                    {
                        std::lock_guard l(lock);
                        doneCv.notify_all();
                    }
                }
            });
    }
    for (auto _ : state)
    {
        done = 0;
        target = kBatch;
        for (std::int32_t i = 0; i < kBatch; ++i)
        {
            std::string item(reinterpret_cast<const char*>(&i), sizeof i);
            item += kUrl;
            {
                std::lock_guard l(lock);
                items.push_back(std::move(item));
            }
            cv.notify_one();
        }
        std::unique_lock l(lock);
        doneCv.wait(l, [&] { return done.load() >= kBatch; });
    }
    {
        std::lock_guard l(lock);
        stop = true;
    }
    cv.notify_all();
    for (auto& t : workers)
        t.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

// 100 items per burst stay within the first kilobytes of the pool; 10,000 make it grow in its
// 1,024-byte steps, each of which copies the waiting records.
BENCHMARK(BM_EventQueue)->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DequeBaseline)->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
