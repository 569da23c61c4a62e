// The room control object in an offscreen Qt host against the scripted room server, with the
// frame's probe game as the game program over the real channel: enter, log on, sit by a click on
// a chair, the game starts and talks to the server through the room both ways, a killed game is
// noticed, and closing the room ends the game.
#include "room/ctrl/RoomView.h"
#include "room/core/RoomMessages.h"
#include "room/core/tests/RoomFakes.h"
#include "room/match/SignUpRecords.h"

#include <QPushButton>
#include <QScreen>
#include "room/windows/MemDC.h"
#include "room/windows/RoomScrollBars.h"
#include "testkit/FakeRoomServer.h"
#include "testkit/ScopedEnv.h"

#include "outside/alertine/testing/ScriptedAlertine.h"
#include "panels/idrevon/Idrevon.h"
#include "panels/murmelo/IMurmelo.h"
#include "testkit/FakeLobby.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <dlfcn.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace roomtest;
using namespace std::chrono_literals;
using testkit::FakeRoomServer;

namespace
{

constexpr auto kBound = 60s; // a sanitizer build on a busy machine starts the game slowly

class FakeSink final : public IGameRoomSink
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    void OnRoomEvent(const tagRoomEvent* e) override
    {
        events.push_back(std::to_string(e->code) + " " + std::to_string(e->roomId));
    }
    std::vector<std::string> events;
};

// The lobby's individual-info panel, counting the guest-record calls.
class FakePanel final : public IIndividualInfoCtrl
{
public:
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
    QWidget* Create(DWORD, int, int, int, int, UINT, QWidget*) override { return nullptr; }
    bool SetSink(const tagSinkHost*) override { return true; }
    QWidget* GetHwnd() override { return nullptr; }
    void Show(bool) override {}
    void SetState(int) override {}
    void SetUserInfo(const void*) override {}
    bool SetNameAndSex(const char*, bool) override { return false; }
    void OnLogonResult(int, const void*) override {}
    void SetSignature(const char*) override {}
    void ShowGuestRecord() override { ++guestRecords; }
    int guestRecords = 0;
};

// The room's web views without the web engine: what the room asks of them.
struct WebViewCalls
{
    int made = 0;
    std::vector<std::string> advertUrls;
    std::vector<std::pair<QRect, bool>> places;
    PropPageHooks hooks;            // what the room handed the props view
    int ruleViews = 0;              // rule pages given a web view
    bool ruleViewFails = false;     // no web view can be made (as without the web engine)
    std::vector<std::string> ruleUrls; // addresses the rule views were sent to
};
WebViewCalls g_webCalls;

class RecordingWebViews final : public IRoomWebViews
{
public:
    void OpenPage(const std::string&, const std::string&, int, int) override {}
    void HidePage() override {}
    void NavigateAdvert(const std::string& url) override { g_webCalls.advertUrls.push_back(url); }
    void PlaceAdvert(const QRect& rect, bool show) override { g_webCalls.places.emplace_back(rect, show); }
    bool AttachRuleView(CApplyMatchRule& page) override
    {
        if (g_webCalls.ruleViewFails)
            return false;
        ++g_webCalls.ruleViews;
        page.SetWebView(new QWidget(&page), [](const std::string& url) { g_webCalls.ruleUrls.push_back(url); });
        return true;
    }
    QWidget* PageDialog() override { return nullptr; }
    QWidget* Advert() override { return nullptr; }
};

std::unique_ptr<IRoomWebViews> MakeRecordingWebViews(QWidget*, PropPageHooks hooks)
{
    ++g_webCalls.made;
    g_webCalls.hooks = std::move(hooks);
    return std::make_unique<RecordingWebViews>();
}

// A lobby whose modules include the individual-info panel.
class PanelLobby final : public testkit::FakeLobby
{
public:
    explicit PanelLobby(FakePanel& panel) : m_panel(panel) {}
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_IIndividualInfoCtrl, VER_IIndividualInfoCtrl))
            return static_cast<IIndividualInfoCtrl*>(&m_panel);
        return testkit::FakeLobby::QueryInterface(iid, version);
    }

private:
    FakePanel& m_panel;
};

// True while the process exists and has not ended (a zombie counts as ended).
bool ProcessLives(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The probe game: named by the test's environment, else beside the test program.
std::string ProbeProgram()
{
    if (const char* probe = std::getenv("ROOM_PROBE_GAME"))
        return probe;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (self.parent_path() / "frame_probe_game").string();
}

class RoomGame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::filesystem::path probe = ProbeProgram();
        ASSERT_FALSE(probe.empty()) << "ROOM_PROBE_GAME names the probe game";
        FakeRoomServer::Script script;
        script.tables = 4;
        script.chairs = 3;
        FakeRoomServer::User me;
        me.userId = 7;
        me.nickname = "me";
        FakeRoomServer::User bob;
        bob.userId = 8;
        bob.nickname = "bob";
        bob.table = 1;
        bob.chair = 2;
        bob.status = 2;
        script.users = {me, bob};
        script.columns = {{3, G("昵称")}, {101, G("桌号")}, {215, G("积分")}, {204, G("胜率")}};
        Tweak(script);
        m_server = std::make_unique<FakeRoomServer>(script);
        ASSERT_NE(m_server->Port(), 0);

        // A room library folder where the game "land" is the probe, with land's table pictures.
        namespace fs = std::filesystem;
        m_folder = fs::temp_directory_path() / ("room-ctrl-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "land");
        const fs::path tables = probe.parent_path() / "land";
        ASSERT_TRUE(fs::is_directory(tables)) << "land's table pictures are built";
        for (const fs::directory_entry& e : fs::directory_iterator(tables))
            if (e.path().filename() != "land") // the build's own game program; the probe stands in
                fs::create_symlink(e.path(), m_folder / "land" / e.path().filename());
        fs::create_symlink(probe, m_folder / "land" / "land");
        // The room chat page and the chat faces.
        if (fs::is_directory(probe.parent_path() / "Frame"))
            fs::create_directory_symlink(probe.parent_path() / "Frame", m_folder / "Frame");
        RoomViewEnv env;
        env.ui = &m_ui;
        env.clock = &m_clock;
        env.libraryFolder = m_folder.string();
        env.traceFolder = m_folder.string();
        env.localDataFolder = m_folder.string();
        env.gameEnv = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        g_webCalls = {};
        env.webViews = &MakeRecordingWebViews;
        m_view = new CRefImpl<CRoomView>(env);
        m_view->AddRef();

        m_info = MakeStartInfo();
        m_info.roomServer1.port = m_server->Port();
        CopyField(m_info.exeName, "land");
        CopyField(m_info.roomName, G("新手房"));
        CopyField(m_info.roomPath, G("斗地主 > 新手区 > 新手房"));
        m_info.sink = &m_sink;
        m_info.lobby = &m_lobby;
        m_parent.resize(800, 600);
    }

    void TearDown() override
    {
        if (m_view)
            m_view->Release();
        platform::qttest::Flush();
        if (m_server)
            m_server->Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    virtual void Tweak(FakeRoomServer::Script&) {}
    bool Spin(const std::function<bool()>& done) { return platform::qttest::SpinUntil(done, kBound); }
    CRoomCore& Core() { return *m_view->Core(); }
    CIPCChannel& Channel() { return *m_view->Channel(); }

    // Create, InitRoom and EnterRoom as the lobby calls them, then the log-on.
    void EnterAndLogOn()
    {
        QWidget* dialog = m_view->Create(0x50000000, 0, 0, 800, 600, 1, &m_parent);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(m_view->Create(0x50000000, 0, 0, 800, 600, 1, &m_parent), nullptr) << "one dialog per room";
        platform::qttest::SaveScreenshot(*dialog, "room", "room_window_loading");
        EXPECT_EQ(m_view->GetHwnd(), dialog);
        ASSERT_TRUE(m_view->InitRoom(&m_info));
        EXPECT_EQ(m_info.roomView, static_cast<void*>(m_view));
        ASSERT_TRUE(m_view->EnterRoom(0));
        ASSERT_TRUE(Spin([&] {
            return Core().Protocol().GetState() == kLinkInRoom &&
                   m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_RULES_EX) == 1;
        }));
        ASSERT_EQ(Core().Tables().GetTableCount(), 4);
        ASSERT_NE(m_view->Tables(), nullptr) << "the table area is made once the room is described";
        EXPECT_EQ(m_view->GetInputWindow(),
                  m_view->QuickMatch() ? m_view->QuickMatch()->Content() : m_view->Tables()->GetHwnd());
        EXPECT_EQ(m_sink.events, std::vector<std::string>{"0 1000"}) << "logged on";
        EXPECT_STREQ(Core().Data().GetWebText(), "http://u/43/0") << "the game's avatar path is the lobby's URL 43";
        m_sink.events.clear();
    }

    // Presses and releases the left button on a chair of the table area, as the player does.
    void ClickChair(WORD table, WORD chair)
    {
        CTableFrame& frame = *m_view->Tables();
        const QRect cell = frame.CellRect(table);
        std::optional<QPoint> at;
        for (int y = cell.top(); y <= cell.bottom() && !at; y += 2)
            for (int x = cell.left(); x <= cell.right() && !at; x += 2)
                if (frame.ChairAt(QPoint(x, y)) == chair)
                    at = QPoint(x, y);
        ASSERT_TRUE(at) << "chair " << chair << " of table " << table << " is drawn";
        for (const auto& [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                                           std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}})
        {
            QMouseEvent event(type, QPointF(*at), frame.viewport()->mapToGlobal(QPointF(*at)), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(frame.viewport(), &event);
        }
    }

    // Clicks a chair and waits until the started game has connected and answered its start.
    void SitAndPlay(WORD table, WORD chair)
    {
        const std::size_t starts = Channel().GamesStarted();
        ClickChair(table, chair);
        // A game packet of the server that may come before the game has connected: it is held
        // for the seated player and handed over on connect.
        ASSERT_TRUE(Spin([&] { return Channel().IsGameRunning(); })) << "the seat starts the game";
        ASSERT_TRUE(m_server->Send(ROOM_MAIN_GAME, 7, {9}));
        ASSERT_TRUE(Spin([&] { return Channel().IsConnected(); })) << "the game connects";
        ASSERT_TRUE(Spin([&] { return m_server->CountReceived(ROOM_MAIN_FRAME, 1) >= 1; }))
            << "the game's answer to its start reaches the server";
        ASSERT_TRUE(Spin([&] { return m_server->CountReceived(ROOM_MAIN_GAME, 1007) >= 1; }))
            << "the early packet reached the game";
        EXPECT_EQ(Channel().GamesStarted(), starts + 1) << "one click on a chair starts one game";
    }

    platform::ManualClock m_clock;
    platform::QtDispatcher m_ui{m_clock};
    alertine::ScriptedAlertine m_boxes{alertine::kResultNo};
    FakeSink m_sink;
    FakeLobby m_lobby;
    FakePanel m_panel;
    PanelLobby m_panelLobby{m_panel};
    QWidget m_parent;
    std::unique_ptr<FakeRoomServer> m_server;
    std::filesystem::path m_folder;
    CRefImpl<CRoomView>* m_view = nullptr;
    tagRoomStartInfo m_info;
};

