// The match room's sign-up link: a second room socket to the sign-up server, its log-on, status
// polls, keep-alive, watchdog and reconnection, the sign-up and withdraw requests, and the
// coordination of the match room that follows (going there, its notices, re-entries, the next
// match). Window-free: the dialog and the room view are reached through IApplyMatchHost and the
// dialog's controls are a plain model (ApplyPanel) that the window draws. Everything runs on the
// room's dispatcher thread; timers are the dispatcher's, times come from the injected clock.
#pragma once

#include "common/UnknownEx.h"
#include "net/postrane/ClientSocket.h"
#include "platform/Clock.h"
#include "platform/UiDispatcher.h"
#include "room/core/RoomSeams.h"
#include "room/match/SignUpRecords.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace room::match
{

// Link states.
enum ApplyState : DWORD
{
    APPLY_IDLE = 0,
    APPLY_CONNECTING = 1,
    APPLY_LOGGED_ON = 5,
    APPLY_CLOSED = 6,
    APPLY_FAILED = 7,
};

// Timer ids of the sign-up dialog.
inline constexpr unsigned kTimerStatusPoll = 700;
inline constexpr unsigned kTimerKeepAlive = 701;
inline constexpr unsigned kTimerWatchdog = 702;
inline constexpr unsigned kTimerClock = 703;
inline constexpr unsigned kTimerReenter = 704;
inline constexpr unsigned kTimerArm = 705;
// The wait for the answer to a withdrawal sent on leaving (WithdrawBeforeClose).
inline constexpr unsigned kTimerWithdraw = 706;
// How long a room that leaves waits for its withdrawal's answer before it lets the link go.
inline constexpr std::chrono::milliseconds kWithdrawWait{5000};

// What the sign-up dialog and its information page show. The window reads it after each
// PanelChanged.
struct ApplyPanel
{
    bool applyVisible = false;
    bool quitVisible = false;
    bool applyEnabled = true;
    bool waitingGroup = true; // true: the sign-up group; false: the running group
    DWORD applied = 0;        // signed up
    DWORD needed = 0;         // players still needed, never below 0
    DWORD hours = 0, minutes = 0, seconds = 0;
    DWORD participants = 0, remaining = 0;
    bool countersShown = false;
    DWORD counters[3] = {}; // the information page's three numbers, in shown order
    std::string reward;     // code page 936
    std::string duration;   // "比赛时长：约%d分钟"
    std::vector<ApplyItem> conditions;
    // The match's fees as its description names them; a sign-up takes the first one.
    std::vector<ApplyItem> fees;
    std::vector<ApplyFeeRow> feeRows;
    bool infoShown = false;
};

// The room view and the sign-up dialog as the link sees them.
class IApplyMatchHost
{
public:
    IApplyMatchHost() = default;
    IApplyMatchHost(const IApplyMatchHost&) = delete;
    IApplyMatchHost& operator=(const IApplyMatchHost&) = delete;

    // A notice that does not wait (the link passes modal false; a modal one would answer, 6 for
    // OK/yes). Texts are code page 936.
    virtual int ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD a, DWORD b, DWORD c,
                           DWORD d, int e) = 0;
    // The box of a modal ShowNotice (same values; `e` 1 for a notice with one button), shown
    // without waiting: `answered` runs later on the room's thread with the answer (kAnswerYes,
    // kAnswerNo, or another value when the box was closed), or never when the box went with its
    // window. The link's boxes come from socket and timer callbacks, where a waiting box would
    // run an event loop inside the callback.
    virtual void AskLater(const std::string& title, const std::string& text, DWORD c, DWORD d, int e,
                          std::function<void(int)> answered) = 0;
    virtual void HideLoading() = 0;
    virtual void SetTableBarText(const std::string& text) = 0;
    // The room view's log-on result (2: refused with `text`).
    virtual void OnEnterResult(int state, const std::string& text) = 0;
    virtual bool CloseRoom(bool silent) = 0;
    virtual bool EnterRoom(BYTE flag) = 0;
    // 2 once the match description has arrived.
    virtual void SetMatchPhase(int phase) = 0;
    // The next close is the sign-up link's own (no withdraw question; the lobby is told so).
    virtual void MarkCloseBySignUp() = 0;
    // Queued: the room view shows the tab bar hosting the sign-up dialog.
    virtual void PostShowSignUp() = 0;
    // Stops the room view's link timers (101 and 102).
    virtual void StopRoomTimers() = 0;
    // The signed-up and quit notices.
    virtual void ShowSignedUpNotice(bool show) = 0;
    virtual void ShowQuitNotice(bool show) = 0;
    // Loads the rule page.
    virtual void ShowRule(const std::string& url) = 0;
    virtual void PanelChanged() = 0;
    // The game channel.
    virtual bool IsGameRunning() = 0;
    virtual bool SendToGame(WORD main, WORD sub, const void* data, WORD size) = 0;
    // Main 10 on the sign-up link: the room's own system-message handler.
    virtual bool OnSystemMessage(DWORD command, const void* data, WORD size) = 0;
    // The link logged on to the sign-up server, the first time or again after a loss.
    virtual void OnSignUpLoggedOn() {}

protected:
    ~IApplyMatchHost() = default;
};

