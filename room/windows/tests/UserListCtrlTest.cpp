// The room's user list: ranking order, column texts, anonymous rows, ordering by a column, events.
#include "room/windows/UserListCtrl.h"
#include "room/windows/tests/TableFixture.h"

#include "platform/qt/QtText.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace room
{
namespace
{

// Drives the room's user list control against an in-memory user source and reads back its rows,
// cell texts, pictures, column widths and events. A user has to be put into the source first and
// is then handed to the list by id alone, so an id the source lacks adds no row. Init takes the
// column descriptions and the mode, which is why a test that changes either calls it again. Events
// land in a recording sink that tests inspect afterwards. The width arithmetic is tested as a
// plain function, and the real-font test builds its own source and list instead of using the
// shared fixture.
tagUserColumn Column(WORD id, const char* utf8Title, WORD width = 70)
{
    tagUserColumn c;
    c.columnId = id;
    c.width = width;
    const std::string gbk = platform::QStringToGbk(QString::fromUtf8(utf8Title));
    std::snprintf(c.title, sizeof c.title, "%s", gbk.c_str());
    return c;
}

// Stands in for the room: it owns the users, the column descriptions and the level names. Adding a
// user here does not list it; the test still has to call the list's AddUser with the id. The
// column list is returned by reference, so a test can edit columns and call Init again.
class FakeSource final : public IUserListSource
{
public:
    IUserItem* FindUserById(DWORD id) const override { return users.FindUserById(id); }
    IUserItem* GetMeUserItem() const override { return me; }
    const std::vector<tagUserColumn>& GetColumnList() const override { return columns; }
    const char* GetLevelName(std::int64_t score) const override
    {
        // The names are members, not temporaries, so the returned pointers stay valid as long as
        // the source lives. A score of 150 gives the first name; 99 or a negative score gives the
        // second.
        return score >= 100 ? master.c_str() : novice.c_str();
    }

    IUserItem* Add(tagUserData d) { return users.AddUser(&d); }

    CClientUserManager users;
    // Null means that the source knows no user of its own; the ranking test sets it before listing
    // that user, so the row can be placed on top as it is added.
    IUserItem* me = nullptr;
    std::string master = platform::QStringToGbk(QStringLiteral("高手"));
    std::string novice = platform::QStringToGbk(QStringLiteral("新手"));
    std::vector<tagUserColumn> columns{Column(3, "昵称", 90),  Column(11, "身份", 40), Column(10, "状态", 40),
                                       Column(215, "积分"),    Column(213, "等级"),    Column(204, "胜率"),
                                       Column(101, "桌号", 40)};
};

// Copies each event as it arrives, so a test can check its fields after the call that raised it
// has returned. Tests clear the vector between steps to count from zero again.
class RecordingListSink final : public IUserListSink
{
public:
    void OnUserListEvent(const tagUserListEvent* e) override { events.push_back(*e); }
    std::vector<tagUserListEvent> events;
};

// Makes a free user with the two fields the ranking looks at. The defaults, level 1 and no
// operator flag, give an ordinary member; tests change the remaining fields on the returned copy
// before adding it to the source.
tagUserData User(DWORD id, const char* name, BYTE level = 1, BYTE op = 0)
{
    tagUserData d = testing::MakeUser(id, name, 1, USER_FREE);
    d.memberLevel = level;
    d.operatorFlag = op;
    return d;
}

class UserListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window is created once per test, while Init may run again on the same window with
        // another mode or other columns.
        list.Create(0, 0, 0, 400, 300, 0, nullptr);
        Init(USERLIST_MODE_ROOM);
    }
    // The init structure is local, but the source and sink it points to are fixture members and
    // outlive the call. It returns void because ASSERT_TRUE can only be used in a void function.
    void Init(BYTE mode)
    {
        tagUserListInit init;
        init.source = &source;
        init.sink = &sink;
        init.mode = mode;
        ASSERT_TRUE(list.Init(&init));
    }
    // Gives the user ids from the top row down, so one comparison checks both which users are
    // listed and their order.
    std::vector<DWORD> Rows() const
    {
        std::vector<DWORD> ids;
        for (int r = 0; r < list.GetRowCount(); ++r)
            ids.push_back(list.RowUserId(r));
        return ids;
    }
    QString Cell(DWORD userId, WORD columnId) const
    {
        for (int r = 0; r < list.GetRowCount(); ++r)
            if (list.RowUserId(r) == userId)
                for (std::size_t j = 0; j < list.ColumnIds().size(); ++j)
                    if (list.ColumnIds()[j] == columnId)
                        return list.List()->topLevelItem(r)->text(static_cast<int>(j));
        return QStringLiteral("<none>");
    }

    // The list holds pointers to the source and the sink. Members are destroyed in reverse order,
    // so with the list declared last it goes first and both are still alive while it is torn down.
    FakeSource source;
    RecordingListSink sink;
    CUserListCtrl list;
};

