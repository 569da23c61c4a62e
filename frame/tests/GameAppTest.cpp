// The application headless: start-up on the recording engine backends, the frame objects, the
// failure messages, the engine callbacks, the title bar and the warning box's arrangements.
#include "engine/EngineMessages.h"
#include "engine/Skorv_Impl.h"
#include "engine/testing/RecordingBackends.h"
#include "frame/FrameRecords.h"
#include "frame/FrameRuntime.h"
#include "frame/match/forms/Marquee.h"
#include "frame/match/forms/MatchFrame.h"
#include "frame/tests/FakeIpc.h"
#include "frame/tests/FrameFakes.h"
#include "gui/Plessor.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNImage.h"
#include "widgets/GVNLabel.h"
#include "gui/SpriteAnimation.h"

#include "testkit/TempFolder.h"

#include <SDL.h>

#include <cstdio>


namespace frame_test
{
namespace
{

// A frame object that is not an event object.
class OtherObject final : public TXR::ITXRGameFrameBaseObject
{
public:
    unsigned GetType() override { return 2; }
};

FakeIpc* g_ipc = nullptr; // the object the frame is handed; owned by the fixture

class ProbeApp : public TXR::CGameApp
{
};

class GameAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine::testing::InstallRecordingBackends();
        g_ipc = &ipc;
        TXR::FrameTestHooks hooks;
        hooks.messageBox = [this](const char* text) { messages.emplace_back(text); };
        hooks.screenHeight = 1080;
        hooks.createChannel = [] { return static_cast<TXR::IIPCObject*>(g_ipc); };
        hooks.releaseChannel = [](TXR::IIPCObject*) {};
        TXR::SetFrameTestHooks(hooks);
        set.width = 1024;
        set.height = 736;
        set.depth = 32;
        set.framesPerSecond = 30;
        std::snprintf(set.title, sizeof set.title, "probe");
        set.windowed = true;
        set.chatBox = true;
        set.rightButtonMenu = true;
        set.fitSmallScreen = true;
    }
    void TearDown() override
    {
        app.ExitApp();
        TXR::SetFrameTestHooks({});
        g_ipc = nullptr;
    }
    bool Start(const char* commandLine = "/opt/land/land /ServerType:1")
    {
        EXPECT_TRUE(app.SetObject(&game));
        return app.InitApp(set, CreateGUI(), commandLine, 3);
    }
    TXR::FrameRuntime& Runtime() { return *TXR::FrameRuntime::Peek(); }
    Skorv* Engine() { return Runtime().Engine(); }
    void Queue(WORD main, WORD sub, Bytes data = {}) { ipc.inbox.push_back({main, sub, std::move(data)}); }

    FakeIpc ipc;
    RecordingGame game;
    ProbeApp app;
    TXR::FrameSet set{};
    std::vector<std::string> messages;
    OtherObject send_other;
};

TEST_F(GameAppTest, StartsWithItsFrameObjectsAndTheBigLayout)
{
    EXPECT_EQ(gApp, &app);
    EXPECT_FALSE(app.SetObject(nullptr));
    ASSERT_TRUE(Start());
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(game.Take(), "init big");
    EXPECT_TRUE(ipc.connected);
    EXPECT_EQ(ipc.peer, 0u) << "without a room token no record is opened";

    struct Row
    {
        unsigned id;
        bool present;
    };
    for (const Row r : {Row{0, true}, Row{1, false}, Row{2, true}, Row{3, true}, Row{4, true}, Row{5, false},
                        Row{6, false}, Row{7, true}, Row{8, true}, Row{9, true}, Row{10, true}, Row{11, true},
                        Row{12, false}})
    {
        SCOPED_TRACE(r.id);
        TXR::ITXRGameFrameBaseObject* o = app.GetFrameObject(r.id);
        ASSERT_EQ(o != nullptr, r.present);
        if (o)
        {
            EXPECT_EQ(o->GetType(), r.id);
        }
    }
    EXPECT_EQ(Engine()->GetIntState(ES_VIEW_WIDTH), 1024) << "the big layout resizes the view";
    EXPECT_EQ(Engine()->GetIntState(ES_VIEW_HEIGHT), 738 + 32) << "the window holds the bar and the view";
    EXPECT_EQ(Engine()->GetIntState(ES_CAPTION_HEIGHT), 32);
    TXR::CTitleBar* bar = Runtime().TitleBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->MaxButton()->IsEnabled()) << "a big screen has no layout switch";
    EXPECT_FALSE(bar->MidButton()->IsEnabled());
    auto* buttons = static_cast<TXR::IButtonBar*>(app.GetFrameObject(9));
    for (const char* name : {"TB_Help", "TB_Shop", "TB_Setting", "TB_Chat", "TB_Help_Small", "TB_Shop_Small",
                             "TB_Setting_SMALL", "TB_Chat_SMALL"})
        EXPECT_NE(buttons->GetControl(name), nullptr) << name;
    EXPECT_FALSE(buttons->GetControl("TB_Daojv")->IsEnabled());
}

