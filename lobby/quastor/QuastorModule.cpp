/*
 * Keeps the lobby's game list, node tree, sign-up servers and online counts, filled from cache
 * files, server packets and downloaded list files. Lists live in snapshots that are replaced, not
 * edited: PublishLocked puts a changed copy in m_latest, and lookups read m_adopted, which
 * SyncLists brings up to date on the client's thread. Requests pass through SendRequest, which
 * sends on a live link or queues and has the worker connect. A packet is handled under m_lock and
 * leaves its file writes, sends and sink calls in an Effects, which RunEffects carries out after
 * the lock is released. Connect needs Start and SetServer first.
 */
#include "lobby/quastor/QuastorModule.h"

#include "lobby/quastor/ListCache.h"
#include "lobby/quastor/ListTree.h"
#include "lobby/quastor/LobbySettings.h"
#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace quastor
{

namespace
{

constexpr const char* kLog = "quastor";
constexpr int kRecvBuffer = 51200;

// The socket library, loaded once per path for the life of the process (other module objects
// may still use it when one is released, so it is never unloaded).
TXR::IWirrandFactory* LoadSocketLibrary(const std::string& given)
{
    static std::mutex lock;
    static std::map<std::string, TXR::IWirrandFactory*> loaded;
    std::string path = given;
    if (path.empty())
    {
        // Without a given path the library is looked for beside the binary that holds this
        // function: /opt/lobby/mod.so gives /opt/lobby/libWirrand.so. If the name has no slash,
        // rfind gives npos and npos + 1 wraps to 0, so the bare library name is left to dlopen's
        // own search.
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&LoadSocketLibrary), &info) == 0 || !info.dli_fname)
            return nullptr;
        std::string self = info.dli_fname;
        path = self.substr(0, self.rfind('/') + 1) + "libWirrand.so";
    }
    // Held across dlopen and the factory call, so two modules starting at once cannot both load
    // the same path and make two factories.
    std::lock_guard hold(lock);
    if (auto it = loaded.find(path); it != loaded.end())
        return it->second;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        LAND_LOG(platform::LogLevel::Error, kLog, "cannot load %s: %s", path.c_str(), ::dlerror());
        return nullptr;
    }
    auto factory = reinterpret_cast<WirrandFactoryFn>(::dlsym(library, "WirrandFactory"));
    TXR::IWirrandFactory* made = factory ? factory() : nullptr;
    if (!made)
    {
        LAND_LOG(platform::LogLevel::Error, kLog, "%s gives no socket factory", path.c_str());
        return nullptr;
    }
    // Successes alone are remembered; after a failure a later call tries the path again.
    loaded[path] = made;
    return made;
}

// The state before any list is known. The lookups dereference configs, root and signUps unchecked,
// so these must be objects even when empty; online is left unset, which FindOnline takes as no
// counts yet.
std::shared_ptr<const ListSnapshot> EmptyLists()
{
    auto lists = std::make_shared<ListSnapshot>();
    lists->configs = std::make_shared<tagGameConfigList>();
    lists->root = EmptyTree();
    lists->signUps = std::make_shared<std::map<DWORD, SignUpServer>>();
    return lists;
}

// An empty path, which PathOf gives while there is no cache folder, counts as a missing file. The
// cap bounds how much of a damaged or foreign file is taken in.
bool ReadCache(const std::string& path, std::size_t cap, std::vector<std::uint8_t>& bytes)
{
    return !path.empty() && platform::ReadFileCapped(path, bytes, cap);
}

// Silent when no record was refused, so a warning here means that the tree holds fewer nodes than
// the list did.
void LogBuild(const char* what, const BuildReport& r)
{
    if (r.duplicates || r.tooDeep || r.orphans || r.foreign || r.overLimit)
        LAND_LOG(platform::LogLevel::Warning, kLog,
                 "%s: %zu placed; refused %zu duplicate, %zu too deep, %zu without parent, %zu of another node, "
                 "%zu over the limit",
                 what, r.placed, r.duplicates, r.tooDeep, r.orphans, r.foreign, r.overLimit);
}

// Belongs to the thread, not to one module object. CallSink raises it around the call, and Stop
// reads it to learn whether it runs inside a sink call, where waiting for that call to end would
// block for good.
thread_local int t_sinkDepth = 0; // sink calls under way on this thread

// The records of the tree that are not rooms, as the node cache holds them.
std::vector<tagRoomInfo> NonRoomRecords(const tagNodeEntry* root)
{
    // Rooms are left out because they come and go per node and have cache files of their own. The
    // digest of the node cache is taken over this same selection, so loading rooms into the tree
    // does not change it.
    std::vector<tagRoomInfo> kept;
    if (root)
        WalkTree(root,
                 [&kept](const tagNodeEntry& entry)
                 {
                     if (entry.pInfo && entry.pInfo->NodeType != kNodeTypeRoom)
                     {
                         // The tree builder takes room-sized records, so the node part is copied
                         // into one whose room fields are zero.
                         tagRoomInfo record{};
                         record.Node = *entry.pInfo;
                         kept.push_back(record);
                     }
                 });
    return kept;
}

} // namespace

// Members are initialised in the order the class declares them, not in the order written here:
// m_options must be declared before m_clock, and m_latest before m_adopted, since each second one
// reads the first.
CQuastor::CQuastor(QuastorOptions options)
    : m_options(std::move(options)),
      m_clock(m_options.clock ? *m_options.clock : platform::SteadyClock::Instance()),
      m_latest(EmptyLists()), m_adopted(m_latest)
{
    m_listFiles = std::make_unique<CDownLoadList>(*this);
}

// The order matters. m_destroying goes up first, under the lock, so that packets, posted actions
// and sink calls arriving from now on turn back; then the timer and the downloads end, then the
// worker, and last the socket the worker was using.
CQuastor::~CQuastor()
{
    {
        std::lock_guard hold(m_lock);
        m_destroying = true;
        m_actions.clear();
    }
    if (m_timer)
        m_timer->Stop();
    m_listFiles->Shutdown();
    // A connect under way is woken by the close; the worker then finds nothing left to do.
    for (int i = 0; i < 100; ++i)
    {
        // Repeated because the worker may enter its connect just after one Close. A hundred rounds
        // with a bound of 100 ms each make about ten seconds before the final StopAndWait.
        if (m_client)
            m_client->Close(false);
        if (m_worker.StopAll(std::chrono::milliseconds(100)))
            break;
    }
    m_worker.StopAndWait();
    // DoConnect and SendNow use m_client without holding m_lock, so the socket may go only after
    // the worker has ended. It is handed back to the factory that made it.
    if (m_client)
        m_factory->DestroySocket(m_client);
    m_client = nullptr;
}

