// The game tree over a scripted module: filling, the status states, clicks, quick entry,
// recent rooms, item texts and hover drawing.
#include "lobby/halvorin/LobbyTreeView.h"
#include "lobby/halvorin/tests/FakeQuastor.h"
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "platform/Paths.h"
#include "platform/qt/SkinKit.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeLedgra.h"
#include "testkit/FakeLobby.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace halvorin::test
{
namespace
{

FakeQuastor* g_module = nullptr;
IQuastorV2* MakeFake() { return g_module; }

struct Event
{
    int type;
    int node;
    int installed;
    int quick;
};

class RecordingSink final : public ILobbyTreeSink
{
public:
    int OnTreeEvent(const tagTreeEvent* event) override
    {
        events.push_back({event->type, event->node ? static_cast<int>(event->node->NodeID) : 0, event->installed,
                          event->quick});
        if (event->type == 1)
            lastConfig = event->configuration ? static_cast<int>(event->configuration->GameID) : -1;
        return answer;
    }
    [[nodiscard]] std::vector<Event> OfType(int type) const
    {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.type == type)
                out.push_back(e);
        return out;
    }
    std::vector<Event> events;
    int answer = 1;
    int lastConfig = 0;
};

class FakeAccount final : public ITreeAccount
{
public:
    int GetState() override { return state; }
    bool GetUserRecord(AccountRecord& record) override
    {
        if (state != kAccountLoggedIn)
            return false;
        std::memcpy(record.data() + 384, &userId, 4);
        std::memcpy(record.data() + 128, &currency, 8);
        std::memcpy(record.data() + 164, &memberOrder, 4);
        std::memcpy(record.data() + 200, &experience, 4);
        return true;
    }
    int state = kAccountLoggedIn;
    std::int32_t userId = 7001;
    std::int64_t currency = 1000;
    std::int32_t memberOrder = 1;
    std::uint32_t experience = 50;
};

// Rooms 111 (80 free), 112 (75 free) below area 11; room 121 (60 free) below area 12.
class LobbyTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_module = &module;
        module.AddConfig(1, "DDZ", "land");
        module.Add({.id = 1, .parent = 0, .type = 100, .label = "all"});
        module.Add({.id = 10, .parent = 1, .type = 101, .gameId = 1, .label = "game", .flags = 1, .showPeople = 1,
                    .expand = 1, .iconId = 1});
        module.Add({.id = 11, .parent = 10, .type = 101, .gameId = 1, .label = "novice", .flags = 1, .showPeople = 1,
                    .iconId = 2});
        module.Add({.id = 12, .parent = 10, .type = 101, .gameId = 1, .label = "expert", .flags = 1, .showPeople = 1,
                    .iconId = 2, .expMin = 100});
        module.Add({.id = 13, .parent = 10, .type = 100, .label = "leaf", .iconId = 2});
        module.Add({.id = 19, .parent = 10, .type = 109, .gameId = 1, .label = "match", .iconId = 2});
        module.Add({.id = 20, .parent = 1, .type = 103, .label = "web", .urlId = 5});
        module.Add({.id = 21, .parent = 20, .type = 104, .label = "page", .iconId = 5, .urlId = 6});

        ASSERT_FALSE(program.Path().empty());
        const std::string out = platform::ProgramFolder();
        std::filesystem::create_directory_symlink(out + "/LobbySkin", program / "LobbySkin");
        Install(true);
        lobby.localPath = data.Path();

        parent.resize(300, 420);
        view = new CRefImpl<CLobbyTreeView>(&MakeFake);
        view->AddRef();
        view->SetProgramFolder(program.Path());
        view->SetAccount(&account);
        view->Create(0, 0, 0, 300, 420, 100, &parent);
        view->Init(&sink, &lobby, 0);
        parent.show();
    }
    void TearDown() override
    {
        view->Release();
        g_module = nullptr;
    }
    void Install(bool withVersion)
    {
        ASSERT_TRUE(program.Write("land/land", "#!/bin/sh\n"));
        std::filesystem::permissions(program / "land/land", std::filesystem::perms::owner_all);
        std::error_code ec;
        std::filesystem::remove(program / "land/land.version", ec);
        if (withVersion)
        {
            ASSERT_TRUE(program.Write("land/land.version", "1,0,0,1"));
        }
        std::filesystem::remove(program / "land/Logo.bmp", ec);
        std::filesystem::create_symlink(platform::ProgramFolder() + "/land/Logo.bmp", program / "land/Logo.bmp", ec);
    }
    void AddRooms()
    {
        module.Add({.id = 111, .parent = 11, .type = 102, .gameId = 1, .label = "room A", .flags = 1, .showPeople = 1,
                    .iconId = 3, .maxPeople = 100});
        module.Add({.id = 112, .parent = 11, .type = 102, .gameId = 1, .label = "room B", .flags = 1, .showPeople = 1,
                    .iconId = 3, .maxPeople = 100});
        module.SetOnline(111, 20);
        module.SetOnline(112, 25);
    }
    void Fill()
    {
        view->HandleEvent(ListEvent::ListsReady, 1);
        ASSERT_EQ(view->Status(), CLobbyTreeView::StatusState::Shown);
    }
    // The item of a node and its text.
    QString TextOf(int nodeId)
    {
        HTREEITEM item = view->ItemOfNode(nodeId);
        return item ? item->text() : QString("(none)");
    }
    std::vector<int> ChildIds(HTREEITEM item)
    {
        std::vector<int> ids;
        for (int i = 0; item && i < item->rowCount(); ++i)
            ids.push_back(static_cast<CTreeItem*>(item->child(i))->nodeId);
        return ids;
    }
    void Click(HTREEITEM item, bool twice = false)
    {
        CTreeCtrlEx* tree = view->Tree();
        tree->scrollTo(item->index());
        const QRect row = tree->ItemRect(item);
        const QPoint at(row.left() + 60, row.center().y());
        if (twice)
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    }

    FakeQuastor module;
    RecordingSink sink;
    FakeAccount account;
    testkit::FakeLobby lobby;
    testkit::TempFolder program{"tree-prog"};
    testkit::TempFolder data{"tree-data"};
    alertine::ScriptedAlertine boxes;
    QWidget parent;
    CRefImpl<CLobbyTreeView>* view = nullptr;
};

