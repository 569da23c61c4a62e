// The frame's process-wide state behind CGameApp: engine, GUI manager, kernel, channel and forms.
#pragma once

#include "frame/ButtonForm.h"
#include "frame/CClientKernel.h"
#include "frame/CGameApp.h"
#include "frame/CSendDataFrameImpl.h"
#include "frame/CTitleBar.h"
#include "frame/CUtilityFrame.h"
#include "frame/CWaringForm.h"
#include "frame/ChannelLink.h"
#include "frame/FrameDesktop.h"
#include "frame/chat/CMurmelo.h"
#include "frame/chat/FacePictureStore.h"
#include "frame/match/forms/MatchFrame.h"
#include "frame/seats/AvataForms.h"
#include "frame/seats/CMagicEmotion.h"
#include "frame/userlist/CRBmenu.h"
#include "frame/userlist/CUserList.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class Plessor;
class Skorv;

namespace TXR
{

// Hooks for tests of the application: where message boxes go and how high the screen is.
struct FrameTestHooks
{
    std::function<void(const char* text)> messageBox; // replaces the desktop message box
    int screenHeight = 0;                              // usable height; 0: ask the display
    int screenWidth = 0;                               // usable width; 0: ask the display (with a height set: wide)
    ChannelLink::CreateFn createChannel = nullptr;     // null: TXRCreateIPC
    ChannelLink::ReleaseFn releaseChannel = nullptr;   // the release of createChannel's objects
};
void SetFrameTestHooks(FrameTestHooks hooks);
// Test runs of the program: sees every system line the chat is given (code page 936), the
// frame's own and the seat forms' announcements alike. Empty: none.
void SetSystemLineProbe(std::function<void(const char* text)> probe);

// One per process, made by the first SetObject or InitApp and destroyed by ExitApp. Main thread.
class FrameRuntime final : public IFrameHost, public IFrameForms
{
public:
    // The runtime, made on first use.
    static FrameRuntime& Get();
    // The runtime when it exists, else null.
    static FrameRuntime* Peek();
    static void Destroy();

    FrameRuntime();
    ~FrameRuntime() override;

    bool InitApp(const FrameSet& set, Plessor* gui, const char* commandLine, unsigned chairs);
    void Run();
    void ExitApp();
    void CloseApp();
    void SetGameEvent(IGameEvent* game) { m_kernel.SetGameEvent(game); }
    [[nodiscard]] ITXRGameFrameBaseObject* GetFrameObject(unsigned id);
    [[nodiscard]] CClientKernel& Kernel() { return m_kernel; }
    [[nodiscard]] CTitleBar* TitleBar() { return m_titleBar.get(); }
    [[nodiscard]] CWaringForm* Warning() { return m_warning.get(); }
    [[nodiscard]] bool ExitFlag() const { return m_exit; }
    [[nodiscard]] Skorv* Engine() const { return m_engine; }
    // The start-up picture, shown by InitApp until Run.
    [[nodiscard]] const SplashWindow& Splash() const { return m_splash; }

    // ---- IFrameHost ----
    bool StartEngineTimer(WORD id, UINT elapseMs, bool countdown) override;
    bool StopEngineTimer(WORD id) override;
    void SetExitFlag() override { m_exit = true; }
    void SelectOptionFile() override;
    int ReadOption(const char* section, const char* key, int def) override;
    void WriteOption(const char* section, const char* key, int value) override;
    std::int64_t NowSeconds() override;
    std::uint32_t TickCount() override;
    bool IsWindowActive() override;
    void FlashWindow() override;

