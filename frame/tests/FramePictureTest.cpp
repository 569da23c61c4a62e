// The frame's title bar, button bar and warning box drawn by the real renderer (SDL's dummy
// video driver and software renderer); the picture is written for a reviewer to look at.
#include "engine/EngineMessages.h"
#include "engine/Skorv_Impl.h"
#include "frame/FrameRuntime.h"
#include "frame/tests/FrameFakes.h"
#include "gui/Plessor.h"

#include <cstdlib>
#include <filesystem>

namespace frame_test
{
namespace
{

class NoChannel final : public TXR::IIPCObject
{
public:
    bool Init(TXR::IIPCService*, DWORD) override { return true; }
    void Close() override {}
    DWORD Create() override { return 1; }
    void SetPeer(DWORD) override {}
    bool Connect() override { return true; }
    bool IsConnected() override { return true; }
    bool Send(WORD, WORD, const void*, WORD) override { return true; }
    bool Send(WORD, WORD) override { return true; }
    int GetEventFd() override { return -1; }
    int Pump(int) override { return 0; }
};

NoChannel g_channel;

class PictureApp : public TXR::CGameApp
{
};

DWORD PixelAt(Skorv* engine, EngineTexture tex, int x, int y)
{
    DWORD* texels = engine->LockTexture(tex, true);
    if (!texels)
        return 0;
    const DWORD v = texels[y * engine->GetTextureWidth(tex, false) + x];
    engine->UnlockTexture(tex);
    return v;
}

TEST(FramePictureTest, TitleBarAndWarningBox)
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

    runtime.Kernel().OnChannelMessage(2, 1, SeatRecord(10, 11, 0, 3, 0, 0, "Land", G("欢乐斗地主").c_str()).data(), 92);
    runtime.SetWarning(G("你正在游戏中,强行退出将被扣更多积分,确实要强退吗?").c_str(), 0, 0);
    runtime.ShowWarning();
    // The pointer over the shop button shows its hover frame.
    auto* impl = static_cast<Skorv_Impl*>(engine);
    impl->WindowProc(WM_MOUSEMOVE, 0, MakePointLParam(400, 16));
    engine->GetIntState(ES_CAPTION_HEIGHT);

    const EngineTarget target = engine->CreateRenderTarget(1024, 770, false);
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(engine->BeginScene(target));
    engine->ClearScene(0xFF1F5A32); // table felt
    CreateGUI()->Render();
    engine->PresentScene();
    const EngineTexture tex = engine->GetTargetTexture(target);

    const char* outDir = std::getenv("LAND_TEST_OUT");
    const std::string dir = outDir ? outDir : ::testing::TempDir();
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/frame_title_warning.png";
    engine->SaveTexture(tex, file.c_str(), EIMG_PNG);
    EXPECT_TRUE(std::filesystem::exists(file));

    // The view starts below the caption strip: the title bar's maroon fills the strip, the felt
    // lies below it and the box's paper sits where its layout puts it, moved down by the strip.
    const DWORD bar = PixelAt(engine, tex, 700, 10);
    EXPECT_GT((bar >> 16) & 0xFF, 2 * ((bar >> 8) & 0xFF)) << std::hex << bar;
    EXPECT_EQ(PixelAt(engine, tex, 100, 600), 0xFF1F5A32u);
    const DWORD paper = PixelAt(engine, tex, 322 + 30, 32 + 264 + 165);
    EXPECT_GT((paper >> 16) & 0xFF, 0xE0u) << std::hex << paper;
    engine->FreeRenderTarget(target);
    app.ExitApp();
    TXR::SetFrameTestHooks({});
}

TEST(FramePictureTest, SmallLayout)
{
    TXR::FrameTestHooks hooks;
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
    runtime.SetWarning(G("您的余额不足交报名费！").c_str(), 2, 0);
    runtime.ShowWarning();
    auto* impl = static_cast<Skorv_Impl*>(engine);
    impl->WindowProc(WM_MOUSEMOVE, 0, MakePointLParam(778, 16)); // over the close button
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
    EXPECT_GT((header >> 16) & 0xFF, 0x60u) << std::hex << header;
    EXPECT_LT((header >> 8) & 0xFF, 0x50u) << std::hex << header;
    engine->FreeRenderTarget(target);
    impl->WindowProc(WM_LBUTTONUP, 0, MakePointLParam(0, 300));
    app.ExitApp();
    TXR::SetFrameTestHooks({});
}

} // namespace
} // namespace frame_test
