// The whole road from the log-in window to a game's result, over real parts: the localserver
// program on free ports writing the lobby's client configuration, the account remembered by the
// seeding program, the lobby window built the way the Orvantis program builds it (the same URL
// table, log-in window factory and module libraries) in this offscreen host, and the real land
// program under the dummy drivers.
//
// The road: the remembered account logs in with Enter; the tree fills from the list service; a
// double click opens the room as a tab, which logs on; a chair; land plays on trustee to the
// result; the tab closes and the close box, answered "exit" in the exit tips, ends the lobby.
// The faults: a wrong password shows the account service's text and the log-in window takes a
// retry; the server killed while the tree loads leaves the tree's failed state, and after a
// restart on the same ports its refresh button fills it; a second Orvantis with the same
// folders brings the running lobby to the front and ends.
#include "lobby/app/EndSignals.h"
#include "lobby/app/LobbyDlg.h"
#include "lobby/app/Startup.h"
#include "lobby/app/TessalyWindow.h"

#include "lobby/core/LobbyConfig.h"
#include "lobby/core/LobbyPaths.h"
#include "lobby/core/WebAddress.h"
#include "lobby/e2e/RoadKit.h"
#include "lobby/views/BulletinBar.h"
#include "lobby/views/LobbyTips.h"
#include "localserver/e2e/LocalServerProcess.h"
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "outside/ledgra/ILedgra.h"
#include "outside/roomcorrasel/RoomCorrasel.h"
#include "platform/Http.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/RuntimeFolder.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "stores/lannoret/ILannoretObj.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QPointer>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace
{

using lobbye2e::ActiveLogInWindow;
using lobbye2e::ChooseInMenu;
using lobbye2e::Click;
using lobbye2e::CloseInLoop;
using lobbye2e::FilledTree;
using lobbye2e::FindChair;
using lobbye2e::FindItem;
using lobbye2e::kStepBound;
using lobbye2e::Lists;
using lobbye2e::LogInElsewhere;
using lobbye2e::PageOverLogIn;
using lobbye2e::PanelName;
using lobbye2e::ReadOnDatabase;
using lobbye2e::RoadFixture;
using lobbye2e::RunOnDatabase;
using lobbye2e::ServerIni;
using lobbye2e::ShownLink;
using lobbye2e::U;
using lobbye2e::UrlTable;
using lobbye2e::VisibleButton;
using lobbye2e::VisibleChild;

// A game with two-second steps and trustee chairs ends well within a minute.
constexpr auto kGameBound = 180s;


// The account service's answer to a wrong password.
constexpr const char* kWrongPasswordText = "帐号或密码错误，请重新输入。";

// The player's stored games (wins and losses).
long long GamesOf(const std::string& database, int userId)
{
    return lobbye2e::NumberInDatabase(database, "SELECT wins + losses FROM totals WHERE user_id = ?", userId);
}

// A log-in window still open when `bound` runs out (a step's bound) is closed, so that the start
// it holds up returns.
void CloseTheLogInWindowAtTheBound(QTimer& bound)
{
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
        if (QWidget* window = QApplication::activeModalWidget();
            window && window->objectName() == QStringLiteral("Tessaly"))
            window->close();
    });
    bound.start(kStepBound);
}

// Whether the lobby's home page has loaded: its view shows a title other than the error page's
// and its loading animation has gone.
bool HomePageShown(QWidget& root)
{
    auto* home = root.findChild<QWidget*>(QStringLiteral("HomePage"));
    auto* view = home ? home->findChild<QWebEngineView*>() : nullptr;
    if (!view || !view->isVisible() || view->title().isEmpty() || view->title() == U("无法显示此页") ||
        view->title().startsWith(QStringLiteral("https:")))
        return false;
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->isVisible())
            return false;
    return true;
}

// Whether the home page's view, as the lobby window draws it, holds more than one colour: a page
// that has loaded is drawn a moment later, and until then the view shows one plain colour.
bool HomePagePainted(QWidget& root)
{
    auto* home = root.findChild<QWidget*>(QStringLiteral("HomePage"));
    auto* view = home ? home->findChild<QWebEngineView*>() : nullptr;
    if (!view || !view->isVisible())
        return false;
    // Inside its edges, which the pane's fold button overlaps.
    const QRect inner = QRect(view->mapTo(&root, QPoint(0, 0)), view->size()).adjusted(16, 16, -16, -16);
    return !inner.isEmpty() && platform::qttest::HoldsMoreThanOneColour(root.grab(inner).toImage());
}

// Whether the mouse finds `widget` at its centre, or at `at` of it: nothing lies over it there.
bool OnTop(QWidget& root, QWidget& widget, std::optional<QPoint> at = {})
{
    QWidget* top = root.childAt(widget.mapTo(&root, at.value_or(widget.rect().center())));
    return top && (top == &widget || widget.isAncestorOf(top));
}

// The lobby's bulletin bar once it shows, or null.
QWidget* ShownBulletinBar(QWidget& root)
{
    for (QWidget* child : root.findChildren<QWidget*>())
        if (auto* bar = dynamic_cast<lobbyviews::CClientMessageShowDlg*>(child); bar && bar->isVisible())
            return bar;
    return nullptr;
}

// Enter as a person presses it: to the focused widget of the active window `window` (the
// window itself when nothing in it has the focus). The object name of the receiver.
QString PressEnter(QWidget& window)
{
    window.activateWindow();
    QCoreApplication::processEvents();
    QWidget* target = lobbye2e::KeyTarget(window);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    return target->objectName();
}

// Drives the log-in window while its modal loop runs: once the window takes input (the version
// answer has come), Enter with what it shows (or with `account` and `password` typed in, and
// "自动登录" ticked when asked); after a refusal, `retryPassword` typed in and Enter again. The
// first picture of the window is kept as `picture`.
class LogonDriver
{
public:
    LogonDriver(alertine::ScriptedAlertine& boxes, std::function<void(QWidget&)> picture)
        : m_boxes(boxes), m_picture(std::move(picture))
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start();
    }
    std::string account, password; // typed in before the first Enter when set
    bool autoLogon = false;        // "自动登录" ticked before the first Enter
    std::string retryPassword;
    int enters = 0;
    QStringList receivers;         // the widgets the Enter keys went to

private:
    void Tick()
    {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || !window->isVisible() || window->objectName() != QStringLiteral("Tessaly"))
            return;
        auto* combo = VisibleChild<QComboBox>(*window);
        auto* pass = window->findChild<QLineEdit*>(QStringLiteral("c25011")); // the password
        // The inputs are locked while the window waits for the version answer or a log-in runs.
        if (!combo || !pass || !pass->isEnabled())
            return;
        if (enters == 0 && !account.empty())
        {
            combo->setEditText(QString::fromStdString(account));
            pass->setText(QString::fromStdString(password));
            account.clear();
        }
        if (enters == 0 && autoLogon)
            if (auto* box = window->findChild<QCheckBox*>(QStringLiteral("c25007")); box && !box->isChecked())
                box->click();
        if (combo->currentText().isEmpty() || pass->text().isEmpty())
            return;
        if (enters > 0)
        {
            // Pressed already: only a refusal (the inputs open again, a box told why) goes on.
            if (m_boxes.Boxes().size() == m_boxesSeen || retryPassword.empty())
                return;
            pass->setText(QString::fromStdString(retryPassword));
            retryPassword.clear();
        }
        m_boxesSeen = m_boxes.Boxes().size();
        if (enters == 0 && m_picture)
            m_picture(*window);
        receivers << PressEnter(*window);
        ++enters;
    }

    alertine::ScriptedAlertine& m_boxes;
    std::function<void(QWidget&)> m_picture;
    QTimer m_timer;
    std::size_t m_boxesSeen = 0;
};

// The individual-info panel's button `id`, and the nickname it shows.
QPushButton* PanelButton(QWidget& lobby, int id)
{
    return lobby.findChild<QPushButton*>(QStringLiteral("c%1").arg(id));
}

// "更多详细" -> "更改用户", "确定" on the question once it shows (its text into `question` when
// given); true once `done` holds.
bool ChangeOfUserConfirmed(QWidget& lobby, const std::function<bool()>& done, QString* question = nullptr)
{
    QTimer confirm;
    confirm.setInterval(50);
    QObject::connect(&confirm, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        auto* ok = box ? box->findChild<QPushButton*>(QStringLiteral("alertine_ok")) : nullptr;
        if (!ok || !ok->isVisible())
            return;
        if (question)
            for (QLabel* label : box->findChildren<QLabel*>())
                *question += label->text();
        confirm.stop();
        ok->click();
    });
    confirm.start();
    ChooseInMenu(U("更改用户"), [&] { PanelButton(lobby, 6036)->click(); });
    return platform::qttest::SpinUntil(done, kStepBound);
}

// The room tab's close button; true once the tab has gone.
void CloseRoomTab(orvantis::CLobbyDlg& dialog)
{
    auto* close = VisibleChild<QPushButton>(dialog, QStringLiteral("Tab_Button_Close"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 1; }, kStepBound))
        << "the room tab stayed";
}

// The filled tree and the local room in it, in sight (the area opened by a click once a second
// until its rooms come); false when they do not come. Found anew each time: a log-in reloads
// the lists.
bool FindRoom(QWidget& dialog, QTreeView*& tree, QModelIndex& room)
{
    int ticks = 0;
    const bool found = platform::qttest::SpinUntil(
        [&] {
            tree = FilledTree(dialog);
            if (!tree)
                return false;
            room = FindItem(*tree->model(), U("本地房间"));
            if (!room.isValid() && ++ticks % 50 == 1)
                for (int row = 0; row < tree->model()->rowCount(); ++row)
                    Click(*tree, tree->model()->index(row, 0), false);
            return room.isValid();
        },
        kStepBound);
    if (found)
    {
        tree->expand(room.parent());
        tree->scrollTo(room);
    }
    return found;
}

// A double click on the room opens its tab, whose user list shows `name`. The lists load
// again after a log-in: a double click that came before they were in is given again.
bool EntersAs(orvantis::CLobbyDlg& dialog, const QString& name)
{
    const auto until = std::chrono::steady_clock::now() + kStepBound;
    bool opened = false;
    while (!opened && std::chrono::steady_clock::now() < until)
    {
        QTreeView* tree = nullptr;
        QModelIndex room;
        if (!FindRoom(dialog, tree, room))
            return false;
        (void)platform::qttest::SpinUntil([] { return false; }, 2100ms); // one room opening per two seconds
        if (!FindRoom(dialog, tree, room))
            return false;
        Click(*tree, room, true);
        opened = platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 2; }, 3s);
    }
    return opened && platform::qttest::SpinUntil(
                         [&] {
                             auto* users = VisibleChild<QTreeWidget>(dialog, QStringLiteral("user_list_22017"));
                             return users && Lists(*users, name);
                         },
                         kStepBound);
}

