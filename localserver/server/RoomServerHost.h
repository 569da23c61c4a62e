// CRoomServerHost: the room server on the completion-port server of the socket library.
#pragma once

#include "localserver/server/RoomServer.h"
#include "localserver/server/ServerConfig.h"
#include "localserver/server/TotalsStore.h"
#include "net/wirrand/WirrandApi.h"
#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace localserver
{

// Threads: the socket library's accept and worker threads call the sink; one tick thread of ours
// runs time-outs, computer players and heartbeats. One lock guards the room server. What it sends
// under that lock goes straight into the socket library's send queue of the link, which keeps the
// link's order, never calls back, and writes the queue outside the lock (several packets to one
// link in one write). A link whose packet its full queue dropped is closed. Closes are asked for
// after the lock is released, so a close reported at once cannot re-enter it.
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
        struct CloseAtEnd
        {
            CRoomServerHost& host;
            ~CloseAtEnd() { host.DrainCloses(); }
        } closeAtEnd{*this};
        std::lock_guard lock(m_lock);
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

    // Without m_lock: makes the closes asked for.
    void DrainCloses();
    void TickLoop();

    ServerConfig m_config;
    const platform::IClock& m_clock;
    CTotalsStore m_store;
    // Game steps of one tick slice, and at most how often the tick thread yields between two
    // slices to let the packets waiting for the lock in.
    static constexpr std::size_t kTickSliceSteps = 8;
    static constexpr int kGiveWayYields = 1000;

    std::mutex m_lock;                       // guards m_server and m_closes
    std::atomic<int> m_waiting{0};           // packet handlers waiting for m_lock
    std::atomic<std::uint64_t> m_entered{0}; // packet handlers that have had m_lock
    std::unique_ptr<CRoomServer> m_server;
    std::vector<DWORD> m_closes; // links to close once m_lock is released
    bool m_shutdown = false;     // Stop has begun: closes are no longer asked for
    TXR::TcpServerInterface* m_socket = nullptr;
    int m_port = 0;
    std::thread m_ticker;
    std::mutex m_tickLock;
    std::condition_variable m_tickWake;
    bool m_stopping = false; // guarded by m_tickLock
    bool m_started = false;
};

} // namespace localserver