TEST_F(UserListTest, ColumnsComeFromTheServerDescriptions)
{
    // The list puts a column with id 0 of its own in front of the seven described ones. Header
    // index 1 is therefore the first described column, the nickname.
    EXPECT_EQ(list.ColumnIds(), (std::vector<WORD>{0, 3, 11, 10, 215, 213, 204, 101}));
    EXPECT_EQ(list.List()->headerItem()->text(1), QStringLiteral("昵称"));

    source.columns.insert(source.columns.begin(), Column(1, "帐号"));
    Init(USERLIST_MODE_DRAG);
    EXPECT_EQ(list.ColumnIds(), (std::vector<WORD>{1, 3})) << "the small lists keep account and nickname";
}

TEST_F(UserListTest, RankingPutsMeThenOperatorsThenMembersByLevel)
{
    // Ids 4 and 5 get levels 3 and 8, the others level 1. If every level counted, 5 and 4 would
    // move to the top; the expected order shows that they stay where they arrived.
    for (DWORD id = 1; id <= 10; ++id)
        list.AddUser(source.Add(User(id, "p", id == 4 ? 3 : id == 5 ? 8 : 1))->GetUserId());
    EXPECT_EQ(Rows(), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))
        << "levels below 11 keep arrival order";

    // Each new row must go to its rank, not to the end: 50 is the user's own row, 60 has the
    // operator flag, and 80 with level 15 goes above 70 with level 12 although it came later.
    source.me = source.Add(User(50, "me"));
    list.AddUser(50);
    list.AddUser(source.Add(User(60, "gm", 1, 1))->GetUserId());
    list.AddUser(source.Add(User(70, "twelve", 12))->GetUserId());
    list.AddUser(source.Add(User(80, "fifteen", 15))->GetUserId());
    list.AddUser(999); // not in the room: nothing
    list.AddUser(3);   // already listed: refreshed in place
    EXPECT_EQ(Rows(), (std::vector<DWORD>{50, 60, 80, 70, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    list.RemoveUser(60);
    // The second removal finds no row and must change nothing: 14 rows less one leaves 13.
    list.RemoveUser(60);
    EXPECT_EQ(list.GetRowCount(), 13);
}

TEST_F(UserListTest, ColumnTexts)
{
    tagUserData d = User(7, "ann");
    d.table = 5;
    d.score = 150;
    IUserItem* ann = source.Add(d);
    d = User(8, "bob", 0);
    d.table = USER_NO_TABLE;
    IUserItem* guest = source.Add(d);
    d = User(9, "op", 12, 1);
    IUserItem* op = source.Add(d);
    const auto text = [&](const IUserItem* u, WORD id) { return std::string(list.FormatUserColumns(u, id)); };
    // The id is built from the counts to keep the users apart: 1 and 2 give 23, 1 and 19 give 40,
    // 1 and 19999 give 20020. None of them meets 7, 8 or 9 above.
    const auto games = [&](DWORD wins, DWORD losses)
    {
        tagUserData g = User(20 + wins + losses, "g");
        g.wins = wins;
        g.losses = losses;
        return source.Add(g);
    };
    struct Case
    {
        const char* name;
        const IUserItem* user;
        WORD id;
        std::string expected;
    };
    // The rate is wins over all games: 1 of 3 is 33.33%, and 1 of 20 is 5.00% with a leading space
    // that brings it to the same six characters. 1 of 20000 is 0.005%, too small for two decimals,
    // and gives the same plain "0" as no wins. Table numbers count from zero inside and from one
    // on screen, padded to three characters. The operator has level 12 as well, yet the flag
    // decides the text.
    const Case cases[] = {
        {"win rate without wins", ann, 204, "0"},
        {"one win in three", games(1, 2), 204, "33.33%"},
        {"one win in twenty thousand", games(1, 19999), 204, "0"},
        {"five percent padded", games(1, 19), 204, " 5.00%"},
        {"table 5 as 6", ann, 101, "  6"},
        {"no table", guest, 101, ""},
        {"level name of the score", ann, 213, "高手"},
        {"score", ann, 215, "150"},
        {"member kind", ann, 11, "member1"},
        {"guest", guest, 11, "guest"},
        {"operator", op, 11, "gm"},
        {"unknown column", ann, 999, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The list formats in GBK while the expected literals are UTF-8, so both sides become
        // QString before they are compared.
        EXPECT_EQ(platform::QStringFromGbk(text(c.user, c.id)), QString::fromUtf8(c.expected.c_str()));
    }
}

TEST_F(UserListTest, AnonymousRowsHideNamesAndIdentityIconsButNotTheState)
{
    tagUserData d = User(7, "ann", 13);
    d.status = USER_PLAYING;
    source.Add(d);
    // Set before the user is added, so the row is filled anonymously from the start.
    list.SetAnonymous(1);
    list.AddUser(7);
    EXPECT_EQ(Cell(7, 3), QStringLiteral("游戏玩家"));
    EXPECT_EQ(Cell(7, 215), QStringLiteral("未知"));
    EXPECT_EQ(list.RowPicture(0, 0), QString()) << "member icon";
    EXPECT_EQ(list.RowPicture(0, 2), QString()) << "sex icon";
    EXPECT_EQ(list.RowPicture(0, 3), QStringLiteral("room.userlist.play"));

    // Updating the row with 0 fills the same row again with the real name and the identity
    // pictures, which shows that the hidden data was only left out of the display.
    list.UpdateUserRow(7, 0);
    EXPECT_EQ(Cell(7, 3), QStringLiteral("ann"));
    EXPECT_EQ(list.RowPicture(0, 0), QStringLiteral("room.userlist.star3"));
    EXPECT_EQ(list.RowPicture(0, 2), QStringLiteral("room.userlist.male"));
}

TEST_F(UserListTest, HeaderClicksOrderAndReverse)
{
    // Watches the tree's model while rows are added and moved. In Warning mode a broken model rule
    // is logged and does not fail the test.
    QAbstractItemModelTester tester(list.List()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    const char* names[] = {"carl", "ann", "dora", "bob"};
    const std::int64_t scores[] = {5, 40, 10, 20};
    for (DWORD i = 0; i < 4; ++i)
    {
        tagUserData d = User(i + 1, names[i]);
        d.score = scores[i];
        source.Add(d);
        list.AddUser(i + 1);
    }
    // The argument is a position in the list, not a column id: 1 is the nickname and 4 the score,
    // because the list's own column takes position 0. By name the order is ann, bob, carl, dora,
    // which are ids 2, 4, 1, 3; the same column again turns it round.
    list.SortByColumn(1); // nickname, ascending bytes
    EXPECT_EQ(Rows(), (std::vector<DWORD>{2, 4, 1, 3}));
    list.SortByColumn(1);
    EXPECT_EQ(Rows(), (std::vector<DWORD>{3, 1, 4, 2}));
    list.SortByColumn(4); // score: another column starts descending
    // Scores are compared as numbers: 40, 20, 10, 5. Compared as text, "5" would come first in
    // descending order and put user 1 on top.
    EXPECT_EQ(Rows(), (std::vector<DWORD>{2, 4, 3, 1}));
    EXPECT_EQ(Cell(2, 3), QStringLiteral("ann")) << "moved rows are refilled";
}

TEST_F(UserListTest, RightClickAndDragEvents)
{
    source.Add(User(1, "ann"));
    source.Add(User(2, "bob"));
    list.AddUser(1);
    list.AddUser(2);
    // The press helper aims at the middle of an item's rectangle, so the list is shown before any
    // position is asked for.
    list.show();
    QTreeWidget* view = list.List();
    // Sends the event to the viewport, which is where an item view receives its mouse input and
    // whose coordinates visualItemRect uses. On a release Qt reports the buttons still held, so
    // that set is empty there.
    const auto press = [&](QEvent::Type type, Qt::MouseButton button, int row)
    {
        const QRect r = view->visualItemRect(view->topLevelItem(row));
        const QPointF at = r.center();
        QMouseEvent e(type, at, view->viewport()->mapToGlobal(at), button,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(),
                      Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    };
    // A right press on row 1 must also select that row: the event carries user 2 and row number 1,
    // and the selection then reports the same user.
    press(QEvent::MouseButtonPress, Qt::RightButton, 1);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].kind, USERLIST_EVENT_MENU);
    EXPECT_EQ(sink.events[0].userId, 2u);
    EXPECT_EQ(sink.events[0].value, 1u);
    EXPECT_EQ(list.GetSelectedUserId(), 2u);

    sink.events.clear();
    Init(USERLIST_MODE_DRAG);
    list.RemoveAllUsers();
    list.AddUser(1);
    list.AddUser(2);
    // In drag mode a left press reports the user and row under the mouse. The release sends a
    // second event with user 0 and 0xFFFFFFFF for the row, which marks the end of the drag.
    press(QEvent::MouseButtonPress, Qt::LeftButton, 0);
    press(QEvent::MouseButtonRelease, Qt::LeftButton, 0);
    ASSERT_EQ(sink.events.size(), 2u) << sink.events[0].kind << " " << sink.events[0].userId;
    EXPECT_EQ(sink.events[0].kind, USERLIST_EVENT_DRAG);
    EXPECT_EQ(sink.events[0].userId, 1u);
    EXPECT_EQ(sink.events[0].value, 0u);
    EXPECT_EQ(sink.events[0].mode, USERLIST_MODE_DRAG);
    EXPECT_EQ(sink.events[1].userId, 0u);
    EXPECT_EQ(sink.events[1].value, 0xFFFFFFFFu);
}

TEST_F(UserListTest, ClickListTellsItsOwnerAndKeysAreSwallowed)
{
    Init(USERLIST_MODE_CLICK);
    int clicks = 0;
    list.SetClickHandler([&] { ++clicks; });
    source.Add(User(1, "ann"));
    list.AddUser(1);
    list.show();
    // The signal is raised directly, so this checks how the list reacts to a click without
    // depending on mouse positions.
    emit list.List()->itemClicked(list.List()->topLevelItem(0), 0);
    EXPECT_EQ(clicks, 1);
    // The handler stays set while the mode changes, so a count still at 1 shows that the mode, not
    // a missing handler, keeps the room list quiet.
    Init(USERLIST_MODE_ROOM);
    list.AddUser(1);
    emit list.List()->itemClicked(list.List()->topLevelItem(0), 0);
    EXPECT_EQ(clicks, 1) << "only the click list tells";

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&list, &enter);
    // A plain QWidget ignores a key press it has no use for and the event goes on to the parent;
    // an accepted event shows that the list kept Return for itself.
    EXPECT_TRUE(enter.isAccepted());
}

TEST_F(UserListTest, SelectingUsers)
{
    for (DWORD id = 1; id <= 3; ++id)
    {
        source.Add(User(id, "u"));
        list.AddUser(id);
    }
    // With nothing selected the id is 0xFFFFFFFF, not 0. SelectNextUser takes the id to start
    // from, so 2 leads to 3, and it returns false for an id that is not listed, as with 99 or once
    // the list is empty.
    EXPECT_EQ(list.GetSelectedUserId(), 0xFFFFFFFFu);
    EXPECT_TRUE(list.SelectUser(2));
    EXPECT_EQ(list.GetSelectedUserId(), 2u);
    EXPECT_TRUE(list.SelectNextUser(2));
    EXPECT_EQ(list.GetSelectedUserId(), 3u);
    EXPECT_FALSE(list.SelectNextUser(99));
    list.RemoveAllUsers();
    EXPECT_FALSE(list.SelectNextUser(3));
    EXPECT_EQ(list.GetRowCount(), 0);
}

TEST(UserListFit, ColumnsGiveUpWidthTowardTheirNeed)
{
    struct Case
    {
        const char* name;
        std::vector<int> want;
        std::vector<int> need;
        int available;
        std::vector<int> expected;
    };
    // In the shrinking case the wanted 80 is 20 over the available 60. The columns can give up 20
    // and 10 before reaching their needs, so they lose 13 and 6 after rounding down, and the last
    // pixel comes from the first column: 26 and 34. When even the needs do not fit, as 30 and 90
    // in 100, the needs are returned and the total exceeds the space.
    const Case cases[] = {
        {"all fit: the described widths", {25, 30, 100}, {20, 20, 40}, 200, {25, 30, 100}},
        {"a title wider than its column widens it", {25, 10}, {20, 30}, 100, {25, 30}},
        {"too wide: shrunk in proportion, the rounding from the roomiest", {40, 40}, {20, 30}, 60, {26, 34}},
        {"exactly the needs", {40, 40}, {20, 30}, 50, {20, 30}},
        {"not even the needs fit: the needs", {25, 100}, {30, 90}, 100, {30, 90}},
        {"no columns", {}, {}, 100, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitColumnWidths(c.want, c.need, c.available), c.expected);
    }
    // A name column may narrow below its need (its texts then end with an ellipsis).
    struct Narrow
    {
        const char* name;
        std::vector<int> want, need, least;
        int available;
        std::vector<int> expected;
    };
    // First row: 50 must go and the columns can spare 20 and 40, so they lose 16 and 33 and the
    // second one pixel more, giving 24 and 66. Second row: the needs add up to 165 for 120, and
    // only the middle column has a least below its need, so it gives up all 45 and ends at 55.
    // Third row: the least widths add up to 95, more than 80, so the needs come back unchanged.
    const Narrow narrow[] = {
        {"the needs fit: the least is not used", {40, 100}, {20, 60}, {20, 30}, 90, {24, 66}},
        {"the name gives up width toward its least", {25, 100, 60}, {25, 100, 40}, {25, 30, 40}, 120, {25, 55, 40}},
        {"not even the least fits: the needs", {25, 100, 60}, {25, 100, 40}, {25, 30, 40}, 80, {25, 100, 40}},
    };
    for (const Narrow& c : narrow)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitColumnWidths(c.want, c.need, c.available, c.least), c.expected);
    }
    // The room's columns in its narrow list: every column between its need and its width, the
    // list's width filled exactly.
    const std::vector<int> want{25, 30, 30, 100, 60, 60, 60};
    const std::vector<int> need{24, 24, 24, 60, 48, 36, 36};
    // The needs add up to 252 and the wanted widths to 365, so these values run from the tightest
    // fit to one pixel short of full width. The odd ones in between check that rounding loses or
    // adds no pixel.
    for (const int available : {252, 253, 281, 300, 364})
    {
        SCOPED_TRACE(available);
        const std::vector<int> widths = FitColumnWidths(want, need, available);
        ASSERT_EQ(widths.size(), want.size());
        int total = 0;
        for (std::size_t j = 0; j < widths.size(); ++j)
        {
            EXPECT_GE(widths[j], need[j]);
            EXPECT_LE(widths[j], want[j]);
            total += widths[j];
        }
        EXPECT_EQ(total, available);
    }
}