// The room's chat bar as a person uses it: a click into the message box, words with a space typed
// and Enter, each key to the widget that has the focus; the room chat box shows the line the
// server sends back, and the box is empty again.
void ChatInTheRoom(QWidget& lobby)
{
    auto* message = VisibleChild<QComboBox>(lobby, QStringLiteral("message_combobox"));
    ASSERT_TRUE(message && message->lineEdit()) << "no message box in the room";
    lobby.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&lobby));
    QTest::mouseClick(message->lineEdit(), Qt::LeftButton);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hello table"));
    EXPECT_EQ(message->currentText(), QStringLiteral("hello table"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] {
            for (QTextBrowser* box : lobby.findChildren<QTextBrowser*>())
                if (box->isVisible() && box->toPlainText().contains(QStringLiteral("hello table")))
                    return true;
            return false;
        },
        kStepBound))
        << "the line did not come back to the room chat box";
    EXPECT_TRUE(message->currentText().isEmpty());
}

// The two accounts the change-of-user cases log in by turns: ids and passwords.
struct TwoAccounts
{
    std::pair<unsigned, std::string> first;
    std::pair<unsigned, std::string> second;
};

// The road's cases, with the steps several of them share.
class LobbyRoadCases : public RoadFixture
{
protected:
    using RoadFixture::RoadFixture;

    void AddTwoAccounts(TwoAccounts& accounts)
    {
        accounts.first = AddAccount("player");
        ASSERT_NE(accounts.first.first, 0u) << accounts.first.second;
        accounts.second = AddAccount("second");
        ASSERT_NE(accounts.second.first, 0u) << accounts.second.second;
    }

    // The remembered account logs in through the log-in window; the lobby shows at `width` x `height`.
    void LogInAndShow(orvantis::CLobbyDlg& dialog, int width, int height)
    {
        dialog.resize(width, height);
        {
            LogonDriver driver(m_boxes, nullptr);
            ASSERT_TRUE(dialog.StartModules()) << "the log-in did not succeed";
        }
        dialog.show();
    }
};

class LobbyRoad : public LobbyRoadCases
{
protected:
    LobbyRoad() : LobbyRoadCases("lobby-e2e") {}
};

TEST_F(LobbyRoad, FromTheLogInWindowToAResult)
{
    const auto [userId, password] = AddAccount("player");
    ASSERT_NE(userId, 0u) << password;
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";

    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    dialog.resize(1024, 700);

    // Inside the log-in window's own loop: the remembered account with Enter, pressed where the
    // window puts the focus.
    {
        LogonDriver driver(m_boxes, [this](QWidget& window) { Save(window, "login"); });
        ASSERT_TRUE(dialog.StartModules()) << "the log-in did not succeed";
        EXPECT_EQ(driver.enters, 1);
        EXPECT_EQ(driver.receivers, QStringList{QStringLiteral("c25011")}) << "Enter went to the password box";
    }
    // A member logged in: the lobby remembers that one has.
    {
        lobby::LobbyConfig config;
        lobby::ReadLobbyConfig(config, lobby::CClientConfig::ForCurrentUser(), lobby::LobbyFoldersOf().local);
        EXPECT_TRUE(config.logonUser);
    }
    dialog.show();
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return HomePageShown(dialog); }, kStepBound))
        << "the home page did not load";
    // The bulletins come: their bar has a band of its own above the tabs, the page's header stays
    // uncovered.
    QWidget* bulletins = nullptr;
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return (bulletins = ShownBulletinBar(dialog)) != nullptr; }, kStepBound))
        << "no bulletin bar";
    EXPECT_TRUE(bulletins && !bulletins->geometry().intersects(dialog.RoomBar()->GetHwnd()->geometry()))
        << "the bulletin bar lies over the tabs";
    auto* home = dialog.findChild<QWidget*>(QStringLiteral("HomePage"));
    auto* view = home ? home->findChild<QWebEngineView*>() : nullptr;
    EXPECT_TRUE(view && OnTop(dialog, *view, QPoint(view->width() / 2, 10))) << "the home page's header is covered";

    // The tree fills from the list service; the area's rooms come when it is opened.
    QTreeView* tree = nullptr;
    QModelIndex room;
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return (tree = FilledTree(dialog)) != nullptr; }, kStepBound))
        << "the game tree was not filled";
    ASSERT_TRUE(FindRoom(dialog, tree, room)) << "the area's rooms did not come";
    // The tree's page is the one shown (the web-game list, the second tab, stays behind it), and
    // the quick-entry button of the area carries its caption.
    EXPECT_TRUE(OnTop(dialog, *tree->viewport())) << "the tree is covered";
    const QPoint area = tree->visualRect(room.parent()).center();
    QMouseEvent hover(QEvent::MouseMove, area, tree->viewport()->mapToGlobal(area), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &hover);
    QPushButton* quick = VisibleChild<QPushButton>(*tree->viewport());
    ASSERT_NE(quick, nullptr) << "no quick-entry button on the area";
    EXPECT_FALSE(quick->text().isEmpty());
    // The clicks opened the area's game page in the home view.
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return HomePageShown(dialog); }, kStepBound))
        << "the game page did not load";
    Save(dialog, "lobby");

    // A double click opens the room as a tab; it logs on: the player is in its list.
    Click(*tree, room, true);
    ASSERT_NE(dialog.RoomBar(), nullptr);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 2; }, kStepBound))
        << "the room tab did not open";
    ASSERT_NO_FATAL_FAILURE(WaitForTheRoomsLogOn(dialog));
    // Nothing lies over the room's buttons.
    for (const char* name : {"room_btn_join", "Tab_Button_Close"})
    {
        QPushButton* button = VisibleChild<QPushButton>(dialog, QString::fromLatin1(name));
        EXPECT_TRUE(button && OnTop(dialog, *button)) << name << " is covered";
    }
    Save(dialog, "room");
    ChatInTheRoom(dialog);

    // A chair of the first table: land starts and plays on trustee to the result, which the
    // server stores.
    const auto [tables, chair] = FindChair(dialog);
    ASSERT_NE(tables, nullptr) << "no free chair under the mouse";
    Click(*tables, chair, false);
    // The game's 帮助 while the hand runs (the request the room makes for land's button): the help
    // page comes in its own window, and goes when the game has ended.
    const std::string playing = m_shots + "/land_play.bmp";
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return ::access(playing.c_str(), R_OK) == 0; }, kGameBound))
        << "the hand did not start";
    const tagUrlRequest help{23, 0, 1, 0};
    EXPECT_EQ(dialog.OpenUrl(&help, nullptr, true), 1);
    QPointer<QWidget> helpPage;
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] {
            helpPage = dialog.findChild<QWidget*>(QStringLiteral("GamePage"));
            return helpPage && helpPage->isVisible();
        },
        kStepBound))
        << "no help page";
    const auto played = [&, id = userId] { return GamesOf(m_database, static_cast<int>(id)) >= 1; };
    ASSERT_TRUE(platform::qttest::SpinUntil(played, kGameBound))
        << "no game was played to the end";
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return !helpPage || !helpPage->isVisible(); }, kGameBound))
        << "the help page stayed after its game had closed";
    // The room told the lobby whom the player sat with: a computer player, not himself.
    const std::optional<tagRoomPresence> met = dialog.LastRoomPresence();
    ASSERT_TRUE(met) << "the room told the lobby of no player at the table";
    EXPECT_EQ(met->kind, 1);
    EXPECT_NE(met->roomId, static_cast<std::int32_t>(userId));
    EXPECT_NE(met->text1[0], 0) << "the nickname";
    const std::string bmp = m_shots + "/land_result.bmp";
    if (platform::qttest::SpinUntil([&] { return ::access(bmp.c_str(), R_OK) == 0; }, 10s))
    {
        const QString folder = platform::qttest::OutputFolder(QStringLiteral("lobby-e2e"));
        if (!folder.isEmpty())
            (void)QImage(QString::fromStdString(bmp)).save(folder + "/result.png");
    }

    // The tab's close.
    CloseRoomTab(dialog);

    // "更多详细" -> "更改用户" -> "确定": the log-in window comes from the panel; the second
    // account logs in there, with "自动登录" ticked.
    const auto [secondId, secondPassword] = AddAccount("second");
    ASSERT_NE(secondId, 0u) << secondPassword;
    {
        LogonDriver driver(m_boxes, [this](QWidget& window) { Save(window, "login-from-panel"); });
        driver.account = "second";
        driver.password = secondPassword;
        driver.autoLogon = true;
        // The panel's own question box: "确定".
        QString question;
        // Neither the menu, the question nor the log-in window runs a loop of its own inside the
        // panel's command: the click returns, and each step comes from the event loop.
        EXPECT_TRUE(ChangeOfUserConfirmed(dialog, [&] { return driver.enters == 1; }, &question))
            << "no log-in window from the panel";
        EXPECT_TRUE(question.contains(U("您确认要退出，更换其他帐号登录？"))) << question.toStdString();
    }
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return PanelName(dialog) == U("second"); }, kStepBound))
        << "the panel shows " << PanelName(dialog).toStdString();
    EXPECT_TRUE(EntersAs(dialog, U("second")))
        << "the room did not show the second account (rooms " << dialog.Host().RoomCount() << ", tabs "
        << dialog.RoomBar()->TabCount() << ", last box "
        << (m_boxes.Boxes().empty() ? std::string() : m_boxes.Boxes().back().text) << ")";
    Save(dialog, "lobby-changed-user");
    ASSERT_EQ(dialog.Host().RoomIds().size(), 1u);
    const int roomId = dialog.Host().RoomIds().front(); // the tree's node of the local room
    CloseRoomTab(dialog);

    // The service logs the user out: the room asks "您还未登录，是否现在登录", the panel offers
    // "重新登录", which brings the log-in window back.
    auto* service = static_cast<ILedgraObj*>(dialog.QueryInterface(&IID_ILedgraObj, VER_ILedgraObj));
    ASSERT_NE(service, nullptr);
    // A member is logged in: both notices are taken, and the lobby keeps the last room notice.
    EXPECT_TRUE(dialog.NotifyPresence(0)) << "a member is logged in";
    EXPECT_TRUE(dialog.NotifyPresence(1)) << "a member is logged in";
    tagRoomPresence other = *met;
    other.kind = 0;
    EXPECT_TRUE(dialog.NotifyRoomPresence(&other)) << "a member is logged in";
    ASSERT_TRUE(dialog.LastRoomPresence());
    EXPECT_EQ(dialog.LastRoomPresence()->kind, 0);
    EXPECT_TRUE(dialog.NotifyRoomPresence(&*met)) << "a member is logged in";
    EXPECT_EQ(dialog.LastRoomPresence()->kind, 1);
    EXPECT_FALSE(dialog.NotifyRoomPresence(nullptr));
    ASSERT_TRUE(service->Logout());
    EXPECT_FALSE(dialog.NotifyRoomPresence(&*met)) << "nobody is logged in";
    EXPECT_FALSE(dialog.NotifyPresence(0));
    ASSERT_TRUE(FindRoom(dialog, tree, room));
    (void)platform::qttest::SpinUntil([] { return false; }, 2100ms); // one room opening per two seconds
    m_boxes.Answer(alertine::kResultYes);
    Click(*tree, room, true);
    ASSERT_FALSE(m_boxes.ModalBoxes().empty());
    EXPECT_EQ(m_boxes.ModalBoxes().back().text, "您还未登录，是否现在登录");
    QPushButton* relogon = PanelButton(dialog, 6035);
    // The answer comes from the event loop, after the click.
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return relogon && relogon->isVisible(); }, kStepBound))
        << "no \"重新登录\" on the panel";
    {
        LogonDriver driver(m_boxes, nullptr);
        driver.autoLogon = true; // the last log-in before the next start keeps the account
        relogon->click();
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return driver.enters == 1; }, kStepBound))
            << "\"重新登录\" opened no log-in window";
    }
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return PanelName(dialog) == U("second") && !relogon->isVisible(); },
                                            kStepBound));
    EXPECT_EQ(service->GetState(), kLedgraStateLoggedIn);

    // Logged out again, a room entered the way a match's sign-up enters it (posted, then a
    // timer): the question does not wait inside that timer. The timer returns with it open and
    // nothing done; "确定" then opens the log-in window, once.
    ASSERT_TRUE(service->Logout());
    (void)platform::qttest::SpinUntil([] { return false; }, 2100ms); // one room opening per two seconds
    m_boxes.HoldQuestions(true);
    const std::size_t boxesBefore = m_boxes.Boxes().size();
    dialog.EnterRoom(roomId);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return m_boxes.HeldQuestions() == 1; }, kStepBound))
        << "the question waited inside the timer (or never came)";
    ASSERT_EQ(m_boxes.Boxes().size(), boxesBefore + 1);
    EXPECT_EQ(m_boxes.Boxes().back().text, "您还未登录，是否现在登录");
    EXPECT_FALSE(m_boxes.Boxes().back().waits);
    (void)platform::qttest::SpinUntil([] { return false; }, 300ms);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "something opened before the answer";
    m_boxes.HoldQuestions(false);
    {
        LogonDriver driver(m_boxes, nullptr);
        driver.autoLogon = true;
        ASSERT_TRUE(m_boxes.AnswerHeld(alertine::kResultYes));
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return driver.enters == 1; }, kStepBound))
            << "the answer opened no log-in window";
        EXPECT_TRUE(platform::qttest::SpinUntil(
            [&] { return service->GetState() == kLedgraStateLoggedIn && PanelName(dialog) == U("second"); }, kStepBound));
        (void)platform::qttest::SpinUntil([] { return false; }, 300ms);
        EXPECT_EQ(driver.enters, 1);
    }
    EXPECT_EQ(m_boxes.Boxes().size(), boxesBefore + 1) << "asked again: " << m_boxes.Boxes().back().text;

    // The close box ends the lobby.
    bool tips = false;
    EXPECT_EQ(CloseInLoop(dialog, tips), 0);
    EXPECT_TRUE(tips) << "the exit tips did not ask";
    EXPECT_TRUE(dialog.Ending());
    EXPECT_FALSE(dialog.isVisible());

    // The next start logs in by itself: "自动登录" was ticked.
    orvantis::CLobbyDlg next(Options(table.Get()));
    next.resize(1024, 700);
    QTimer bound; // a log-in window left waiting for a click is closed, failing the start
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            window->reject();
    });
    bound.start(kStepBound);
    ASSERT_TRUE(next.StartModules()) << "the automatic log-in did not happen";
    EXPECT_TRUE(bound.isActive());
    EXPECT_EQ(PanelName(next), U("second"));
}

