// CRoomCommands: what the room dialog does with clicks on tables and the tab bar, with the user
// list, with its menus and the chat bar, and how it closes. No window is touched here: the dialog
// implements IRoomCommandUi, tests fake it.
#pragma once

#include "lobby/api/ILobby.h"
#include "room/core/RoomTypes.h"
#include "room/userdata/UserData.h"
#include "room/window/ChatRules.h"
#include "room/windows/TableTypes.h"

#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace room
{

class CRoomCore;

// Command ids of the room's menus.
enum RoomCommand : UINT
{
    CMD_TALK = 32782,
    CMD_LOCATE = 32784,
    CMD_COPY_NICKNAME = 32785,
    CMD_GO_TO_TABLE = 32786,
    CMD_SCORE_LINE = 32787,
    CMD_ADD_FRIEND = 32789,
    CMD_MET_PLAYER = 32791,
    CMD_PRIVATE_CHAT = 32793,
    CMD_INVITE = 32796,
    CMD_CLEAR_TABLE = 32804,
    CMD_PLACE_LINE = 32809,
    CMD_RATE_LINE = 32810,
    CMD_SYSTEM_MESSAGE = 32815,
    CMD_KICK = 32816,
    CMD_VIEW_IP = 32817,
    CMD_SET_APART = 32818,
    CMD_ADMIN_ROOM = 32820,
    CMD_FIND_PLAYER = 32821,
    CMD_ROOM_SETTINGS = 32823,
    CMD_USER_COUNT = 32830,
    CMD_SELECTED_COUNT = 32831,
    CMD_PROP_NO_LOSS_2H = 32835,
    CMD_PROP_DOUBLE_2H = 32836,
    CMD_PROP_CLEAR_LOSS = 32837,
    CMD_PROP_CLEAR_ESCAPE = 32838,
    CMD_PROP_NO_LOSS_1D = 32839,
    CMD_PROP_DOUBLE_1D = 32840,
    CMD_TITLE_LINE = 32841,
    CMD_PROP_REVIVE = 32842,
    CMD_PROP_REFILL = 32843,
    CMD_PROP_LOOK_ON = 32844,
};

// The prop a prop command uses; 0 for any other command.
[[nodiscard]] DWORD PropOfCommand(UINT command);

// Operator rights (bits of the rights word).
inline constexpr DWORD kRightKick = 0x20;
inline constexpr DWORD kRightViewIp = 0x100;
inline constexpr DWORD kRightSystemMessage = 0x400;
inline constexpr DWORD kRightManualSeat = 0x2000;


// One menu item as the menu shows it. Texts code page 936. `gm` marks the items of the operator
// submenu.
struct MenuItem
{
    UINT id = 0;
    std::string text;
    bool enabled = true;
    bool gm = false;
};
using Menu = std::vector<MenuItem>;

// Where a menu opens.
enum class MenuPlace
{
    AtCursor,
    BelowButton,
};

// Modal dialogs the room runs for a command.
enum class RoomDialog
{
    SystemMessage,
    SetApart,
    Settings,
};

// What the commands need of the room dialog. Texts are code page 936. Room thread.
class IRoomCommandUi
{
public:
    IRoomCommandUi() = default;
    IRoomCommandUi(const IRoomCommandUi&) = delete;
    IRoomCommandUi& operator=(const IRoomCommandUi&) = delete;

    // A modal question (6 yes, 7 no, anything else neither).
    virtual int Ask(const std::string& title, const std::string& text) = 0;
    // Ask's question for one that may pass while it is open: once `stillOpen` says no it closes
    // itself and answers neither yes nor no.
    virtual int AskWhile(const std::string& title, const std::string& text, std::function<bool()> stillOpen)
    {
        (void)stillOpen;
        return Ask(title, text);
    }
    // A modal notice with one button.
    virtual void Tell(const std::string& title, const std::string& text) = 0;
    // A notice that does not wait.
    virtual void Note(const std::string& title, const std::string& text) = 0;
    // Shows a menu; the command chosen, or 0.
    virtual UINT ShowMenu(const Menu& menu, MenuPlace place) = 0;
    // A line in the room chat box (kind 1 notices, 2 and 3 chat lines); nothing without one.
    virtual void AddChatBoxLine(int kind, const std::string& from, const std::string& to, const std::string& text,
                                DWORD colour) = 0;
    virtual void SetChatTarget(DWORD userId, const std::string& nickname) = 0;
    virtual void OpenPrivateChat(DWORD userId) = 0;
    virtual bool CopyText(const std::string& text) = 0;
    // Scrolls the table area to the table and marks the chair.
    virtual void LocateSeat(WORD table, WORD chair) = 0;
    // Runs a modal dialog (the room holds itself while it is open).
    virtual void RunDialog(RoomDialog dialog, DWORD userId) = 0;
    virtual void ShowFindPlayer() = 0;
    virtual void OpenAdminPage() = 0;
    virtual void ToggleManualSeating() = 0;
    virtual void ToggleManualGrouping() = 0;
    // The user list's text of one column for a user (200 wins, 201 losses, 202 draws, 204 win
    // rate, 207 escape rate, 215 score); empty when there is no list.
    [[nodiscard]] virtual std::string UserColumnText(DWORD userId, WORD columnId) = 0;
    // The player's text colour; false when he cancelled.
    virtual bool ChooseColour(DWORD& colour) = 0;
    // The room control's CloseRoom.
    virtual bool CloseRoom(bool silent) = 0;
    // Ends the modal dialog the room runs at the moment, if any (the room is closing).
    virtual void EndModalDialog() = 0;

protected:
    ~IRoomCommandUi() = default;
};

class CRoomCommands
{
public:
    // `core`, `ui` and `clock` are borrowed and must outlive the commands.
    CRoomCommands(CRoomCore& core, IRoomCommandUi& ui, const platform::IClock& clock);
    CRoomCommands(const CRoomCommands&) = delete;
    CRoomCommands& operator=(const CRoomCommands&) = delete;

    // Table area and tab bar.
    void OnTableEvent(DWORD kind, WORD table, WORD chair);
    // User list: kind 1 right click, 4 selection changed.
    void OnUserListEvent(DWORD kind, DWORD userId, DWORD selectedCount, bool selected);
    // A menu command.
    void OnCommand(UINT command);
    // One table's state changed: when it plays with the player on one of its chairs, the lobby
    // hears of every other player there who is not a guest.
    void TellLobbyTableMates(WORD table);

    // The room control's close: false when the player declines or plays, and at once for a
    // quiet close of a room that is closed already. The closed event goes to the lobby at most
    // once per entry. Its questions wait for the answer: for the lobby and the room's buttons.
    [[nodiscard]] bool CloseRoom(bool silent);
    // The same close for the room's own callbacks (packets, timers, the game channel, the
    // sign-up link): no box waits. Where a question is needed it is asked without waiting and
    // false comes back; an answer that lets the room go finishes the close then, unless the room
    // was closed meanwhile. One such question at a time: another close that needs one meanwhile
    // is left to its answer.
    bool CloseRoomWithoutWaiting(bool silent);
    // The close the lobby asks for when the account leaves (a change of user): as CloseRoom
    // (not silent), but no box waits, and `done` hears once whether the room let go: true when
    // it closed (or had closed meanwhile), false when it refused, was answered no, or another
    // close's question is open already. `done` may run inside this call (nothing to ask) or
    // later from the question's answer; a forced quit answered yes goes on to close the room.
    void CloseRoomAsking(std::function<void(bool closed)> done);
    // The lobby's log-out in two steps, so that one room's refusal leaves every room as it was.
    // First: whether the room may go, its questions asked (without waiting) as CloseRoomAsking
    // asks them, nothing done: `done` hears true when it refuses nothing and every question was
    // answered yes (the answers are kept), false when it refused or was answered no.
    void AskBeforeLeaving(std::function<void(bool mayLeave)> done);
    // Then: the close of CloseRoomAsking with the answers kept by AskBeforeLeaving (asked again
    // only when the room was closed and entered meanwhile).
    void LeaveAsAnswered(std::function<void(bool closed)> done);
    // The close for an account whose log-in the account service has ended (it logged in
    // elsewhere): nothing is asked and nothing refuses. The game is told to close and ended, a
    // player in a running hand gives it up (a forced quit), the link closes and the closed event
    // goes to the lobby. A room closed quietly (a match room its sign-up side left, its tab
    // still open) closes so too. False when the lobby has heard of the close already.
    bool CloseForEndedAccount();
    // The room was entered (again): it may be closed and reported once more.
    void MarkOpen();
    [[nodiscard]] bool IsOpen() const { return m_open; }
    // The sign-up link marks its own close of a room it is about to enter again: the next close
    // asks no withdraw question, and the closed event carries the mark so that the lobby keeps
    // the room's entries.
    void SetReEnter(bool reEnter) { m_reEnter = reEnter; }

    // Menus as they would be shown now (empty when they would not open).
    [[nodiscard]] Menu BuildUserMenu(DWORD userId, DWORD selectedCount) const;
    [[nodiscard]] Menu BuildTableMenu() const;
    [[nodiscard]] Menu BuildPropMenu() const;
    [[nodiscard]] static Menu BuildMoreMenu();

    // Chat bar.
    [[nodiscard]] bool CheckChatText(const std::string& text);
    void SendChat(DWORD targetUserId, const std::string& text);
    bool ToggleChatScreen();
    void UseTrumpet() { UseChatProp(1); }
    void UseFireworks() { UseChatProp(4); }
    void ChooseTextColour();
    void AddChatLine(const tagChatLine& line);
    void UsePropWithText(DWORD propId, const std::string& text);
    void UsePropOnUserWithText(DWORD propId, const std::string& text, DWORD value);

    [[nodiscard]] DWORD SelectedUserId() const { return m_selectedUserId; }
    [[nodiscard]] bool ChatScreenOn() const { return m_chatScreenOn; }
    [[nodiscard]] DWORD ChatColour() const { return m_chatColour; }
    [[nodiscard]] bool ListSelectionOn() const { return m_listSelectionOn; }
    [[nodiscard]] DWORD ListSelectedUserId() const { return m_listSelectedUserId; }

private:
    [[nodiscard]] const tagUserData* Me() const;
    [[nodiscard]] const tagUserData* Selected() const;
    void ShowUserMenu(DWORD userId, DWORD selectedCount);
    void UseProp(DWORD propId);
    void UseChatProp(DWORD propId);
    void GoToTable();
    void ClearTable();
    // ILobby::NotifyRoomPresence, when the lobby answers for ILobby.
    void TellLobby(const tagRoomPresence& presence);
    // The presence notice of a player met: id, nickname, second name, 1 for male.
    void TellLobbyMet(const tagUserData& user);
    // The close's questions answered with a yes already (finishing a close after an answer).
    enum CloseAnswered : unsigned
    {
        kWithdrawAnswered = 1,
        kTasksAnswered = 2,
        kAccountEnded = 4, // the account's log-in has ended: no question, no refusal
        kWithdrawSent = 8, // the confirmed withdrawal went to the sign-up server and was answered
        kQuitAnswered = 16, // with kWithdrawAnswered: the yes was to the running match's question
        kAskOnly = 32,     // the questions only, nothing done: AskBeforeLeaving
        kForceQuitAnswered = 64, // the forced quit was answered yes
    };
    struct LeaveAnswers
    {
        unsigned answered = 0; // the questions AskBeforeLeaving had answered yes
        unsigned closes = 0;   // m_closes then
    };
    std::optional<LeaveAnswers> m_leaveAnswers;
    // `done` (may be empty; without waiting only) hears how a close ends, as CloseRoomAsking says.
    using CloseDone = std::function<void(bool closed)>;
    bool Close(bool silent, bool wait, unsigned answered, const CloseDone& done = {});
    // Asks the close's question `text` without waiting; any answer but a no finishes the close
    // with `answered`.
    void AskThenClose(const std::string& text, bool silent, unsigned answered, const CloseDone& done);
    // The match room's withdrawal question for the sign-up as it stands: "准备中" before the match,
    // "进行中" in it; empty when nothing is signed up.
    [[nodiscard]] std::string WithdrawQuestion();
    // The close's flags for a yes to the withdrawal question `question`: kWithdrawAnswered, and
    // kQuitAnswered when it was the running match's.
    [[nodiscard]] static unsigned WithdrawAnsweredFlags(const std::string& question);
    // Whether the withdrawal question `question`, asked when `reports` closes had been reported,
    // still holds: not once its tab has closed by another road, nor, for the question before the
    // match, once the match has started (its words promise the fee back, which a yes no longer
    // gets).
    [[nodiscard]] bool WithdrawQuestionStands(const std::string& question, unsigned reports);
    // Asks the withdrawal question without waiting: a yes finishes the close with the withdrawal;
    // a question that has passed asks the one that holds now in its place.
    void AskWithdrawThenClose(const std::string& question, bool silent, unsigned answered, const CloseDone& done);

    CRoomCore& m_core;
    IRoomCommandUi& m_ui;
    ChatRules m_chatRules;
    DWORD m_selectedUserId = 0xFFFFFFFF; // the user the last user menu was built for; -1 none
    bool m_tableClicked = false;         // the last menu was the table menu
    WORD m_clickedTable = 0;
    bool m_listSelectionOn = false;
    DWORD m_listSelectedUserId = 0;
    bool m_open = true;           // from construction and entry until a close
    bool m_closeReported = false; // the closed event went to the lobby for this entry
    bool m_reEnter = false;       // the sign-up link marked the next close (it enters the room again)
    bool m_closeAsking = false;   // a close's question asked without waiting is open
    bool m_withdrawing = false;   // a close waits for the answer to its withdrawal
    std::shared_ptr<std::vector<CloseDone>> m_withdrawWaiters; // the closes that hear its end
    unsigned m_closes = 0;        // closes done; an answer finishes only the close it was asked for
    unsigned m_reports = 0;       // closed events sent to the lobby (each took its tab)
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // the answers find the commands through it
    DWORD m_chatColour = 0x924C2F;
    bool m_chatScreenOn = true;
};

} // namespace room