TEST_F(RoomGame, FromEnteringTheRoomToARunningGameAndBack)
{
    EnterAndLogOn();
    SitAndPlay(0, 1);
    const IUserItem* me = Core().Users().GetMeUserItem();
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->GetUserData()->table, 0);
    EXPECT_EQ(me->GetUserData()->chair, 1);
    const pid_t game = Channel().GamePid();
    ASSERT_GT(game, 0);

    // An ordinary room of 800 x 600: tables on the left, the user list in the right column.
    ASSERT_NE(m_view->TabBar(), nullptr);
    EXPECT_EQ(m_view->TabBar()->geometry(), QRect(0, 0, 510, 600));
    EXPECT_EQ(m_view->Tables()->parentWidget(), m_view->TabBar()) << "the tab bar hosts the tables";
    EXPECT_FALSE(m_view->TabBar()->Item(kTabMore)->isHidden());
    EXPECT_TRUE(m_view->TabBar()->Item(kTabManualMatch)->isHidden());
    EXPECT_EQ(m_view->UserList()->geometry(), QRect(510, 0, 290, 255));
    EXPECT_FALSE(m_view->UserList()->isHidden());
    ASSERT_NE(m_view->ChatBar(), nullptr);
    EXPECT_EQ(m_view->ChatBar()->geometry(), QRect(510, 345, 290, 255));
    EXPECT_FALSE(m_view->ChatBar()->isHidden());

    // Server -> room -> game, and the game's echo back to the server.
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_GAME, 5, {1, 2, 3}));
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(ROOM_MAIN_GAME, 1005) == 1; }));
    EXPECT_EQ(m_server->LastReceived(ROOM_MAIN_GAME, 1005)->body, (Bytes{1, 2, 3}));

    // Starting the running game again hands it the room's state and the start once more.
    const std::size_t starts = m_server->CountReceived(ROOM_MAIN_FRAME, 1);
    EXPECT_EQ(Channel().Start(), GameStart::Resent);
    EXPECT_EQ(Channel().GamePid(), game);
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(ROOM_MAIN_FRAME, 1) == starts + 1; }));

    m_view->HideLoading();
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(*m_view->GetHwnd(), "room", "room_window_playing");

    // Closing the room ends the game and tells the lobby once.
    EXPECT_TRUE(m_view->CloseRoom(false));
    EXPECT_FALSE(Channel().IsGameRunning());
    EXPECT_FALSE(ProcessLives(game));
    EXPECT_EQ(m_sink.events, std::vector<std::string>{"1 1000"});
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_LEAVE) == 1; }));
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

// The room chat box lives in the chat bar: the server's chat lines show in it, players' markup
// as plain text, and a line typed in the bar goes to the server as the player's chat.
TEST_F(RoomGame, ChatLinesShowInTheChatBoxAndTypedLinesReachTheServer)
{
    if (const char* built = std::getenv("ROOM_CHAT_BOX_BUILT"); built && std::string(built) == "0")
        GTEST_SKIP() << "the chat box library is not part of this build";
    EnterAndLogOn();
    ASSERT_NE(m_view->ChatBox(), nullptr) << "the chat box library is beside the room";
    auto* box = qobject_cast<QTextBrowser*>(m_view->ChatBox()->GetHwnd());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), m_view->ChatBar()) << "the chat bar hosts the chat box";
    EXPECT_GT(box->height(), 100) << "the box fills the bar above its two rows";
    for (const QScrollBar* bar : {box->verticalScrollBar(), box->horizontalScrollBar()})
        EXPECT_EQ(bar->styleSheet(), RoomScrollBarSheet()) << "the box scrolls like the room's other views";

    ASSERT_TRUE(m_server->Send(ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(8, 0, G("大家好 <b>快</b>"), 0x0000FF)));
    ASSERT_TRUE(Spin([&] { return box->toPlainText().contains(QString::fromUtf8("大家好")); }));
    EXPECT_TRUE(box->toPlainText().contains(QStringLiteral("bob"))) << box->toPlainText().toStdString();
    EXPECT_TRUE(box->toPlainText().contains(QString::fromUtf8("<b>快</b>"))) << "a player's markup stays text";

    CMurmeloCtrl& bar = *m_view->ChatBar();
    bar.MessageBox()->setEditText(QString::fromUtf8("来一局"));
    bar.Send();
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_CHAT) == 1; }));
    const auto packet = m_server->LastReceived(ROOM_MAIN_USER, USER_SUB_CHAT);
    ASSERT_TRUE(packet);
    const auto chat = DecodeChat(packet->body.data(), packet->body.size());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->sender, 7u);
    EXPECT_EQ(chat->target, 0u) << "to the whole room";
    EXPECT_EQ(chat->text, G("来一局"));
    EXPECT_TRUE(bar.MessageBox()->currentText().isEmpty()) << "the bar is ready for the next line";

    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(*m_view->GetHwnd(), "room", "room_window_chat");
}