// Both interfaces are answered with the IQuastorV2 pointer; IUnknownEx is its base, so one address
// serves both. The method adds no reference.
void* CQuastor::QueryInterface(const GUID* iid, DWORD version)
{
    if (IsInterfaceMatch(iid, version, IID_IQuastorV2, VER_IQuastorV2) ||
        IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
        return static_cast<IQuastorV2*>(this);
    return nullptr;
}

// Runs one call on the sink with no module lock held, so the sink may call back into the module.
// The call is counted in m_sinkCalls under the same lock that reads m_sink: a Stop on another
// thread either clears the pointer before it is read here or sees the count and waits.
template <class F> void CQuastor::CallSink(F&& call)
{
    ILobbyServiceSink* sink = nullptr;
    {
        std::lock_guard hold(m_sinkMutex);
        if (!m_sink)
            return;
        sink = m_sink;
        ++m_sinkCalls;
    }
    {
        // The count is already raised here, so a destroyed module skips the call but still falls
        // through to the decrement below; returning early would leave Stop waiting forever.
        std::lock_guard hold(m_lock);
        if (m_destroying)
            sink = nullptr;
    }
    if (sink)
    {
        ++t_sinkDepth;
        // An exception must not get past this point, or the thread's depth and m_sinkCalls would
        // stay one too high.
        try
        {
            call(sink);
        }
        catch (...)
        {
            LAND_LOG(platform::LogLevel::Error, kLog, "a sink call threw; ignored");
        }
        --t_sinkDepth;
    }
    std::lock_guard hold(m_sinkMutex);
    if (--m_sinkCalls == 0)
        m_sinkIdle.notify_all();
}

// Callers hold m_lock, which guards m_cacheFolder. No separator is added, so the folder has to
// bring its own. An empty result means that caching is off.
std::string CQuastor::PathOf(const std::string& name) const
{
    return m_cacheFolder.empty() ? std::string() : m_cacheFolder + name;
}

std::string CQuastor::GetCacheFolder() const
{
    std::lock_guard hold(m_lock);
    return m_cacheFolder;
}

// Returns shared ownership, so the caller can go on reading this snapshot while newer ones are
// published.
std::shared_ptr<const ListSnapshot> CQuastor::GetLatestLists() const
{
    std::lock_guard hold(m_lock);
    return m_latest;
}

// Call with m_lock held. The copy is shallow: the lists a change does not assign stay shared with
// the previous snapshot, whose readers notice nothing. A change must therefore put a new list in
// place and not alter the one it finds.
void CQuastor::PublishLocked(const std::function<void(ListSnapshot&)>& change)
{
    auto next = std::make_shared<ListSnapshot>(*m_latest);
    change(*next);
    m_latest = std::move(next);
}

// ---- IQuastorV2 ------------------------------------------------------------------------------

void CQuastor::SetHost(IUnknownEx* lobby)
{
    // Belongs before Start, which reads the caches from the folder set here. When the lobby is
    // null or its settings cannot be read, the folder stays empty and the module works without
    // caches.
    std::string folder;
    LobbySettings settings;
    if (lobby && ReadLobbySettings(lobby, settings))
    {
        folder = settings.cacheFolder;
        if (m_options.readLobbyConfig)
        {
            m_options.versionUrl = settings.versionUrl;
            m_options.noteFirst = settings.noteFirst;
            m_options.noteSecond = settings.noteSecond;
            m_options.onlineRefresh = std::chrono::seconds(settings.onlineRefreshSeconds);
        }
    }
    if (!folder.empty() && !(platform::CreateFolders(folder, 0700) &&
                             platform::CreateFolders(folder + kRoomCacheFolder, 0700)))
    {
        // If either folder cannot be made, caching is given up as a whole; the empty name then
        // makes PathOf return empty paths, so reads and writes are both skipped.
        LAND_LOG(platform::LogLevel::Warning, kLog, "cache folder %s cannot be made; no caches", folder.c_str());
        folder.clear();
    }
    {
        std::lock_guard hold(m_lock);
        m_cacheFolder = folder;
    }
    m_listFiles->SetFolder(folder);
}

// Files are read and decoded outside m_lock, and whatever proved valid is published in one step. A
// bad file on one side does not hold back the other: with a good node cache and a bad
// configuration cache the tree is shown, but bothValid stays false.
void CQuastor::LoadCaches(bool& bothValid)
{
    bothValid = false;
    std::string configPath, nodePath, signUpPath;
    {
        std::lock_guard hold(m_lock);
        configPath = PathOf(kConfigCacheName);
        nodePath = PathOf(kNodeCacheName);
        signUpPath = PathOf(kSignUpCacheName);
    }
    if (configPath.empty())
        return;
    std::vector<std::uint8_t> bytes;
    std::string why;
    std::optional<ConfigCache> config;
    if (ReadCache(configPath, kConfigCacheMax, bytes))
    {
        config = DecodeConfigCache(bytes, why);
        if (!config)
        {
            LAND_LOG(platform::LogLevel::Warning, kLog, "%s not used (%s); deleted", configPath.c_str(), why.c_str());
            ::unlink(configPath.c_str());
        }
    }
    std::optional<NodeCache> node;
    if (ReadCache(nodePath, kNodeCacheMax, bytes))
    {
        node = DecodeNodeCache(bytes, why);
        if (!node)
            LAND_LOG(platform::LogLevel::Warning, kLog, "%s not used (%s)", nodePath.c_str(), why.c_str());
    }
    std::shared_ptr<const tagNodeEntry> root;
    std::map<DWORD, SignUpServer> signUps;
    // The version to compare with the server's announcement. It starts as the node cache's own
    // digest and gives way to the one in the companion file, which is what the server had
    // announced when the pair was written.
    std::optional<ListVersion> announcedNode;
    if (node)
    {
        BuildReport report;
        root = BuildTree(node->records, report);
        LogBuild("node cache", report);
        announcedNode = node->version;
        // The node cache's version is passed along because the pair was written with it as their
        // common key. Without a usable companion the tree is still taken, with no sign-up servers.
        if (ReadCache(signUpPath, kSignUpCacheMax, bytes))
            if (auto companion = DecodeSignUpCache(bytes, node->version))
            {
                signUps = std::move(companion->servers);
                announcedNode = companion->announced;
            }
    }
    std::lock_guard hold(m_lock);
    PublishLocked(
        [&](ListSnapshot& lists)
        {
            if (config)
                lists.configs = std::make_shared<tagGameConfigList>(std::move(config->configs));
            if (root)
            {
                lists.root = root;
                lists.signUps = std::make_shared<std::map<DWORD, SignUpServer>>(std::move(signUps));
            }
        });
    // Moving the records out above leaves the optional set, so its version can still be read here.
    if (config)
        m_configVersion = config->version;
    // With this version in place, a server that announces the same one is not asked for the node
    // list again.
    if (node)
        m_nodeVersion = announcedNode;
    bothValid = config && node;
}

// Returns 1 even when the socket library or client is missing: the cached lists remain usable, and
// Connect then returns false. The socket and the timer are made once and kept over a later Stop
// and Start.
int CQuastor::Start(ILobbyServiceSink* sink, const void*)
{
    if (!sink)
        return 0;
    {
        std::lock_guard hold(m_sinkMutex);
        m_sink = sink;
    }
    bool valid = false;
    LoadCaches(valid);
    bool report = false;
    {
        // The flag lets the report from the caches happen once, and it is left out if online
        // counts came first, since that arrival has its own OnListsReady. The decision is made
        // under the lock, the call after it.
        std::lock_guard hold(m_lock);
        if (valid && !m_onlineCame && !m_readyFromCache)
            report = m_readyFromCache = true;
    }
    if (report)
        CallSink([](ILobbyServiceSink* s) { s->OnListsReady(true); });
    // Comes after the caches are loaded and reported, so a missing socket library does not keep
    // them from the client.
    if (!m_client)
    {
        m_factory = LoadSocketLibrary(m_options.socketLibrary);
        if (!m_factory)
            return 1;
        m_client = static_cast<TXR::TcpClientInterface*>(m_factory->CreateSocket(1));
        if (!m_client)
        {
            LAND_LOG(platform::LogLevel::Error, kLog, "the socket library gave no client");
            return 1;
        }
        const TXR::TcpClientParam param{&m_linkSink, kRecvBuffer};
        if (m_client->Init(&param) != 0)
            LAND_LOG(platform::LogLevel::Error, kLog, "the client socket refused its settings");
    }
    if (!m_timer)
    {
        m_timer = std::make_unique<TXR::Timer>(m_clock);
        if (!m_timer->Start())
            LAND_LOG(platform::LogLevel::Error, kLog, "the timer thread cannot be started");
    }
    return 1;
}

int CQuastor::Stop(int)
{
    {
        // Clearing the pointer first means that no new sink call can begin while this waits for
        // the ones under way. The wait releases m_sinkMutex, which CallSink needs to count itself
        // out.
        std::unique_lock hold(m_sinkMutex);
        m_sink = nullptr;
        // A sink call on another thread ends before the sink may go; one on this thread (the
        // sink stopping the module from inside a call) cannot be waited for.
        if (t_sinkDepth == 0)
            m_sinkIdle.wait(hold, [this] { return m_sinkCalls == 0; });
    }
    std::lock_guard hold(m_lock);
    // Both snapshots are replaced, so pointers that lookups handed out earlier end here as well,
    // not at the next SyncLists.
    m_latest = EmptyLists();
    m_adopted = m_latest;
    m_receivedConfigs.clear();
    m_pendingNodes.clear();
    m_pendingSignUps.clear();
    m_pendingRooms.clear();
    m_onlineWork.clear();
    // The lists are gone, so their versions go too: the next link fetches what the caches lack.
    m_configVersion.reset();
    m_nodeVersion.reset();
    return 1;
}

// Without a socket the settings are dropped, not stored, so this has to follow a Start that made
// the client.
void CQuastor::SetProxy(const char* host, int port, const char* user, const char* password, int type)
{
    if (m_client)
        m_client->SetProxy(host, port, user, password, type);
}

// A null host becomes an empty one, and a longer host is cut: of 40 bytes the first 31 are kept.
// The values are copied under the lock because the worker reads them in DoConnect; a link already
// up is not affected.
void CQuastor::SetServer(const char* host, WORD port)
{
    std::lock_guard hold(m_lock);
    const std::string_view given = host ? host : "";
    m_host = std::string(given.substr(0, std::min<std::size_t>(given.size(), 31)));
    m_port = port;
    m_serverSet = true;
}

// Starts over: counts are withdrawn, both lists become not final, and room requests of the old
// link are reported as failed. The connect itself runs on the worker, so true means that an
// attempt was started, not that it succeeded.
bool CQuastor::Connect()
{
    std::vector<int> failed;
    std::string versionUrl;
    {
        std::lock_guard hold(m_lock);
        if (!m_serverSet || !m_client)
            return false;
        m_onlineCame = false;
        m_configFinal = false;
        m_nodeFinal = false;
        // Must be cleared before the Close below, whose report would otherwise pass HandleLinkLost
        // as the failure of a live attempt.
        m_attemptLive = false; // the old link goes quietly
        m_linkUp = false;
        // Taken out under the lock and reported after it, so a request is reported as failed once
        // even if the link's thread is handling a loss at the same moment.
        failed.swap(m_roomRequests);
        PublishLocked([](ListSnapshot& lists) { lists.online = nullptr; });
        versionUrl = m_options.versionUrl;
    }
    m_client->Close(false);
    for (int id : failed)
        CallSink([id](ILobbyServiceSink* s) { s->OnNodeRoomsFailed(id); });
    PostAction(Action::Connect);
    if (m_timer)
        (void)m_timer->SetTimer(1, 1, static_cast<UINT>(m_options.onlineRefresh.count()), &m_linkSink);
    if (!versionUrl.empty() && !m_listFiles->QueueVersionFile(versionUrl))
        LAND_LOG(platform::LogLevel::Warning, kLog, "the list files' version file %s is not fetched",
                 versionUrl.c_str());
    return true;
}

// Compares the 32-bit GameID with a 16-bit id and gives the first match. The pointer leads into
// the adopted snapshot, which keeps the list alive.
const tagGameConfig* CQuastor::FindGameConfig(WORD gameId)
{
    for (const tagGameConfig& c : *m_adopted->configs)
        if (c.GameID == gameId)
            return &c;
    return nullptr;
}

const tagGameConfigList* CQuastor::GetGameConfigList()
{
    return m_adopted->configs.get();
}

const tagNodeEntry* CQuastor::FindNodeEntry(int nodeId)
{
    return FindEntry(m_adopted->root.get(), nodeId);
}

const tagNodeList* CQuastor::GetRootNode()
{
    const tagNodeEntry* top = FindEntry(m_adopted->root.get(), 1);
    return top ? &top->children : nullptr;
}

const tagNodeInfo* CQuastor::GetNodeData(int nodeId, int)
{
    const tagNodeEntry* entry = FindEntry(m_adopted->root.get(), nodeId);
    return entry ? entry->pInfo : nullptr;
}

// Null has two causes: no counts since the last Connect, or counts that do not mention this node.
const tagNodeOnline* CQuastor::FindOnline(int nodeId)
{
    if (!m_adopted->online)
        return nullptr;
    const auto it = m_adopted->online->find(static_cast<DWORD>(nodeId));
    return it == m_adopted->online->end() ? nullptr : &it->second;
}

// Null, not an empty map, while the snapshot has no counts.
const tagOnlineMap* CQuastor::GetOnlineMap()
{
    return m_adopted->online.get();
}

void CQuastor::OnListEvent(int, int) {}

// Dropping the old snapshot may free it, and with it the records that earlier lookups returned.
// Lookups read m_adopted without the lock, so this has to run on the same thread as they do.
void CQuastor::SyncLists()
{
    std::lock_guard hold(m_lock);
    m_adopted = m_latest;
}

// Either output may be null when the caller does not want it; both are left untouched when the
// node has no entry.
bool CQuastor::GetNodeServer(int nodeId, DWORD* address, WORD* port)
{
    const auto it = m_adopted->signUps->find(static_cast<DWORD>(nodeId));
    if (it == m_adopted->signUps->end())
        return false;
    if (address)
        *address = it->second.address;
    if (port)
        *port = it->second.port;
    return true;
}

const tagNodeEntry* CQuastor::GetNode(int nodeId, bool fetchRooms)
{
    // An entry is returned only if the adopted tree already shows children. Rooms loaded below go
    // into m_latest, so this call still returns null: the client hears OnNodeRoomsReady, calls
    // SyncLists and gets the entry on its next GetNode.
    const tagNodeEntry* entry = FindEntry(m_adopted->root.get(), nodeId);
    if (!entry || !entry->pInfo)
        return nullptr;
    if (!entry->children.empty())
        return entry;
    if (!fetchRooms || entry->pInfo->NodeType == kNodeTypeRoom)
        return nullptr;
    std::string cachePath;
    bool ask = false;
    {
        std::lock_guard hold(m_lock);
        // A request under way is not repeated, so expanding the same node twice sends one packet.
        if (std::find(m_roomRequests.begin(), m_roomRequests.end(), nodeId) != m_roomRequests.end())
            return nullptr;
        // The id is written unsigned, so -1 names the file 4294967295; CompleteRooms and
        // ApplyRoomFile form the same name when they write.
        cachePath = PathOf(std::string(kRoomCacheFolder) + "/" + std::to_string(static_cast<DWORD>(nodeId)));
        // Before the online counts the cache file is the one source tried. Afterwards the server
        // is asked even if the cache answers, and its reply replaces the cached rooms.
        ask = m_onlineCame;
        if (ask)
            m_roomRequests.push_back(nodeId);
    }
    bool loaded = false;
    std::vector<std::uint8_t> bytes;
    if (ReadCache(cachePath, kRoomCacheMax, bytes))
    {
        const std::vector<tagRoomInfo> records = DecodeRoomCache(bytes);
        BuildReport report;
        tagNodeList children = BuildChildren(records, static_cast<DWORD>(nodeId), report);
        LogBuild("room cache", report);
        if (!children.empty())
        {
            std::lock_guard hold(m_lock);
            // Works from m_latest, not from the adopted tree, so lists published since the last
            // SyncLists are not undone. The result is null when the node is no longer in the
            // newest tree, and the cached rooms are then dropped.
            if (auto root = ReplaceChildren(m_latest->root, nodeId, std::move(children)))
            {
                PublishLocked([&root](ListSnapshot& lists) { lists.root = std::move(root); });
                loaded = true;
            }
        }
    }
    if (loaded)
        CallSink([nodeId](ILobbyServiceSink* s) { s->OnNodeRoomsReady(nodeId); });
    if (ask)
        SendRequest(LOBBY_MAIN_GET_NODE_ROOMS, static_cast<DWORD>(nodeId));
    return nullptr;
}

// ---- link ------------------------------------------------------------------------------------

void CQuastor::PostAction(Action action)
{
    // Queues work for the link worker and starts it when idle. m_workerBusy is set under the same
    // lock as the push, so of several callers one starts the worker and the rest rely on its loop.
    bool start = false;
    {
        std::lock_guard hold(m_lock);
        if (m_destroying)
            return;
        // One waiting Connect serves everybody, since the requests behind it lie in m_queued.
        // Other actions may be queued more than once.
        if (action == Action::Connect && std::find(m_actions.begin(), m_actions.end(), action) != m_actions.end())
            return;
        m_actions.push_back(action);
        if (!m_workerBusy)
            start = m_workerBusy = true;
    }
    if (start && m_worker.Start() != 0)
    {
        LAND_LOG(platform::LogLevel::Error, kLog, "the link worker cannot be started");
        // The flag was raised for a worker that does not exist; left up, no later post would try
        // to start one and WaitWorkerIdle would run to its limit.
        std::lock_guard hold(m_lock);
        m_workerBusy = false;
        m_actions.clear();
        m_workerIdle.notify_all();
    }
}

// Takes actions in order until none is left, then ends; the next PostAction starts it anew.
int CQuastor::RunWorker()
{
    for (;;)
    {
        Action action;
        {
            std::lock_guard hold(m_lock);
            // The empty check and the clearing of m_workerBusy share one lock, so an action is
            // either seen here or finds the worker idle and starts it. None can be stranded in
            // between.
            if (m_actions.empty() || m_destroying)
            {
                m_actions.clear();
                m_workerBusy = false;
                m_workerIdle.notify_all();
                return 0;
            }
            action = m_actions.front();
            m_actions.pop_front();
        }
        // One failed action is logged and the loop goes on, so m_workerBusy still gets cleared at
        // the end.
        try
        {
            switch (action)
            {
            case Action::Connect:
                DoConnect();
                break;
            case Action::IdleClose:
                if (m_client)
                    m_client->Close(true);
                // Sets the refresh timer again after the close. When a later Online action finds
                // the link down, SendRequest queues it and posts a Connect, which brings the link
                // back.
                if (m_timer)
                    (void)m_timer->SetTimer(1, 1, static_cast<UINT>(m_options.onlineRefresh.count()), &m_linkSink);
                break;
            case Action::Online:
                SendRequest(LOBBY_MAIN_GET_ONLINE, 0);
                break;
            }
        }
        catch (const std::exception& e)
        {
            LAND_LOG(platform::LogLevel::Error, kLog, "link worker: %s", e.what());
        }
    }
}

// Runs on the worker and blocks while the socket connects. The lock is taken for the checks and
// released around the socket calls, so conditions are tested again after the close.
void CQuastor::DoConnect()
{
    std::string host;
    WORD port = 0;
    {
        std::lock_guard hold(m_lock);
        if (m_destroying || !m_client)
            return;
        if (m_linkUp)
            return; // a request raced with the connect that has just come up; it was sent or flushed
    }
    // A link that is coming up is left to finish; one that is ending is settled first, so that
    // its last close report arrives before the new attempt counts and cannot end that attempt
    // (a failed send reports a close, and the link's thread reports it again as it ends).
    const bool up = m_client->GetState() == 2;
    if (!up)
        m_client->Close(false);
    {
        // The link may have come up, or the module begun to end, while the close ran unlocked.
        // m_attemptLive is raised here, before Connect, because a failure can be reported from
        // inside that call and HandleLinkLost ignores it otherwise.
        std::lock_guard hold(m_lock);
        if (m_destroying || m_linkUp)
            return;
        host = m_host;
        port = m_port;
        m_connecting = true;
        m_attemptLive = true;
    }
    const int result = up ? 0 : m_client->Connect(host.c_str(), port);
    {
        std::lock_guard hold(m_lock);
        m_connecting = false;
    }
    if (result == -1)
    {
        // The socket has reported the failure through OnConnect(0) already; the lists that the
        // caches hold can be shown now.
        CallSink([](ILobbyServiceSink* s) { s->OnListsReady(true); });
    }
}

// False when the bound passes first. Both places that clear m_workerBusy signal m_workerIdle, the
// end of RunWorker and a failed start in PostAction.
bool CQuastor::WaitWorkerIdle(std::chrono::milliseconds bound)
{
    std::unique_lock hold(m_lock);
    return m_workerIdle.wait_for(hold, bound, [this] { return !m_workerBusy && m_actions.empty(); });
}

// Takes m_lock itself, so call it without the lock. The link state is read and the request queued
// in one step: OnConnect, which flushes the queue under the same lock, cannot slip between them
// and leave a request behind.
void CQuastor::SendRequest(WORD main, DWORD ext, WORD sub, std::vector<std::uint8_t> body)
{
    Request request{main, ext, sub, std::move(body)};
    bool now = false;
    {
        std::lock_guard hold(m_lock);
        if (m_destroying || !m_client)
            return;
        now = m_linkUp;
        if (!now)
            m_queued.push_back(std::move(request));
    }
    if (now)
        SendNow(request, false);
    else
        PostAction(Action::Connect);
}

// Expects a link that was up a moment ago and holds no lock. A failed send is logged and not
// queued again. The flag chooses the trace text and nothing else.
void CQuastor::SendNow(const Request& request, bool flushed)
{
    PacketHeader header;
    header.MainCmd = request.main;
    header.SubCmd = request.sub;
    header.ExtCmd = request.ext;
    LAND_LOG(platform::LogLevel::Trace, kLog, "%s Quastor MainCmd %u ExtCmd %u",
             flushed ? "Connect List Send" : "CQuastor::Send OnLine Send", request.main, request.ext);
    if (m_client->Send(header, request.body.empty() ? nullptr : request.body.data(),
                       static_cast<int>(request.body.size())) < 0)
        LAND_LOG(platform::LogLevel::Warning, kLog, "request %u not sent", request.main);
    // Sets the idle timer anew with each send, so the idle period is counted from the latest
    // request.
    if (m_timer)
        (void)m_timer->SetTimer(0, 0, static_cast<UINT>(m_options.idleClose.count()), &m_linkSink);
}

// Code 2 is a link that came up and code 1 a connect already running; other codes are failures.
void CQuastor::OnConnect(int code)
{
    if (code == 2)
    {
        std::deque<Request> sends;
        {
            std::lock_guard hold(m_lock);
            if (m_destroying)
                return;
            m_linkUp = true;
            m_attemptLive = true;
            // A new link starts every list afresh.
            m_receivedConfigs.clear();
            m_pendingNodes.clear();
            m_pendingSignUps.clear();
            m_pendingRooms.clear();
            m_announcedConfig.reset();
            m_announcedNode.reset();
            m_nodeCompact = false;
            // Until the counts have come, a link begins with the two version questions and earlier
            // queued requests are dropped. Once they have come, a reopened link skips that
            // exchange and sends what was waiting, such as a refresh or a room request.
            if (!m_onlineCame)
            {
                m_queued.clear();
                sends.push_back({LOBBY_MAIN_GET_CONFIG_VERSION, 0, 0, {}});
                sends.push_back({LOBBY_MAIN_GET_NODE_VERSION, 0, 0, {}});
            }
            else
            {
                sends.swap(m_queued);
            }
        }
        for (const Request& r : sends)
            SendNow(r, r.main != LOBBY_MAIN_GET_CONFIG_VERSION && r.main != LOBBY_MAIN_GET_NODE_VERSION);
        return;
    }
    if (code == 1)
    {
        LAND_LOG(platform::LogLevel::Info, kLog, "a connect is under way already");
        return;
    }
    // The loss is handled before the Close, so a close report caused by it finds m_attemptLive
    // already false and is not counted twice.
    HandleLinkLost(true);
    if (m_client)
        m_client->Close(false);
}

void CQuastor::OnClose(int)
{
    HandleLinkLost(false);
}

// Common end of a failed connect and a closed link. m_attemptLive lets the first report of an
// attempt through and stops the later ones.
void CQuastor::HandleLinkLost(bool connectFailure)
{
    std::vector<int> failed;
    bool reportConnect = false;
    std::string host;
    WORD port = 0;
    {
        std::lock_guard hold(m_lock);
        if (m_destroying || !m_attemptLive)
            return; // reported already, or a link given up on purpose
        m_attemptLive = false;
        m_linkUp = false;
        m_queued.clear();
        failed.swap(m_roomRequests);
        // Before the counts came, a loss is reported either way. Afterwards a plain close is
        // quiet, and a failed reconnect is reported only when no room request explains it: with
        // node 7 waiting, the sink gets OnNodeRoomsFailed(7) and no OnConnectFailed.
        reportConnect = !m_onlineCame || (connectFailure && failed.empty());
        host = m_host;
        port = m_port;
    }
    for (int id : failed)
        CallSink([id](ILobbyServiceSink* s) { s->OnNodeRoomsFailed(id); });
    if (reportConnect)
        CallSink([&](ILobbyServiceSink* s) { s->OnConnectFailed(host.c_str(), port); });
}

// The low 16 bits of the key choose the timer: 1 is the refresh of the counts, 0 the idle close.
// The socket work is posted to the worker and not done on the timer's thread.
bool CQuastor::OnTimer(DWORD key, DWORD, UINT)
{
    switch (key & 0xFFFF)
    {
    case 1:
        PostAction(Action::Online);
        return true;
    case 0:
        PostAction(Action::IdleClose);
        return false;
    default:
        return false;
    }
}

// ---- packets ---------------------------------------------------------------------------------

int CQuastor::OnRecv(const PacketHeader* header, const void* body, int bodyLen)
{
    if (!header || !body || bodyLen <= 0)
        return -1; // every server packet carries a body
    // An exception while handling, such as a failed allocation, costs this packet and does not
    // travel into the socket library.
    try
    {
        HandlePacket(*header, std::span(static_cast<const std::uint8_t*>(body), static_cast<std::size_t>(bodyLen)));
    }
    catch (const std::exception& e)
    {
        LAND_LOG(platform::LogLevel::Error, kLog, "packet %u/%u dropped: %s", header->MainCmd, header->SubCmd,
                 e.what());
    }
    return 0;
}

// Changes the lists under m_lock and notes in the Effects what must happen outside it. For 213
// that is: build and publish the tree, unlock, then write the caches, send the next request and
// call the sink.
void CQuastor::HandlePacket(const PacketHeader& header, std::span<const std::uint8_t> body)
{
    Effects e;
    {
        std::lock_guard hold(m_lock);
        if (m_destroying)
            return;
        switch (header.MainCmd)
        {
        case LOBBY_MAIN_CONFIG_VERSION:
            OnConfigVersion(body, e);
            break;
        case LOBBY_MAIN_CONFIG_LIST:
        case LOBBY_MAIN_CONFIG_LIST_END:
            // Set by a version that differs from ours and cleared when the list completes. The
            // check also protects CompleteConfigList, which dereferences it.
            if (!m_announcedConfig)
            {
                LAND_LOG(platform::LogLevel::Warning, kLog, "configuration records not asked for; ignored");
                break;
            }
            AddConfigs(ReadGameConfigs(body, kMaxConfigs));
            if (header.MainCmd == LOBBY_MAIN_CONFIG_LIST_END)
                CompleteConfigList(e);
            break;
        case LOBBY_MAIN_NODE_VERSION:
            OnNodeVersion(body, e);
            break;
        case LOBBY_MAIN_NODE_LIST:
        case LOBBY_MAIN_NODE_LIST_END:
            if (!m_announcedNode)
            {
                LAND_LOG(platform::LogLevel::Warning, kLog, "node records not asked for; ignored");
                break;
            }
            AddNodes(ReadNodeInfos(body, kMaxNodes));
            if (header.MainCmd == LOBBY_MAIN_NODE_LIST_END)
                CompleteNodeList(false, e);
            break;
        case LOBBY_MAIN_ONLINE_LIST:
        case LOBBY_MAIN_ONLINE_LIST_END:
            for (const tagNodeOnline& o : ReadNodeOnlines(body, kMaxNodes))
            {
                // At the limit new ids are refused, but ids already present are still updated.
                // DWORD{...} makes a copy for the key, because the field of a packed record may be
                // unaligned and the map takes its key by reference.
                if (m_onlineWork.size() < kMaxNodes || m_onlineWork.count(DWORD{o.NodeID}))
                    m_onlineWork[DWORD{o.NodeID}] = o;
                LAND_LOG(platform::LogLevel::Trace, kLog, "Quastor NodeId:%u People:%u", o.NodeID, o.dwOnline);
            }
            if (header.MainCmd == LOBBY_MAIN_ONLINE_LIST_END)
                CompleteOnline(e);
            break;
        case LOBBY_MAIN_NODE_ROOMS:
            AddRooms(ReadRoomInfos(body, kMaxRoomsPerNode));
            break;
        case LOBBY_MAIN_NODE_ROOMS_END:
        {
            // The last packet can carry rooms too; CompleteRooms adds them before it closes the
            // list.
            const auto last = ReadRoomInfos(body, kMaxRoomsPerNode);
            CompleteRooms(static_cast<int>(header.ExtCmd), last, e);
            break;
        }
        default:
            OnCompactForm(header, body, e);
            break;
        }
    }
    RunEffects(e);
}

// Compares the server's 32 bytes with the version of the list held. Equal: the list is final
// without a download. Different: the version is remembered as announced, which opens the gate for
// the records, and the list is requested. A shorter body is ignored.
void CQuastor::OnConfigVersion(std::span<const std::uint8_t> body, Effects& e)
{
    if (body.size() < kVersionSize)
        return;
    ListVersion v;
    std::memcpy(v.data(), body.data(), kVersionSize);
    if (m_configVersion && *m_configVersion == v)
    {
        MarkFinal(true, m_nodeCompact, e);
        return;
    }
    m_announcedConfig = v;
    m_receivedConfigs.clear();
    e.sends.push_back({LOBBY_MAIN_GET_CONFIG_LIST, 0, 0, {}});
}

void CQuastor::OnNodeVersion(std::span<const std::uint8_t> body, Effects& e)
{
    if (body.size() < kVersionSize)
        return;
    ListVersion v;
    std::memcpy(v.data(), body.data(), kVersionSize);
    if (m_nodeVersion && *m_nodeVersion == v)
    {
        // The list is not sent in this case, so its form stays unknown and the plain one is
        // assumed; the counts are then asked for with command 207.
        MarkFinal(false, false, e);
        return;
    }
    // The sign-up servers are collected beside the nodes and must start empty with them, or those
    // of an abandoned list would join the new one.
    m_announcedNode = v;
    m_pendingNodes.clear();
    m_pendingSignUps.clear();
    e.sends.push_back({LOBBY_MAIN_GET_NODE_LIST, 0, 0, {}});
}

// Adds what still fits below the limit: with 1000 held and 50 arriving, 24 are kept and 26
// refused. The min keeps the unsigned subtraction from wrapping.
void CQuastor::AddConfigs(std::vector<tagGameConfig> configs)
{
    const std::size_t room = kMaxConfigs - std::min(kMaxConfigs, m_receivedConfigs.size());
    if (configs.size() > room)
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "%zu configurations beyond %zu refused", configs.size() - room,
                 kMaxConfigs);
        configs.resize(room);
    }
    m_receivedConfigs.insert(m_receivedConfigs.end(), configs.begin(), configs.end());
}