namespace
{

// The web views the lobby window holds now, its own pages and those of its tabs.
int WebViews(QWidget& lobby)
{
    return static_cast<int>(lobby.findChildren<QWebEngineView*>().size());
}

// The web-game list's game `name` with a double click, the list's tab in front (and the left pane
// shown again when a room tab took it away).
// The left pane's tab `caption` in front, the pane shown again first when a room tab in front
// took it away.
void LeftTab(orvantis::CLobbyDlg& dialog, const QString& caption)
{
    if (!VisibleButton(dialog, caption))
        if (auto* pane = dialog.findChild<QPushButton*>(QStringLiteral("hide_show_btn_1003")))
            pane->click();
    if (QPushButton* tab = VisibleButton(dialog, caption))
        tab->click();
}

void StartWebGameFromTheList(orvantis::CLobbyDlg& dialog, const QString& name)
{
    LeftTab(dialog, U("网页游戏"));
    if (QPushButton* tab = VisibleButton(dialog, U("网页游戏")))
        tab->click();
    QListWidget* list = nullptr;
    QListWidgetItem* item = nullptr;
    std::string seen;
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] {
            seen.clear();
            for (QListWidget* l : dialog.findChildren<QListWidget*>())
            {
                seen += (l->isVisible() ? " visible list of " : " hidden list of ") + std::to_string(l->count());
                for (int row = 0; l->isVisible() && row < l->count(); ++row)
                    if (l->item(row)->text().contains(name))
                        list = l, item = l->item(row);
            }
            return item != nullptr;
        },
        kStepBound))
        << "the web-game list shows no " << name.toStdString() << ":" << seen;
    Click(*list->viewport(), list->visualItemRect(item).center(), true);
}

} // namespace

// A change of user tears down the account's tabs: a room tab and a web-game tab open, and every
// change of user (menu, question, the log-in window from the panel) closes both and leaves the
// lobby window painting its home page, many times over with two accounts in turn.
TEST_F(LobbyRoad, ChangesOfUserWithARoomAndAWebGameOpen)
{
    TwoAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(AddTwoAccounts(accounts));
    const auto& [firstId, firstPassword] = accounts.first;
    const auto& [secondId, secondPassword] = accounts.second;
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1280, 800));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return HomePageShown(dialog); }, kStepBound))
        << "the home page did not load";
    const int ownViews = WebViews(dialog);

    const int rounds = 6;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE("change of user " + std::to_string(round + 1));
        // The room tab.
        LeftTab(dialog, U("休闲对战"));
        QTreeView* tree = nullptr;
        QModelIndex room;
        ASSERT_TRUE(FindRoom(dialog, tree, room)) << "the area's rooms did not come";
        (void)platform::qttest::SpinUntil([] { return false; }, 2100ms); // one room opening per two seconds
        ASSERT_TRUE(FindRoom(dialog, tree, room));
        Click(*tree, room, true);
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 2; }, kStepBound))
            << "the room tab did not open";
        // The web game's tab, its page loaded and painted.
        StartWebGameFromTheList(dialog, U("翻牌配对"));
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 3; }, kStepBound))
            << "the web game's tab did not open";
        QWidget* gamePage = dialog.RoomBar()->CurrentPage();
        ASSERT_NE(gamePage, nullptr);
        auto* game = gamePage->findChild<QWebEngineView*>();
        ASSERT_NE(game, nullptr);
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return game->title().contains(U("翻牌配对")); }, kStepBound))
            << "the web game's page did not load: " << game->title().toStdString();
        if (round == 0)
            Save(dialog, "tabs-before-change");
        EXPECT_GT(WebViews(dialog), ownViews);

        // "更多详细" -> "更改用户" -> "确定", and the other account in the log-in window.
        const bool second = PanelName(dialog) != U("second"); // the other account each time
        LogonDriver driver(m_boxes, nullptr);
        driver.account = second ? "second" : "player";
        driver.password = second ? secondPassword : firstPassword;
        ASSERT_TRUE(ChangeOfUserConfirmed(dialog, [&] { return driver.enters == 1; }))
            << "no log-in window from the panel";
        const QString name = U(second ? "second" : "player");
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return PanelName(dialog) == name; }, kStepBound))
            << "the panel shows " << PanelName(dialog).toStdString();
        // Both tabs of the account that left are gone, with their web views; the lobby shows and
        // paints its home page.
        EXPECT_TRUE(platform::qttest::SpinUntil(
            [&] { return dialog.RoomBar()->TabCount() == 1 && WebViews(dialog) == ownViews; }, kStepBound))
            << "tabs " << dialog.RoomBar()->TabCount() << ", web views " << WebViews(dialog) << " of " << ownViews;
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return HomePageShown(dialog); }, kStepBound));
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return HomePagePainted(dialog); }, kStepBound))
            << "the home page loaded but was not drawn";
    }
    Save(dialog, "after-changes-of-user");
    EXPECT_FALSE(dialog.Ending());
}

namespace
{

// The road on a desktop of its own (an X server the test command starts), where windows that hold
// web views compose through the GPU; on the offscreen platform of the other cases they draw in
// software, and what lies on that path does not show.
class LobbyOnScreen : public LobbyRoadCases
{
protected:
    LobbyOnScreen() : LobbyRoadCases("lobby-on-screen") {}
};

// "更多详细" -> "更改用户" -> "确定": the log-in window from the panel, once it shows.
QWidget* LogInWindowFromThePanel(orvantis::CLobbyDlg& dialog)
{
    QWidget* window = nullptr;
    (void)ChangeOfUserConfirmed(dialog, [&] {
        window = QApplication::activeModalWidget();
        return window && window->isVisible() && window->objectName() == QStringLiteral("Tessaly");
    });
    return window && window->objectName() == QStringLiteral("Tessaly") ? window : nullptr;
}

// Whether the screen shows a picture of `window`, not a blank area: more than one colour where
// the window lies.
bool OnTheScreen(QWidget& window)
{
    QScreen* screen = window.screen();
    if (!screen || !window.isVisible())
        return false;
    return platform::qttest::HoldsMoreThanOneColour(
        screen->grabWindow(0, window.x(), window.y(), window.width(), window.height()).toImage());
}

} // namespace

