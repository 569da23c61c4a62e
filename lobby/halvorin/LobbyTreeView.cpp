// CLobbyTreeView: module events, filling, clicks, quick entry and recent rooms.
#include "lobby/halvorin/LobbyTreeView.h"

#include "lobby/api/ILobby.h"
#include "lobby/core/LobbyPaths.h"
#include "net/ketrin/LogonModule.h"
#include "outside/ledgra/ILedgra.h"
#include "outside/alertine/Alertine.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "platform/Text.h"
#include "platform/qt/LibraryDispatcher.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SizeReportingWidget.h"
#include "platform/qt/SkinKit.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace halvorin
{

namespace
{

// Node types this file handles itself; rooms and matches use kNodeTypeRoom and kNodeTypeMatch,
// declared elsewhere. The type decides three things below: whether an empty node gets a
// placeholder row (FillInto), what a click does (OnItemEvent), and whether quick entry looks
// inside it (RankCandidates). A new type has to be thought through in each of them.
constexpr DWORD kTypeArea = 100;
constexpr DWORD kTypeGame = 101;
constexpr DWORD kTypeCategory = 103;
constexpr DWORD kTypeWeb = 104;
constexpr DWORD kTypeEntry = 105;
// Counted in bytes of code page 936, not in characters: a Chinese character takes two of them.
constexpr int kMaxTextBytes = 127;

// This library's dispatcher of module events: made on the GUI thread by the first tree, gone
// with the application object (or the library).
struct DispatcherTag;
platform::LibraryDispatcher<DispatcherTag> g_dispatcher;

platform::IUiDispatcher& Dispatcher()
{
    return g_dispatcher.Get();
}

// The lobby's account service, asked for through the lobby at each use.
class LobbyAccount final : public ITreeAccount
{
public:
    // Takes a function instead of a pointer because the tree's lobby can change with Init or
    // SetNetwork; each call then asks the lobby that is set at that moment.
    explicit LobbyAccount(std::function<IUnknownEx*()> lobby) : m_lobby(std::move(lobby)) {}
    // Without a lobby or an account service the state is 0.
    int GetState() override
    {
        ILedgraObj* service = Service();
        return service ? service->GetState() : 0;
    }
    // Fills the record only when the service answers; on false the caller's bytes stay as they
    // were.
    bool GetUserRecord(AccountRecord& record) override
    {
        ILedgraObj* service = Service();
        if (!service)
            return false;
        tagAccountUserInfo info{};
        // The size goes in before the call, as the record tells the service its own length with
        // it.
        info.size = static_cast<std::int32_t>(sizeof info);
        if (!service->GetUserInfo(&info))
            return false;
        // The record is handed on as raw bytes that TreeUserOf reads later, so a change to the
        // structure's size must stop the build here.
        static_assert(sizeof info == kAccountRecordSize);
        std::memcpy(record.data(), &info, sizeof info);
        return true;
    }

private:
    // The pointer is used for one call and neither kept nor released.
    ILedgraObj* Service() const
    {
        IUnknownEx* lobby = m_lobby();
        return lobby ? static_cast<ILedgraObj*>(lobby->QueryInterface(&IID_ILedgraObj, VER_ILedgraObj)) : nullptr;
    }
    std::function<IUnknownEx*()> m_lobby; // the tree's lobby of the moment
};

// A field that is filled to its last byte has no terminating zero, so the length is bounded by the
// field's size.
std::string FieldText(const char* field, std::size_t size)
{
    return std::string(field, ::strnlen(field, size));
}

bool IsNodeType(DWORD type, std::initializer_list<DWORD> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

} // namespace

CLobbyTreeView::CLobbyTreeView(CreateIQuastorFn factory)
    : m_factory(factory ? factory : &CreateIQuastor), m_programFolder(platform::ProgramFolder())
{
    (void)Dispatcher();
    // The generator is copied into the function, which keeps its state between calls. Masking to
    // 31 bits keeps the number from turning negative in the cast to int, so QuickEnter can use it
    // with % as an index.
    std::mt19937 generator(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    m_random = [generator]() mutable { return static_cast<int>(generator() & 0x7FFFFFFF); };
}

CLobbyTreeView::~CLobbyTreeView()
{
    // First of all, so that an event still waiting in the dispatcher finds alive false and does
    // not touch the destroyed tree. The token is shared with those events and outlives this object
    // as long as one of them holds it.
    m_token->alive = false;
    if (m_tree)
        m_tree->Clear();
    if (m_module)
    {
        // The module holds this object as its listener since Init, so it is stopped before it is
        // released and before the members it reports to are gone.
        m_module->Stop(0);
        m_module->Release();
        m_module = nullptr;
    }
    // The window goes last and takes the labels and the button, its children, with it.
    if (m_window)
        delete m_window.data();
}

// Hands out a plain pointer without adding a reference; a caller that wants to keep it calls
// AddRef itself.
void* CLobbyTreeView::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_ILobbyTreeCtrl, VER_ILobbyTreeCtrl))
        return static_cast<ILobbyTreeCtrl*>(this);
    if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
        return static_cast<IUnknownEx*>(static_cast<ILobbyTreeCtrl*>(this));
    return nullptr;
}

// ---- windows

QWidget* CLobbyTreeView::Create(DWORD /*style*/, int x, int y, int width, int height, UINT /*id*/, QWidget* parent)
{
    // A second call gives the window already made; its new position, size and parent are not used.
    if (m_window)
        return m_window;
    auto* window = new platform::SizeReportingWidget(parent, [this](int cx, int cy) { Layout(cx, cy); });
    m_window = window;
    window->setGeometry(x, y, width, height);
    m_tree = new CTreeCtrlEx(window);
    // Rows whose texts are out of date are brought up to date just before they are painted, so an
    // online count that changes costs work only for the rows in sight.
    m_tree->SetBeforePaint([this] { RefreshShownRows(false); });
    m_tree->setGeometry(2, 0, std::max(0, width - 4), std::max(0, height - 60));
    m_tree->hide();
    auto& kit = platform::SkinKit::Instance();
    m_refresh = new QPushButton(QStringLiteral("重新刷新"), window);
    m_refresh->setGeometry(105, 280, 80, 26);
    kit.SkinWindow(m_refresh, platform::SkinKind::Button, QStringLiteral("Alertine_button"));
    m_refresh->setFixedSize(80, 26);
    QObject::connect(m_refresh, &QPushButton::clicked, window, [this] {
        // Zero is an even count, so HandleEvent may fill the tree from the next lists, and the
        // automatic retry is available again. The lobby does the loading: the button only asks for
        // it with Reload.
        m_fillCounter = 0;
        Raise(TreeEventType::Reload, nullptr, nullptr, true, false);
    });
    kit.SkinWindow(window, platform::SkinKind::DialogBackground, QStringLiteral("List_dialog"));
    m_label = new QLabel(QStringLiteral("正在下载游戏列表..."), window);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setGeometry(100, 100, 260, 20);
    kit.SkinWindow(m_label, platform::SkinKind::Static, QStringLiteral("static_blue_bold"));
    m_loading = new QLabel(QStringLiteral("载入中"), window);
    m_loading->setTextFormat(Qt::PlainText);
    kit.SkinWindow(m_loading, platform::SkinKind::Static, QStringLiteral("Loading_ani_small"));
    // The state is set before the layout because SetStatus gives the label its x position, and
    // Layout then keeps that x and sets only the y.
    SetStatus(StatusState::Loading);
    Layout(width, height);
    // A new skin colour: the icons are made again in it and the rows redrawn (their bars and
    // glyphs are skin pictures too).
    kit.AddColourListener(window, [this] {
        if (!m_tree)
            return;
        // Three steps: the recoloured icons are dropped, the new generation marks each row as out
        // of date, and the repaint runs RefreshShownRows, which fetches the icons again.
        m_tree->Skin().ForgetIconColours();
        ++m_generation;
        m_tree->viewport()->update();
    });
    window->show();
    return window;
}

