// CRoomServerHost: the room server on the completion-port server of the socket library.
#pragma once

#include "localserver/server/RoomServer.h"
#include "localserver/server/ServerConfig.h"
#include "localserver/server/TotalsStore.h"
#include "net/wirrand/WirrandApi.h"
#include "platform/Clock.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace localserver
{

// Threads: the socket library's accept and worker threads call the sink; one tick thread of ours
// runs time-outs, computer players and heartbeats. One lock guards the room server. What it sends
// under that lock goes into a queue per link; each thread, once it has released the lock, hands
// the queues it filled to the socket library, so that a room-wide broadcast is written by several
// threads at once and never while the lock is held. A link's packets keep their order: one thread
// at a time empties a link's queue. Closes are asked for after the lock is released too, so a close
// reported at once cannot re-enter it.
class CRoomServerHost final : public TXR::TcpServerServiceInterface, private IServerLinks
{
public:
    // `clock` is borrowed (tests pass a manual clock and call TickNow).
    CRoomServerHost(ServerConfig config, const platform::IClock& clock, std::uint32_t seed);
    ~CRoomServerHost();
    CRoomServerHost(const CRoomServerHost&) = delete;
    CRoomServerHost& operator=(const CRoomServerHost&) = delete;

    // Opens the totals file, listens on 127.0.0.1 (or every address with `anyAddress`) and starts
    // the tick thread unless `ownTicks` is false. False with a text.
    [[nodiscard]] bool Start(std::string& error, bool anyAddress = false, bool ownTicks = true);
    // Closes every link and joins every thread. Idempotent.
    void Stop();
    [[nodiscard]] int GetPort() const { return m_port; }

    // One pass of Tick now (tests drive it with their clock).
    void TickNow();
    // Runs `f` with the room server under its lock.
    template <class F> auto WithServer(F&& f)
    {
        DirtyList dirty;
        struct FlushAtEnd
        {
            CRoomServerHost& host;
            DirtyList& dirty;
            ~FlushAtEnd() { host.Flush(std::move(dirty)); }
        } flushAtEnd{*this, dirty};
        std::lock_guard lock(m_lock);
        struct TakeAtEnd
        {
            CRoomServerHost& host;
            DirtyList& dirty;
            ~TakeAtEnd() { dirty = host.TakeDirtyLocked(); }
        } takeAtEnd{*this, dirty};
        return f(*m_server);
    }

    // TcpServerServiceInterface
    void OnStart() override {}
    void OnStop() override {}
    void OnAccept(DWORD connectionId) override;
    void OnClose(DWORD connectionId) override;
    int OnRecv(DWORD connectionId, const PacketHeader* header, const void* body, int bodyLen) override;
    void OnLog(int level, const char* text) override;

private:
    // IServerLinks, called under m_lock
    bool Send(DWORD link, WORD main, WORD sub, const void* body, std::size_t size) override;
    void SendToEach(const std::vector<DWORD>& links, WORD main, WORD sub, const void* body,
                    std::size_t size) override;
    void Close(DWORD link) override;

    // Under m_lock: queues one packet whose body is already shared.
    bool Queue(DWORD link, WORD main, WORD sub, const std::shared_ptr<const std::vector<std::uint8_t>>& body);

    struct Outgoing
    {
        WORD main = 0;
        WORD sub = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> body; // shared by the links of a broadcast
    };
    struct LinkQueue
    {
        std::mutex lock;              // guards packets and flushing
        std::deque<Outgoing> packets; // waiting to be handed to the socket library
        bool flushing = false;        // a thread is writing this link's packets now
        bool listed = false;          // in m_dirty (guarded by m_lock)
    };
    using DirtyList = std::vector<std::pair<DWORD, std::shared_ptr<LinkQueue>>>;

    // Under m_lock: the queues filled since the last call.
    [[nodiscard]] DirtyList TakeDirtyLocked();
    // Without m_lock: writes the queued packets, then makes the closes asked for.
    void Flush(DirtyList dirty);
    void DrainCloses();
    void TickLoop();

    ServerConfig m_config;
    const platform::IClock& m_clock;
    CTotalsStore m_store;
    std::mutex m_lock; // guards m_server and m_closes
    std::unique_ptr<CRoomServer> m_server;
    std::vector<DWORD> m_closes;                                    // links to close once m_lock is released
    std::unordered_map<DWORD, std::shared_ptr<LinkQueue>> m_queues; // per live link (guarded by m_lock)
    DirtyList m_dirty;                                              // queues with new packets (m_lock)
    bool m_shutdown = false; // Stop has begun: closes are no longer asked for
    TXR::TcpServerInterface* m_socket = nullptr;
    int m_port = 0;
    std::thread m_ticker;
    std::mutex m_tickLock;
    std::condition_variable m_tickWake;
    bool m_stopping = false; // guarded by m_tickLock
    bool m_started = false;
};

} // namespace localserver
