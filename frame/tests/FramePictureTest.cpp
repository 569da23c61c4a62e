// The frame's title bar, button bar and warning box drawn by the real renderer (SDL's dummy
// video driver and software renderer); the picture is written for a reviewer to look at.
#include "engine/EngineMessages.h"
#include "engine/Skorv_Impl.h"
#include "frame/FrameRuntime.h"
#include "frame/tests/FrameFakes.h"
#include "gui/Plessor.h"
#include "platform/ByteWriter.h"

#include <cstdlib>
#include <filesystem>

namespace frame_test
{
namespace
{

// Three tests run the frame application on a channel that accepts every send and delivers nothing,
// so room messages enter only where a test hands them to the kernel. Each test installs its hooks,
// starts the application, injects records and input, then renders the GUI into an off-screen
// target and saves it as a PNG. The first two also probe single pixels, while the third checks the
// match objects' state before it draws. The hooks must be in place before InitApp, which takes its
// channel and screen size from them; the target is freed before ExitApp and the hooks are reset
// last.
class NoChannel final : public TXR::IIPCObject
{
public:
    bool Init(TXR::IIPCService*, DWORD) override { return true; }
    void Close() override {}
    DWORD Create() override { return 1; }
    void SetPeer(DWORD) override {}
    bool Connect() override { return true; }
    bool IsConnected() override { return true; }
    // Reports success and drops the data, so callers that check the result carry on as if the room
    // had received it.
    bool Send(WORD, WORD, const void*, WORD) override { return true; }
    bool Send(WORD, WORD) override { return true; }
    int GetEventFd() override { return -1; }
    // Zero messages handled: nothing ever arrives by this path, which is why the tests call
    // OnChannelMessage directly.
    int Pump(int) override { return 0; }
};

// One object can serve all the tests because it keeps no state. It has static storage, so the
// releaseChannel hooks have nothing to delete.
NoChannel g_channel;

class PictureApp : public TXR::CGameApp
{
};

// Reads one texel as 0xAARRGGBB. The coordinates are not checked, so they must lie inside the
// texture. A failed lock gives 0, which the callers' colour checks reject: a red of 0 is not above
// 2 * 0, nor above 0xE0 or 0x60.
DWORD PixelAt(Skorv* engine, EngineTexture tex, int x, int y)
{
    DWORD* texels = engine->LockTexture(tex, true);
    if (!texels)
        return 0;
    // The row length is the texture's own width, not a size assumed from the target. With a width
    // of 1024, point (700, 10) is texel 10 * 1024 + 700 = 10940. The value is copied out before
    // the unlock, after which the pointer must not be used.
    const DWORD v = texels[y * engine->GetTextureWidth(tex, false) + x];
    engine->UnlockTexture(tex);
    return v;
}

TEST(FramePictureTest, TitleBarAndWarningBox)
{
    TXR::FrameTestHooks hooks;
    // High enough for the big layout, whose window needs 738 + 32 = 770 rows.
    hooks.screenHeight = 1080;
    // Start-up problems are reported through the message box, so a call here fails the test and
    // puts the text in its log instead of waiting for a click.
    hooks.messageBox = [](const char* text) { ADD_FAILURE() << text; };
    hooks.createChannel = [] { return static_cast<TXR::IIPCObject*>(&g_channel); };
    hooks.releaseChannel = [](TXR::IIPCObject*) {};
    TXR::SetFrameTestHooks(hooks);
    // Declared before the app, so it is destroyed after the app that was given its address.
    RecordingGame game;
    PictureApp app;
    TXR::FrameSet set{};
    set.width = 1024;
    set.height = 736;
    set.windowed = true;
    // The game object has to be set before InitApp, which otherwise reports through the message
    // box that the kernel was not created.
    ASSERT_TRUE(app.SetObject(&game));
    ASSERT_TRUE(app.InitApp(set, CreateGUI(), "land", 3));
    TXR::FrameRuntime& runtime = *TXR::FrameRuntime::Peek();
    Skorv* engine = runtime.Engine();

    // The record is a temporary that lives only until this statement ends, which is long enough
    // for the call. Its length is passed by hand as 92 because the vector has no name to ask for
    // its size.
    runtime.Kernel().OnChannelMessage(2, 1, SeatRecord(10, 11, 0, 3, 0, 0, "Land", G("欢乐斗地主").c_str()).data(), 92);
    // Style 0 is an arrangement with both OK and Cancel. The text is set first and the box shown
    // after it.
    runtime.SetWarning(G("你正在游戏中,强行退出将被扣更多积分,确实要强退吗?").c_str(), 0, 0);
    runtime.ShowWarning();
    // The pointer over the shop button shows its hover frame.
    auto* impl = static_cast<Skorv_Impl*>(engine);
    impl->WindowProc(WM_MOUSEMOVE, 0, MakePointLParam(400, 16));
    engine->GetIntState(ES_CAPTION_HEIGHT);

    // The target covers the whole window, 32 rows of caption and 738 of view. The 736 in the set
    // is not the big layout's view height.
    const EngineTarget target = engine->CreateRenderTarget(1024, 770, false);
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(engine->BeginScene(target));
    // The clear colour doubles as a marker: a later check expects this exact value where nothing
    // was drawn, so the two must change together.
    engine->ClearScene(0xFF1F5A32); // table felt
    CreateGUI()->Render();
    engine->PresentScene();
    const EngineTexture tex = engine->GetTargetTexture(target);

    // getenv gives null when the variable is unset. The pointer is tested before a std::string is
    // made from it, since building one from null is undefined.
    const char* outDir = std::getenv("LAND_TEST_OUT");
    const std::string dir = outDir ? outDir : ::testing::TempDir();
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/frame_title_warning.png";
    engine->SaveTexture(tex, file.c_str(), EIMG_PNG);
    EXPECT_TRUE(std::filesystem::exists(file));

    // The view starts below the caption strip: the title bar's maroon fills the strip, the felt
    // lies below it and the box's paper sits where its layout puts it, moved down by the strip.
    const DWORD bar = PixelAt(engine, tex, 700, 10);
    // Compares red with green instead of testing one exact colour, so shading in the bar's picture
    // does not matter. The felt would fail: its red 0x1F is 31 and twice its green 0x5A is 180.
    EXPECT_GT((bar >> 16) & 0xFF, 2 * ((bar >> 8) & 0xFF)) << std::hex << bar;
    EXPECT_EQ(PixelAt(engine, tex, 100, 600), 0xFF1F5A32u);
    // The box lies at (322, 264) in the view. Adding 32 for the caption and a point (30, 165)
    // inside the box gives (352, 461).
    const DWORD paper = PixelAt(engine, tex, 322 + 30, 32 + 264 + 165);
    EXPECT_GT((paper >> 16) & 0xFF, 0xE0u) << std::hex << paper;
    engine->FreeRenderTarget(target);
    app.ExitApp();
    TXR::SetFrameTestHooks({});
}

TEST(FramePictureTest, SmallLayout)
{
    TXR::FrameTestHooks hooks;
    // Below the 770 rows the big window needs but above the small one's 600 + 32 = 632, so the
    // small layout is chosen.
    hooks.screenHeight = 700;
    hooks.messageBox = [](const char* text) { ADD_FAILURE() << text; };
    hooks.createChannel = [] { return static_cast<TXR::IIPCObject*>(&g_channel); };
    hooks.releaseChannel = [](TXR::IIPCObject*) {};
    TXR::SetFrameTestHooks(hooks);
    RecordingGame game;
    PictureApp app;
    TXR::FrameSet set{};
    set.width = 1024;
    set.height = 736;
    set.windowed = true;
    set.fitSmallScreen = true;
    set.startSmallLayout = true;
    ASSERT_TRUE(app.SetObject(&game));
    ASSERT_TRUE(app.InitApp(set, CreateGUI(), "land", 3));
    TXR::FrameRuntime& runtime = *TXR::FrameRuntime::Peek();
    Skorv* engine = runtime.Engine();
    runtime.Kernel().OnChannelMessage(2, 1, SeatRecord(10, 0xFFFF, 0, 3, 0, 0, "Land", "Hall").data(), 92);
    // Style 2 shows Close alone, so this picture covers a different arrangement from the first
    // test's.
    runtime.SetWarning(G("您的余额不足交报名费！").c_str(), 2, 0);
    runtime.ShowWarning();
    auto* impl = static_cast<Skorv_Impl*>(engine);
    impl->WindowProc(WM_MOUSEMOVE, 0, MakePointLParam(778, 16)); // over the close button
    // No button-up is sent until the picture has been taken, so the scene is rendered with the
    // mouse button still down.
    impl->WindowProc(WM_LBUTTONDOWN, 0, MakePointLParam(720, 16)); // pressing the max button

    const EngineTarget target = engine->CreateRenderTarget(800, 632, false);
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(engine->BeginScene(target));
    engine->ClearScene(0xFF1F5A32);
    CreateGUI()->Render();
    engine->PresentScene();
    const EngineTexture tex = engine->GetTargetTexture(target);
    const char* outDir = std::getenv("LAND_TEST_OUT");
    const std::string dir = outDir ? outDir : ::testing::TempDir();
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/frame_small_layout.png";
    engine->SaveTexture(tex, file.c_str(), EIMG_PNG);
    EXPECT_TRUE(std::filesystem::exists(file));
    // The box moved to its small-layout place: its red header at (210 + 190, 32 + 195 + 10).
    const DWORD header = PixelAt(engine, tex, 400, 32 + 195 + 10);
    // The two limits work together: the felt fails both, with red 0x1F and green 0x5A, and a
    // failed read of 0 passes the green limit but not this one.
    EXPECT_GT((header >> 16) & 0xFF, 0x60u) << std::hex << header;
    EXPECT_LT((header >> 8) & 0xFF, 0x50u) << std::hex << header;
    engine->FreeRenderTarget(target);
    // The release is far from the caption strip, so it ends the press without counting as a click
    // on the button. It must come before ExitApp, while the engine still exists.
    impl->WindowProc(WM_LBUTTONUP, 0, MakePointLParam(0, 300));
    app.ExitApp();
    TXR::SetFrameTestHooks({});
}

// The match forms, the marquee and frame objects 10 and 11 in a running frame of a match room:
// the kernel's messages reach them and the game hears each match change once.
TEST(FramePictureTest, MatchFormsAndMarqueeInTheRunningFrame)
{
    TXR::FrameTestHooks hooks;
    hooks.screenHeight = 1080;
    hooks.messageBox = [](const char* text) { ADD_FAILURE() << text; };
    hooks.createChannel = [] { return static_cast<TXR::IIPCObject*>(&g_channel); };
    hooks.releaseChannel = [](TXR::IIPCObject*) {};
    TXR::SetFrameTestHooks(hooks);
    RecordingGame game;
    PictureApp app;
    TXR::FrameSet set{};
    set.width = 1024;
    set.height = 736;
    set.windowed = true;
    ASSERT_TRUE(app.SetObject(&game));
    ASSERT_TRUE(app.InitApp(set, CreateGUI(), "land", 3));
    TXR::FrameRuntime& runtime = *TXR::FrameRuntime::Peek();
    Skorv* engine = runtime.Engine();
    TXR::CClientKernel& kernel = runtime.Kernel();
    // The length is narrowed to 16 bits, so a record has to stay below 65536 bytes.
    const auto deliver = [&kernel](WORD main, WORD sub, const Bytes& data)
    { kernel.OnChannelMessage(main, sub, data.data(), static_cast<WORD>(data.size())); };

    ASSERT_NE(runtime.Match(), nullptr);
    TXR::ITXRGameFrameBaseObject* indict = runtime.GetFrameObject(TXR::FRAME_OBJ_INDICT);
    TXR::ITXRGameFrameBaseObject* diploma = runtime.GetFrameObject(TXR::FRAME_OBJ_DIPLOMA);
    ASSERT_NE(indict, nullptr);
    ASSERT_NE(diploma, nullptr);
    EXPECT_EQ(indict->GetType(), 10u);
    EXPECT_EQ(diploma->GetType(), 11u);

    // A frame before the room has said what it is: the tab form and its pages stay out of sight.
    EXPECT_FALSE(TXR::FrameRuntime::FrameCallback());
    ASSERT_NE(runtime.Match()->Tab(), nullptr);
    ASSERT_NE(runtime.Match()->Info(), nullptr);
    EXPECT_FALSE(runtime.Match()->Tab()->IsVisible());
    EXPECT_FALSE(runtime.Match()->Info()->IsVisible());

    // A match room (mode 6 in the top four bits) with three players.
    deliver(2, 1, SeatRecord(10, 4, 0, 3, TXR::kGenreQueue, 0, "Land", G("比赛场").c_str()));
    Bytes mode(258, 0);
    // Byte 1 is the high half of a little-endian word: 0x60 there makes 0x6000, and its top four
    // bits are 6.
    mode[1] = 0x60;
    deliver(2, 5, mode);
    ASSERT_TRUE(kernel.IsMatchRoom());
    for (WORD c = 0; c < 3; ++c)
    {
        const std::string nick = G(c == 0 ? "我自己" : c == 1 ? "张三" : "李四");
        // Ids 10, 11 and 12 take chairs 0, 1 and 2 at table 4. Id 10 and chair 0 match the seat
        // record above, so the first of them is the player. The nick string must outlive the call
        // because the record is built from its pointer.
        deliver(3, 1, UserRecord({.id = DWORD(10 + c), .table = 4, .chair = c, .nick = nick.c_str()}));
    }
    deliver(3, 4, {});
    // The log is next taken after the promotion notice, so the count of refreshes there also
    // covers whatever the match state and match information cause.
    game.log.clear();

    // The first game of the preliminaries, then the match information.
    Bytes state;
    platform::ByteWriter sw(state);
    sw.WriteU8(0);
    sw.WriteU16LE(0);
    sw.WriteU16LE(1);
    sw.WriteI32LE(50);
    sw.WriteI32LE(300);
    sw.WriteI32LE(1000);
    sw.WriteU32LE(0);
    // ServerPacket puts two words, 101 and 1105, in front of the body. That is the 4 added to the
    // length: 21 bytes of state make a packet of 25.
    kernel.OnChannelMessage(1, 2, ServerPacket(101, 1105, state).data(), static_cast<WORD>(state.size() + 4));
    Bytes info;
    platform::ByteWriter iw(info);
    iw.WriteU32LE(3725);
    iw.WriteU32LE(48);
    iw.WriteU32LE(30);
    iw.WriteU32LE(0);
    deliver(3, 912, info);
    const TXR::MatchBoard& board = runtime.Match()->Board();
    EXPECT_EQ(board.GetState(), TXR::MatchBoard::State::Running);
    EXPECT_EQ(board.Remaining(), 30u);
    auto* utility = static_cast<TXR::IUtilityFrame*>(runtime.GetFrameObject(TXR::FRAME_OBJ_UTILITY));
    EXPECT_EQ(utility->GetMatchBaseScore(), 50) << "the game reads it when it hears the match information";
    EXPECT_TRUE(runtime.HasMatchHolder());
    EXPECT_EQ(runtime.MatchState(), 1);
    // The match clock runs on the kernel's timer 2.
    EXPECT_EQ(board.Clock(), 3725u);
    // Fires the timer by hand, so the clock moves by exactly one step, 3725 to 3726, without
    // waiting.
    runtime.TimerCallback(2, 1000, false);
    EXPECT_EQ(board.Clock(), 3726u);
    EXPECT_TRUE(kernel.HasTimer(2));

    // A promotion notice: the game hears the refresh once.
    const std::string promotion = "恭喜晋级";
    // The length is a single byte, so the text may not exceed 255 bytes. These four characters
    // take 12 bytes in UTF-8.
    Bytes notice = {1, static_cast<std::uint8_t>(promotion.size())};
    notice.insert(notice.end(), promotion.begin(), promotion.end());
    kernel.OnChannelMessage(1, 2, ServerPacket(101, 1109, notice).data(), static_cast<WORD>(notice.size() + 4));
    const std::string heard = game.Take();
    std::size_t refreshes = 0;
    // Counts the occurrences, because a single find could not tell one refresh from two.
    for (std::size_t at = heard.find("game 302:0"); at != std::string::npos; at = heard.find("game 302:0", at + 1))
        ++refreshes;
    EXPECT_EQ(refreshes, 1u) << heard;
    EXPECT_NE(heard.find("game 303:0"), std::string::npos) << heard;

    // An award for the marquee; the frame loop moves it.
    const std::string text = G("恭喜 我自己 获得本场比赛冠军，奖励金豆 5000！");
    Bytes award;
    platform::ByteWriter aw(award);
    aw.WriteU8(1);
    aw.WriteU8(0x10);
    aw.WriteU8(12);
    aw.WriteU8(1);
    aw.WriteU32LE(0xFFFFD700);
    aw.WriteU16LE(0);
    // The length counts GBK bytes, not characters, and must equal what is written next. Twelve
    // bytes of header come before the text.
    aw.WriteU16LE(static_cast<WORD>(text.size()));
    aw.WriteBytes(text.data(), text.size());
    deliver(3, 107, award);
    TXR::Marquee* marquee = runtime.Match()->MarqueeForm();
    ASSERT_NE(marquee, nullptr);
    EXPECT_EQ(marquee->Queue().Notices().size(), 1u);
    // FrameCallback returns true to end the loop, so false means the application is still running.
    // The frames give the marquee time to take the queued notice and start moving it.
    for (int frame = 0; frame < 20; ++frame)
        EXPECT_FALSE(TXR::FrameRuntime::FrameCallback());
    EXPECT_TRUE(marquee->IsVisible());
    EXPECT_TRUE(marquee->Queue().IsBusy());
    EXPECT_TRUE(runtime.Match()->Tab()->IsVisible()) << "the match page comes back with the tab form";
    EXPECT_TRUE(runtime.Match()->Info()->IsVisible());

    const EngineTarget target = engine->CreateRenderTarget(1024, 770, false);
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(engine->BeginScene(target));
    engine->ClearScene(0xFF1F5A32);
    CreateGUI()->Render();
    engine->PresentScene();
    const EngineTexture tex = engine->GetTargetTexture(target);
    const char* outDir = std::getenv("LAND_TEST_OUT");
    const std::string dir = outDir ? outDir : ::testing::TempDir();
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/frame_match_wired.png";
    engine->SaveTexture(tex, file.c_str(), EIMG_PNG);
    EXPECT_TRUE(std::filesystem::exists(file));
    engine->FreeRenderTarget(target);
    app.ExitApp();
    TXR::SetFrameTestHooks({});
}

} // namespace
} // namespace frame_test