// The layout whose whole window (bar and view) fits the usable desktop, the small one when the
// large does not, whatever the program asked to start in.
TEST_F(GameAppTest, StartsInTheLargestLayoutWhoseWindowFits)
{
    struct Case
    {
        int width;
        int height;
        bool small;
    };
    for (const Case c : {Case{1024, 768, true}, Case{1280, 770, false}, Case{1280, 769, true}, Case{1280, 800, false},
                         Case{1280, 1024, false}, Case{1000, 1024, true}})
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        TXR::FrameTestHooks hooks;
        hooks.screenWidth = c.width;
        hooks.screenHeight = c.height;
        hooks.messageBox = [this](const char* text) { messages.emplace_back(text); };
        hooks.createChannel = [] { return static_cast<TXR::IIPCObject*>(g_ipc); };
        hooks.releaseChannel = [](TXR::IIPCObject*) {};
        TXR::SetFrameTestHooks(hooks);
        ASSERT_TRUE(Start());
        EXPECT_EQ(game.Take(), c.small ? "init small" : "init big");
        EXPECT_EQ(Engine()->GetIntState(ES_VIEW_WIDTH), c.small ? 800 : 1024);
        EXPECT_EQ(Engine()->GetIntState(ES_VIEW_HEIGHT), (c.small ? 600 : 738) + 32);
        EXPECT_LE(Engine()->GetIntState(ES_VIEW_HEIGHT), c.height);
        // The big layout is offered only where its window fits: never on a screen too small for it.
        EXPECT_FALSE(Runtime().TitleBar()->MaxButton()->IsEnabled());
        EXPECT_EQ(Runtime().TitleBar()->MaxButton()->IsVisible(), c.small);
        app.ExitApp();
    }
}

TEST_F(GameAppTest, SmallScreenStartsSmallAndSwitchesLayouts)
{
    TXR::FrameTestHooks hooks;
    hooks.screenHeight = 720;
    hooks.messageBox = [this](const char* text) { messages.emplace_back(text); };
    hooks.createChannel = [] { return static_cast<TXR::IIPCObject*>(g_ipc); };
    hooks.releaseChannel = [](TXR::IIPCObject*) {};
    TXR::SetFrameTestHooks(hooks);
    set.startSmallLayout = true;
    ASSERT_TRUE(Start());
    EXPECT_EQ(game.Take(), "init small");
    EXPECT_EQ(Engine()->GetIntState(ES_VIEW_WIDTH), 800);
    TXR::CTitleBar* bar = Runtime().TitleBar();
    EXPECT_FALSE(bar->MaxButton()->IsEnabled()) << "the big window does not fit a screen 720 high";
    EXPECT_TRUE(bar->MaxButton()->IsVisible());
    EXPECT_FALSE(bar->MidButton()->IsVisible());
    EXPECT_EQ(bar->FindByName("TB_Close")->GetX(), 768) << "placed by 800,600.sdk";

    // The switch as the button runs it (the button itself is disabled on this screen).
    static_cast<GVNButton*>(bar->MaxButton())->m_evClick.Fire();
    EXPECT_EQ(game.Take(), "layout big");
    EXPECT_EQ(Engine()->GetIntState(ES_VIEW_WIDTH), 1024);
    EXPECT_EQ(bar->FindByName("TB_Close")->GetX(), 992);
    EXPECT_FALSE(bar->MaxButton()->IsVisible());
    EXPECT_TRUE(bar->MidButton()->IsVisible());
    auto* buttons = static_cast<TXR::IButtonBar*>(app.GetFrameObject(9));
    EXPECT_TRUE(buttons->GetControl("GUI_BigBar")->IsVisible());
    EXPECT_FALSE(buttons->GetControl("GUI_SmallBar")->IsVisible());
}

