// The narrow interfaces through which the room core reaches windows, the lobby, the game channel
// and the match sign-up link. The window side implements them; tests fake them. Every call comes
// on the room's dispatcher thread.
#pragma once

#include "lobby/api/ILobby.h"
#include "room/core/RoomTypes.h"
#include "room/userdata/UserData.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace room
{

// Answers of modal questions; a question that shows the time it has left answers
// kAnswerTimedOut when that is over.
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
inline constexpr int kAnswerTimedOut = 3;
// A box closed without an answer (its close button, its window gone, or a question with time
// left that could no longer be answered).
inline constexpr int kAnswerClosed = 2;

// The 1876-byte message-dialog record of the room's modal dialog, filled by the core for packed
// system messages or copied whole from the server.
inline constexpr std::size_t kMessageDialogSize = 1876;
inline constexpr std::size_t kLinkMessageSize = 844;

// The room dialog as the core sees it.
class IRoomHost
{
public:
    IRoomHost() = default;
    IRoomHost(const IRoomHost&) = delete;
    IRoomHost& operator=(const IRoomHost&) = delete;

    // A notice or a question. Not modal: shown and answered 0. Modal: the answer
    // (kAnswerYes / kAnswerNo, 1 for OK). Texts are code page 936.
    virtual int ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD a, DWORD b,
                           DWORD c, DWORD d, int e) = 0;
    // A notice that tells the player why his game went away (it left the seat for him): shown
    // without waiting, over the room and in front of the lobby, and gone with the room.
    virtual void ShowNoticeInFront(const std::string& title, const std::string& text)
    {
        (void)ShowNotice(title, text, false, 0, 0, 0, 0, 0);
    }
    // A notice that tells the player why the room or his game closes as it shows (kicked out,
    // the log-on refused, the room's data not read): shown without waiting, in front of the
    // lobby, and not with the room, which goes right after it. The texts and values as for
    // ShowMessage; `value1` is the icon.
    virtual void ShowClosingNotice(const std::string& title, const std::string& text, const std::string& text2,
                                   const std::string& text3, DWORD value1)
    {
        ShowMessage(title, text, text2, text3, value1, 0);
    }
    // The question of a modal ShowNotice (the same values), shown without waiting: `answered`
    // runs later on the room's thread with the answer (kAnswerYes, kAnswerNo, or another value
    // when the box was closed or timed out), or never when the box went with its window. For
    // questions asked from network, channel and timer callbacks, which must not run an event
    // loop of a waiting box inside them. `stillOpen`, when given, is asked now and then while
    // the question is open (a few times a second); once it says no, the question has passed and
    // goes, answered as a closed box.
    virtual void AskLater(const std::string& title, const std::string& text, DWORD c, DWORD d, int e,
                          std::function<void(int)> answered, std::function<bool()> stillOpen) = 0;
    // A question that has `seconds` to be answered, shown without waiting as AskLater's: it
    // shows the time it has left, counting down, and goes when that is over (answered
    // kAnswerTimedOut). While it is open the host asks `stillOpen` now and then (a few times a
    // second); once that says no, the question can no longer be answered and goes (answered as
    // a closed box).
    virtual void AskWithTimeLeft(const std::string& title, const std::string& text, int seconds,
                                 std::function<void(int)> answered, std::function<bool()> stillOpen) = 0;
    // A non-modal message box with two further texts (link texts) and two values, as the
    // server's notices carry them.
    virtual void ShowMessage(const std::string& title, const std::string& text, const std::string& text2,
                             const std::string& text3, DWORD value1, DWORD value2) = 0;
    // Asks for a locked table's password; false when the player cancelled.
    virtual bool AskTablePassword(std::string& password) = 0;
    // The room control's close as the room's own callbacks (packets, timers, the game channel,
    // answers) ask it: no box waits. The host may refuse (running game) or ask first without
    // waiting (false then; an answer that lets the room go finishes the close).
    virtual bool CloseRoomWithoutWaiting(bool silent) = 0;
    // Hides the loading animations.
    virtual void HideLoading() = 0;
    // Log-on finished: the host shows the room windows for the room data's flags.
    virtual void ShowRoomWindows() = 0;

    // View callbacks.
    virtual void RefreshSeat(WORD table, WORD chair) = 0;
    // 0 tables built, 1 one table changed, 2 all tables changed.
    virtual void OnTablesChanged(int kind, WORD table) = 0;
    // 0 columns, 1 user came, 2 user left, 3 user changed, 4 score, 5 name, 6 every user is about
    // to go (the windows let go of the user items they hold).
    virtual void OnUserListUpdate(int kind, DWORD userId) = 0;
    // A line for the room chat box (kinds 1 to 4).
    virtual void AddChatLine(const tagChatLine& line) = 0;
    virtual void OnPrivateChat(const tagPrivateChat& chat) = 0;
    // The chat box style: non-zero for the own user's gender byte.
    virtual void SetChatMode(int flag) = 0;
    virtual void OpenPropPage(DWORD first, DWORD second) = 0;
    // 1: the seat request went out (auto-seat rooms start the game); 2: close the seating notice.
    virtual void OnSeatNotice(int kind) = 0;
    // The room options changed: re-apply the table modes.
    virtual void OnRoomOptions() = 0;
    // A ranking list arrived in a match-kind room (0 the top list, 1 the own detail).
    virtual void OnRankList(int /*which*/) {}

    // The message dialog on a copy of the record, shown without waiting (it comes from packet
    // handlers); `answered` (may be empty) runs later with its result (1 = first button, 0 when
    // it was ended), at once with 0 for a record that is refused, never when the dialog went
    // with the room dialog. An earlier dialog still open is ended first by EndMessageDialog.
    virtual void RunMessageDialog(const std::vector<std::uint8_t>& record, std::function<void(int)> answered) = 0;
    virtual void EndMessageDialog() = 0;
    // The non-modal link message (kind 0 or 1) on an 844-byte record.
    virtual void ShowLinkMessage(int kind, const std::vector<std::uint8_t>& record) = 0;
    // Closes the open information boxes and hides the manual-seating windows (connection lost).
    virtual void CloseInfoBoxes() = 0;
    // Starts a helper program from the room library's folder with an argument vector; never
    // through a shell.
    virtual void LaunchProgram(const std::string& path, const std::vector<std::string>& args) = 0;
    // Queues a report request of the room's HTTP reporter.
    virtual void ReportHttp(int kind, const std::string& query) = 0;

protected:
    ~IRoomHost() = default;
};