    // ---- IFrameForms (the forms this frame builds; the rest are missing) ----
    bool HasWarning() override { return m_warning != nullptr; }
    bool IsWarningVisible() override { return m_warning && m_warning->IsVisible(); }
    void SetWarning(const char* text, int style, int subtype) override;
    void ShowWarning() override;
    void HideWarning() override;
    bool HasTitleBar() override { return m_titleBar != nullptr; }
    void SetTitleText(const char* text) override;
    void SetCloseText(const char* text) override;
    const char* GetCloseText() override;
    bool HasChat() override { return m_chat != nullptr; }
    bool IsChatVisible() override { return m_chat && m_chat->IsVisible(); }
    void ChatSystemLine(const char* text) override;
    void ChatUserLine(const char* name, const char* text, DWORD colour, int icon) override;
    void ChatGMLine(const char* name, const char* text, DWORD colour) override;
    void ChatBubble(WORD seat, const char* text) override;
    void ChatAwardLine(const char* text) override;
    void ChatClear() override;
    void SetSpeedTestEnabled(bool enabled) override;
    void AvatarAttach(tagUserData* user) override;
    void AvatarRefresh(tagUserData* user) override;
    void AvatarDetach(tagUserData* user) override;
    void AvatarUrl(const char* url) override;
    void MagicList(const void* data, WORD size) override;
    void MagicShow(DWORD emotionId, DWORD senderId, DWORD targetId) override;
    void UserListSetGenre(WORD genre) override;
    void UserListAdd(const tagUserData& user, const char* levelText) override;
    void UserListRefresh(const tagUserData& user, const char* levelText) override;
    void UserListRemove(const tagUserData& user) override;
    void UserListRemoveAll() override;
    bool HasQueueForm() override { return m_match && m_match->HasQueueForm(); }
    bool IsQueueVisible() override { return m_match && m_match->IsQueueVisible(); }
    void ShowQueue(bool show) override;
    bool HasTaskForms() override { return m_match != nullptr; }
    void TaskPacket(WORD sub, const void* data, WORD size) override;
    bool HasMatchHolder() override { return m_match && m_match->HasMatchHolder(); }
    bool IsRankListEmpty() override { return m_match && m_match->IsRankListEmpty(); }
    int MatchState() override { return m_match ? m_match->MatchState() : 2; }
    void EndMatch() override;
    bool MatchMessage(WORD main, WORD sub, const void* data, WORD size) override;
    void MarqueeAward(const void* data, WORD size) override;
    void MarqueeFragment(const void* data, WORD size) override;
    void MatchClockTick() override;
    bool TabCountdownTick() override;
    WORD MatchBaseScore() override { return m_match ? m_match->BaseScore() : WORD{0}; }
    // The match forms, marquee, report and diploma dialogs and tasks; null before InitApp.
    [[nodiscard]] MatchFrame* Match() { return m_match.get(); }
    [[nodiscard]] CMagicEmotion* Magic() { return m_magic.get(); }

    // ---- Engine callbacks ----
    static bool FrameCallback();
    static bool RenderCallback();
    static bool CloseCallback();
    static void TimerCallback(int id, int remainingMs, bool countdown);

private:
    bool BuildFrameObjects(const FrameSet& set, bool smallScreen);
    void Connect();
    void ShowMessage(const char* utf8);
    // Moves the seat avatars, the magic picker, the chat box, the user list and the warning box
    // to their places in a resolution document.
    void PlaceForms(XmlDocument& doc);
    // The usable desktop (the test hooks' height when set).
    [[nodiscard]] DesktopSize UsableScreen();

    SplashWindow m_splash;            // the start-up picture
    Skorv* m_engine = nullptr;        // engine reference taken by InitApp
    Plessor* m_gui = nullptr;         // the GUI manager handed to InitApp
    std::string m_commandLine;        // copy of the command line
    bool m_haveCommandLine = false;   // InitApp got a command line
    bool m_exit = false;              // ends the engine loop
    std::mutex m_frameLock;           // held by the frame callback
    CClientKernel m_kernel{*this, *this};
    std::unique_ptr<CUtilityFrame> m_utility;     // frame object 3
    std::unique_ptr<CSendDataFrameImpl> m_send;   // frame object 2
    std::unique_ptr<ButtonForm> m_buttonBar;      // frame object 9
    std::unique_ptr<CTitleBar> m_titleBar;        // required
    std::unique_ptr<CWaringForm> m_warning;       // required
    std::unique_ptr<ChannelLink> m_link;          // the channel to the room
    std::unique_ptr<FacePictureStore> m_faces;    // chat icons and faces, before any form
    std::unique_ptr<ChatForm> m_chat;             // frame object 0, when the game asks for it
    std::unique_ptr<RButtonMenu> m_menu;          // frame object 7, when the game asks for it
    std::unique_ptr<CUserList> m_userList;        // frame object 1, when the game asks for it
    std::unique_ptr<AvataForms> m_seats;          // frame object 8
    std::unique_ptr<CMagicEmotion> m_magic;       // dropped when its layout does not load
    std::unique_ptr<MatchFrame> m_match;          // frame objects 10 and 11 and the match forms
    std::pair<int, int> m_placedView{0, 0};       // the view size of the last layout placed
    unsigned m_chairs = 0;                        // the table's chair count from InitApp
    std::uint64_t m_startMs = 0;                  // tick origin
};

} // namespace TXR