TEST_F(GameAppTest, StartFailuresShowTheirMessages)
{
    struct Row
    {
        const char* name;
        bool gameObject;
        bool initResult;
        const char* commandLine;
        bool connectResult;
        const char* message;
        bool exits;
    };
    const Row rows[] = {
        {"OnInit fails", true, false, "x", true, "初始化资源出错，请检查资源文件是否完整。或者重新下载资源包。", false},
        {"no game object", false, true, "x", true, "框架内核没有创建成功。", false},
        {"quoted command line", true, true, "\"x\" /RoomToken:A", true, "框架内核没有初始化成功", true},
        {"the room does not answer", true, true, "x", false, "框架内核没有初始化成功", true},
        {"the record does not exist", true, true, "x /RoomToken:NoSuchRoom /ExtToken:1", true,
         "框架内核没有初始化成功", true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        messages.clear();
        game.initResult = r.initResult;
        ipc.connectResult = r.connectResult;
        ProbeApp local;
        if (r.gameObject)
            EXPECT_TRUE(local.SetObject(&game));
        else
            EXPECT_TRUE(local.SetObject(&send_other)) << "another id is ignored but accepted";
        EXPECT_TRUE(local.InitApp(set, CreateGUI(), r.commandLine, 3));
        EXPECT_EQ(messages, std::vector<std::string>{r.message});
        EXPECT_EQ(Runtime().ExitFlag(), r.exits);
        local.ExitApp();
        game.log.clear();
    }
}

TEST_F(GameAppTest, CallbacksAndTheRoomConversation)
{
    ASSERT_TRUE(Start());
    game.log.clear();
    Queue(2, 1, SeatRecord(10, 2, 0, 3));
    Queue(3, 1, UserRecord({.id = 10, .table = 2, .chair = 0, .nick = "Me"}));
    Queue(4, 1, {0});
    // The pointer is in the title bar: above the view, so y reaches the game as 0.
    static_cast<Skorv_Impl*>(Engine())->WindowProc(WM_MOUSEMOVE, 0, MakePointLParam(5, 10));
    EXPECT_FALSE(TXR::FrameRuntime::FrameCallback());
    // The level name of score 0 from the game's level table beside the program.
    EXPECT_EQ(game.Take(), "arrive 10@0; " + G("come 10 包身工") + "; frame y=0");
    EXPECT_STREQ(Runtime().TitleBar()->TitleLabel() ? static_cast<GVNLabel*>(Runtime().TitleBar()->TitleLabel())->GetText()
                                                    : "",
                 G("Land ［Hall - 第 3 桌］").c_str());
    ASSERT_EQ(ipc.sent.size(), 1u);
    EXPECT_EQ(ipc.sent[0].main, 1);
    EXPECT_EQ(ipc.sent[0].data, (Bytes{101, 0, 1, 0, 0})) << "FRAME_START answered with the option";

    EXPECT_FALSE(TXR::FrameRuntime::RenderCallback());
    EXPECT_EQ(game.Take(), "render");

    // A close request that the game does not take goes to ConfirmExit: not playing, so it closes.
    EXPECT_FALSE(TXR::FrameRuntime::CloseCallback());
    EXPECT_EQ(game.Take(), "closequery");
    EXPECT_TRUE(Runtime().ExitFlag());
    EXPECT_TRUE(TXR::FrameRuntime::FrameCallback());
}

TEST_F(GameAppTest, RoomGoneEndsTheLoop)
{
    ASSERT_TRUE(Start());
    ipc.peerGone = true;
    EXPECT_TRUE(TXR::FrameRuntime::FrameCallback());
}

TEST_F(GameAppTest, WarningBoxArrangements)
{
    ASSERT_TRUE(Start());
    TXR::CWaringForm* box = Runtime().Warning();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->IsVisible());
    struct Row
    {
        int style;
        int subtype;
        const char* shown; // O K C N for OK, Cancel, Close, no-tips
    };
    const Row rows[] = {{0, 0, "OK"}, {1, 0, "C"}, {2, 0, "C"}, {3, 0, "OK"}, {4, 0, "OK"}, {5, 0, "O"},
                        {6, 0, "OKN"}, {7, 0, "OK"}, {7, 1, "O"}, {7, 4, "OK"}, {9, 0, "OK"}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "style " << r.style << "/" << r.subtype);
        box->Arrange(r.style, r.subtype);
        std::string shown;
        if (box->Ok()->IsVisible())
            shown += "O";
        if (box->Cancel()->IsVisible())
            shown += "K";
        if (box->CloseButton()->IsVisible())
            shown += "C";
        if (box->NoTips()->IsVisible())
            shown += "N";
        EXPECT_EQ(shown, r.shown);
        EXPECT_EQ(box->Icon()->GetAnimation()->GetFrame(), r.style % 8);
    }

    Engine()->SetBoolState(ES_HIDE_CURSOR, true);
    Runtime().SetWarning("no tips?", 6, 0);
    Runtime().ShowWarning();
    EXPECT_FALSE(Engine()->GetBoolState(ES_HIDE_CURSOR)) << "showing the box shows the cursor";
    box->NoTips()->m_evClick.Fire();
    EXPECT_FALSE(Runtime().Kernel().GetPropTips());
    EXPECT_FALSE(box->IsVisible());

    Runtime().SetWarning("shop?", 7, 0);
    box->Ok()->m_evClick.Fire();
    ASSERT_FALSE(ipc.sent.empty());
    EXPECT_EQ(ipc.sent.back().main, 4);
    EXPECT_EQ(ipc.sent.back().sub, 8);
    EXPECT_EQ(ipc.sent.back().data, (Bytes{11, 0, 0, 0}));

    Runtime().SetWarning("bye", 2, 0);
    EXPECT_FALSE(Runtime().ExitFlag());
    box->CloseButton()->m_evClick.Fire();
    EXPECT_TRUE(Runtime().ExitFlag()) << "style 2's Close ends the game";
}

