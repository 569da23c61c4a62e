// CQuastor: the lobby service module behind IQuastorV2.
#pragma once

#include "common/Task.h"
#include "common/Timer.h"
#include "lobby/quastor/ListFiles.h"
#include "lobby/quastor/LobbyWire.h"
#include "lobby/quastor/Quastor.h"
#include "net/wirrand/WirrandApi.h"
#include "platform/Clock.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quastor
{

// Settings of one module object. CreateIQuastor takes the defaults and the lobby's `cfg` file.
struct QuastorOptions
{
    platform::IClock* clock = nullptr; // borrowed; null: the steady clock
    std::string socketLibrary;         // absolute path of the socket library; empty: beside this module
    std::string noteFirst = "100";     // the two texts of 501/504
    std::string noteSecond = "100";
    std::string versionUrl;            // the list files' version file; empty: no list files
    bool readLobbyConfig = false;      // SetHost reads the three settings above from the lobby's cfg
    std::chrono::milliseconds idleClose{20000};     // a link without requests for this long is closed
    std::chrono::milliseconds onlineRefresh{600000}; // online counts are asked for this often
};

// One immutable state of the lists. Entries and records stay valid while a snapshot holding
// them lives.
struct ListSnapshot
{
    std::shared_ptr<const tagGameConfigList> configs;
    std::shared_ptr<const tagNodeEntry> root;
    std::shared_ptr<const tagOnlineMap> online; // null until the counts came since Connect
    std::shared_ptr<const std::map<DWORD, SignUpServer>> signUps;
};

// Threads: the client's thread calls the IQuastorV2 slots; the socket's network thread calls
// OnConnect/OnClose/OnRecv; the timer thread calls OnTimer, which only hands work to the link
// worker; the link worker (one thread at a time) connects, closes idle links and asks for the
// online counts; the list-file download workers apply the list files. One lock (m_lock) guards
// the state below it; neither a sink nor the socket is ever called under it.
class CQuastor : public IQuastorV2
{
public:
    explicit CQuastor(QuastorOptions options = {});
    virtual ~CQuastor();
    CQuastor(const CQuastor&) = delete;
    CQuastor& operator=(const CQuastor&) = delete;

    // ---- IUnknownEx (AddRef and Release come from CRefImpl)
    void* QueryInterface(const GUID* iid, DWORD version) override;

    // ---- IQuastorV2, client thread
    int Start(ILobbyServiceSink* sink, const void* ignored) override;
    int Stop(int ignored) override;
    void SetProxy(const char* host, int port, const char* user, const char* password, int type) override;
    void SetServer(const char* host, WORD port) override;
    bool Connect() override;
    const tagGameConfig* FindGameConfig(WORD gameId) override;
    const tagGameConfigList* GetGameConfigList() override;
    const tagNodeEntry* GetNode(int nodeId, bool fetchRooms) override;
    const tagNodeEntry* FindNodeEntry(int nodeId) override;
    const tagNodeList* GetRootNode() override;
    const tagNodeInfo* GetNodeData(int nodeId, int parentId) override;
    const tagNodeOnline* FindOnline(int nodeId) override;
    const tagOnlineMap* GetOnlineMap() override;
    void SetHost(IUnknownEx* lobby) override;
    TXR::ThreadMutex* GetListLock() override { return &m_listLock; }
    void OnListEvent(int value, int reserved) override;
    void SyncLists() override;
    bool GetNodeServer(int nodeId, DWORD* address, WORD* port) override;

    // ---- the socket's sink, network thread (OnConnect(0) also on the link worker)
    void OnConnect(int code);
    void OnClose(int reason);
    int OnRecv(const PacketHeader* header, const void* body, int bodyLen);

    // ---- the timer's sink, timer thread
    bool OnTimer(DWORD key, DWORD idHigh, UINT interval);

    // ---- list files, download workers
    // Applies what the list files gave: `configs` (when the configuration file was read),
    // `nodes` (when the node file was read) and `rooms` (when the room file was read).
    void ApplyListFiles(std::optional<std::vector<tagGameConfig>> configs,
                        std::optional<std::vector<tagRoomInfo>> nodes, std::optional<std::vector<tagRoomInfo>> rooms);
    void ApplyRoomFile(std::vector<tagRoomInfo> rooms);

    // ---- for tests and benchmarks
    // The module's timer (null before Start).
    [[nodiscard]] TXR::Timer* GetTimer() { return m_timer.get(); }
    // Waits until the link worker has nothing left to do; false on time-out.
    [[nodiscard]] bool WaitWorkerIdle(std::chrono::milliseconds bound);
    // The cache folder ("" without a lobby).
    [[nodiscard]] std::string GetCacheFolder() const;
    // Handles one packet as OnRecv does.
    void HandlePacket(const PacketHeader& header, std::span<const std::uint8_t> body);
    // The newest snapshot (any thread).
    [[nodiscard]] std::shared_ptr<const ListSnapshot> GetLatestLists() const;

private:
    enum class Action
    {
        Connect,   // connect when not connected
        IdleClose, // the link had no request for the idle time
        Online,    // ask for the online counts
    };
    struct Request
    {
        WORD main = 0;
        DWORD ext = 0;
        WORD sub = 0;
        std::vector<std::uint8_t> body;
    };
    // What handling a packet (or a list file) leads to, done after m_lock is released.
    struct Effects
    {
        struct FileWrite
        {
            std::string path;
            std::vector<std::uint8_t> bytes;
        };
        std::vector<FileWrite> writes;
        std::optional<ListVersion> commitConfig, commitNode; // stored once the writes are done
        std::vector<Request> sends;
        bool listsCleared = false;
        bool listsReady = false;
        bool onlineChanged = false;
        std::vector<int> roomsReady;
        std::vector<int> roomsFailed;
    };
    // The sinks handed to the socket and the timer. They are members, not bases, so that their
    // calls never go through this object's own virtual table, which its destruction rewrites
    // while the socket's and the timer's threads are still being stopped.
    class LinkSink final : public TXR::TcpClientServiceInterface, public TXR::ITimerService
    {
    public:
        explicit LinkSink(CQuastor& owner) : m_owner(owner) {}
        void OnConnect(int code) override { m_owner.OnConnect(code); }
        void OnClose(int reason) override { m_owner.OnClose(reason); }
        int OnRecv(const PacketHeader* header, const void* body, int bodyLen) override
        {
            return m_owner.OnRecv(header, body, bodyLen);
        }
        bool OnTimer(DWORD key, DWORD idHigh, UINT interval) override
        {
            return m_owner.OnTimer(key, idHigh, interval);
        }

    private:
        CQuastor& m_owner;
    };
    class LinkWorker final : public TXR::Task
    {
    public:
        explicit LinkWorker(CQuastor& owner) : m_owner(owner) {}
        int Run() override { return m_owner.RunWorker(); }

    private:
        CQuastor& m_owner;
    };

    // Link worker.
    int RunWorker();
    void DoConnect();
    // Any thread: queues an action for the link worker.
    void PostAction(Action action);
    // Any thread: the one request path (sent now on a live link, else queued with a connect).
    void SendRequest(WORD main, DWORD ext, WORD sub = 0, std::vector<std::uint8_t> body = {});
    void SendNow(const Request& request, bool flushed);
    void HandleLinkLost(bool connectFailure);

    // Under m_lock. Packet handlers; each adds to `e`.
    void OnConfigVersion(std::span<const std::uint8_t> body, Effects& e);
    void OnNodeVersion(std::span<const std::uint8_t> body, Effects& e);
    void AddConfigs(std::vector<tagGameConfig> configs);
    void AddNodes(std::vector<tagRoomInfo> nodes);
    void CompleteConfigList(Effects& e);
    void CompleteNodeList(bool compact, Effects& e);
    void CompleteOnline(Effects& e);
    void AddRooms(std::span<const tagRoomInfo> rooms);
    void CompleteRooms(int nodeId, std::span<const tagRoomInfo> last, Effects& e);
    void OnCompactForm(const PacketHeader& header, std::span<const std::uint8_t> body, Effects& e);
    void MarkFinal(bool config, bool compact, Effects& e);
    void PublishLocked(const std::function<void(ListSnapshot&)>& change);
    void RunEffects(Effects& e);

    // Sink calls, never under m_lock; skipped after Stop or while destroying.
    template <class F> void CallSink(F&& call);
    [[nodiscard]] std::string PathOf(const std::string& name) const;
    void LoadCaches(bool& bothValid);

    QuastorOptions m_options;
    platform::IClock& m_clock;

    // ---- sink gate
    std::mutex m_sinkMutex;
    std::condition_variable m_sinkIdle;
    ILobbyServiceSink* m_sink = nullptr; // borrowed between Start and Stop
    int m_sinkCalls = 0;                 // sink calls under way

    // ---- socket, timer, worker
    LinkSink m_linkSink{*this};
    TXR::IWirrandFactory* m_factory = nullptr;
    TXR::TcpClientInterface* m_client = nullptr; // created in Start
    std::unique_ptr<TXR::Timer> m_timer;         // created in Start
    TXR::ThreadMutex m_listLock;                 // handed out by GetListLock

    mutable std::mutex m_lock;
    std::condition_variable m_workerIdle;
    bool m_destroying = false;
    std::deque<Action> m_actions;
    bool m_workerBusy = false;   // a worker thread is taking actions
    bool m_connecting = false;   // the worker is inside a connect attempt
    bool m_attemptLive = false;  // the current attempt or link has not been reported lost yet
    bool m_linkUp = false;       // connected, and the connect handled
    bool m_serverSet = false;
    std::string m_host;
    WORD m_port = 0;
    std::string m_cacheFolder; // "<local data>/log/", or empty: no caches
    bool m_onlineCame = false;
    bool m_readyFromCache = false;
    bool m_configFinal = false;
    bool m_nodeFinal = false;
    bool m_nodeCompact = false; // the node list of this link came in the variable-length form
    std::deque<Request> m_queued;  // requests made while no link was up
    std::vector<int> m_roomRequests; // nodes asked for with 220, not answered yet
    std::optional<ListVersion> m_configVersion, m_nodeVersion;     // stored versions
    std::optional<ListVersion> m_announcedConfig, m_announcedNode; // asked for, not complete yet
    std::vector<tagGameConfig> m_receivedConfigs;
    std::vector<tagRoomInfo> m_pendingNodes;
    std::map<DWORD, SignUpServer> m_pendingSignUps;
    std::unordered_map<int, std::vector<tagRoomInfo>> m_pendingRooms;
    tagOnlineMap m_onlineWork;                      // counts received so far
    std::shared_ptr<const ListSnapshot> m_latest;   // the newest lists

    std::shared_ptr<const ListSnapshot> m_adopted;  // client thread only

    std::unique_ptr<CDownLoadList> m_listFiles;     // list files, with their download task
    LinkWorker m_worker{*this};
};

} // namespace quastor