// Same rule as AddConfigs, with kMaxNodes: 65500 held leaves room for 36 more.
void CQuastor::AddNodes(std::vector<tagRoomInfo> nodes)
{
    const std::size_t room = kMaxNodes - std::min(kMaxNodes, m_pendingNodes.size());
    if (nodes.size() > room)
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "%zu nodes beyond %zu refused", nodes.size() - room, kMaxNodes);
        nodes.resize(room);
    }
    m_pendingNodes.insert(m_pendingNodes.end(), nodes.begin(), nodes.end());
}

// Called with m_lock held when a list needs no more packets. The two lists may finish in either
// order; the call that completes the pair queues the request for the counts, and `before` keeps
// later calls from queueing it again. `compact` matters for the node list alone.
void CQuastor::MarkFinal(bool config, bool compact, Effects& e)
{
    const bool before = m_configFinal && m_nodeFinal;
    if (config)
        m_configFinal = true;
    else
    {
        m_nodeFinal = true;
        m_nodeCompact = compact;
    }
    if (before || !m_configFinal || !m_nodeFinal)
        return;
    // Both lists are final: ask for the online counts (or tell a server of the variable-length
    // forms that the nodes are loaded, which it answers with the counts).
    if (m_nodeCompact)
        e.sends.push_back({LOBBY_MAIN_CLIENT_NOTE, 0, LOBBY_SUB_NODES_LOADED,
                           MakeNoteBody(m_options.noteFirst, m_options.noteSecond)});
    else
        e.sends.push_back({LOBBY_MAIN_GET_ONLINE, 0, 0, {}});
}

