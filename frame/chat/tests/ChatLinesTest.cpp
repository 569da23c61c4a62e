#include "frame/chat/ChatBook.h"
#include "frame/chat/ChatLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using TXR::ChatGeometry;
using TXR::ChatLines;
using TXR::ChatRow;

// ASCII 6 pixels, CJK 12; indent 16; faces 24 x 24; a 100-pixel text width leaves 84 for text.
struct ChatLinesTest : ::testing::Test
{
    TXR::NominalMetrics metrics{12};
    ChatGeometry geo{50, 100, 60, 16, 24, 24, 12};
    ChatLines lines{metrics, geo};

    std::vector<std::u16string> Texts() const
    {
        std::vector<std::u16string> out;
        for (const auto& r : lines.Rows())
            out.push_back(r.text);
        return out;
    }
};

TEST_F(ChatLinesTest, BreaksRowsAtTheTextWidth)
{
    struct Row
    {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> rows;
    };
    const Row rows[] = {
        // 13 x 6 = 78, + 16 < 100; the fourteenth (84 + 16) does not fit.
        {"plain wrap", std::u16string(14, u'a'), {std::u16string(13, u'a'), u"a"}},
        {"newlines", u"a\n\nb", {u"a\n", u"\n", u"b"}},
        {"face 41 is a face", u"/:41/:41/:41/:41", {u"/:41/:41/:41", u"/:41"}},
        {"42 is text", u"/:42/:4x", {u"/:42/:4x"}},
        {"a face moves whole", u"aaaaaaaaaaa/:01", {u"aaaaaaaaaaa", u"/:01"}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        lines.Clear();
        lines.AddLine(r.text, 1, -1);
        EXPECT_EQ(Texts(), r.rows);
    }
}

TEST_F(ChatLinesTest, RowsStackByTheirHeightAndOnlyTheFirstCarriesTheIcon)
{
    lines.AddLine(u"ab", 1, 6);
    lines.AddLine(u"/:01" + std::u16string(20, u'c'), 2, 1);
    const auto& r = lines.Rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].y, 16 - 12); // first row after a clear: indent - point size
    EXPECT_EQ(r[0].icon, 6);
    EXPECT_EQ(r[1].height, 24); // holds a face
    EXPECT_EQ(r[1].y, r[0].y + 24);
    EXPECT_EQ(r[1].icon, 1);
    EXPECT_EQ(r[2].height, 16);
    EXPECT_EQ(r[2].y, r[1].y + 16);
    EXPECT_EQ(r[2].icon, -1);
    EXPECT_EQ(r[2].x, 16);
    EXPECT_EQ(lines.ContentHeight(), 16 + 24 + 16);
    EXPECT_EQ(lines.LineCount(), 3);
}

TEST_F(ChatLinesTest, AppendedTextContinuesTheRowAndAFaceLowersBothPieces)
{
    lines.AddLine(u"me:", 1, 1); // 18 pixels
    lines.AppendText(2, u"hi/:03");
    const auto& r = lines.Rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].x, 16 + 18);
    EXPECT_EQ(r[1].colour, 2u);
    EXPECT_EQ(r[0].height, 24);
    EXPECT_EQ(r[1].height, 24);
    EXPECT_EQ(r[0].y, r[1].y);
    EXPECT_EQ(r[1].y, 16 - 12 + 24 - 16);
    EXPECT_EQ(lines.ContentHeight(), 24);
    EXPECT_EQ(lines.LineCount(), 1);

    lines.AppendText(3, std::u16string(20, u'z')); // wraps onto new rows at the indent
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[2].y, r[1].y); // the rest of this row
    EXPECT_EQ(r[3].x, 16);
    EXPECT_EQ(r[3].y, r[2].y + 16);
}

TEST_F(ChatLinesTest, TheMessageAfterTheRowLimitClearsTheHistory)
{
    ChatGeometry small = geo;
    small.maxRow = 3;
    ChatLines limited(metrics, small);
    limited.AddLine(u"1", 0, -1);
    limited.AddLine(u"2", 0, -1);
    limited.AddLine(std::u16string(20, u'3'), 0, -1); // two rows: 4 rows in all
    EXPECT_EQ(limited.LineCount(), 4);
    limited.AddLine(u"4", 0, -1);
    ASSERT_EQ(limited.Rows().size(), 1u);
    EXPECT_EQ(limited.Rows()[0].text, u"4");
    EXPECT_EQ(limited.Rows()[0].y, 16 - 12);
}

// The band scrolls only when the rows overflow it, and always starts at the top of a row's text
// (rows 16 high, their texts 4 below the rows' tops): its first row shows whole.
TEST_F(ChatLinesTest, ScrollOffsetFollowsTheBarOnlyWhenContentOverflows)
{
    lines.AddLine(u"short", 0, -1);
    lines.SetScrollPosition(0.0f);
    EXPECT_EQ(lines.ScrollOffset(), 0);
    EXPECT_FLOAT_EQ(lines.ScrollPosition(), 1.0f); // parks at the bottom
    for (int i = 0; i < 9; ++i)
        lines.AddLine(u"row", 0, -1); // 10 x 16 = 160 > 60
    EXPECT_EQ(lines.ScrollOffset(), 100) << "the text of row 7 at the band's top";
    lines.SetScrollPosition(0.5f);
    EXPECT_EQ(lines.ScrollOffset(), 52) << "half way, 50, taken on to row 4's text";
    lines.AddLine(u"more", 0, -1); // keeps its relative position
    EXPECT_EQ(lines.ScrollOffset(), 68);
    EXPECT_FALSE(lines.IsNearView(lines.Rows().front()));
    EXPECT_TRUE(lines.IsNearView(lines.Rows()[5]));
}