TEST_F(LobbyTreeTest, StatusGoesFromLoadingToFilledOrFailedWithOneRetry)
{
    EXPECT_EQ(module.calls, (std::vector<std::string>{"start"}));
    view->Refresh(true);
    EXPECT_EQ(view->Status(), CLobbyTreeView::StatusState::Loading);
    EXPECT_EQ(module.calls.back(), "connect");
    platform::qttest::SaveScreenshot(parent, "lobby", "tree-loading");

    // Without configurations the fill fails: failed state, one automatic reload (event 5) through
    // the retry code, and the fill counter makes every other try skip the fill.
    FakeQuastor empty;
    empty.Add({.id = 1, .parent = 0, .type = 100, .label = "all"});
    g_module = &empty;
    auto* failing = new CRefImpl<CLobbyTreeView>(&MakeFake);
    failing->AddRef();
    QWidget host;
    host.resize(300, 420);
    failing->Create(0, 0, 0, 300, 420, 1, &host);
    RecordingSink failSink;
    failing->Init(&failSink, &lobby, 0);
    failing->HandleEvent(ListEvent::ListsReady, 1);
    EXPECT_EQ(failing->Status(), CLobbyTreeView::StatusState::Failed);
    EXPECT_EQ(failing->StatusLabel()->text(), QStringLiteral("游戏列表下载失败，请重新刷新！"));
    EXPECT_TRUE(failing->RefreshButton()->isVisibleTo(&host));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return failing->PendingEvents() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(failSink.OfType(5).size(), 1u);
    host.show();
    platform::qttest::SaveScreenshot(host, "lobby", "tree-failed");
    failing->HandleEvent(ListEvent::ListsReady, 1); // counter odd: no fill, still failed, second retry
    failing->HandleEvent(ListEvent::ListsReady, 1); // counter 2: no more retries
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return failing->PendingEvents() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(failSink.OfType(5).size(), 2u);
    // The refresh button clears the counter and asks for a reload.
    QTest::mouseClick(failing->RefreshButton(), Qt::LeftButton);
    EXPECT_EQ(failSink.OfType(5).size(), 3u);
    failing->Release();
    g_module = &module;

    // A connect failure shows the failed state; the lists then fill the tree.
    view->OnConnectFailed("127.0.0.1", 8001);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return view->PendingEvents() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(view->Status(), CLobbyTreeView::StatusState::Failed);
    view->OnListsReady(true);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return view->PendingEvents() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(view->Status(), CLobbyTreeView::StatusState::Shown);
    EXPECT_GE(module.syncs, 2); // every posted handler adopts the lists first
    EXPECT_EQ(sink.OfType(8).size(), 1u); // logged in: lists shown
}

