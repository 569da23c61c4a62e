// CLobbyDlg: the lobby's main window. It owns the lobby's modules, implements ILobby and the
// modules' sinks, turns sink calls from other threads into posted tasks, drives the log-in flow,
// the upgrade check and the room tabs, and lays the module windows out.
#pragma once

#include "lobby/app/LobbyHost.h"
#include "lobby/app/LogonFlow.h"
#include "lobby/app/LogonWindow.h"
#include "lobby/app/ModuleLibrary.h"
#include "lobby/app/RoomOpening.h"
#include "lobby/app/UpgradeCheck.h"
#include "lobby/app/UpgradeFetch.h"
#include "lobby/core/ExternalOpener.h"
#include "lobby/core/LobbyConfig.h"
#include "lobby/core/LobbyPaths.h"
#include "lobby/core/ServerEntries.h"
#include "lobby/core/WebAddress.h"
#include "lobby/halvorin/LobbyTree.h"
#include "lobby/views/ChangeSkin.h"
#include "lobby/views/ConnectTest.h"
#include "lobby/views/LobbyTips.h"
#include "lobby/views/LobbyViews.h"
#include "lobby/views/SearchBar.h"
#include "outside/pellano/Pellano.h"
#include "panels/vimbrel/Vimbrel.h"
#include "outside/roomcorrasel/RoomCorrasel.h"
#include "platform/qt/QtDispatcher.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ILannoretObj;
class QLabel;
class QPushButton;
class QShortcut;

namespace lobbyviews
{
class CDownloadAvata;
class CFullScreenDlg;
class CGlobalHotKey;
class CTrayIcon;
} // namespace lobbyviews
class IPranvel;
class ILedgraObj;
class IUlvestaObj;
class ISidrelleCtrl;
class IIndividualInfoCtrl;
class IKnobbelCtrl;