// A change of user opens the log-in window again. The registration form is a window of the log-in
// window's own and holds a web view: once it has been open, the log-in window, closed by the
// log-in that followed and shown again by the next change of user, is painted on the screen and
// takes the next log-in (its first paint used to end the lobby).
TEST_F(LobbyOnScreen, TheLogInWindowComesBackAfterItsRegistrationForm)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server: test_lobby_e2e_on_screen runs it on one of its own";
    TwoAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(AddTwoAccounts(accounts));
    const auto& [firstId, firstPassword] = accounts.first;
    const auto& [secondId, secondPassword] = accounts.second;
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1024, 700));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return HomePageShown(dialog); }, kStepBound))
        << "the home page did not load";

    // The first change of user: "申请帐号" -> "2.用户名注册" opens the registration form with its
    // page; the form is closed, "返回", and the second account logs in.
    QWidget* logIn = LogInWindowFromThePanel(dialog);
    ASSERT_NE(logIn, nullptr) << "no log-in window from the panel";
    auto* apply = logIn->findChild<QWidget*>(QStringLiteral("c25012"));
    ASSERT_NE(apply, nullptr);
    QTest::mouseClick(apply, Qt::LeftButton);
    auto* panel = logIn->findChild<QWidget*>(QStringLiteral("AccountPanel"));
    ASSERT_TRUE(panel && panel->isVisible()) << "\"申请帐号\" showed no choices";
    auto* byName = panel->findChild<QWidget*>(QStringLiteral("c25040"));
    ASSERT_NE(byName, nullptr);
    QTest::mouseClick(byName, Qt::LeftButton);
    auto* form = logIn->findChild<QDialog*>(QStringLiteral("RegistrationForm"));
    ASSERT_NE(form, nullptr) << "\"2.用户名注册\" opened no form";
    auto* page = form->findChild<QWebEngineView*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return form->isVisible() && !page->title().isEmpty(); }, kStepBound))
        << "the registration page did not load";
    Save(*form, "registration-form");
    form->close();
    if (auto* back = panel->findChild<QPushButton*>(QStringLiteral("back")))
        back->click();
    {
        LogonDriver driver(m_boxes, nullptr);
        driver.account = "second";
        driver.password = secondPassword;
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return driver.enters == 1; }, kStepBound))
            << "the log-in window took no log-in";
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return PanelName(dialog) == U("second"); }, kStepBound))
            << "the panel shows " << PanelName(dialog).toStdString();
    }
    ASSERT_FALSE(logIn->isVisible());

    // The second change of user shows the same log-in window again: on the screen, and the first
    // account logs in there.
    ASSERT_EQ(LogInWindowFromThePanel(dialog), logIn);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(logIn, 10000));
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return OnTheScreen(*logIn); }, kStepBound))
        << "the log-in window is not on the screen";
    Save(*logIn, "log-in-window-again");
    {
        LogonDriver driver(m_boxes, nullptr);
        driver.account = "player";
        driver.password = firstPassword;
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return driver.enters == 1; }, kStepBound))
            << "the log-in window took no log-in";
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return PanelName(dialog) == U("player"); }, kStepBound))
            << "the panel shows " << PanelName(dialog).toStdString();
    }
    EXPECT_FALSE(dialog.Ending());
}

namespace
{

// The room's open box whose message is `text` (the room library shows real boxes), or null.
QDialog* RoomBoxWithText(const QString& text)
{
    for (QWidget* window : QApplication::topLevelWidgets())
    {
        auto* box = qobject_cast<QDialog*>(window);
        auto* label = box ? box->findChild<QLabel*>(QStringLiteral("alertine_text")) : nullptr;
        if (label && box->isVisible() && box->objectName() == QStringLiteral("alertine_box") &&
            label->property("message").toString() == text)
            return box;
    }
    return nullptr;
}

// "更多详细" -> "更改用户" -> "确定", and `account` logs in in the log-in window.
void ChangeUser(orvantis::CLobbyDlg& dialog, alertine::ScriptedAlertine& boxes, const char* account,
                const std::string& password, std::function<void(QWidget&)> atLogInWindow = nullptr)
{
    LogonDriver driver(boxes, std::move(atLogInWindow));
    driver.account = account;
    driver.password = password;
    ASSERT_TRUE(ChangeOfUserConfirmed(dialog, [&] { return driver.enters == 1; }))
        << "no log-in window from the panel";
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return PanelName(dialog) == U(account); }, kStepBound))
        << "the panel shows " << PanelName(dialog).toStdString();
}

// The room's open box whose message holds `part`, or null.
QDialog* RoomBoxContaining(const QString& part)
{
    for (QWidget* window : QApplication::topLevelWidgets())
    {
        auto* box = qobject_cast<QDialog*>(window);
        auto* label = box ? box->findChild<QLabel*>(QStringLiteral("alertine_text")) : nullptr;
        if (label && box->isVisible() && box->objectName() == QStringLiteral("alertine_box") &&
            label->property("message").toString().contains(part))
            return box;
    }
    return nullptr;
}

// The log-in window when it is open, or null.
QWidget* OpenLogInWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == QStringLiteral("Tessaly"))
            return window;
    return nullptr;
}

} // namespace

// A change of user asks the account's rooms before the account goes. Between hands the room's
// task question comes at once, with no log-in window: "取消" keeps the room and the account
// logged in; "确定" closes the room, and only then does the log-in window come, with no room of
// the account that left behind it. During a running hand the room refuses with its notice, and
// the account, the room and the game stay: the hand goes on to its result.
TEST_F(LobbyRoad, AChangeOfUserAsksTheRoomsFirst)
{
    TwoAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(AddTwoAccounts(accounts));
    std::string ini = ServerIni({});
    const std::size_t tasks = ini.find("gameTasks=0");
    ASSERT_NE(tasks, std::string::npos);
    ini.replace(tasks, 11, "gameTasks=1"); // the players have tasks: the room asks before it lets go
    ASSERT_TRUE(m_home.Write("server/road.ini", ini));
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1024, 700));
    auto* service = static_cast<ILedgraObj*>(dialog.QueryInterface(&IID_ILedgraObj, VER_ILedgraObj));
    ASSERT_NE(service, nullptr);
    // The remembered account logs in first; the other one after the change of user.
    const bool secondFirst = PanelName(dialog) == U("second");
    const QString first = U(secondFirst ? "second" : "player");
    const char* next = secondFirst ? "player" : "second";
    const auto& [nextId, nextPassword] = secondFirst ? accounts.first : accounts.second;
    ASSERT_TRUE(EntersAs(dialog, first)) << "the room did not open";
    const QString taskQuestion = U("确定要离开房间吗？");
    const auto kept = [&](const QString& name) {
        EXPECT_EQ(OpenLogInWindow(), nullptr) << "the log-in window came";
        EXPECT_EQ(dialog.Host().RoomCount(), 1u) << "the room went";
        EXPECT_EQ(dialog.RoomBar()->TabCount(), 2);
        EXPECT_EQ(PanelName(dialog), name);
        EXPECT_EQ(service->GetState(), kLedgraStateLoggedIn) << "the account went";
    };

    // "取消" on the room's task question: everything stays.
    QPointer<QDialog> question;
    ASSERT_TRUE(ChangeOfUserConfirmed(dialog, [&] { return (question = RoomBoxContaining(taskQuestion)) != nullptr; }))
        << "the room asked nothing";
    EXPECT_EQ(OpenLogInWindow(), nullptr) << "the log-in window came before the room's question was answered";
    Save(dialog, "change-of-user-task-question");
    auto* cancel = question->findChild<QPushButton*>(QStringLiteral("alertine_cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return question.isNull() || !question->isVisible(); }, kStepBound));
    (void)platform::qttest::SpinUntil([] { return false; }, 500ms); // whatever the answer leads to
    kept(first);

    // "确定": the room closes, then the log-in window comes with no room behind it.
    ASSERT_TRUE(ChangeOfUserConfirmed(dialog, [&] { return (question = RoomBoxContaining(taskQuestion)) != nullptr; }))
        << "the room asked nothing the second time";
    EXPECT_EQ(OpenLogInWindow(), nullptr);
    std::size_t roomsBehind = 99;
    int tabsBehind = 99;
    {
        LogonDriver driver(m_boxes, [&](QWidget&) {
            roomsBehind = dialog.Host().RoomCount();
            tabsBehind = dialog.RoomBar()->TabCount();
        });
        driver.account = next;
        driver.password = nextPassword;
        auto* ok = question->findChild<QPushButton*>(QStringLiteral("alertine_ok"));
        ASSERT_NE(ok, nullptr);
        ok->click();
        ASSERT_TRUE(platform::qttest::SpinUntil([&] { return driver.enters == 1; }, kStepBound))
            << "no log-in window after the room closed";
    }
    EXPECT_EQ(roomsBehind, 0u) << "the log-in window stood over the room of the account that left";
    EXPECT_EQ(tabsBehind, 1);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return PanelName(dialog) == U(next); }, kStepBound))
        << "the panel shows " << PanelName(dialog).toStdString();

    // A running hand: the room refuses, and the hand goes on.
    ASSERT_TRUE(EntersAs(dialog, U(next))) << "the room did not open for the other account";
    const auto [tables, chair] = FindChair(dialog);
    ASSERT_NE(tables, nullptr) << "no free chair under the mouse";
    Click(*tables, chair, false);
    const std::string playing = m_shots + "/land_play.bmp";
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return ::access(playing.c_str(), R_OK) == 0; }, kGameBound))
        << "the hand did not start";
    QPointer<QDialog> refusal;
    ASSERT_TRUE(ChangeOfUserConfirmed(dialog, [&] {
        return (refusal = RoomBoxWithText(U("你正在游戏中不能退出游戏房间！请先退出游戏！"))) != nullptr;
    })) << "the room did not refuse";
    Save(dialog, "change-of-user-refused-in-a-hand");
    kept(U(next));
    if (auto* ok = refusal->findChild<QPushButton*>(QStringLiteral("alertine_ok")))
        ok->click();
    EXPECT_TRUE(platform::qttest::SpinUntil([&, id = nextId] { return GamesOf(m_database, static_cast<int>(id)) >= 1; },
                                            kGameBound))
        << "the hand did not go on to its result";
    kept(U(next));
}

// The room closes with a notice telling why (its data could not be read: the server took the
// link and dropped it). The notice stands over the lobby and stays when the room's tab has gone;
// the change of user that follows takes it away with the account it was shown for.
TEST_F(LobbyRoad, ANoticeOfAClosedRoomGoesWithTheAccount)
{
    TwoAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(AddTwoAccounts(accounts));
    const std::string& secondPassword = accounts.second.second;
    std::map<std::string, int> ports;
    std::unique_ptr<e2e::LocalServerProcess> server = StartServer(&ports);
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    ports["room"] = server->Port();
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1024, 700));
    QTreeView* tree = nullptr;
    QModelIndex room;
    ASSERT_TRUE(FindRoom(dialog, tree, room)) << "the area's rooms did not come";

    // The server goes; on the room's port a listener drops every link before the log-on.
    (void)server->Stop(kStepBound);
    server.reset();
    QTcpServer dropper;
    ASSERT_TRUE(dropper.listen(QHostAddress::LocalHost, static_cast<quint16>(ports["room"])))
        << dropper.errorString().toStdString();
    QObject::connect(&dropper, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* link = dropper.nextPendingConnection())
            link->abort(), link->deleteLater();
    });
    Click(*tree, room, true);
    const QString failedRead = U("对不起，读取游戏房间信息失败，请稍候重试，或者到其他游戏房间游戏！");
    QPointer<QDialog> notice;
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return (notice = RoomBoxWithText(failedRead)) != nullptr; },
                                            kStepBound))
        << "the room told nothing";
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] { return dialog.RoomBar()->TabCount() == 1 && dialog.Host().RoomCount() == 0; }, kStepBound))
        << "the room's tab stayed";
    platform::qttest::Flush();
    ASSERT_FALSE(notice.isNull()) << "the notice went with the room";
    EXPECT_EQ(notice->parentWidget(), &dialog) << "the notice does not stand over the lobby";
    Save(dialog, "closed-room-notice");

    // The server back on the same ports, and the other account logs in.
    dropper.close();
    ASSERT_TRUE(m_home.Write("server/road.ini", ServerIni(ports)));
    server = StartServer();
    ASSERT_TRUE(server) << "the server did not start again";
    ASSERT_NO_FATAL_FAILURE(ChangeUser(dialog, m_boxes, "second", secondPassword));
    platform::qttest::Flush();
    EXPECT_TRUE(notice.isNull()) << "the notice of the account that left stayed";
    Save(dialog, "closed-room-notice-after-change");
}

