/*
 * Checks the parts of the match notices that work without an engine or GUI: text conversion, the
 * rising labels, the turning queue flag and the digit row. Text widths come from a callback and
 * glyph widths from a constructor argument, so the expected positions are plain arithmetic. Label
 * texts are held in GBK and turned back to UTF-8 for comparison.
 */
#include "frame/match/MatchNotice.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace TXR;
using match::MyAni;

// A failed conversion gives "?", so the comparison fails with a readable value instead of
// throwing.
std::string Utf8(const std::string& gbk)
{
    return platform::GbkToUtf8(gbk).value_or("?");
}

// Text is measured at 8 pixels a byte, so a two-byte GBK character counts as 16.
MyAni AllLabels()
{
    return MyAni({true, true, true, true, true}, 1024,
                 [](int, const std::string& text) { return static_cast<int>(text.size()) * 8; });
}

TEST(Utf8ToLocalTest, ConvertsOrLeavesTheOutputUntouched)
{
    struct Case
    {
        const char* name;
        std::string src;
        unsigned outSize;
        int result;
        std::string out;
    };
    const std::string tooLong(2049, 'a');
    // The 2049-unit source has room for 4096, so only the limit on units can refuse it. The last
    // source is two UTF-16 units for the emoji after the "a", yet gives a single "?".
    const Case cases[] = {
        {"Chinese text", "晋级决赛", 20, 8, platform::Utf8ToGbk("晋级决赛").value()},
        {"invalid UTF-8", "\xC3\x28", 20, 0, "keep"},
        {"empty", "", 20, 0, "keep"},
        {"more units than the output", "abcdef", 5, 0, "keep"},
        {"more than 2048 units", tooLong, 4096, 0, "keep"},
        {"character GBK lacks", "a\xF0\x9F\x98\x80", 20, 2, "a?"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<char> out(4097, 0);
        // Five bytes take the terminator along. A result of 2 must write its own terminator, or
        // "a?" would read back as "a?ep".
        std::memcpy(out.data(), "keep", 5);
        EXPECT_EQ(Utf8ToLocal(c.outSize, c.src.data(), out.data(), static_cast<int>(c.src.size())), c.result);
        EXPECT_EQ(std::string(out.data()), c.out);
    }
}

TEST(MyAniTest, SecondNoticeHidesTheFirstAndStartsAtTheBottom)
{
    MyAni ani = AllLabels();
    ani.SetRoundText(2, 1);
    EXPECT_EQ(Utf8(ani.LabelAt(MyAni::GameStart).text), "比赛决赛第2轮第1局比赛开始");
    ani.ShowNotice(MyAni::GameStart);
    for (int i = 0; i < 100; ++i)
        ani.Update();
    EXPECT_FLOAT_EQ(ani.LabelAt(MyAni::GameStart).y, 600.0f);
    // The text is 12 Chinese characters and 2 digits, 26 bytes or 208 pixels, so centring puts it
    // at 512 - 104 = 408.
    EXPECT_EQ(ani.LabelAt(MyAni::GameStart).x,
              512 - static_cast<int>(ani.LabelAt(MyAni::GameStart).text.size()) * 4);

    ani.SetEliminateScore(300);
    ani.ShowNotice(MyAni::EliminateScore);
    EXPECT_FALSE(ani.LabelAt(MyAni::GameStart).visible);
    EXPECT_TRUE(ani.LabelAt(MyAni::EliminateScore).visible);
    EXPECT_FLOAT_EQ(ani.LabelAt(MyAni::EliminateScore).y, 700.0f);

    // It rises one pixel a frame and hides once above row 180.
    int frames = 0;
    // From 700, 521 updates bring it to 179 with the label still visible; the 522nd hides it. The
    // bound of 2000 ends the loop if it never hides.
    while (ani.LabelAt(MyAni::EliminateScore).visible && frames < 2000)
    {
        ani.Update();
        ++frames;
    }
    EXPECT_EQ(frames, 522);
}

TEST(MyAniTest, TextsChangeOnlyWhenTheyShould)
{
    MyAni ani = AllLabels();
    ani.SetEliminateScore(300);
    const std::string first = ani.LabelAt(MyAni::EliminateScore).text;
    EXPECT_EQ(Utf8(first), "淘汰分已经增至300分");
    ani.SetEliminateScore(0);
    ani.SetEliminateScore(300);
    EXPECT_EQ(ani.LabelAt(MyAni::EliminateScore).text, first);

    ani.SetRoundText(0, 1);
    ani.SetRoundText(1, 7);
    EXPECT_TRUE(ani.LabelAt(MyAni::GameStart).text.empty());

    const std::string tips = "恭喜晋级";
    ani.SetPromotionTips(static_cast<int>(tips.size()), tips.c_str());
    EXPECT_EQ(Utf8(ani.LabelAt(MyAni::PromotionTips).text), tips);
    // Longer than the 2048 units Utf8ToLocal accepts, so the earlier tips must stay.
    const std::string huge(3000, 'x');
    ani.SetPromotionTips(static_cast<int>(huge.size()), huge.c_str());
    EXPECT_EQ(Utf8(ani.LabelAt(MyAni::PromotionTips).text), tips);

    // For a label whose flag is false, showing it or setting its text has no effect.
    MyAni sparse({false, false, false, false, true}, 800, nullptr);
    sparse.ShowNotice(MyAni::GameStart);
    sparse.SetEliminateScore(5);
    EXPECT_FALSE(sparse.LabelAt(MyAni::GameStart).visible);
    EXPECT_TRUE(sparse.LabelAt(MyAni::EliminateScore).text.empty());
}

TEST(QueueFlagTest, TurnsFiveDegreesPerDrawingExceptForALookerOn)
{
    match::QueueFlag flag;
    EXPECT_FALSE(flag.Advance(true));
    EXPECT_EQ(flag.Angle(), 0);
    // 71 steps of 5 degrees make 355; the next reaches 360 and wraps to 0.
    for (int i = 0; i < 71; ++i)
        EXPECT_TRUE(flag.Advance(false));
    EXPECT_EQ(flag.Angle(), 355);
    flag.Advance(false);
    EXPECT_EQ(flag.Angle(), 0);
}

TEST(DigitNumberTest, GlyphsAndOffsets)
{
    struct Case
    {
        const char* name;
        DigitNumber::Align align;
        int value;
        bool separator;
        std::vector<int> glyphs;
        float offset;
    };
    // Glyph 10 is the leading separator and 11 the minus, which takes the separator's place for a
    // negative value. Four centred glyphs of width 10 shift the anchor by half of 40, two
    // right-aligned ones by their full 20. INT32_MIN has no positive int counterpart, so plain
    // negation would overflow.
    const Case cases[] = {
        {"zero", DigitNumber::Align::Left, 0, false, {0}, 100},
        {"separator", DigitNumber::Align::Left, 12, true, {10, 1, 2}, 100},
        {"negative", DigitNumber::Align::Centre, -305, true, {11, 3, 0, 5}, 100 - 20},
        {"right", DigitNumber::Align::Right, 42, false, {4, 2}, 100 - 20},
        {"smallest int", DigitNumber::Align::Left, INT32_MIN, false, {11, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DigitNumber digits(c.align, 100, 10);
        digits.SetNumber(c.value, c.separator);
        EXPECT_EQ(digits.DrawOrder(), c.glyphs);
        EXPECT_FLOAT_EQ(digits.OffsetX(), c.offset);
    }
}

} // namespace