// When the player's own table starts playing, the room window tells the lobby of the others
// seated there (bob waits at table 1, chair 2).
TEST_F(RoomGame, TheLobbyHearsWhomThePlayerSitsWith)
{
    EnterAndLogOn();
    SitAndPlay(1, 0);
    m_lobby.log.clear();
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_TABLE, TABLE_SUB_STATUS, Body().u16(1).u8(0).u8(1)));
    const std::string bob = "presence 1 8 bob| 1";
    EXPECT_TRUE(
        Spin([&] { return std::find(m_lobby.log.begin(), m_lobby.log.end(), bob) != m_lobby.log.end(); }))
        << "the lobby heard nothing of bob";
    EXPECT_TRUE(m_view->CloseRoom(true));
}

TEST_F(RoomGame, AKilledGameIsNoticedAndTheSeatGivenUp)
{
    EnterAndLogOn();
    SitAndPlay(0, 0);
    const pid_t game = Channel().GamePid();
    ASSERT_GT(game, 0);
    ASSERT_EQ(::kill(game, SIGKILL), 0);
    ASSERT_TRUE(Spin([&] { return !ProcessLives(game); }));
    // Either the channel's end or the one-second watch notices it.
    m_clock.Advance(1s);
    m_ui.RunDueTimers();
    ASSERT_TRUE(Spin([&] { return !Channel().IsGameRunning(); }));
    // A game that ended by itself, with no other game of this process running: the seat is
    // given up as a forced quit.
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_FORCE_QUIT) == 1; }));
    EXPECT_EQ(m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_STAND_UP), 0u);
    // The lobby hears that the game went (it closes the game's help page).
    EXPECT_EQ(m_sink.events, std::vector<std::string>{"4 1000"});
    m_sink.events.clear();

    // The room can start the game again for the same seat.
    EXPECT_EQ(Channel().Start(), GameStart::Started);
    ASSERT_TRUE(Spin([&] { return Channel().IsConnected(); }));
    EXPECT_TRUE(m_view->CloseRoom(true));
    EXPECT_FALSE(Channel().IsGameRunning());
    EXPECT_TRUE(m_sink.events.empty()) << "a quiet close reports nothing, nor does the game it ends";
}

// Closing frees the user table while the dialog may still be shown: the table area and the
// user list let go of the users first, and a repaint draws empty chairs.
TEST_F(RoomGame, ADialogStillShownAfterTheCloseRepaintsWithoutTheUsers)
{
    EnterAndLogOn();
    m_parent.show();
    CTableFrame& frame = *m_view->Tables();
    ASSERT_NE(frame.GetUserItem(1, 2), nullptr) << "bob sits at table 1";
    EXPECT_TRUE(m_view->CloseRoom(false));
    EXPECT_EQ(frame.GetUserItem(1, 2), nullptr);
    EXPECT_EQ(m_view->UserList()->GetRowCount(), 0);
    QImage image(frame.viewport()->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    frame.PaintArea(painter, image.rect());
    painter.end();
    m_view->GetHwnd()->repaint();
    platform::qttest::Flush();
}

// The advert strip starts the web engine: it is made only once the room is on screen, loads the
// lobby's URL 17 once and sits between the user list and the chat bar.
TEST_F(RoomGame, TheAdvertStripIsMadeOnScreenAndSitsUnderTheUserList)
{
    EnterAndLogOn();
    EXPECT_EQ(g_webCalls.made, 0) << "a room that is not on screen makes no web view";
    m_parent.show();
    EXPECT_EQ(g_webCalls.made, 1);
    EXPECT_EQ(g_webCalls.advertUrls, std::vector<std::string>{"http://u/17/0"});
    ASSERT_FALSE(g_webCalls.places.empty());
    EXPECT_EQ(g_webCalls.places.back(), std::make_pair(QRect(510, 257, 287, 81), true));
    const QRect users = m_view->UserList()->geometry(), chat = m_view->ChatBar()->geometry();
    EXPECT_LT(users.bottom(), 257);
    EXPECT_GT(chat.top(), 257 + 81);

    m_view->GetHwnd()->resize(1000, 700);
    EXPECT_EQ(g_webCalls.places.back(), std::make_pair(QRect(710, 307, 287, 81), true));
    m_parent.hide();
    m_parent.show();
    EXPECT_EQ(g_webCalls.advertUrls.size(), 1u) << "loaded once";
    EXPECT_EQ(g_webCalls.made, 1);
}

// The props page refuses an over-long text from inside the web engine's navigation request:
// the room says so with a notice that does not wait.
TEST_F(RoomGame, ThePropsPagesRefusalIsANoticeThatDoesNotWait)
{
    EnterAndLogOn();
    m_parent.show();
    ASSERT_EQ(g_webCalls.made, 1);
    ASSERT_TRUE(g_webCalls.hooks.box);
    g_webCalls.hooks.box(G("提示"), G("您输入的内容太长"));
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_FALSE(m_boxes.Boxes()[0].modal);
    EXPECT_EQ(m_boxes.Boxes()[0].title, "提示");
    EXPECT_EQ(m_boxes.Boxes()[0].text, "您输入的内容太长");
}

// The open box whose message is `text` (UTF-8), or null.
QDialog* OpenBoxWithText(const char* text)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QDialog*>(w); box && box->objectName() == "alertine_box" && box->isVisible())
            if (auto* label = box->findChild<QLabel*>("alertine_text"); label && label->property("message").toString() == QString::fromUtf8(text))
                return box;
    return nullptr;
}

// While the game runs the room's questions have no owner. The prop question asked while the
// award notice is in front does not stand on the notice: when the notice goes (the room closes
// it here; by itself after 30 s), the question stays, its answer comes once, and the next prop
// question shows. Real boxes.
TEST_F(RoomGame, APropQuestionOutlivesTheAwardNoticeInFrontOfIt)
{
    EnterAndLogOn();
    m_parent.show();
    SitAndPlay(0, 0);
    alertine::SetBoxHandler(nullptr);
    struct Restore
    {
        alertine::ScriptedAlertine& boxes;
        ~Restore()
        {
            (void)alertine::CloseBoxes(kTitleInfo);
            (void)alertine::CloseBoxes(kTitleWarm);
            platform::qttest::Flush();
            alertine::SetBoxHandler(&boxes);
        }
    } restore{m_boxes};

    const std::string award = G("恭喜您获得了今日首胜奖励！");
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_SYSTEM, 107,
                               Body().u8(0).u8(0x01).u16(0).u32(0).u16(0).u16(static_cast<std::uint16_t>(award.size())).text(award)));
    QPointer<QDialog> notice;
    ASSERT_TRUE(Spin([&] { return (notice = OpenBoxWithText("恭喜您获得了今日首胜奖励！")) != nullptr; }));
    notice->activateWindow();
    ASSERT_TRUE(Spin([&] { return QApplication::activeWindow() == notice; }));

    const char* const question = "亲爱的玩家，您没有可使用的不负分(1天)，是否确定购买一个进行使用？";
    const auto askForTheProp = [&] {
        return m_server->Send(ROOM_MAIN_USER, USER_SUB_PROP_RESULT, Body().u32(0).u32(8).u32(0));
    };
    ASSERT_TRUE(askForTheProp());
    QPointer<QDialog> first;
    ASSERT_TRUE(Spin([&] { return (first = OpenBoxWithText(question)) != nullptr; }));
    EXPECT_EQ(alertine::CloseNotices(kTitleInfo), 1);
    ASSERT_TRUE(Spin([&] { return notice.isNull(); })) << "the closed notice deletes itself";
    platform::qttest::Flush();
    ASSERT_FALSE(first.isNull()) << "the question went with the notice";
    auto* yes = first->findChild<QPushButton*>("alertine_ok");
    ASSERT_NE(yes, nullptr);
    m_lobby.log.clear();
    const auto shopsOpened = [&] { return std::count(m_lobby.log.begin(), m_lobby.log.end(), "open 11 "); };
    yes->click();
    ASSERT_TRUE(Spin([&] { return shopsOpened() > 0; }));
    platform::qttest::SpinUntil([] { return false; }, 50ms);
    EXPECT_EQ(shopsOpened(), 1) << "the shop, once, in the lobby";

    ASSERT_TRUE(askForTheProp());
    QPointer<QDialog> second;
    EXPECT_TRUE(Spin([&] { return (second = OpenBoxWithText(question)) != nullptr && second != first; }))
        << "the next prop question shows";
}