TEST_F(LobbyTreeTest, FillShowsTheChildrenOfTopEntriesWithPlaceholders)
{
    account.state = 0; // nobody known: the match node shows nothing to open
    view->Refresh(false);
    Fill();
    CTreeCtrlEx* tree = view->Tree();
    // Top entries 10 and 20 get no item; their children are the top level.
    ASSERT_EQ(tree->GetRootCount(), 5);
    std::vector<int> top;
    for (int i = 0; i < tree->GetRootCount(); ++i)
        top.push_back(tree->GetRootItem(i)->nodeId);
    EXPECT_EQ(top, (std::vector<int>{11, 12, 13, 19, 21}));
    struct Row
    {
        int node;
        std::vector<int> children;
    };
    const Row rows[] = {
        {11, {kPlaceholderData}}, // a game area without rooms yet
        {13, {kPlaceholderData}}, // a leaf area of type 100
        {19, {}},                 // a match node without user or rooms: no "+"
        {21, {kPlaceholderData}}, // a web node without children
    };
    for (const Row& row : rows)
        EXPECT_EQ(ChildIds(view->ItemOfNode(row.node)), row.children) << row.node;
    EXPECT_EQ(tree->FindItem(kPlaceholderData, tree->GetRootItem(0)), tree->GetRootItem(0)->child(0));
    EXPECT_EQ(tree->GetRootItem(0)->child(0)->text(), QStringLiteral("正在更新列表..."));

    // Clicking the leaf area asks for its rooms; their arrival replaces the placeholder.
    Click(view->ItemOfNode(13));
    EXPECT_EQ(module.fetches, (std::vector<int>{13}));
    module.Add({.id = 131, .parent = 13, .type = 102, .gameId = 1, .label = "room C", .iconId = 3, .maxPeople = 50});
    view->OnNodeRoomsReady(13);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return view->PendingEvents() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(ChildIds(view->ItemOfNode(13)), std::vector<int>{131});

    // A failed room request marks the placeholder.
    view->HandleEvent(ListEvent::RoomsFailed, 11);
    EXPECT_EQ(view->ItemOfNode(11)->child(0)->text(), QStringLiteral("更新失败,请稍后再试试"));
    // The lists cleared: every item goes.
    view->OnListsCleared();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return view->PendingEvents() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(tree->GetRootCount(), 0);
}

// A match node of a logged-in player opens only on rooms it has: without any it shows no "+"
// (the match is entered by a double click), and rooms the list sends later fill it.
TEST_F(LobbyTreeTest, MatchNodeWithoutRoomsHasNothingToOpen)
{
    view->Refresh(false);
    Fill();
    HTREEITEM match = view->ItemOfNode(19);
    ASSERT_NE(match, nullptr);
    EXPECT_FALSE(match->hasChildren());
    module.Add({.id = 191, .parent = 19, .type = 102, .gameId = 1, .label = "match room", .iconId = 3, .maxPeople = 50});
    view->OnNodeRoomsReady(19);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return view->PendingEvents() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(ChildIds(view->ItemOfNode(19)), std::vector<int>{191});
}

// The icons are pictures of the lobby's skin: a new skin colour recolours them at the next
// paint, as it does the bars and glyphs the rows draw.
TEST_F(LobbyTreeTest, IconsTakeTheSkinColour)
{
    view->Refresh(false);
    Fill();
    CTreeCtrlEx* tree = view->Tree();
    tree->resize(280, 400);
    tree->show();
    HTREEITEM area = view->ItemOfNode(13);
    ASSERT_NE(area, nullptr);
    const QImage plain = area->icon.toImage();
    if (plain.isNull())
        GTEST_SKIP() << "no tree icons in the program folder";
    // A coloured pixel of the icon.
    QPoint at(-1, -1);
    for (int y = 0; y < plain.height() && at.x() < 0; ++y)
        for (int x = 0; x < plain.width() && at.x() < 0; ++x)
            if (const QColor c = plain.pixelColor(x, y); c.alpha() == 255 && c.hslSaturation() > 60)
                at = {x, y};
    ASSERT_GE(at.x(), 0) << "an icon without colour";
    auto& kit = platform::SkinKit::Instance();
    kit.AdjustColor(120, 100, 0);
    (void)tree->grab(); // a paint
    EXPECT_NE(area->icon.toImage().pixelColor(at), plain.pixelColor(at)) << "the icon kept its colours";
    EXPECT_EQ(area->icon.toImage().pixelColor(at), kit.Recoloured(plain).pixelColor(at));
    kit.AdjustColor(0, 100, 0);
    (void)tree->grab();
    EXPECT_EQ(area->icon.toImage(), plain);
}