// Requires m_announcedConfig. The version goes to commitConfig and becomes m_configVersion after
// the cache is written, not here, so a failed write leaves the old version and the list is fetched
// again on a later version exchange.
void CQuastor::CompleteConfigList(Effects& e)
{
    auto configs = std::make_shared<tagGameConfigList>(std::move(m_receivedConfigs));
    // A moved-from vector has no promised content, so it is emptied explicitly for the next list.
    m_receivedConfigs.clear();
    PublishLocked([&configs](ListSnapshot& lists) { lists.configs = configs; });
    if (!m_cacheFolder.empty())
        e.writes.push_back({PathOf(kConfigCacheName), EncodeConfigCache(*m_announcedConfig, *configs)});
    e.commitConfig = m_announcedConfig;
    m_announcedConfig.reset();
    MarkFinal(true, m_nodeCompact, e);
}

// Requires m_announcedNode. The whole tree is replaced, including rooms loaded below the old one,
// so the client is told with OnListsCleared before OnListsReady.
void CQuastor::CompleteNodeList(bool compact, Effects& e)
{
    BuildReport report;
    std::shared_ptr<const tagNodeEntry> root = BuildTree(m_pendingNodes, report);
    LogBuild("node list", report);
    auto signUps = std::make_shared<std::map<DWORD, SignUpServer>>(std::move(m_pendingSignUps));
    m_pendingNodes.clear();
    m_pendingSignUps.clear();
    PublishLocked(
        [&](ListSnapshot& lists)
        {
            lists.root = root;
            lists.signUps = signUps;
        });
    if (!m_cacheFolder.empty())
    {
        // The node cache carries the digest of its own records so that it reads back; the
        // announced version, which may cover the sign-up addresses as well, goes in its companion.
        const ListVersion own = MakeVersion(NodeListDigest(NonRoomRecords(root.get())));
        e.writes.push_back({PathOf(kNodeCacheName), EncodeNodeCache(own, root.get())});
        e.writes.push_back({PathOf(kSignUpCacheName), EncodeSignUpCache(own, *m_announcedNode, *signUps)});
    }
    e.commitNode = m_announcedNode;
    m_announcedNode.reset();
    MarkFinal(false, compact, e);
    e.listsCleared = true;
    e.listsReady = true;
}