namespace
{

// A listener on a loopback port that drops every link at once: no server may listen there, and
// whoever still goes to the old address is refused at once.
class PortHolder
{
public:
    explicit PortHolder(int port)
    {
        m_held = m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* link = m_server.nextPendingConnection())
                link->abort(), link->deleteLater();
        });
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    [[nodiscard]] bool Held() const { return m_held; }

private:
    QTcpServer m_server;
    bool m_held = false;
};

} // namespace

// The server restarts while the lobby runs, and its old ports are taken meanwhile, so that every
// service listens on a new one (the lobby's files are written again for them): a change of user
// logs in at the new account service with no failure box, and the room opens again from the
// tree, whose lists now come from the new list service.
TEST_F(LobbyRoad, ALogInAfterTheServerCameBackOnOtherPorts)
{
    TwoAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(AddTwoAccounts(accounts));
    std::map<std::string, int> ports;
    std::unique_ptr<e2e::LocalServerProcess> server = StartServer(&ports);
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    ports["room"] = server->Port();
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1024, 700));
    const bool secondFirst = PanelName(dialog) == U("second");
    const QString first = U(secondFirst ? "second" : "player");
    const char* next = secondFirst ? "player" : "second";
    const std::string& nextPassword = secondFirst ? accounts.first.second : accounts.second.second;
    ASSERT_TRUE(EntersAs(dialog, first)) << "the room did not open";
    CloseRoomTab(dialog);

    // The server goes; its ports are taken while it starts again.
    (void)server->Stop(kStepBound);
    server.reset();
    std::vector<std::unique_ptr<PortHolder>> holders;
    for (const auto& [service, port] : ports)
    {
        if (port <= 0 || service == "room")
            continue;
        holders.push_back(std::make_unique<PortHolder>(port));
        ASSERT_TRUE(holders.back()->Held()) << service << " port " << port;
    }
    std::map<std::string, int> moved;
    server = StartServer(&moved);
    ASSERT_TRUE(server) << "the server did not start again";
    for (const char* service : {"web", "account", "lobby"})
        ASSERT_NE(moved[service], ports[service]) << service;
    ASSERT_EQ(server->Port(), ports["room"]) << "the room server did not take its port again";
    const std::size_t boxesBefore = m_boxes.Boxes().size();

    ASSERT_NO_FATAL_FAILURE(ChangeUser(dialog, m_boxes, next, nextPassword));
    for (std::size_t i = boxesBefore; i < m_boxes.Boxes().size(); ++i)
        EXPECT_EQ(m_boxes.Boxes()[i].text.find("连接登录服务器失败"), std::string::npos) << m_boxes.Boxes()[i].text;
    EXPECT_TRUE(EntersAs(dialog, U(next))) << "the room did not open on the server's new port";
    Save(dialog, "logged-in-after-restart");
}

namespace
{

// The lobby's page window titled `title`, or null.
QDialog* PageWindow(orvantis::CLobbyDlg& dialog, const QString& title)
{
    for (QDialog* window : dialog.findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (window->windowTitle() == title)
            return window;
    return nullptr;
}

// The text of the page `view` shows now ("" when it does not answer within a step). The answer
// comes later on a busy machine: it lands in shared state, never in this call's frame.
QString PageText(QWebEngineView& view)
{
    auto text = std::make_shared<std::optional<QString>>();
    view.page()->toPlainText([text](const QString& t) { *text = t; });
    (void)platform::qttest::SpinUntil([&] { return text->has_value(); }, kStepBound);
    return text->value_or(QString());
}

// Gives the player `beans` on the server's database (before he logs in: the server reads his row
// then).
bool SetBeans(const std::string& database, unsigned userId, long long beans)
{
    return RunOnDatabase(database, "INSERT OR REPLACE INTO totals(user_id, beans) VALUES(?1, ?2)", userId,
                         std::to_string(beans));
}

// The value of the pair `name` in an address ("" when it has none).
std::string PairOf(const std::string& url, const std::string& name)
{
    for (std::size_t at = url.find('?'); at != std::string::npos; at = url.find('&', at + 1))
        if (url.compare(at + 1, name.size() + 1, name + "=") == 0)
        {
            const std::size_t start = at + 2 + name.size();
            return url.substr(start, url.find('&', start) - start);
        }
    return {};
}

// The server's pages asked as any program that holds the lobby's cfg may ask them: the web side's
// key pin from the cfg, redirects not followed.
struct PageClient
{
    std::string origin; // "https://127.0.0.1:N"
    std::string pin;

    [[nodiscard]] platform::HttpResponse Ask(const std::string& query, const std::string* form = nullptr,
                                             const std::string& cookie = {}) const
    {
        platform::HttpOptions options = lobbye2e::PinnedOptions(pin);
        if (!cookie.empty())
            options.headers.push_back("Cookie: " + cookie);
        const std::string url = origin + "/web?" + query;
        return form ? platform::HttpPost(url, *form, "application/x-www-form-urlencoded", options)
                    : platform::HttpGet(url, options);
    }
};

} // namespace

// An account's pages know it by its log-in only. The lobby's own code (made with the page key its
// log-in brought) opens the player's record, back pack, mail, a purchase, a rename and his
// offline messages; a code made from the cfg's check text, for another account or for his own,
// opens none of them and spends nothing, and a message kept for another account stays for it.
// After a change of user the old account's code and cookie open nothing; the new account's
// lobby takes its own messages and sees its beans untouched.
TEST_F(LobbyRoad, AnAccountsPagesOpenToItsLogInOnly)
{
    TwoAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(AddTwoAccounts(accounts));
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    ASSERT_TRUE(SetBeans(m_database, accounts.first.first, 1234));
    ASSERT_TRUE(SetBeans(m_database, accounts.second.first, 4321));
    const char* kAddMessage = "INSERT INTO offline_messages(user_id, text) VALUES(?1, ?2)";
    const char* kMessages = "SELECT COUNT(*) FROM offline_messages WHERE user_id = ?1";
    // A message for each account, kept until its own lobby takes it.
    ASSERT_TRUE(RunOnDatabase(m_database, kAddMessage, accounts.first.first, "for player"));
    ASSERT_TRUE(RunOnDatabase(m_database, kAddMessage, accounts.second.first, "for second"));
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1280, 800));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return HomePageShown(dialog); }, kStepBound));
    // Who logged in first (the remembered account), and the other one.
    const bool secondFirst = PanelName(dialog) == U("second");
    const unsigned me = secondFirst ? accounts.second.first : accounts.first.first;
    const unsigned other = secondFirst ? accounts.first.first : accounts.second.first;
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return ReadOnDatabase(m_database, kMessages, me) == "0"; },
                                            kStepBound))
        << "the lobby did not take its account's message";
    const std::string myBeans = secondFirst ? "4321" : "1234";
    const std::string otherBeans = secondFirst ? "1234" : "4321";

    // The lobby's own address of the home page carries its proof.
    tagUrlRequest home;
    home.urlid = 21;
    std::string address;
    (void)dialog.GetUrl(&home, &address);
    ASSERT_EQ(address.rfind("https://", 0), 0u) << address;
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    const PageClient pages{address.substr(0, address.find('/', 8)), cfg.GetString("account", "pinSha256", "")};
    const std::string mine = "userid=" + std::to_string(me) + "&code=" + PairOf(address, "code");
    ASSERT_EQ(PairOf(address, "userid"), std::to_string(me));
    // What any client can make from the cfg: for the other account and for this one.
    const std::string checkText = cfg.GetString("web", "CheckText", "");
    ASSERT_FALSE(checkText.empty()) << "the cfg carries the check text";
    const auto forged = [&](unsigned userId) {
        return "userid=" + std::to_string(userId) +
               "&code=" + lobby::SignatureCode(static_cast<std::int32_t>(userId), checkText);
    };

    // The player's own pages open to the lobby's proof.
    {
        const platform::HttpResponse record = pages.Ask("urlid=30&" + mine);
        EXPECT_EQ(record.head.status, 200) << record.body;
        const platform::HttpResponse bought = pages.Ask("urlid=11&id=6&buy=1&" + mine);
        EXPECT_EQ(bought.head.status, 302) << bought.body;
        const platform::HttpResponse shop = pages.Ask("urlid=11&" + mine);
        const std::string left = std::to_string(std::stoll(myBeans) - 200);
        EXPECT_NE(shop.body.find("<b id=\"beans\">" + left + "</b>"), std::string::npos) << "the purchase was not paid";
        const platform::HttpResponse pack = pages.Ask("urlid=49&" + mine);
        EXPECT_NE(pack.body.find("不负分(2小时)"), std::string::npos) << pack.body;
        EXPECT_NE(pack.head.Find("Set-Cookie"), nullptr);
        const platform::HttpResponse mail = pages.Ask("urlid=58&" + mine);
        EXPECT_EQ(mail.body.find("登录大厅后可以查看您的邮件"), std::string::npos) << mail.body;
        const std::string renameForm = "nickname=Renamed&gender=male";
        const platform::HttpResponse renamed = pages.Ask("urlid=21&" + mine, &renameForm);
        EXPECT_EQ(renamed.head.status, 302) << renamed.body;
        EXPECT_EQ(ReadOnDatabase(m_database, "SELECT nickname FROM accounts WHERE id = ?1", me), "Renamed");
        EXPECT_EQ(pages.Ask("urlid=47&" + mine).head.status, 200);
    }

    // A code made from the cfg opens nothing of an account, logged in or not, and spends nothing.
    const std::string otherName = ReadOnDatabase(m_database, "SELECT nickname FROM accounts WHERE id = ?1", other);
    for (const unsigned victim : {other, me})
    {
        SCOPED_TRACE(victim == me ? "the logged-in account" : "the account not logged in");
        const std::string pairs = forged(victim);
        for (const char* page : {"urlid=30&", "urlid=21&", "urlid=11&", "urlid=11&id=6&buy=1&", "urlid=7&", "urlid=4&"})
            EXPECT_EQ(pages.Ask(page + pairs).head.status, 403) << page;
        const std::string renameForm = "nickname=Forged&gender=female";
        EXPECT_EQ(pages.Ask("urlid=21&" + pairs, &renameForm).head.status, 403);
        EXPECT_EQ(pages.Ask("urlid=47&" + pairs).head.status, 403);
        const platform::HttpResponse pack = pages.Ask("urlid=49&" + pairs);
        EXPECT_NE(pack.body.find("登录大厅后可以查看您的物品"), std::string::npos) << pack.body;
        EXPECT_EQ(pack.head.Find("Set-Cookie"), nullptr);
        const platform::HttpResponse bought = pages.Ask("urlid=56&buy=6&" + pairs);
        EXPECT_NE(PairOf(bought.head.Find("Location") ? *bought.head.Find("Location") : "", "why"), "")
            << "the props shop sold to a forged code";
        EXPECT_NE(pages.Ask("urlid=58&" + pairs).body.find("登录大厅后可以查看您的邮件"), std::string::npos);
    }
    EXPECT_EQ(ReadOnDatabase(m_database, kMessages, other), "1") << "the other account's message was taken";
    EXPECT_EQ(ReadOnDatabase(m_database, "SELECT nickname FROM accounts WHERE id = ?1", other), otherName);
    EXPECT_EQ(ReadOnDatabase(m_database, "SELECT nickname FROM accounts WHERE id = ?1", me), "Renamed");
    EXPECT_NE(pages.Ask("urlid=11&" + mine).body.find("<b id=\"beans\">" + std::to_string(std::stoll(myBeans) - 200) +
                                                     "</b>"),
              std::string::npos)
        << "a forged purchase was paid";

    // After a change of user the old proof and its cookie open nothing.
    ASSERT_NO_FATAL_FAILURE(ChangeUser(dialog, m_boxes, secondFirst ? "player" : "second",
                                       secondFirst ? accounts.first.second : accounts.second.second));
    const std::string oldCookie = std::string("lobbyplayer=") + std::to_string(me) + "." + PairOf(mine, "code");
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return pages.Ask("urlid=30&" + mine).head.status == 403; },
                                            kStepBound))
        << "the old account's code still opens its record";
    for (const char* page : {"urlid=21&", "urlid=11&", "urlid=11&id=6&buy=1&", "urlid=47&"})
        EXPECT_EQ(pages.Ask(page + mine).head.status, 403) << page;
    EXPECT_NE(pages.Ask("urlid=49", nullptr, oldCookie).body.find("登录大厅后可以查看您的物品"), std::string::npos);
    EXPECT_NE(pages.Ask("urlid=58&" + mine).body.find("登录大厅后可以查看您的邮件"), std::string::npos);
    // The new account's lobby takes the message kept for it, and its beans are whole.
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return ReadOnDatabase(m_database, kMessages, other) == "0"; },
                                            kStepBound))
        << "the new account's lobby did not take its message";
    (void)dialog.GetUrl(&home, &address);
    ASSERT_EQ(PairOf(address, "userid"), std::to_string(other));
    const std::string theirs = "userid=" + std::to_string(other) + "&code=" + PairOf(address, "code");
    EXPECT_NE(pages.Ask("urlid=11&" + theirs).body.find("<b id=\"beans\">" + otherBeans + "</b>"), std::string::npos);
}

