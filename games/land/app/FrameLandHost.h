// The game's host over the frame's objects: every call asks the application for the frame object
// it needs at that moment and keeps no pointer to it.
#pragma once

#include "frame/GameFrame.h"
#include "frame/chat/IChatObject.h"
#include "frame/match/forms/ReportForms.h"
#include "frame/seats/AvataForms.h"
#include "frame/userlist/CRBmenu.h"
#include "frame/userlist/CUserList.h"
#include "games/land/client/LandHost.h"
#include "gui/GVNControl.h"

#include <functional>

namespace land_app
{

class FrameLandHost final : public land_client::ILandHost
{
public:
    // The frame object of an id (the application's GetFrameObject), null when there is none.
    using ObjectLookup = std::function<TXR::ITXRGameFrameBaseObject*(unsigned)>;
    // An integer of the frame's settings file (section, key, default).
    using OptionReader = std::function<int(const char*, const char*, int)>;
    // Slides the match room's side panel out when, open, it covers the view rectangle (x, y, w, h).
    using PanelCloser = std::function<void(int, int, int, int)>;

    FrameLandHost(ObjectLookup objects, OptionReader options)
        : m_objects(std::move(objects)), m_options(std::move(options))
    {
    }
    // How the match room's side panel is closed (none: CloseMatchPanelOver does nothing).
    void SetPanelCloser(PanelCloser closer) { m_panelCloser = std::move(closer); }
    // How the marquee strip is kept clear of a view rectangle (none: KeepMarqueeClearOf does nothing).
    void SetMarqueeKeeper(PanelCloser keeper) { m_marqueeKeeper = std::move(keeper); }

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
    bool IsChatVisible() override;
    void SetBubblePos(WORD seat, int x, int y) override;
    void SetBubbleStyle(WORD seat, WORD style) override;
    void SwapAvatarSeats(bool swapped) override;
    void MoveAvatarSeat(int seat, int x, int y) override;

    // ---- ILandHost ----
    bool SendGame(WORD sub, const void* data, WORD size) override;
    bool SendReady() override;
    bool SendServer(WORD main, WORD sub) override;
    const tagUserData* GetOwnUser() override;
    bool IsWatchPermitted() override;
    BYTE GetGameState() override;
    void SetGameState(BYTE status) override;
    int GetMatchState() override;
    void SetWatchOption(bool allow) override;
    bool ReadAllowLookon() override;
    void SetCloseConfirmText(const char* text) override;
    void ConfirmExit() override;
    void LeaveForNotStarting() override;
    void CloseApp() override;
    void OpenPage(int kind) override;
    void ShowQueueForm() override;
    void HideQueueForm() override;
    bool IsQueueFormVisible() override;
    void ShowReportDialog(bool show) override;
    void ShowSeatAvatar(WORD seat, bool show) override;
    void SetAvatarStandIn(int seat, int x, int y, int width, int height) override;
    void CloseMatchPanelOver(int x, int y, int w, int h) override;
    void KeepMarqueeClearOf(int x, int y, int w, int h) override;
    void AddChatLine(const char* text) override;
    void ShowChat(bool show) override;
    void MoveChat(int x, int y) override;
    void SizeChat(int height) override;
    void ShowUserList(bool show) override;
    void MoveButtonBar(int x, int y) override;
    void SetMenuColours(const MenuColours& colours) override;
    bool GetEnableSound() override;
    bool GetEnableMusic() override;
    void SetEnableSound(bool on) override;
    void SetEnableMusic(bool on) override;
    void PostGameMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    [[nodiscard]] TXR::IUtilityFrame* Utility() const;
    [[nodiscard]] TXR::ISendDataFrame* Sender() const;
    [[nodiscard]] TXR::IChatObject* Chat() const;
    [[nodiscard]] TXR::IMirelle* Seats() const;

    ObjectLookup m_objects;
    OptionReader m_options;
    PanelCloser m_panelCloser;   // the match forms are the program's, not frame objects
    PanelCloser m_marqueeKeeper; // likewise the marquee strip
    GVNControl m_poster; // posts the forms' messages to the engine window
};

} // namespace land_app