// The player search lists the room's users in a room user list: a right click opens the user's
// menu, and a user who leaves the room leaves the results.
TEST_F(RoomGame, FoundPlayersAreRoomListRowsThatFollowTheirUsers)
{
    EnterAndLogOn();
    m_parent.show();
    m_view->Commands()->OnCommand(CMD_FIND_PLAYER);
    CLookupPlayerDlg* dialog = m_view->FindPlayerDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Results()->isVisible()) << "shown with its result list";
    dialog->Edit()->setText(QStringLiteral("BO"));
    dialog->Find();
    CUserListCtrl& found = *dialog->Results();
    ASSERT_EQ(found.GetRowCount(), 1);
    EXPECT_EQ(found.RowUserId(0), 8u);
    EXPECT_EQ(found.ColumnIds(), m_view->UserList()->ColumnIds());

    QTreeWidget& list = *found.List();
    const QPoint at = list.visualItemRect(list.topLevelItem(0)).center();
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), list.viewport()->mapToGlobal(QPointF(at)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &press);
    EXPECT_EQ(m_view->Commands()->SelectedUserId(), 8u) << "bob's menu was opened";

    // Bob leaves the room (status 0).
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_USER, USER_SUB_USER_STATUS, {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    ASSERT_TRUE(Spin([&] { return Core().Users().GetUserManager().FindUserById(8) == nullptr; }));
    EXPECT_EQ(found.GetRowCount(), 0);
}

// The operator's seating desk and grouping tool keep what was placed while hidden: a user who
// leaves the room leaves them, and closing the room empties them before the user table goes,
// so "提交" never names a departed player and a repaint draws no freed user.
TEST_F(RoomGame, TheSeatingToolsLetGoOfUsersWhoLeave)
{
    EnterAndLogOn();
    m_parent.show();
    m_view->OnTableEvent(TABLE_EVENT_MANUAL_MATCH, 0xFFFF, 0xFFFF); // the tab bar's "手动撮合"
    CManualFixDesk* desk = m_view->ManualSeating();
    ASSERT_NE(desk, nullptr);
    ASSERT_EQ(desk->Tables()->GetTableCount(), 4);
    for (const auto& [id, chair] : {std::pair<DWORD, WORD>{8, 0}, {7, 1}})
    {
        tagUserListEvent press;
        press.kind = USERLIST_EVENT_DRAG;
        press.userId = id;
        press.value = 0;
        press.mode = USERLIST_MODE_DRAG;
        desk->OnUserListEvent(&press);
        tagTableEvent drop{};
        drop.kind = TABLE_EVENT_SEAT_RELEASE;
        drop.table = 0;
        drop.chair = chair;
        (void)desk->OnTableEvent(&drop);
    }
    ASSERT_NE(desk->Tables()->GetUserItem(0, 0), nullptr);
    ASSERT_NE(desk->Tables()->GetUserItem(0, 1), nullptr);
    m_view->OnTableEvent(TABLE_EVENT_MANUAL_MATCH, 0xFFFF, 0xFFFF);
    ASSERT_FALSE(desk->isVisible()) << "hidden, the desk keeps its seats";
    m_view->OnTableEvent(TABLE_EVENT_MANUAL_GROUP, 0xFFFF, 0xFFFF);
    CManualFixGroup1* grouping = m_view->ManualGrouping();
    ASSERT_NE(grouping, nullptr);
    ASSERT_TRUE(grouping->RoomList()->SelectUser(8));
    grouping->AddSelected();
    ASSERT_TRUE(grouping->Groups().Contains(8));

    // Bob leaves the room (status 0).
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_USER, USER_SUB_USER_STATUS, {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    ASSERT_TRUE(Spin([&] { return Core().Users().GetUserManager().FindUserById(8) == nullptr; }));
    EXPECT_EQ(desk->Tables()->GetUserItem(0, 0), nullptr) << "his chair is drawn empty";
    EXPECT_FALSE(desk->Seats().IsSeated(8)) << "the seating sent cannot name him";
    EXPECT_EQ(desk->Seats().Seats().size(), 1u);
    EXPECT_EQ(desk->Counts(), QString::fromUtf8("共1名玩家/已排队1人"));
    EXPECT_FALSE(grouping->Groups().Contains(8)) << "nor can the groups";
    EXPECT_EQ(grouping->MemberList()->GetRowCount(), 0);

    // Closing frees the user table: the desk lets go of the own user's chair first.
    EXPECT_TRUE(m_view->CloseRoom(false));
    QImage image(2000, 2000, QImage::Format_RGB32);
    QPainter painter(&image);
    desk->Tables()->PaintArea(painter, image.rect());
    painter.end();
    EXPECT_EQ(desk->Tables()->GetUserItem(0, 1), nullptr);
    EXPECT_TRUE(desk->Seats().Empty());
    EXPECT_EQ(grouping->RoomList()->GetRowCount(), 0);
}

// A change of the seating (here a notice of the server) closes the seating tools' notices
// still open; their questions are left to be answered.
TEST_F(RoomGame, TheSeatingChangeClosesTheSeatingToolsNotices)
{
    EnterAndLogOn();
    platform::qttest::Flush();
    const std::vector<std::string> captions{"手动排位提示", "团体排位提示", "分组对决提示"};
    EXPECT_EQ(m_boxes.ClosedNoticeTitles(), captions) << "the log-on closes them";
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_SYSTEM, 100, Body().u16(1).u16(3).text("hi").u8(0)));
    ASSERT_TRUE(Spin([&] { return m_boxes.ClosedNoticeTitles().size() > captions.size(); }));
    EXPECT_EQ(std::vector<std::string>(m_boxes.ClosedNoticeTitles().end() - 3, m_boxes.ClosedNoticeTitles().end()),
              captions);
    EXPECT_TRUE(m_boxes.ClosedTitles().empty()) << "no question is closed";
}

// A lost link hides the operator's grouping tool together with its pairing dialog (a window of
// its own, which hiding the tool leaves open).
TEST_F(RoomGame, ALostLinkHidesTheGroupingToolAndItsPairings)
{
    EnterAndLogOn();
    m_parent.show();
    m_view->OnTableEvent(TABLE_EVENT_MANUAL_GROUP, 0xFFFF, 0xFFFF); // the tab bar's "手动分组"
    CManualFixGroup1* grouping = m_view->ManualGrouping();
    ASSERT_NE(grouping, nullptr);
    ASSERT_TRUE(grouping->isVisible());
    grouping->OpenPairings();
    ASSERT_TRUE(grouping->Pairings()->isVisible());

    m_lobby.activeRoom = 1000;
    m_server->CloseClient();
    ASSERT_TRUE(Spin([&] { return !grouping->isVisible(); }));
    EXPECT_TRUE(grouping->Pairings()->isHidden());
}