TEST_F(GameAppTest, TitleBarCloseAsksTheGameFirst)
{
    ASSERT_TRUE(Start());
    auto* close = static_cast<GVNButton*>(Runtime().TitleBar()->FindByName("TB_Close"));
    game.closeQuery = true;
    close->m_evClick.Fire();
    EXPECT_TRUE(Runtime().ExitFlag());
    EXPECT_EQ(game.Take(), "init big; closequery");
}

// A game timer runs on the engine's timer service and comes back with the game's own id.
class TimerGame final : public RecordingGame
{
public:
    bool OnGameTimer(WORD chair, UINT id, int remaining, bool countdown) override
    {
        RecordingGame::OnGameTimer(chair, id, remaining, countdown);
        if (gApp)
            gApp->CloseApp();
        return true;
    }
};

TEST_F(GameAppTest, GameTimersRunOnTheEngine)
{
    TimerGame timerGame;
    ASSERT_TRUE(app.SetObject(&timerGame));
    ASSERT_TRUE(app.InitApp(set, CreateGUI(), "x", 3));
    auto* utility = static_cast<TXR::IUtilityFrame*>(app.GetFrameObject(3));
    ASSERT_TRUE(utility->StartGameTimer(99, 5, 100, false));
    timerGame.log.clear();
    app.Run(); // ends when the timer's handler closes the game
    std::string timers;
    for (const std::string& line : timerGame.log)
        if (line.rfind("timer", 0) == 0)
            timers += line + ";";
    EXPECT_EQ(timers, "timer 99 5 100;");
    EXPECT_FALSE(Runtime().Kernel().HasTimer(105)) << "the one-shot timer left the table";
}

