// The lobby's two bars: Knobbel's buttons call the lobby's toggles; Pellano downloads the
// web-game list from the local server, shows it with its counts and starts a game on a double
// click.
#include "outside/knobbel/Knobbel.h"
#include "outside/pellano/Pellano.h"

#include "localserver/lobbypages/LobbyPages.h"
#include "localserver/web/WebServer.h"
#include "platform/Text.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeLobby.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

namespace
{

// The loop clicks the four buttons in order, so the order of lobby.calls shows which toggle
// belongs to which index. The bar is released while its parent widget still exists.
TEST(KnobbelTest, ButtonsToggleThePages)
{
    testkit::FakeLobby lobby;
    QWidget parent;
    IKnobbelCtrl* bar = CreateKnobbelCtrl();
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar->QueryInterface(&IID_IKnobbelCtrl, VER_IKnobbelCtrl), nullptr);
    ASSERT_NE(bar->Create(0, 0, 0, 400, 30, 1, &parent), nullptr);
    bar->GetButton(0)->click(); // no lobby yet: nothing
    EXPECT_TRUE(lobby.calls.empty());
    tagSinkHost sinkHost{nullptr, &lobby};
    bar->SetSink(&sinkHost);
    const char* texts[] = {"游戏商城", "个人中心", "我的物品", "我的邮箱"};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(bar->GetButton(i)->text().toStdString(), texts[i]);
        bar->GetButton(i)->click();
    }
    EXPECT_EQ(lobby.calls, (std::vector<std::string>{"gameshop 1", "usercenter", "backpack", "mailbox"}));
    EXPECT_EQ(bar->GetButton(4), nullptr);
    bar->Release();
}

// Copies each record, because the control passes a pointer into its own list.
class Sink : public IPellanoSink
{
public:
    void OnStartWebGame(const tagWebGameItem* game) override { started.push_back(*game); }
    std::vector<tagWebGameItem> started;
};

TEST(PellanoTest, ListFromTheLocalServerCountsAndStarts)
{
    testkit::TempFolder folder("pellano");
    localserver::WebSettings settings;
    settings.enabled = true;
    settings.pagesFolder = LAND_PAGES_DIR;
    localserver::CWebServer server(settings);
    localserver::CPageFolder pagesFolder(LAND_PAGES_DIR);
    localserver::LobbyPagesSettings pageSettings;
    pageSettings.webGames = {{1, "翻牌配对"}, {2, "连连看"}};
    // Game 1 has 12 players and game 2 has 3, which gives the sum of 15 checked below.
    localserver::CLobbyPages pages(pagesFolder, pageSettings, nullptr, [](int id) { return id == 1 ? 12 : 3; });
    ASSERT_TRUE(pages.Attach(server.Pages()));
    std::string error;
    ASSERT_TRUE(server.Start(folder.Path(), error)) << error;

    testkit::FakeLobby lobby;
    lobby.urls[61] = server.Origin() + "/web?urlid=61";
    Sink sink;
    QWidget parent;
    IPellanoCtrl* list = pellano::MakePellanoCtrl();
    ASSERT_NE(list->Create(0, 0, 0, 200, 300, 2, &parent), nullptr);
    // The pin of the server's own key is set before Refresh, since the control hands it to its
    // HTTP client when it creates the client there.
    list->SetSink(&sink, &lobby, server.Identity().pinSha256.c_str());
    ASSERT_TRUE(list->Refresh());
    // Qt events must be processed while waiting: the response is queued to the window's thread,
    // and the count changes only when that call runs.
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return list->GetCount() == 2; }, std::chrono::seconds(20)));
    tagWebGameItem game;
    ASSERT_TRUE(list->GetItem(0, &game));
    EXPECT_EQ(game.id, 1);
    EXPECT_EQ(std::string(game.name), platform::Utf8ToGbk("翻牌配对"));
    EXPECT_EQ(game.online, 12);
    auto* count = static_cast<IOnlineCount*>(list->QueryInterface(&IID_IOnlineCount, VER_IOnlineCount));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetOnlineCount(), 15);

    auto* view = list->GetHwnd()->findChild<QListWidget*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->item(1)->text().toStdString(), "连连看（3人在线）");
    // The signal is emitted directly, without mouse events. Row 1 carries index 1, which is the
    // game with id 2.
    emit view->itemDoubleClicked(view->item(1));
    ASSERT_EQ(sink.started.size(), 1u);
    EXPECT_EQ(sink.started[0].id, 2);

    // A broken or odd list: refused, or its bad games left out.
    EXPECT_FALSE(list->SetList("<webgames"));
    // A failed parse leaves the old list in place.
    EXPECT_EQ(list->GetCount(), 2);
    // Id 0 is below 1 and id 3 has no name, so both are left out; id 4 stays, with its count of -5
    // taken as 0.
    EXPECT_TRUE(list->SetList("<w><game id=\"0\" name=\"x\"/><game id=\"3\"/><game id=\"4\" name=\"好\" online=\"-5\"/></w>"));
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(count->GetOnlineCount(), 0);
    // Released while the parent still exists, because the control's destructor deletes its window
    // itself.
    list->Release();
    server.Stop();
}

} // namespace