// Copies the collected counts and keeps m_onlineWork, so a later list overwrites the nodes it
// names and the others keep their last count. The first list since Connect is reported as
// OnListsReady, later ones as OnOnlineChanged.
void CQuastor::CompleteOnline(Effects& e)
{
    auto online = std::make_shared<tagOnlineMap>(m_onlineWork);
    PublishLocked([&online](ListSnapshot& lists) { lists.online = online; });
    if (!m_onlineCame)
    {
        m_onlineCame = true;
        e.listsReady = true;
    }
    else
    {
        e.onlineChanged = true;
    }
}

// Sorts rooms to their parents by ParentID, as a 221 packet's handler passes no node id. Rooms
// whose parent has no open request are counted and dropped, and rooms beyond kMaxRoomsPerNode for
// one parent are dropped without a message.
void CQuastor::AddRooms(std::span<const tagRoomInfo> rooms)
{
    std::size_t foreign = 0;
    for (const tagRoomInfo& room : rooms)
    {
        const int parent = static_cast<int>(room.Node.ParentID);
        if (std::find(m_roomRequests.begin(), m_roomRequests.end(), parent) == m_roomRequests.end())
        {
            ++foreign;
            continue;
        }
        auto& pending = m_pendingRooms[parent];
        if (pending.size() < kMaxRoomsPerNode)
            pending.push_back(room);
    }
    if (foreign)
        LAND_LOG(platform::LogLevel::Warning, kLog, "%zu rooms of nodes not asked for; ignored", foreign);
}