TEST_F(GameAppTest, PointerInTheCaptionStripReachesTheTitleBar)
{
    ASSERT_TRUE(Start());
    game.log.clear();
    auto* impl = static_cast<Skorv_Impl*>(Engine());
    auto* shop = static_cast<GVNButton*>(Runtime().TitleBar()->FindByName("TB_Shop"));
    // A point in the caption strip over the shop button (placed by the layout's resolution file).
    const int shopX = shop->GetX() + 16;
    impl->WindowProc(WM_MOUSEMOVE, 0, MakePointLParam(shopX, 16));
    EXPECT_EQ(shop->GetState(), GVNButton::kHover);
    impl->WindowProc(WM_LBUTTONDOWN, 0, MakePointLParam(shopX, 16));
    EXPECT_EQ(shop->GetState(), GVNButton::kPressed);
    impl->WindowProc(WM_LBUTTONUP, 0, MakePointLParam(shopX, 16));
    ASSERT_FALSE(ipc.sent.empty());
    EXPECT_EQ(ipc.sent.back().sub, 8) << "the shop button asks the room for the shop page";
    EXPECT_EQ(ipc.sent.back().data, (Bytes{11, 0, 0, 0}));

    // The close button: the game answers false and nobody plays, so the game closes.
    impl->WindowProc(WM_MOUSEMOVE, 0, MakePointLParam(1004, 16));
    impl->WindowProc(WM_LBUTTONDOWN, 0, MakePointLParam(1004, 16));
    impl->WindowProc(WM_LBUTTONUP, 0, MakePointLParam(1004, 16));
    EXPECT_EQ(game.Take(), "closequery");
    EXPECT_TRUE(Runtime().ExitFlag());
}

// The room's turn comes while another window has the focus: the game window asks for attention,
// and only then.
TEST_F(GameAppTest, TheGameWindowFlashesOnlyWhileAnotherWindowHasTheFocus)
{
    ASSERT_TRUE(Start());
    auto* utility = static_cast<TXR::IUtilityFrame*>(app.GetFrameObject(3));
    auto* impl = static_cast<Skorv_Impl*>(Engine());
    const engine::testing::RecordingPlatformBackend& platform = *engine::testing::RecordedPlatform();
    impl->WindowProc(WM_ACTIVATE, WA_ACTIVE, 0);
    utility->FlashGameWindow();
    EXPECT_EQ(platform.flashes, 0) << "the player looks at the game";
    impl->WindowProc(WM_ACTIVATE, WA_INACTIVE, 0);
    utility->FlashGameWindow();
    EXPECT_EQ(platform.flashes, 1);
    impl->WindowProc(WM_ACTIVATE, MAKELONG(WA_ACTIVE, 1), 0);
    utility->FlashGameWindow();
    EXPECT_EQ(platform.flashes, 2) << "a minimised window is not active";
}

// While a notice is on show the cursor is the hand over its text inside the strip, and the
// window's own cursor elsewhere and once the notice has ended.
TEST_F(GameAppTest, MarqueeShowsTheHandOverItsText)
{
    ASSERT_TRUE(Start());
    ASSERT_NE(Runtime().Match(), nullptr);
    TXR::Marquee* marquee = Runtime().Match()->MarqueeForm();
    ASSERT_NE(marquee, nullptr);
    const engine::testing::RecordingPlatformBackend& platform = *engine::testing::RecordedPlatform();
    const std::string text = "notice";
    Bytes record = {0, 0x10, 16, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, static_cast<std::uint8_t>(text.size()), 0};
    record.insert(record.end(), text.begin(), text.end());
    auto* label = marquee->FindByName("M_AreaText");
    ASSERT_NE(label, nullptr);

    const float stripY = marquee->GetAbsY() + 15;
    marquee->AddAwardNotice(record.data(), record.size());
    marquee->Update(0.03f);
    ASSERT_TRUE(marquee->IsVisible());
    // The notice enters from the right edge: its text is not yet inside the strip.
    (void)marquee->HandleMessage(WM_MOUSEMOVE, 0, 0, label->GetAbsX() + 2, stripY);
    EXPECT_EQ(platform.cursor, engine::CursorShape::Arrow);
    for (int frame = 0; frame < 100; ++frame)
        marquee->Update(0.03f);
    const float textX = label->GetAbsX() + 2;
    ASSERT_LT(textX, marquee->GetAbsX() + static_cast<float>(marquee->GetWidth()));
    (void)marquee->HandleMessage(WM_MOUSEMOVE, 0, 0, textX, stripY);
    EXPECT_EQ(platform.cursor, engine::CursorShape::Hand);
    // A focus change gives the window its own cursor; the next move over the text brings the hand.
    static_cast<Skorv_Impl*>(Engine())->WindowProc(WM_ACTIVATE, WA_ACTIVE, 0);
    ASSERT_EQ(platform.cursor, engine::CursorShape::Arrow);
    (void)marquee->HandleMessage(WM_MOUSEMOVE, 0, 0, textX + 1, stripY);
    EXPECT_EQ(platform.cursor, engine::CursorShape::Hand);
    (void)marquee->HandleMessage(WM_MOUSEMOVE, 0, 0, textX, marquee->GetAbsY() + 200);
    EXPECT_EQ(platform.cursor, engine::CursorShape::Arrow) << "below the strip";
    (void)marquee->HandleMessage(WM_MOUSEMOVE, 0, 0, textX, stripY);
    EXPECT_EQ(platform.cursor, engine::CursorShape::Hand);
    // The notice scrolls out and ends: the hand goes with it.
    for (int frame = 0; frame < 2000 && marquee->Queue().IsBusy(); ++frame)
        marquee->Update(0.03f);
    ASSERT_FALSE(marquee->Queue().IsBusy());
    marquee->Update(0.03f);
    EXPECT_EQ(platform.cursor, engine::CursorShape::Arrow);
}

