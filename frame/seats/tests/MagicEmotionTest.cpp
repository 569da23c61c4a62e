/*
 * Checks the reader of the magic emotion list, the book that orders and describes the emotions,
 * and the size, place and delay rules of tips. The book tests run on an invented clock and file
 * set: they change now or files and ask the book again, with no waiting. Tip texts come out in
 * code page 936 and are turned into UTF-8 before they are compared.
 */
#include "frame/seats/MagicEmotionBook.h"
#include "frame/seats/TipLogic.h"

#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

using namespace TXR;

// Builds records of 4 + 4 + 8 + 2 + 32 + 6 = 56 bytes. The second word and the last six bytes are
// nonzero filler that no test reads back. A name of 32 bytes is written without a terminator.
std::vector<std::uint8_t> Records(const std::vector<MagicEmotionRecord>& records)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    for (const auto& r : records)
    {
        w.WriteU32LE(r.id);
        w.WriteU32LE(0xDEADBEEF);
        w.WriteU64LE(static_cast<std::uint64_t>(r.usableUntil));
        w.WriteU16LE(r.count);
        char name[32] = {};
        r.name.copy(name, sizeof name);
        w.WriteBytes(name, sizeof name);
        w.WriteBytes("\x01\x02\x03\x04\x05\x06", 6);
    }
    return out;
}

