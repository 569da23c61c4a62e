/*
 * Checks the paging and layout arithmetic of the bubbles without a font or textures, using fixed
 * glyph and face sizes so that the expected numbers can be worked out by hand. The fixture's board
 * has a usable bubble at index 0 and one with a zero-sized area at index 1. Tests set a text,
 * sometimes advance the time, and read back the width, the remaining seconds or the laid out
 * pieces; cases that need other faces or no picture build their own board.
 */
#include "frame/chat/BubbleBoard.h"

#include <gtest/gtest.h>

namespace
{

using TXR::BubbleArea;
using TXR::BubbleBoard;

// Every glyph 12 pixels wide; faces 20 x 20, so a line is 20 pixels high.
struct Fixed12 final : TXR::IGlyphMetrics
{
    float Advance(char16_t) const override { return 12.0f; }
};

struct BubbleBoardTest : ::testing::Test
{
    Fixed12 metrics;
    BubbleBoard board{metrics, 20, 20};
    BubbleBoardTest()
    {
        board.AddBubble(0, BubbleArea{10, 20, 5, 6, 100, 60}); // 3 lines of 100 pixels
        board.AddBubble(1, BubbleArea{});
    }
};

TEST_F(BubbleBoardTest, PagesFollowTheMeasuredWidth)
{
    struct Row
    {
        const char* name;
        std::u16string text;
        int width;
        float remaining;
    };
    // A page holds 3 x 100 = 300 pixels and lasts 3 seconds, with the page count rounded up. 25 x
    // 12 = 300 is one page; a 20-pixel face more makes 320, two pages and 6 seconds; 35 x 12 + 14
    // x 20 = 700 takes three pages and 9 seconds.
    const Row rows[] = {
        {"ten glyphs, one page", std::u16string(10, u'a'), 120, 3.0f},
        {"exactly one page", std::u16string(25, u'a'), 300, 3.0f},
        {"one pixel over", std::u16string(25, u'a') + u"/:01", 320, 6.0f},
        {"700 pixels, three pages", std::u16string(35, u'a') + u"/:01/:02/:03/:04/:05/:06/:07/:08/:09/:10/:11/:12/:13/:14",
         35 * 12 + 14 * 20, 9.0f},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        board.SetText(0, r.text, 0xFF112233);
        EXPECT_EQ(board.TextWidth(), r.width);
        EXPECT_FLOAT_EQ(board.Remaining(0), r.remaining);
        EXPECT_EQ(board.Colour(), 0xFF112233u);
    }
}

TEST_F(BubbleBoardTest, NothingToShowOrNoRoomHidesTheBubble)
{
    board.SetText(0, u"", 0);
    EXPECT_FALSE(board.IsShowing(0));
    board.SetText(1, u"hello", 0); // zero-sized area
    EXPECT_FALSE(board.IsShowing(1));
    BubbleBoard flat(metrics, 20, 0); // no face picture: line height 0
    flat.AddBubble(0, BubbleArea{0, 0, 0, 0, 100, 60});
    flat.SetText(0, u"hello", 0);
    EXPECT_FALSE(flat.IsShowing(0));
    EXPECT_TRUE(flat.Layout(0).empty());
    board.SetText(7, u"out of range", 0); // ignored
    EXPECT_EQ(board.Count(), 2u);
}

TEST_F(BubbleBoardTest, LaysOutGlyphsAndFacesOnLines)
{
    // 8 glyphs fill 96 of 100 pixels; the ninth wraps; /:07 is a face, /:42 four glyphs.
    board.SetText(0, u"aaaaaaaab/:07/:42", 0);
    const auto pieces = board.Layout(0);
    ASSERT_EQ(pieces.size(), 8u + 1 + 1 + 4);
    // The text starts at the bubble's position plus its inner offsets.
    const int left = 10 + 5, top = 20 + 6;
    EXPECT_EQ(pieces[0].x, left);
    // Glyphs sit a third of the line height below the line's top: 20 / 3 is 6 in integers, so y is
    // 26 + 6 = 32.
    EXPECT_EQ(pieces[0].y, top + 20 / 3);
    EXPECT_EQ(pieces[8].x, left); // second line
    EXPECT_EQ(pieces[8].y, top + 20 + 20 / 3);
    EXPECT_TRUE(pieces[9].face);
    EXPECT_EQ(pieces[9].value, 7);
    EXPECT_EQ(pieces[9].x, left + 12);
    EXPECT_EQ(pieces[9].y, top + 20); // faces sit on the line top
    EXPECT_FALSE(pieces[10].face);
    EXPECT_EQ(pieces[10].value, u'/');
    EXPECT_EQ(pieces[10].x, left + 12 + 20);
}

TEST_F(BubbleBoardTest, PagesTurnWithTimeAndAGlyphPastTheLastLineEndsThePage)
{
    std::u16string text(60, u'x'); // 720 pixels: 8 glyphs a line, 24 a page; 3 pages
    text[24] = u'Y';
    board.SetText(0, text, 0);
    EXPECT_FLOAT_EQ(board.Remaining(0), 9.0f);
    auto page = board.Layout(0);
    ASSERT_EQ(page.size(), 24u);
    // Asking for the layout does not turn the page; only Update does.
    EXPECT_EQ(board.Layout(0).size(), 24u); // the same page again
    board.Update(2.9f);
    EXPECT_EQ(board.Layout(0).front().value, u'x');
    // 2.9 + 0.2 passes the 3-second mark. The Y at index 24 is the first glyph that did not fit on
    // page one, so it must open page two, back on the top line.
    board.Update(0.2f); // 3.1 s: second page
    page = board.Layout(0);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.front().value, u'Y');
    EXPECT_EQ(page.front().y, 20 + 6 + 20 / 3);
    // 9.1 seconds in all, past the 9 seconds of the three pages.
    board.Update(6.0f);
    EXPECT_FALSE(board.IsShowing(0));
    EXPECT_TRUE(board.Layout(0).empty());
}

TEST_F(BubbleBoardTest, StyleAndPositionStayWithinRange)
{
    board.SetStyle(0, 1);
    EXPECT_EQ(board.Style(0), 1);
    board.SetStyle(0, 2); // equal to the number of styles
    EXPECT_EQ(board.Style(0), 1);
    board.SetPosition(1, 300, 400);
    EXPECT_EQ(board.Area(1)->x, 300);
    EXPECT_EQ(board.Area(1)->y, 400);
    board.SetPosition(2, 1, 1);
    EXPECT_EQ(board.Area(2), nullptr);
}

TEST_F(BubbleBoardTest, ABubbleWithoutPictureIsNeverLaidOut)
{
    BubbleBoard bare(metrics, 20, 20);
    // A picture of -1 means none. The text still counts as showing, but the layout stays empty.
    bare.AddBubble(-1, BubbleArea{0, 0, 0, 0, 100, 60});
    bare.SetText(0, u"abc", 0);
    EXPECT_TRUE(bare.IsShowing(0));
    EXPECT_TRUE(bare.Layout(0).empty());
}

} // namespace