// A band of two rows and a bit (the small table's chat box) shows the two newest rows whole, the
// glyphs reaching below the last one included, and nothing of the row above them: no part of a
// row's glyphs, from the top of its text to the foot of its descenders, is cut by the band's top.
TEST_F(ChatLinesTest, ALowBandShowsWholeRowsWithTheirDescenders)
{
    struct Case
    {
        int height;
        int below;
        int offset;
    };
    for (const Case c : {Case{38, 4, 20}, Case{38, 0, 20}, Case{36, 4, 20}, Case{30, 4, 36}, Case{52, 4, 0}})
    {
        ChatGeometry low = geo;
        low.height = c.height;
        low.below = c.below;
        ChatLines band(metrics, low);
        for (const char16_t* text : {u"one", u"player: py", u"three"})
            band.AddLine(text, 0, -1);
        SCOPED_TRACE(testing::Message() << "band of " << c.height << ", " << c.below << " below");
        EXPECT_EQ(band.ScrollOffset(), c.offset);
        const ChatRow& last = band.Rows().back();
        EXPECT_LE(last.y + low.pointSize + c.below - band.ScrollOffset(), c.height) << "the last row's descenders";
        for (const ChatRow& row : band.Rows())
        {
            const int top = row.y - band.ScrollOffset();
            const int foot = top + low.pointSize + c.below;
            EXPECT_TRUE(top >= 0 || foot <= 0) << "row at " << row.y << " cut at the band's top";
        }
    }
}

// A message wrapped over several rows shows whole or not at all: no band, at any scroll place,
// shows a message's later rows without its first one at the top. A message taller than the band
// itself shows its newest rows at the bottom rather than nothing.
TEST_F(ChatLinesTest, AWrappedMessageShowsWholeOrNotAtAll)
{
    struct Case
    {
        int height;
        float position;
    };
    for (const Case c : {Case{40, 1.0f}, Case{44, 1.0f}, Case{60, 1.0f}, Case{40, 0.5f}, Case{28, 1.0f},
                         Case{40, 0.2f}})
    {
        ChatGeometry band = geo;
        band.height = c.height;
        band.below = 4;
        ChatLines lines(metrics, band);
        lines.AddLine(u"one", 0, -1);
        lines.AddLine(std::u16string(20, u'w'), 0, -1); // two rows
        lines.AddLine(u"me:", 0, -1);
        lines.AppendText(0, std::u16string(30, u'x')); // goes on behind, then over two more rows
        lines.AddLine(u"last", 0, -1);
        lines.SetScrollPosition(c.position);
        SCOPED_TRACE(testing::Message() << "band of " << c.height << " at " << c.position);
        const int offset = lines.ScrollOffset();
        int headTop = 0;
        bool anyShown = false;
        for (const ChatRow& row : lines.Rows())
        {
            const int top = row.y - offset;
            if (row.head)
                headTop = top;
            if (top >= 0 && top + band.pointSize <= c.height)
            {
                anyShown = true;
                EXPECT_GE(headTop, 0) << "a wrapped row at " << row.y << " shows without its message's first row";
            }
        }
        EXPECT_TRUE(anyShown);
        if (c.position == 1.0f)
            EXPECT_LE(lines.Rows().back().y + band.pointSize - offset, c.height) << "the newest row shows";
    }

    // Taller than the band: the newest rows of the message, not an empty band.
    ChatGeometry low = geo;
    low.height = 20;
    ChatLines tall(metrics, low);
    tall.AddLine(std::u16string(40, u'w'), 0, -1); // four rows
    EXPECT_EQ(tall.ScrollOffset(), tall.Rows().back().y);
}

TEST_F(ChatLinesTest, ACharacterWiderThanTheAreaStillMakesProgress)
{
    ChatGeometry narrow = geo;
    narrow.textWidth = 20; // indent 16: no glyph ever fits
    ChatLines tight(metrics, narrow);
    tight.AddLine(u"ab", 0, -1);
    ASSERT_EQ(tight.Rows().size(), 2u);
    EXPECT_EQ(tight.Rows()[0].text, u"a");
    tight.AppendText(0, u"c"); // nothing fits behind "b": starts a new row
    ASSERT_EQ(tight.Rows().size(), 3u);
    EXPECT_EQ(tight.Rows()[2].x, 16);
}

TEST_F(ChatLinesTest, LongRowsAreNotCut)
{
    ChatGeometry wide = geo;
    wide.textWidth = 10000;
    ChatLines roomy(metrics, wide);
    roomy.AddLine(std::u16string(600, u'w'), 0, -1);
    ASSERT_EQ(roomy.Rows().size(), 1u);
    EXPECT_EQ(roomy.Rows()[0].text.size(), 600u);
}

} // namespace