// The room's calls on the lobby's host interface (lobby/api/ILobby.h), in the room's own types.
// The room asks the start record's host object for ILobby at each use and keeps no pointer; a
// lobby that does not answer skips the call.

// The address of a URL id and sub id with the lobby's query keys; empty when unknown.
[[nodiscard]] inline std::string LobbyUrl(ILobby& lobby, DWORD urlId, DWORD subId)
{
    const tagUrlRequest request{static_cast<std::int32_t>(urlId), static_cast<std::int32_t>(subId), 0, 0};
    std::string url;
    (void)lobby.GetUrl(&request, &url);
    return url;
}

// Opens `url`, or the address of `urlId` when `url` is empty; external: outside the lobby.
inline void OpenLobbyUrl(ILobby& lobby, DWORD urlId, const std::string& url, bool external)
{
    const tagUrlRequest request{static_cast<std::int32_t>(urlId), 0, 0, 0};
    (void)lobby.OpenUrl(&request, url.empty() ? nullptr : url.c_str(), external);
}

// The lobby's local data folder (RoomConfig.xml lives there); empty when none.
[[nodiscard]] inline std::string LobbyLocalDataPath(ILobby& lobby)
{
    const char* path = lobby.GetLocalDataPath();
    return path ? std::string(path) : std::string();
}

// Asks the lobby to download and install the room's game (not silent, no room to enter after).
inline void DownloadRoomGame(ILobby& lobby, const tagRoomStartInfo& start)
{
    const std::string name(FieldText(start.gameName));
    const std::string exe(FieldText(start.exeName));
    (void)lobby.DownloadGame(static_cast<int>(start.gameId), name.c_str(), exe.c_str(),
                             static_cast<int>(start.roomId), 0, false);
}

// The game channel (the game process and its IPC link).
class IRoomGameChannel
{
public:
    IRoomGameChannel() = default;
    IRoomGameChannel(const IRoomGameChannel&) = delete;
    IRoomGameChannel& operator=(const IRoomGameChannel&) = delete;