TEST(MagicEmotionListTest, ReadsWholeRecordsOnly)
{
    const auto bytes = Records({{203, 5000, 2, "rose"}, {201, -1, 0, std::string(32, 'n')}});
    std::vector<MagicEmotionRecord> out;
    ASSERT_TRUE(ReadMagicEmotionList(bytes.data(), bytes.size(), out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, 203u);
    EXPECT_EQ(out[0].usableUntil, 5000);
    EXPECT_EQ(out[0].count, 2);
    EXPECT_EQ(out[0].name, "rose");
    EXPECT_EQ(out[1].usableUntil, -1);
    EXPECT_EQ(out[1].name.size(), 32u); // a full field without terminator stays inside it
    // None of these sizes is a nonzero multiple of 56; the last is 111. out still holds two
    // records at first, so the empty check proves that a refusal clears it.
    for (std::size_t size : {std::size_t{0}, std::size_t{55}, std::size_t{57}, bytes.size() - 1})
    {
        SCOPED_TRACE(size);
        EXPECT_FALSE(ReadMagicEmotionList(bytes.data(), size, out));
        EXPECT_TRUE(out.empty());
    }
}

struct MagicEmotionBookTest : ::testing::Test
{
    std::int64_t now = 10'000'000'000; // past 2^32 milliseconds: compared in 64 bits
    std::set<std::string> files;
    // The lambdas read the members at each call, so a test moves time by changing now. Both
    // members are declared first and so exist before book is built.
    MagicEmotionBook book{"/data/Avata/magicface", [this] { return now; },
                          [this](const std::string& p) { return files.count(p) > 0; }};

    void AddFiles(DWORD id)
    {
        const auto f = MagicEmotionFilesOf("/data/Avata/magicface", id);
        files.insert(f.picture);
        files.insert(f.animations.begin(), f.animations.end());
    }
};

TEST_F(MagicEmotionBookTest, BeforeTheListEveryEmotionIsExpired)
{
    AddFiles(201);
    EXPECT_EQ(book.TestFiles(false), std::vector<int>{0});
    EXPECT_EQ(book.Click(0), MagicClick::OpenShop);
    EXPECT_EQ(book.Click(1), MagicClick::None); // files missing
    EXPECT_EQ(platform::GbkToUtf8(book.TipText(0)).value(), "点击表情到商城页面购买");
    EXPECT_EQ(book.TipText(1), "");
    const auto f = MagicEmotionFilesOf("/d", 7);
    EXPECT_EQ(f.picture, "/d/list/7.png");
    EXPECT_EQ(f.animations, (std::vector<std::string>{"/d/Male/7_scr.swf", "/d/FeMale/7_scr.swf",
                                                      "/d/Male/7_des.swf", "/d/FeMale/7_des.swf"}));
}

TEST_F(MagicEmotionBookTest, TheListPutsUsableEmotionsFirstByIdAndTestsFilesAgain)
{
    for (DWORD id = 201; id <= 210; ++id)
        AddFiles(id);
    ASSERT_EQ(book.TestFiles(false).size(), 10u);
    // Only 204 and 209 are still usable, and they lead in id order although the list names 209
    // first. 202 ends exactly now and stays among the expired, and the unknown 999 gets no entry.
    book.ApplyList({{209, now + 1, 1, "nine"}, {204, now + 60000, 1, "four"}, {202, now, 1, "two"},
                    {999, now + 5, 1, "unknown"}});
    std::vector<DWORD> order;
    for (const auto& e : book.Entries())
        order.push_back(e.id);
    EXPECT_EQ(order, (std::vector<DWORD>{204, 209, 201, 202, 203, 205, 206, 207, 208, 210}));
    EXPECT_TRUE(book.AllComplete());
    EXPECT_EQ(book.Click(0), MagicClick::Target);
    EXPECT_EQ(book.Click(3), MagicClick::OpenShop); // usable-until equal to now is expired
    EXPECT_EQ(platform::GbkToUtf8(book.TipText(0)).value(), "four 剩1分\n选取表情对玩家使用") << "with the time left";
    EXPECT_STREQ(book.NameOf(209), "nine");
    EXPECT_EQ(book.NameOf(999), nullptr);
    // 209 was usable until one millisecond after the old now. Without a new list it keeps index 1,
    // but its click leads to the shop.
    now += 2;
    EXPECT_EQ(book.Click(1), MagicClick::OpenShop); // expiry judged now
}

// The tip tells how long a usable emotion lasts: a second purchase's extra day shows there.
TEST_F(MagicEmotionBookTest, TheTipShowsTheTimeLeft)
{
    constexpr std::int64_t minute = 60 * 1000, hour = 60 * minute, day = 24 * hour;
    // Times are rounded down, except that a single millisecond still shows one minute. The rows
    // sit on both sides of the changes from minutes to hours and from hours to days; the last one
    // shows ten days without their five hours.
    const struct
    {
        std::int64_t leftMs;
        const char* text;
    } rows[] = {
        {1, "剩1分"},
        {59 * minute + 59 * 1000, "剩59分"},
        {hour, "剩1小时0分"},
        {23 * hour + 59 * minute + 59 * 1000, "剩23小时59分"},
        {day, "剩1天0小时"},
        {2 * day - 1, "剩1天23小时"},
        {9 * day + 23 * hour, "剩9天23小时"},
        {10 * day + 5 * hour, "剩10天"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform::GbkToUtf8(MagicTimeLeftText(row.leftMs)).value(), row.text) << row.leftMs;

    for (DWORD id = 201; id <= 210; ++id)
        AddFiles(id);
    ASSERT_EQ(book.TestFiles(false).size(), 10u);
    // Two days less an hour is 47 hours, shown as 1 day 23 hours; a day later 23 hours are left.
    book.ApplyList({{201, now + 2 * day - hour, 1, *platform::Utf8ToGbk("玫瑰")}});
    EXPECT_EQ(platform::GbkToUtf8(book.TipText(0)).value(), "玫瑰 剩1天23小时\n选取表情对玩家使用");
    now += day;
    EXPECT_EQ(platform::GbkToUtf8(book.TipText(0)).value(), "玫瑰 剩23小时0分\n选取表情对玩家使用") << "judged now";
}

TEST_F(MagicEmotionBookTest, AThrottledFileTestRunsAtMostOncePerSecond)
{
    EXPECT_TRUE(book.TestFiles(true).empty());
    // The files exist from here on, but 999 ms after the first call they are not noticed; at 1000
    // ms the test runs and finds id 205 at index 4.
    AddFiles(205);
    now += 999;
    EXPECT_TRUE(book.TestFiles(true).empty());
    now += 1;
    EXPECT_EQ(book.TestFiles(true), std::vector<int>{4});
    EXPECT_FALSE(book.AllComplete());
}

TEST(TipTest, SizeComesFromTheFontAndTheBytes)
{
    // Six characters of two bytes make 12 bytes: 12 * 12 / 2 + 2 = 74 wide and 12 + 3 = 15 high.
    const std::string text = *platform::Utf8ToGbk("手机用户登录");
    const TipSize s = TipSizeFor(12, text.size());
    EXPECT_EQ(s.width, 74);
    EXPECT_EQ(s.height, 15);
}

TEST(TipTest, PlacementMovesOnlyOnAChangeOfVisibility)
{
    TipPlacement tip;
    EXPECT_FALSE(tip.ShowAt(false, 5, 5));
    EXPECT_EQ(tip.X(), 0);
    EXPECT_TRUE(tip.ShowAt(true, 10.7f, 20.2f));
    EXPECT_EQ(tip.X(), 10);
    EXPECT_EQ(tip.Y(), 20);
    EXPECT_FALSE(tip.ShowAt(true, 50, 50));
    tip.ShowText(60, 60); // visible: text only
    EXPECT_EQ(tip.X(), 10);
    tip.Park();
    EXPECT_FALSE(tip.Visible());
    EXPECT_EQ(tip.X(), 0);
    tip.ShowText(60, 61);
    EXPECT_TRUE(tip.Visible());
    EXPECT_EQ(tip.Y(), 61);

    HoverClock hover;
    // The first position differs from the clock's start at (-1, -1), so rest begins at 0; two more
    // frames of 0.1 s reach the delay.
    EXPECT_FLOAT_EQ(hover.Update(1, 1, 0.1f), 0.0f);
    hover.Update(1, 1, 0.1f);
    EXPECT_GE(hover.Update(1, 1, 0.1f), kTipDelay);
    EXPECT_FLOAT_EQ(hover.Update(2, 1, 0.1f), 0.0f);
}

} // namespace