TEST_F(LobbyTreeTest, ItemTextsShowCountsAndStatus)
{
    struct Case
    {
        BYTE showPeople;
        BYTE showStatus;
        int online; // -1: no online record
        const char* status;
        QString text;
    };
    const Case cases[] = {
        {1, 0, 35, "", QStringLiteral("room [35]")},
        {1, 0, 0, "", QStringLiteral("room")},
        {0, 0, 35, "", QStringLiteral("room")},
        {1, 1, 12, " full", QStringLiteral("room [12] full")},
        {0, 1, -1, "", QStringLiteral("room")},
    };
    int id = 500;
    for (const Case& c : cases)
    {
        const tagNodeInfo* node = module.Add({.id = ++id, .parent = 13, .type = 102, .label = "room",
                                              .showPeople = c.showPeople, .showStatus = c.showStatus});
        if (c.online >= 0)
            module.SetOnline(id, static_cast<DWORD>(c.online), c.status);
        EXPECT_EQ(view->ItemText(*node), c.text) << id;
    }
    // A 50-byte label with a long status is cut at 127 bytes.
    const tagNodeInfo* longNode = module.Add({.id = 600, .parent = 13, .type = 102, .label = std::string(50, 'x'),
                                              .showPeople = 1, .showStatus = 1});
    module.SetOnline(600, 4000000000u, std::string(31, 's').c_str());
    EXPECT_EQ(view->ItemText(*longNode).size(), 50 + 13 + 31);
}

TEST_F(LobbyTreeTest, OnlineUpdateRedrawsOnlyChangedRows)
{
    AddRooms();
    view->Refresh(false);
    Fill();
    view->HandleEvent(ListEvent::RoomsReady, 11);
    CTreeCtrlEx* tree = view->Tree();
    tree->Expand(view->ItemOfNode(11), CTreeCtrlEx::ExpandCode::Expand);
    tree->viewport()->repaint();
    EXPECT_EQ(TextOf(111), QStringLiteral("room A [20]"));
    QSignalSpy changed(tree->model(), &QAbstractItemModel::dataChanged);
    module.SetOnline(111, 21);
    module.SetOnline(112, 25); // unchanged
    module.SetOnline(13, 9);   // not shown with a count
    view->OnOnlineChanged();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return view->PendingEvents() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(TextOf(111), QStringLiteral("room A [21]"));
    EXPECT_EQ(sink.OfType(7).size(), 1u);
    EXPECT_EQ(view->GetOnlineCount(111), 21);
    EXPECT_EQ(view->GetOnlineCount(999), 0);

    // Rows out of sight take their new text when they are painted; a count that goes away
    // leaves the bare label.
    tree->Expand(view->ItemOfNode(11), CTreeCtrlEx::ExpandCode::Collapse);
    module.SetOnline(112, 0);
    view->OnOnlineChanged();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return view->PendingEvents() == 0; }, std::chrono::seconds(5)));
    tree->Expand(view->ItemOfNode(11), CTreeCtrlEx::ExpandCode::Expand);
    tree->viewport()->repaint();
    EXPECT_EQ(TextOf(112), QStringLiteral("room B"));
}

TEST_F(LobbyTreeTest, DoubleClicksEnterRoomsButNeverTheFirstItem)
{
    AddRooms();
    view->Refresh(false);
    Fill();
    view->HandleEvent(ListEvent::RoomsReady, 11);
    CTreeCtrlEx* tree = view->Tree();
    tree->Expand(view->ItemOfNode(11), CTreeCtrlEx::ExpandCode::Expand);
    platform::qttest::Flush();

    // The first top-level item: not expanded, nothing raised.
    HTREEITEM first = tree->GetRootItem(0);
    const bool expanded = tree->isExpanded(first->index());
    Click(first, true);
    EXPECT_EQ(tree->isExpanded(first->index()), expanded);
    EXPECT_TRUE(sink.OfType(1).empty());

    // A room: event 1 with the room and its game; answer 1 records it as recent.
    Click(view->ItemOfNode(112), true);
    ASSERT_EQ(sink.OfType(1).size(), 1u);
    EXPECT_EQ(sink.OfType(1)[0].node, 112);
    EXPECT_EQ(sink.OfType(1)[0].installed, 1);
    EXPECT_EQ(sink.OfType(1)[0].quick, 0);
    EXPECT_EQ(sink.lastConfig, 1);
    ASSERT_EQ(view->RecentRooms().size(), 1u);
    EXPECT_EQ(view->RecentRooms()[0].roomid, 112);
    EXPECT_EQ(view->RecentRooms()[0].Subarea, 11);
    EXPECT_EQ(view->RecentRooms()[0].parentid, 11);
    EXPECT_STREQ(view->RecentRooms()[0].path, "novice > room B");
}

