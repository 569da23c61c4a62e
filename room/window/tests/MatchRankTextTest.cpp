/*
 * Pins the texts the ranking panel shows and the raw items behind them. The rule text is cut into
 * four places, the top list is padded into columns whose width follows from the rank-1 line, and
 * one player's ranking becomes labelled texts. The last test checks the step before these, where
 * bytes are read into the items that the formatting functions take.
 */
#include "room/window/MatchRankText.h"

#include "platform/Text.h"
#include "room/window/tests/RankItems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using room::RankDetailItem;
using room::RankTopItem;

namespace
{

std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value();
}

std::string Utf8(const std::string& gbk)
{
    return platform::GbkToUtf8(gbk).value();
}

RankTopItem Top(WORD rank, std::int64_t score, DWORD games, DWORD wins)
{
    return RankTopItem{rank, score, games, wins};
}

} // namespace

TEST(MatchRankText, RuleTextSplitsIntoLines)
{
    struct Case
    {
        const char* name;
        std::string text;
        int count;
        std::vector<std::string> lines; // the four places
        // Not simply the first count + 1 places: an empty remainder stays hidden, and so does an
        // unsplit text of one character, although that character is still stored.
        std::vector<bool> shown;
    };
    // Both '*' and a backslash followed by 'n' break the line, while '@' turns into a blank. In
    // the two-byte row 0x5C is the second half of a character, so the 'n' after it must not
    // complete a break; a bytewise search would split there.
    const Case cases[] = {
        {"five parts: the last two share the fourth place",
         "a*b*c*d*e",
         3,
         {"a", "b", "c", "d\ne"},
         {true, true, true, true}},
        {"one character: no split, not shown", "x", 0, {"x", "", "", ""}, {false, false, false, false}},
        {"backslash-n and @", "ab@cd\\nef", 1, {"ab cd", "ef", "", ""}, {true, true, false, false}},
        {"a lone backslash stays", "a\\b", 0, {"a\\b", "", "", ""}, {true, false, false, false}},
        {"trailing break leaves an empty remainder",
         "ab*",
         1,
         {"ab", "", "", ""},
         {true, false, false, false}},
        {"two-byte characters with '@' and '\\' as second byte are kept",
         "\x81\x40*\x81\x5cn",
         1,
         {"\x81\x40", "\x81\x5cn", "", ""},
         {true, true, false, false}},
        {"empty", "", 0, {"", "", "", ""}, {false, false, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const room::RuleLines lines = room::SplitRuleText(c.text);
        EXPECT_EQ(lines.count, c.count);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(lines.text[i], c.lines[i]) << i;
            EXPECT_EQ(lines.shown[i], c.shown[i]) << i;
        }
    }
}

TEST(MatchRankText, TopListLinesAndHeaderLineUp)
{
    // "NO.1 1234 10 70%" has 16 characters: columns 15 - 0.37 x 16 = 9.08 -> 9 wide.
    const room::TopListText text =
        room::FormatTopList({Top(2, 900, 8, 2), Top(1, 1234, 10, 7), Top(3, -5, 0, 0), Top(2, 1, 1, 1)});
    ASSERT_TRUE(text.lines[0] && text.lines[1] && text.lines[2] && text.header);
    // Width 9 puts the score at offset 10, the games at 19 and the rate at 28; the first column is
    // one character wider than the others.
    EXPECT_EQ(*text.lines[0], "NO.1      1234     10       70%");
    EXPECT_EQ(*text.lines[1], "NO.2      900      8        25%") << "the first item of rank 2 in list order";
    EXPECT_EQ(*text.lines[2], "NO.3      -5       0        0%");
    EXPECT_EQ(Utf8(*text.header), "          积分     局数     胜率");
    // Both texts are searched as code page 936 bytes, where a Chinese character counts as two;
    // both hits are at offset 18, the blank before the column.
    EXPECT_EQ(text.header->find(Gbk(" 局数")), text.lines[0]->find(" 10") - 0) << "header over its column";

    const room::TopListText noFirst = room::FormatTopList({Top(3, 5, 2, 1), Top(2, 7, 4, 4)});
    EXPECT_FALSE(noFirst.lines[0]);
    EXPECT_FALSE(noFirst.header) << "no header without a rank-1 item";
    EXPECT_EQ(*noFirst.lines[1], "NO.2     7       4       100%") << "columns of 8 without rank 1";
    EXPECT_EQ(*noFirst.lines[2], "NO.3     5       2       50%");

    // A very long rank-1 line makes the columns as narrow as their texts.
    const room::TopListText wide = room::FormatTopList({Top(1, 1234567890123LL, 4000000000u, 4000000000u)});
    // 34 characters give 15 - 0.37 x 34 = 2.42, less than the texts need, so a single blank parts
    // them.
    EXPECT_EQ(*wide.lines[0], "NO.1 1234567890123 -294967296 100%");
    EXPECT_TRUE(room::FormatTopList({}).lines[0] == std::nullopt);
}

TEST(MatchRankText, WinRatesNeverExceedAHundred)
{
    struct Case
    {
        DWORD games;
        DWORD wins;
        DWORD top;
        DWORD detail;
    };
    // 1 of 3 is 33.3, cut to 33 in the top list and raised to 34 in the detail. The last row needs
    // a product wider than 32 bits: 4294967295 x 100 would wrap to 4294967196, and divided by the
    // games that gives 0 instead of 100.
    const Case cases[] = {
        {10, 7, 70, 70},
        {3, 1, 33, 34}, // the two lists round differently, as the server's own pages do
        {0, 0, 0, 100},
        {0, 3, 100, 100},
        {10, 12, 100, 100},
        {10000000, 5000000, 50, 50}, // no 32-bit overflow
        {4294967295u, 4294967295u, 100, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.games << " games, " << c.wins << " wins");
        EXPECT_EQ(room::TopListWinRate(c.games, c.wins), c.top);
        EXPECT_EQ(room::DetailWinRate(c.games, c.wins), c.detail);
    }
}

TEST(MatchRankText, DetailTexts)
{
    RankDetailItem item;
    item.score = 1234567; // "当前积分：1234567" is 17 bytes
    item.games = 0;
    item.wins = 0;
    item.levelName = Gbk("状元");
    const room::DetailText text = room::FormatRankDetail(item);
    EXPECT_EQ(Utf8(text.score), "当前积分：1234567");
    EXPECT_TRUE(text.wide);
    EXPECT_EQ(Utf8(text.games), "局数：0");
    EXPECT_EQ(Utf8(text.rate), "胜率：100%");
    EXPECT_EQ(Utf8(text.level), "等级：状元");
    item.score = 123456;
    EXPECT_FALSE(room::FormatRankDetail(item).wide) << "16 bytes fit";
}

TEST(MatchRankText, ItemsAreReadWithinTheirSize)
{
    const std::vector<std::uint8_t> top = room::testing::TopItem(3, -42, 9, 4);
    const auto item = room::ReadRankTopItem(top);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->rank, 3);
    EXPECT_EQ(item->score, -42);
    EXPECT_EQ(item->games, 9u);
    EXPECT_EQ(item->wins, 4u);
    EXPECT_FALSE(room::ReadRankTopItem(std::span(top).first(25))) << "cut inside the wins";
    EXPECT_TRUE(room::ReadRankTopItem(std::span(top).first(26)));

    std::vector<std::uint8_t> detail(37, 0);
    // Kind is at offset 2, score at 3, games at 11, wins at 15 and the name at 21 to 36. The
    // numbers are little-endian, so setting the lowest byte is enough.
    detail[2] = 7;
    detail[3] = 100;
    detail[11] = 20;
    detail[15] = 5;
    std::memcpy(&detail[21], "ABCDEFGHIJKLMNOP", 16); // fills the item to its end, no NUL
    const auto d = room::ReadRankDetailItem(detail);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->roomKind, 7);
    EXPECT_EQ(d->score, 100);
    EXPECT_EQ(d->games, 20u);
    EXPECT_EQ(d->wins, 5u);
    EXPECT_EQ(d->levelName, "ABCDEFGHIJKLMNOP") << "stops at the item's end";
    detail[23] = 0;
    EXPECT_EQ(room::ReadRankDetailItem(detail)->levelName, "AB");
    // The wins end with byte 18 counted from 0: a length of 18 cuts them and the item is refused,
    // 19 holds them whole.
    EXPECT_FALSE(room::ReadRankDetailItem(std::span(detail).first(18)));
    EXPECT_EQ(room::ReadRankDetailItem(std::span(detail).first(19))->levelName, "") << "no name field";
}