struct ApplyMatchSettings
{
    bool tryBrowserProxy = false;  // [netcheck] firstie, replaced by the account service's answer
    std::string desktopProxyList;  // the desktop's proxy list (as the room core reads it)
};

class CApplyMatchLink final : public IMatchSignUp
{
public:
    using SocketFactory = std::function<IClientSocket*(platform::IUiDispatcher&, const platform::IClock&)>;

    CApplyMatchLink(platform::IUiDispatcher& ui, const platform::IClock& clock, IApplyMatchHost& host,
                    ApplyMatchSettings settings);
    ~CApplyMatchLink();
    CApplyMatchLink(const CApplyMatchLink&) = delete;
    CApplyMatchLink& operator=(const CApplyMatchLink&) = delete;

    void SetSocketFactory(SocketFactory factory) { m_factory = std::move(factory); }

    // Keeps the room view's copy of the start record (borrowed, written on assignments) and
    // makes the socket. Arms timer 705 (the dialog's creation).
    [[nodiscard]] bool Init(tagRoomStartInfo* start);
    void SetOwner(BYTE enterFlag) { m_enterFlag = enterFlag; }
    bool Connect();
    void Disconnect() override;

    // Socket events.
    void OnSocketConnect(int code, const char* text);
    bool OnSocketRead(DWORD command, const void* data, WORD size);
    void OnSocketClose();

    // Buttons.
    void OnApplyClicked();
    void OnQuitClicked();
    bool DoApply();
    [[nodiscard]] bool CheckEligibility();

    // Coordination (room view, room protocol, game channel).
    [[nodiscard]] bool IsApplied() const override { return m_applied; }
    [[nodiscard]] bool MayHoldSignUp() const override { return m_applied || m_heldAtLoss; }
    // In the running match: in its room (whether or not a ready status was seen there yet), or
    // waiting to be seated; not once put out or ranked.
    [[nodiscard]] bool IsWaitingTable() const override { return !m_quit && (m_waitingTable || m_inMatchRoom); }
    void SetWaitingTable(bool waiting) override { m_waitingTable = waiting; }
    void SetWaiting(bool waiting) override;
    void UpdatePanel(int waiting) override;
    void SetQuitFlag(bool quit) override;
    void OnMatchRoomRefused() override;
    void ResumeApply() override { WithdrawApply(); }
    bool WithdrawApply();
    bool WithdrawBeforeClose(WithdrawKind kind, std::function<void(int code)> answered) override;
    [[nodiscard]] bool IsLinkReturning() const override;
    // A withdrawal sent on leaving waits for its answer.
    [[nodiscard]] bool IsWithdrawing() const { return static_cast<bool>(m_withdrawAnswered); }
    bool OnMatchNotice(WORD sub, const void* data, WORD size) override;
    bool OnMatchInfo(const void* data, WORD size);
    bool OnMatchLeave(const void* data, WORD size);
    bool OnMatchEliminate(const void* data, WORD size);
    bool OnMatchRank(const void* data, WORD size);
    bool OnGameQuitMatch() override;
    [[nodiscard]] std::vector<std::uint8_t> LastProgress() const override;

    // Timer expiries (the dispatcher calls them; tests may too).
    void OnTimer(unsigned id);

    // Senders.
    bool SendPacket(WORD main, WORD sub, const void* data, WORD size);
    bool AskStatus();
    bool AskOwnStatus();

    // State for the window and the tests.
    [[nodiscard]] const ApplyPanel& Panel() const { return m_panel; }
    [[nodiscard]] DWORD State() const { return m_state; }
    [[nodiscard]] bool HasMatchInfo() const { return m_matchInfo; }
    [[nodiscard]] bool IsInMatchRoom() const { return m_inMatchRoom; }
    [[nodiscard]] bool IsQuit() const { return m_quit; }
    [[nodiscard]] bool IsClockRunning() const { return m_clockRunning; }
    [[nodiscard]] bool IsArmed() const { return m_armed; }
    [[nodiscard]] bool IsReconnecting() const { return m_reconnecting; }
    [[nodiscard]] DWORD Elapsed() const { return m_elapsed; }
    [[nodiscard]] WORD ReenterTries() const { return m_reenterTries; }
    [[nodiscard]] BYTE ProxyStep() const { return m_proxyStep; }
    [[nodiscard]] const std::string& Title() const { return m_title; }
    [[nodiscard]] const std::string& RuleUrl() const { return m_ruleUrl; }
    [[nodiscard]] const ApplyMatchRoom& MatchRoom() const { return m_matchRoom; }
    [[nodiscard]] const std::uint8_t* Eliminate() const { return m_eliminate; }
    [[nodiscard]] const MatchProgress& Progress() const { return m_progress; }
    [[nodiscard]] bool IsTimerSet(unsigned id) const { return m_timers.count(id) != 0; }
    [[nodiscard]] IClientSocket* Socket() const { return m_socket.Get(); }
    [[nodiscard]] bool TryBrowserProxy() const { return m_settings.tryBrowserProxy; }
    // A box whose answer closes the room or reconnects is open (connect failure, watchdog,
    // re-entry question).
    [[nodiscard]] bool IsAsking() const { return m_asking; }

private:
    class Sink;

