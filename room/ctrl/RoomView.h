// CRoomView: the room control object and its dialog. It owns the room's window-free core, the
// game channel and the command side, answers the lobby through IGameRoomCtrl and shows what the
// core reports in its Qt windows.
#pragma once

#include "room/core/RoomCore.h"
#include "room/ctrl/GameChannel.h"
#include "room/ctrl/GameRoomCtrl.h"
#include "room/ctrl/MatchRoomSide.h"
#include "room/ctrl/QuickMatchSide.h"
#include "room/ctrl/RoomCommands.h"
#include "room/window/RoomMessageBoxes.h"
#include "room/windows/MessageBoxDlg.h"
#include "room/windows/MessageBoxDlgEx.h"
#include "room/windows/ApplyMatchWindows.h"
#include "room/windows/ManualTools.h"
#include "room/windows/MurmeloCtrl.h"
#include "room/windows/PrivateChatWnd.h"
#include "room/windows/RoomToolDialogs.h"
#include "room/windows/RoomWebViews.h"
#include "room/windows/TableCtrl.h"
#include "room/windows/TableFrame.h"
#include "room/windows/UserListCtrl.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IMurmelo;

namespace platform
{
class IClock;
class IUiDispatcher;
class Process;
} // namespace platform

namespace room
{

class CHttpCall;

// Where a room runs. The exported factory leaves everything empty: the library's own Qt
// dispatcher on the real clock, and the room library's folder.
struct RoomViewEnv
{
    platform::IUiDispatcher* ui = nullptr; // borrowed; must outlive the view
    const platform::IClock* clock = nullptr; // borrowed; must outlive the view
    std::string libraryFolder;             // cfg, httpcall.ini and the game programs
    std::string userConfigFolder;          // the user's cfg, read before the library's; empty: the lobby's
    std::string traceFolder;               // "log/log" below it; empty: the user's state folder
    std::string localDataFolder;           // RoomConfig.xml without a lobby
    std::vector<std::string> gameEnv;      // "NAME=value" added to the game's environment
    CRoomCore::SocketFactory socketFactory; // empty: the room socket
    RoomWebViewsFactory webViews = nullptr;  // the props pages and the advert strip; null: none
};

class CRoomView : public IGameRoomCtrl,
                  public IGameRoomLeave,
                  public IGameRoomAccountEnd,
                  private IRoomHost,
                  private IMessageBoxOwner,
                  private IRoomCommandUi,
                  private ITableSink,
                  private IUserListSink,
                  private IMurmeloUISink,
                  private IMessageBoxAnswer
{
public:
    explicit CRoomView(RoomViewEnv env = {});
    virtual ~CRoomView();
    CRoomView(const CRoomView&) = delete;
    CRoomView& operator=(const CRoomView&) = delete;

    // IUnknownEx (AddRef and Release come from CRefImpl)
    void* QueryInterface(const GUID* iid, DWORD version) override;

    // IGameRoomCtrl
    QWidget* Create(DWORD style, int x, int y, int cx, int cy, UINT id, QWidget* parent) override;
    bool InitRoom(tagRoomStartInfo* info) override;
    bool EnterRoom(BYTE flag) override;
    bool CloseRoom(bool silent) override;
    void Reserved7(DWORD) override {}
    bool Reserved8(DWORD, DWORD) override { return false; }
    void Reserved9(int, int, int, int) override {}
    QWidget* GetHwnd() override { return m_dialog; }
    QWidget* GetInputWindow() override;
    bool Reserved12(DWORD) override { return false; }
    DWORD Reserved13() override { return 0; }
    void ShowChatMessage(DWORD fromUserId, const char* text, DWORD colour, DWORD toUserId) override;

    // IGameRoomLeave
    void LeaveAsking(std::function<void(bool closed)> done) override;
    void AskBeforeLeaving(std::function<void(bool mayLeave)> done) override;
    void LeaveAsAnswered(std::function<void(bool closed)> done) override;

    // IGameRoomAccountEnd
    bool EndForAccount() override;

    // Places the child windows for a client area of cx by cy pixels.
    void LayoutWindows(int cx, int cy);
    // The dialog became visible (its tab was chosen): the room's windows come back and the
    // lobby's left pane goes.
    void OnShown();
    // Hides the loading animations for good.
    void HideLoading() override;
    // The close of the room's own callbacks and of the sign-up link: its questions do not wait.
    bool CloseRoomWithoutWaiting(bool silent) override;

    // What the room is made of, for its own windows and for tests (null before Create).
    [[nodiscard]] CRoomCore* Core() { return m_core.get(); }
    [[nodiscard]] CIPCChannel* Channel() { return m_channel.get(); }
    [[nodiscard]] CRoomCommands* Commands() { return m_commands.get(); }
    // The match side (match rooms only, after InitRoom).
    [[nodiscard]] CMatchRoomSide* Match() { return m_match.get(); }
    [[nodiscard]] CApplyMatch* SignUpDialog() { return m_signUpDialog; }
    [[nodiscard]] CTableCtrl* SignUpBar() { return m_signUpBar; }
    [[nodiscard]] CTableFrame* Tables() { return m_tables; }
    // The quick-match windows of rooms where the server seats the players (null elsewhere).
    [[nodiscard]] CQuickMatchSide* QuickMatch() { return m_quickMatch.get(); }
    [[nodiscard]] CTableCtrl* TabBar() { return m_tabBar; }
    [[nodiscard]] CUserListCtrl* UserList() { return m_users; }
    [[nodiscard]] CMurmeloCtrl* ChatBar() { return m_chatBar; }
    // The room chat box inside the chat bar; null until the room is described, or when the chat
    // box library is not installed.
    [[nodiscard]] IMurmelo* ChatBox() { return m_murmelo; }
    // The server's link notice (system notices 105 and 106); null until the first one.
    [[nodiscard]] CMessageBoxDlgEx* LinkNotice() { return m_linkNotice; }
    // The private chat windows (one per peer) and the player search, for tests.
    [[nodiscard]] CPrivateChatTable* PrivateChats() { return m_privateChats.get(); }
    [[nodiscard]] CLookupPlayerDlg* FindPlayerDialog() { return m_findPlayer; }
    // The operator's seating and grouping tools (null until first toggled).
    [[nodiscard]] CManualFixDesk* ManualSeating() { return m_manualDesk; }
    [[nodiscard]] IRoomWebViews* WebViews() { return m_web.get(); }
    [[nodiscard]] CManualFixGroup1* ManualGrouping() { return m_manualGroup; }
    // The path of RoomConfig.xml (empty without a local data folder).
    [[nodiscard]] std::string RoomConfigPath();
    // The link notice's first button was clicked: kind 1 asks the lobby's individual-info panel
    // for its guest record.
    void OnLinkAction(DWORD kind);
    // The table area's and the tab bar's events, and the user list's.
    void OnTableEvent(DWORD kind, WORD table, WORD chair);
    void OnUserListEvent(DWORD kind, DWORD userId, DWORD selectedCount, bool selected);

private:
    // Either close, with the sign-up notices hidden and the room held while it runs.
    bool CloseWith(const std::function<bool(CRoomCommands&)>& close);
    // ITableSink, IUserListSink
    bool OnTableEvent(const tagTableEvent* event) override;
    void OnUserListEvent(const tagUserListEvent* event) override;

    // IMurmeloUISink
    void SendChat(DWORD targetUserId, const char* text, DWORD colour) override;
    bool ToggleChatScreen() override;
    void UseTrumpet() override;
    void UseFireworks() override;
    void ChooseTextColour() override;
    bool CheckChatText(const char* text) override;

    // What the match side asks of the match windows.
    [[nodiscard]] MatchWindowHooks MatchHooks();
    // Makes the match windows once.
    void CreateMatchWindows();
    // Builds the windows that need the room's description, once.
    void CreateChildWindows();
    // Makes the room chat box inside the chat bar from the chat box library, when it is there.
    void CreateChatBox();
    // Whether the room seats its players itself (no table choice, no user column).
    [[nodiscard]] bool IsAutoSeatView() const;
    // The tab bar's buttons for the room's kind and the player's rights.
    void ApplyTabItems();
    // Empties the chairs of the table area and the user list (the user table is cleared).
    void ForgetUsers();

    // IRoomHost
    int ShowNotice(const std::string& title, const std::string& text, bool modal, DWORD a, DWORD b, DWORD c, DWORD d,
                   int e) override;
    void ShowNoticeInFront(const std::string& title, const std::string& text) override;
    void ShowClosingNotice(const std::string& title, const std::string& text, const std::string& text2,
                           const std::string& text3, DWORD value1) override;
    void AskLater(const std::string& title, const std::string& text, DWORD c, DWORD d, int e,
                  std::function<void(int)> answered, std::function<bool()> stillOpen) override;
    void AskWithTimeLeft(const std::string& title, const std::string& text, int seconds,
                         std::function<void(int)> answered, std::function<bool()> stillOpen) override;
    void ShowMessage(const std::string& title, const std::string& text, const std::string& text2,
                     const std::string& text3, DWORD value1, DWORD value2) override;
    bool AskTablePassword(std::string& password) override;
    void ShowRoomWindows() override;
    void RefreshSeat(WORD table, WORD chair) override;
    void OnTablesChanged(int kind, WORD table) override;
    void OnUserListUpdate(int kind, DWORD userId) override;
    void AddChatLine(const tagChatLine& line) override;
    void OnPrivateChat(const tagPrivateChat& chat) override;
    void SetChatMode(int flag) override;
    void OpenPropPage(DWORD first, DWORD second) override;
    void OnSeatNotice(int kind) override;
    void OnRoomOptions() override;
    void OnRankList(int which) override;
    void RunMessageDialog(const std::vector<std::uint8_t>& record, std::function<void(int)> answered) override;
    void EndMessageDialog() override;
    void ShowLinkMessage(int kind, const std::vector<std::uint8_t>& record) override;
    void CloseInfoBoxes() override;
    void LaunchProgram(const std::string& path, const std::vector<std::string>& args) override;
    void ReportHttp(int kind, const std::string& query) override;

    // IMessageBoxAnswer
    void SendDialogAnswer(BYTE choice, DWORD value) override;

    // IMessageBoxOwner
    QWidget* RoomDialog() override { return m_dialog; }
    QWidget* RoomControlWindow() override { return m_dialog; }
    QWidget* LobbyWindow() override;
    bool IsGameRunning() override { return m_channel && m_channel->IsGameRunning(); }
    void HoldRoom() override;
    void ReleaseRoom() override;

    // IRoomCommandUi
    int Ask(const std::string& title, const std::string& text) override;
    int AskWhile(const std::string& title, const std::string& text, std::function<bool()> stillOpen) override;
    void Tell(const std::string& title, const std::string& text) override;
    void Note(const std::string& title, const std::string& text) override;
    UINT ShowMenu(const Menu& menu, MenuPlace place) override;
    void AddChatBoxLine(int kind, const std::string& from, const std::string& to, const std::string& text,
                        DWORD colour) override;
    void SetChatTarget(DWORD userId, const std::string& nickname) override;
    void OpenPrivateChat(DWORD userId) override;
    bool CopyText(const std::string& text) override;
    void LocateSeat(WORD table, WORD chair) override;
    void RunDialog(room::RoomDialog dialog, DWORD userId) override;
    void ShowFindPlayer() override;
    void OpenAdminPage() override;
    void ToggleManualSeating() override;
    void ToggleManualGrouping() override;
    std::string UserColumnText(DWORD userId, WORD columnId) override;
    bool ChooseColour(DWORD& colour) override;
    void EndModalDialog() override;

    RoomViewEnv m_env;
    QPointer<QWidget> m_dialog;       // the room dialog, owned by the lobby's parent window
    QPointer<QLabel> m_loadingBig;    // loading animations until HideLoading
    QPointer<QLabel> m_loadingSmall;
    QPointer<CTableFrame> m_tables;   // the table area, once the room is described
    QPointer<CTableCtrl> m_tabBar;    // the table tab bar hosting the table area
    QPointer<CUserListCtrl> m_users;  // the user list, likewise
    QPointer<CMurmeloCtrl> m_chatBar; // the chat bar, likewise
    IMurmelo* m_murmelo = nullptr;    // the room chat box, owned; its window is a child of the chat bar
    int m_chatMode = 1;               // the chat box's line style, kept for a box made later
    QPointer<QDialog> m_modalDialog;  // the room's own modal dialog while it runs
    QPointer<CMessageBoxDlgEx> m_linkNotice; // the link notice, made on first use
    std::unique_ptr<CPrivateChatTable> m_privateChats; // the private chat windows, made on first use
    QPointer<CLookupPlayerDlg> m_findPlayer;           // the player search, made on first use
    QPointer<CAdminPageDlg> m_adminPage;               // "网管室", made on first use
    std::unique_ptr<IRoomWebViews> m_web;              // the web dialog and the advert strip, made on first use
    // Makes the web views through the library's factory; false when there is none.
    bool MakeWebViews();
    // Places the advert strip, making and loading it the first time it is shown.
    void PlaceAdvert(const QRect& rect, bool show);
    std::string m_advertUrl;    // the strip's page (URL 17); empty without a lobby
    bool m_advertLoaded = false; // the strip was made and sent to its page
    QPointer<CManualFixDesk> m_manualDesk;             // the operator's seating tool, made on first use
    QPointer<CManualFixGroup1> m_manualGroup;          // the operator's grouping tool, likewise
    [[nodiscard]] ManualToolHooks ToolHooks();
    // Refills the seating and grouping tools that are shown.
    void RefreshManualTools();
    // Runs one of the room's modal tool dialogs with the room held.
    int RunModal(QDialog& dialog);
    // The private chat table, made on first use.
    CPrivateChatTable& PrivateChatTable();
    std::unique_ptr<CUserInfoListSource> m_userSource;
    bool m_entered = false;           // the log-on finished and the room windows are up
    bool m_childWindowsMade = false;  // the windows that need the room's description exist
    bool m_tablesReady = false;       // the first full redraw of the tables happened
    RoomMessageBoxes m_boxes{*this};
    std::unique_ptr<CRoomCore> m_core;
    std::unique_ptr<CMatchRoomSide> m_match; // match rooms only
    std::unique_ptr<CQuickMatchSide> m_quickMatch; // rooms where the server seats the players
    // Gives a rule page the web container (made through the web views factory); false without.
    bool AttachRuleView(CApplyMatchRule& page);
    // The match windows (match rooms only, made on first use): the tab bar hosting the sign-up
    // dialog, the rule page and the two notices.
    QPointer<CTableCtrl> m_signUpBar;
    QPointer<CApplyMatch> m_signUpDialog;
    QPointer<CApplyMatchRule> m_rulePage;
    QPointer<CApplyFailed> m_signedUpNotice;
    QPointer<CApplyFailed> m_quitNotice;
    std::unique_ptr<CIPCChannel> m_channel;
    std::unique_ptr<CRoomCommands> m_commands;
    std::unique_ptr<CHttpCall> m_http;
    // Reaps the helper programs that have ended and stops watching them.
    void ReapHelpers();
    void UnwatchHelper(const platform::Process& helper);
    std::vector<std::unique_ptr<platform::Process>> m_helpers; // helper programs started, reaped when they end
    platform::IUiDispatcher::TimerId m_helperPoll = 0;         // looks for ended helpers without end descriptors
};

// The folder of the room library file (the program's folder when it cannot be told).
[[nodiscard]] std::string RoomLibraryFolder();

} // namespace room