TEST_F(RoomGame, AGameNameWithAFolderIsNeverStarted)
{
    EnterAndLogOn();
    CopyField(Core().Data().GetRoomStartInfo().exeName, "../land");
    EXPECT_EQ(Channel().Start(), GameStart::NotStarted);
    EXPECT_FALSE(Channel().IsGameRunning());
}

TEST_F(RoomGame, MissingTablePicturesEndTheRoomWithAResourceError)
{
    CopyField(m_info.exeName, "nosuchgame");
    m_boxes.Answer(alertine::kResultYes); // install it now
    ASSERT_NE(m_view->Create(0x50000000, 0, 0, 800, 600, 1, &m_parent), nullptr);
    ASSERT_TRUE(m_view->InitRoom(&m_info));
    ASSERT_TRUE(m_view->EnterRoom(0));
    ASSERT_TRUE(Spin([&] { return !m_sink.events.empty() && m_sink.events.back() == "3 1000"; }));
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "游戏资源加载失败，请尝试重新安装游戏!是否现在安装？(1)0");
    EXPECT_EQ(m_lobby.log, std::vector<std::string>{"download 100 nosuchgame"});
}

TEST_F(RoomGame, AMatchRoomSignsUpThenEntersTheMatchRoomQuietly)
{
    // The fake server plays the sign-up server first and the match room server after.
    m_info.isMatchRoom = 1;
    m_info.signUpServer.port = m_server->Port();
    std::strcpy(m_info.signUpServer.host, "127.0.0.1");
    m_info.roomServer1.port = 1; // replaced by the assignment
    ASSERT_NE(m_view->Create(0x50000000, 0, 0, 800, 600, 1, &m_parent), nullptr);
    ASSERT_TRUE(m_view->InitRoom(&m_info));
    ASSERT_NE(m_view->Match(), nullptr);
    EXPECT_TRUE(m_view->EnterRoom(0));
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(match::kMainApply, match::APPLY_SUB_LOGON) == 1; }));
    EXPECT_FALSE(Core().IsTimerSet(kTimerWatch)) << "no room server yet";

    match::ApplyMatchInfo info;
    info.title = "欢乐淘汰赛";
    info.reward = "冠军500豆 亚军200豆 季军100豆";
    info.capacity = 6;
    info.minutes = 10;
    info.conditions.push_back({1, {}, 12, "持有100豆"});
    info.fees.push_back({1, {}, 14, "报名费20豆"});
    ASSERT_TRUE(m_server->Send(match::kMainApply, match::APPLY_SUB_MATCH_INFO, match::EncodeMatchInfo(info)));
    ASSERT_TRUE(m_server->Send(match::kMainApply, match::APPLY_SUB_LOGON_RESULT, match::EncodeApplyResult(0, {})));
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(match::kMainApply, match::APPLY_SUB_OWN_STATUS_ASK) == 1; }));
    EXPECT_EQ(m_view->Match()->Phase(), 2);
    EXPECT_EQ(m_sink.events, std::vector<std::string>{"0 0"}) << "the description reports the room entered";
    EXPECT_EQ(g_webCalls.ruleViews, 1) << "the rule page gets its web view with the rule address";
    match::ApplyOwnStatus status;
    status.head.status = 1;
    ASSERT_TRUE(m_server->Send(match::kMainApply, match::APPLY_SUB_OWN_STATUS, match::EncodeOwnStatus(status)));
    ASSERT_TRUE(Spin([&] { return m_view->Match()->Link().Panel().applyVisible; }));
    ASSERT_NE(m_view->SignUpDialog(), nullptr);
    ASSERT_TRUE(Spin([&] { return !m_view->SignUpDialog()->isHidden() && !m_view->SignUpDialog()->ApplyButton()->isHidden(); }));
    m_view->GetHwnd()->resize(1200, 760);
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(*m_view->GetHwnd(), "match", "signup");
    // The sign-up takes the fee: the button asks first, and a yes signs up.
    m_boxes.Answer(alertine::kResultYes);
    m_view->SignUpDialog()->ApplyButton()->click();
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(match::kMainApply, match::APPLY_SUB_APPLY) == 1; }));
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    EXPECT_NE(m_boxes.ModalBoxes()[0].text.find("报名将收取"), std::string::npos) << m_boxes.ModalBoxes()[0].text;
    ASSERT_TRUE(m_server->Send(match::kMainApply, match::APPLY_SUB_APPLY_RESULT, match::EncodeApplyResult(0, {})));
    ASSERT_TRUE(Spin([&] { return !m_view->SignUpDialog()->QuitButton()->isHidden(); }));
    platform::qttest::SaveScreenshot(*m_view->GetHwnd(), "match", "signedup");
    ASSERT_TRUE(m_server->Send(match::kMainApply, match::APPLY_SUB_GO_MATCH,
                               match::EncodeMatchRoom({1000, 0x0100007F, m_server->Port()})));
    // The room closes quietly and sends its log-on to the match room server (the fake serves
    // one link at a time, so the log-on stays unanswered).
    ASSERT_TRUE(Spin([&] { return Core().Protocol().GetState() == kLinkLogonSent; }));
    EXPECT_STREQ(Core().StartInfo().roomServer1.host, "127.0.0.1");
    EXPECT_EQ(Core().StartInfo().roomServer2.port, m_server->Port());
    EXPECT_TRUE(m_view->CloseRoom(true));
    int notices = 0;
    for (QDialog* child : m_view->GetHwnd()->findChildren<QDialog*>())
        if (dynamic_cast<CApplyFailed*>(child))
        {
            ++notices;
            EXPECT_TRUE(child->isHidden()) << "a close hides the sign-up notices";
        }
    EXPECT_EQ(notices, 2);
    EXPECT_TRUE(m_view->Match()->Link().IsInMatchRoom());
    EXPECT_EQ(m_sink.events, std::vector<std::string>{"0 0"}) << "the lobby saw no close";
}