void CLobbyTreeView::Layout(int cx, int cy)
{
    // The window can report a size before the tree exists. The label, the loading text and the
    // button are used below without a test, so Create has to make them before the window's size
    // changes again.
    if (!m_tree)
        return;
    // Leaves a margin of 2 at the right and at the bottom. With the tree at (2, 0), a window of
    // 200 x 500 gives it 196 x 498; a very small window gives 0 instead of a negative size.
    m_tree->setGeometry(m_tree->x(), m_tree->y(), std::max(0, cx - 2 - m_tree->x()), std::max(0, cy - 2 - m_tree->y()));
    // Two fifths down, by whole numbers: a height of 498 gives 99 * 2 = 198. The loading text and
    // the button share this spot, since SetStatus shows one of them at most; the label stands 30
    // above it.
    const int y = cy / 5 * 2;
    m_loading->move(cx / 2 - 72, y);
    m_refresh->move(cx / 2 - 30, y);
    m_label->move(m_label->x(), y - 30);
    if (m_window)
        m_window->update();
}

void CLobbyTreeView::SetStatus(StatusState state)
{
    // Kept even without a window, but Create begins with Loading whatever was set before it.
    m_status = state;
    if (!m_tree)
        return;
    // Each state sets the visibility of the label, the loading text, the button and the tree, so a
    // state can follow any other without leftovers.
    switch (state)
    {
    case StatusState::Loading:
        m_label->setText(QStringLiteral("正在下载游戏列表..."));
        // The texts differ in length, so each one gets its own x; the y belongs to Layout.
        m_label->move(85, m_label->y());
        m_label->show();
        m_loading->show();
        m_refresh->hide();
        m_tree->hide();
        break;
    case StatusState::Failed:
        m_label->setText(QStringLiteral("游戏列表下载失败，请重新刷新！"));
        m_label->move(50, m_label->y());
        m_label->show();
        m_loading->hide();
        m_refresh->show();
        m_tree->hide();
        break;
    case StatusState::Shown:
        m_tree->show();
        m_label->hide();
        m_loading->hide();
        m_refresh->hide();
        break;
    }
}

QWidget* CLobbyTreeView::GetHwnd() { return m_window; }

void CLobbyTreeView::Show(bool show)
{
    // Touches the tree alone, not the label, the loading text or the button, and leaves m_status
    // as it is.
    if (m_tree)
        m_tree->setVisible(show);
}

// ---- set-up and connection

void CLobbyTreeView::Init(ILobbyTreeSink* sink, IUnknownEx* lobby, int flag)
{
    // Items of an earlier use go first. The tree learns its owner and the program folder in Reset,
    // which happens only when Create has already run, so Create comes before Init.
    DeleteAllItems();
    if (m_tree)
        m_tree->Reset(this, m_programFolder);
    m_sink = sink;
    m_lobby = lobby;
    // The module is made once and kept through later calls of Init; a later call changes the sink,
    // the lobby and the settings, but does not start the module again.
    if (!m_module)
    {
        m_module = m_factory();
        if (m_module)
        {
            m_module->SetHost(lobby);
            m_module->Start(this, &m_server);
        }
        else
            LAND_LOG(platform::LogLevel::Error, "halvorin", "the lobby service module could not be made");
    }
    // The proxy and the server start afresh here, so SetNetwork has to come after Init: what it
    // had set before would be lost.
    m_proxy = tagProxyInfo{};
    m_server = tagServerInfo{};
    // The user's settings first, then the program folder's.
    const lobby::CClientConfig cfg(platform::FoldersOf(platform::Edition::Corvessa).config, m_programFolder);
    // With a lobby it is the lobby server. Without one the flag decides: odd negative values
    // choose the lobby server as well. -1 % 2 is -1, so -1 does; -2 and 1 do not and lead to the
    // test server's settings.
    const bool lobbyServer = lobby != nullptr || (flag < 0 && flag % 2 != 0);
    const std::string host = lobbyServer ? cfg.GetString("tree", "server", "127.0.0.1")
                                         : cfg.GetString("tree", "testServer", "127.0.0.1");
    const int port = lobbyServer ? cfg.GetInt("tree", "port", 8001) : cfg.GetInt("tree", "testPort", 9502);
    // A host name longer than 31 bytes is cut to fit the field with its zero.
    std::snprintf(m_server.host, sizeof m_server.host, "%s", host.c_str());
    m_server.port = port;
}

void CLobbyTreeView::SetNetwork(const tagProxyInfo* proxy, const tagServerInfo* server, IUnknownEx* lobby)
{
    // Used when Init was given no lobby: Lobby and Account prefer m_lobby and fall back to this
    // one.
    m_networkLobby = lobby;
    if (proxy)
    {
        m_proxy = *proxy;
        // The records come from the caller, and a field may be full without a zero. The last byte
        // is forced to zero because the module gets these fields as C strings.
        m_proxy.host[sizeof m_proxy.host - 1] = 0;
        m_proxy.user[sizeof m_proxy.user - 1] = 0;
        m_proxy.password[sizeof m_proxy.password - 1] = 0;
        if (m_module)
            m_module->SetProxy(m_proxy.host, m_proxy.port, m_proxy.user, m_proxy.password, m_proxy.type);
    }
    if (server)
    {
        m_server = *server;
        m_server.host[sizeof m_server.host - 1] = 0;
        // Only the low 16 bits are the port: 73537 is 65536 + 8001 and gives 8001.
        if (m_module)
            m_module->SetServer(m_server.host, static_cast<WORD>(m_server.port & 0xFFFF));
    }
}

int CLobbyTreeView::Refresh(bool reset)
{
    if (!m_module)
        return 0;
    // State 0 makes ConnectModule begin again with the direct connection; without a reset it goes
    // on from the way tried last.
    if (reset)
        m_proxyState = 0;
    TreeUser user;
    // Read anew at each refresh, 0 when nobody is logged in. The filling and the clicks go by this
    // number to decide whether a match shows its rooms, so a log-in takes effect there with the
    // next refresh.
    m_userId = ReadUser(user) ? user.userId : 0;
    ConnectModule();
    // Lists already on show stay visible while new ones are loaded; the loading state is only for
    // a tree that has not been filled yet.
    if (!m_listShown)
        SetStatus(StatusState::Loading);
    return 0;
}

void CLobbyTreeView::ConnectModule()
{
    // A proxy the user has set is used at each attempt. Otherwise successive calls alternate:
    // after a reset the first goes direct (0 to 1), the second tries the system's proxy (1 to 2),
    // the third goes direct again (2 to 1).
    if (m_proxy.type != 0)
    {
        m_module->SetProxy(m_proxy.host, m_proxy.port, m_proxy.user, m_proxy.password, m_proxy.type);
        m_proxyState = 3;
    }
    else if (m_proxyState == 1)
    {
        std::string host;
        int port = 0;
        // The answer counts only with a usable port. Otherwise the proxy is cleared in the module,
        // because the settings of an earlier attempt would still be in force there.
        const bool found = TXR::QueryProxyFromIE("http", host, port) == 3 && port >= 1 && port <= 65534;
        if (found)
            m_module->SetProxy(host.c_str(), port, "", "", 1);
        else
            m_module->SetProxy("", 0, "", "", 0);
        m_proxyState = 2;
    }
    else
    {
        m_module->SetProxy("", 0, "", "", 0);
        m_proxyState = 1;
    }
    // The server is passed on at each connection, so a host that Init has read from the settings
    // reaches the module too.
    m_module->SetServer(m_server.host, static_cast<WORD>(m_server.port & 0xFFFF));
    if (!m_module->Connect())
        LAND_LOG(platform::LogLevel::Warning, "halvorin", "lobby connect could not start");
}

