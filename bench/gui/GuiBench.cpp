// Glyph font layout and batching per frame, glyph cache memory, and dispatch of mouse messages
// through ten layers of controls, all on the engine's recording backends.
#include "engine/EngineMessages.h"
#include "engine/Skorv.h"
#include "engine/testing/RecordingBackends.h"
#include "gui/GVNControl.h"
#include "gui/GfxFont.h"
#include "gui/Plessor.h"
#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <list>
#include <string>
#include <unistd.h>

namespace
{

// The engine of the benchmark process, initiated once on recording backends.
Skorv* Engine()
{
    // The result is kept even when the start fails: later calls then get the same null without a
    // new attempt, so each benchmark checks for it and skips.
    static Skorv* engine = []
    {
        engine::testing::InstallRecordingBackends();
        Skorv* e = SkorvCreate(ENGINE_VERSION);
        e->SetBoolState(ES_SPLASH_LOGO, false);
        e->SetBoolState(ES_SOUND_ON, false);
        if (!e->Initiate())
            return static_cast<Skorv*>(nullptr);
        engine::testing::RecordedRender()->keepVertices = false;
        return e;
    }();
    return engine;
}

// The first n characters of the first level of GB2312 (the most frequent Chinese characters).
std::u16string CommonHanzi(std::size_t n)
{
    // Two bytes a character, hence size() / 2 as the count in both loops. A lead byte has 94 trail
    // bytes, so 600 characters are six full rows and 36 of the seventh.
    std::string gbk;
    for (int lead = 0xB0; lead <= 0xD7 && gbk.size() / 2 < n; ++lead)
    {
        for (int trail = 0xA1; trail <= 0xFE && gbk.size() / 2 < n; ++trail)
        {
            // The last row ends at 0xF9, five short of the others, so the whole level has 39 * 94
            // + 89 = 3,755 characters; a larger n gets no more than these.
            if (lead == 0xD7 && trail > 0xF9)
                break;
            gbk += static_cast<char>(lead);
            gbk += static_cast<char>(trail);
        }
    }
    return platform::GbkToUtf16(gbk, platform::Conversion::Lossy).value_or(u"");
}

// About 2,000 units: lines of 40 mixing Chinese and ASCII.
std::u16string MixedText()
{
    const std::u16string hanzi = CommonHanzi(600);
    const std::u16string ascii = u"Player 3 bids 2 points, 17 cards left. ";
    std::u16string text;
    std::size_t h = 0;
    while (text.size() < 2000)
    {
        // A line is 20 Chinese characters, the 19 units "Player 3 bids 2 poi" and a newline. Fifty
        // lines make exactly 2,000 units and take 1,000 Chinese characters, so the 600 different
        // ones wrap round once.
        for (int i = 0; i < 20; ++i)
            text += hanzi[h++ % hanzi.size()];
        text += ascii.substr(0, 19);
        text += u'\n';
    }
    text.resize(2000);
    return text;
}

void BM_GlyphLayoutAndBatch(benchmark::State& state)
{
    Skorv* e = Engine();
    if (!e)
    {
        state.SkipWithError("engine did not start");
        return;
    }
    GfxFont font("\xCB\xCE\xCC\xE5", static_cast<int>(state.range(0)), false, false, true);
    const std::u16string text = MixedText();
    font.DrawString(0, 0, text.c_str()); // warm the glyph cache outside the timing
    auto* render = engine::testing::RecordedRender();
    for (auto _ : state)
    {
        if (!e->BeginScene(0))
        {
            // SkipWithError does not leave a running loop by itself, hence the break.
            state.SkipWithError("no scene");
            break;
        }
        font.DrawString(10, 10, text.c_str());
        e->PresentScene();
        // Emptied after each frame, or the record would grow with the number of iterations.
        render->ClearLog();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    // The library multiplies this by the iterations and divides by the time: 2,000 characters over
    // 100 iterations in 0.5 s show as 400,000 per second.
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GlyphLayoutAndBatch)->Arg(12)->Arg(16)->Unit(benchmark::kMicrosecond);

// Reads the first two fields of statm, both in pages, and returns the second: with 4,096-byte
// pages, 1,000 resident pages are 4,000 KiB. Returns 0 if the file cannot be read.
long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_GlyphCacheMemory(benchmark::State& state)
{
    if (!Engine())
    {
        state.SkipWithError("engine did not start");
        return;
    }
    const std::u16string hanzi = CommonHanzi(3500);
    for (auto _ : state)
    {
        // Taken before the font exists, so the difference covers its construction as well as the
        // glyphs.
        const long before = ResidentKiB();
        GfxFont font("\xCB\xCE\xCC\xE5", static_cast<int>(state.range(0)), false, false, true);
        for (char16_t c : hanzi)
            font.BuildGlyph(c);
        const long after = ResidentKiB();
        state.counters["glyphs"] = static_cast<double>(font.GetBuiltGlyphCount());
        state.counters["texels_KiB"] = static_cast<double>(font.GetTextureBytes()) / 1024.0;
        // Worked out at 24 bytes an entry, not measured.
        state.counters["table_KiB"] = static_cast<double>(GfxFont::kGlyphCount * 24) / 1024.0;
        state.counters["rss_delta_KiB"] = static_cast<double>(after - before);
    }
}
// One iteration, because a second could reuse memory freed with the first font and show a smaller
// growth.
BENCHMARK(BM_GlyphCacheMemory)->Arg(12)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

// A control that takes a left-button press inside its box, like a button.
class BoxControl : public GVNControl
{
public:
    BoxControl(int x, int y)
    {
        m_width = 40;
        m_height = 20;
        SetPosition(x, y);
    }
    // A move is refused even inside the box, so it does not stop at this control.
    bool HandleMessage(UINT msg, WPARAM, LPARAM, float x, float y) override
    {
        if (!IsVisible() || !IsEnabled() || !HitTest(x, y))
            return false;
        return msg == WM_LBUTTONDOWN;
    }
    void Render(float, float) override {}
};

void BM_DispatchThroughLayers(benchmark::State& state)
{
    if (!Engine())
    {
        state.SkipWithError("engine did not start");
        return;
    }
    Plessor* gui = CreateGUI();
    // A list keeps its elements in place as it grows, which the pointers handed to AddControl
    // need; a vector would move them.
    std::list<BoxControl> controls;
    for (int layer = 0; layer < 10; ++layer)
        for (int i = 0; i < 50; ++i)
            gui->AddControl(&controls.emplace_back((i % 10) * 60 + layer, (i / 10) * 30 + layer), layer);
    // Range 0: moves over empty space (every control is offered the message);
    // range 1: a move then a press on a control of the bottom layer.
    const bool press = state.range(0) == 1;
    // Counted by hand because a pass sends one message with range 0 and three with range 1.
    std::int64_t messages = 0;
    for (auto _ : state)
    {
        // The lowest box ends at y = 4 * 30 + 9 + 20 = 149, so y = 590 misses all 500 controls.
        benchmark::DoNotOptimize(gui->ProcessMessage(WM_MOUSEMOVE, 0, MakePointLParam(5, 590)));
        ++messages;
        if (press)
        {
            benchmark::DoNotOptimize(gui->ProcessMessage(WM_MOUSEMOVE, 0, MakePointLParam(1, 1)));
            benchmark::DoNotOptimize(gui->ProcessMessage(WM_LBUTTONDOWN, 0, 0));
            messages += 2;
        }
    }
    state.counters["msgs/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
    // The controls are taken out while the list still owns them, and the GUI is released so that
    // the next run starts from a new CreateGUI.
    for (BoxControl& c : controls)
        gui->RemoveControl(&c);
    gui->Cleanup();
    ReleaseGUI();
}
BENCHMARK(BM_DispatchThroughLayers)->Arg(0)->Arg(1);

} // namespace