// The sign-up link's watchdog fires in a timer's callback: its question is shown without
// waiting while the link goes on, and its answer leads to the withdraw question (also without
// waiting) and then to one close.
TEST_F(RoomGame, TheSignUpLinksQuestionsDoNotWaitAndTheRoomClosesOnceAnswered)
{
    m_info.isMatchRoom = 1;
    m_info.signUpServer.port = m_server->Port();
    std::strcpy(m_info.signUpServer.host, "127.0.0.1");
    ASSERT_NE(m_view->Create(0x50000000, 0, 0, 800, 600, 1, &m_parent), nullptr);
    ASSERT_TRUE(m_view->InitRoom(&m_info));
    EXPECT_TRUE(m_view->EnterRoom(0));
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(match::kMainApply, match::APPLY_SUB_LOGON) == 1; }));
    match::ApplyMatchInfo info;
    info.title = "欢乐淘汰赛";
    info.capacity = 6;
    ASSERT_TRUE(m_server->Send(match::kMainApply, match::APPLY_SUB_MATCH_INFO, match::EncodeMatchInfo(info)));
    ASSERT_TRUE(m_server->Send(match::kMainApply, match::APPLY_SUB_LOGON_RESULT, match::EncodeApplyResult(0, {})));
    match::ApplyOwnStatus status;
    status.head.status = 1;
    ASSERT_TRUE(m_server->Send(match::kMainApply, match::APPLY_SUB_OWN_STATUS, match::EncodeOwnStatus(status)));
    match::CApplyMatchLink& link = m_view->Match()->Link();
    ASSERT_TRUE(Spin([&] { return link.Panel().applyVisible; }));
    m_clock.Advance(1s);
    m_ui.RunDueTimers(); // the buttons are armed again
    link.OnApplyClicked();
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(match::kMainApply, match::APPLY_SUB_APPLY) == 1; }));
    ASSERT_TRUE(m_server->Send(match::kMainApply, match::APPLY_SUB_APPLY_RESULT, match::EncodeApplyResult(0, {})));
    ASSERT_TRUE(Spin([&] { return link.IsApplied(); }));
    m_sink.events.clear();
    m_boxes.Clear();
    m_boxes.HoldQuestions(true);

    // A minute of silence: the watchdog's timer asks and returns.
    m_clock.Advance(70s);
    m_ui.RunDueTimers();
    ASSERT_EQ(m_boxes.HeldQuestions(), 1u);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, "与服务器的连接断开，您必须重新进入房间，选择“确定”自动重新登录。");
    EXPECT_FALSE(m_boxes.Boxes()[0].waits);
    // Records arriving meanwhile are handled; more time asks nothing more.
    ASSERT_TRUE(m_server->Send(match::kMainApply, match::APPLY_SUB_COUNTS, Body().u32(0).u32(5)));
    ASSERT_TRUE(Spin([&] { return link.Panel().applied == 5; }));
    m_clock.Advance(30s);
    m_ui.RunDueTimers();
    platform::qttest::Flush();
    EXPECT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_TRUE(m_sink.events.empty()) << "nothing closed before the answer";

    // No reconnection: the link logs off and the room closes, which asks about the withdrawal.
    ASSERT_TRUE(m_boxes.AnswerHeld(alertine::kResultNo));
    ASSERT_TRUE(Spin([&] { return m_boxes.HeldQuestions() == 1; }));
    ASSERT_EQ(m_boxes.Boxes().size(), 2u);
    EXPECT_EQ(m_boxes.Boxes()[1].text, "比赛正在准备中，此时退出按退赛处理，您确定退赛？");
    EXPECT_FALSE(m_boxes.Boxes()[1].waits);
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(match::kMainApply, match::APPLY_SUB_LOGOFF) == 1; }));
    EXPECT_TRUE(m_sink.events.empty()) << "the withdrawal is not answered yet";
    ASSERT_TRUE(m_boxes.AnswerHeld(alertine::kResultYes));
    ASSERT_TRUE(Spin([&] { return !m_sink.events.empty(); }));
    platform::qttest::Flush();
    EXPECT_EQ(m_sink.events, std::vector<std::string>{"1 0"}) << "closed once";
    EXPECT_EQ(m_boxes.HeldQuestions(), 0u);
    EXPECT_FALSE(m_view->Commands()->IsOpen());
}

TEST_F(RoomGame, ClosingTheRoomEndsItsOpenMessageDialog)
{
    EnterAndLogOn();
    Bytes record(1876, 0);
    const std::string caption = G("系统消息"), text = G("服务器将在五分钟后维护"), ok = G("确定");
    std::copy(caption.begin(), caption.end(), record.begin() + 10);
    std::copy(text.begin(), text.end(), record.begin() + 42);
    std::copy(ok.begin(), ok.end(), record.begin() + 570);
    // The dialog does not wait: it is open after the call, and its answer comes later.
    std::vector<int> answers;
    Core().Host().RunMessageDialog(record, [&](int result) { answers.push_back(result); });
    EXPECT_TRUE(answers.empty());
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "the dialog is open";
    (void)platform::qttest::SaveScreenshot(*dialog, "room", "room_message_dialog");
    EXPECT_TRUE(m_view->CloseRoom(true));
    platform::qttest::Flush();
    EXPECT_EQ(answers, std::vector<int>{0}) << "ended by the close";
    Core().Host().RunMessageDialog(Bytes(100, 0), [&](int result) { answers.push_back(result); });
    EXPECT_EQ(answers, (std::vector<int>{0, 0})) << "a short record opens nothing and answers at once";
}

class AutoSeatRoom : public RoomGame
{
protected:
    // A server that seats its players.
    void Tweak(FakeRoomServer::Script& script) override { script.serverType = 0x08; }
};

TEST_F(AutoSeatRoom, TablesTakeTheWholeWidthAndTheUserListIsHidden)
{
    EnterAndLogOn();
    ASSERT_TRUE(Core().Data().IsAutoSeat());
    EXPECT_EQ(m_view->TabBar()->geometry(), QRect(0, 0, 800, 600));
    EXPECT_TRUE(m_view->TabBar()->Item(kTabMore)->isHidden()) << "auto-seat rooms choose no table";
    EXPECT_TRUE(m_view->UserList()->isHidden());
    EXPECT_TRUE(m_view->ChatBar()->isHidden());
    m_parent.show();
    EXPECT_TRUE(g_webCalls.advertUrls.empty()) << "no advert strip without the right column";
    m_view->LayoutWindows(0, 300); // an empty size moves nothing
    EXPECT_EQ(m_view->TabBar()->geometry(), QRect(0, 0, 800, 600));
}

// The server seats the player: the tab bar hosts the quick-match table instead of the grid; a
// click on its picture asks for any seat, and the game starts as the sit request goes out.
TEST_F(AutoSeatRoom, AClickOnTheQuickMatchTableSeatsThePlayerAndStartsTheGame)
{
    EnterAndLogOn();
    ASSERT_NE(m_view->QuickMatch(), nullptr);
    CTableAntiCheating* quick = m_view->QuickMatch()->Table();
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(m_view->QuickMatch()->Info(), nullptr) << "an ordinary room kind";
    EXPECT_EQ(quick->parentWidget(), m_view->TabBar());
    m_parent.show();
    m_view->GetHwnd()->resize(1200, 760);
    EXPECT_TRUE(quick->isVisible());
    EXPECT_FALSE(m_view->Tables()->isVisible()) << "the grid is not shown";
    EXPECT_TRUE(quick->HasPicture());
    platform::qttest::Flush();
    EXPECT_EQ(quick->width(), 1200 - 4) << "the bar's whole width";
    platform::qttest::SaveScreenshot(*m_view->GetHwnd(), "match", "anticheating");

    const QPoint at = quick->PictureRect().center();
    for (const auto& [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                                       std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}})
    {
        QMouseEvent event(type, QPointF(at), quick->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(quick, &event);
    }
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_SIT_DOWN) == 1; }));
    const Bytes sit = m_server->LastReceived(ROOM_MAIN_USER, USER_SUB_SIT_DOWN)->body;
    ASSERT_GE(sit.size(), 4u);
    EXPECT_EQ(sit[0] | sit[1] << 8, 0xFFFF) << "any table";
    EXPECT_EQ(sit[2] | sit[3] << 8, 0xFFFF) << "any chair";
    ASSERT_TRUE(Spin([&] { return Channel().IsGameRunning(); }));
    // The seat that the server gives comes while the game is still starting: the game learns it
    // when it connects, and is not started a second time for it.
    const IUserItem* me = Core().Users().GetMeUserItem();
    ASSERT_NE(me, nullptr);
    ASSERT_TRUE(Spin([&] { return me->GetUserData()->table == 0; })) << "seated by the server";
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_GAME, 7, {9}));
    ASSERT_TRUE(Spin([&] { return Channel().IsConnected(); })) << "the game connects";
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(ROOM_MAIN_GAME, 1007) == 1; }))
        << "the game at its seat gets the server's packets";
    EXPECT_EQ(Channel().GamesStarted(), 1u) << "one seat request starts one game";
    EXPECT_TRUE(m_view->CloseRoom(true));
}

