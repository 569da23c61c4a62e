// A small game program on the frame, for the cross-process tests and the start-up benchmark.
// It starts the way the room starts a game, answers every game packet by echoing it back under
// sub + 1000, and reports its first drawn frame with game packet 900.
#include "frame/CGameApp.h"
#include "gui/Plessor.h"

#include <cstdio>
#include <string>

namespace
{

constexpr WORD kFirstFrameSub = 900;
constexpr WORD kEchoOffset = 1000;

class ProbeEvents final : public TXR::IGameEvent
{
public:
    explicit ProbeEvents(TXR::CGameApp& app) : m_app(app) {}

    unsigned GetType() override { return TXR::FRAME_OBJ_GAME_EVENT; }
    bool OnReserved1(int, int, int, int) override { return false; }
    void OnFrame(float, float, float) override {}
    void OnRender() override
    {
        if (m_firstFrameSent)
            return;
        if (auto* send = static_cast<TXR::ISendDataFrame*>(m_app.GetFrameObject(TXR::FRAME_OBJ_SEND)))
            m_firstFrameSent = send->SendGamePacket(kFirstFrameSub);
    }
    bool OnInit(bool) override { return true; }
    void OnResetTable() override {}
    void OnLayout(bool) override {}
    bool OnReserved7(int, int, int) override { return false; }
    bool OnGameTimer(WORD, UINT, int, bool) override { return true; }
    void OnWatchRightChanged(int, int, int) override {}
    bool OnGamePacket(WORD sub, const void* data, WORD size) override
    {
        auto* send = static_cast<TXR::ISendDataFrame*>(m_app.GetFrameObject(TXR::FRAME_OBJ_SEND));
        return send && send->SendGamePacket(static_cast<WORD>(sub + kEchoOffset), data, size);
    }
    bool OnFramePacket(WORD, const void*, WORD) override { return true; }
    bool OnChatNotify(int, const char*, const char*) override { return true; }
    bool OnScenePacket(BYTE, bool, const void*, WORD) override { return true; }
    void OnUserArrive(tagUserData*, WORD, bool, WORD) override {}
    void OnUserCome(tagUserData*, WORD, bool, WORD, const char*) override {}
    void OnUserGone(tagUserData*, WORD, bool) override {}
    void OnUserStats(tagUserData*, WORD, bool, const char*) override {}
    void OnUserState(tagUserData*, WORD, bool) override {}
    void OnHelp() override {}
    void OnSetting() override {}
    bool OnCloseQuery() override { return true; }

private:
    TXR::CGameApp& m_app;         // the application, which outlives this object
    bool m_firstFrameSent = false; // game packet 900 went out
};

class ProbeApp final : public TXR::CGameApp
{
};

} // namespace

int main(int argc, char** argv)
{
    // The frame reads the command line as one text of words separated by single spaces.
    std::string commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine += (i ? " " : "") + std::string(argv[i]);

    ProbeApp app;
    ProbeEvents events(app);
    app.SetObject(&events);
    TXR::FrameSet set{};
    set.width = 1024;
    set.height = 736;
    set.depth = 32;
    set.framesPerSecond = 60;
    std::snprintf(set.title, sizeof set.title, "probe");
    set.windowed = true;
    set.chatBox = true;
    set.rightButtonMenu = true;
    set.fitSmallScreen = true;
    const bool started = app.InitApp(set, CreateGUI(), commandLine.c_str(), 3);
    if (started)
        app.Run();
    app.ExitApp();
    return started ? 0 : 1;
}
