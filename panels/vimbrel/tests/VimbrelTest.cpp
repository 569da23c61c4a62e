// The web-game control against the local server's presence service and game page: the identity
// packet, the echo, the watchdog on a manual clock, two games at once, the buttons and the
// page's new window; the machine identity from a fake sysfs folder.
#include "panels/vimbrel/MachineIdentity.h"
#include "panels/vimbrel/PresenceLink.h"
#include "panels/vimbrel/WebGameView.h"

#include "localserver/lobbypages/LobbyPages.h"
#include "localserver/presence/PresenceServer.h"
#include "localserver/web/WebServer.h"
#include "outside/sealvorn/Sealvorn.h"
#include "platform/Clock.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeLobby.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWebEnginePage>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

using platform::qttest::SpinUntil;
using namespace std::chrono_literals;

namespace
{

constexpr std::chrono::seconds kBound(20);

void Write(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

TEST(MachineIdentityTest, DiskElseAdapters)
{
    testkit::TempFolder sys("sysfs");
    const std::string root = sys.Path();
    // Adapters only: loopback left out, interface order.
    Write(root + "/class/net/lo/address", "00:00:00:00:00:00\n");
    Write(root + "/class/net/lo/ifindex", "1\n");
    Write(root + "/class/net/wlan0/address", "00:16:3e:00:00:02\n");
    Write(root + "/class/net/wlan0/ifindex", "3\n");
    Write(root + "/class/net/eth0/address", "02:42:ac:11:00:02\n");
    Write(root + "/class/net/eth0/ifindex", "2\n");
    Write(root + "/block/loop0/device/model", "virtual\n");
    EXPECT_EQ(vimbrel::DiskIdentity(root), std::nullopt);
    EXPECT_EQ(vimbrel::MachineIdentity(root), " 2 66 172 17 0 2 0 22 62 0 0 2");

    // A disk: its serial and model without blanks.
    Write(root + "/block/sda/device/model", "WDC WD10EZEX-08W  \n");
    Write(root + "/block/sda/device/serial", "  WD-WCC6Y0\n");
    EXPECT_EQ(vimbrel::MachineIdentity(root), "WD-WCC6Y0-WDCWD10EZEX-08W");
    // An empty serial: an empty identity, still sent.
    Write(root + "/block/sda/device/serial", "   \n");
    EXPECT_EQ(vimbrel::MachineIdentity(root), "");

    testkit::TempFolder empty("sysfs");
    EXPECT_EQ(vimbrel::MachineIdentity(empty.Path()), std::nullopt);
    Write(empty.Path() + "/class/nvme/nvme0/model", "Samsung SSD 980\n");
    Write(empty.Path() + "/class/nvme/nvme0/serial", "S64DNF0R\n");
    EXPECT_EQ(vimbrel::MachineIdentity(empty.Path()), "S64DNF0R-SamsungSSD980");
}

TEST(PresencePacketTest, IdentityBodyAndEcho)
{
    const auto body = vimbrel::IdentityBody(0x01020304, 7, 10001, "WD-1-Model");
    ASSERT_EQ(body.size(), 48u);
    const std::uint8_t head[12] = {4, 3, 2, 1, 7, 0, 0, 0, 0x11, 0x27, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 12, body.begin()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&body[12]), 32), sealvorn::Digest("WD-1-Model"));
    EXPECT_TRUE(std::all_of(body.begin() + 44, body.end(), [](std::uint8_t b) { return b == 0; }));

    PacketHeader ping;
    ping.MainCmd = 0;
    ping.SubCmd = 1;
    const std::uint8_t pingBody[3] = {1, 2, 3};
    std::vector<std::uint8_t> echo;
    ASSERT_TRUE(vimbrel::EchoOf(ping, pingBody, 3, echo));
    EXPECT_EQ(echo, (std::vector<std::uint8_t>{1, 2, 3}));
    std::vector<std::uint8_t> big(vimbrel::kMaxEchoBody + 1);
    EXPECT_FALSE(vimbrel::EchoOf(ping, big.data(), big.size(), echo));
    PacketHeader other = ping;
    other.SubCmd = 2;
    EXPECT_FALSE(vimbrel::EchoOf(other, pingBody, 3, echo));
}