ILobby* CLobbyTreeView::Lobby() const
{
    // Null when neither lobby is set or when the lobby does not know the interface; callers check
    // for it.
    IUnknownEx* lobby = m_lobby ? m_lobby : m_networkLobby;
    return lobby ? static_cast<ILobby*>(lobby->QueryInterface(&IID_ILobby, VER_ILobby)) : nullptr;
}

ITreeAccount* CLobbyTreeView::Account()
{
    // An account set from outside takes the place of the lobby's service. The lobby's own is made
    // at first use and looks the lobby up at each call, so it need not be made again when the
    // lobby changes.
    if (m_accountOverride)
        return m_accountOverride;
    if (!m_lobbyAccount)
        m_lobbyAccount = std::make_unique<LobbyAccount>([this] { return m_lobby ? m_lobby : m_networkLobby; });
    return m_lobbyAccount.get();
}

bool CLobbyTreeView::ReadUser(TreeUser& user)
{
    AccountRecord record{};
    // The record's first four bytes hold its size, for an account that reads the length from the
    // record it is given.
    const std::uint32_t size = kAccountRecordSize;
    std::memcpy(record.data(), &size, 4);
    if (!Account()->GetUserRecord(record))
        return false;
    user = TreeUserOf(record);
    return true;
}

// Asks the account service now, unlike m_userId, which holds the user found at the last Refresh.
bool CLobbyTreeView::IsLoggedIn() { return Account()->GetState() == kAccountLoggedIn; }

// ---- module events

void CLobbyTreeView::Post(ListEvent code, long value)
{
    // The queued function holds its own reference to the token, so it can check alive even after
    // the tree is gone; only then does it use this. The pending count goes up before posting and
    // down once the function has run, or below when it could not be posted.
    std::shared_ptr<Token> token = m_token;
    token->pending.fetch_add(1);
    const bool posted = Dispatcher().Post([this, token, code, value] {
        if (token->alive)
            HandleEvent(code, value);
        token->pending.fetch_sub(1);
    });
    if (!posted)
        token->pending.fetch_sub(1);
}

// The module's callbacks do no work themselves: each one becomes a ListEvent that HandleEvent
// treats later through the dispatcher. The host and port of a failed connection are not passed on.
void CLobbyTreeView::OnConnectFailed(const char*, WORD) { Post(ListEvent::ConnectFailed, 0); }
void CLobbyTreeView::OnListsReady(bool ok) { Post(ListEvent::ListsReady, ok ? 1 : 0); }
void CLobbyTreeView::OnOnlineChanged() { Post(ListEvent::OnlineChanged, 0); }
void CLobbyTreeView::OnNodeRoomsReady(int nodeId) { Post(ListEvent::RoomsReady, nodeId); }
void CLobbyTreeView::OnNodeRoomsFailed(int nodeId) { Post(ListEvent::RoomsFailed, nodeId); }
void CLobbyTreeView::OnListsCleared() { Post(ListEvent::ListsCleared, 0); }
void CLobbyTreeView::OnListEvent5(int value) { Post(ListEvent::Event5, value); }

void CLobbyTreeView::HandleEvent(ListEvent code, long value)
{
    if (!m_module)
        return;
    // Adopts the module's new lists before anything reads them. Node and configuration pointers
    // taken before this call may no longer be valid, which is why the code looks records up by id.
    m_module->SyncLists();
    // Forgotten with each event, so a game installed or removed in the meantime is found again on
    // disk the next time its row is computed.
    m_installed.clear();
    m_logos.clear();
    // Items show the counts of the lists adopted now, whichever event brought them: the rows in
    // sight are brought up to date here (a changed one is redrawn), the others when they are
    // painted; a fill computes every text itself.
    ++m_generation;
    // A fill needs an even count, game configurations and a root node. Lists without
    // configurations are not filled in, since the icons, the installed check and entering a room
    // depend on them.
    const bool refill = code == ListEvent::ListsReady && m_fillCounter % 2 == 0 &&
                        !m_module->GetGameConfigList()->empty() && m_module->GetRootNode();
    // Skipped before a fill and when the lists are cleared, as the rows in sight are about to be
    // deleted.
    if (code != ListEvent::ListsCleared && !refill)
        RefreshShownRows(true);
    switch (code)
    {
    case ListEvent::ListsReady: {
        if (refill)
        {
            const tagNodeList* root = m_module->GetRootNode();
            // The old items go before the new ones are attached; otherwise the nodes would appear
            // twice.
            DeleteAllItems();
            if (m_tree)
                Fill(*root, nullptr, false, 0);
            SetStatus(StatusState::Shown);
            // Not set back in HandleEvent: once lists have been shown, a load that brings nothing
            // usable leaves the tree as it is and does not switch to the failed state.
            m_listShown = true;
        }
        if (m_listShown)
        {
            if (m_tree && m_tree->GetRootItem(0))
                m_tree->scrollTo(m_tree->GetRootItem(0)->index(), QAbstractItemView::PositionAtTop);
            if (IsLoggedIn())
            {
                // The recent rooms are loaded before the lobby hears ListsShown, so quick entry
                // already knows them when the lobby acts on that event.
                TreeUser user;
                if (ReadUser(user) && user.userId != 0)
                    LoadRecentRooms(user.userId);
                Raise(TreeEventType::ListsShown, nullptr, nullptr, true, false);
            }
            if (m_tree)
                m_tree->ScrollToTop();
            return;
        }
        DeleteAllItems();
        SetStatus(StatusState::Failed);
        if (m_fillCounter < 2)
            Post(ListEvent::Retry, 0);
        // Counts the loads that ended without lists to show. Below 2 a Retry is posted, which asks
        // the lobby to reload; after that the user has to press the button, which sets the count
        // to 0.
        ++m_fillCounter;
        return;
    }
    case ListEvent::RoomsReady: {
        const int nodeId = static_cast<int>(value);
        HTREEITEM item = ItemOfNode(nodeId);
        HTREEITEM other = OtherItemOfNode(nodeId);
        if (m_tree)
        {
            // The placeholder and any older rooms go first, so the rooms are not listed twice. The
            // item itself stays, and its pointer remains good for the Fill below.
            m_tree->DeleteChildren(item);
            if (other != item)
                m_tree->DeleteChildren(other);
            m_indexDirty = true;
        }
        if (item)
            if (const tagNodeEntry* entry = m_module->FindNodeEntry(nodeId))
                Fill(entry->children, item, true, 1);
        // Quick entry had stopped because this area's rooms were not there. Now that they are, it
        // goes on with the same first candidate.
        if (m_quickWaiting && m_firstCandidate.id == nodeId)
        {
            m_quickWaiting = false;
            RunQuickEntry();
        }
        if (m_pendingQuickNode != 0 && m_pendingQuickNode == nodeId)
        {
            // Copied and cleared before the call, because QuickEnter stores its request in the
            // same two members again when the rooms are still missing.
            const int limit = m_pendingQuickLimit;
            m_pendingQuickNode = 0;
            m_pendingQuickLimit = 0;
            QuickEnter(nodeId, limit);
        }
        return;
    }
    case ListEvent::RoomsFailed: {
        const int nodeId = static_cast<int>(value);
        for (HTREEITEM item : {ItemOfNode(nodeId), OtherItemOfNode(nodeId)})
            if (HTREEITEM placeholder = m_tree ? m_tree->FindItem(kPlaceholderData, item ? static_cast<HTREEITEM>(item->child(0)) : nullptr) : nullptr)
                if (CTreeCtrlEx::ParentOf(placeholder) == item)
                    placeholder->setText(QStringLiteral("更新失败,请稍后再试试"));
        m_quickWaiting = false;
        return;
    }
    case ListEvent::ConnectFailed:
        SetStatus(StatusState::Failed);
        return;
    case ListEvent::Retry:
        Raise(TreeEventType::Reload, nullptr, nullptr, true, false);
        return;
    case ListEvent::Event5:
        m_module->OnListEvent(static_cast<int>(value), 0);
        return;
    case ListEvent::OnlineChanged:
        Raise(TreeEventType::OnlineChanged, nullptr, nullptr, true, false);
        return;
    case ListEvent::ListsCleared:
        DeleteAllItems();
        return;
    }
}