    [[nodiscard]] virtual bool IsGameRunning() = 0;
    // True once the running game has connected; until then the state it gets on connecting
    // (its seat included) is still to come.
    [[nodiscard]] virtual bool IsGameConnected() = 0;
    virtual bool StartGame() = 0;
    virtual void CloseGame(bool notify) = 0;
    // A server packet of mains 100, 101 and 200 for the game (queued until it connects).
    virtual void RelayServerPacket(WORD main, WORD sub, const void* data, WORD size) = 0;
    // One IPC message to the running game.
    virtual bool SendData(WORD main, WORD sub, const void* data, WORD size) = 0;
    virtual void SendUserEnter(const tagUserData& user) = 0;
    virtual void SendUserState(DWORD userId, BYTE status) = 0;
    // The user's 40 score bytes (score block and the DWORD behind it).
    virtual void SendUserStats(DWORD userId, const std::uint8_t* stats40) = 0;

protected:
    ~IRoomGameChannel() = default;
};

// The question a withdrawal on leaving answered (IMatchSignUp::WithdrawBeforeClose).
enum class WithdrawKind
{
    SignUp,       // "比赛正在准备中…": the waiting sign-up goes, its fee comes back
    RunningMatch, // "比赛正在进行中…": the player quits his running match, its fee kept
};
// The code of a withdrawal on leaving that the sign-up server did not answer in time.
inline constexpr int kWithdrawUnanswered = -1;

// The match sign-up window, present in match rooms.
class IMatchSignUp
{
public:
    IMatchSignUp() = default;
    IMatchSignUp(const IMatchSignUp&) = delete;
    IMatchSignUp& operator=(const IMatchSignUp&) = delete;

    virtual void SetWaitingTable(bool waiting) = 0;
    virtual void SetWaiting(bool waiting) = 0;
    virtual void UpdatePanel(int kind) = 0;
    virtual void SetQuitFlag(bool quit) = 0;
    // The match room refused the log-on (its reason was shown): the match does not take the
    // player, so the room goes back to the sign-up page and does not enter it again on its own.
    virtual void OnMatchRoomRefused() = 0;
    virtual void Disconnect() = 0;
    // Withdraws the sign-up when the player is signed up and not in the match room.
    virtual void ResumeApply() = 0;
    // A withdrawal the player confirmed on leaving goes to the sign-up server before the room
    // lets its link go: `kind` is the question he answered (WithdrawKind::SignUp, "准备中": the
    // sign-up and its fee back; WithdrawKind::RunningMatch, "进行中": his place, the fee kept).
    // True when it went out: `answered` then runs once, later, on the room's thread, with the
    // server's result code (0 done; match::kQuitMatchStarted: a withdrawal refused because his
    // match has started, which leaves him in it with its fee) or kWithdrawUnanswered when the
    // link has gone or a bounded wait has passed. False, with nothing sent and `answered`
    // dropped, when the link is not logged on or holds no sign-up.
    virtual bool WithdrawBeforeClose(WithdrawKind kind, std::function<void(int code)> answered) = 0;
    // The link is not logged on but on its way back (connecting again, or its watchdog will):
    // a withdrawal cannot go out now, and could once it is back.
    [[nodiscard]] virtual bool IsLinkReturning() const { return false; }
    // The close questions: signed up, and in the running match (its room, or waiting to be
    // seated there).
    [[nodiscard]] virtual bool IsApplied() const = 0;
    // Signed up, or the link went while signed up before the match and has not heard since what
    // the sign-up server still holds (the room then shows no sign-up): leaving asks to withdraw.
    [[nodiscard]] virtual bool MayHoldSignUp() const { return IsApplied(); }
    [[nodiscard]] virtual bool IsWaitingTable() const = 0;
    // The room server's match notices (main 2, subs 912, 914, 915, 916); the packet's result.
    virtual bool OnMatchNotice(WORD sub, const void* data, WORD size) = 0;
    // The game asks for the next match.
    virtual bool OnGameQuitMatch() = 0;
    // The first 16 bytes of the last match progress notice (2/912), empty before the first.
    [[nodiscard]] virtual std::vector<std::uint8_t> LastProgress() const = 0;

protected:
    ~IMatchSignUp() = default;
};

} // namespace room
