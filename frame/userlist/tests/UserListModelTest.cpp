/*
 * Checks the list's logic on plain records: cell texts, row icons, column positions, the genre's
 * bean rules, row numbering and scrolling. Column tests add columns in layout order and compare
 * the positions that result, since each column starts where the one before it ended. The genre and
 * row tests depend on the order of their calls, because fills and removals change the model's
 * state. Cell texts, icons and scrolling need no model object.
 */
#include "frame/userlist/UserListModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace TXR;

tagUserData User(DWORD id)
{
    tagUserData u;
    std::memset(&u, 0, sizeof u);
    u.userId = id;
    u.memberLevel = 1;
    u.gender = 1;
    return u;
}

TEST(UserListCellsTest, EachColumnFormatsItsField)
{
    tagUserData u = User(5);
    // All 32 bytes are used and no zero follows, so reading up to a terminator would run into the
    // next field.
    std::memcpy(u.nickname, "abcdefghijklmnopqrstuvwxyz012345", 32); // fills the field
    // Too large for 32 bits, so a narrower format would show a different number.
    u.score = -1234567890123;
    u.beans = 42;
    u.wins = 3;
    u.losses = 1;
    u.draws = 0;
    u.flights = 0;
    struct Row
    {
        int id;
        std::string text;
    };
    // The win rate is 3 of 4 games. The last two ids have no text of their own and give an empty
    // cell instead of an error.
    const Row rows[] = {
        {COLUMN_NICKNAME, "abcdefghijklmnopqrstuvwxyz012345"},
        {COLUMN_LEVEL, "lvl"},
        {COLUMN_SCORE, "-1234567890123"},
        {COLUMN_BEANS, "42"},
        {COLUMN_BEANS_ALT, "42"},
        {COLUMN_WIN_RATE, "75.00%"},
        {COLUMN_WINS, "3"},
        {COLUMN_LOSSES, "1"},
        {COLUMN_DRAWS, "0"},
        {COLUMN_FLEE_RATE, "0.00%"},
        {COLUMN_NO_LEAD, ""},
        {99, ""},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(UserListModel::CellText(r.id, u, "lvl"), r.text);
    }
    // Four flights raise the total from 4 to 8 games, which makes the flee rate 50%.
    u.flights = 4;
    EXPECT_EQ(UserListModel::CellText(COLUMN_FLEE_RATE, u, ""), "50.00%");
    tagUserData none = User(6);
    // With no games played the rate is 0, and nothing is divided by the total.
    EXPECT_EQ(UserListModel::CellText(COLUMN_WIN_RATE, none, ""), "0.00%");
}

TEST(UserListCellsTest, IconsShowTheKindOfUser)
{
    tagUserData u = User(1);
    EXPECT_EQ(UserListModel::RowIcon(u), 1);
    // The changes pile up: each later condition wins while the earlier ones still hold, which
    // proves the priority and not just the single cases.
    u.gender = 0;
    EXPECT_EQ(UserListModel::RowIcon(u), 2);
    u.memberLevel = 0;
    EXPECT_EQ(UserListModel::RowIcon(u), 3);
    u.status = USER_WATCHING;
    EXPECT_EQ(UserListModel::RowIcon(u), 4);
}

TEST(UserListColumnsTest, ColumnsLineUpBehindTheLead)
{
    UserListModel m;
    EXPECT_EQ(m.AddColumn(COLUMN_NICKNAME, 100, 60, 20, 2, 0, true), UserListModel::ColumnResult::Added);
    EXPECT_EQ(m.AddColumn(COLUMN_BEANS, 50, 70, 22, 2, 24, true), UserListModel::ColumnResult::Added);
    // The refused column must leave no trace: the wins column below still starts at 196, right
    // after the first bean column.
    EXPECT_EQ(m.AddColumn(COLUMN_BEANS_ALT, 50, 40, 22, 2, 24, true), UserListModel::ColumnResult::AlternativeHeader);
    EXPECT_EQ(m.AddColumn(COLUMN_WINS, 40, 20, 22, 2, 24, true), UserListModel::ColumnResult::Added);
    const auto& c = m.Columns();
    ASSERT_EQ(c.size(), 3u);
    // The picture of 60 is centred in 100, so it starts 20 pixels behind the lead.
    EXPECT_EQ(c[0].headerX, 26 + 20);
    EXPECT_EQ(c[0].cellX, 26);
    EXPECT_EQ(c[1].headerX, 126); // narrower length widened to the picture
    EXPECT_EQ(c[1].cellWidth, 70);
    // The strip is 26 + 100 + 70 = 196 wide so far, and the picture of 20 is centred in 40, adding
    // 10.
    EXPECT_EQ(c[2].headerX, 196 + 10);
    EXPECT_EQ(c[2].cellX, 26 + 100 + 70);
    EXPECT_EQ(m.HeaderWidth(), 236);
    // The first column gave no height and set 20 from its picture; the last one added sets 24.
    EXPECT_EQ(m.HeaderHeight(), 24);

    UserListModel lead;
    lead.AddColumn(COLUMN_NO_LEAD, 30, 30, 20, 0, 0, true);
    lead.AddColumn(COLUMN_NICKNAME, 60, 60, 20, 0, 0, true);
    EXPECT_EQ(lead.Columns()[0].cellX, 0);
    EXPECT_EQ(lead.Columns()[0].headerX, 26); // the header still starts 26 pixels in
    EXPECT_EQ(lead.Columns()[1].cellX, 30);

    for (auto [font, height] : {std::pair{12, 26}, std::pair{30, 30}})
    {
        lead.SetFontSize(font);
        EXPECT_EQ(lead.RowHeight(), height);
    }
}