// ---- lookups

const std::unordered_map<int, CLobbyTreeView::ItemPair>& CLobbyTreeView::ItemIndex()
{
    // Built again only after the tree has changed. Code that adds or removes items must set
    // m_indexDirty, or the index keeps pointers to items that are gone.
    if (!m_indexDirty)
        return m_itemIndex;
    m_itemIndex.clear();
    m_indexDirty = false;
    if (!m_tree)
        return m_itemIndex;
    const int roots = m_tree->GetRootCount();
    for (int r = 0; r < roots; ++r)
    {
        std::vector<QStandardItem*> stack{m_tree->GetRootItem(r)};
        // Walks the tree with a stack of its own. Children are pushed last to first, so they come
        // off in the order shown, and first is the topmost item of a node. rest is the topmost one
        // below the second top-level item and on.
        while (!stack.empty())
        {
            auto* item = static_cast<CTreeItem*>(stack.back());
            stack.pop_back();
            ItemPair& pair = m_itemIndex[item->nodeId];
            if (!pair.first)
                pair.first = item;
            if (r > 0 && !pair.rest)
                pair.rest = item;
            for (int c = item->rowCount() - 1; c >= 0; --c)
                stack.push_back(item->child(c));
        }
    }
    return m_itemIndex;
}

HTREEITEM CLobbyTreeView::ItemOfNode(int nodeId)
{
    const auto& index = ItemIndex();
    const auto it = index.find(nodeId);
    if (it == index.end())
        return nullptr;
    // The item below the second top-level item and on; with a single top-level item the only one.
    return it->second.rest ? it->second.rest : it->second.first;
}

HTREEITEM CLobbyTreeView::OtherItemOfNode(int nodeId)
{
    // The topmost item of the node in the whole tree. It is the same item as ItemOfNode gives when
    // the node appears once, so callers compare the two before they treat both.
    const auto& index = ItemIndex();
    const auto it = index.find(nodeId);
    return it == index.end() ? nullptr : it->second.first;
}

const tagNodeInfo* CLobbyTreeView::NodeData(int nodeId, int parentId)
{
    return m_module ? m_module->GetNodeData(nodeId, parentId) : nullptr;
}

const tagNodeInfo* CLobbyTreeView::NodeOfItem(HTREEITEM item)
{
    if (!item)
        return nullptr;
    // A node can stand under more than one parent, so the record is asked for with the parent's
    // id; an item at the top level passes 0.
    HTREEITEM parent = CTreeCtrlEx::ParentOf(item);
    return NodeData(item->nodeId, parent ? parent->nodeId : 0);
}

bool CLobbyTreeView::IsInstalled(const tagGameConfig* config)
{
    // A node without a game has nothing to install and counts as installed.
    if (!config)
        return true;
    if (const auto it = m_installed.find(DWORD{config->GameID}); it != m_installed.end())
        return it->second;
    // The program lies in a folder named like itself, in lower case and without ".exe":
    // "Chess.exe" is looked for at chess/Chess.exe in the program folder. Only the folder is put
    // in lower case; the file keeps its spelling. A bare ".exe" is not shortened, as that would
    // leave no name.
    const std::string process = FieldText(config->ProcessName, sizeof config->ProcessName);
    std::string name = process;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    bool installed = false;
    if (platform::IsPlainFileName(name) && platform::IsPlainFileName(process))
    {
        const std::string path = platform::JoinPath(platform::JoinPath(m_programFolder, name), process);
        struct stat info{};
        // An ordinary file is not enough: it must be executable and carry a readable version, so a
        // partly copied game does not count as installed.
        installed = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0 &&
                    platform::ReadProgramVersion(path) != 0;
    }
    m_installed[DWORD{config->GameID}] = installed;
    return installed;
}

QPixmap CLobbyTreeView::IconOf(const tagNodeInfo* node, const tagGameConfig* config, bool installed)
{
    if (!m_tree)
        return {};
    TreeSkin& skin = m_tree->Skin();
    if (!node)
        return skin.IconPicture(kIconNoNode);
    // The order of these tests matters: a node without a game or configuration shows its own icon,
    // a game that is not installed shows the same sign at all its nodes, and a room shows its own
    // icon. The game's logo is left for the remaining nodes.
    if (node->GameID == 0 || !config)
        return skin.IconPicture(static_cast<int>(node->IconID));
    if (!installed)
        return skin.IconPicture(kIconNotInstalled);
    if (node->NodeType == kNodeTypeRoom)
        return skin.IconPicture(static_cast<int>(node->IconID));
    if (const auto it = m_logos.find(DWORD{config->GameID}); it != m_logos.end())
        return it->second;
    std::string name = FieldText(config->ProcessName, sizeof config->ProcessName);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    QPixmap logo;
    if (platform::IsPlainFileName(name))
        logo = skin.Picture(platform::JoinPath(platform::JoinPath(m_programFolder, name), "Logo.bmp"));
    // An empty picture is remembered too, so a missing logo is not looked for on disk for each
    // node of the game.
    m_logos.emplace(DWORD{config->GameID}, logo);
    return logo;
}