// The room's list in its column of the room window (290 pixels at any room size) at the real
// font, with the columns the local server describes: they fit, every title, text and picture
// whole, with no sideways scroll bar, also once the vertical bar takes its part; a roomy list
// keeps the described widths; more columns than fit keep their titles and texts whole, and the
// list then scrolls sideways.
TEST(UserListRoom, ColumnsFitTheRoomsListAtTheRealFont)
{
    FakeSource source;
    // The fixed picture columns the room puts first, then the server's description.
    source.columns = {{30, 11, {}}, {30, 10, {}}, Column(3, "昵称", 100), Column(210, "金豆", 60),
                      Column(215, "积分", 60), Column(213, "等级", 60)};
    // Every user added below has a score of -120, so each row shows this name. Its three
    // characters make the level column need more room than the default name of two would.
    source.novice = platform::QStringToGbk(QStringLiteral("包身工"));
    CUserListCtrl list;
    list.Create(0, 0, 0, 290, 260, 0, nullptr);
    tagUserListInit init;
    // Only the source is set; the sink and the mode keep the structure's defaults.
    init.source = &source;
    ASSERT_TRUE(list.Init(&init));
    const auto add = [&](DWORD id, const QString& name, std::int64_t beans)
    {
        tagUserData d = User(id, platform::QStringToGbk(name).c_str());
        d.beans = beans;
        d.score = -120;
        d.wins = 12;
        d.losses = 30;
        d.flights = 2;
        source.Add(d);
        list.AddUser(id);
    };
    const auto settle = []
    {
        platform::qttest::Flush(); // the fit after the rows came
        platform::qttest::Flush(); // the bars shown or hidden after the new ranges
    };
    add(1, QStringLiteral("player"), 1000);
    add(2, QStringLiteral("电脑玩家1"), 23000);
    add(3, QStringLiteral("电脑玩家2"), 1000);
    list.show();
    settle();
    QTreeWidget* view = list.List();
    {
        // A 20-letter nickname: its column narrows and the name ends with an ellipsis; every
        // other column stays in view whole, with no sideways scroll bar.
        SCOPED_TRACE("a 20-letter nickname");
        add(4, QStringLiteral("AbcdefghijKlmnopqrst"), 1000);
        settle();
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        EXPECT_LE(view->header()->length(), view->viewport()->width());
        for (int j = 0; j < view->columnCount(); ++j)
        {
            SCOPED_TRACE(view->headerItem()->text(j).toStdString());
            EXPECT_GE(view->columnWidth(j), view->header()->sectionSizeHint(j)) << "the title is whole";
            // The nickname may be cut short here and picture columns have no text to measure, so
            // both are left out. The cast is needed because QTreeView makes sizeHintForColumn
            // protected while the base class has it public; the call still reaches the tree's own
            // version.
            if (view->headerItem()->text(j) != QStringLiteral("昵称") && !view->topLevelItem(0)->text(j).isEmpty())
                EXPECT_GE(view->columnWidth(j), static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(j))
                    << "the texts are whole";
        }
        // The long name has to go before the checks below, which require every column, the
        // nickname included, to show its texts whole.
        list.RemoveUser(4);
        settle();
    }
    const auto expectWhole = [&]
    {
        for (int j = 0; j < view->columnCount(); ++j)
        {
            SCOPED_TRACE("column " + std::to_string(j) + " " + view->headerItem()->text(j).toStdString());
            EXPECT_GE(view->columnWidth(j), view->header()->sectionSizeHint(j)) << "the title is whole";
            const int texts = static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(j);
            // An empty text in the first row marks a picture column, which is measured by the icon
            // width plus 4 pixels. At least one row must be listed, because the item is used
            // without a null check.
            if (view->topLevelItem(0)->text(j).isEmpty())
                EXPECT_GE(view->columnWidth(j), view->iconSize().width() + 4) << "the picture is whole";
            else
                EXPECT_GE(view->columnWidth(j), texts) << "the texts are whole";
        }
    };
    // Adds to the check of single columns that together they are no wider than the viewport, so no
    // sideways bar is needed.
    const auto expectFit = [&]
    {
        expectWhole();
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        EXPECT_LE(view->header()->length(), view->viewport()->width());
    };
    {
        SCOPED_TRACE("three users");
        expectFit();
        EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    }
    // Thirty more rows overflow the 260 pixel height. The vertical bar then narrows the viewport,
    // so the columns have to be fitted again to what is left.
    for (DWORD id = 10; id < 40; ++id)
        add(id, QStringLiteral("电脑玩家%1").arg(id), 1000);
    settle();
    {
        SCOPED_TRACE("a full list");
        EXPECT_TRUE(view->verticalScrollBar()->isVisible());
        expectFit();
    }
    list.MoveWindow(0, 0, 600, 260);
    settle();
    // The first 25 belongs to the list's own column, the rest to the described ones. They add up
    // to 365, which fits in 600 even beside the vertical bar, so no column is shrunk.
    const std::vector<int> described{25, 30, 30, 100, 60, 60, 60};
    for (int j = 0; j < view->columnCount(); ++j)
        EXPECT_EQ(view->columnWidth(j), described[static_cast<std::size_t>(j)]) << "column " << j;

    list.MoveWindow(0, 0, 290, 260);
    source.columns.push_back(Column(200, "胜", 40));
    source.columns.push_back(Column(201, "负", 40));
    source.columns.push_back(Column(203, "逃跑", 40));
    // The same init structure serves again because it points to the source, whose column list has
    // just grown by three; the new columns are taken up by this call.
    ASSERT_TRUE(list.Init(&init));
    for (DWORD id : {1, 2, 3})
        list.AddUser(id);
    settle();
    {
        SCOPED_TRACE("seven server columns");
        // Only the single columns are checked here, since their total is meant to be wider than
        // the viewport.
        expectWhole();
        EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
    }
}