TEST_F(LobbyTreeTest, QuickEntryPicksTheSmallestFreeRoomAbove69)
{
    AddRooms();
    module.Add({.id = 121, .parent = 12, .type = 102, .gameId = 1, .label = "room D", .flags = 1, .iconId = 3,
                .maxPeople = 100});
    module.SetOnline(121, 40);
    account.experience = 200; // meets both areas; 12 ranks first (higher minimum)
    view->Refresh(false);
    Fill();
    view->HandleEvent(ListEvent::RoomsReady, 11);
    view->HandleEvent(ListEvent::RoomsReady, 12);
    view->LoadRecentRooms(account.userId);

    // An area node with quick entry searches its own rooms: area 12 has only 60 free places.
    view->OnItemEnter(view->ItemOfNode(12));
    EXPECT_TRUE(sink.OfType(1).empty());
    ASSERT_EQ(boxes.Notices().size(), 1u);
    EXPECT_EQ(boxes.Notices()[0].text, "快速进入游戏失败！请手动点击游戏名称选择房间进入。");
    // From the game node: area 12 ranks first (higher minimum) and has no room above 69 free,
    // so area 11 is tried: 75 free beats 80.
    HTREEITEM gameItem = view->Tree()->InsertItem(nullptr, "game", "", 0, 0, false, 10);
    view->OnItemEnter(gameItem);
    ASSERT_EQ(sink.OfType(1).size(), 1u);
    EXPECT_EQ(sink.OfType(1)[0].node, 112);
    EXPECT_EQ(sink.OfType(1)[0].quick, 1);
    EXPECT_EQ(boxes.Notices().size(), 1u);

    // The recent room now points quick entry at area 11 (both candidates); with only 60 free
    // places left there the entry fails with the box.
    ASSERT_EQ(view->RecentRooms().size(), 1u);
    EXPECT_EQ(view->RecentRooms()[0].Subarea, 11);
    module.SetOnline(111, 40);
    module.SetOnline(112, 40);
    view->OnItemEnter(gameItem);
    EXPECT_EQ(sink.OfType(1).size(), 1u);
    ASSERT_EQ(boxes.Notices().size(), 2u);
    EXPECT_EQ(boxes.Notices()[1].text, "快速进入游戏失败！请手动点击游戏名称选择房间进入。");

    // Not logged in: the log-in box.
    account.state = 0;
    view->OnItemEnter(gameItem);
    ASSERT_EQ(boxes.Notices().size(), 3u);
    EXPECT_EQ(boxes.Notices()[2].text, "您还未登录，请先登录后再试！");
}

TEST_F(LobbyTreeTest, QuickEnterWaitsForRoomsThenEnters)
{
    view->Refresh(false);
    Fill();
    view->SetRandom([] { return 1; });
    EXPECT_EQ(view->QuickEnter(11, 50), 0);
    EXPECT_EQ(module.fetches, std::vector<int>{11});
    EXPECT_TRUE(sink.OfType(1).empty());
    AddRooms();
    module.SetOnline(111, 60); // not below 50
    view->OnNodeRoomsReady(11);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return view->PendingEvents() == 0; }, std::chrono::seconds(5)));
    // Draw 1 of 2 children: only one candidate (112), so a second draw picks among candidates.
    ASSERT_EQ(sink.OfType(1).size(), 1u);
    EXPECT_EQ(sink.OfType(1)[0].node, 112);
    EXPECT_EQ(sink.OfType(1)[0].quick, 1);
}