QString CLobbyTreeView::ItemText(const tagNodeInfo& node)
{
    // The last text made is kept for each node. The raw label bytes are compared, so the
    // conversion to Unicode runs again only when the server has sent a different label.
    Label& label = m_labels[DWORD{node.NodeID}];
    if (label.text.isNull() || std::memcmp(label.bytes.data(), node.Label, sizeof node.Label) != 0)
    {
        std::memcpy(label.bytes.data(), node.Label, sizeof node.Label);
        const std::string_view bytes(node.Label, ::strnlen(node.Label, sizeof node.Label));
        // Plain ASCII has the same bytes in Latin-1 and needs no code page conversion.
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        label.text = ascii ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
                           : platform::QStringFromGbk(bytes);
        // A null string means "not made yet" in the test above, so an empty label is stored as
        // empty but not null.
        if (label.text.isNull())
            label.text = QStringLiteral("");
        // The full text contained the old label, so it must be made again.
        label.itemText = QString();
    }
    const tagNodeOnline* online = m_module ? m_module->FindOnline(static_cast<int>(node.NodeID)) : nullptr;
    // Count and status show only when the node asks for them and there is something to show: a
    // count of 0 is left out. If either is true, online is not null, which the lines below rely
    // on.
    const bool people = node.bShowPeople && online && online->dwOnline > 0;
    const bool status = node.bShowStatus && online && online->Status[0] != 0;
    if (!people && !status)
        return label.text;
    // The same count and status as last time: the same text.
    if (!label.itemText.isNull() && label.people == people && label.status == status &&
        (!people || label.online == online->dwOnline) &&
        (!status || std::memcmp(label.statusBytes.data(), online->Status, sizeof online->Status) == 0))
        return label.itemText;
    // The whole text is at most 127 bytes of code page 936.
    const std::size_t labelBytes = ::strnlen(node.Label, sizeof node.Label);
    // Wide enough for the largest 32-bit count: " [4294967295]" is 13 characters and a zero.
    char count[16] = {};
    int countBytes = 0;
    if (people)
        countBytes = std::snprintf(count, sizeof count, " [%lu]", static_cast<unsigned long>(online->dwOnline));
    const std::size_t statusBytes = status ? ::strnlen(online->Status, sizeof online->Status) : 0;
    // The limit is in bytes of the code page, so the text is put together and cut there before it
    // is converted. For example, a 100-byte label, " [250]" with 6 bytes and a 30-byte status make
    // 136 and are cut to 127. This text is not kept in the cache.
    if (labelBytes + static_cast<std::size_t>(countBytes) + statusBytes > kMaxTextBytes)
    {
        std::string text(node.Label, labelBytes);
        text.append(count, static_cast<std::size_t>(countBytes));
        if (status)
            text.append(online->Status, statusBytes);
        return platform::QStringFromGbk(platform::GbkCut(text, kMaxTextBytes));
    }
    QString text;
    text.reserve(label.text.size() + countBytes + static_cast<qsizetype>(statusBytes));
    text += label.text;
    text += QLatin1String(count, countBytes);
    if (status)
        text += platform::QStringFromGbk(std::string_view(online->Status, statusBytes));
    // What the text was made from is stored with it; the comparison above needs each of these
    // values to know that the text still holds.
    label.people = people;
    label.status = status;
    label.online = online->dwOnline;
    std::memcpy(label.statusBytes.data(), online->Status, sizeof online->Status);
    label.itemText = text;
    return text;
}

int CLobbyTreeView::Raise(TreeEventType type, const tagNodeInfo* node, const tagGameConfig* config, bool installed,
                          bool quick)
{
    // Without a sink the answer is 0, which Enter takes as "not entered".
    if (!m_sink)
        return 0;
    // The event lives on the stack and its pointers are borrowed, so the sink may use them only
    // during the call.
    tagTreeEvent event;
    event.type = static_cast<std::int32_t>(type);
    event.node = node;
    event.configuration = config;
    event.installed = installed ? 1 : 0;
    event.quick = quick ? 1 : 0;
    return m_sink->OnTreeEvent(&event);
}

// ---- filling

void CLobbyTreeView::Fill(const tagNodeList& list, HTREEITEM parent, bool add, int depth)
{
    if (!m_tree)
        return;
    // FillInto collects here the items to be opened. They can be expanded only after AttachItems
    // has put them into the tree, hence the second loop at the end.
    m_expandAfterFill.clear();
    QList<QStandardItem*> items;
    if (add)
        FillInto(list, parent, items, depth);
    else
        for (const auto& entry : list)
        {
            // The list ends at the first entry without a record; what comes after it is not shown.
            if (!entry || !entry->pInfo)
                break;
            // A top entry gets no item; its children are the top level.
            const tagNodeInfo& node = *entry->pInfo;
            // A match without rooms, or with nobody logged in, adds nothing to the top level.
            if (node.NodeType == kNodeTypeMatch && (entry->children.empty() || m_userId == 0))
                continue;
            FillInto(entry->children, nullptr, items, depth + 1);
        }
    m_tree->AttachItems(parent, items);
    m_indexDirty = true;
    for (HTREEITEM item : m_expandAfterFill)
        m_tree->Expand(item, CTreeCtrlEx::ExpandCode::Expand);
    m_expandAfterFill.clear();
}

void CLobbyTreeView::FillInto(const tagNodeList& list, HTREEITEM parent, QList<QStandardItem*>& out, int depth)
{
    // Bounds the recursion for lists that are nested too deeply; whatever lies below is left out.
    if (depth >= kMaxWalkDepth)
        return;
    for (const auto& entry : list)
    {
        if (!entry || !entry->pInfo)
            break;
        const tagNodeInfo& node = *entry->pInfo;
        const tagGameConfig* config = m_module->FindGameConfig(static_cast<WORD>(node.GameID));
        const bool installed = IsInstalled(config);
        HTREEITEM item = m_tree->NewItem(ItemText(node), IconOf(&node, config, installed), node.TextColor,
                                         node.TextBkColor, node.nFontSize != 0, static_cast<int>(node.NodeID));
        // Marks the row as current, so the next paint does not compute its text and icon a second
        // time.
        item->generation = m_generation;
        out.push_back(item);
        // An empty node of the remaining types, such as an area, gets a placeholder child and can
        // therefore be opened. The click that opens it asks for the rooms; RoomsReady then
        // replaces the placeholder and RoomsFailed changes its text.
        if (entry->children.empty() && node.NodeType != kNodeTypeRoom &&
            !IsNodeType(node.NodeType, {kTypeCategory, kTypeEntry, kNodeTypeMatch}))
            m_tree->AddPlaceholder(item);
        // A match shows its rooms only to someone logged in; without any to show it has no "+"
        // (rooms that come later fill it as they do an area).
        if (node.NodeType == kNodeTypeMatch && (entry->children.empty() || m_userId == 0))
            continue;
        if (!entry->children.empty())
        {
            QList<QStandardItem*> children;
            // The children are built completely before they are attached to their parent, which is
            // itself not in the tree yet; the whole branch enters it with the top AttachItems in
            // Fill.
            FillInto(entry->children, item, children, depth + 1);
            m_tree->AttachItems(item, children);
            if (node.bExpand)
                m_expandAfterFill.push_back(item);
        }
    }
    (void)parent;
}

void CLobbyTreeView::RefreshShownRows(bool notify)
{
    if (!m_tree || !m_module)
        return;
    for (HTREEITEM item : m_tree->VisibleItems())
    {
        // Rows of the current generation are up to date, and a placeholder belongs to no node.
        if (!item || item->generation == m_generation || item->nodeId == kPlaceholderData)
            continue;
        // Set before the lookup, so a row whose node is gone is not looked up again at each paint.
        item->generation = m_generation;
        const tagNodeInfo* node = NodeOfItem(item);
        if (!node)
            continue;
        const tagGameConfig* config = m_module->FindGameConfig(static_cast<WORD>(node->GameID));
        const QString text = ItemText(*node);
        const QPixmap icon = IconOf(node, config, IsInstalled(config));
        // The hook before painting passes false and changes the row with SetItemQuietly;
        // HandleEvent passes true, so that a changed row is redrawn.
        if (notify)
            m_tree->UpdateItem(item, text, icon);
        else
            m_tree->SetItemQuietly(item, text, icon);
    }
}

void CLobbyTreeView::UpdateItem(HTREEITEM item, const tagNodeInfo& node)
{
    // A null item is normal here: the node may not be in the tree.
    if (!item || !m_tree)
        return;
    const tagGameConfig* config = m_module->FindGameConfig(static_cast<WORD>(node.GameID));
    item->generation = m_generation;
    m_tree->UpdateItem(item, ItemText(node), IconOf(&node, config, IsInstalled(config)));
}

void CLobbyTreeView::UpdateNodeItems(int nodeId)
{
    const tagNodeInfo* node = NodeData(nodeId);
    if (!node)
        return;
    HTREEITEM item = ItemOfNode(nodeId);
    HTREEITEM other = OtherItemOfNode(nodeId);
    UpdateItem(item, *node);
    if (other != item)
        UpdateItem(other, *node);
}

void CLobbyTreeView::DeleteAllItems()
{
    if (m_tree)
        m_tree->DeleteAllItems();
    // The index points to the deleted items, so it is emptied at once and not only marked.
    m_itemIndex.clear();
    m_indexDirty = true;
}