TEST_F(AutoSeatRoom, AMissingQuickMatchPictureEndsTheRoomWithResourceError2)
{
    std::filesystem::remove(m_folder / "land" / "Match.sdk");
    ASSERT_NE(m_view->Create(0x50000000, 0, 0, 800, 600, 1, &m_parent), nullptr);
    ASSERT_TRUE(m_view->InitRoom(&m_info));
    ASSERT_TRUE(m_view->EnterRoom(0));
    ASSERT_TRUE(Spin([&] { return !m_sink.events.empty() && m_sink.events.back() == "3 1000"; }));
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    EXPECT_EQ(m_boxes.ModalBoxes()[0].text, "游戏资源加载失败，请尝试重新安装游戏!是否现在安装？(2)0");
}

class MatchKindRoom : public RoomGame
{
protected:
    // A server that seats its players in a room of match kind 1.
    void Tweak(FakeRoomServer::Script& script) override
    {
        script.serverType = 0x08;
        script.roomKind = 1 << 12;
    }
};

// The quick-match information window with the match's rule text and the ranking panel; its
// join button asks for any seat.
TEST_F(MatchKindRoom, TheInformationWindowShowsTheRuleTextAndJoinsAnyTable)
{
    CopyField(m_info.matchInfo, G("<M>每局 三人 淘汰<ST>前三名有奖</ST><CV1>冠军 500豆\n亚军 200豆</CV1></M>"));
    EnterAndLogOn();
    ASSERT_NE(m_view->QuickMatch(), nullptr);
    CMacht_YouHua* info = m_view->QuickMatch()->Info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->parentWidget(), m_view->TabBar());
    ASSERT_NE(m_view->QuickMatch()->Table(), nullptr) << "the quick-match table is made as well";
    EXPECT_NE(m_view->QuickMatch()->Table()->parentWidget(), nullptr);
    EXPECT_EQ(m_view->GetInputWindow(), info);
    EXPECT_EQ(info->FirstText(), G("每局 三人 淘汰"));
    EXPECT_EQ(info->SecondText(), G("前三名有奖"));
    EXPECT_EQ(info->Panel()->GetRuleLineCount(), 1) << "the ranking line's break";
    m_parent.show();
    m_view->GetHwnd()->resize(1200, 760);
    EXPECT_TRUE(info->isVisible());
    EXPECT_TRUE(info->Panel()->isVisible());
    EXPECT_FALSE(m_view->QuickMatch()->Table()->isVisible()) << "the information window is what the bar shows";
    platform::qttest::Flush();
    platform::qttest::SaveScreenshot(*m_view->GetHwnd(), "match", "youhua");

    // The top list the server sends fills the panel (one item: rank 1, score 120, 10 games, 6 won).
    Bytes body{1, 0, 26, 0};
    Bytes item(26, 0);
    item[2] = 1;
    item[10] = 120;
    item[18] = 10;
    item[22] = 6;
    body.insert(body.end(), item.begin(), item.end());
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_USER, USER_SUB_RANK_TOP, body));
    QWidget* top = info->Panel()->Control(CTableAntiCheatingNew::IdTop1);
    ASSERT_TRUE(Spin([&] { return !top->isHidden(); }));
    EXPECT_TRUE(static_cast<QLabel*>(top)->text().startsWith("NO.1")) << static_cast<QLabel*>(top)->text().toStdString();

    // "比赛详细信息" shows the lobby's rule page (URL 41) in a page with its own web view.
    auto* detail = static_cast<QPushButton*>(info->Panel()->Control(CTableAntiCheatingNew::IdDetail));
    detail->click();
    CApplyMatchRule* rule = m_view->QuickMatch()->RulePage();
    ASSERT_NE(rule, nullptr);
    EXPECT_FALSE(rule->isHidden());
    EXPECT_EQ(rule->Url(), "http://u/41/0");
    EXPECT_EQ(g_webCalls.ruleViews, 1);
    EXPECT_EQ(rule->size(), QSize(719, 411)) << "the ranking panel's rule page is wider than the sign-up one";
    EXPECT_EQ(rule->geometry().center(), rule->screen()->availableGeometry().center()) << "centred on the screen";
    detail->click();
    EXPECT_TRUE(rule->isHidden()) << "a second click hides it";

    static_cast<QPushButton*>(info->Control(CMacht_YouHua::IdJoin))->click();
    ASSERT_TRUE(Spin([&] { return m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_SIT_DOWN) == 1; }));
    EXPECT_TRUE(m_view->CloseRoom(true));
}

// Without a web view the rule page would pop up empty: it stays closed, and the next click makes
// the view again and shows the page.
TEST_F(MatchKindRoom, TheRulePageWaitsForItsWebView)
{
    EnterAndLogOn();
    ASSERT_NE(m_view->QuickMatch(), nullptr);
    CMacht_YouHua* info = m_view->QuickMatch()->Info();
    ASSERT_NE(info, nullptr);
    m_parent.show();
    auto* detail = static_cast<QPushButton*>(info->Panel()->Control(CTableAntiCheatingNew::IdDetail));
    g_webCalls.ruleViewFails = true;
    detail->click();
    CApplyMatchRule* rule = m_view->QuickMatch()->RulePage();
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(rule->isHidden());
    EXPECT_FALSE(rule->HasWebView());

    g_webCalls.ruleViewFails = false;
    detail->click();
    EXPECT_FALSE(rule->isHidden());
    EXPECT_TRUE(rule->HasWebView());
    EXPECT_EQ(g_webCalls.ruleViews, 1);
    EXPECT_EQ(g_webCalls.ruleUrls, std::vector<std::string>{"http://u/41/0"});
    EXPECT_TRUE(m_view->CloseRoom(true));
}

// The server's link notice (system notice 106) shows in its own dialog; its first button opens
// the link and asks the lobby's individual-info panel for the guest record.
TEST_F(RoomGame, ALinkNoticeFromTheServerShowsItsDialog)
{
    m_info.lobby = &m_panelLobby;
    m_panelLobby.urls[43] = "http://u/43/0";
    EnterAndLogOn();
    Bytes record(844, 0);
    const std::string caption = G("游客提示"), text = G("登录后可以保存战绩"), label = G("查看");
    std::copy(caption.begin(), caption.end(), record.begin() + 2);
    std::copy(text.begin(), text.end(), record.begin() + 34);
    std::copy(label.begin(), label.end(), record.begin() + 562);
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_SYSTEM, 106, record));
    ASSERT_TRUE(Spin([&] { return m_view->LinkNotice() && m_view->LinkNotice()->isVisible(); }));
    CMessageBoxDlgEx& notice = *m_view->LinkNotice();
    EXPECT_EQ(notice.GetKind(), 1u);
    EXPECT_EQ(notice.windowTitle(), QString::fromUtf8("游客提示"));
    platform::qttest::SaveScreenshot(notice, "room", "room_link_notice_in_room");
    notice.OnFirstButton();
    EXPECT_FALSE(notice.isVisible());
    platform::qttest::Flush(); // the link action runs once the click has returned
    EXPECT_EQ(m_panel.guestRecords, 1) << "the lobby's individual-info panel shows the guest record";
}

TEST_F(RoomGame, QueryInterfaceFollowsTheVersionRule)
{
    struct Row
    {
        const GUID* iid;
        DWORD version;
        bool found;
    };
    const Row rows[] = {
        {&IID_IGameRoomCtrl, 0x01010100, true},  {&IID_IGameRoomCtrl, 0x010101FF, true},
        {&IID_IGameRoomCtrl, 0x01010000, true},  {&IID_IGameRoomCtrl, 0x01010200, false},
        {&IID_IGameRoomCtrl, 0x01020100, false}, {&IID_IUnknownEx, 0x01010000, true},
        {&IID_IUnknownEx, 0x01010100, false},    {&IID_ILobby, 0x01010100, false},
        {nullptr, 0x01010100, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.version);
        EXPECT_EQ(m_view->QueryInterface(row.iid, row.version) != nullptr, row.found);
    }
    EXPECT_EQ(m_view->AddRef(), 2) << "QueryInterface adds no reference";
    EXPECT_EQ(m_view->Release(), 1);
}