// Both of the list's scroll bars read the right way round (the plain style's light thumb on a
// darker groove read as a thumb at the wrong end).
TEST_F(UserListTest, ScrollBarsInTheSkinsColours)
{
    for (DWORD id = 1; id <= 30; ++id)
        list.AddUser(source.Add(User(id, "someone with a long name"))->GetUserId());
    // Thirty rows in 200 pixels of height and the columns in 160 of width overflow both ways, so
    // both bars are there to be looked at.
    list.MoveWindow(0, 0, 160, 200);
    list.show();
    platform::qttest::Flush();
    QTreeWidget* view = list.List();
    for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()})
    {
        SCOPED_TRACE(bar->orientation() == Qt::Vertical ? "vertical" : "horizontal");
        testing::ExpectThumbReadsAsTheThumb(bar, [] { platform::qttest::Flush(); });
    }
}

TEST_F(UserListTest, Screenshot)
{
    const char* names[] = {"张三", "李四", "王小二", "小明", "Annabelle", "老王", "钱七", "赵六"};
    for (DWORD i = 0; i < 8; ++i)
    {
        const std::string gbk = platform::QStringToGbk(QString::fromUtf8(names[i]));
        // Varies the rows to show many looks at once: users 1, 4 and 7 get levels 11, 14 and 17,
        // user 6 is an operator, statuses run from 1 to 6 and start over, and users 1 and 5 sit at
        // no table. The test itself only requires that the picture is saved.
        tagUserData d = User(i + 1, gbk.c_str(), static_cast<BYTE>(i % 3 == 0 ? 11 + i : 1), i == 5 ? 1 : 0);
        d.gender = i % 2;
        d.status = static_cast<BYTE>(1 + i % 6);
        d.score = 37 * i * i;
        d.wins = i;
        d.losses = 3;
        d.table = i % 4 == 0 ? USER_NO_TABLE : static_cast<WORD>(i);
        source.Add(d);
        list.AddUser(i + 1);
    }
    list.show();
    EXPECT_TRUE(platform::qttest::SaveScreenshot(list, "room", "user_list"));
}

} // namespace
} // namespace room