class Sink : public IVimbrelSink
{
public:
    void OnEvent(const tagWebGameEvent* e) override { events.push_back({e->code, e->webGameId}); }
    std::vector<std::pair<int, int>> events;
};

class VimbrelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Write(m_sys.Path() + "/block/sda/device/model", "Test Disk\n");
        Write(m_sys.Path() + "/block/sda/device/serial", "SER-42\n");
        localserver::PresenceSettings settings;
        settings.enabled = true;
        settings.pingSeconds = 20;
        settings.deadSeconds = 1000; // this service never drops links here; the client's watchdog does
        m_presence = std::make_unique<localserver::CPresenceServer>(settings, m_clock, false);
        std::string error;
        ASSERT_TRUE(m_presence->Start(error)) << error;
    }
    void TearDown() override
    {
        m_views.clear();
        m_presence->Stop();
        platform::qttest::Flush();
    }

    // A started control of web game `id`.
    vimbrel::CWebGameView* NewGame(int id)
    {
        std::unique_ptr<vimbrel::CWebGameView> view =
            std::make_unique<CRefImpl<vimbrel::CWebGameView>>(&m_clock, m_sys.Path());
        view->Create(0, 0, 0, 640, 480, 5000 + static_cast<UINT>(id), nullptr);
        tagVimbrelInit init;
        init.host = &m_lobby;
        init.sink = &m_sink;
        init.webGameId = id;
        init.userId = 10001;
        init.tnid = 7;
        std::snprintf(init.serverHost, sizeof init.serverHost, "127.0.0.1");
        init.serverPort = m_presence->GetPort();
        EXPECT_TRUE(view->SetSink(&init));
        m_views.push_back(std::move(view));
        return m_views.back().get();
    }

    // Moves the clock and runs every control's due timers.
    void Advance(std::chrono::milliseconds by)
    {
        m_clock.Advance(by);
        for (auto& v : m_views)
            v->Dispatcher().RunDueTimers();
    }

    testkit::TempFolder m_sys{"sysfs"};
    platform::ManualClock m_clock;
    std::unique_ptr<localserver::CPresenceServer> m_presence;
    testkit::FakeLobby m_lobby;
    Sink m_sink;
    std::vector<std::unique_ptr<vimbrel::CWebGameView>> m_views;
};