TEST_F(LobbyTreeTest, RecentRoomsKeepFiveOnePerGameAndSurviveReload)
{
    view->LoadRecentRooms(42);
    auto room = [](int game, int id) {
        tagRecentRoom r;
        r.parentid = game;
        r.roomid = id;
        r.Subarea = id / 10;
        r.gameid = 1;
        std::snprintf(r.path, sizeof r.path, "g%d > r%d", game, id);
        return r;
    };
    for (int game = 1; game <= 6; ++game)
        view->RecordRecentRoom(room(game, game * 100));
    ASSERT_EQ(view->RecentRooms().size(), 5u);
    EXPECT_EQ(view->RecentRooms()[0].parentid, 6);
    EXPECT_EQ(view->RecentRooms()[4].parentid, 2); // game 1 dropped
    view->RecordRecentRoom(room(4, 401));
    ASSERT_EQ(view->RecentRooms().size(), 5u);
    EXPECT_EQ(view->RecentRooms()[0].roomid, 401);
    EXPECT_EQ(view->RecentRooms()[1].parentid, 6);

    const std::string file = data.Path() + "/log/42_record";
    ASSERT_TRUE(std::filesystem::exists(file));
    view->LoadRecentRooms(43); // saves 42's, loads nothing
    EXPECT_TRUE(view->RecentRooms().empty());
    view->LoadRecentRooms(42);
    ASSERT_EQ(view->RecentRooms().size(), 5u);
    EXPECT_EQ(view->RecentRooms()[0].roomid, 401);
    EXPECT_STREQ(view->RecentRooms()[0].path, "g4 > r401");

    // A file claiming more entries than allowed is read up to five.
    ASSERT_TRUE(data.Write("log/44_record", "[lastenterroom]\nroomcount=900\nroomid0=5\n"));
    view->LoadRecentRooms(44);
    EXPECT_EQ(view->RecentRooms().size(), 5u);
}

TEST_F(LobbyTreeTest, PathsGameNodesAndSignUpServer)
{
    AddRooms();
    char buf[128] = "room A";
    EXPECT_STREQ(view->GetNodePath(111, buf, sizeof buf, 0), "novice > room A");
    EXPECT_EQ(view->GetGameNodeId(111), 11);
    EXPECT_EQ(view->GetGameNodeId(13), 10);
    EXPECT_EQ(view->GetGameNodeId(424242), 424242);
    char small[8] = "room A";
    EXPECT_STREQ(view->GetNodePath(111, small, sizeof small, 0), "novice ");

    module.signUp[19] = {0x0100007F, 9100};
    DWORD address = 0;
    WORD port = 0;
    EXPECT_EQ(view->Reserved(19, &address, &port, 0), 1);
    EXPECT_EQ(address, 0x0100007Fu);
    EXPECT_EQ(port, 9100);
    EXPECT_EQ(view->Reserved(13, &address, &port, 0), 0);

    tagTreeNodeInfo info;
    EXPECT_TRUE(view->GetNodeInfo(111, &info));
    EXPECT_EQ(info.configuration->GameID, 1u);
    EXPECT_FALSE(view->GetNodeInfo(13, &info)); // no game
}

TEST_F(LobbyTreeTest, InstalledTestAndHoverButtons)
{
    AddRooms();
    view->Refresh(false);
    Fill();
    view->HandleEvent(ListEvent::RoomsReady, 11);
    CTreeCtrlEx* tree = view->Tree();
    tree->Expand(view->ItemOfNode(11), CTreeCtrlEx::ExpandCode::Expand);
    platform::qttest::SaveScreenshot(parent, "lobby", "tree-filled");

    int hasGame = 0, installed = 1, quick = 0, match = 0;
    view->GetItemState(view->ItemOfNode(11), &hasGame, &installed, &quick, &match);
    EXPECT_EQ(std::tie(hasGame, installed, quick, match), std::make_tuple(1, 1, 1, 0));
    // Hovering a quick game row shows the enter button; moving within it draws nothing more.
    platform::qttest::Flush();
    const QRect row = tree->ItemRect(view->ItemOfNode(11));
    QTest::mouseMove(tree->viewport(), QPoint(40, row.center().y()));
    platform::qttest::Flush();
    EXPECT_EQ(tree->HoverItem(), view->ItemOfNode(11));
    EXPECT_TRUE(tree->Button(1)->isVisible());
    EXPECT_FALSE(tree->Button(0)->isVisible());
    const int paints = tree->PaintCount();
    QTest::mouseMove(tree->viewport(), QPoint(60, row.center().y() + 3));
    platform::qttest::Flush();
    EXPECT_EQ(tree->PaintCount(), paints);
    const QRect next = tree->ItemRect(view->ItemOfNode(111));
    QTest::mouseMove(tree->viewport(), QPoint(60, next.center().y()));
    platform::qttest::Flush();
    EXPECT_EQ(tree->PaintCount(), paints + 1);
    QTest::mouseMove(tree->viewport(), QPoint(40, row.center().y()));
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(parent, "lobby", "tree-hover");

    // The enter button runs quick entry in the area: the room with 75 free places.
    QTest::mouseClick(tree->Button(1), Qt::LeftButton);
    ASSERT_EQ(sink.OfType(1).size(), 1u);
    EXPECT_EQ(sink.OfType(1)[0].node, 112);

    // Without a version file the game counts as not installed: icon 3 path and "tree_button_r".
    Install(false);
    view->HandleEvent(ListEvent::Event5, 3); // any handler forgets the installed answers
    EXPECT_EQ(module.listEvents, 1);
    view->GetItemState(view->ItemOfNode(11), &hasGame, &installed, &quick, &match);
    EXPECT_EQ(installed, 0);
    view->OnItemEnter(view->ItemOfNode(11));
    ASSERT_EQ(sink.OfType(1).size(), 2u);
    EXPECT_EQ(sink.OfType(1)[1].installed, 0);
}

