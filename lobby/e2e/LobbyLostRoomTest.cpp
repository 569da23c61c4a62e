// The room opened as a lobby tab when its server goes away, over real parts: the localserver
// program, the lobby window with its log-in window and module libraries as the Orvantis program
// builds it, and the room library, which shows its own message boxes.
//
// The road: the remembered account logs in; a double click opens the room as the tab in front
// (the lobby's active room) and its user list shows the player's level from the game's level
// file in the program folder. The server stops: the room shows the lost-link box at once (the
// closed link trips its watch), "取消" closes the room without entering again, and the lobby,
// told by the room (event 1), drops its tab. Opened again while nothing listens on its port,
// the room shows the socket's refusal and closes; opened against a server that drops the link
// before the log-on, it shows the failed-read notice and closes.
#include "lobby/e2e/RoadKit.h"

#include "lobby/core/LobbyPaths.h"
#include "outside/roomcorrasel/RoomCorrasel.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace
{

using namespace lobbye2e;
using platform::qttest::SpinUntil;

constexpr int kRoomId = 1001; // the server's room, as the tree names it
constexpr const char* kLostLink = "与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。";
constexpr const char* kRefused = "目标服务器繁忙或者没有启动！"; // the room socket's text
constexpr const char* kFailedRead = "对不起，读取游戏房间信息失败，请稍候重试，或者到其他游戏房间游戏！";

// Answers the room's message boxes (the room library shows its own) while they are open, also
// inside a box's own loop: the lost-link box with "取消", any other with "确定". Each box's text
// is kept, and a picture of it under `pictures` by name when it is one of them.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(std::function<void(QWidget&, const char*)> save) : m_save(std::move(save))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(50);
    }
    [[nodiscard]] bool Saw(const char* text) const { return std::find(texts.begin(), texts.end(), U(text)) != texts.end(); }
    [[nodiscard]] std::string Seen() const { return texts.join(QStringLiteral(" | ")).toStdString(); }
    QStringList texts;

private:
    void Tick()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
        {
            auto* box = qobject_cast<QDialog*>(window);
            auto* label = box ? box->findChild<QLabel*>(QStringLiteral("alertine_text")) : nullptr;
            if (!box || !label || !box->isVisible() || box->objectName() != QStringLiteral("alertine_box") ||
                box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            const QString message = label->property("message").toString();
            texts << message;
            const bool lost = message == U(kLostLink);
            if (lost || message == U(kFailedRead))
                m_save(*box, lost ? "lost-link" : "failed-read");
            auto* button = box->findChild<QPushButton*>(lost ? QStringLiteral("alertine_cancel") : QStringLiteral("alertine_ok"));
            if (button)
                button->click();
        }
    }

    std::function<void(QWidget&, const char*)> m_save;
    QTimer m_timer;
};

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

    // A double click on the server's room in the tree. The lobby opens rooms at most once per
    // two seconds on its own steady clock, and the double click reaches it at once: what is left
    // of two seconds since the last double click is waited out first, however fast the steps
    // between them went.
    void OpenRoom(QTreeView& tree)
    {
        const QModelIndex room = OpenTreeItem(tree, U("本地房间"));
        ASSERT_TRUE(room.isValid()) << "the area's rooms did not come";
        tree.expand(room.parent());
        tree.scrollTo(room);
        if (m_lastOpening)
        {
            const auto due = *m_lastOpening + 2100ms;
            (void)SpinUntil([&] { return std::chrono::steady_clock::now() >= due; }, 2200ms);
        }
        Click(tree, room, true);
        m_lastOpening = std::chrono::steady_clock::now();
    }

    std::optional<std::chrono::steady_clock::time_point> m_lastOpening;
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
    BoxAnswerer boxes([this](QWidget& box, const char* name) { Save(box, name); });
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
    ASSERT_TRUE(boxes.texts.isEmpty()) << boxes.Seen();

    // The server stops. The room's box asks to enter again; "取消" declines.
    const auto roomPort = static_cast<quint16>(server->Port());
    (void)server->Stop(kStepBound);
    server.reset();
    ASSERT_TRUE(SpinUntil([&] { return boxes.Saw(kLostLink); }, kStepBound)) << "boxes: " << boxes.Seen();
    // The room closed itself and told the lobby, which dropped its tab; nothing enters again.
    ASSERT_TRUE(SpinUntil([&] { return bar->TabCount() == 1 && !dialog.Host().FindRoom(kRoomId); }, kStepBound))
        << "the room's tab stayed";
    EXPECT_EQ(dialog.GetActiveRoom(), 0);
    EXPECT_FALSE(SpinUntil([&] { return bar->TabCount() != 1; }, 1s)) << "the room was entered again";
    EXPECT_EQ(boxes.texts.size(), 1) << boxes.Seen();

    // The room again while nothing listens on its port: the connection fails for good, the room
    // says so with the socket's text and its tab goes.
    OpenRoom(*tree);
    ASSERT_TRUE(SpinUntil([&] { return boxes.texts.size() == 2; }, kStepBound)) << "boxes: " << boxes.Seen();
    EXPECT_EQ(boxes.texts[1], U(kRefused));
    EXPECT_TRUE(SpinUntil([&] { return bar->TabCount() == 1 && !dialog.Host().FindRoom(kRoomId); }, kStepBound))
        << "the room's tab stayed";

    // A server that takes the link and drops it before the log-on: the room's watch tells the
    // player the room could not be read (it never logged on), and its tab goes.
    QTcpServer dropper;
    ASSERT_TRUE(dropper.listen(QHostAddress::LocalHost, roomPort)) << dropper.errorString().toStdString();
    QObject::connect(&dropper, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* link = dropper.nextPendingConnection())
            link->abort(), link->deleteLater();
    });
    OpenRoom(*tree);
    ASSERT_TRUE(SpinUntil([&] { return boxes.Saw(kFailedRead); }, kStepBound)) << "boxes: " << boxes.Seen();
    EXPECT_TRUE(SpinUntil([&] { return bar->TabCount() == 1 && !dialog.Host().FindRoom(kRoomId); }, kStepBound))
        << "the room's tab stayed";
    EXPECT_EQ(dialog.GetActiveRoom(), 0);
    EXPECT_EQ(boxes.texts.size(), 3) << boxes.Seen();
    (void)dialog.ExitLobby(false);
    EXPECT_TRUE(dialog.Ending());
}

} // namespace
