// CLobbyTreeView: the game tree control. It owns the lobby service module, turns the module's
// events into work on the UI thread, fills the skinned tree from the module's lists and tells
// the lobby what the user picks.
#pragma once

#include "lobby/halvorin/LobbyTree.h"
#include "lobby/halvorin/TreeAccount.h"
#include "lobby/halvorin/TreeCtrlEx.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class ILobby;
class QLabel;
class QPushButton;
class QWidget;

namespace halvorin
{

// The posted module events (the window message codes).
enum class ListEvent : int
{
    ListsReady = 0,
    RoomsReady = 1,
    RoomsFailed = 2,
    ConnectFailed = 3,
    Retry = 4,
    Event5 = 5,
    OnlineChanged = 6,
    ListsCleared = 7,
};

// Deepest node walk of path building and game-node search.
inline constexpr int kMaxWalkDepth = 32;
// Entries of the recent-room list.
inline constexpr std::size_t kMaxRecentRooms = 5;

class CLobbyTreeView : public ILobbyTreeCtrl, public ILobbyServiceSink, public ITreeCtrlSink
{
public:
    // `factory` makes the module (the library's own CreateIQuastor unless a test gives one).
    explicit CLobbyTreeView(CreateIQuastorFn factory = nullptr);
    virtual ~CLobbyTreeView();
    CLobbyTreeView(const CLobbyTreeView&) = delete;
    CLobbyTreeView& operator=(const CLobbyTreeView&) = delete;

    // IUnknownEx
    void* QueryInterface(const GUID* iid, DWORD version) override;

    // ILobbyTreeCtrl (UI thread)
    QWidget* Create(DWORD style, int x, int y, int width, int height, UINT id, QWidget* parent) override;
    void Init(ILobbyTreeSink* sink, IUnknownEx* lobby, int flag) override;
    void SetNetwork(const tagProxyInfo* proxy, const tagServerInfo* server, IUnknownEx* lobby) override;
    QWidget* GetHwnd() override;
    int Refresh(bool reset) override;
    int ShowGame(WORD gameId) override;
    int Reserved(int nodeId, void* address, void* port, int unused) override;
    void Show(bool show) override;
    int GetOnlineCount(int nodeId) override;
    bool GetNodeInfo(int nodeId, tagTreeNodeInfo* out) override;
    char* GetNodePath(int nodeId, char* buf, int size, int parentId) override;
    int GetGameNodeId(int nodeId) override;
    void LoadRecentRooms(int userId) override;
    int QuickEnter(int nodeId, int maxPeople) override;

    // ILobbyServiceSink (any thread): every event is posted to the UI thread.
    void OnConnectFailed(const char* host, WORD port) override;
    void OnListsReady(bool ok) override;
    void OnOnlineChanged() override;
    void OnNodeRoomsReady(int nodeId) override;
    void OnNodeRoomsFailed(int nodeId) override;
    void OnListsCleared() override;
    void OnListEvent5(int value) override;

    // ITreeCtrlSink (UI thread)
    void OnItemEvent(unsigned type, HTREEITEM item) override;
    int GetItemState(HTREEITEM item, int* hasGame, int* installed, int* quick, int* isMatch) override;
    void OnItemEnter(HTREEITEM item) override;

    // ---- seams and state for the lobby's tests and the benchmarks
    // Where the skin, icons and games are looked for (the program folder unless set). Before Init.
    void SetProgramFolder(std::string folder) { m_programFolder = std::move(folder); }
    // The account service to read (borrowed; null: the lobby's).
    void SetAccount(ITreeAccount* account) { m_accountOverride = account; }
    // The random numbers of QuickEnter.
    void SetRandom(std::function<int()> random) { m_random = std::move(random); }
    // Module events posted and not yet handled (any thread).
    [[nodiscard]] int PendingEvents() const { return m_token->pending.load(); }
    // Handles one module event at once (UI thread), as its posted task does.
    void HandleEvent(ListEvent code, long value);
    enum class StatusState
    {
        Loading,
        Failed,
        Shown,
    };
    [[nodiscard]] StatusState Status() const { return m_status; }
    [[nodiscard]] CTreeCtrlEx* Tree() const { return m_tree; }
    [[nodiscard]] QLabel* StatusLabel() const { return m_label; }
    [[nodiscard]] QPushButton* RefreshButton() const { return m_refresh; }
    [[nodiscard]] const std::vector<tagRecentRoom>& RecentRooms() const { return m_recent; }
    // The node's item (and its other item, which may be the same).
    [[nodiscard]] HTREEITEM ItemOfNode(int nodeId);
    [[nodiscard]] HTREEITEM OtherItemOfNode(int nodeId);
    // The shown text of a node item.
    [[nodiscard]] QString ItemText(const tagNodeInfo& node);
    // Records a room as recently entered (and saves the list).
    void RecordRecentRoom(const tagRecentRoom& room);

private:
    struct Token
    {
        std::atomic<int> pending{0}; // posted events not yet run
        bool alive = true;           // UI thread: the view still exists
    };
    struct ItemPair
    {
        HTREEITEM first = nullptr; // first in the whole walk
        HTREEITEM rest = nullptr;  // first from the second top-level item on
    };
    enum class PickResult
    {
        Entered,
        NoRoom,
        Waiting,
        Stop,
    };
    struct Candidate
    {
        int id = 0;
        DWORD value = 0;
    };