// A row whose name and online count reach the hover button: the text ends 4 pixels short of the
// button, the count " [1]" shows whole beside it and the name gives way; away from the row, with
// the button gone, the text shows whole again.
TEST_F(LobbyTreeTest, TheOnlineCountShowsWholeBesideTheButton)
{
    module.Add({.id = 14, .parent = 10, .type = 101, .gameId = 1, .label = "novice practice hall", .flags = 1,
                .showPeople = 1, .iconId = 2});
    module.SetOnline(14, 1);
    view->Refresh(false);
    Fill();
    CTreeCtrlEx* tree = view->Tree();
    platform::qttest::Flush();
    HTREEITEM item = view->ItemOfNode(14);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->text(), QStringLiteral("novice practice hall [1]"));
    const QFontMetrics metrics(platform::SkinKit::Font(12, item->bold));
    // The tree as wide as the text needs with 30 pixels to spare: room enough without the button
    // (70 pixels from the right edge), too little beside it, whatever the font's widths.
    const int needed = tree->TextRect(item).left() + metrics.horizontalAdvance(item->text()) + 30;
    tree->resize(tree->width() + needed - tree->viewport()->width(), tree->height());
    platform::qttest::Flush();
    ASSERT_EQ(tree->viewport()->width(), needed);
    const QRect away = tree->TextRect(item);
    ASSERT_GE(away.width(), metrics.horizontalAdvance(item->text())) << "the fixture's row fits while no button shows";
    EXPECT_EQ(tree->ShownText(item), item->text());

    const QRect row = tree->ItemRect(item);
    QTest::mouseMove(tree->viewport(), QPoint(40, row.center().y()));
    platform::qttest::Flush();
    QPushButton* button = tree->Button(1);
    ASSERT_TRUE(button->isVisible());
    const QRect text = tree->TextRect(item);
    EXPECT_LE(text.right(), button->x() - 4) << "the text stops short of the button";
    ASSERT_LT(text.width(), metrics.horizontalAdvance(item->text())) << "the button takes room the text needed";
    const QString shown = tree->ShownText(item);
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" [1]"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("novice"))) << shown.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(shown), text.width()) << shown.toStdString();
    platform::qttest::SaveScreenshot(parent, "lobby", "tree-count-beside-button");

    // Another row hovered: the button leaves this one, which shows its whole text again.
    QTest::mouseMove(tree->viewport(), QPoint(40, tree->ItemRect(view->ItemOfNode(11)).center().y()));
    platform::qttest::Flush();
    EXPECT_EQ(tree->TextRect(item), away);
    EXPECT_EQ(tree->ShownText(item), item->text());
}

TEST(TreeCtrlExText, FitKeepsTheCountAndStatusWhole)
{
    const QFontMetrics m(platform::SkinKit::Font(12, false));
    const QString name = QStringLiteral("a room with a rather long name");
    struct Case
    {
        QString text;
        int width;
        QString tail; // the text must end in this (empty: whole text expected)
    };
    const int whole = m.horizontalAdvance(name + " [12] full");
    const Case cases[] = {
        {name + " [12] full", whole, {}},                                 // fits: unchanged
        {name + " [12] full", whole / 2, QStringLiteral(" [12] full")},   // the name gives way
        {name + " [12]", m.horizontalAdvance(" [12]") + 20, QStringLiteral(" [12]")},
        {QStringLiteral("a [1] b [2]"), m.horizontalAdvance(QStringLiteral("a [1] b [2]")) - 1, QStringLiteral(" [2]")},
    };
    for (const Case& c : cases)
    {
        const QString fitted = CTreeCtrlEx::FitText(c.text, m, c.width);
        SCOPED_TRACE(fitted.toStdString());
        EXPECT_LE(m.horizontalAdvance(fitted), c.width);
        if (c.tail.isEmpty())
            EXPECT_EQ(fitted, c.text);
        else
            EXPECT_TRUE(fitted.endsWith(c.tail));
    }
    // No count, or no room even for the count: elided like any text, never wider than the room.
    for (const QString& text : {name, name + " [123456]"})
    {
        const QString fitted = CTreeCtrlEx::FitText(text, m, 30);
        EXPECT_LE(m.horizontalAdvance(fitted), 30) << fitted.toStdString();
    }
}

