// The completion-port server: a TCP listener with a fixed connection pool over epoll.
#pragma once

#include "net/packet/PacketSplitter.h"
#include "net/wirrand/WirrandApi.h"
#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace TXR
{

// Threads: one accept thread, four worker threads waiting on epoll (each connection is armed
// with EPOLLONESHOT and its id in the event data), and the idle sweeper. The sink is called from
// all of them, and from threads that call CloseConnection; never under a lock of the server.
//
// The life of one connection, as its sink sees it:
// - OnAccept(id) comes first. Until it returns, the id is not listed, not valid and takes no
//   sends, except from inside that OnAccept itself (which may send, check or close it).
// - OnRecv(id) calls follow, one at a time: never two at once for one id, never during OnClose.
// - OnClose(id) comes last, exactly once for every accepted connection (not after a mode-0
//   close), and only after the OnAccept or OnRecv under way for the id has returned. Once it
//   has returned the slot goes back to the pool.
// - CloseConnection of an id whose callback is running (from inside that callback or from any
//   other thread) closes the socket at once and leaves the report to the callback's thread, after
//   the callback returns. Called from outside every callback of this server, CloseConnection
//   reports OnClose on the calling thread before it returns. Called from inside a callback of
//   this server for another id, and for a send that fails inside Send or Broadcast, the report is
//   made on a worker thread, so that a sink holding its own lock around those calls is never
//   re-entered.
//
// Sends: Send and Broadcast queue the packet in the connection's send buffer and return; the
// write follows soon after, and every packet queued by then leaves with it in one send call. A
// callback's packets to its own connection are written when the callback returns; those to other
// connections by a worker (the connections waiting are shared among the workers in chunks); a
// buffer past half full, or one a packet does not fit, is written at once. A connection's packets
// keep their order. A close writes what its connection still had queued, as far as the socket
// takes it, before the socket closes.
//
// Memory: the pool's slots are small; a connection's receive and send buffers (the settings'
// buffer size each) are made when it is accepted and freed once its OnClose has been reported,
// so an idle server holds none, and a buffer's pages take memory only as bytes pass through them.
//
// Connection ids: the low bits hold the slot (as many as the pool size needs, at most 16), the
// high bits the slot's own generation, which counts the connections the slot has held, starts at 1,
// and skips 0 when it wraps. With a pool of 1,024 a slot takes 4,194,303 connections before one of
// its ids can repeat, so an id kept after its OnClose cannot name a newer connection in any
// realistic run. Id 0 is never given out.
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
    // Owner thread, while stopped. The pool holds at most 65,536 connections.
    [[nodiscard]] int Init(const TcpServerParam* param) override;
    int Uninit() override;
    [[nodiscard]] int Start() override;
    // Joins every thread, closes every connection, reports every close through OnClose (also those
    // requested meanwhile by other threads, and waits for the reports other threads are making,
    // until every slot is back in the pool), then calls OnStop. From inside a sink call it is
    // refused with -1: it joins the threads that make them.
    int Stop() override;
    // Any thread. See the class comment for when OnClose is reported.
    int CloseConnection(DWORD connectionId, int mode) override;
    [[nodiscard]] int GetPeakConnectionCount() override;
    [[nodiscard]] int GetConnectionCount() override;
    [[nodiscard]] int EnumConnections(DWORD* ids, int maximum) override;
    [[nodiscard]] bool GetPeerAddress(DWORD connectionId, DWORD* addressAndPort) override;
    int SendHeader(DWORD connectionId, PacketHeader header) override;
    int Send(DWORD connectionId, PacketHeader header, const void* body, int bodyLen) override;
    // Not on the interface: `length` bytes of one or more whole packets, headers written by the
    // caller, queued as one run, so that they leave in one write (unless the kernel takes only part).
    // The bytes are not checked. 0 when queued; -1 for an id that is not live or a run the queue
    // cannot take now (dropped and logged, as in Send). A run longer than the send buffer, or
    // empty, is refused with a log line and 0.
    int SendPackets(DWORD connectionId, const void* packets, int length);
    int BroadcastHeader(PacketHeader header) override;
    int Broadcast(PacketHeader header, const void* body, int bodyLen) override;
    [[nodiscard]] bool IsConnectionValid(DWORD connectionId) override;
    [[nodiscard]] int GetListenPort() override { return m_listenPort.load(); }

    // One pass of the idle sweep (the sweeper thread runs it every 100 ms).
    void SweepIdleConnections();
    // Tests: the next connection in a free slot gets generation `generation + 1` (skipping 0).
    // False when the slot is out of range or in use.
    [[nodiscard]] bool SetSlotGeneration(DWORD slot, DWORD generation);
    // How many low bits of an id hold the slot; set by Init.
    [[nodiscard]] int GetSlotBits() const { return m_slotBits; }
    // Tests: runs on a thread about to hand the report of connection `id`'s close to the workers,
    // before it takes any lock of the server. Owner thread, before Start.
    void SetHandOverHook(std::function<void(DWORD id)> hook) { m_handOverHook = std::move(hook); }
    // Tests: named points in the life of a close, where a test can hold a thread.
    enum class Step : std::uint8_t
    {
        SlotMarkedFree, // a close's report has ended and its slot is marked free, not yet back in
                        // the pool; `id` is the connection's, and no lock of the server is held
        StopAwaitsSlot, // Stop finds no connection in use, but a slot not yet back in the pool,
                        // and is about to wait for it; `id` is 0
    };
    // Owner thread, before Start.
    void SetStepHook(std::function<void(Step step, DWORD id)> hook) { m_stepHook = std::move(hook); }

private:
    struct Connection;
    enum class Phase : std::uint8_t;
    enum class CloseReport : std::uint8_t;

    // The sink calls, each guarded so that a throwing sink cannot end a thread.
    void Log(int level, const char* text);

    void AcceptLoop();
    void AcceptOne(int listenFd);
    void WorkerLoop();
    void SweepLoop();

    // ---- connection life (see the class comment)
    // Under c.lock: marks the connection closing and closes its socket. Tells whether the caller
    // must report the close now (it then holds the callback turn), or nothing is left to do.
    [[nodiscard]] CloseReport RequestCloseLocked(Connection& c, int mode, bool mayReportHere);
    // Runs the close report that RequestCloseLocked left to the caller for connection `id`.
    void Complete(Connection& c, DWORD id, CloseReport report);
    // With the callback turn held and the connection closing: OnClose, then the slot is freed.
    void FinishClose(Connection& c);
    // Gives the callback turn back: arms the socket, or finishes a close requested meanwhile.
    void ReleaseTurn(Connection& c);
    // Reports the closes queued for the workers (and, in Stop, those left behind).
    void DrainCloseQueue();
    // Writes the send queues of one chunk of the connections waiting in the flush queue.
    void DrainFlushQueue();

    // With the callback turn held: reads, splits and hands packets to OnRecv.
    void HandleReadable(Connection& c, DWORD id);
    // With the callback turn held: sends queued bytes.
    void HandleWritable(Connection& c, DWORD id);
    // Appends a packet to the send queue and sends what the socket takes now; false when the id
    // is not live.
    [[nodiscard]] bool QueuePacket(Connection& c, DWORD id, const PacketHeader& header, const void* body,
                                   int bodyLen);
    // Appends `head` and then `body` to the send queue as one run (see QueuePacket).
    [[nodiscard]] bool QueueBytes(Connection& c, DWORD id, const std::uint8_t* head, std::size_t headLen,
                                  const void* body, std::size_t bodyLen);
    // Under c.sendLock and c.lock: writes queued bytes and asks for writability when the socket
    // took not all of them; false on a socket error.
    [[nodiscard]] bool FlushLocked(Connection& c, DWORD id);
    // Under c.lock: writes queued bytes as far as the socket takes them; false on a socket error.
    [[nodiscard]] bool WritePendingLocked(Connection& c);
    // Under c.lock: whether the id names the slot's connection and may be used by this thread.
    [[nodiscard]] bool IsLiveLocked(const Connection& c, DWORD id) const;

    // ---- ids
    [[nodiscard]] DWORD MakeId(DWORD slot, DWORD generation) const
    {
        return static_cast<DWORD>((std::uint64_t{generation} << m_slotBits) | slot);
    }
    // The connection an id's slot field names, or null when out of range.
    [[nodiscard]] Connection* SlotOf(DWORD id) const;
    // Stop, once no worker is left: closes what is open and reports every close not yet reported,
    // whoever requested it; waits for the reports other threads are making. Returns when every
    // slot is back in the pool, so that the thread that gave the last one back has done with the
    // server's members.
    void CloseEveryConnection();

    const platform::IClock& m_clock;
    TcpServerParam m_param{};
    TcpServerServiceInterface* m_sink = nullptr;
    bool m_initialised = false;

    // ---- connection pool
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_slotBits = 0;         // low id bits that hold the slot
    DWORD m_slotMask = 0;       // (1 << m_slotBits) - 1
    DWORD m_generationMask = 0; // largest generation an id can carry
    std::deque<DWORD> m_free;   // free slots; taken at the front, returned at the back
    int m_peak = 0;             // most slots in use so far
    std::uint64_t m_refusedAccepts = 0; // links closed at once for want of a free slot
    std::uint64_t m_freedCount = 0;      // slots given back after their close was reported
    std::condition_variable m_slotFreed; // notified with each slot given back (Stop waits on it)
    std::mutex m_poolLock; // guards m_free, m_peak, m_refusedAccepts and m_freedCount

    // ---- closes left to the workers
    std::mutex m_closeQueueLock;
    std::vector<DWORD> m_closeQueue; // ids whose OnClose a worker reports
    // eventfd in the epoll set, readable while the queue may hold ids; -1 once the workers are gone
    // (closes are then left to Stop). Changed under m_closeQueueLock, while no worker runs.
    int m_closeFd = -1;
    std::function<void(DWORD)> m_handOverHook; // tests: see SetHandOverHook
    std::function<void(Step, DWORD)> m_stepHook; // tests: see SetStepHook

    // ---- send queues a worker writes: several packets to one connection leave in one send
    std::mutex m_flushQueueLock;
    std::deque<DWORD> m_flushQueue; // ids, each at most once while its flushQueued is set
    // eventfd in the epoll set, readable while the queue may hold ids. Changed under
    // m_flushQueueLock, while no worker runs.
    int m_flushFd = -1;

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