// The task records as the room relays them: two tasks of one goal each.
Bytes TaskListRecord()
{
    Bytes out;
    platform::ByteWriter w(out);
    const std::pair<DWORD, const char*> tasks[] = {{1, "新手上路"}, {2, "小试牛刀"}};
    w.WriteU16LE(2);
    w.WriteU16LE(2);
    for (const auto& [id, utf8] : tasks)
    {
        const std::string name = platform::Utf8ToGbk(utf8).value();
        const std::string reward = platform::Utf8ToGbk(id == 1 ? "200豆" : "300豆").value();
        Bytes body;
        platform::ByteWriter b(body);
        b.WriteU32LE(id);
        b.WriteU8(0);
        b.WriteU16LE(static_cast<WORD>(name.size()));
        b.WriteU8(0);
        b.WriteU8(0);
        b.WriteU8(static_cast<std::uint8_t>(reward.size()));
        b.WriteZeros(2);
        b.WriteBytes(name.data(), name.size());
        b.WriteBytes(reward.data(), reward.size());
        b.WriteU16LE(3);
        b.WriteU16LE(1);
        b.WriteU32LE(id);    // goal kind: 1 games, 2 wins
        b.WriteU32LE(2);     // goal
        w.WriteU16LE(static_cast<WORD>(body.size()));
        w.WriteBytes(body.data(), body.size());
    }
    return out;
}

// {DWORD user; WORD 1; DWORD task; WORD 1; BYTE running; DWORD kind; DWORD value}
Bytes TaskProgressRecord(DWORD task, DWORD value)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(7);
    w.WriteU16LE(1);
    w.WriteU32LE(task);
    w.WriteU16LE(1);
    w.WriteU8(1);
    w.WriteU32LE(task);
    w.WriteU32LE(value);
    return out;
}

