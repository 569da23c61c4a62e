// The operator's seating and grouping tools with a room of users: drag and drop onto chairs,
// undo, clear and submit, the GM-level filter, groups with their letters, pairings and the
// order of the two submissions.
#include "room/windows/ManualTools.h"

#include "room/windows/tests/TableFixture.h"

#include "platform/qt/QtText.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace room;

namespace
{

// Notices, questions and nicknames are compared as GBK bytes, so a UTF-8 literal has to be
// converted before it is stored or compared.
std::string G(const char* utf8)
{
    return platform::QStringToGbk(QString::fromUtf8(utf8));
}

class ManualToolsTest : public ::testing::Test
{
protected:
    // Every hook is replaced by a recorder. The lambdas capture the fixture and the hooks point
    // into `source`, so the windows are built as locals of each test and are gone before the
    // fixture is.
    ManualToolsTest()
    {
        tagUserColumn nick{};
        nick.columnId = 3;
        nick.width = 120;
        std::snprintf(nick.title, sizeof nick.title, "%s", G("昵称").c_str());
        source.columns = {nick};
        const char* names[] = {"甲", "乙", "丙", "丁", "Admin"};
        for (DWORD id = 1; id <= 5; ++id)
        {
            tagUserData d = room::testing::MakeUser(id, G(names[id - 1]).c_str(), 1, USER_FREE);
            d.gmRights = id == 5 ? 1 : 0; // an operator is never listed
            (void)source.users.AddUser(&d);
        }
        hooks.users = &source.users;
        hooks.source = &source;
        // Returning true reports the submission as delivered; the tests rely on that when they
        // expect the seats or groups to be cleared afterwards.
        hooks.send = [this](WORD sub, const ToolBytes& body) { sent.emplace_back(sub, body); return true; };
        // `answer` is read when the question is asked, so a test can change it between two
        // submissions: 6 agrees, 7 declines.
        hooks.ask = [this](const std::string&, const std::string& text) { asked.push_back(text); return answer; };
        hooks.notice = [this](const std::string&, const std::string& text) { notices.push_back(text); };
        hooks.ownTable = [] { return WORD{0xFFFF}; };
    }

    // Sorting makes the result independent of the order in which the list shows its rows.
    std::vector<DWORD> Rows(CUserListCtrl* list)
    {
        std::vector<DWORD> ids;
        for (int r = 0; r < list->GetRowCount(); ++r)
            ids.push_back(list->RowUserId(r));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    room::testing::UsersSource source;
    ManualToolHooks hooks;
    std::vector<std::pair<WORD, ToolBytes>> sent;
    std::vector<std::string> asked;
    std::vector<std::string> notices;
    int answer = 6;
};

// A press on a list row (the drag's start) and the table area's drop on a chair.
void Drop(CManualFixDesk& desk, DWORD userId, WORD table, WORD chair)
{
    tagUserListEvent press;
    press.kind = USERLIST_EVENT_DRAG;
    press.userId = userId;
    press.value = 0;
    press.mode = USERLIST_MODE_DRAG;
    // The press has to come first: the table event names a table and a chair but no user, so the
    // desk must remember who is being dragged.
    desk.OnUserListEvent(&press);
    tagTableEvent drop{};
    drop.kind = TABLE_EVENT_SEAT_RELEASE;
    drop.table = table;
    drop.chair = chair;
    (void)desk.OnTableEvent(&drop);
}

// A click without a preceding drag, which is how a seated player is sent back to the list.
void Click(CManualFixDesk& desk, WORD table, WORD chair)
{
    tagTableEvent click{};
    click.kind = TABLE_EVENT_SEAT_CLICK;
    click.table = table;
    click.chair = chair;
    (void)desk.OnTableEvent(&click);
}

} // namespace

TEST_F(ManualToolsTest, SeatingByDragAndDrop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("game"));
    room::testing::WriteGameFolder(dir.path() + "/game");
    CManualFixDesk desk(hooks);
    desk.InitTables(6, 3, dir.path().toStdString(), "game.exe", 0);
    desk.RefreshUsers();
    EXPECT_EQ(Rows(desk.List()), (std::vector<DWORD>{1, 2, 3, 4})) << "the operator is not listed";

