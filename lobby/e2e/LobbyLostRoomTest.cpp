// The room opened as a lobby tab when its server goes away, over real parts: the localserver
// program, the lobby window with its log-in window and module libraries as the Orvantis program
// builds it, and the room library, which shows its own message boxes.
//
// The road: the remembered account logs in; a double click opens the room as the tab in front
// (the lobby's active room) and its user list shows the player's level from the game's level
// file in the program folder. The server stops: the room shows the lost-link box at once (the
// closed link trips its watch), "取消" closes the room without entering again, and the lobby,
// told by the room (event 1), drops its tab. A double click on the room while no server listens:
// the failed-read notice, and the tab goes again.
#include "lobby/e2e/RoadKit.h"

#include "lobby/core/LobbyPaths.h"
#include "outside/roomcorrasel/RoomCorrasel.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

using namespace lobbye2e;
using platform::qttest::SpinUntil;

constexpr int kRoomId = 1001; // the server's room, as the tree names it
constexpr const char* kLostLink = "与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。";
constexpr const char* kFailedRead = "对不起，读取游戏房间信息失败，请稍候重试，或者到其他游戏房间游戏！";

// The shown message box whose text is `text`, or null.
QDialog* ShownBox(const char* text)
{
    for (QWidget* window : QApplication::topLevelWidgets())
    {
        auto* box = qobject_cast<QDialog*>(window);
        auto* label = box ? box->findChild<QLabel*>(QStringLiteral("alertine_text")) : nullptr;
        if (box && box->isVisible() && box->objectName() == QStringLiteral("alertine_box") && label &&
            label->text() == U(text))
            return box;
    }
    return nullptr;
}

// A click on the room tab bar's tab `index`.
void ClickTab(IRoomCorraselCtrl& bar, int index)
{
    auto* tabs = bar.GetHwnd() ? bar.GetHwnd()->findChild<QTabBar*>() : nullptr;
    ASSERT_NE(tabs, nullptr);
    Click(*tabs, tabs->tabRect(index).center(), false);
}

class LobbyLostRoom : public RoadFixture
{
protected:
    LobbyLostRoom() : RoadFixture("lobby-lost-room") {}

    // A double click on the server's room in the tree.
    void OpenRoom(QTreeView& tree)
    {
        const QModelIndex room = OpenTreeItem(tree, U("本地房间"));
        ASSERT_TRUE(room.isValid()) << "the area's rooms did not come";
        tree.expand(room.parent());
        tree.scrollTo(room);
        Click(tree, room, true);
    }
};

TEST_F(LobbyLostRoom, LostLinkAndARoomWhoseServerDoesNotListen)
{
    const auto [userId, password] = AddAccount("player");
    ASSERT_NE(userId, 0u) << password;
    std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    dialog.resize(1024, 700);
    {
        LogonDriver driver(m_boxes, nullptr);
        ASSERT_TRUE(dialog.StartModules()) << "the log-in did not succeed";
    }
    dialog.show();
    QTreeView* tree = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (tree = FilledTree(dialog)) != nullptr; }, kStepBound))
        << "the game tree was not filled";
    IRoomCorraselCtrl* bar = dialog.RoomBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(dialog.GetActiveRoom(), 0);

    // The room opens as the tab in front and logs on; the player's row shows the level of his
    // score 0 from the game's level file.
    OpenRoom(*tree);
    ASSERT_TRUE(SpinUntil([&] { return bar->TabCount() == 2; }, kStepBound)) << "the room tab did not open";
    QTreeWidget* users = nullptr;
    ASSERT_TRUE(SpinUntil(
        [&] {
            users = VisibleChild<QTreeWidget>(dialog, QStringLiteral("user_list_22017"));
            return users && Lists(*users, U("player"));
        },
        kStepBound))
        << "the room did not log on";
    EXPECT_TRUE(Lists(*users, U("包身工"))) << "no level name beside the player's score";
    EXPECT_EQ(dialog.GetActiveRoom(), kRoomId) << "the opened room's tab is in front";
    // The lobby's page in front, then the room's tab again, by clicks on the tabs.
    ClickTab(*bar, 0);
    EXPECT_EQ(dialog.GetActiveRoom(), 0);
    ClickTab(*bar, 1);
    EXPECT_EQ(dialog.GetActiveRoom(), kRoomId);
    Save(dialog, "room");

    // The server stops. The room's box asks to enter again; "取消" declines.
    int lostBoxes = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QDialog* box = ShownBox(kLostLink))
        {
            ++lostBoxes;
            Save(*box, "lost-link");
            if (auto* no = box->findChild<QPushButton*>(QStringLiteral("alertine_cancel")))
                no->click();
        }
    });
    answer.start(50);
    (void)server->Stop(kStepBound);
    server.reset();
    ASSERT_TRUE(SpinUntil([&] { return lostBoxes > 0; }, kStepBound)) << "no lost-link box";
    // The room closed itself and told the lobby, which dropped its tab; nothing enters again.
    ASSERT_TRUE(SpinUntil([&] { return bar->TabCount() == 1 && !dialog.Host().FindRoom(kRoomId); }, kStepBound))
        << "the room's tab stayed";
    EXPECT_EQ(dialog.GetActiveRoom(), 0);
    EXPECT_FALSE(SpinUntil([&] { return bar->TabCount() != 1; }, 1s)) << "the room was entered again";
    EXPECT_EQ(lostBoxes, 1);
    answer.stop();

    // The room again while no server listens: the failed-read notice, and its tab goes.
    OpenRoom(*tree);
    QDialog* notice = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (notice = ShownBox(kFailedRead)) != nullptr; }, kStepBound))
        << "no failed-read notice";
    Save(*notice, "failed-read");
    EXPECT_TRUE(SpinUntil([&] { return bar->TabCount() == 1 && !dialog.Host().FindRoom(kRoomId); }, kStepBound))
        << "the room's tab stayed";
    EXPECT_EQ(dialog.GetActiveRoom(), 0);
    if (auto* ok = notice->findChild<QPushButton*>(QStringLiteral("alertine_ok")))
        ok->click();
    (void)dialog.ExitLobby(false);
    EXPECT_TRUE(dialog.Ending());
}

} // namespace
