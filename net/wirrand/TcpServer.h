// The completion-port server: a TCP listener with a fixed connection pool over epoll.
#pragma once

#include "net/packet/PacketSplitter.h"
#include "net/wirrand/WirrandApi.h"
#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace TXR
{

// Threads: one accept thread, four worker threads waiting on epoll (each connection is armed
// with EPOLLONESHOT and its slot/generation id in the event data), and the idle sweeper. The
// sink is called from all of them, never under a connection's fd lock.
//
// Connection ids: low 16 bits the slot, high 16 bits the slot's generation, which is 0 while
// the slot is free or closed. A slot's socket is closed only under its fd lock after its
// generation has been cleared, and every worker re-checks the generation under that lock before
// it touches the fd, so a stale id or event never reaches a reused descriptor or slot.
class CTcpServerImpl final : public TcpServerInterface
{
public:
    static constexpr int kWorkerThreads = 4;
    static constexpr std::uint64_t kSilentAfterAcceptMs = 30000;
    static constexpr std::uint64_t kIdleMs = 300000;
    static constexpr int kSweepIntervalMs = 100;

    // `clock` is borrowed; null uses the steady clock.
    explicit CTcpServerImpl(const platform::IClock* clock = nullptr);
    ~CTcpServerImpl() override;
    CTcpServerImpl(const CTcpServerImpl&) = delete;
    CTcpServerImpl& operator=(const CTcpServerImpl&) = delete;

    [[nodiscard]] int GetType() override { return 0; }
    [[nodiscard]] int Init(const TcpServerParam* param) override;
    int Uninit() override;
    [[nodiscard]] int Start() override;
    // Closes every connection (each reported through OnClose), joins every thread, then calls
    // OnStop. Not from inside a sink call: it joins the threads that make those calls.
    int Stop() override;
    int CloseConnection(DWORD connectionId, int mode) override;
    [[nodiscard]] int GetPeakConnectionCount() override;
    [[nodiscard]] int GetConnectionCount() override;
    [[nodiscard]] int EnumConnections(DWORD* ids, int maximum) override;
    [[nodiscard]] bool GetPeerAddress(DWORD connectionId, DWORD* addressAndPort) override;
    int SendHeader(DWORD connectionId, PacketHeader header) override;
    int Send(DWORD connectionId, PacketHeader header, const void* body, int bodyLen) override;
    int BroadcastHeader(PacketHeader header) override;
    int Broadcast(PacketHeader header, const void* body, int bodyLen) override;
    [[nodiscard]] bool IsConnectionValid(DWORD connectionId) override;
    [[nodiscard]] int GetListenPort() override { return m_listenPort.load(); }

    // One pass of the idle sweep (the sweeper thread runs it every 100 ms).
    void SweepIdleConnections();
    // Sets the library-wide generation counter (the next id gets counter + 1, skipping 0).
    static void SetGenerationCounter(WORD value);

private:
    struct Connection;

    // The sink calls, each guarded so that a throwing sink cannot end a thread.
    void Log(int level, const char* text);
    void ReportClose(DWORD id);

    void AcceptLoop();
    void AcceptOne(int listenFd);
    void WorkerLoop();
    void SweepLoop();

    void HandleReadable(Connection& c, WORD generation);
    void HandleWritable(Connection& c, WORD generation);
    void Rearm(Connection& c, WORD generation);
    // Appends a packet to the send queue and sends what the socket takes now.
    void QueuePacket(Connection& c, WORD generation, const PacketHeader& header, const void* body,
                     int bodyLen);
    // Under the send lock: writes queued bytes; false on a socket error.
    [[nodiscard]] bool FlushLocked(Connection& c, WORD generation);
    [[nodiscard]] Connection* Live(DWORD id);
    [[nodiscard]] static DWORD MakeId(WORD slot, WORD generation) { return (DWORD(generation) << 16) | slot; }
    void CloseAll();

    const platform::IClock& m_clock;
    TcpServerParam m_param{};
    TcpServerServiceInterface* m_sink = nullptr;
    bool m_initialised = false;

    // ---- connection pool
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::deque<WORD> m_free; // free slots; taken at the front, returned at the back
    int m_peak = 0;
    std::mutex m_poolLock;
    std::recursive_mutex m_serverLock; // orders close reports and slot returns

    // ---- running state
    int m_epollFd = -1;
    int m_listenFd = -1;
    int m_stopFd = -1; // eventfd, readable once Stop begins: wakes the accept thread and workers
    std::atomic<int> m_listenPort{0};
    std::thread m_acceptThread;
    std::vector<std::thread> m_workers;
    std::thread m_sweeper;
    std::mutex m_sweepLock;
    std::condition_variable m_sweepWake;
    bool m_sweeping = false;
    bool m_started = false;
};

} // namespace TXR