void CQuastor::CompleteRooms(int nodeId, std::span<const tagRoomInfo> last, Effects& e)
{
    const auto request = std::find(m_roomRequests.begin(), m_roomRequests.end(), nodeId);
    if (request == m_roomRequests.end())
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "rooms of node %d not asked for; ignored", nodeId);
        return;
    }
    // Must come before the request is erased, since AddRooms accepts rooms only for nodes that are
    // still in m_roomRequests.
    AddRooms(last);
    m_roomRequests.erase(std::find(m_roomRequests.begin(), m_roomRequests.end(), nodeId));
    // The index creates an empty list when no room came. The node then gets no children and is
    // still reported as ready, so an empty answer ends the request like any other.
    std::vector<tagRoomInfo> records = std::move(m_pendingRooms[nodeId]);
    m_pendingRooms.erase(nodeId);
    BuildReport report;
    tagNodeList children = BuildChildren(records, static_cast<DWORD>(nodeId), report);
    LogBuild("rooms", report);
    // Encoded before the children are moved into the tree on the next line.
    std::vector<std::uint8_t> cache = m_cacheFolder.empty() ? std::vector<std::uint8_t>() : EncodeRoomCache(children);
    auto root = ReplaceChildren(m_latest->root, nodeId, std::move(children));
    if (!root)
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "rooms of node %d, which is no longer in the tree", nodeId);
        e.roomsFailed.push_back(nodeId);
        return;
    }
    PublishLocked([&root](ListSnapshot& lists) { lists.root = std::move(root); });
    if (!m_cacheFolder.empty())
        e.writes.push_back(
            {PathOf(std::string(kRoomCacheFolder) + "/" + std::to_string(static_cast<DWORD>(nodeId))), std::move(cache)});
    e.roomsReady.push_back(nodeId);
}