    [[nodiscard]] DWORD Now() const { return static_cast<DWORD>(m_clock.NowMs() / 1000); }
    void SetTimer(unsigned id, std::chrono::milliseconds interval);
    void KillTimer(unsigned id);
    bool ConnectThroughProxy();
    bool SendLogoff();
    void Watchdog();
    void Reenter();
    void GoToMatchRoom(const ApplyMatchRoom& room, bool fromGoMatch);
    void ShowCounts();
    void ShowClock(DWORD seconds);
    void Relay(WORD sub, const void* data, WORD size);
    void Changed() { m_host.PanelChanged(); }
    // The sign-up room's link has gone: nothing signed up, no counts, no buttons on show.
    void ShowLinkLost();
    // The room is in the match room, or waits there for a table (the start record's flag).
    [[nodiscard]] bool InMatch() const { return m_inMatchRoom || (m_start && m_start->signUpWaiting); }
    // Shows a box without waiting; `then` (may be empty) runs with its answer later, only while
    // this link lives.
    void Ask(const std::string& title, const std::string& text, DWORD c, DWORD d, int e, std::function<void(int)> then);
    // Ask for a box whose answer closes the room or reconnects: one at a time; `then` runs with
    // the flag cleared.
    void AskThenAct(const std::string& title, const std::string& text, DWORD c, DWORD d, int e,
                    std::function<void(int)> then);
    // The withdrawal sent on leaving is answered (`code`: the result's), the link has gone or the
    // wait is over (kWithdrawUnanswered): what waited for it goes on, posted (it closes this
    // link, maybe from inside its own callback).
    void EndWithdrawWait(int code = kWithdrawUnanswered);
    // The silent reconnection of the watchdog.
    void Reconnect();
    ILobby* Lobby() const;

    bool OnLogonResult(const void* data, WORD size);
    bool OnMatchDescription(const void* data, WORD size);
    bool OnApplyResult(const void* data, WORD size);
    bool OnQuitResult(const void* data, WORD size);
    bool OnGoMatch(const void* data, WORD size);
    bool OnOwnStatus(const void* data, WORD size);
    bool OnNotice(const void* data, WORD size);

    platform::IUiDispatcher& m_ui;
    const platform::IClock& m_clock;
    IApplyMatchHost& m_host;
    ApplyMatchSettings m_settings;
    SocketFactory m_factory;
    std::map<unsigned, platform::IUiDispatcher::TimerId> m_timers; // dialog timer id -> dispatcher id

    CRefPtr<IClientSocket> m_socket;
    CRefPtr<IUnknownEx> m_sink;
    Sink* m_sinkObject = nullptr;
    tagRoomStartInfo* m_start = nullptr; // the room view's copy, borrowed
    DWORD m_lastRecv = 0;
    DWORD m_lastActive = 0;
    bool m_matchInfo = false;
    BYTE m_proxyStep = 1;
    BYTE m_enterFlag = 0;
    DWORD m_state = APPLY_IDLE;
    bool m_applied = false;
    bool m_heldAtLoss = false; // signed up when the link went before the match; the own status settles it
    bool m_reconnecting = false;
    ApplyMatchRoom m_matchRoom;
    BYTE m_ownStatus = 0;
    WORD m_urlId = 0, m_urlSubId = 0;
    std::string m_title, m_reward, m_ruleUrl;
    DWORD m_capacity = 0;
    WORD m_minutes = 0;
    std::vector<ApplyItem> m_conditions, m_fees;
    DWORD m_applied_count = 0;
    ApplyStatusHead m_statusHead;
    std::vector<ApplyFlag> m_conditionState, m_feeState;
    DWORD m_elapsed = 0;
    bool m_inMatchRoom = false;
    WORD m_reenterTries = 0;
    bool m_quit = false;
    bool m_clockRunning = false;
    bool m_waitingTable = false;
    MatchProgress m_progress;
    std::vector<std::uint8_t> m_progressBody; // the first 16 bytes of the last 2/912
    std::uint8_t m_eliminate[kEliminateKept] = {};
    bool m_armed = true;
    bool m_asking = false; // see IsAsking
    std::function<void(int)> m_withdrawAnswered; // what waits for the withdrawal sent on leaving
    ApplyPanel m_panel;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // the boxes' answers find the link through it
};

} // namespace room::match