// WCAG contrast ratio of two colours (1 to 21).
double Contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c)
    {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(LobbyTreeTest, SelectedRowTextReadsOnTheSelectionBar)
{
    AddRooms();
    view->Refresh(false);
    Fill();
    CTreeCtrlEx* tree = view->Tree();
    tree->SelectItem(view->ItemOfNode(11));
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(parent, "lobby", "tree-selected");
    // The selected text is drawn in a fixed orange; the bar under it must leave it readable.
    const QImage shot = tree->viewport()->grab().toImage();
    const QColor bar = shot.pixelColor(4, tree->ItemRect(view->ItemOfNode(11)).center().y());
    EXPECT_GE(Contrast(QColor(229, 106, 7), bar), 2.5) << bar.name().toStdString();
}

TEST_F(LobbyTreeTest, ProxyFallbackAlternatesAndConfiguredProxyWins)
{
    view->Refresh(true);
    view->Refresh(false);
    tagProxyInfo proxy;
    std::strcpy(proxy.host, "10.0.0.9");
    proxy.port = 3128;
    proxy.type = 1;
    tagServerInfo server;
    std::strcpy(server.host, "127.0.0.2");
    server.port = 0x10000 + 8100;
    view->SetNetwork(&proxy, &server, &lobby);
    view->Refresh(false);
    std::vector<std::string> proxies;
    for (const std::string& call : module.calls)
        if (call.rfind("proxy", 0) == 0 || call.rfind("server", 0) == 0)
            proxies.push_back(call);
    ASSERT_GE(proxies.size(), 6u);
    EXPECT_EQ(proxies[0], "proxy  0 0");           // direct first
    EXPECT_EQ(proxies[1], "server 127.0.0.1 8001"); // the default lobby endpoint
    EXPECT_EQ(proxies.back(), "server 127.0.0.2 8100");
    EXPECT_EQ(proxies[proxies.size() - 2], "proxy 10.0.0.9 3128 1");
}

// The account service the lobby answers for: the tree reads the user through it.
class AccountLobby final : public testkit::FakeLobby
{
public:
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (void* account = ledgra.QueryInterface(iid, version))
            return account;
        return FakeLobby::QueryInterface(iid, version);
    }
    testkit::FakeLedgra ledgra;
};

TEST_F(LobbyTreeTest, TheLobbysAccountServiceGivesTheUser)
{
    AccountLobby accountLobby;
    accountLobby.localPath = data.Path();
    accountLobby.ledgra.user.secondUserId = 4242;
    auto* tree = new CRefImpl<CLobbyTreeView>(&MakeFake);
    tree->AddRef();
    tree->SetProgramFolder(program.Path());
    QWidget host;
    tree->Create(0, 0, 0, 300, 420, 1, &host);
    RecordingSink lobbySink;
    tree->Init(&lobbySink, &accountLobby, 0);
    tree->Refresh(false);
    tree->HandleEvent(ListEvent::ListsReady, 1);
    // Logged in: the lists shown raise event 8 and the user's recent rooms are loaded.
    EXPECT_EQ(lobbySink.OfType(8).size(), 1u);
    tree->RecordRecentRoom(tagRecentRoom{10, 11, 111, 1, "x"});
    EXPECT_TRUE(std::filesystem::exists(data.Path() + "/log/4242_record"));
    // Logged out: quick entry asks the user to log in.
    accountLobby.ledgra.state = kLedgraStateIdle;
    HTREEITEM gameItem = tree->Tree()->InsertItem(nullptr, "game", "", 0, 0, false, 10);
    tree->OnItemEnter(gameItem);
    ASSERT_EQ(boxes.Notices().size(), 1u);
    EXPECT_EQ(boxes.Notices()[0].text, "您还未登录，请先登录后再试！");
    tree->Release();
}

} // namespace
} // namespace halvorin::test
