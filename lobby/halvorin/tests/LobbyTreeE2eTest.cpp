// The game tree end to end: the local server program with its default lobby lists, the real
// lobby service module and the tree, offscreen; a room core logs on to raise the room's count.
#include "lobby/halvorin/LobbyTreeView.h"
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "room/core/tests/RoomFakes.h"
#include "testkit/FakeLobby.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace halvorin::test
{
namespace
{

using namespace std::chrono_literals;
constexpr auto kBound = 60s; // any one step; generous for a sanitizer build beside other work

std::string ServerIni(int lobbyPort)
{
    return "[room]\nid=1001\nname=e2e\nport=0\ntables=4\ngameId=1\nprogram=land\nopenAccounts=1\nstartBeans=1000\n"
           "heartbeatMs=10000\ndeadLinkMs=60000\nmaxConnections=16\n[game]\nbaseScore=1\n[lobby]\nport=" +
           std::to_string(lobbyPort) + "\n";
}

// The local server program; its room and lobby ports from what it prints.
class Server
{
public:
    bool Start(const std::string& folder, int lobbyPort)
    {
        const std::string ini = folder + "/server.ini";
        FILE* f = std::fopen(ini.c_str(), "w");
        if (!f)
            return false;
        std::fputs(ServerIni(lobbyPort).c_str(), f);
        std::fclose(f);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        platform::SpawnOptions options;
        options.program = platform::ProgramFolder() + "/localserver";
        options.args = {"--config", ini, "--database", folder + "/totals.sqlite", "--port", "0"};
        options.fds = {{fds[1], 1}};
        std::string error;
        m_process = platform::Process::Start(options, &error);
        ::close(fds[1]);
        m_out = fds[0];
        if (!m_process)
            return false;
        std::string text;
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (std::chrono::steady_clock::now() < end && text.find("lobby port ") == std::string::npos)
            Read(text, end);
        while (std::chrono::steady_clock::now() < end && text.find('\n', text.find("lobby port ")) == std::string::npos)
            Read(text, end);
        return std::sscanf(text.c_str(), "port %d", &roomPort) == 1 &&
               std::sscanf(text.c_str() + text.find("lobby port "), "lobby port %d", &lobbyPortNow) == 1;
    }
    void Kill()
    {
        if (m_process)
        {
            m_process->Kill(SIGKILL);
            (void)m_process->Wait(5s);
            m_process.reset();
        }
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }
    ~Server() { Kill(); }

    int roomPort = 0;
    int lobbyPortNow = 0;

private:
    void Read(std::string& text, std::chrono::steady_clock::time_point end)
    {
        pollfd p{m_out, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0)
            return;
        char buf[256];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
    }
    std::unique_ptr<platform::Process> m_process;
    int m_out = -1;
};

class Sink final : public ILobbyTreeSink
{
public:
    int OnTreeEvent(const tagTreeEvent* event) override
    {
        if (event->type == 1)
        {
            entered.push_back(event->node ? static_cast<int>(event->node->NodeID) : 0);
            game = event->configuration ? static_cast<int>(event->configuration->GameID) : 0;
        }
        if (event->type == 5)
        {
            ++reloads;
            if (onReload)
                onReload();
        }
        return 1;
    }
    std::vector<int> entered;
    int game = 0;
    int reloads = 0;
    std::function<void()> onReload;
};

class LoggedIn final : public ITreeAccount
{
public:
    int GetState() override { return kAccountLoggedIn; }
    bool GetUserRecord(AccountRecord& record) override
    {
        const std::int32_t id = 20001;
        std::memcpy(record.data() + 384, &id, 4);
        return true;
    }
};

TEST(LobbyTreeE2e, LocalServerListsFillTheTreeAndFollowTheServer)
{
    testkit::TempFolder folder("tree-e2e");
    Server server;
    ASSERT_TRUE(server.Start(folder.Path(), 0));
    const int lobbyPort = server.lobbyPortNow;
    testkit::FakeLobby lobby;
    ASSERT_TRUE(folder.Write("data/.keep", ""));
    lobby.localPath = folder / "data";
    alertine::ScriptedAlertine boxes;
    Sink sink;
    LoggedIn account;
    QWidget parent;
    parent.resize(300, 500);
    auto* view = new CRefImpl<CLobbyTreeView>();
    view->AddRef();
    view->SetAccount(&account);
    view->Create(0, 0, 0, 300, 500, 1, &parent);
    view->Init(&sink, &lobby, 0);
    tagServerInfo address;
    std::snprintf(address.host, sizeof address.host, "127.0.0.1");
    address.port = lobbyPort;
    view->SetNetwork(nullptr, &address, &lobby);
    sink.onReload = [view] { view->Refresh(true); };
    parent.show();
    view->Refresh(true);

    // Filled: the game's area is the top level, its rooms come when it is opened.
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return view->ItemOfNode(11) != nullptr; }, kBound));
    EXPECT_EQ(view->Status(), CLobbyTreeView::StatusState::Shown);
    EXPECT_TRUE(view->ItemOfNode(11)->text().startsWith(QStringLiteral("新手区")));
    // Open the area. The lists may be shown again while the link settles (a new item, or the
    // tree hidden for a moment): the area is clicked again then, as a user would.
    HTREEITEM clicked = nullptr;
    const bool roomsCame = platform::qttest::SpinUntil(
        [&] {
            if (view->ItemOfNode(1001))
                return true;
            HTREEITEM area = view->ItemOfNode(11);
            if (area && area != clicked && view->Status() == CLobbyTreeView::StatusState::Shown &&
                view->PendingEvents() == 0)
            {
                clicked = area;
                const QRect row = view->Tree()->ItemRect(area);
                QTest::mouseClick(view->Tree()->viewport(), Qt::LeftButton, {}, QPoint(60, row.center().y()));
            }
            return false;
        },
        kBound);
    ASSERT_TRUE(roomsCame) << (view->ItemOfNode(11) && view->ItemOfNode(11)->child(0)
                                   ? view->ItemOfNode(11)->child(0)->text().toStdString()
                                   : std::string("no child"));
    EXPECT_EQ(view->ItemOfNode(1001)->text(), QStringLiteral("欢乐斗地主 本地房间"));

    // A room core logs on: after the next connection the room shows one person.
    platform::QtDispatcher ui;
    roomtest::FakeHost host;
    auto core = std::make_unique<room::CRoomCore>(ui, platform::SteadyClock::Instance(), host, room::RoomSettings{});
    room::tagRoomStartInfo info;
    info.userId = 20001;
    std::snprintf(info.logonText, sizeof info.logonText, "guest");
    std::snprintf(info.roomServer1.host, sizeof info.roomServer1.host, "127.0.0.1");
    info.roomServer1.port = static_cast<WORD>(server.roomPort);
    info.gameId = 1;
    info.roomId = 1001;
    std::snprintf(info.exeName, sizeof info.exeName, "land");
    ASSERT_TRUE(core->InitRoom(info));
    ASSERT_TRUE(core->EnterRoom(0));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return core->IsEntered(); }, kBound));
    view->Refresh(false);
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] { return view->ItemOfNode(1001) && view->ItemOfNode(1001)->text().endsWith(QStringLiteral("[1]")); },
        kBound));
    EXPECT_EQ(view->GetOnlineCount(1001), 1);

    // A double click raises event 1 with the room and its game (once the events of the new
    // connection are all handled, so the tree is not filled again under the mouse).
    platform::qttest::Flush();
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return view->PendingEvents() == 0; }, kBound));
    view->Tree()->Expand(view->ItemOfNode(11), CTreeCtrlEx::ExpandCode::Expand);
    platform::qttest::Flush();
    const QRect roomRow = view->Tree()->ItemRect(view->ItemOfNode(1001));
    ASSERT_FALSE(roomRow.isEmpty());
    QTest::mouseDClick(view->Tree()->viewport(), Qt::LeftButton, {}, QPoint(80, roomRow.center().y()));
    ASSERT_EQ(sink.entered, std::vector<int>{1001});
    EXPECT_EQ(sink.game, 1);

    view->Release();
    core.reset();
    platform::qttest::Flush(); // the room's socket watch goes with its deferred delete

    // The server goes: a tree without cached lists (a new user's data folder) cannot fill and
    // shows the failed state; a tree with lists keeps showing them.
    server.Kill();
    testkit::FakeLobby fresh;
    ASSERT_TRUE(folder.Write("fresh/.keep", ""));
    fresh.localPath = folder / "fresh";
    Sink freshSink;
    QWidget freshParent;
    freshParent.resize(300, 500);
    auto* tree = new CRefImpl<CLobbyTreeView>();
    tree->AddRef();
    tree->SetAccount(&account);
    tree->Create(0, 0, 0, 300, 500, 1, &freshParent);
    tree->Init(&freshSink, &fresh, 0);
    tree->SetNetwork(nullptr, &address, &fresh);
    freshParent.show();
    tree->Refresh(true);
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] { return tree->Status() == CLobbyTreeView::StatusState::Failed && freshSink.reloads > 0; }, kBound));
    EXPECT_TRUE(tree->RefreshButton()->isVisible());
    platform::qttest::SaveScreenshot(freshParent, "lobby", "tree-e2e-failed");

    // Back on the same lobby port: the refresh button (event 5, answered with Refresh) fills it.
    Server again;
    ASSERT_TRUE(again.Start(folder.Path(), lobbyPort));
    freshSink.onReload = [tree] { tree->Refresh(true); };
    QTest::mouseClick(tree->RefreshButton(), Qt::LeftButton);
    ASSERT_TRUE(platform::qttest::SpinUntil(
        [&] { return tree->Status() == CLobbyTreeView::StatusState::Shown && tree->ItemOfNode(11) != nullptr; },
        kBound));
    platform::qttest::SaveScreenshot(freshParent, "lobby", "tree-e2e-filled");
    tree->Release();
    platform::qttest::Flush();
}

} // namespace
} // namespace halvorin::test