// The player's own pages go with him: the shop and the user centre he left open are gone after a
// change of user (not hidden behind the lobby for the next one), the user centre's button shows
// it again at the first click, and the shop shows the beans of the account now logged in.
TEST_F(LobbyRoad, TheAccountsPagesGoWithIt)
{
    TwoAccounts accounts;
    ASSERT_NO_FATAL_FAILURE(AddTwoAccounts(accounts));
    const auto& [firstId, firstPassword] = accounts.first;
    const auto& [secondId, secondPassword] = accounts.second;
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    ASSERT_TRUE(SetBeans(m_database, firstId, 1234));
    ASSERT_TRUE(SetBeans(m_database, secondId, 4321));
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1280, 800));
    // The pages know the player by what the home page gives the browser.
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return HomePageShown(dialog); }, kStepBound));
    auto* home = dialog.findChild<QWidget*>(QStringLiteral("HomePage"));
    auto* homeView = home ? home->findChild<QWebEngineView*>() : nullptr;
    ASSERT_NE(homeView, nullptr);
    QDialog* shop = PageWindow(dialog, U("游戏商城"));
    QDialog* centre = PageWindow(dialog, U("个人中心"));
    ASSERT_NE(shop, nullptr);
    ASSERT_NE(centre, nullptr);
    auto* shopView = shop->findChild<QWebEngineView*>();
    ASSERT_NE(shopView, nullptr);
    const auto shows = [&](bool second) {
        return PageText(*shopView).contains(U(second ? "您现有 4321 金豆" : "您现有 1234 金豆"));
    };
    const bool secondFirst = PanelName(dialog) == U("second");

    dialog.ToggleGameShop(true);
    dialog.ToggleUserCenter();
    ASSERT_TRUE(shop->isVisible() && centre->isVisible());
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return shows(secondFirst); }, kStepBound))
        << "the shop shows " << PageText(*shopView).toStdString();

    int homeLoads = 0;
    QObject::connect(homeView, &QWebEngineView::loadFinished, [&](bool ok) { homeLoads += ok ? 1 : 0; });
    ASSERT_TRUE(homeView->isVisible());
    bool oldHomeBehind = true;
    ASSERT_NO_FATAL_FAILURE(ChangeUser(dialog, m_boxes, secondFirst ? "player" : "second",
                                       secondFirst ? firstPassword : secondPassword,
                                       [&](QWidget&) { oldHomeBehind = homeView->isVisible(); }));
    platform::qttest::Flush();
    EXPECT_FALSE(oldHomeBehind) << "the home page of the account that left stayed behind the log-in window";
    EXPECT_FALSE(shop->isVisible()) << "the shop of the account that left stayed";
    EXPECT_FALSE(centre->isVisible()) << "the user centre of the account that left stayed";
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return homeLoads > 0 && HomePageShown(dialog); }, kStepBound));

    dialog.ToggleUserCenter();
    EXPECT_TRUE(centre->isVisible()) << "the first click did not show the user centre";
    dialog.ToggleGameShop(true);
    ASSERT_TRUE(shop->isVisible());
    EXPECT_TRUE(platform::qttest::SpinUntil([&, second = !secondFirst] { return shows(second); }, kStepBound))
        << "the shop shows " << PageText(*shopView).toStdString();
    Save(dialog, "pages-after-change-of-user");
}

// A web game's tab closes with its own close button, as a room's does: the tab and its page go,
// and the player, in no room, leaves the game's online count the server gives the lobbies.
TEST_F(LobbyRoad, AWebGamesTabClosesWithItsButtonAndItsPlayerLeavesTheCount)
{
    const auto [userId, password] = AddAccount("player");
    ASSERT_NE(userId, 0u) << password;
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1024, 768));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return HomePageShown(dialog); }, kStepBound));
    const int ownViews = WebViews(dialog);
    tagUrlRequest home;
    home.urlid = 21;
    std::string address;
    (void)dialog.GetUrl(&home, &address);
    ASSERT_EQ(address.rfind("https://", 0), 0u) << address;
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    const PageClient pages{address.substr(0, address.find('/', 8)), cfg.GetString("account", "pinSha256", "")};
    std::string list;
    const auto online = [&](const char* count) {
        list = pages.Ask("urlid=61").body;
        return list.find("name=\"" + std::string("翻牌配对") + "\" online=\"" + count + "\"") != std::string::npos;
    };
    ASSERT_TRUE(online("0")) << list;

    StartWebGameFromTheList(dialog, U("翻牌配对"));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 2; }, kStepBound))
        << "the web game's tab did not open";
    QWidget* gamePage = dialog.RoomBar()->CurrentPage();
    ASSERT_NE(gamePage, nullptr);
    const QPointer<QWidget> game(gamePage);
    // The game's link to the presence service starts a few seconds after the tab.
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return online("1"); }, kStepBound))
        << "the player never counted in the web game: " << list;

    auto* bar = dialog.RoomBar()->GetHwnd()->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->tabButton(0, QTabBar::RightSide), nullptr) << "the home tab can be closed";
    QWidget* close = bar->tabButton(1, QTabBar::RightSide);
    ASSERT_NE(close, nullptr) << "the web game's tab has no close button";
    Save(dialog, "web-game-tab");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] { return dialog.RoomBar()->TabCount() == 1 && game.isNull() && WebViews(dialog) == ownViews; }, kStepBound))
        << "tabs " << dialog.RoomBar()->TabCount() << ", web views " << WebViews(dialog) << " of " << ownViews;
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return online("0"); }, kStepBound))
        << "the player still counts in the web game he closed: " << list;
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return HomePageShown(dialog); }, kStepBound));

    // Opened again from the list, it counts him again.
    StartWebGameFromTheList(dialog, U("翻牌配对"));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return dialog.RoomBar()->TabCount() == 2; }, kStepBound));
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return online("1"); }, kStepBound)) << list;
}

TEST_F(LobbyRoad, WrongPasswordLostServerAndSecondStart)
{
    const auto [userId, password] = AddAccount("player", "wrong-password");
    ASSERT_NE(userId, 0u) << password;
    std::map<std::string, int> ports;
    std::unique_ptr<e2e::LocalServerProcess> server = StartServer(&ports);
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    ASSERT_EQ(ports.count("lobby"), 1u);

    // One lobby per user, as the program keeps it.
    orvantis::CSingleInstance instance(platform::UserRuntimeFolder(), orvantis::kProgramName);
    ASSERT_EQ(instance.Claim(1000), orvantis::CSingleInstance::Role::First);

    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    dialog.resize(1024, 700);
    int secondStarts = 0;
    QSocketNotifier notifier(instance.ListenFd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &dialog, [&] {
        if (instance.AcceptMessage())
            dialog.OnSecondStart(), ++secondStarts;
    });

    // The remembered password is wrong: the service's text, and the window takes the right one.
    {
        LogonDriver driver(m_boxes, nullptr);
        driver.retryPassword = password;
        ASSERT_TRUE(dialog.StartModules()) << "the retry did not log in";
        EXPECT_EQ(driver.enters, 2);
    }
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, kWrongPasswordText);
    dialog.show();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return FilledTree(dialog) != nullptr; }, kStepBound))
        << "the game tree was not filled";

    // The lists load again (as after every log-in) while the server is stopped, and it is killed
    // before it answers: the tree shows its failure with the refresh button.
    ::kill(server->Pid(), SIGSTOP);
    dialog.TreeRefresh(true);
    server->Kill();
    QPushButton* refresh = nullptr;
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] { return (refresh = VisibleButton(dialog, U("重新刷新"))) != nullptr; },
        kStepBound))
        << "the tree did not show the failure";
    bool failureShown = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        failureShown = failureShown || (label->isVisible() && label->text() == U("游戏列表下载失败，请重新刷新！"));
    EXPECT_TRUE(failureShown);
    EXPECT_EQ(FilledTree(dialog), nullptr);
    Save(dialog, "tree-failed");

    // The server again on the same ports; the refresh button fills the tree.
    ASSERT_TRUE(m_home.Write("server/road.ini", ServerIni(ports)));
    server = StartServer();
    ASSERT_TRUE(server) << "the server did not start again";
    refresh->click();
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return FilledTree(dialog) != nullptr; }, kStepBound))
        << "the refresh did not fill the tree";
    EXPECT_FALSE(refresh->isVisible());

    // A second start of the program with the same folders brings this lobby back and ends.
    dialog.showMinimized();
    platform::SpawnOptions start;
    start.program = Program(orvantis::kProgramName);
    const auto second = platform::Process::Start(start);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return !second->IsRunning(); }, kStepBound))
        << "the second lobby did not end";
    EXPECT_TRUE(second->Status() && second->Status()->exited && second->Status()->code == 0);
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return secondStarts == 1 && !dialog.isMinimized(); }, kStepBound));
    bool tips = false;
    EXPECT_EQ(CloseInLoop(dialog, tips), 0);
    EXPECT_TRUE(dialog.Ending());
}

