// The game's host over the frame's objects: every call asks the application for the frame object
// it needs at that moment and keeps no pointer to it.
#pragma once

#include "games/land/client/LandHost.h"
#include "gui/GVNControl.h"

namespace land_app
{

class FrameLandHost final : public land_client::ILandHost
{
public:
    // ---- ITableFrame ----
    WORD GetMeChairID() override;
    const tagUserData* GetUserByChair(WORD chair) override;
    bool IsWatcher() override;
    WORD GetGameGenre() override;
    WORD GetServerMode() override;
    int GetFlagLevel() override;
    const char* GetFlagTitle() override;
    bool StartGameTimer(WORD chair, UINT id, UINT elapseMs, bool countdown) override;
    bool StopGameTimer(UINT id) override;
    void FlashGameWindow() override;
    bool IsChatVisible() override { return false; }
    void SetBubblePos(WORD, int, int) override {}
    void SetBubbleStyle(WORD, WORD) override {}
    void SwapAvatarSeats(bool) override {}
    void MoveAvatarSeat(int, int, int) override {}

    // ---- ILandHost ----
    bool SendGame(WORD sub, const void* data, WORD size) override;
    bool SendReady() override;
    bool SendServer(WORD main, WORD sub) override;
    const tagUserData* GetOwnUser() override;
    bool IsWatchPermitted() override;
    BYTE GetGameState() override;
    void SetGameState(BYTE status) override;
    int GetMatchState() override { return 0; }
    void SetWatchOption(bool allow) override;
    bool ReadAllowLookon() override;
    void SetCloseConfirmText(const char* text) override;
    void ConfirmExit() override;
    void CloseApp() override;
    void OpenPage(int kind) override;
    void ShowQueueForm() override;
    void HideQueueForm() override;
    bool IsQueueFormVisible() override;
    void ShowReportDialog(bool) override {}
    void ShowSeatAvatar(WORD, bool) override {}
    void AddChatLine(const char* text) override;
    void ShowChat(bool) override {}
    void ShowUserList(bool) override {}
    bool GetEnableSound() override;
    bool GetEnableMusic() override;
    void SetEnableSound(bool on) override;
    void SetEnableMusic(bool on) override;
    void PostGameMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    GVNControl m_poster; // posts the forms' messages to the engine window
};

} // namespace land_app
