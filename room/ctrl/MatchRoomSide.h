// The room view's match side: the sign-up link of a match room, and what it asks of the room
// view, the game channel and the match windows.
#pragma once

#include "room/core/RoomCore.h"
#include "room/match/ApplyMatchLink.h"

#include <functional>
#include <memory>
#include <string>

namespace room
{

class CRoomCommands;

// The match windows as the match side reaches them; each may be left empty (no window).
struct MatchWindowHooks
{
    std::function<void()> panelChanged;            // the sign-up dialog redraws from the panel
    std::function<void()> showSignUp;              // the room shows the tab bar with the sign-up dialog
    std::function<void(const std::string&)> rule;  // load the rule page
    std::function<void(bool)> signedUpNotice;      // show or hide the signed-up notice
    std::function<void(bool)> quitNotice;          // show or hide the quit notice
    std::function<void(const std::string&)> tableBarText;
};

class CMatchRoomSide final : private match::IApplyMatchHost
{
public:
    // `core` and `commands` are borrowed. `closeRoom` and `enterRoom` are the room control's own;
    // `closeRoom` is the close whose questions do not wait (the link calls it from its socket
    // and timer callbacks).
    CMatchRoomSide(CRoomCore& core, CRoomCommands& commands, std::function<bool(bool)> closeRoom,
                   std::function<bool(BYTE)> enterRoom);
    ~CMatchRoomSide();

    // Makes the link on the core's copy of the start record and becomes the core's sign-up seam.
    [[nodiscard]] bool Init();
    // 2 once the match description has arrived: entries then go to the match room server.
    [[nodiscard]] int Phase() const { return m_phase; }
    [[nodiscard]] match::CApplyMatchLink& Link() { return *m_link; }
    void SetHooks(MatchWindowHooks hooks) { m_hooks = std::move(hooks); }

private:
    // IApplyMatchHost
    int ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD a, DWORD b, DWORD c, DWORD d,
                   int e) override;
    void AskLater(const std::string& title, const std::string& text, DWORD c, DWORD d, int e,
                  std::function<void(int)> answered) override;
    void HideLoading() override;
    void SetTableBarText(const std::string& text) override;
    void OnEnterResult(int state, const std::string& text) override;
    bool CloseRoom(bool silent) override;
    bool EnterRoom(BYTE flag) override;
    void SetMatchPhase(int phase) override { m_phase = phase; }
    void MarkCloseBySignUp() override;
    void PostShowSignUp() override;
    void StopRoomTimers() override;
    void ShowSignedUpNotice(bool show) override;
    void ShowQuitNotice(bool show) override;
    void ShowRule(const std::string& url) override;
    void PanelChanged() override;
    bool IsGameRunning() override;
    bool SendToGame(WORD main, WORD sub, const void* data, WORD size) override;
    bool OnSystemMessage(DWORD command, const void* data, WORD size) override;
    void OnSignUpLoggedOn() override;

    CRoomCore& m_core;
    CRoomCommands& m_commands;
    std::function<bool(bool)> m_closeRoom;
    std::function<bool(BYTE)> m_enterRoom;
    std::unique_ptr<match::CApplyMatchLink> m_link;
    MatchWindowHooks m_hooks;
    int m_phase = 0;
};

} // namespace room