void CLobbyTreeView::ToggleItem(HTREEITEM item)
{
    if (m_tree)
        m_tree->Expand(item, CTreeCtrlEx::ExpandCode::Toggle);
}

int CLobbyTreeView::ShowGame(WORD gameId)
{
    if (!m_module || !m_tree)
        return 0;
    const tagGameConfig* config = m_module->FindGameConfig(gameId);
    // Cleared before the check: the lobby calls this when a game may just have been installed, and
    // the remembered answer would still say it is not.
    m_installed.clear();
    m_logos.clear();
    if (!config || !IsInstalled(config))
        return 0;
    for (const auto& [id, pair] : ItemIndex())
    {
        const tagNodeInfo* node = NodeData(id);
        if (!node || node->GameID != gameId)
            continue;
        // Updating changes texts and icons but adds or removes no items, so the index can be
        // walked meanwhile. A node with two items gets both redrawn.
        UpdateItem(pair.first, *node);
        if (pair.rest && pair.rest != pair.first)
            UpdateItem(pair.rest, *node);
    }
    return 0;
}

int CLobbyTreeView::Reserved(int nodeId, void* address, void* port, int)
{
    DWORD ip = 0;
    WORD p = 0;
    if (!m_module || !m_module->GetNodeServer(nodeId, &ip, &p))
        return 0;
    // Either target may be null. The values are copied as bytes, as the interface passes them as
    // untyped pointers; they are left alone when the answer is 0.
    if (address)
        std::memcpy(address, &ip, sizeof ip);
    if (port)
        std::memcpy(port, &p, sizeof p);
    return 1;
}

int CLobbyTreeView::GetOnlineCount(int nodeId)
{
    const tagNodeOnline* online = m_module ? m_module->FindOnline(nodeId == 0 ? 1 : nodeId) : nullptr;
    return online ? static_cast<int>(online->dwOnline) : 0;
}

bool CLobbyTreeView::GetNodeInfo(int nodeId, tagTreeNodeInfo* out)
{
    const tagNodeInfo* node = NodeData(nodeId);
    const tagGameConfig* config = node ? m_module->FindGameConfig(static_cast<WORD>(node->GameID)) : nullptr;
    if (!node || !config || !out)
        return false;
    out->node = node;
    out->configuration = config;
    return true;
}

char* CLobbyTreeView::GetNodePath(int nodeId, char* buf, int size, int parentId)
{
    if (!buf || size <= 0)
        return buf;
    // buf is input as well as output: it must hold the text that goes at the end, or be empty.
    // With "Room 3" in it, area "Area A" and game "Chess", it becomes "Area A > Room 3" and then
    // "Chess > Area A > Room 3".
    std::string text(buf, ::strnlen(buf, static_cast<std::size_t>(size)));
    const tagNodeInfo* node = NodeData(nodeId, parentId);
    // The depth bound ends the climb even when parent ids lead in a circle. An unknown parent ends
    // it too, and the path found so far is kept.
    for (int depth = 0; node && node->ParentID != 0 && depth < kMaxWalkDepth; ++depth)
    {
        const tagNodeInfo* parent = NodeData(static_cast<int>(node->ParentID));
        if (!parent)
            break;
        text = FieldText(parent->Label, sizeof parent->Label) + " > " + text;
        if (parent->GameID != 0)
            break;
        node = parent;
    }
    // Cut at the end, where the room's name stands, with one byte left for the zero.
    const std::string_view cut = platform::GbkCut(text, static_cast<std::size_t>(size - 1));
    std::memcpy(buf, cut.data(), cut.size());
    buf[cut.size()] = 0;
    return buf;
}

int CLobbyTreeView::GetGameNodeId(int nodeId)
{
    const tagNodeInfo* node = NodeData(nodeId);
    if (!node)
        return nodeId;
    // The search begins at the parent, so a node's own GameID is not looked at: a room that
    // carries one still leads to the game above it.
    for (int depth = 0; node->ParentID != 0 && depth < kMaxWalkDepth; ++depth)
    {
        node = NodeData(static_cast<int>(node->ParentID));
        if (!node)
            return 0;
        if (node->GameID != 0)
            return static_cast<int>(node->NodeID);
    }
    return 0;
}

// ---- clicks

int CLobbyTreeView::GetItemState(HTREEITEM item, int* hasGame, int* installed, int* quick, int* isMatch)
{
    // The outputs are written only when their value is known: without a node just hasGame is, and
    // installed needs a configuration. isMatch needs an installed game besides. Callers must give
    // their variables a value beforehand.
    const tagNodeInfo* node = NodeOfItem(item);
    if (!node)
    {
        if (hasGame)
            *hasGame = 0;
        return 0;
    }
    if (hasGame)
        *hasGame = node->GameID != 0 ? 1 : 0;
    if (quick)
        *quick = (node->Flags & kNodeFlagQuickEnter) ? 1 : 0;
    const tagGameConfig* config = m_module->FindGameConfig(static_cast<WORD>(node->GameID));
    if (config)
    {
        const bool ok = IsInstalled(config);
        if (installed)
            *installed = ok ? 1 : 0;
        if (isMatch && ok)
            *isMatch = node->NodeType == kNodeTypeMatch ? 1 : 0;
    }
    return 1;
}

void CLobbyTreeView::OnItemEvent(unsigned type, HTREEITEM item)
{
    if (!item || !m_module)
        return;
    const tagNodeInfo* node = NodeOfItem(item);
    const int nodeId = item->nodeId;
    // Event 0 opens or closes the row, tells the lobby and asks for the rooms. Event 2, further
    // down, enters rooms and games.
    if (type == 0)
    {
        // A row without a record only opens and closes.
        if (!node)
        {
            ToggleItem(item);
            return;
        }
        switch (node->NodeType)
        {
        case kTypeArea:
            ToggleItem(item);
            (void)m_module->GetNode(nodeId, true);
            return;
        case kNodeTypeRoom:
            UpdateNodeItems(nodeId);
            return;
        case kTypeGame:
        case kTypeCategory:
        case kTypeWeb:
        case kTypeEntry:
            ToggleItem(item);
            break;
        case kNodeTypeMatch:
            // Closed to someone who is not logged in, in line with FillInto, which adds no rooms
            // to a match then.
            if (m_userId != 0)
                ToggleItem(item);
            break;
        default:
            (void)m_module->GetNode(nodeId, true);
            return;
        }
        // Read before Raise: the lobby may cause the lists to change while it handles the event,
        // so node is not used after it.
        const DWORD nodeType = node->NodeType;
        const bool hasGame = node->GameID != 0;
        if (node->UrlID != 0 || hasGame)
        {
            const tagGameConfig* config = m_module->FindGameConfig(static_cast<WORD>(node->GameID));
            Raise(TreeEventType::Click, node, config, IsInstalled(config), false);
        }
        // Looks the record up again by its id and redraws the node's items with a fresh installed
        // state.
        if (hasGame)
            UpdateNodeItems(nodeId);
        if (nodeType != kTypeEntry)
            (void)m_module->GetNode(nodeId, true);
        return;
    }
    if (type != 2 || !node)
        return;
    const tagGameConfig* config = m_module->FindGameConfig(static_cast<WORD>(node->GameID));
    switch (node->NodeType)
    {
    case kTypeArea:
    case kTypeGame:
    case kTypeCategory:
        ToggleItem(item);
        break;
    case kNodeTypeRoom:
    case kTypeEntry:
        // A room whose game has no configuration cannot be entered, and the event has no effect.
        if (config)
            Enter(*node, *config, false);
        return;
    case kNodeTypeMatch:
        if (m_userId != 0)
            ToggleItem(item);
        break;
    default:
        return;
    }
    // The answer is not used: nothing is recorded as a recent room for these nodes. An area only
    // opens and closes.
    if (IsNodeType(node->NodeType, {kTypeGame, kTypeCategory, kNodeTypeMatch}) && node->GameID != 0 && config)
        Raise(TreeEventType::Enter, node, config, IsInstalled(config), false);
}

