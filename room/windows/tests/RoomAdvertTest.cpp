// The advert strip in a room on screen, in the real web engine: the room logs on to the scripted
// room server, shows its windows, and the strip loads the lobby's URL 17 (the local server's page
// on a loopback server) between the user list and the chat bar.
#include "room/ctrl/RoomView.h"
#include "room/core/tests/RoomFakes.h"
#include "room/windows/RoomWebViewsImpl.h"

#include "localserver/web/WebPages.h"
#include "outside/alertine/testing/ScriptedAlertine.h"
#include "platform/Paths.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/FakeLobby.h"
#include "testkit/FakeRoomServer.h"
#include "testkit/LoopbackHttpServer.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>


using namespace room;
using platform::qttest::SpinUntil;

namespace
{

constexpr auto kBound = std::chrono::seconds(60); // any one step; generous for a sanitizer build beside other work

// The local server's advert page, as its page folder reads it.
std::string AdvertPage()
{
    std::string page;
    EXPECT_TRUE(localserver::CPageFolder(LAND_ROOM_PAGES_DIR).Read("roomad.html", page));
    return page;
}

// True once the widget shows more than one colour.
bool Painted(QWidget& widget)
{
    return platform::qttest::HoldsMoreThanOneColour(widget.grab().toImage());
}

} // namespace

TEST(RoomAdvertStrip, ARoomOnScreenShowsItsAdvertUnderTheUserList)
{
    testkit::LoopbackHttpServer pages;
    ASSERT_TRUE(pages.Start());
    testkit::HttpRoute advert;
    advert.body = AdvertPage();
    advert.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    pages.SetRoute("/web", advert);

    testkit::FakeRoomServer::Script script;
    script.tables = 6;
    testkit::FakeRoomServer::User me;
    me.userId = 7;
    me.nickname = "me";
    testkit::FakeRoomServer::User bob;
    bob.userId = 8;
    bob.nickname = "bob";
    script.users = {me, bob};
    script.columns = {{3, platform::Utf8ToGbk("昵称").value()}, {215, platform::Utf8ToGbk("积分").value()}};
    testkit::FakeRoomServer server(script);
    ASSERT_NE(server.Port(), 0);

    testkit::TempFolder folder("room-advert");
    platform::ManualClock clock;
    platform::QtDispatcher ui(clock);
    alertine::ScriptedAlertine boxes(alertine::kResultNo);
    testkit::FakeLobby lobby;
    lobby.urls[0] = pages.Url("/");
    lobby.urls[17] = pages.Url("/web?urlid=17");
    RoomViewEnv env;
    env.ui = &ui;
    env.clock = &clock;
    env.libraryFolder = platform::ProgramFolder(); // land's table pictures and the chat box
    env.traceFolder = folder.Path();
    env.localDataFolder = folder.Path();
    env.webViews = &CreateRoomWebViews;
    auto* view = new CRefImpl<CRoomView>(env);
    view->AddRef();

    QWidget parent;
    parent.resize(800, 600);
    tagRoomStartInfo info = roomtest::MakeStartInfo();
    info.roomServer1.port = server.Port();
    CopyField(info.exeName, "land");
    info.lobby = &lobby;
    ASSERT_NE(view->Create(0x50000000, 0, 0, 800, 600, 1, &parent), nullptr);
    ASSERT_TRUE(view->InitRoom(&info));
    ASSERT_TRUE(view->EnterRoom(0));
    ASSERT_TRUE(SpinUntil([&] { return view->Core()->Protocol().GetState() == kLinkInRoom && view->Tables(); }, kBound));
    EXPECT_EQ(view->WebViews(), nullptr) << "no web engine before the room is on screen";

    parent.show();
    ASSERT_NE(view->WebViews(), nullptr);
    auto* strip = dynamic_cast<CADWebWnd*>(view->WebViews()->Advert());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(view->WebViews()->PageDialog(), nullptr) << "the props dialog waits for its first page";
    EXPECT_EQ(strip->parentWidget(), view->GetHwnd());
    EXPECT_EQ(strip->geometry(), QRect(510, 257, 287, 81));
    EXPECT_TRUE(strip->isVisible());
    EXPECT_FALSE(strip->IsShowContextMenu());
    EXPECT_FALSE(strip->IsAutoScroll());
    ASSERT_TRUE(SpinUntil([&] { return strip->page()->title() == QStringLiteral("房间广告"); }, kBound));
    EXPECT_TRUE(SpinUntil([&] { return Painted(*strip); }, std::chrono::seconds(10)));
    // The strip shows the whole page: nothing wider or taller than its window.
    QVariant size;
    bool measured = false;
    strip->page()->runJavaScript(
        QStringLiteral("[document.documentElement.scrollWidth, document.documentElement.scrollHeight]"),
        [&](const QVariant& v) { size = v, measured = true; });
    ASSERT_TRUE(SpinUntil([&] { return measured; }, kBound));
    const QVariantList extent = size.toList();
    ASSERT_EQ(extent.size(), 2);
    EXPECT_LE(extent[0].toInt(), 287);
    EXPECT_LE(extent[1].toInt(), 81);

    view->HideLoading();
    platform::qttest::Flush();
    EXPECT_TRUE(platform::qttest::SaveScreenshot(parent, "room", "advert"));

    EXPECT_TRUE(view->CloseRoom(true));
    view->Release();
    platform::qttest::Flush();
    server.Stop();
}