TEST_F(VimbrelTest, PresenceLinkIdentifiesEchoesAndReconnectsAfterSilence)
{
    vimbrel::CWebGameView* game = NewGame(3);
    EXPECT_TRUE(game->Start());
    EXPECT_TRUE(game->Start()); // the second does nothing
    EXPECT_TRUE(game->TimerRunning(vimbrel::CWebGameView::kConnectTimer));
    Advance(9999ms);
    EXPECT_EQ(m_presence->LinkCount(), 0);
    Advance(1ms);
    ASSERT_TRUE(SpinUntil([&] { return m_presence->Identities().size() == 1; }, kBound));
    const localserver::PresenceIdentity id = m_presence->Identities().begin()->second;
    EXPECT_EQ(id.webGameId, 3);
    EXPECT_EQ(id.tnid, 7);
    EXPECT_EQ(id.userId, 10001);
    EXPECT_EQ(std::string(id.digest), sealvorn::Digest("SER-42-TestDisk"));
    EXPECT_EQ(m_presence->OnlineCount(3), 1);
    // The service pings at once; the control echoes from the UI thread.
    ASSERT_TRUE(SpinUntil([&] { return m_presence->Echoes() == 1; }, kBound));

    // A server that pings every 20 s keeps the link through the watchdog's checks.
    for (int i = 0; i < 4; ++i)
    {
        const std::uint64_t echoes = m_presence->Echoes();
        m_clock.Advance(20s);
        m_presence->Poll();
        ASSERT_TRUE(SpinUntil([&] { return m_presence->Echoes() == echoes + 1; }, kBound));
        Advance(0ms);
    }
    EXPECT_EQ(m_presence->LinkCount(), 1);
    EXPECT_TRUE(game->TimerRunning(vimbrel::CWebGameView::kWatchdogTimer));

    // Silent for more than 30 s at a watchdog check: closed, reconnected 10 s later.
    Advance(40s);
    ASSERT_TRUE(SpinUntil([&] { return m_presence->LinkCount() == 0; }, kBound));
    EXPECT_TRUE(game->TimerRunning(vimbrel::CWebGameView::kConnectTimer));
    Advance(10s);
    ASSERT_TRUE(SpinUntil([&] { return m_presence->Identities().size() == 1; }, kBound));

    // Close: the tab is asked to go, once; the timers stop.
    EXPECT_TRUE(game->Close());
    EXPECT_TRUE(game->Close());
    EXPECT_EQ(m_sink.events, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_FALSE(game->TimerRunning(1));
    EXPECT_FALSE(game->TimerRunning(2));
}

TEST_F(VimbrelTest, TwoGamesEachKeepTheirOwnWatchdog)
{
    vimbrel::CWebGameView* first = NewGame(1);
    vimbrel::CWebGameView* second = NewGame(2);
    first->Start();
    second->Start();
    Advance(10s);
    ASSERT_TRUE(SpinUntil([&] { return m_presence->Identities().size() == 2; }, kBound));
    ASSERT_TRUE(SpinUntil([&] { return m_presence->Echoes() == 2; }, kBound)); // the first pings are in
    EXPECT_TRUE(first->TimerRunning(2));
    EXPECT_TRUE(second->TimerRunning(2));
    // The first game closes; the second still reconnects after silence.
    first->Close();
    Advance(60s);
    ASSERT_TRUE(SpinUntil([&] { return m_presence->OnlineCount(2) == 0; }, kBound));
    EXPECT_EQ(m_presence->OnlineCount(1), 1); // the closed control's timers are gone
    Advance(10s);
    ASSERT_TRUE(SpinUntil([&] { return m_presence->OnlineCount(2) == 1; }, kBound));
}

TEST_F(VimbrelTest, ClosingDuringAHangingNameLookUpDoesNotWaitForIt)
{
    vimbrel::CWebGameView* game = NewGame(4);
    tagVimbrelInit init;
    init.host = &m_lobby;
    init.sink = &m_sink;
    init.webGameId = 4;
    std::snprintf(init.serverHost, sizeof init.serverHost, "presence.test");
    init.serverPort = m_presence->GetPort();
    ASSERT_TRUE(game->SetSink(&init));
    ASSERT_TRUE(game->Start());
    // The look-up hangs until released (at most 20 s, so that a fault ends too).
    struct Gate
    {
        std::mutex lock;
        std::condition_variable open;
        bool released = false, entered = false;
    };
    auto gate = std::make_shared<Gate>();
    game->Link()->SetResolver([gate](const std::string&) -> std::optional<DWORD> {
        std::unique_lock guard(gate->lock);
        gate->entered = true;
        gate->open.notify_all();
        gate->open.wait_for(guard, 20s, [&] { return gate->released; });
        return std::nullopt;
    });
    Advance(10s);
    {
        std::unique_lock guard(gate->lock);
        ASSERT_TRUE(gate->open.wait_for(guard, 10s, [&] { return gate->entered; }));
    }
    // The tab closes and the control goes while the look-up still hangs.
    EXPECT_TRUE(game->Close());
    m_views.clear();
    bool stillHanging = false;
    {
        std::lock_guard guard(gate->lock);
        stillHanging = !gate->released;
        gate->released = true;
    }
    gate->open.notify_all();
    EXPECT_TRUE(stillHanging) << "the close waited for the name look-up";
}

TEST_F(VimbrelTest, PageButtonsAndNewWindows)
{
    // The local server's game page.
    testkit::TempFolder web("vimbrelweb");
    localserver::WebSettings settings;
    settings.enabled = true;
    settings.pagesFolder = LAND_PAGES_DIR;
    localserver::CWebServer server(settings);
    localserver::CPageFolder folder(LAND_PAGES_DIR);
    localserver::LobbyPagesSettings pageSettings;
    pageSettings.checkText = "CorvessaLobbyCheck1"; // the lobby's own default, as its cfg has none
    pageSettings.webGames = {{4, "翻牌配对"}};
    localserver::CLobbyPages pages(folder, pageSettings, nullptr, nullptr);
    ASSERT_TRUE(pages.Attach(server.Pages()));
    std::string error;
    ASSERT_TRUE(server.Start(web.Path(), error)) << error;
    CWebContainer::SetKeyPin(server.Identity().pinSha256.c_str());
    const std::string page = server.Origin() + "/web?urlid=32&webgameid=4&userid=10001&code=" +
                             sealvorn::Digest("10001CorvessaLobbyCheck1");
    m_lobby.urls[32] = page;

    vimbrel::CWebGameView* game = NewGame(4);
    EXPECT_EQ(game->View()->geometry(), QRect(2, 23, 634, 455));
    int loads = 0;
    QObject::connect(game->View(), &QWebEngineView::loadFinished, [&](bool) { ++loads; });
    game->Start();
    ASSERT_TRUE(SpinUntil([&] { return loads == 1; }, kBound));
    EXPECT_EQ(game->View()->url().toString().toStdString(), page);
    EXPECT_EQ(m_lobby.calls.back(), "geturl 32 0");
    EXPECT_TRUE(SpinUntil([&] { return !game->Loading()->isVisible(); }, kBound));
    // Two cards turned up for the picture.
    bool done = false;
    game->View()->page()->runJavaScript(
        "document.getElementById('card0').click(); document.getElementById('card5').click(); 1",
        [&](const QVariant&) { done = true; });
    ASSERT_TRUE(SpinUntil([&] { return done; }, kBound));
    SpinUntil([] { return false; }, 300ms);
    platform::qttest::SaveScreenshot(*game, "lobby-web", "webgame");

    // A link of the page to a new window goes to the lobby's home tab; the game stays in its own.
    // (The shipped game keeps its rules on its own page, so the test puts such a link there.)
    game->View()->page()->runJavaScript(
        "var a = document.createElement('a'); a.href = '/web?urlid=35'; a.target = '_blank';"
        " document.body.appendChild(a); a.click(); 1");
    const auto openedBeside = [&]
    {
        for (const std::string& call : m_lobby.calls)
            if (call.starts_with("openurl -1 ") && call.find("urlid=35") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(SpinUntil(openedBeside, kBound));
    SpinUntil([] { return false; }, 300ms);
    EXPECT_EQ(loads, 1) << "the game's view did not load another page";
    EXPECT_EQ(game->View()->url().toString().toStdString(), page);

    // Maximise while the lobby is full screen sends nothing; otherwise it asks, then restore.
    m_lobby.fullScreen = true;
    game->Button(kVimbrelMaximise)->click();
    EXPECT_TRUE(m_sink.events.empty());
    m_lobby.fullScreen = false;
    game->Button(kVimbrelMaximise)->click();
    EXPECT_EQ(m_sink.events.back(), std::make_pair(2, 4));
    EXPECT_TRUE(game->Button(kVimbrelRestore)->isVisibleTo(game));
    m_lobby.fullScreen = true;
    game->Button(kVimbrelRestore)->click();
    EXPECT_EQ(m_sink.events.back(), std::make_pair(3, 4));
    EXPECT_TRUE(game->Button(kVimbrelMaximise)->isVisibleTo(game));

    // The tab bar's close message asks the lobby to close the tab.
    QCoreApplication* app = QCoreApplication::instance();
    const QVariant type = app->property("CTabButton::WM_CLOSEBTN_CLICK");
    ASSERT_TRUE(type.isValid()); // registered by the control
    QEvent close(static_cast<QEvent::Type>(type.toInt()));
    QApplication::sendEvent(game, &close);
    EXPECT_EQ(m_sink.events.back(), std::make_pair(1, 4));
    m_views.clear();
    server.Stop();
}

} // namespace