void CLobbyTreeView::Enter(const tagNodeInfo& room, const tagGameConfig& config, bool quick)
{
    // The records may go with the lists when the lobby answers: keep copies.
    const tagNodeInfo copy = room;
    // Only the answer 1 means that the lobby has entered the room; a refusal leaves the recent
    // rooms unchanged.
    if (Raise(TreeEventType::Enter, &room, &config, IsInstalled(&config), quick) != 1)
        return;
    tagRecentRoom recent;
    // GetNodePath puts the ancestors in front of what the buffer holds, so the room's own name
    // goes in first.
    std::snprintf(recent.path, sizeof recent.path, "%s", FieldText(copy.Label, sizeof copy.Label).c_str());
    GetNodePath(static_cast<int>(copy.NodeID), recent.path, sizeof recent.path, 0);
    const int gameNode = GetGameNodeId(static_cast<int>(copy.NodeID));
    // Without a game above it, the node stands for itself, so parentid is the key under which
    // RecordRecentRoom keeps one room per game.
    recent.parentid = gameNode != 0 ? gameNode : static_cast<int>(copy.NodeID);
    recent.Subarea = static_cast<int>(copy.ParentID);
    recent.roomid = static_cast<int>(copy.NodeID);
    recent.gameid = static_cast<int>(copy.GameID);
    RecordRecentRoom(recent);
}

// ---- quick entry

void CLobbyTreeView::ShowBox(const char* textUtf8)
{
    // Message boxes take code page 936; a text that cannot be converted becomes empty, and the box
    // still appears.
    const std::string caption = platform::Utf8ToGbk("快速进入提示").value_or(std::string());
    const std::string text = platform::Utf8ToGbk(textUtf8).value_or(std::string());
    ShowMessage(caption.c_str(), text.c_str(), nullptr, nullptr, 0, 0);
}

bool CLobbyTreeView::Meets(const tagNodeInfo& area, const TreeUser& user) const
{
    // Each of the three minimums must be reached, and a value equal to the minimum is enough.
    // Comparing as 64-bit signed numbers keeps a negative balance below an unsigned minimum.
    return user.currency >= static_cast<std::int64_t>(area.EnterCurrencyMin) &&
           static_cast<std::int64_t>(user.memberOrder) >= static_cast<std::int64_t>(area.EnterMemberOrder) &&
           user.experience >= area.EnterExpMin;
}

void CLobbyTreeView::RankCandidates(const tagNodeList& list, const TreeUser& user, Candidate& best, Candidate& second,
                                    int depth)
{
    if (depth >= kMaxWalkDepth)
        return;
    for (const auto& entry : list)
    {
        if (!entry || !entry->pInfo)
            break;
        const tagNodeInfo& node = *entry->pInfo;
        if (node.NodeType != kTypeGame && node.NodeType != kNodeTypeMatch)
            continue;
        // A node without the quick-entry flag is not a candidate itself, but its children may be;
        // a node with the flag is judged as a whole and not searched.
        if (!(node.Flags & kNodeFlagQuickEnter))
        {
            RankCandidates(entry->children, user, best, second, depth + 1);
            continue;
        }
        if (!Meets(node, user))
            continue;
        const Candidate candidate{static_cast<int>(node.NodeID), node.EnterExpMin};
        // Keeps the two areas with the highest required experience, a later one winning a tie.
        // Requirements of 10, 50 and 50 in this order leave the third as best and the second as
        // second.
        if (best.id == 0 || candidate.value >= best.value)
        {
            second = best;
            best = candidate;
        }
        else if (second.id == 0 || candidate.value >= second.value)
            second = candidate;
    }
}

void CLobbyTreeView::OnItemEnter(HTREEITEM item)
{
    const tagNodeInfo* node = NodeOfItem(item);
    if (!node)
        return;
    const tagGameConfig* config = m_module->FindGameConfig(static_cast<WORD>(node->GameID));
    if (!config)
        return;
    // The lobby is told with installed 0 and can offer the game; no room is chosen.
    if (!IsInstalled(config))
    {
        Raise(TreeEventType::Enter, node, config, false, false);
        return;
    }
    const bool quickGame = node->NodeType == kTypeGame && (node->Flags & kNodeFlagQuickEnter);
    if (!quickGame && node->NodeType != kNodeTypeMatch)
        return;
    if (!IsLoggedIn())
    {
        ShowBox("您还未登录，请先登录后再试！");
        return;
    }
    TreeUser user;
    if (!ReadUser(user))
        return;
    Candidate best, second;
    const int nodeId = static_cast<int>(node->NodeID);
    if (const tagNodeEntry* entry = m_module->FindNodeEntry(nodeId))
        RankCandidates(entry->children, user, best, second, 0);
    // The room the user last entered in this game comes before the ranking, provided its area
    // still exists and its conditions are met. The list holds one entry per game, so the first
    // match settles it.
    for (const tagRecentRoom& recent : m_recent)
    {
        if (recent.parentid != nodeId)
            continue;
        const tagNodeInfo* area = NodeData(recent.Subarea);
        if (area && Meets(*area, user))
            best = second = Candidate{recent.Subarea, area->EnterExpMin};
        break;
    }
    // A match is entered as itself, whatever the ranking found. A game without a suitable area
    // falls back to its own node, with no second candidate of its own finding.
    if (node->NodeType == kNodeTypeMatch)
        best.id = nodeId;
    else if (best.id == 0)
        best.id = nodeId;
    m_firstCandidate = best;
    m_secondCandidate = second;
    RunQuickEntry();
}

void CLobbyTreeView::RunQuickEntry()
{
    while (m_firstCandidate.id != 0)
    {
        // Tries the first candidate and, when it has no room, moves the second up. The loop ends
        // after two tries at the most, as the second place is emptied in the move.
        const PickResult result = PickRoom(m_firstCandidate.id);
        if (result == PickResult::Waiting)
        {
            // Both candidates stay as they are: RoomsReady for the first one calls this method
            // again.
            m_quickWaiting = true;
            return;
        }
        if (result != PickResult::NoRoom)
            break;
        if (m_secondCandidate.id == 0)
        {
            ShowBox("快速进入游戏失败！请手动点击游戏名称选择房间进入。");
            break;
        }
        m_firstCandidate = m_secondCandidate;
        m_secondCandidate = Candidate{};
    }
    // Reached whenever the search is over, so a later RoomsReady does not start it again.
    m_firstCandidate = m_secondCandidate = Candidate{};
    m_quickWaiting = false;
}

