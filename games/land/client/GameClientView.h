// GameClientView: the game's event object. Every frame event (start-up, layout, server records,
// scenes, users, game timers, title-bar buttons, the close request) arrives here and drives the
// table, the seat panels, the result form and the option form.
#pragma once

#include "frame/GameFrame.h"
#include "games/land/client/GameResult.h"
#include "games/land/client/LandHost.h"
#include "games/land/client/LandTable.h"
#include "games/land/client/OptionForm.h"

#include <cstdint>
#include <functional>
#include <memory>

class ResCenter;
class SoundManager;
class LandChairTable;

namespace land_client
{

// The objects the game runs on; all borrowed, all outliving the view.
struct ClientServices
{
    ResCenter* resources = nullptr;
    SoundManager* sounds = nullptr;
    LandChairTable* chairs = nullptr;
    ILandHost* host = nullptr;
    IRoleAnimations* roles = nullptr; // may be null
    ILandEffects* effects = nullptr;  // may be null
    int (*random)() = nullptr;        // null: std::rand
    bool attachResources = true;      // OnInit mounts the pack and loads the layout
};

class GameClientView final : public TXR::IGameEvent
{
public:
    explicit GameClientView(const ClientServices& services);
    ~GameClientView();
    GameClientView(const GameClientView&) = delete;
    GameClientView& operator=(const GameClientView&) = delete;

    // ---- IGameEvent ----
    unsigned GetType() override { return TXR::FRAME_OBJ_GAME_EVENT; }
    bool OnReserved1(int, int, int, int) override { return false; }
    void OnFrame(float dt, float mouseX, float mouseY) override;
    // Runs the render hook once, at the frame after the first drawn one.
    void OnRender() override;
    bool OnInit(bool smallScreen) override;
    void OnResetTable() override;
    void OnLayout(bool small) override;
    bool OnReserved7(int, int, int) override { return false; }
    bool OnGameTimer(WORD chair, UINT id, int remainingMs, bool countdown) override;
    void OnWatchRightChanged(int, int, int) override;
    bool OnGamePacket(WORD sub, const void* data, WORD size) override;
    bool OnFramePacket(WORD sub, const void* data, WORD size) override;
    bool OnChatNotify(int, const char*, const char*) override { return false; }
    bool OnScenePacket(BYTE gameStatus, bool lookon, const void* data, WORD size) override;
    void OnUserArrive(tagUserData*, WORD, bool, WORD) override {}
    void OnUserCome(tagUserData* user, WORD chair, bool lookon, WORD gameGenre, const char* levelText) override;
    void OnUserGone(tagUserData* user, WORD chair, bool lookon) override;
    void OnUserStats(tagUserData* user, WORD chair, bool lookon, const char* levelText) override;
    void OnUserState(tagUserData* user, WORD chair, bool lookon) override;
    void OnHelp() override;
    // The title strip's 设置: the same 游戏设置 as the button bar's.
    void OnSetting() override { OnSettingButton(); }
    bool OnCloseQuery() override;

    // ---- Title-bar buttons ----
    void OnShop();
    void OnSettingButton();
    void OnChatButton();

    // Frees the forms and the table's parts (shut-down, before the frame goes).
    void Shutdown();
    // Routes a message of the game's forms (1284 to 1290) to the table and the result form, as the
    // GUI manager does for posted engine messages.
    void DeliverMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

    // Called once when the first frame with the table has been drawn (start-up measurements).
    void SetFirstFrameHook(std::function<void()> hook) { m_firstFrameHook = std::move(hook); }
    // Runs `hook` after every table frame is drawn (pictures of chosen moments of a test run).
    void SetRenderHook(std::function<void()> hook) { m_renderHook = std::move(hook); }
    // How often the frame told the game to clear the table for the match (a table's end, a
    // promotion, the player put out or ranked).
    [[nodiscard]] int MatchRefreshes() const { return m_matchRefreshes; }

