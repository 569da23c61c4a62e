// One 820 x 616 fireworks frame through the window's whole path (the movie player's frame into
// the premultiplied picture, the text, and the paint into an offscreen backing store) against
// the movie player's RenderFrame alone into a plain buffer of the same size. Compare the two
// times: the window path should take at most twice as long.
#include "tools/fireworks/FlashSprite.h"

#include "avatar/MoviePlayer.h"
#include "platform/Paths.h"
#include "platform/qt/QtDispatcher.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr int kWidth = 820;
constexpr int kHeight = 616;

std::string Movie()
{
    return platform::JoinPath(platform::ProgramFolder(), "FireWorks/1.swf");
}

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_fireworks";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void BM_WindowPath(benchmark::State& state)
{
    App();
    platform::ManualClock clock;
    platform::QtDispatcher ui(clock);
    fireworks::CFlashSprite sprite(clock, ui);
    sprite.resize(kWidth, kHeight);
    if (!sprite.Load(Movie(), "\xd0\xc2\xc4\xea\xbf\xec\xc0\xd6 from bob"))
    {
        state.SkipWithError("no movie");
        return;
    }
    sprite.Play();
    QImage backing(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
    {
        clock.Advance(std::chrono::milliseconds(50)); // the next frame is due
        sprite.Render();
        backing.fill(Qt::transparent);
        sprite.render(&backing);
        benchmark::DoNotOptimize(backing.constBits());
    }
}
BENCHMARK(BM_WindowPath)->Unit(benchmark::kMicrosecond);

void BM_RenderFrameAlone(benchmark::State& state)
{
    avatar::MoviePlayer player;
    std::string error;
    if (player.Open(Movie(), error) != avatar::MoviePlayer::OpenStatus::Ok)
    {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<DWORD> buffer(static_cast<std::size_t>(kWidth) * kHeight);
    int frame = 0;
    for (auto _ : state)
    {
        frame = (frame + 1) % player.GetFrameCount();
        player.RenderFrame(frame, buffer.data(), kWidth, kHeight, kWidth);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_RenderFrameAlone)->Unit(benchmark::kMicrosecond);

} // namespace