// The task button shows the running task as it stands: the one the game was given when it
// opened, and after a reward the next one, never a paid task's old line. The reward itself goes
// to the game as well, for its result.
TEST_F(GameAppTest, TheTaskButtonShowsTheRunningTaskAndTheRewardReachesTheGame)
{
    ASSERT_TRUE(Start());
    TXR::MatchFrame& match = *Runtime().Match();
    TXR::Marquee* marquee = match.MarqueeForm();
    ASSERT_NE(marquee, nullptr);
    auto* bar = static_cast<TXR::IButtonBar*>(app.GetFrameObject(TXR::FRAME_OBJ_BUTTON_BAR));
    ASSERT_NE(bar, nullptr);
    GVNControl* button = bar->GetControl("TB_Mission");
    ASSERT_NE(button, nullptr);
    const auto click = [button] {
        button->OnLButtonDown(1, 1);
        button->OnLButtonUp(1, 1);
    };
    const auto send = [&](WORD sub, const Bytes& b) { match.TaskPacket(sub, b.data(), static_cast<WORD>(b.size())); };
    // The task button's line: the one task text waiting to show.
    const auto waiting = [&] {
        std::vector<std::string> texts;
        for (const TXR::MarqueeItem& item : marquee->Queue().Tasks())
            if (item.count > 0)
                texts.push_back(platform::GbkToUtf8(item.text).value_or("?"));
        return texts;
    };
    // Every task text waiting is shown.
    const auto settle = [&] {
        for (int frame = 0; frame < 8000 && (marquee->Queue().IsBusy() || !waiting().empty()); ++frame)
            marquee->Update(0.5f);
        ASSERT_TRUE(waiting().empty());
    };

    send(TXR::IPC_SUB_TASK_LIST, TaskListRecord());
    send(TXR::IPC_SUB_TASK_PROGRESS, TaskProgressRecord(1, 0));
    settle();
    // The room's notices scroll through the strip when the game opens: a click meanwhile shows
    // the task as soon as the notice is through.
    const std::string text = "notice";
    Bytes notice = {0, 0x10, 16, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, static_cast<std::uint8_t>(text.size()), 0};
    notice.insert(notice.end(), text.begin(), text.end());
    marquee->AddAwardNotice(notice.data(), notice.size());
    marquee->Update(0.03f);
    ASSERT_TRUE(marquee->Queue().IsBusy());
    click();
    EXPECT_EQ(waiting(), std::vector<std::string>{"任务:新手上路 局数(0/2) 奖励:200豆"});

    // Two games: the first task is done and paid, the second runs.
    settle();
    Bytes update(12, 0);
    update[4] = 1;
    send(TXR::IPC_SUB_TASK_UPDATE, update);
    send(TXR::IPC_SUB_TASK_UPDATE, update);
    Bytes reward = {7, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0};
    game.log.clear();
    send(TXR::IPC_SUB_TASK_REWARD, reward);
    const std::string note = platform::Utf8ToGbk("完成任务“新手上路”，奖励200豆").value();
    EXPECT_EQ(game.log, std::vector<std::string>{"game 304:" + std::to_string(note.size())});
    send(TXR::IPC_SUB_TASK_REMOVE, {7, 0, 0, 0, 1, 0, 0, 0, 2});
    send(TXR::IPC_SUB_TASK_PROGRESS, TaskProgressRecord(2, 0));
    settle();
    click();
    EXPECT_EQ(waiting(), std::vector<std::string>{"任务:小试牛刀 赢局(0/2) 奖励:300豆"});
    settle();
    click();
    click();
    EXPECT_EQ(waiting(), std::vector<std::string>{"任务:小试牛刀 赢局(0/2) 奖励:300豆"}) << "shown once a click";

    // Every task done: the button says there is none.
    send(TXR::IPC_SUB_TASK_REMOVE, {7, 0, 0, 0, 2, 0, 0, 0, 2});
    settle();
    click();
    EXPECT_EQ(waiting(), std::vector<std::string>{"您当前没有任务信息."});
}

// The start-up picture is centred in the work area, and at its left or top edge when the area
// is smaller than the picture.
TEST(SplashTest, PlacedInTheMiddleOfTheWorkArea)
{
    struct Row
    {
        int right, bottom, x, y;
    };
    for (const Row r : {Row{1280, 800, 546, 375}, Row{1281, 801, 546, 375}, Row{188, 50, 0, 0}, Row{100, 40, 0, 0},
                        Row{187, 800, 0, 375}})
    {
        SCOPED_TRACE(testing::Message() << r.right << "x" << r.bottom);
        const TXR::SplashPlace p = TXR::PlaceSplash(r.right, r.bottom, 188, 50);
        EXPECT_EQ(p.x, r.x);
        EXPECT_EQ(p.y, r.y);
    }
}

// InitApp shows the frame's picture beside the program while the game loads; Run takes it away.
// A missing or damaged picture gives no splash, and the start goes on.
TEST_F(GameAppTest, SplashFromInitAppUntilRun)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Runtime().Splash().IsShown()) << "the picture is made into the program folder";
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(Runtime().Splash().Window(), &w, &h);
    EXPECT_EQ(w, 188);
    EXPECT_EQ(h, 50);
    EXPECT_TRUE((SDL_GetWindowFlags(Runtime().Splash().Window()) & SDL_WINDOW_ALWAYS_ON_TOP) != 0);
    Runtime().SetExitFlag();
    app.Run();
    EXPECT_FALSE(Runtime().Splash().IsShown());

    testkit::TempFolder folder{"splash"};
    ASSERT_TRUE(folder.Write("broken.png", "\x89PNG not really"));
    TXR::SplashWindow splash;
    EXPECT_FALSE(splash.Show(folder / "missing.png"));
    EXPECT_FALSE(splash.Show(folder / "broken.png"));
    EXPECT_FALSE(splash.IsShown());
}

} // namespace
} // namespace frame_test