TEST(UserListColumnsTest, GenreHidesTheBeanColumnOnceAndRelabelsItOnce)
{
    UserListModel m;
    m.AddColumn(COLUMN_NICKNAME, 100, 100, 20, 0, 0, true);
    m.AddColumn(COLUMN_BEANS, 50, 50, 20, 0, 0, true);
    m.AddColumn(COLUMN_WINS, 40, 40, 20, 0, 0, true);
    m.SetHasAlternativeHeader(true);
    // Both bits together check that hiding happens before the relabelling clears the marker it
    // relies on.
    m.SetGenre(0x01 | 0x02);
    tagUserData u = User(1);
    u.beans = 9;
    auto texts = m.FillRow(u, "");
    EXPECT_EQ(texts[1], "9"); // the cell still gets its text
    // A second fill would show a repeated shift: the column's width is already 0 and its header
    // already hidden, so nothing moves.
    auto texts2 = m.FillRow(u, "");
    EXPECT_EQ(texts2.size(), 3u);
    const auto& c = m.Columns();
    EXPECT_EQ(c[1].cellX, -200);
    EXPECT_EQ(c[1].cellWidth, 0);
    EXPECT_FALSE(c[1].headerVisible);
    EXPECT_TRUE(c[1].headerAlternative);
    EXPECT_EQ(c[2].headerX, 126 + 50 - 50); // moved left by exactly one column width
    EXPECT_EQ(m.BeanMarker(), 0);
}

TEST(UserListRowsTest, RemovalRenumbersByUserIdAndArrivalsGoToTheBottom)
{
    UserListModel m;
    for (DWORD id : {30u, 10u, 20u, 40u})
        m.AddRow(id);
    EXPECT_EQ(m.IndexOf(30), 0);
    EXPECT_EQ(m.AddRow(30), 0); // listed already
    EXPECT_TRUE(m.RemoveRow(10));
    EXPECT_FALSE(m.RemoveRow(10));
    // The remaining ids 20, 30 and 40 are numbered upwards, so 30 loses the top row it got by
    // arriving first.
    EXPECT_EQ(m.IndexOf(20), 0);
    EXPECT_EQ(m.IndexOf(30), 1);
    EXPECT_EQ(m.IndexOf(40), 2);
    // Id 5 is the smallest but still goes to the bottom; it would move up only when a removal
    // renumbers the rows.
    EXPECT_EQ(m.AddRow(5), 3);
    EXPECT_EQ(m.UsersAt(3), std::vector<DWORD>{5});
    EXPECT_TRUE(m.UsersAt(7).empty()); // empty space: no user
    m.ClearRows(true);
    EXPECT_EQ(m.RowCount(), 4);
    m.ClearRows(false);
    EXPECT_EQ(m.RowCount(), 0);
}

TEST(UserListScrollTest, ContentScrollsOnlyWhenItOverflows)
{
    // Content smaller than the box stays at its origin (5, 30), even with both bars at their end.
    EXPECT_EQ(ScrollListTo(100, 50, 200, 100, 5, 30, 1, 1, true).x, 5);
    EXPECT_EQ(ScrollListTo(100, 50, 200, 100, 5, 30, 1, 1, true).y, 30);
    const ListScroll s = ScrollListTo(300, 200, 200, 100, 5, 30, 0.5f, 1.0f, true);
    EXPECT_EQ(s.x, -52);
    // The full travel is (200 - 100) + 30 + 20 = 150, and the bar is at its end.
    EXPECT_EQ(s.y, -150);
}

} // namespace
