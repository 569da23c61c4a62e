// CRoomServerHost: the room server on the completion-port server of the socket library.
#pragma once

#include "localserver/server/RoomServer.h"
#include "localserver/server/ServerConfig.h"
#include "localserver/server/TotalsStore.h"
#include "net/wirrand/TcpServer.h"
#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace localserver
{

// Threads: the socket library's accept and worker threads call the sink; one tick thread of ours
// runs time-outs, computer players and heartbeats. One lock guards the room server. What it sends
// under that lock is only written down: each packet encoded once into the section's batch, with
// the links it goes to (a broadcast names a thousand links and keeps one copy of its bytes). Once
// the lock is released the batch goes to the socket library: every link's packets of the section
// in one run, which leaves in one write, then the closes the section asked for. Batches go out in
// the order their sections held the lock, by one thread at a time; a thread that finds another
// delivering leaves its batch to it. A link whose run its full queue dropped is closed.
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
    // Lets the account service end the room's links whose log-in ended and refuse their requests
    // that move beans (null: nobody is asked). Once it returns, the book given before is no
    // longer called. Not under the room's lock.
    void SetLoginBook(std::shared_ptr<IRoomLoginBook> book);
    // One sweep of the held log-ins now (the sweep thread runs one every kLoginSweepMs): when the
    // book says something may have ended one, or the room has new ones, it asks the book in one
    // question which have ended, then ends their links under the room's lock.
    void SweepLoginsNow();
    static constexpr std::uint64_t kLoginSweepMs = 2000;
    // Runs `f` with the room server under its lock.
    template <class F> auto WithServer(F&& f)
    {
        struct DeliverAtEnd
        {
            CRoomServerHost& host;
            ~DeliverAtEnd() { host.Deliver(); }
        } deliverAtEnd{*this};
        std::lock_guard lock(m_lock);
        struct EndAtEnd
        {
            CRoomServerHost& host;
            ~EndAtEnd() { host.EndSection(); }
        } endAtEnd{*this}; // still under the lock
        return f(*m_server);
    }

    // Whether a person of this id is in the room; takes the lock, any thread.
    [[nodiscard]] bool HasPerson(DWORD userId)
    {
        return WithServer([userId](const CRoomServer& s) { return s.HasPerson(userId); });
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
    // Under m_lock: one packet, encoded once into m_batch, to each of `count` links.
    bool Queue(const DWORD* links, std::size_t count, WORD main, WORD sub, const void* body, std::size_t size);

    // What one section under m_lock sent and closed: every packet once, header included.
    struct OutBatch
    {
        struct Packet
        {
            std::uint32_t offset = 0;    // in bytes
            std::uint32_t size = 0;      // header and body
            std::uint32_t firstLink = 0; // in links
            std::uint32_t linkCount = 0;
        };
        std::vector<std::uint8_t> bytes;
        std::vector<Packet> packets;
        std::vector<DWORD> links;
        std::vector<DWORD> closes;
        [[nodiscard]] bool Empty() const { return packets.empty() && closes.empty(); }
    };
    // Under m_lock, at the end of a section: its batch joins the outbox.
    void EndSection();
    // Without m_lock: hands the outbox to the socket library. A thread that finds another doing
    // so leaves its batch to it, unless `wait` (the tick thread, which makes most of the packets,
    // waits its turn and so cannot run ahead of their delivery).
    void Deliver(bool wait = false);
    // With m_deliverLock: the batches' packets link by link, each link's in one run, then their
    // closes.
    void DeliverBatches(const std::deque<OutBatch>& batches);
    // With m_deliverLock: a link's packets gathered so far, as runs of at most kRunBytes.
    void SendRun(DWORD link, const std::vector<std::pair<const std::uint8_t*, std::uint32_t>>& packets);
    void TickLoop();
    void SweepLoop();

    ServerConfig m_config;
    const platform::IClock& m_clock;
    CTotalsStore m_store;
    // Game steps of one tick slice, and at most how often the tick thread yields between two
    // slices to let the packets waiting for the lock in.
    static constexpr std::size_t kTickSliceSteps = 8;
    static constexpr int kGiveWayYields = 1000;
    // A link's packets of one section leave in runs of at most this many bytes (half the
    // socket library's send buffer of a link, past which it writes at once).
    static constexpr std::size_t kRunBytes = 8192;
    // Packets of a link's run whose room is kept between deliveries.
    static constexpr std::size_t kKeptRunPackets = 64;

    std::mutex m_lock;                       // guards m_server and m_batch
    std::atomic<int> m_waiting{0};           // packet handlers waiting for m_lock
    std::atomic<std::uint64_t> m_entered{0}; // packet handlers that have had m_lock
    std::unique_ptr<CRoomServer> m_server;
    OutBatch m_batch;                    // what the section under m_lock sends and closes
    std::atomic<bool> m_shutdown{false}; // Stop has begun: nothing more is sent or closed
    std::mutex m_outLock;                // guards m_outbox
    std::deque<OutBatch> m_outbox;       // sections' batches not yet delivered, in lock order
    std::mutex m_deliverLock;            // held by the thread delivering; guards the three below
    struct SlotRun
    {
        DWORD link = 0; // 0: nothing gathered for the slot
        std::vector<std::pair<const std::uint8_t*, std::uint32_t>> packets; // bytes and size of each
    };
    std::vector<SlotRun> m_slotRuns;     // by the socket library's slot of the link
    std::vector<DWORD> m_touchedSlots;   // slots with packets gathered
    std::vector<std::uint8_t> m_runBytes; // one run being put together
    std::unique_ptr<TXR::CTcpServerImpl> m_socket;
    int m_port = 0;
    std::thread m_ticker;
    std::thread m_sweeper; // the log-ins' sweep, started with the tick thread
    std::mutex m_bookLock; // held while the book is set or asked; taken before m_lock, never under it
    std::shared_ptr<IRoomLoginBook> m_book;
    std::uint64_t m_sweptGeneration = 0; // the room's HeldLoginsGeneration at the last full question
    bool m_sweptOnce = false;
    std::mutex m_tickLock;
    std::condition_variable m_tickWake;
    bool m_stopping = false; // guarded by m_tickLock
    bool m_started = false;
};

} // namespace localserver
