// Number display glyphs, alignment and drawing order; the clock's seconds on a fake frame clock.
#include "games/land/table/NumberDisplay.h"

#include "gui/SpriteAnimation.h"
#include "gui/tests/RecordingEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace
{

// Numbers are drawn through NumberDisplay and ClockDisplay on a recording engine, then read back
// as the position and atlas frame of each glyph. DigitTest owns the engine, a 13-frame atlas and
// the digit animation; its Drawn() wraps a drawing callback in a scene and converts the captured
// quads. The clock tests pass frame times by hand and read the seconds left and a log of sounds.
// The second accumulator is reached through the ClockDisplay class, not one clock, so the counting
// test resets it before its first frame.
constexpr int kGlyphW = 10; // digit frame size of the test atlas
constexpr int kGlyphH = 12;

class DigitTest : public ::testing::Test
{
protected:
    DigitTest()
        : m_atlas(m_engine.LoadImage(13 * kGlyphW, kGlyphH)),
          m_digits(m_atlas, 13, 1.0f, 0, 0, kGlyphW, kGlyphH)
    {
    }

    // (x, frame) of every quad drawn by draw().
    template <typename F> std::vector<std::pair<float, int>> Drawn(F draw)
    {
        m_engine.BeginScene();
        draw();
        const auto quads = m_engine.EndSceneQuads();
        const float surface = static_cast<float>(m_engine->GetTextureWidth(m_atlas, false));
        std::vector<std::pair<float, int>> out;
        // tx is a fraction of the texture width, so it is scaled back to texels and divided by the
        // frame width: a quad starting at texel 110 is frame 11. Rounding absorbs the float error
        // of that trip.
        for (const auto& q : quads)
            out.emplace_back(q[0].x, static_cast<int>(std::lround(q[0].tx * surface / kGlyphW)));
        return out;
    }

    RecordingEngine m_engine;
    EngineTexture m_atlas;
    SpriteAnimation m_digits;
};

std::vector<int> Glyphs(const NumberDisplay& d)
{
    return std::vector<int>(d.GetGlyphs(), d.GetGlyphs() + d.GetGlyphCount());
}

TEST_F(DigitTest, GlyphsLeastSignificantFirstSignLast)
{
    NumberDisplay d(&m_digits, NumberDisplay::Align::Left);
    struct Row
    {
        int value;
        bool plus;
        bool times;
        std::vector<int> glyphs;
    };
    // The rows fix frames 10, 11 and 12 as plus, minus and times. Plus wins when both flags are
    // set, zero can carry a plus, and a negative value shows its minus whatever the flags. INT_MIN
    // is listed because its magnitude, 2147483648, does not fit an int.
    const Row rows[] = {
        {-305, false, false, {5, 0, 3, 11}},
        {0, true, false, {0, 10}},
        {4, false, true, {4, 12}},
        {7, true, true, {7, 10}},
        {0, false, false, {0}},
        {-2, true, true, {2, 11}},
        {INT_MIN, false, false, {8, 4, 6, 3, 8, 4, 7, 4, 1, 2, 11}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.value);
        d.SetNumber(r.value, r.plus, r.times);
        EXPECT_EQ(Glyphs(d), r.glyphs);
    }
}

TEST_F(DigitTest, DrawsSignFirstFromTheAlignedEdge)
{
    NumberDisplay left(&m_digits, NumberDisplay::Align::Left);
    left.SetNumber(-305);
    EXPECT_EQ(Drawn([&] { left.Render(100, 50); }),
              (std::vector<std::pair<float, int>>{{100, 11}, {110, 3}, {120, 0}, {130, 5}}));

    // Right alignment: the right edge of the last glyph lands on the drawing x, whatever the hot spot.
    m_digits.SetAnchor(4, 0);
    NumberDisplay right(&m_digits, NumberDisplay::Align::Right);
    right.SetNumber(123);
    const auto drawn = Drawn([&] { right.Render(200, 0); });
    ASSERT_EQ(drawn.size(), 3u);
    // Three glyphs ending at 200 start at 170, 180 and 190, so the last left edge plus 10 is 200.
    EXPECT_FLOAT_EQ(drawn.back().first + kGlyphW, 200);
    EXPECT_EQ(drawn.front().second, 1);

    NumberDisplay centre(&m_digits, NumberDisplay::Align::Centre);
    centre.SetNumber(45, true);
    const auto mid = Drawn([&] { centre.Render(200, 0); });
    ASSERT_EQ(mid.size(), 3u);
    // "+45" is three glyphs, 30 wide, so it starts 15 left of x, at 185.
    EXPECT_FLOAT_EQ(mid.front().first, 200 - 1.5f * kGlyphW);
}

TEST_F(DigitTest, WithoutAnAnimationNothingIsDrawn)
{
    NumberDisplay none(nullptr, NumberDisplay::Align::Left);
    none.SetNumber(12);
    EXPECT_TRUE(Drawn([&] { none.Render(0, 0); }).empty());
}

// A clock that logs the sounds it plays.
class LoggingClock : public ClockDisplay
{
public:
    using ClockDisplay::ClockDisplay;
    std::string log;

protected:
    void PlaySound(EngineStream stream) override
    {
        // m_seconds is read while the sound plays, so the log tells which second the clock showed
        // at each tick.
        log += stream == m_tickSound ? "tick@" + std::to_string(m_seconds) + " " : "alarm ";
    }
};

TEST_F(DigitTest, ClockCountsWholeSecondsAndStopsTheFrameAfterZero)
{
    ClockDisplay::ResetSecondAccumulator();
    LoggingClock clock(nullptr, &m_digits);
    clock.m_tickSound = 7;
    clock.m_alarmSound = 8;
    clock.m_seconds = 3;
    clock.m_warningSeconds = 2;
    clock.m_soundOn = 1;
    clock.m_running = 1;
    // Frames of 0.25 s: the seconds shown after each frame.
    std::string shown;
    // 0.25 is exact in binary, so four frames take the accumulator from 1 to exactly 0 and the
    // fifth below it. The remainder is carried over, which is why each later second also lasts
    // four frames.
    for (int frame = 0; frame < 20 && clock.m_running; ++frame)
    {
        clock.Update(0.25f);
        shown += std::to_string(clock.m_seconds);
    }
    EXPECT_EQ(shown, "33332222111100") << "a new second once the accumulator drops below 0; the next frame stops";
    EXPECT_FALSE(clock.m_running);
    EXPECT_EQ(clock.log, "tick@2 tick@1 alarm ");
    EXPECT_FLOAT_EQ(ClockDisplay::GetSecondAccumulator(), 1.0f);

    // Silent clock, and a stopped clock ignores time.
    LoggingClock quiet(nullptr, &m_digits);
    // m_soundOn stays at its default here, and the empty log shows that no tick is played although
    // the warning range covers the whole count.
    quiet.m_tickSound = 7;
    quiet.m_seconds = 1;
    quiet.m_warningSeconds = 5;
    quiet.m_running = 1;
    for (int frame = 0; frame < 10; ++frame)
        quiet.Update(0.5f);
    EXPECT_EQ(quiet.log, "");
    EXPECT_EQ(quiet.m_seconds, 0);
    quiet.Update(5.0f);
    EXPECT_EQ(quiet.m_seconds, 0);
}

TEST_F(DigitTest, ClockNumberIsCentredOnX)
{
    ClockDisplay clock(nullptr, &m_digits);
    EXPECT_EQ(Drawn([&] { clock.DrawNumber(305, 100, 0); }),
              (std::vector<std::pair<float, int>>{{90, 3}, {100, 0}, {110, 5}}));
    // The ten digits of 2147483648 are drawn without a sign glyph.
    EXPECT_EQ(Drawn([&] { clock.DrawNumber(INT_MIN, 0, 0); }).size(), 10u);
}

} // namespace
