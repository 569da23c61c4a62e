// Posts and round trips through the Qt dispatcher against the epoll dispatcher, and skinning cost.
#include "platform/EpollDispatcher.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/SkinKit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{

constexpr int kBatch = 1000;

// Tasks posted by the loop's own thread, then run: the cost of one posted task.
void BM_QtPostAndRun(benchmark::State& state)
{
    platform::QtDispatcher d;
    for (auto _ : state)
    {
        int ran = 0;
        for (int i = 0; i < kBatch; ++i)
            d.Post([&] { ++ran; });
        while (ran < kBatch)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        benchmark::DoNotOptimize(ran);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_QtPostAndRun);

void BM_EpollPostAndRun(benchmark::State& state)
{
    platform::EpollDispatcher d;
    for (auto _ : state)
    {
        int ran = 0;
        for (int i = 0; i < kBatch; ++i)
            d.Post([&] { ++ran; });
        while (ran < kBatch)
            d.RunOnce(std::chrono::milliseconds(0));
        benchmark::DoNotOptimize(ran);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EpollPostAndRun);

// A worker thread's PostAndWait while the loop thread runs events: one hand-over and back.
void BM_QtPostAndWaitRoundTrip(benchmark::State& state)
{
    platform::QtDispatcher d;
    for (auto _ : state)
    {
        std::atomic<bool> done{false};
        std::thread worker(
            [&]
            {
                for (int i = 0; i < 100; ++i)
                    d.PostAndWait([] {});
                done = true;
                d.Post([] {}); // wakes the loop for the last look at `done`
            });
        // Sleeps in the loop between hand-overs, as the epoll loop does in RunUntil.
        while (!done.load())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_QtPostAndWaitRoundTrip)->UseRealTime();

void BM_EpollPostAndWaitRoundTrip(benchmark::State& state)
{
    platform::EpollDispatcher d;
    for (auto _ : state)
    {
        std::atomic<bool> done{false};
        std::thread worker(
            [&]
            {
                for (int i = 0; i < 100; ++i)
                    d.PostAndWait([] {});
                done = true;
            });
        d.RunUntil([&] { return done.load(); }, std::chrono::seconds(60));
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_EpollPostAndWaitRoundTrip)->UseRealTime();

// Skinning one four-state button: style sheet made and applied, widget polished.
void BM_SkinButton(benchmark::State& state)
{
    auto& kit = platform::SkinKit::Instance();
    for (auto _ : state)
    {
        QPushButton button("快速加入");
        kit.SkinWindow(&button, platform::SkinKind::Button, "room_btn_join");
        button.ensurePolished();
        benchmark::DoNotOptimize(button.styleSheet().size());
    }
}
BENCHMARK(BM_SkinButton);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
