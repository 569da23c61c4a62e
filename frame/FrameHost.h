// What the kernel and the frame objects need of the engine, the channel and the forms. The
// application implements these over the engine and its forms; tests implement them with fakes.
#pragma once

#include "platform/WinTypes.h"
#include "room/userdata/UserData.h"

#include <cstdint>

namespace TXR
{

// The engine and the application, as the kernel uses them. Main thread only.
class IFrameHost
{
public:
    virtual ~IFrameHost() = default;
    // Engine timers by 16-bit id; they come back through CClientKernel::OnEngineTimer.
    virtual bool StartEngineTimer(WORD id, UINT elapseMs, bool countdown) = 0;
    virtual bool StopEngineTimer(WORD id) = 0;
    // Sets the exit flag: the engine loop ends after the current frame.
    virtual void SetExitFlag() = 0;
    // Makes GameOption.ini the engine's settings file.
    virtual void SelectOptionFile() = 0;
    // Integer values of the engine's current settings file.
    [[nodiscard]] virtual int ReadOption(const char* section, const char* key, int def) = 0;
    virtual void WriteOption(const char* section, const char* key, int value) = 0;
    // Seconds since 1970 (the chat interval) and milliseconds of a monotonic tick (speed tests).
    [[nodiscard]] virtual std::int64_t NowSeconds() = 0;
    [[nodiscard]] virtual std::uint32_t TickCount() = 0;
    // The game window: whether it has the focus, and a request for the user's attention.
    [[nodiscard]] virtual bool IsWindowActive() = 0;
    virtual void FlashWindow() = 0;
};

// The channel to the room as the kernel sends on it. Main thread only.
class IChannelPort
{
public:
    virtual ~IChannelPort() = default;
    // One message (main, sub, data); false when it could not be sent.
    virtual bool Send(WORD main, WORD sub, const void* data, WORD size) = 0;
    [[nodiscard]] virtual bool IsConnected() = 0;
    // Ends the channel; later sends fail.
    virtual void Close() = 0;
};

// The frame's forms as the kernel reaches them. Every form is optional: each default behaves as
// when that form is missing, so a form that failed to load (or is not built yet) costs nothing.
class IFrameForms
{
public:
    virtual ~IFrameForms() = default;

    // ---- Warning box ----
    [[nodiscard]] virtual bool HasWarning() { return false; }
    [[nodiscard]] virtual bool IsWarningVisible() { return false; }
    // Sets the text and the arrangement; does not show the box.
    virtual void SetWarning(const char*, int /*style*/, int /*subtype*/) {}
    virtual void ShowWarning() {}
    virtual void HideWarning() {}

    // ---- Title bar ----
    [[nodiscard]] virtual bool HasTitleBar() { return false; }
    virtual void SetTitleText(const char*) {}
    // The close confirmation text (cut to 259 bytes); empty without a title bar.
    virtual void SetCloseText(const char*) {}
    [[nodiscard]] virtual const char* GetCloseText() { return ""; }
    virtual void SetTaskButtonEnabled(bool) {}

    // ---- Chat object ----
    [[nodiscard]] virtual bool HasChat() { return false; }
    // The chat box is open on the screen (the game opens and closes it).
    [[nodiscard]] virtual bool IsChatVisible() { return false; }
    virtual void ChatSystemLine(const char*) {}
    virtual void ChatUserLine(const char* /*name*/, const char* /*text*/, DWORD /*colour*/, int /*icon*/) {}
    virtual void ChatGMLine(const char* /*name*/, const char* /*text*/, DWORD /*colour*/) {}
    virtual void ChatBubble(WORD /*seat*/, const char*) {}
    virtual void ChatAwardLine(const char*) {}
    virtual void ChatClear() {}

    // ---- User list ----
    virtual void UserListSetGenre(WORD) {}
    virtual void UserListAdd(const tagUserData&, const char* /*levelText*/) {}
    virtual void UserListRefresh(const tagUserData&, const char* /*levelText*/) {}
    virtual void UserListRemove(const tagUserData&) {}
    virtual void UserListRemoveAll() {}

    // ---- Seat avatar forms ----
    virtual void AvatarAttach(tagUserData*) {}
    virtual void AvatarRefresh(tagUserData*) {}
    virtual void AvatarDetach(tagUserData*) {}
    virtual void AvatarUrl(const char*) {}

    // ---- Magic emotion picker ----
    // The room's magic list: size is a non-zero multiple of 56 bytes.
    virtual void MagicList(const void*, WORD /*size*/) {}
    // The server announced a magic emotion thrown by sender at target.
    virtual void MagicShow(DWORD /*emotionId*/, DWORD /*senderId*/, DWORD /*targetId*/) {}

    // ---- Right-button menu, queue form, task forms, match information ----
    virtual void SetSpeedTestEnabled(bool) {}
    [[nodiscard]] virtual bool HasQueueForm() { return false; }
    [[nodiscard]] virtual bool IsQueueVisible() { return false; }
    virtual void ShowQueue(bool) {}
    [[nodiscard]] virtual bool HasTaskForms() { return false; }
    virtual void TaskPacket(WORD /*sub*/, const void*, WORD) {}
    [[nodiscard]] virtual bool HasMatchHolder() { return false; }
    // The ranking form's list exists and holds no one.
    [[nodiscard]] virtual bool IsRankListEmpty() { return false; }
    // 2 (ended) when the holder holds no match information.
    [[nodiscard]] virtual int MatchState() { return 2; }
    virtual void EndMatch() {}

    // ---- Match forms, marquee, report and diploma dialogs ----
    // A match message: from the room (main 3: game begin 4, 912, 915, 916), from the server
    // (main 101: 1101, 1103 to 1106, 1109) or the game's end (main 100, sub 105, before the game
    // hears it). True when the match forms took it; they then tell the game themselves that the
    // match changed, so the kernel does not.
    [[nodiscard]] virtual bool MatchMessage(WORD /*main*/, WORD /*sub*/, const void*, WORD) { return false; }
    // An award record whose flags ask for the marquee; a notice fragment of the room.
    virtual void MarqueeAward(const void*, WORD) {}
    virtual void MarqueeFragment(const void*, WORD) {}
    // The base score of the last match state; 0 without match information.
    [[nodiscard]] virtual WORD MatchBaseScore() { return 0; }
    // The kernel's timer 2 fired while the match runs: the match clock advances one second.
    virtual void MatchClockTick() {}
    // The kernel's timer 4 fired: true while the tab form's close countdown runs on.
    [[nodiscard]] virtual bool TabCountdownTick() { return false; }
};

} // namespace TXR