namespace orvantis
{

// What the dialog is made with.
struct LobbyDlgOptions
{
    std::string programFolder;            // the modules, cfg, urlconfig.xml
    lobby::LobbyFolders folders;          // the data folders
    std::string userConfigFolder;         // the user's cfg folder
    ILannoretObj* urlTable = nullptr;     // loaded URL table (borrowed)
    int platId = 3;
    int clientId = 0;
    std::string clientText;
    LogonWindowFactory logonWindow;       // null: no log-in window
    IUnknownEx* windowEvents = nullptr;   // the window-event object (borrowed; null: none)
    IUnknownEx* timerEngine = nullptr;    // the timer engine (borrowed; null: none)
    std::string browserOpener = "xdg-open"; // opens external pages in the desktop's browser
};

class CLobbyDlg final : public QWidget,
                        public ILobby,
                        public ILobbyTreeSink,
                        public room::IGameRoomSink,
                        public IRoomCorraselSink,
                        public ILogonEnv,
                        public IRoomTabs,
                        public IUpgradeEnv,
                        public IPellanoSink,
                        public IVimbrelSink,
                        public ILobbyAccountLeave,
                        public ILobbyLoginEnd
{
public:
    explicit CLobbyDlg(LobbyDlgOptions options);
    ~CLobbyDlg() override;
    CLobbyDlg(const CLobbyDlg&) = delete;
    CLobbyDlg& operator=(const CLobbyDlg&) = delete;

    // Creates and wires the modules in their order, starts the upgrade check and runs the log-in
    // window. False when the lobby must end (no log-in window, or it closed without success).
    bool StartModules();
    // The modules found, in the order they were loaded.
    [[nodiscard]] const std::vector<std::string>& LoadedModules() const { return m_libraries.Loaded(); }
    // The modules released at the end, in order (for the log and the tests).
    [[nodiscard]] static std::vector<std::string>& ReleaseLog();
    // True once the lobby has decided to end (exit, a tool took over).
    [[nodiscard]] bool Ending() const { return m_ending; }
    // A second lobby start: the lobby comes to the front.
    void OnSecondStart();
    // The rest of the start-up, after the modules and the log-in: the tray icon, the
    // full-screen host and the boss key.
    void AddWindowFurniture();
    // The boss key was pressed: a lobby in sight goes (hidden with its tray icon, or minimised
    // where there is no tray), one away comes back.
    void OnBossKey();
    // Registers the boss key of the settings anew; false (after a warning) when it cannot be.
    bool RegisterBossKey();
    // Shows the lobby in front as it was before it went (maximised stays maximised): the tray's
    // restore.
    void RestoreLobby();
    [[nodiscard]] lobbyviews::CTrayIcon* Tray() { return m_tray.get(); }
    [[nodiscard]] lobbyviews::CFullScreenDlg* FullScreenHost() { return m_fullScreen; }
    [[nodiscard]] lobbyviews::CDownloadAvata* MagicFaces() { return m_magicFaces.get(); }
    [[nodiscard]] QShortcut* BossKey() { return m_bossKey; }
    [[nodiscard]] CLobbyHost& Host() { return m_host; }
    [[nodiscard]] CLogonFlow& Flow() { return *m_flow; }
    [[nodiscard]] IRoomCorraselCtrl* RoomBar() { return m_roomBar; }
    [[nodiscard]] IUlvestaObj* Downloads() { return m_downloads; }
    // The last room presence notice a member's lobby took (for the log and the tests).
    [[nodiscard]] const std::optional<tagRoomPresence>& LastRoomPresence() const
    {
        return m_lastRoomPresence;
    }

    // --- IUnknownEx / ILobby.
    LONG AddRef() override { return ++m_refs; }
    LONG Release() override { return --m_refs; }
    void* QueryInterface(const GUID* iid, DWORD version) override;
    int ShowUserInfoDialog(bool editable) override;
    int GetUrl(const tagUrlRequest* request, std::string* out) override;
    int OpenUrl(const tagUrlRequest* request, const char* url, bool external) override;
    // The URL ids of the pages a game asks for outside the lobby while it runs.
    [[nodiscard]] static bool IsGamePageId(int urlid);
    void Reserved(int) override {}
    const tagServerEntry* GetRandomLogonServer() override { return m_host.RandomLogonServer(); }
    const tagServerEntry* GetNextLobbyServer() override { return m_host.NextLobbyServer(); }
    const tagServerEntry* GetRandomServerEntry() override { return m_host.RandomServerEntry(); }
    bool IsBusy() override;
    int ExitLobby(bool ask) override;
    // Ends the lobby without a question (a signal to end the process): as the exit does, the
    // account is logged out and the event loop told to end.
    void EndNow() { ExitNow(); }
    bool Logon(const char* account, const char* password, bool defer, int mode) override;
    bool GuestLogon() override { return m_flow->GuestLogon(); }
    void ShowLeftPane(bool show) override;
    int ShowLobbyWindow(int showCommand) override;
    int SelectLobbyPage() override;
    // Both answer whether a member (member order not 0) is logged in. No presence client is set
    // in this lobby, so the notices go no further than the lobby's log.
    bool NotifyPresence(int value) override;
    bool NotifyRoomPresence(const tagRoomPresence* presence) override;
    int DownloadGame(int gameId, const char* title, const char* exeName, int nodeId, int enterFlag,
                     bool silent) override;
    bool IsFullScreen() override { return m_isFullScreen; }
    int RefreshOnlineCount() override;
    void EnterRoom(int roomId) override;
    bool CheckRoomRetry(int roomId) override { return m_host.CheckRoomRetry(roomId); }
    void ResetRoomRetry(int roomId) override { m_host.ResetRoomRetry(roomId); }
    int GetPlatId() override { return m_options.platId; }
    int GetClientId() override { return m_options.clientId; }
    const char* GetBrandTitle() override { return m_brandTitle.c_str(); }
    const char* GetCommonDataPath() override { return PathOrNull(m_options.folders.common); }
    const char* GetLocalDataPath() override { return PathOrNull(m_options.folders.local); }
    const char* GetRoamingDataPath() override { return PathOrNull(m_options.folders.roaming); }
    int GetLogonState() override { return m_host.LogonState(); }
    int EndLogonWait() override;
    bool AddBulletin(const char* xml) override { return m_views ? m_views->AddBulletin(xml) : xml != nullptr; }
    void SetActiveRoom(int roomId) override
    {
        m_activeRoom = roomId;
        if (m_views)
            m_views->SetActiveRoom(roomId);
    }
    int GetActiveRoom() override { return m_activeRoom; }
    void ToggleBackPack() override { if (m_views) m_views->ToggleBackPack(); }
    void ToggleMailBox() override { if (m_views) m_views->ToggleMailBox(); }
    void UpdateRoomEntry(tagRoomEntry entry, bool remove) override { m_host.UpdateRoomEntry(entry, remove); }
    void ShowFastPurchase(int item) override { if (m_views) m_views->ShowFastPurchase(item); }
    void ToggleGameShop(bool props) override { if (m_views) m_views->ToggleGameShop(props); }
    void ToggleUserCenter() override { if (m_views) m_views->ToggleUserCenter(); }

    // --- Sinks.
    int OnTreeEvent(const tagTreeEvent* event) override;
    void OnRoomEvent(const room::tagRoomEvent* event) override;
    // The tab in front changed (a click, a room opened or selected again, a tab removed): the
    // rooms' connection watch and the bulletin bar follow the room shown, 0 for any other page.
    void OnTabSelected(int tabId) override;
    // Web games (LobbyWebGames.cpp): the list's double click and the controls' events.
    void OnStartWebGame(const tagWebGameItem* game) override;
    void OnEvent(const tagWebGameEvent* event) override;
    [[nodiscard]] int StartWebGame(int webGameId, const std::string& name);
    void OnAccountEvent(int event, int code);

    // --- ILogonEnv.
    int StartUpgradeCheck() override;
    bool HasLogonWindow() override { return m_logonWindow != nullptr; }
    bool LogonWindowOpen() override { return m_logonWindow && m_logonWindow->IsOpen(); }
    int RunLogonWindow() override;
    void ShowLogonState(int state, int upgradeResult) override;
    void CloseLogonWindow(bool success) override;
    bool RememberPassword() override { return m_logonWindow && m_logonWindow->IsRememberPassword(); }
    bool AutoLogon() override { return m_logonWindow && m_logonWindow->IsAutoLogon(); }
    void PostShowLogon() override;
    bool LoadServerEntries(lobby::ServerEntries& out) override;
    bool LogonHttp(const std::string& account, const std::string& password, const std::string& address,
                   int mode) override;
    bool LogonTcp(const std::string& account, const std::string& password, const tagServerEntry& server,
                  int kind) override;
    void SetServiceProxy(const tagProxyRecord& proxy) override;
    bool StoredAccount(std::string& account, std::string& password) override;
    AccountError LastError() override;
    bool IsGuest() override;
    std::optional<AccountRecord> Record() override;
    void Logout() override;
    void CancelAccountLogon() override;
    tagProxyRecord StoredProxy() override;
    void ReloadHistory() override;
    void LastUser(std::string& account, std::string& password, int& mode) override;
    void SetLastUser(const std::string& account, const std::string& password, int mode) override;
    void ClearLastUser() override;
    void AddHistory(const std::string& account, const std::string& password) override;
    void SaveHistory() override;
    // The stored proxy, then the desktop's, tested on a worker thread; `done` comes from the
    // event loop afterwards (never inside this call), not at all once the lobby has gone or is
    // ending.
    void TestProxy(std::function<void(bool passed)> done) override;
    void Notice(const std::string& caption, const std::string& text) override;
    void AccountLeft() override;
    void EndAccountTabs() override;
    // --- ILobbyLoginEnd
    void OnServerEndedLogin(const char* text, bool elsewhere) override;
    // --- ILobbyAccountLeave
    void CloseAccountTabs(std::function<void(bool closed)> done) override;
    void ServiceMessageBox() override;
    void TreeRefresh(bool full) override;
    void TreeLoadRecentRooms(int userId) override;
    void TreeConnect(const tagServerEntry& server, const tagProxyRecord& proxy) override;
    void InfoLogonResult(int code, const AccountRecord* record) override;
    void InfoSignature(const std::string& text) override;
    void AfterLogonPages() override;
    void ReturnToLobby(int userId) override;
    void WriteLogonTime() override;
    void LeaveLobby(bool ask) override { (void)ExitLobby(ask); }
    void StartNetLineTest(const lobby::ServerEntries& servers) override;
    void ShowGuestTips() override;
    void MemberLoggedOn() override;
    void AfterLogonClosed() override;
    void ReadCommonConfig() override;
    bool ReloadClientConfig() override;
    bool RefreshServerList() override;

    // --- IRoomTabs.
    room::IGameRoomCtrl* CreateRoom() override;
    QWidget* TabParent() override;
    int NextChildId() override { return m_nextChildId++; }
    int AddTab(QWidget* page, const std::string& title, int roomId) override;
    void SelectTab(QWidget* page) override;
    void RemoveTab(QWidget* page) override;
    void FailureBox() override;

    // --- IUpgradeEnv.
    bool IsProgramRunning(const std::string& fileName) override;
    bool StartTool(const std::string& job, bool& toolMissing) override;
    void ToolMissingBox(std::function<void(int result)> answered) override;
    void EndProcess() override;
    void Ask(const std::string& caption, const std::string& text, std::function<void(int result)> answered) override;
    bool TakeLock(const std::string& name) override;
    void ReleaseLock(const std::string& name) override;
    void BackgroundDownload(const std::string& url, const std::string& target) override;
    bool QueueDownload(const std::string& url, const std::string& target) override;
    void SetExitFlag() override { m_exitFlag = true; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class CLedgraSink;
    class CUlvestaSink;
    // Game downloads and the lobby's upgrade through the download window (LobbyDownloads.cpp).
    struct PendingDownload
    {
        int nodeId = 0;
        int gameId = 0;
        int enterFlag = 0;
    };
    void CreateDownloadWindow();
    void WireDownloadWindow();
    void ReleaseDownloadSink();
    void ReleaseDownloadWindow();
    void OnDownloadStatus(int taskId, int status);
    // The version check of a node's game before it opens: true when the node may open now. Its
    // questions do not wait: a yes starts the download; `declined` (may be empty) runs when the
    // player declines the newer version he may do without, and the node may open then.
    bool CheckGameVersion(const tagTreeEvent& event, std::function<void()> declined);
    // The rest of a tree node's opening, after its version check: the log-in question, then
    // the room. The records are the tree's own at the time of the call.
    int EnterTreeNode(const tagNodeInfo& node, const tagGameConfig& configuration, int quick, bool signUp);
    // A box of the lobby (texts in code page 936; `answered` may be empty). Before any event
    // loop runs (the start, until the log-in window opens) it waits, as no callback is under
    // way then; afterwards it is shown without waiting and `answered` comes later from the
    // event loop, not at all once the lobby has gone or is ending.
    void ShowBox(const std::string& caption, const std::string& text, int icon, int style,
                 std::function<void(int result)> answered);
    [[nodiscard]] bool HasPendingDownload(int gameId) const;
    // A notice of the lobby's own (code page 936 texts): over the lobby's window and brought to
    // the front. While the lobby is not shown (its start-up, or sent away) it waits for the lobby
    // to show: opened first, it would stand behind the lobby's window unseen.
    void NoticeInFront(std::string caption, std::string text, int icon);
    // Removes the failed tasks the download window keeps for `target`, so that a new download
    // of the same file can start.
    void DropFailedTask(const std::string& target);
    const char* PathOrNull(const std::string& path) const { return path.empty() ? nullptr : path.c_str(); }
    void LayOut();
    // Hands the host the modules its QueryInterface asks.
    void SetQueryModules();
    void ExitNow();
    // ExitLobby(true) once the exit question, if any, has been answered "退出": the close-pane
    // setting sends the lobby away or ends it.
    void LeaveAfterTips();
    // CloseAccountTabs' first step: each room from the one at `next` of `rooms` on is asked
    // whether it may go (its questions answered); then CloseAccountTabsFrom, or `done(false)`.
    void AskAccountTabsFrom(std::vector<int> rooms, std::size_t next, std::function<void(bool)> done);
    // CloseAccountTabs from the room at `next` of `rooms` on; `done` as it takes it.
    void CloseAccountTabsFrom(std::vector<int> rooms, std::size_t next, std::function<void(bool)> done);
    // Ends the lobby once its rooms and web games have let go (at once when it has no room).
    void ExitOnceTabsClosed();
    void RunVersionRequest();
    // The version request's address for this program and package ("" when the table has none).
    [[nodiscard]] std::string VersionRequestUrl() const;
    // `secondComing`: a request through the desktop's proxy follows and decides when this one
    // brings no usable answer; `throughProxy`: this answer came through that proxy, which is
    // stored when it counts; `carried`: how the request went (a background upgrade goes so too).
    void OnVersionAnswer(FetchedAnswer answer, std::string downloadUrl, bool secondComing,
                         const tagProxyRecord* throughProxy, const FetchOptions& carried);
    [[nodiscard]] FetchOptions RequestOptions() const;
    [[nodiscard]] lobby::WebSettings WebSettingsNow() const;
    void ReleaseModules();
    // The lobby's web pages, in a program that registered the pages' link schemes.
    void CreateViews();
    // The web-game list as the left tab bar's second tab "网页游戏".
    void CreateWebGameList();
    void OnWebGameEvent(int code, int webGameId);
    void ReleaseWebGames();
    // The lobby's small dialogs: the search bar with the online count, the tips window and the
    // skin colour button.
    void CreateDialogs();
    void ShowChangeSkin();
    // Button 1003's look follows the left pane: an arrow to hide it or one to show it.
    void ShowPaneButtonLook();
    // Hides the lobby (it stays in the tray), or minimises it where there is no tray icon to
    // bring it back; keeps the window state RestoreLobby brings back.
    void SendAway();
    // An external page the desktop's browser did not open: shown in the home view, the lobby in
    // front as the browser would have been; without a home view the player is told why.
    void OpenInsteadOfTheBrowser(const std::string& url);
    // The search bar's page: in the home tab, brought to front unless an opening room is in front.
    void OpenSearchPage(const std::string& address);
    // Gives the keyboard focus to a room's page the player went to.
    void FocusPage(QWidget* page);

    LobbyDlgOptions m_options;               // as made
    lobby::CClientConfig m_cfg;              // cfg of the user, then the program folder
    lobby::LobbyConfig m_config;             // lobbyconfig.xml and cfg values
    std::string m_brandTitle;                // the window's title
    CModuleLibraries m_libraries;            // the modules' libraries
    platform::QtDispatcher m_dispatcher;     // the UI thread's dispatcher for the modules
    lobby::CExternalOpener m_browser;        // external pages, watched on m_dispatcher
    CLobbyHost m_host;                       // host operations
    std::unique_ptr<CLogonFlow> m_flow;      // the log-in flow
    std::unique_ptr<CUpgradeCheck> m_upgrade; // the upgrade check
    COpenGuard m_openGuard;                  // one room opening per two seconds
    LONG m_refs = 1;                         // references handed out through ILobby

    // Modules, one reference each (null: not there).
    IPranvel* m_history = nullptr;
    ILedgraObj* m_account = nullptr;
    IIndividualInfoCtrl* m_info = nullptr;
    ISidrelleCtrl* m_leftTabs = nullptr;
    IRoomCorraselCtrl* m_roomBar = nullptr;
    ILobbyTreeCtrl* m_tree = nullptr;
    std::unique_ptr<ILogonWindow> m_logonWindow;
    CLedgraSink* m_accountSink = nullptr;    // our account sink, one reference
    room::IGameRoomCtrl* (*m_createRoom)() = nullptr; // the room library's factory
    QPointer<QWidget> m_leftPane;            // the tree's place without the left tab bar
    QPointer<QWidget> m_homePage;           // the room tab bar's first page (the home tab)
    std::unique_ptr<lobbyviews::CLobbyViews> m_views; // home tab, page dialogs, bulletins
    IKnobbelCtrl* m_buttons = nullptr;      // the button bar of the pages
    IPellanoCtrl* m_webGameList = nullptr;  // the web-game list, one reference
    int m_nextChildId = 10000;               // ids of module windows
    int m_activeRoom = 0;                    // the room whose tab is in front
    QPointer<lobbyviews::CSearchBar> m_searchBar;   // the online count and the search box
    QPointer<lobbyviews::CLobbyTips> m_tips;        // the web games' tips window
    struct WaitingNotice
    {
        std::string caption, text; // code page 936
        int icon = 0;
    };
    std::vector<WaitingNotice> m_noticesAfterShow;  // NoticeInFront's notices until the lobby shows
    QPointer<lobbyviews::CChangeSkin> m_changeSkin; // the skin colour pop-up, made on first use
    QPointer<QPushButton> m_skinButton;             // button 1035
    QPointer<QPushButton> m_settingsButton;         // button 1026: the settings "设置"
    QPointer<QPushButton> m_paneButton;             // button 1003: hides and shows the left pane
    bool m_showPeopleCount = true;                  // serverentry.xml: the online-count bar shows
    bool m_exitFlag = false;                 // a declined force upgrade: the next start ends
    int m_decisionsTold = 0;                 // upgrade decisions handed again to a started log-in
    bool m_ending = false;                   // the lobby is ending
    bool m_closingAccountTabs = false;       // CloseAccountTabs runs
    bool m_beforeEventLoop = false;          // StartModules runs and the log-in window has not opened
    QPointer<lobbyviews::CLobbyExitTips> m_exitTips; // the exit question while it is open
    bool m_forwardingKey = false;            // Enter is being handed to the info panel
    std::string m_serverListMemory;          // the accepted server list when it could not be saved
    FetchOptions m_answerOptions;            // how the version answer being decided came (its proxy)
    std::map<std::string, int> m_locks;      // named locks held (file descriptors)
    std::vector<std::thread> m_workers;      // requests and downloads, joined at the end
    std::shared_ptr<std::atomic<bool>> m_cancelWork = std::make_shared<std::atomic<bool>>(false); // ends downloads
    IUlvestaObj* m_downloads = nullptr;      // the download window, one reference
    CUlvestaSink* m_downloadSink = nullptr;  // our download sink, one reference
    std::map<int, PendingDownload> m_pendingDownloads; // by download task id
    std::set<int> m_failedDownloads;         // failed tasks still in the download window
    std::set<int> m_openingRooms;            // rooms whose tabs opened and which have not logged on yet
    int m_upgradeTask = 0;                   // the lobby's upgrade in the download window
    std::unique_ptr<lobbyviews::CConnectTest> m_connectTest; // the net-line test; its workers post here
    std::unique_ptr<lobbyviews::CTrayIcon> m_tray;          // the notification-area icon
    lobbyviews::CFullScreenDlg* m_fullScreen = nullptr;      // child: the full-screen host
    bool m_isFullScreen = false;                             // the room tab area is in the host
    std::unique_ptr<lobbyviews::CDownloadAvata> m_magicFaces; // the magic-face list, queued once
    std::optional<Qt::WindowStates> m_stateBeforeAway;       // the window state when SendAway sent it away
    QShortcut* m_bossKey = nullptr;                          // child: the boss key without global keys
    std::unique_ptr<lobbyviews::CGlobalHotKey> m_globalBossKey; // the boss key for the whole X11 display
    std::optional<tagRoomPresence> m_lastRoomPresence;       // see LastRoomPresence
};

} // namespace orvantis
