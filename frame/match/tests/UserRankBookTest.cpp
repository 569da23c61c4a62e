/*
 * Feeds hand-built rank packets to a UserRankBook and checks the order of its rows, the text of
 * its cells and what the standings hold after merged, refused or changed input. List builds a
 * packet from Item values, Send passes it to the book, and Table stands in for the game table the
 * book asks about chairs and the own player. The book lives across several packets within a test,
 * so the order of the sends matters, most of all in ListsMergeOrStartAfresh.
 */
#include "frame/match/UserRankBook.h"

#include "frame/match/MatchBoard.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{

using namespace TXR;
using Bytes = std::vector<std::uint8_t>;

// One player as it goes on the wire. The members stand in the order List writes them, and the
// initialiser lists below depend on that order.
struct Item
{
    DWORD id;
    WORD rank;
    BYTE state;
    DWORD score;
    std::string name;
};

// Writes two words, word0 and the item count, then the items. Each item's size field leaves out
// its own two bytes: 4 + 2 + 1 + 4 + 1 = 12 fixed bytes plus the name. sizeSkew changes only that
// field and not the data, which is how a test gets a disagreeing size.
Bytes List(WORD word0, const std::vector<Item>& items, int sizeSkew = 0)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(word0);
    w.WriteU16LE(static_cast<WORD>(items.size()));
    for (const Item& i : items)
    {
        w.WriteU16LE(static_cast<WORD>(12 + i.name.size() + sizeSkew));
        w.WriteU32LE(i.id);
        w.WriteU16LE(i.rank);
        w.WriteU8(i.state);
        w.WriteU32LE(i.score);
        // The length has one byte, so test names must stay under 256 bytes or it would wrap.
        w.WriteU8(static_cast<std::uint8_t>(i.name.size()));
        w.WriteBytes(i.name.data(), i.name.size());
    }
    return out;
}

// The own player is user 1 unless a test changes it. A chair missing from the map counts as empty,
// so a test lists only the occupied ones.
struct Table final : IRankTable
{
    DWORD own = 1;
    std::map<WORD, DWORD> chairs;
    std::optional<DWORD> OwnUserId() override { return own; }
    WORD ChairCount() override { return 4; }
    std::optional<DWORD> UserOnChair(WORD chair) override
    {
        auto it = chairs.find(chair);
        return it == chairs.end() ? std::nullopt : std::optional<DWORD>(it->second);
    }
};

bool Send(UserRankBook& book, const Bytes& b)
{
    return book.OnRankList(b.data(), b.size());
}

// Ranks have gaps and the items are out of order, so neither arrival order nor id order can pass
// by accident. Sorted by rank 1, 2, 3, 5, 7, 9 the ids are 4, 2, 5, 1, 6, 3. User 5 has state 0
// and still keeps its row.
const std::vector<Item> kSix = {{1, 5, 1, 50, "own"}, {2, 2, 1, 80, "b"}, {3, 9, 1, 10, "c"},
                                {4, 1, 1, 90, "d"},   {5, 3, 0, 70, "e"}, {6, 7, 1, 30, "f"}};

