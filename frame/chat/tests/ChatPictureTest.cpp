// The chat box and a speech bubble drawn by the real renderer (SDL's dummy video driver and
// software renderer) inside the running frame; the picture is written for a reviewer.
#include "engine/EngineMessages.h"
#include "engine/Skorv_Impl.h"
#include "frame/FrameRuntime.h"
#include "frame/chat/IChatObject.h"
#include "frame/tests/FrameFakes.h"
#include "gui/Plessor.h"

#include <cstdlib>
#include <cstring>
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

TEST(ChatPictureTest, ChatBoxWithColouredLinesAndABubble)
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
    set.chatBox = true;
    set.userList = true;
    set.rightButtonMenu = true;
    ASSERT_TRUE(app.SetObject(&game));
    ASSERT_TRUE(app.InitApp(set, CreateGUI(), "land", 3));
    TXR::FrameRuntime& runtime = *TXR::FrameRuntime::Peek();
    Skorv* engine = runtime.Engine();

    auto* chat = static_cast<TXR::IChatObject*>(app.GetFrameObject(TXR::FRAME_OBJ_CHAT));
    ASSERT_NE(chat, nullptr);
    chat->Show(true);
    chat->AddSystemLine(G("欢迎来到欢乐斗地主！").c_str(), 0);
    chat->AddUserChatLine(G("小明").c_str(), 0, G("大家好/:01/:13").c_str(), 0, 1);
    chat->AddGMChatLine(G("管理员").c_str(), 0, G("请文明游戏").c_str(), 0);
    chat->ShowBubble(2, G("我先出/:05").c_str());
    tagUserData user;
    std::memset(&user, 0, sizeof user);
    user.userId = 77;
    user.memberLevel = 1;
    user.gender = 1;
    user.wins = 12;
    std::strcpy(user.nickname, G("小明").c_str());
    runtime.UserListAdd(user, G("新手").c_str());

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
    const std::string file = dir + "/frame_chat_bubble.png";
    engine->SaveTexture(tex, file.c_str(), EIMG_PNG);
    EXPECT_TRUE(std::filesystem::exists(file));

    // The view lies 32 pixels below the caption strip. The bubble's paper is near white where
    // no text is; the chat panel is darker than the felt around it.
    const DWORD paper = PixelAt(engine, tex, 70 + 140, 32 + 190 + 44);
    EXPECT_GT((paper >> 16) & 0xFF, 0xE0u) << std::hex << paper;
    EXPECT_GT(paper & 0xFF, 0x90u) << std::hex << paper; // yellow paper still has some blue
    // The chat box and the user list stand where the large layout's resolution file puts them.
    const DWORD panel = PixelAt(engine, tex, 382 + 200, 32 + 125 + 160);
    EXPECT_LT((panel >> 8) & 0xFF, 0x50u) << std::hex << panel;
    EXPECT_EQ(PixelAt(engine, tex, 600, 400), 0xFF1F5A32u);
    const DWORD list = PixelAt(engine, tex, 716 + 200, 32 + 116 + 100); // the user list's panel
    EXPECT_LT((list >> 8) & 0xFF, 0x50u) << std::hex << list;
    engine->FreeRenderTarget(target);
    app.ExitApp();
    TXR::SetFrameTestHooks({});
}

} // namespace
} // namespace frame_test
