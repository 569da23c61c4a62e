/*
 * Checks how IndictBook maps its tick boxes to chairs and builds a report record from the boxes
 * ticked. Table plays the seats and hands the book a lookup from chair to user, while Report()
 * packs the bytes expected. TakePlayers has to come before any ticking, because it decides which
 * boxes are enabled and clears earlier ticks. BuildReport gives no record while nobody is ticked.
 */
#include "frame/match/IndictBook.h"

#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace
{

using namespace TXR;
using Bytes = std::vector<std::uint8_t>;

struct Table
{
    std::map<WORD, tagUserData> users;
    void Sit(WORD chair, DWORD id, const char* name)
    {
        // Zeroed first, so that strncpy with one byte held back leaves the nickname terminated.
        tagUserData u{};
        u.userId = id;
        std::strncpy(u.nickname, name, sizeof u.nickname - 1);
        users[chair] = u;
    }
    // The returned function keeps a pointer to this Table, so the table must outlive its use. An
    // empty chair gives null.
    IndictBook::UserAt Lookup() const
    {
        return [this](WORD chair) -> const tagUserData*
        {
            auto it = users.find(chair);
            return it == users.end() ? nullptr : &it->second;
        };
    }
};

// The head is 20 bytes, followed by 6 bytes a player (chair, then user id). Players are compared
// in the order given, which is the order of the boxes and not of the chairs.
Bytes Report(BYTE reason, WORD table, DWORD own, std::uint64_t value,
             const std::vector<std::pair<WORD, DWORD>>& players)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU8(reason);
    w.WriteU8(0);
    w.WriteU16LE(table);
    w.WriteU32LE(own);
    w.WriteU64LE(value);
    w.WriteU32LE(static_cast<DWORD>(players.size()));
    for (auto [chair, id] : players)
    {
        w.WriteU16LE(chair);
        w.WriteU32LE(id);
    }
    return out;
}

TEST(IndictBookTest, ReportRecordBytesForTwoThreeAndEightChairs)
{
    struct Case
    {
        const char* name;
        WORD chairs;
        WORD own;
        std::vector<int> ticked;
        int reason;
        Bytes expected;
    };
    // Box b stands for chair (own + b) % chairs: with 8 chairs and own chair 6, boxes 1, 3 and 7
    // give chairs 7, 1 and 5. The reason byte is the index set plus one, so -1 becomes 0.
    const Case cases[] = {
        {"2 chairs", 2, 1, {1}, 0, Report(1, 12, 101, 0x1122334455667788ull, {{0, 100}})},
        {"3 chairs, own chair 1",
         3,
         1,
         {1, 2},
         2,
         Report(3, 12, 101, 0x1122334455667788ull, {{2, 102}, {0, 100}})},
        {"nobody ticked", 3, 1, {}, 0, {}},
        {"3 chairs, box 2 only", 3, 1, {2}, -1, Report(0, 12, 101, 0x1122334455667788ull, {{0, 100}})},
        {"8 chairs",
         8,
         6,
         {1, 3, 7},
         4,
         Report(5, 12, 106, 0x1122334455667788ull, {{7, 107}, {1, 101}, {5, 105}})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Table t;
        for (WORD chair = 0; chair < c.chairs; ++chair)
            t.Sit(chair, 100 + chair, "p");
        IndictBook book;
        book.TakePlayers(c.chairs, c.own, t.Lookup());
        book.SetReason(c.reason);
        for (int box : c.ticked)
            book.SetChecked(box, true);
        const auto record = book.BuildReport(12, 0x1122334455667788ull);
        // A real record has at least its 20-byte head, so empty bytes can mark the case that
        // expects none.
        if (c.expected.empty())
            EXPECT_FALSE(record);
        else
        {
            ASSERT_TRUE(record);
            EXPECT_EQ(*record, c.expected);
        }
    }
}

TEST(IndictBookTest, BoxesFollowTheOwnSeatAndEmptyChairsAreDisabled)
{
    Table t;
    t.Sit(0, 10, "zero");
    t.Sit(1, 11, "one");
    t.Sit(3, 13, "three");
    IndictBook book;
    book.TakePlayers(4, 1, t.Lookup());
    EXPECT_EQ(book.ChairOfBox(1), 2);
    EXPECT_EQ(book.ChairOfBox(2), 3);
    EXPECT_EQ(book.ChairOfBox(3), 0);
    EXPECT_EQ(book.ChairOfBox(4), -1);
    // Boxes 1 and 2 carry a seat word in GBK whether or not their chair is taken; box 3 carries
    // the nickname.
    EXPECT_EQ(platform::GbkToUtf8(book.LabelText(1)).value(), "右家");
    EXPECT_EQ(platform::GbkToUtf8(book.LabelText(2)).value(), "左家");
    EXPECT_EQ(book.LabelText(3), "zero");
    EXPECT_FALSE(book.IsBoxEnabled(1)); // chair 2 is empty
    book.SetChecked(1, true);
    EXPECT_FALSE(book.IsChecked(1));
    EXPECT_FALSE(book.CanSubmit());
    book.SetChecked(3, true);
    EXPECT_TRUE(book.CanSubmit());
    book.SetChecked(3, false);
    EXPECT_FALSE(book.CanSubmit());
}

TEST(IndictBookTest, RefillClearsThePreviousGame)
{
    Table t;
    t.Sit(0, 10, "a");
    t.Sit(1, 11, "b");
    t.Sit(2, 12, "c");
    IndictBook book;
    book.TakePlayers(3, 0, t.Lookup());
    book.SetChecked(1, true);
    t.users.erase(1);
    book.TakePlayers(3, 0, t.Lookup());
    EXPECT_FALSE(book.IsChecked(1));
    EXPECT_FALSE(book.IsBoxEnabled(1));
    book.SetChecked(1, true);
    EXPECT_FALSE(book.BuildReport(1, 0)); // the user who left can no longer be reported

    // More chairs than the dialog holds: only the first eight are covered.
    IndictBook wide;
    // Box 7 gives chair 7, as it would for an own chair of 0; (99 + 7) % 8 would give 2.
    wide.TakePlayers(100, 99, t.Lookup());
    EXPECT_EQ(wide.ChairCount(), kIndictSlots);
    EXPECT_EQ(wide.ChairOfBox(7), 7);
}

} // namespace