    Drop(desk, 1, 0, 0);
    Drop(desk, 2, 0, 1);
    EXPECT_EQ(Rows(desk.List()), (std::vector<DWORD>{3, 4}));
    EXPECT_EQ(desk.Tables()->GetUserItem(0, 0)->GetUserId(), 1u);
    // Chair 1 of table 0 already holds user 2, so user 3 is turned away with a notice and stays
    // unseated.
    Drop(desk, 3, 0, 1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], G("该位置已经有人坐下了"));
    Drop(desk, 1, 2, 2);
    EXPECT_EQ(desk.Seats().Seats().size(), 2u) << "a seated player dropped again changes nothing";
    Drop(desk, 5, 2, 2);
    EXPECT_EQ(desk.Seats().Seats().size(), 2u) << "an operator cannot be placed";
    Click(desk, 1, 1);
    EXPECT_EQ(desk.Seats().Seats().size(), 2u) << "a click on an empty chair changes nothing";
    // The total still includes the two seated players, although they have left the list; the
    // operator is in neither number.
    EXPECT_EQ(desk.Counts(), QStringLiteral("共4名玩家/已排队2人"));

    desk.Nickname()->setText(QStringLiteral("丁"));
    desk.Search();
    EXPECT_EQ(desk.List()->GetSelectedUserId(), 4u);
    desk.resize(700, 520);
    desk.show();
    EXPECT_TRUE(platform::qttest::SaveScreenshot(desk, "room", "manual_seating"));

    // This takes user 2 out of the seat record as well as off the chair. User 1 is then the one
    // seat left, which is why a single undo empties the desk.
    Click(desk, 0, 1);
    EXPECT_EQ(Rows(desk.List()), (std::vector<DWORD>{2, 3, 4})) << "a click on a placed chair returns its player";
    EXPECT_EQ(desk.Tables()->GetUserItem(0, 1), nullptr);
    desk.UndoSeat();
    EXPECT_TRUE(desk.Seats().Empty());
    desk.UndoSeat(); // nothing to undo
    desk.Submit();
    EXPECT_EQ(notices.back(), G("您还没有排位！"));
    EXPECT_TRUE(sent.empty());

    Drop(desk, 3, 4, 2);
    // Declining must also keep the seat, since the next submission sends it without another drop.
    answer = 7;
    desk.Submit();
    EXPECT_TRUE(sent.empty()) << "no to the question sends nothing";
    answer = 6;
    desk.Submit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, USER_SUB_MANUAL_SEATS);
    // Numbers go low byte first. After two zero bytes, 1,0 stands for one seat, then come table 4,
    // chair 2 and user id 3 as four bytes.
    EXPECT_EQ(sent[0].second, (ToolBytes{0, 0, 1, 0, 4, 2, 3, 0, 0, 0}));
    EXPECT_TRUE(desk.Seats().Empty());
    EXPECT_EQ(desk.Tables()->GetUserItem(4, 2), nullptr);
    // Clearing a desk that the submission has already emptied must be harmless.
    desk.ClearSeats();
}

TEST_F(ManualToolsTest, GroupsThenPairings)
{
    CManualFixGroup1 grouping(hooks);
    grouping.resize(640, 420);
    grouping.RefreshUsers(true);
    EXPECT_EQ(Rows(grouping.RoomList()), (std::vector<DWORD>{1, 2, 3, 4}));
    EXPECT_EQ(grouping.Tabs()->count(), 1);

    // A failed ASSERT inside a lambda leaves just the lambda, so the test would carry on with a
    // member missing and fail further down.
    auto add = [&](DWORD id) {
        ASSERT_TRUE(grouping.RoomList()->SelectUser(id));
        grouping.AddSelected();
    };
    add(1);
    add(2);
    // The new group becomes the current tab, so the next player added lands in B and not in A.
    grouping.NewGroup();
    EXPECT_EQ(grouping.Tabs()->tabText(1), QStringLiteral("B组"));
    add(3);
    // 3,0 is the member count, then each member takes five bytes: a group number counted from 1
    // and a four-byte user id. Users 1 and 2 carry group 1 (A), user 3 carries group 2 (B).
    // Indexes() below counts the same groups from 0.
    EXPECT_EQ(grouping.Groups().Encode(), (ToolBytes{3, 0, 1, 1, 0, 0, 0, 1, 2, 0, 0, 0, 2, 3, 0, 0, 0}));
    grouping.RoomList()->List()->clearSelection();
    grouping.AddSelected();
    EXPECT_EQ(grouping.Groups().MemberCount(), 3u) << "no row selected: nothing";
    grouping.show();
    EXPECT_TRUE(platform::qttest::SaveScreenshot(grouping, "room", "team_grouping"));

    // Pairings before the groups went out are refused.
    CManualFixGroup2& pairing = *grouping.Pairings();
    grouping.OpenPairings();
    EXPECT_EQ(pairing.FreeList()->count(), 2);
    pairing.FreeList()->setCurrentRow(0);
    pairing.AddSelected();
    // Row 0 again: the first group has left the free list, so the second one has moved up into its
    // place.
    pairing.FreeList()->setCurrentRow(0);
    pairing.AddSelected();
    EXPECT_EQ(pairing.PairingList()->count(), 2);
    pairing.Submit();
    // The refusal arrives through the question hook, and even the agreeing answer 6 sends nothing.
    EXPECT_EQ(asked.back(), G("你还没有提交分组，不能提交分组对决！"));
    EXPECT_TRUE(sent.empty());

    // B's last member leaves: B leaves the pairing too.
    grouping.Tabs()->setCurrentIndex(1);
    ASSERT_TRUE(grouping.MemberList()->SelectUser(3));
    grouping.RemoveSelected();
    EXPECT_EQ(grouping.Groups().Indexes(), (std::vector<BYTE>{0}));
    EXPECT_EQ(pairing.Pairings().GroupsOf(0), (std::vector<BYTE>{0}));

    // The groups go out first and must survive their own submission, because the pairings refer to
    // them; they are dropped once the pairings are sent.
    grouping.Submit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, USER_SUB_MANUAL_GROUPS);
    pairing.Submit();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].first, USER_SUB_MANUAL_DUEL);
    EXPECT_EQ(sent[1].second, (ToolBytes{1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(grouping.Groups().Groups().empty()) << "the pairings clear the groups";

    // Starting at 1 gives 25 calls, enough to reach 26 tabs even from a single remaining one. The
    // call after the loop is over the limit and must add no tab.
    for (int i = 1; i < 26; ++i)
        grouping.NewGroup();
    EXPECT_EQ(grouping.Tabs()->count(), 26);
    grouping.NewGroup();
    EXPECT_EQ(grouping.Tabs()->count(), 26);
    EXPECT_EQ(notices.back(), G("你已经达到最大组了"));
}