// Chooses by SubCmd. A list is complete when `remaining` equals `count`: heads of 500/200, 300/200
// and 100/100 carry 500 records, and the third one closes the list. Records read before a cut in a
// packet are kept.
void CQuastor::OnCompactForm(const PacketHeader& header, std::span<const std::uint8_t> body, Effects& e)
{
    switch (header.SubCmd)
    {
    case LOBBY_SUB_CONFIG_LIST:
    {
        if (!m_announcedConfig)
        {
            LAND_LOG(platform::LogLevel::Warning, kLog, "configuration records not asked for; ignored");
            return;
        }
        // Requires the same announced version as the fixed form and fills the same vector, so both
        // forms end in CompleteConfigList.
        auto packet = ReadCompactConfigs(body);
        if (!packet.complete)
            LAND_LOG(platform::LogLevel::Warning, kLog, "configuration packet cut short after %zu records",
                     packet.records.size());
        AddConfigs(std::move(packet.records));
        if (packet.headOk && packet.head.IsLast())
            CompleteConfigList(e);
        return;
    }
    case LOBBY_SUB_NODE_LIST:
    {
        if (!m_announcedNode)
        {
            LAND_LOG(platform::LogLevel::Warning, kLog, "node records not asked for; ignored");
            return;
        }
        auto packet = ReadCompactNodes(body);
        if (!packet.complete)
            LAND_LOG(platform::LogLevel::Warning, kLog, "node packet cut short after %zu records",
                     packet.records.size());
        std::vector<tagRoomInfo> nodes;
        nodes.reserve(packet.records.size());
        for (const CompactNode& node : packet.records)
        {
            nodes.push_back(node.record);
            // Kept apart from the node records, which have no field for it, and published with the
            // tree by CompleteNodeList. If an id repeats, the later address wins.
            if (node.signUp && m_pendingSignUps.size() < kMaxNodes)
                m_pendingSignUps[DWORD{node.record.Node.NodeID}] = *node.signUp;
            if (node.otherItems)
                LAND_LOG(platform::LogLevel::Trace, kLog, "%u房间扩展信息..", node.record.Node.NodeID);
        }
        AddNodes(std::move(nodes));
        // Passing true makes MarkFinal answer with the 501/504 note in place of a request for the
        // counts.
        if (packet.headOk && packet.head.IsLast())
            CompleteNodeList(true, e);
        return;
    }
    case LOBBY_SUB_CHILD_NODES:
    {
        // Parsed for the trace line; the records do not enter the tree.
        const auto packet = ReadCompactNodes(body);
        LAND_LOG(platform::LogLevel::Trace, kLog, "child nodes: %u remaining, %zu in this packet",
                 packet.head.remaining, packet.records.size());
        return;
    }
    case LOBBY_SUB_NODE_ONLINE:
    {
        auto packet = ReadCompactOnlines(body);
        for (const tagNodeOnline& o : packet.records)
            if (m_onlineWork.size() < kMaxNodes || m_onlineWork.count(DWORD{o.NodeID}))
                m_onlineWork[DWORD{o.NodeID}] = o;
        if (packet.headOk && packet.head.IsLast())
            CompleteOnline(e);
        return;
    }
    default:
        LAND_LOG(platform::LogLevel::Info, kLog, "packet %u/%u ignored", header.MainCmd, header.SubCmd);
        return;
    }
}