TEST_F(RoomGame, TheLobbyCannotReleaseTheRoomWhileABoxIsOpen)
{
    EnterAndLogOn();
    ASSERT_TRUE(Core().Protocol().GetState() == kLinkInRoom);
    Core().Users().GetMeUserItem()->GetUserData()->status = USER_PLAYING;
    // The lobby drops its reference while the force-quit question is open.
    m_boxes.Answer(alertine::kResultYes);
    m_boxes.OnEachBox([&](const alertine::BoxRequest&) {
        if (m_view)
        {
            m_view->Release();
            m_view = nullptr;
        }
    });
    auto* view = m_view;
    EXPECT_FALSE(view->CloseRoom(false));
    ASSERT_EQ(m_boxes.ModalBoxes().size(), 1u);
    platform::qttest::Flush(); // the room goes once nobody holds it
}

// A fireworks effect of another player (system message 104, kind 4) makes the room start the
// real fireworks program from its library folder; the movie plays and the program ends by itself
// with code 1 when the show time is over.
TEST_F(RoomGame, AFireworksEffectPlaysTheFireworksProgram)
{
    namespace fs = std::filesystem;
    const fs::path built = fs::path(ProbeProgram()).parent_path();
    if (!fs::exists(built / "fireworks") || !fs::is_directory(built / "FireWorks"))
        GTEST_SKIP() << "the fireworks program is not built in this selection of modules";
    fs::create_symlink(built / "fireworks", m_folder / "fireworks");
    std::ofstream(m_folder / "cfg") << "[flash]\nexeName=fireworks\n";
    fs::create_directories(m_folder / "run");
    fs::permissions(m_folder / "run", fs::perms::owner_all, fs::perm_options::replace);
    const testkit::ScopedEnv state("XDG_STATE_HOME", (m_folder / "state").c_str());
    const testkit::ScopedEnv data("XDG_DATA_HOME", (m_folder / "data").c_str());
    const testkit::ScopedEnv runtime("XDG_RUNTIME_DIR", (m_folder / "run").c_str());
    EnterAndLogOn();

    // text[768] at 32, user id at 800, kind at 804, effect number at 808, no-chat-line flag at 816.
    std::vector<std::uint8_t> record(824, 0);
    const std::string text = G("新年快乐");
    std::copy(text.begin(), text.end(), record.begin() + 32);
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            record[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(800, 8);
    put(804, 4);
    put(808, 2);
    put(816, 1);
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_SYSTEM, 104, record));
    const fs::path log = m_folder / "state/Corvessa/CorvessaGame/fireworks.log";
    const auto ended = [&] {
        std::ifstream in(log);
        const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return line.find("exit") != std::string::npos ? line : std::string();
    };
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return !ended().empty(); }, 60s)) << "the show ends by itself";
    EXPECT_NE(ended().find("2.swf\t10\texit 1"), std::string::npos) << ended();
}

// A server packet that ends the room with a notice telling why, and the notice's text.
struct ClosingNotice
{
    const char* name;
    const char* text;
    std::function<bool(FakeRoomServer&, const std::string& text)> send;
};

void PrintTo(const ClosingNotice& notice, std::ostream* out)
{
    *out << notice.name;
}

class RoomClosingNotice : public RoomGame, public ::testing::WithParamInterface<ClosingNotice>
{
};

// The notice that tells why the room closed stands over the lobby's window and comes in front,
// also while the game's window was the active one; it stays when the game's window and the room
// go; a change of user (the lobby closes the account's boxes) takes it away. Real boxes.
TEST_P(RoomClosingNotice, StandsInFrontOfTheLobbyUntilTheUserChanges)
{
    const ClosingNotice& c = GetParam();
    EnterAndLogOn();
    m_parent.show();
    alertine::SetBoxHandler(nullptr);
    struct Restore
    {
        alertine::ScriptedAlertine& boxes;
        ~Restore()
        {
            (void)alertine::CloseBoxes(kTitleInfo);
            (void)alertine::CloseBoxes(G("提示").c_str());
            platform::qttest::Flush();
            alertine::SetBoxHandler(&boxes);
        }
    } restore{m_boxes};
    // A stand-in for the game's window, in front when the server's packet comes.
    auto* game = new QWidget;
    game->show();
    game->activateWindow();
    ASSERT_TRUE(Spin([&] { return QApplication::activeWindow() == game; }));

    ASSERT_TRUE(c.send(*m_server, G(c.text)));
    QPointer<QDialog> notice;
    ASSERT_TRUE(Spin([&] { return (notice = OpenBoxWithText(c.text)) != nullptr; }));
    EXPECT_EQ(notice->parentWidget(), &m_parent) << "not over the lobby's window";
    EXPECT_TRUE(Spin([&] { return QApplication::activeWindow() == notice; })) << "not brought to the front";
    ASSERT_TRUE(Spin([&] { return m_sink.events == std::vector<std::string>{"1 1000"}; })) << "the room did not close";

    // The game's window goes, and the lobby lets the room go.
    delete game;
    m_view->Release();
    m_view = nullptr;
    platform::qttest::Flush();
    ASSERT_FALSE(notice.isNull()) << "the notice went with the game or the room";
    EXPECT_TRUE(notice->isVisible());

    // The change of user.
    EXPECT_EQ(alertine::CloseAccountBoxes(), 1);
    platform::qttest::Flush();
    EXPECT_TRUE(notice.isNull()) << "the notice stands for the account that left";
}

INSTANTIATE_TEST_SUITE_P(
    Packets, RoomClosingNotice,
    ::testing::Values(
        ClosingNotice{"sent out by the server", "您已被管理员请出房间。",
                      [](FakeRoomServer& server, const std::string& text)
                      {
                          return server.Send(ROOM_MAIN_SYSTEM, 100,
                                             Body().u16(0x1002).u16(static_cast<std::uint16_t>(text.size() + 1)).text(text).u8(0));
                      }},
        ClosingNotice{"the log-on refused", "房间人数已满，请选择其他房间。",
                      [](FakeRoomServer& server, const std::string& text)
                      {
                          return server.Send(ROOM_MAIN_LOGON, LOGON_SUB_MESSAGE,
                                             Body().u16(static_cast<std::uint16_t>(text.size())).u16(0).u16(0).u16(0).text(text));
                      }}),
    [](const ::testing::TestParamInfo<ClosingNotice>& info) { return std::string(info.index == 0 ? "SentOut" : "LogOnRefused"); });

TEST(TabrinthLibrary, ExportsARoomControlWithOneReference)
{
    const std::filesystem::path library = std::filesystem::path(ProbeProgram()).parent_path() / "libTabrinth.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    using Factory = IGameRoomCtrl* (*)();
    auto create = reinterpret_cast<Factory>(::dlsym(handle, "CreateRoomCtrl"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(::dlsym(handle, "ROOMDllPreTranslateMessage"), nullptr);
    IGameRoomCtrl* room = create();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->QueryInterface(&IID_IGameRoomCtrl, VER_IGameRoomCtrl), static_cast<void*>(room));
    EXPECT_EQ(room->GetHwnd(), nullptr) << "no window before Create";
    EXPECT_EQ(room->AddRef(), 2);
    EXPECT_EQ(room->Release(), 1);
    // A window on the library's own dispatcher, which goes with the library.
    QWidget parent;
    EXPECT_NE(room->Create(0x50000000, 270, 120, 500, 440, 1, &parent), nullptr);
    EXPECT_EQ(room->GetInputWindow(), room->GetHwnd()) << "no tables before the room is described";
    EXPECT_EQ(room->Release(), 0);
    ::dlclose(handle);
}

} // namespace