// "忘记密码？" then "1.手机找回" in the log-in window, on a desktop without a browser: the page comes
// in a window over the log-in window; the lobby, which no one has logged in to yet, does not come
// up behind it (its panes would show a log-in and a game-list download going on).
TEST_F(LobbyRoad, ARecoveryPageComesOverTheLogInWindow)
{
    const auto [userId, typed] = AddAccount("player");
    const std::string password = typed; // a named copy: the step lambda below takes it
    ASSERT_NE(userId, 0u) << password;
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(NoBrowserOptions(table.Get()));
    dialog.resize(1024, 700);
    int step = 0;
    QPointer<QWidget> logIn;
    QPointer<QWidget> page;
    bool lobbyShown = false;
    std::unique_ptr<LogonDriver> logOn; // then the player logs in, as he would
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* window = ActiveLogInWindow();
        if (!window)
            return;
        const auto link = [window](const QString& text) { return ShownLink(*window, text); };
        if (step == 0 && link(U("忘记密码？")))
        {
            logIn = window;
            QTest::mouseClick(link(U("忘记密码？")), Qt::LeftButton);
            step = 1;
        }
        else if (step == 1 && link(U("1.手机找回")))
        {
            QTest::mouseClick(link(U("1.手机找回")), Qt::LeftButton);
            step = 2;
        }
        else if (step == 2)
        {
            if (QWidget* shown = PageOverLogIn(*window))
                page = shown;
            // Before anyone logs in the lobby is not on the screen: shown now, it would show its
            // panes waiting for a log-in and a list that never started.
            lobbyShown = dialog.isVisible();
            if (page || lobbyShown)
            {
                step = 3;
                if (auto* back = window->findChild<QWidget*>(QStringLiteral("RecoveryPage")))
                    if (auto* button = back->findChild<QPushButton*>(QStringLiteral("back")))
                        button->click();
                logOn = std::make_unique<LogonDriver>(m_boxes, nullptr);
                logOn->account = "player";
                logOn->password = password;
            }
        }
    });
    driver.start();
    QTimer bound;
    CloseTheLogInWindowAtTheBound(bound);
    EXPECT_TRUE(dialog.StartModules()) << "the log-in after the recovery page did not succeed";
    driver.stop();
    ASSERT_EQ(step, 3) << "the recovery link was not reached";
    EXPECT_FALSE(lobbyShown) << "the lobby came up behind the log-in window";
    ASSERT_TRUE(page) << "no page over the log-in window";
    EXPECT_EQ(page->parentWidget(), logIn.data());
}

// "申请帐号" then "1.科维用户注册" on a desktop without a browser: the account service's registration
// page comes over the log-in window; sent empty, the form says so in Chinese, and its agreement
// goes back to the form as it was; the account made there returns to the log-in window, whose
// account box holds the new name, and the page goes.
TEST_F(LobbyRoad, TheRegistrationPageReturnsTheNewNameToTheLogInWindow)
{
    const auto [userId, typed] = AddAccount("player");
    ASSERT_NE(userId, 0u) << typed;
    const std::string password = typed;
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(NoBrowserOptions(table.Get()));
    dialog.resize(1024, 700);
    int step = 0;
    QPointer<QWidget> page;
    QString filledIn;
    QString formChecks; // the form's answer to an empty form, and the agreement's way back
    bool pageGone = false;
    std::unique_ptr<LogonDriver> logOn;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* window = ActiveLogInWindow();
        if (!window)
            return;
        const auto link = [window](const QString& text) { return ShownLink(*window, text); };
        auto* combo = VisibleChild<QComboBox>(*window);
        auto* pass = window->findChild<QLineEdit*>(QStringLiteral("c25011"));
        if (step == 0 && link(U("申请帐号")) && pass && pass->isEnabled())
        {
            QTest::mouseClick(link(U("申请帐号")), Qt::LeftButton);
            step = 1;
        }
        else if (step == 1 && link(U("1.科维用户注册")))
        {
            QTest::mouseClick(link(U("1.科维用户注册")), Qt::LeftButton);
            step = 2;
        }
        else if (step == 2)
        {
            if (QWidget* shown = PageOverLogIn(*window))
                page = shown;
            auto* view = page ? page->findChild<QWebEngineView*>() : nullptr;
            if (!view || !view->url().toString().contains(QStringLiteral("urlid=14")) || view->page()->isLoading())
                return;
            // The form sent empty answers in the page's own words; the agreement opens over the
            // form and its way back finds the form as it was left.
            step = 20;
            view->page()->runJavaScript(
                QStringLiteral("(function(){var $=function(id){return document.getElementById(id);};"
                               "$('submit').click(); var empty=$('error').textContent;"
                               "$('name').value='half typed'; $('agreementLink').click();"
                               "var open=$('agreement').className; $('agreementBack').click();"
                               "return [empty, open, $('agreement').className, $('name').value].join('|');})()"),
                [&](const QVariant& result) {
                    formChecks = result.toString();
                    step = 21;
                });
        }
        else if (step == 21)
        {
            auto* view = page ? page->findChild<QWebEngineView*>() : nullptr;
            if (!view)
                return;
            // The form filled in and sent as a person does; its success page returns by itself.
            view->page()->runJavaScript(QStringLiteral(
                "(function(){var f=document.getElementById('form'); if(!f) return;"
                "document.getElementById('name').value='newcomer';"
                "document.getElementById('password').value='secret123';"
                "document.getElementById('password2').value='secret123';"
                "document.getElementById('submit').click();})();"));
            step = 3;
        }
        else if (step == 3 && combo && combo->currentText() == U("newcomer"))
        {
            filledIn = combo->currentText();
            pageGone = !page || !page->isVisible();
            step = 4;
            logOn = std::make_unique<LogonDriver>(m_boxes, nullptr);
            logOn->account = "player";
            logOn->password = password;
        }
    });
    driver.start();
    QTimer bound;
    CloseTheLogInWindowAtTheBound(bound);
    EXPECT_TRUE(dialog.StartModules()) << "the log-in after the registration did not succeed";
    driver.stop();
    ASSERT_GE(step, 3) << "the registration page was not reached";
    EXPECT_EQ(formChecks, U("请填写帐号。|open||half typed"));
    EXPECT_EQ(filledIn, U("newcomer")) << "the log-in window did not take the new name";
    (void)platform::qttest::SpinUntil([&] { return !page || !page->isVisible(); }, kStepBound);
    EXPECT_TRUE(pageGone || !page || !page->isVisible()) << "the registration page stayed";
}

// An account whose web log-in must take the user back to the lobby (marked on the server): the
// remembered account's Enter gets the service's return answer, the lobby shows the return page
// (URL id 18, served by the local server for this user) in its home view and closes the log-in
// window as a success, with no failure box.
TEST_F(LobbyRoad, AWebLogInSentBackOpensTheReturnPage)
{
    const auto [userId, password] = AddAccount("webplayer");
    ASSERT_NE(userId, 0u) << password;
    int status = -1;
    const std::string marked = lobbye2e::RunProgram("'" + Program("localserver") + "' --config '" + m_ini +
                                                        "' --database '" + m_database + "' --return-to-lobby webplayer",
                                                    "", &status);
    ASSERT_EQ(status, 0) << marked;
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";

    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::CLobbyDlg dialog(NoBrowserOptions(table.Get()));
    dialog.resize(1024, 700);
    {
        LogonDriver driver(m_boxes, nullptr);
        // A log-in window still open after the bound is closed, so that the run ends.
        QTimer bound;
        CloseTheLogInWindowAtTheBound(bound);
        ASSERT_TRUE(dialog.StartModules()) << "the log-in window did not close as a success";
        EXPECT_EQ(driver.enters, 1);
    }
    EXPECT_TRUE(m_boxes.Boxes().empty()) << "a failure was reported: " << m_boxes.Boxes()[0].text;
    dialog.show();
    auto* home = dialog.findChild<QWidget*>(QStringLiteral("HomePage"));
    auto* view = home ? home->findChild<QWebEngineView*>() : nullptr;
    ASSERT_NE(view, nullptr);
    const QString userIdText = QStringLiteral("userid=%1").arg(userId);
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] {
            const QString url = view->url().toString();
            return HomePageShown(dialog) && url.contains(QStringLiteral("urlid=18")) &&
                   url.contains(QStringLiteral("returntolobby=1")) && url.contains(userIdText) &&
                   view->title() == U("欢迎回到游戏大厅");
        },
        kStepBound))
        << view->url().toString().toStdString() << " " << view->title().toStdString();
    // The page is the server's for this player: it names the user id.
    struct Answer
    {
        QString text;
        bool pending = false;
    };
    const auto state = std::make_shared<Answer>(); // outlives answers that come late
    const QString idText = QString::number(userId);
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] {
            if (!state->pending)
            {
                state->pending = true;
                view->page()->runJavaScript(QStringLiteral("document.getElementById('state').textContent"),
                                            [state](const QVariant& v) {
                                                state->text = v.toString();
                                                state->pending = false;
                                            });
            }
            return state->text.contains(idText);
        },
        kStepBound))
        << state->text.toStdString();
    Save(dialog, "returned");

    // The game's shop asked for outside the lobby (land's 商城 buttons) comes into the home view
    // once the opener has failed, with no box.
    const tagUrlRequest shop{11, 0, 0, 0};
    EXPECT_EQ(dialog.OpenUrl(&shop, nullptr, true), 1);
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] { return HomePageShown(dialog) && view->url().toString().contains(QStringLiteral("urlid=11")); },
        kStepBound))
        << view->url().toString().toStdString();
    EXPECT_TRUE(m_boxes.Boxes().empty());

    // The pages a game asks for through its room: 帮助 (23 with the game id; 401 in a match
    // room) and the frame's second page (24). The server answers each with its page, never
    // with "页面不存在"; without a browser they show in a window of their own, and the home tab
    // keeps its page.
    struct GamePage
    {
        tagUrlRequest request;
        const char* urlid;
        const char* title;
    };
    const GamePage pages[] = {
        {{23, 0, 1, 0}, "urlid=23", "斗地主帮助"},
        {{401, 1, 0, 0}, "urlid=401", "比赛"},
        {{24, 0, 0, 0}, "urlid=24", "比赛"},
    };
    const QUrl homeUrl = view->url();
    for (const GamePage& page : pages)
    {
        SCOPED_TRACE(page.urlid);
        EXPECT_EQ(dialog.OpenUrl(&page.request, nullptr, true), 1);
        QWebEngineView* shown = nullptr;
        EXPECT_TRUE(platform::qttest::SpinUntil(
            [&] {
                auto* window = dialog.findChild<QWidget*>(QStringLiteral("GamePage"));
                shown = window && window->isVisible() ? window->findChild<QWebEngineView*>() : nullptr;
                return shown && shown->url().toString().contains(QString::fromLatin1(page.urlid) + QLatin1Char('&')) &&
                       shown->title() == U(page.title);
            },
            kStepBound))
            << (shown ? (shown->url().toString() + " " + shown->title()).toStdString() : "no game page window");
    }
    EXPECT_EQ(view->url(), homeUrl) << "the home tab keeps its page";
    if (auto* window = dialog.findChild<QWidget*>(QStringLiteral("GamePage")))
        Save(*window, "game-help");
}

} // namespace