CLobbyTreeView::PickResult CLobbyTreeView::PickRoom(int areaId)
{
    const tagNodeInfo* area = NodeData(areaId);
    // A match is entered directly, without looking for a room in it.
    if (area && area->NodeType == kNodeTypeMatch)
    {
        if (const tagGameConfig* config = m_module->FindGameConfig(static_cast<WORD>(area->GameID)))
            Enter(*area, *config, true);
        return PickResult::Entered;
    }
    if (!ItemOfNode(areaId))
        return PickResult::NoRoom;
    // Null means the rooms are not there yet; the request is on its way and RoomsReady reports
    // them.
    const tagNodeEntry* entry = m_module->GetNode(areaId, true);
    if (!entry)
        return PickResult::Waiting;
    const tagNodeInfo* best = nullptr;
    long bestFree = 10000;
    for (const auto& child : entry->children)
    {
        if (!child || !child->pInfo)
            break;
        const tagNodeInfo& room = *child->pInfo;
        const tagRoomInfo* info = AsRoomInfo(&room);
        if (!info || !(room.Flags & kNodeFlagQuickEnter))
            continue;
        const tagNodeOnline* online = m_module->FindOnline(static_cast<int>(room.NodeID));
        // An unknown online count is taken as 0, so the room counts as empty.
        const long free = static_cast<long>(info->MaxPeople) - (online ? static_cast<long>(online->dwOnline) : 0);
        // Chooses the fullest room that still has at least 70 places. With 300 places each, 240
        // people leave 60 and the room is passed over; 200 people leave 100, which wins over a
        // room with 150 left.
        if (free > 69 && free < bestFree)
        {
            best = &room;
            bestFree = free;
        }
    }
    if (best)
    {
        if (const tagGameConfig* config = m_module->FindGameConfig(static_cast<WORD>(best->GameID)))
            Enter(*best, *config, true);
        return PickResult::Entered;
    }
    if (area && area->NodeType == kNodeTypeMatch)
        return PickResult::Stop;
    return PickResult::NoRoom;
}

int CLobbyTreeView::QuickEnter(int nodeId, int maxPeople)
{
    if (!m_module)
        return 0;
    HTREEITEM item = ItemOfNode(nodeId);
    const tagNodeEntry* entry = item ? m_module->GetNode(nodeId, true) : nullptr;
    if (!item || !entry)
    {
        // The request waits until RoomsReady comes for this node. There is one place for it, so a
        // newer request replaces an older one.
        m_pendingQuickNode = nodeId;
        m_pendingQuickLimit = maxPeople;
        return 0;
    }
    std::vector<const tagNodeInfo*> rooms;
    for (const auto& child : entry->children)
    {
        if (!child || !child->pInfo)
            break;
        const tagNodeInfo& room = *child->pInfo;
        if (room.NodeType != kNodeTypeRoom)
            continue;
        const tagNodeOnline* online = m_module->FindOnline(static_cast<int>(room.NodeID));
        // The limit itself is excluded: with maxPeople 100, a room with 99 people qualifies and
        // one with 100 does not.
        if ((online ? static_cast<long>(online->dwOnline) : 0) < maxPeople)
            rooms.push_back(&room);
    }
    if (rooms.empty())
        return 0;
    const std::size_t children = entry->children.size();
    // The first draw is over all children, and a number beyond the suitable rooms leads to a
    // second draw among those alone. With 10 children and 3 suitable rooms, 0 to 2 choose directly
    // and 3 to 9 draw again. children is not 0, since rooms has entries.
    std::size_t r = static_cast<std::size_t>(m_random()) % children;
    const tagNodeInfo* taken = r < rooms.size() ? rooms[r] : nullptr;
    if (!taken)
        taken = rooms[static_cast<std::size_t>(m_random()) % rooms.size()];
    if (const tagGameConfig* config = m_module->FindGameConfig(static_cast<WORD>(taken->GameID)))
        Enter(*taken, *config, true);
    return 0;
}

// ---- recent rooms

std::string CLobbyTreeView::RecentRoomFile(int userId) const
{
    // The folder already ends with a slash, as LoadRecentRooms sets it.
    return m_recentFolder + std::to_string(userId) + "_record";
}

void CLobbyTreeView::LoadRecentRooms(int userId)
{
    if (userId == 0)
        return;
    ILobby* lobby = Lobby();
    const char* local = lobby ? lobby->GetLocalDataPath() : nullptr;
    if (!local || !*local)
        return;
    const std::string folder = platform::JoinPath(local, "log");
    if (!platform::CreateFolders(folder, 0700))
        LAND_LOG(platform::LogLevel::Warning, "halvorin", "cannot make %s", folder.c_str());
    // Before the folder and the user are replaced: SaveRecentRooms writes to the file these two
    // members name.
    if (m_recentUser != 0 && m_recentUser != userId)
        SaveRecentRooms();
    m_recentFolder = folder + "/";
    m_recentUser = userId;
    m_recent.clear();
    // A user without a file, such as one who has entered no room yet, begins with an empty list.
    const auto doc = platform::LoadIniFile(RecentRoomFile(userId));
    if (!doc)
        return;
    // The number comes from a file that may have been changed by hand, so it is brought into the
    // range from 0 to kMaxRecentRooms.
    const int count = std::clamp(doc->GetInt("lastenterroom", "roomcount", 0), 0, static_cast<int>(kMaxRecentRooms));
    for (int i = 0; i < count; ++i)
    {
        tagRecentRoom room;
        const std::string n = std::to_string(i);
        room.parentid = doc->GetInt("lastenterroom", "parentid" + n, 0);
        room.roomid = doc->GetInt("lastenterroom", "roomid" + n, 0);
        room.gameid = doc->GetInt("lastenterroom", "gameid" + n, 0);
        room.Subarea = doc->GetInt("lastenterroom", "Subarea" + n, 0);
        const std::string path = doc->GetString("lastenterroom", "path" + n, "");
        // One byte shorter than the field, whose bytes start as zeros, so the path stays
        // terminated.
        const std::string_view cut = platform::GbkCut(path, sizeof room.path - 1);
        std::memcpy(room.path, cut.data(), cut.size());
        m_recent.push_back(room);
    }
}

void CLobbyTreeView::RecordRecentRoom(const tagRecentRoom& room)
{
    // One room per game: a new one replaces the older entry with the same parentid and goes to the
    // front. The argument must not be an element of m_recent, as erase would move or destroy it
    // before it is inserted.
    const auto same = std::find_if(m_recent.begin(), m_recent.end(),
                                   [&](const tagRecentRoom& r) { return r.parentid == room.parentid; });
    if (same != m_recent.end())
        m_recent.erase(same);
    m_recent.insert(m_recent.begin(), room);
    if (m_recent.size() > kMaxRecentRooms)
        m_recent.resize(kMaxRecentRooms);
    // Written at each change, so the file is current when LoadRecentRooms reads it again for the
    // same user.
    SaveRecentRooms();
}

void CLobbyTreeView::SaveRecentRooms() const
{
    // Nothing is written before a user's list has been loaded, as there is no folder or file name
    // until then.
    if (m_recentUser == 0 || m_recentUser == -1 || m_recentFolder.empty())
        return;
    std::string text = "[lastenterroom]\nroomcount=" + std::to_string(m_recent.size()) + "\n";
    for (std::size_t i = 0; i < m_recent.size(); ++i)
    {
        const tagRecentRoom& r = m_recent[i];
        const std::string n = std::to_string(i);
        std::string path = FieldText(r.path, sizeof r.path);
        // A line break in a name would end the entry early and turn the rest into a line of its
        // own.
        std::replace(path.begin(), path.end(), '\n', ' ');
        std::replace(path.begin(), path.end(), '\r', ' ');
        text += "parentid" + n + "=" + std::to_string(r.parentid) + "\n";
        text += "roomid" + n + "=" + std::to_string(r.roomid) + "\n";
        text += "gameid" + n + "=" + std::to_string(r.gameid) + "\n";
        text += "Subarea" + n + "=" + std::to_string(r.Subarea) + "\n";
        text += "path" + n + "=" + path + "\n";
    }
    // Readable for the user alone. A failure is only logged: the rooms stay in memory and the next
    // change tries to write them again.
    if (!platform::WriteFileAtomic(RecentRoomFile(m_recentUser), text, 0600))
        LAND_LOG(platform::LogLevel::Warning, "halvorin", "recent rooms not saved");
}

} // namespace halvorin