    void Post(ListEvent code, long value);
    void Layout(int cx, int cy);
    void SetStatus(StatusState state);
    void ConnectModule();
    [[nodiscard]] ILobby* Lobby() const;
    [[nodiscard]] ITreeAccount* Account();
    [[nodiscard]] bool ReadUser(TreeUser& user);
    [[nodiscard]] bool IsLoggedIn();
    [[nodiscard]] bool IsInstalled(const tagGameConfig* config);
    [[nodiscard]] QPixmap IconOf(const tagNodeInfo* node, const tagGameConfig* config, bool installed);
    [[nodiscard]] const tagNodeInfo* NodeOfItem(HTREEITEM item);
    [[nodiscard]] const tagNodeInfo* NodeData(int nodeId, int parentId = 0);
    int Raise(TreeEventType type, const tagNodeInfo* node, const tagGameConfig* config, bool installed, bool quick);
    // Fills `list` below parent (add) or, for the top call, the children of its entries at the
    // top level; items are built before they join the tree and expanded afterwards.
    void Fill(const tagNodeList& list, HTREEITEM parent, bool add, int depth);
    void FillInto(const tagNodeList& list, HTREEITEM parent, QList<QStandardItem*>& out, int depth);
    // Brings the rows shown now up to the current lists; rows out of sight follow when they are
    // painted. `notify`: changed rows are redrawn (outside a paint).
    void RefreshShownRows(bool notify);
    void UpdateNodeItems(int nodeId);
    void UpdateItem(HTREEITEM item, const tagNodeInfo& node);
    void DeleteAllItems();
    void ToggleItem(HTREEITEM item);
    void Enter(const tagNodeInfo& room, const tagGameConfig& config, bool quick);
    PickResult PickRoom(int areaId);
    void RunQuickEntry();
    [[nodiscard]] bool Meets(const tagNodeInfo& area, const TreeUser& user) const;
    void RankCandidates(const tagNodeList& list, const TreeUser& user, Candidate& best, Candidate& second, int depth);
    void SaveRecentRooms() const;
    [[nodiscard]] std::string RecentRoomFile(int userId) const;
    const std::unordered_map<int, ItemPair>& ItemIndex();
    void ShowBox(const char* textUtf8);

    CreateIQuastorFn m_factory = nullptr;                  // makes the module
    std::shared_ptr<Token> m_token = std::make_shared<Token>(); // shared with posted tasks
    QPointer<QWidget> m_window;                            // the control window
    CTreeCtrlEx* m_tree = nullptr;                         // child of m_window
    QPushButton* m_refresh = nullptr;                      // "重新刷新" (1147)
    QLabel* m_label = nullptr;                             // status text (5555)
    QLabel* m_loading = nullptr;                           // loading animation (2133)
    ILobbyTreeSink* m_sink = nullptr;                      // the lobby's sink (borrowed)
    IUnknownEx* m_lobby = nullptr;                         // from Init (borrowed)
    IUnknownEx* m_networkLobby = nullptr;                  // from SetNetwork (borrowed)
    IQuastorV2* m_module = nullptr;                        // one reference
    ITreeAccount* m_accountOverride = nullptr;             // a test's account service
    std::unique_ptr<ITreeAccount> m_lobbyAccount;          // the lobby's account service
    tagProxyInfo m_proxy;                                  // last proxy given
    tagServerInfo m_server;                                // lobby server of the next connect
    int m_proxyState = 0;                                  // 0 none tried, 1 direct, 2 browser proxy, 3 configured
    bool m_listShown = false;                              // the tree was filled once
    StatusState m_status = StatusState::Loading;           // what the control shows
    int m_fillCounter = 0;                                 // failed fills since the last refresh click
    int m_userId = 0;                                      // from the account at Refresh
    std::string m_programFolder;                           // skin, icons and games
    // quick entry
    Candidate m_firstCandidate;                            // area tried first
    Candidate m_secondCandidate;                           // area tried when the first has no room
    bool m_quickWaiting = false;                           // waiting for the rooms of m_firstCandidate
    int m_pendingQuickNode = 0;                            // a QuickEnter call waiting for rooms
    int m_pendingQuickLimit = 0;                           // its people limit
    std::function<int()> m_random;                         // QuickEnter's random numbers
    // recent rooms
    std::vector<tagRecentRoom> m_recent;                   // newest first
    int m_recentUser = 0;                                  // whose list m_recent is
    std::string m_recentFolder;                            // "<local data>/log/"
    // lookups
    std::unordered_map<int, ItemPair> m_itemIndex;         // node id -> items, rebuilt when dirty
    bool m_indexDirty = true;                              // items changed since the index was built
    std::map<DWORD, bool> m_installed;                     // installed test results of this event
    std::map<DWORD, QPixmap> m_logos;                      // game logos of this event, by game id
    struct Label
    {
        std::array<char, sizeof(tagNodeInfo::Label)> bytes{}; // the label converted
        QString text;                                         // its text
        bool people = false;                                  // the last item text: count shown
        bool status = false;                                  // status shown
        DWORD online = 0;                                     // the count it showed
        std::array<char, sizeof(tagNodeOnline::Status)> statusBytes{}; // the status it showed
        QString itemText;                                     // that item text
    };
    std::unordered_map<DWORD, Label> m_labels;             // node labels converted, by node id
    unsigned m_generation = 1;                             // lists adopted so far (items carry theirs)
    std::vector<HTREEITEM> m_expandAfterFill;              // items of a fill to expand once in the tree
};

} // namespace halvorin