namespace
{

// The pages' proof of the lobby's log-in ("userid=N&code=C") and the origin of its pages.
std::string ProofOf(orvantis::CLobbyDlg& dialog, std::string& origin)
{
    tagUrlRequest home;
    home.urlid = 21;
    std::string address;
    (void)dialog.GetUrl(&home, &address);
    origin = address.substr(0, address.find('/', 8));
    return "userid=" + PairOf(address, "userid") + "&code=" + PairOf(address, "code");
}

// The lobby's log at its most detailed into a file of the test, put back at the end.
class LogToFile
{
public:
    explicit LogToFile(const std::string& path) : m_level(platform::GetLogLevel())
    {
        platform::SetLogLevel(platform::LogLevel::Trace);
        m_set = platform::SetLogFile(path.c_str());
    }
    ~LogToFile() { End(); }
    void End()
    {
        (void)platform::SetLogFile(nullptr);
        platform::SetLogLevel(m_level);
    }
    [[nodiscard]] bool Set() const { return m_set; }

private:
    platform::LogLevel m_level;
    bool m_set = false;
};

} // namespace

// However the lobby ends, its log-in ends at the account service: after "退出大厅" (the exit tips
// answered "exit") and after a signal to end the process, the ticket is gone and the pages' code
// of that log-in opens nothing and buys nothing.
TEST_F(LobbyRoad, TheLogInEndsWithTheLobby)
{
    const auto [userId, password] = AddAccount("player");
    ASSERT_NE(userId, 0u) << password;
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    const std::string pin = lobby::CClientConfig::ForCurrentUser().GetString("account", "pinSha256", "");
    const auto ticket = [&, id = userId]
    { return ReadOnDatabase(m_database, "SELECT ticket_hash FROM accounts WHERE id = ?1", id); };
    const auto opensNothing = [](const PageClient& pages, const std::string& proof)
    {
        return platform::qttest::SpinUntil([&] { return pages.Ask("urlid=30&" + proof).head.status == 403; },
                                           kStepBound) &&
               pages.Ask("urlid=11&id=6&buy=1&" + proof).head.status == 403;
    };

    // "更多详细" -> "退出大厅".
    orvantis::CLobbyDlg dialog(Options(table.Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1024, 768));
    std::string origin;
    std::string proof = ProofOf(dialog, origin);
    const PageClient pages{origin, pin};
    ASSERT_EQ(pages.Ask("urlid=30&" + proof).head.status, 200);
    ASSERT_FALSE(ticket().empty());
    bool tips = false;
    EXPECT_EQ(CloseInLoop(dialog, tips, kStepBound,
                          [&] { ChooseInMenu(U("退出大厅"), [&] { PanelButton(dialog, 6036)->click(); }); }),
              0);
    EXPECT_TRUE(tips) << "the exit tips did not ask";
    EXPECT_TRUE(dialog.Ending());
    EXPECT_TRUE(opensNothing(pages, proof)) << "the code of the lobby that ended still opens its pages";
    EXPECT_EQ(ticket(), "");

    // SIGTERM, as the session's end sends it.
    orvantis::CLobbyDlg next(Options(table.Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(next, 1024, 768));
    proof = ProofOf(next, origin);
    ASSERT_EQ(pages.Ask("urlid=30&" + proof).head.status, 200);
    ASSERT_FALSE(ticket().empty());
    {
        const orvantis::CEndSignals ending([&next] { next.EndNow(); });
        ASSERT_TRUE(ending.Installed());
        QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        limit.start(kStepBound);
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the signal did not end the lobby";
    }
    EXPECT_TRUE(next.Ending());
    EXPECT_TRUE(opensNothing(pages, proof))
        << "the code of the lobby ended by a signal still opens its pages";
    EXPECT_EQ(ticket(), "");
}

// No address the lobby hands out carries the log-in's page key or its ticket: the pages a game
// asks for and the lobby's own pages go to the desktop's browser on its command line, which every
// user of the machine can read, and the pages know the player by his code. The lobby's log holds
// none of the three.
TEST_F(LobbyRoad, TheAddressesHandedOutCarryNoSecret)
{
    const auto [userId, password] = AddAccount("player");
    ASSERT_NE(userId, 0u) << password;
    LogToFile log(m_home / "lobby.log");
    ASSERT_TRUE(log.Set());
    const std::unique_ptr<e2e::LocalServerProcess> server = StartServer();
    ASSERT_TRUE(server) << "the server wrote no client configuration";
    const std::string opened = m_home / "opened";
    ASSERT_TRUE(m_home.Write("opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened + "'\n"));
    ::chmod((m_home / "opener").c_str(), 0700);
    const UrlTable table(lobby::CClientConfig::ForCurrentUser().UrlConfigPath());
    ASSERT_NE(table.Get(), nullptr);
    orvantis::LobbyDlgOptions options = Options(table.Get());
    options.browserOpener = m_home / "opener";
    orvantis::CLobbyDlg dialog(std::move(options));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1024, 768));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return HomePageShown(dialog); }, kStepBound));
    auto* service = static_cast<ILedgraObj*>(dialog.QueryInterface(&IID_ILedgraObj, VER_ILedgraObj));
    ASSERT_NE(service, nullptr);
    tagAccountUserInfo info{};
    info.size = sizeof info;
    ASSERT_TRUE(service->GetUserInfo(&info));
    const std::string key(info.apiKey, strnlen(info.apiKey, sizeof info.apiKey));
    const std::string logonTicket(info.logonText, strnlen(info.logonText, sizeof info.logonText));
    ASSERT_EQ(key.size(), 32u);
    ASSERT_EQ(logonTicket.size(), 32u);
    std::string origin;
    const std::string proof = ProofOf(dialog, origin);
    const std::string code = PairOf("?" + proof, "code");
    ASSERT_EQ(code.size(), 32u);

    // The game's help and frame page, the first page, the user centre and a web game's page.
    const tagUrlRequest requests[] = {
        {23, 0, 1, 0}, {24, 0, 0, 0}, {21, 0, 0, 0}, {7, 0, 0, 0}, {28, 0, 61, 0}};
    for (const tagUrlRequest& request : requests)
        EXPECT_EQ(dialog.OpenUrl(&request, nullptr, true), 1) << request.urlid;
    std::string handed;
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&]
        {
            handed = m_home.Read("opened");
            return std::count(handed.begin(), handed.end(), '\n') == static_cast<long>(std::size(requests));
        },
        kStepBound))
        << handed;
    EXPECT_NE(handed.find("code=" + code), std::string::npos)
        << "the pages no longer know the player: " << handed;
    EXPECT_EQ(handed.find(key), std::string::npos) << "the page key went to the browser: " << handed;
    EXPECT_EQ(handed.find(logonTicket), std::string::npos) << "the ticket went to the browser: " << handed;
    // The pages still open to the code alone.
    const PageClient pages{origin,
                           lobby::CClientConfig::ForCurrentUser().GetString("account", "pinSha256", "")};
    EXPECT_EQ(pages.Ask("urlid=30&" + proof).head.status, 200);

    // Pages in the home view too (logged as the lobby opens them).
    const tagUrlRequest home{7, 0, 0, 0};
    EXPECT_EQ(dialog.OpenUrl(&home, nullptr, false), 1);
    platform::qttest::Flush();
    log.End();
    const std::string written = m_home.Read("lobby.log");
    EXPECT_FALSE(written.empty()) << "nothing was logged";
    for (const std::string& secret : {key, logonTicket, code})
        EXPECT_EQ(written.find(secret), std::string::npos) << "the log holds a secret of the log-in:\n"
                                                           << written;
}

// A log-in of the same account elsewhere ends this lobby's log-in: the lobby tells the player why,
// its panel shows the logged-out state with "重新登录", which logs in again.
TEST_F(LobbyRoad, ALogInElsewhereIsShownInTheFirstLobby)
{
    std::map<std::string, int> ports;
    ASSERT_NO_FATAL_FAILURE(StartPlayerAndServer(&ports));
    const lobby::CClientConfig cfg = lobby::CClientConfig::ForCurrentUser();
    // The lobby asks the service about its log-in every second (not every half minute).
    ASSERT_TRUE(platform::ProfileWriteString(cfg.UserFolder() + "/cfg", "account", "checkSeconds", "1"));
    orvantis::CLobbyDlg dialog(Options(m_table->Get()));
    ASSERT_NO_FATAL_FAILURE(LogInAndShow(dialog, 1024, 768));
    auto* service = static_cast<ILedgraObj*>(dialog.QueryInterface(&IID_ILedgraObj, VER_ILedgraObj));
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->GetState(), kLedgraStateLoggedIn);
    QPushButton* relogon = PanelButton(dialog, 6035);
    ASSERT_NE(relogon, nullptr);
    EXPECT_FALSE(relogon->isVisible());

    const std::string answer =
        LogInElsewhere(ports["account"], "player", m_password, cfg.GetString("account", "pinSha256", ""));
    ASSERT_NE(answer.find("<result>0</result>"), std::string::npos) << answer;
    const auto told = [&]
    {
        for (const auto& box : m_boxes.Boxes())
            if (box.text == "您的帐号已在别处登录，请重新登录。")
                return true;
        return false;
    };
    EXPECT_TRUE(platform::qttest::SpinUntil([&] { return told() && relogon->isVisible(); }, kStepBound))
        << "the lobby did not show that its log-in ended (last box: "
        << (m_boxes.Boxes().empty() ? std::string() : m_boxes.Boxes().back().text) << ")";
    EXPECT_NE(service->GetState(), kLedgraStateLoggedIn);
    Save(dialog, "logged-in-elsewhere");

    {
        LogonDriver driver(m_boxes, nullptr);
        relogon->click();
        EXPECT_TRUE(platform::qttest::SpinUntil([&] { return driver.enters == 1; }, kStepBound))
            << "\"重新登录\" opened no log-in window";
    }
    EXPECT_TRUE(platform::qttest::SpinUntil(
        [&] { return service->GetState() == kLedgraStateLoggedIn && !relogon->isVisible(); }, kStepBound));
}