// Call without m_lock, which SendRequest and CallSink take themselves. The order is files,
// versions, requests, sink calls: a version is committed after the files it stands for, and a
// cleared tree is announced before the lists are called ready.
void CQuastor::RunEffects(Effects& e)
{
    bool written = true;
    for (const Effects::FileWrite& write : e.writes)
    {
        if (!platform::WriteFileAtomic(write.path, write.bytes, 0600))
        {
            written = false;
            LAND_LOG(platform::LogLevel::Warning, kLog, "cache %s not written: %s", write.path.c_str(),
                     std::strerror(errno));
        }
    }
    if (e.commitConfig || e.commitNode)
    {
        // One flag covers the writes of this Effects. If the node cache is written but its
        // companion is not, m_nodeVersion keeps its old value.
        std::lock_guard hold(m_lock);
        // Without a cache folder the version is kept for this process only.
        if (written && e.commitConfig)
            m_configVersion = e.commitConfig;
        if (written && e.commitNode)
            m_nodeVersion = e.commitNode;
    }
    for (const Request& r : e.sends)
        SendRequest(r.main, r.ext, r.sub, r.body);
    if (e.listsCleared)
        CallSink([](ILobbyServiceSink* s) { s->OnListsCleared(); });
    if (e.listsReady)
        CallSink([](ILobbyServiceSink* s) { s->OnListsReady(true); });
    if (e.onlineChanged)
        CallSink([](ILobbyServiceSink* s) { s->OnOnlineChanged(); });
    for (int id : e.roomsReady)
        CallSink([id](ILobbyServiceSink* s) { s->OnNodeRoomsReady(id); });
    for (int id : e.roomsFailed)
        CallSink([id](ILobbyServiceSink* s) { s->OnNodeRoomsFailed(id); });
}

// Takes lists that came as files in place of the server's. An absent list leaves its part of the
// snapshot alone, while OnListsReady is reported in either case.
void CQuastor::ApplyListFiles(std::optional<std::vector<tagGameConfig>> configs,
                              std::optional<std::vector<tagRoomInfo>> nodes,
                              std::optional<std::vector<tagRoomInfo>> rooms)
{
    Effects e;
    {
        std::lock_guard hold(m_lock);
        if (m_destroying)
            return;
        std::shared_ptr<const tagGameConfigList> configList;
        if (configs)
        {
            if (configs->size() > kMaxConfigs)
                configs->resize(kMaxConfigs);
            configList = std::make_shared<tagGameConfigList>(std::move(*configs));
        }
        std::shared_ptr<const tagNodeEntry> root;
        if (nodes)
        {
            BuildReport report;
            root = BuildTree(*nodes, report);
            LogBuild("node file", report);
        }
        PublishLocked(
            [&](ListSnapshot& lists)
            {
                if (configList)
                    lists.configs = configList;
                if (root)
                {
                    lists.root = root;
                    // The node file brings no sign-up servers, and those of the old tree must not
                    // be matched to ids of the new one.
                    lists.signUps = std::make_shared<std::map<DWORD, SignUpServer>>();
                }
            });
        // The caches carry the digest of what they hold, so they stay valid for the next start.
        if (configList)
        {
            const ListVersion v = MakeVersion(ConfigListDigest(*configList));
            if (!m_cacheFolder.empty())
                e.writes.push_back({PathOf(kConfigCacheName), EncodeConfigCache(v, *configList)});
            e.commitConfig = v;
            // Set directly and not through MarkFinal, so no request for the counts is queued here.
            m_configFinal = true;
        }
        if (root)
        {
            const ListVersion v = MakeVersion(NodeListDigest(NonRoomRecords(root.get())));
            if (!m_cacheFolder.empty())
            {
                e.writes.push_back({PathOf(kNodeCacheName), EncodeNodeCache(v, root.get())});
                // No server version is known for these nodes, so the digest stands both as the key
                // and as the announced version. A server announcing something else makes
                // OnNodeVersion fetch its list.
                e.writes.push_back({PathOf(kSignUpCacheName), EncodeSignUpCache(v, v, {})});
            }
            e.commitNode = v;
            m_nodeFinal = true;
            e.listsCleared = true;
        }
        e.listsReady = true;
        // Treated as if the counts had come: GetNode may now ask for rooms, and a link that comes
        // up later sends its queue without the version questions. FindOnline still returns null
        // until counts arrive.
        m_onlineCame = true;
    }
    RunEffects(e);
    // Runs last, so the new tree is in place for the rooms and OnListsCleared has been reported
    // before OnNodeRoomsReady. It takes m_lock itself.
    if (rooms)
        ApplyRoomFile(std::move(*rooms));
}

// Groups the rooms by ParentID and swaps in each parent's children, all under one lock. Open
// requests to the server are left as they are, so a later answer replaces these rooms.
void CQuastor::ApplyRoomFile(std::vector<tagRoomInfo> rooms)
{
    // Rooms go below their parents, one node at a time, as a node's rooms from the server do.
    std::map<DWORD, std::vector<tagRoomInfo>> byParent;
    for (const tagRoomInfo& room : rooms)
        byParent[DWORD{room.Node.ParentID}].push_back(room);
    Effects e;
    {
        std::lock_guard hold(m_lock);
        if (m_destroying)
            return;
        for (auto& [parent, list] : byParent)
        {
            BuildReport report;
            tagNodeList children = BuildChildren(list, parent, report);
            // Encoded first, because the children are moved away on the next line.
            std::vector<std::uint8_t> cache =
                m_cacheFolder.empty() ? std::vector<std::uint8_t>() : EncodeRoomCache(children);
            auto root = ReplaceChildren(m_latest->root, static_cast<int>(parent), std::move(children));
            // The parent is not in the tree; its rooms are neither cached nor reported, and the
            // other parents go on.
            if (!root)
                continue;
            PublishLocked([&root](ListSnapshot& lists) { lists.root = std::move(root); });
            if (!m_cacheFolder.empty())
                e.writes.push_back({PathOf(std::string(kRoomCacheFolder) + "/" + std::to_string(parent)), std::move(cache)});
            e.roomsReady.push_back(static_cast<int>(parent));
        }
    }
    RunEffects(e);
}

} // namespace quastor