// The rows read as a ranking wherever the own player sits. A match's first list, all scores 0,
// with the own table on ranks 4 to 6 came out 4, 5, 6, 1, 2, 3.
TEST(UserRankBookTest, RowsStandInRankOrderWhereverTheTablePlayersRank)
{
    struct Case
    {
        const char* name;
        std::vector<Item> list;
        std::map<WORD, DWORD> chairs;
        std::vector<DWORD> rows;
    };
    const std::vector<Item> start = {{11, 1, 1, 0, "a"}, {12, 2, 1, 0, "b"}, {13, 3, 1, 0, "c"},
                                     {1, 4, 1, 0, "own"}, {15, 5, 1, 0, "e"}, {16, 6, 1, 0, "f"}};
    const Case cases[] = {
        {"first list, own table on 4 to 6", start, {{0, 15}, {1, 1}, {2, 16}}, {11, 12, 13, 1, 15, 16}},
        {"three at the table", kSix, {{0, 1}, {1, 2}, {2, 3}}, {4, 2, 5, 1, 6, 3}},
        {"two at the table", kSix, {{0, 1}, {1, 2}}, {4, 2, 5, 1, 6, 3}},
        {"four at the table", kSix, {{0, 1}, {1, 2}, {2, 3}, {3, 6}}, {4, 2, 5, 1, 6, 3}},
        {"nobody at the table", kSix, {}, {4, 2, 5, 1, 6, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new table and book for each case, because a list sent to a used book could merge with
        // the standings of the case before.
        Table table;
        table.chairs = c.chairs;
        UserRankBook book(table);
        ASSERT_TRUE(Send(book, List(static_cast<WORD>(c.list.size()), c.list)));
        book.Rebuild();
        EXPECT_EQ(book.Rows(), c.rows);
        // A game's begin takes the table again; the next refresh keeps the order.
        book.RefreshTable();
        book.Rebuild();
        EXPECT_EQ(book.Rows(), c.rows);
    }
}

TEST(UserRankBookTest, CellsAndTheOwnEntryFeedTheMatchForms)
{
    struct Sink final : IMatchSink
    {
        void SendServer(WORD, WORD) override {}
        void SendChannel(WORD, WORD) override {}
        void GameEvent(WORD) override {}
        void StartGameTimer(WORD, WORD, UINT) override {}
        void HideQueue() override {}
        void ShowDiploma(const void*, std::size_t) override {}
        std::optional<DWORD> OwnUserId() override { return 1; }
    } sink;
    Table table;
    MatchBoard board(sink, {});
    UserRankBook book(table);
    // The board is attached before the list is sent, so that the list itself passes the own rank
    // and score on to it.
    book.Attach(&board);
    // The three states cover the three outcomes of the score column: 1 shows the score, 0 shows
    // the knocked-out text, and 7 shows nothing. The second argument of CellText is a user id, not
    // a row: user 1 has rank 5 and would stand last of the three.
    ASSERT_TRUE(Send(book, List(1, {{1, 5, 1, 50, "王"}, {2, 2, 0, 80, "b"}, {3, 4, 7, 1, "c"}})));
    EXPECT_EQ(board.OwnRank().Value(), 5);
    EXPECT_EQ(board.EndScore().Value(), 50);
    EXPECT_EQ(platform::GbkToUtf8(book.CellText(RANK_COLUMN_NAME, 1)).value(), "王");
    EXPECT_EQ(book.CellText(RANK_COLUMN_RANK, 1), "5");
    EXPECT_EQ(book.CellText(RANK_COLUMN_SCORE, 1), "50");
    EXPECT_EQ(platform::GbkToUtf8(book.CellText(RANK_COLUMN_SCORE, 2)).value(), "出局");
    EXPECT_EQ(book.CellText(RANK_COLUMN_SCORE, 3), "");
    EXPECT_EQ(book.CellText(RANK_COLUMN_NO_LEAD, 1), "");
    EXPECT_EQ(book.CellText(RANK_COLUMN_RANK, 99), "");

    // The arguments are id, score and rank. The update also turns the state from 1 to 0, and an id
    // that is not in the book is refused.
    ASSERT_TRUE(book.UpdateEntry(1, 60, 8));
    EXPECT_EQ(board.OwnRank().Value(), 8);
    EXPECT_EQ(book.Standings().at(1).state, 0);
    EXPECT_FALSE(book.UpdateEntry(99, 1, 1));
}

TEST(UserRankBookTest, ListsMergeOrStartAfresh)
{
    Table table;
    UserRankBook book(table);
    ASSERT_TRUE(Send(book, List(5, {{1, 1, 1, 10, "a"}, {2, 2, 1, 20, "b"}})));
    // Words differ (5, 2): the next list adds new players and leaves existing entries alone.
    ASSERT_TRUE(Send(book, List(3, {{2, 9, 1, 99, "b"}, {3, 3, 1, 30, "c"}})));
    EXPECT_EQ(book.Standings().size(), 3u);
    // User 2 came again with rank 9 and keeps rank 2 from the first list.
    EXPECT_EQ(book.Standings().at(2).rank, 2);
    // Words were (3, 2): still different. Now send one whose words are equal (2, 2).
    ASSERT_TRUE(Send(book, List(2, {{4, 1, 1, 1, "d"}, {5, 2, 1, 1, "e"}})));
    EXPECT_EQ(book.Standings().size(), 5u);
    // The next packet starts afresh, even when it is refused for being short.
    const Bytes tooShort = {0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(book.OnRankList(tooShort.data(), tooShort.size()));
    // Standings and rows must empty together, or the rows would name users that can no longer be
    // looked up.
    EXPECT_TRUE(book.Standings().empty());
    EXPECT_TRUE(book.Rows().empty());
}

TEST(UserRankBookTest, MalformedItemsAndLongNames)
{
    struct Case
    {
        const char* name;
        Bytes packet;
        bool result;
        std::size_t entries;
    };
    // The second item announces 12 + 8 = 20 bytes, and after the cut only 18 follow its size
    // field. The first item was read before the fault and stays, hence one entry despite the false
    // result.
    Bytes cut = List(1, {{1, 1, 1, 1, "aaaa"}, {2, 2, 1, 1, "bbbbbbbb"}});
    cut.resize(cut.size() - 2);
    const Case cases[] = {
        {"size field disagrees", List(1, {{1, 1, 1, 1, "aaaaaaa"}}, 1), false, 0},
        {"second item runs past the packet", cut, false, 1},
        {"count larger than the items",
         []
         {
             Bytes b = List(1, {{1, 1, 1, 1, "aaaaaaaa"}});
             // Offset 2 is the low byte of the little-endian count, after the two bytes of word0.
             // The count now says 9 while one item follows.
             b[2] = 9;
             return b;
         }(),
         false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Table table;
        UserRankBook book(table);
        EXPECT_EQ(Send(book, c.packet), c.result);
        EXPECT_EQ(book.Standings().size(), c.entries);
    }
    Table table;
    UserRankBook book(table);
    // The 90 bytes fit the one-byte length field, so it is the book that shortens the name, not
    // the helper.
    std::string longName;
    for (int i = 0; i < 30; ++i)
        longName += "王"; // 90 bytes of UTF-8
    ASSERT_TRUE(Send(book, List(1, {{1, 1, 1, 1, longName}})));
    EXPECT_EQ(book.Standings().at(1).name.size(), 63u); // 21 whole characters
    EXPECT_EQ(platform::GbkToUtf8(book.CellText(RANK_COLUMN_NAME, 1)).value(), longName.substr(0, 63));
}

TEST(UserRankBookTest, ItemChangesShowAtTheNextRefreshAndDropOutRemovesRows)
{
    Table table;
    UserRankBook book(table);
    ASSERT_TRUE(Send(book, List(1, {{1, 1, 1, 10, "a"}, {2, 2, 1, 20, "b"}})));
    // A single-item packet has 4 + 4 + 4 + 2 + 1 = 15 bytes and begins with the user id, here 2.
    Bytes item;
    platform::ByteWriter w(item);
    w.WriteU32LE(2);
    w.WriteU32LE(0);
    w.WriteU32LE(5);
    w.WriteU16LE(0);
    w.WriteU8(0);
    ASSERT_TRUE(book.OnRankItem(item.data(), item.size()));
    // The item is accepted but the rows keep their old order until Rebuild, which then puts user 2
    // ahead of user 1.
    EXPECT_EQ(book.Rows(), (std::vector<DWORD>{1, 2}));
    book.Rebuild();
    EXPECT_EQ(book.Rows(), (std::vector<DWORD>{2, 1}));
    // One byte short of the full 15.
    EXPECT_FALSE(book.OnRankItem(item.data(), 14));
    // User 2 leaves both the rows and the standings in this call, with no Rebuild in between.
    book.DropOut();
    EXPECT_EQ(book.Rows(), (std::vector<DWORD>{1}));
    EXPECT_EQ(book.Standings().size(), 1u);
}

} // namespace