    [[nodiscard]] LandTable& Table() { return *m_table; }
    [[nodiscard]] GameResult* Result() const { return m_result.get(); }
    [[nodiscard]] OptionForm* Options() const { return m_options.get(); }
    [[nodiscard]] BYTE GetStatus() const { return m_status; }
    [[nodiscard]] int GetReadyTime() const { return m_readyTime; }
    [[nodiscard]] int GetStepTime() const { return m_stepTime; }
    [[nodiscard]] int GetTrusteeDelay() const { return m_trusteeDelay; }
    [[nodiscard]] BYTE GetTimeoutLimit() const { return m_timeoutLimit; }

private:
    [[nodiscard]] WORD OwnChair() const;
    [[nodiscard]] WORD SeatOf(WORD chair) const;
    [[nodiscard]] bool IsWatcher() const;
    [[nodiscard]] bool IsMatchRoom() const;
    [[nodiscard]] bool IsQueueRoom() const;
    void SetStatus(BYTE status);
    void SetScoreTime(int value);
    void BaseScoreStep();
    void UpdateHandFlags();
    void SetHandFaces(bool shown);
    void GiveSeatRoles();
    void StopSeatRoles(WORD seat);
    void FillSeatPanel(WORD chair, const char* levelText);
    // The chair's seat shows the room's numbers again, without the results added.
    void ForgetResult(WORD chair);
    // Shows the right seat's texts unless the open chat box lies over them.
    void SideSeatLabels();
    [[nodiscard]] bool ChatCoversRightLabels();
    // Moves the frame's button bar to the layout's "ButtonBar" place (none: it stays).
    void PlaceButtonBar();
    // Puts the chat box at the layout's "ResultChat" place (beside the result form) or back at
    // its "ChatBox" place; a layout without both places leaves the box where the frame put it.
    void PlaceChat(bool besideResult);
    // Gives the chat box the height of the layout's place where it stands.
    void FitChat();
    // The result form came up or went: an open chat box stands over its right part (its report
    // button and tip in either layout), so it is put aside while the form shows and comes back
    // after, unless the player chose otherwise in between. A box the player opens while the form
    // shows stands beside the form's buttons and tip (PlaceChat).
    void OnResultVisibility(bool shown);
    void ShowDoubleButtons(WORD actingChair);
    void Chat(const char* utf8);

    bool HandleDeal(const void* data, WORD size);
    bool HandleCall(const void* data, WORD size);
    bool HandlePlayBegin(const void* data, WORD size);
    bool HandleLandlord(const void* data, WORD size);
    bool HandleOutCards(const void* data, WORD size);
    bool HandlePass(const void* data, WORD size);
    bool HandleGameEnd(const void* data, WORD size);
    void TurnButtonsForScene(bool enabled);
    // Hides the call and double buttons of a step that is over.
    void HideStepButtons();
    void TrusteeFromScene(const BYTE trustee[3], bool disableOn);

    ClientServices m_services;
    int m_readyTime = 10;
    int m_stepTime = 30;
    int m_trusteeDelay = 3;
    BYTE m_timeoutLimit = 1;
    BYTE m_status = 0;
    std::unique_ptr<LandTable> m_table;
    std::unique_ptr<OptionForm> m_options;
    std::unique_ptr<GameResult> m_result;
    bool m_chatSetAside = false; // the result form hid the open chat box
    bool m_chatBesideResult = false; // the chat box stands at the layout's ResultChat place
    // A match room tells the seats' new match scores when it moves the players on, after the hand's
    // end has been on show: until then each seat shows its score with the hands' results added
    // (by chair), so that seat and result agree. The room's numbers for a chair clear it.
    std::int64_t m_resultScore[3] = {};
    std::int64_t m_resultBeans[3] = {};
    std::function<void()> m_firstFrameHook;
    int m_matchRefreshes = 0;
    std::function<void()> m_renderHook; // called after every table frame
    int m_renders = 0;
};

} // namespace land_client
