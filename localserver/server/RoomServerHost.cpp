// The room server on the socket library's completion-port server.
#include "localserver/server/RoomServerHost.h"

#include "localserver/server/SocketLibraryLog.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace localserver
{

CRoomServerHost::CRoomServerHost(ServerConfig config, const platform::IClock& clock, std::uint32_t seed)
    : m_config(std::move(config)), m_clock(clock)
{
    m_server =
        std::make_unique<CRoomServer>(m_config, static_cast<IServerLinks&>(*this), m_store, m_clock, seed);
}

CRoomServerHost::~CRoomServerHost()
{
    Stop();
}

bool CRoomServerHost::Start(std::string& error, bool anyAddress, bool ownTicks)
{
    if (m_started)
        return true;
    if (!m_store.Open(m_config.databasePath, error))
        return false;
    // The socket library's server itself rather than its interface: the room's runs of several
    // packets go out through SendPackets.
    m_socket = std::make_unique<TXR::CTcpServerImpl>();
    m_shutdown = false;
    TXR::TcpServerParam param;
    param.bindAddress = anyAddress ? 0 : htonl(INADDR_LOOPBACK);
    param.port = m_config.port;
    param.connectionCount = static_cast<DWORD>(m_config.maxConnections);
    // Each link holds a receive and a send buffer of this size; the send buffer only keeps what
    // the kernel has not taken yet (a burst of room data to a slow reader).
    param.bufferSize = 16384;
    param.workerCount = 4;
    param.sink = this;
    if (m_socket->Init(&param) != 0 || m_socket->Start() != 0)
    {
        error = "cannot listen on port " + std::to_string(m_config.port);
        m_socket.reset();
        return false;
    }
    m_port = m_socket->GetListenPort();
    m_started = true;
    if (ownTicks)
    {
        {
            std::lock_guard lock(m_tickLock);
            m_stopping = false;
        }
        m_ticker = std::thread([this] { TickLoop(); });
        m_sweeper = std::thread([this] { SweepLoop(); });
    }
    return true;
}

void CRoomServerHost::Stop()
{
    if (!m_started)
        return;
    {
        std::lock_guard lock(m_tickLock);
        m_stopping = true;
    }
    m_tickWake.notify_all();
    if (m_ticker.joinable())
        m_ticker.join();
    if (m_sweeper.joinable())
        m_sweeper.join();
    m_shutdown = true; // the socket library closes every link itself now
    m_socket->Stop();
    m_socket->Uninit();
    {
        // Every thread that delivers has ended (the workers with the socket library's Stop).
        std::lock_guard lock(m_lock);
        m_batch = {};
    }
    {
        std::lock_guard lock(m_outLock);
        m_outbox.clear();
    }
    m_socket.reset();
    m_started = false;
}

void CRoomServerHost::TickNow()
{
    {
        std::lock_guard lock(m_lock);
        m_server->Tick();
        EndSection();
    }
    Deliver();
}

void CRoomServerHost::TickLoop()
{
    std::unique_lock wait(m_tickLock);
    while (!m_stopping)
    {
        std::uint64_t next = 0;
        bool more = false;
        wait.unlock();
        {
            std::lock_guard lock(m_lock);
            more = m_server->TickSlice(kTickSliceSteps);
            if (!more)
                next = m_server->NextDeadlineMs();
            EndSection();
        }
        Deliver(true);
        if (more)
        {
            // A pass of every table can hold many whole games when moves are instant: it goes in
            // slices, and the packets that wait for the lock when a slice ends are handled before
            // the next one (the lock alone would mostly go straight back to this thread).
            const int waiting = m_waiting.load();
            const std::uint64_t served = m_entered.load() + static_cast<std::uint64_t>(std::max(waiting, 0));
            for (int i = 0; i < kGiveWayYields && m_entered.load() < served; ++i)
                std::this_thread::yield();
            wait.lock();
            continue;
        }
        const std::uint64_t now = m_clock.NowMs();
        const std::uint64_t delay = next > now ? std::min<std::uint64_t>(next - now, 100) : 1;
        wait.lock();
        m_tickWake.wait_for(wait, std::chrono::milliseconds(delay), [this] { return m_stopping; });
    }
}

void CRoomServerHost::SweepLoop()
{
    std::unique_lock wait(m_tickLock);
    while (!m_tickWake.wait_for(wait, std::chrono::milliseconds(kLoginSweepMs), [this] { return m_stopping; }))
    {
        wait.unlock();
        SweepLoginsNow();
        wait.lock();
    }
}

void CRoomServerHost::SetLoginBook(std::shared_ptr<IRoomLoginBook> book)
{
    std::lock_guard bookLock(m_bookLock);
    m_book = book;
    m_sweptOnce = false;
    WithServer(
        [&book](CRoomServer& server)
        {
            if (!book)
                server.SetLoginStateCheck(nullptr);
            else
                server.SetLoginStateCheck([book](DWORD userId, const std::string& ticketSha256)
                                          { return book->StateOf(userId, ticketSha256); });
        });
}

void CRoomServerHost::SweepLoginsNow()
{
    std::lock_guard bookLock(m_bookLock);
    if (!m_book)
        return;
    // The room's log-ins and their count are read together: one that logs on after this read
    // changes the count, and the next sweep asks again.
    const std::uint64_t generation = WithServer([](CRoomServer& s) { return s.HeldLoginsGeneration(); });
    if (m_sweptOnce && generation == m_sweptGeneration && !m_book->MayHaveEnded())
        return;
    std::vector<RoomLogin> held;
    std::uint64_t heldGeneration = 0;
    WithServer(
        [&](CRoomServer& s)
        {
            held = s.HeldLogins();
            heldGeneration = s.HeldLoginsGeneration();
        });
    // Asked without the room's lock: the room goes on meanwhile.
    const std::optional<std::vector<EndedRoomLogin>> ended = m_book->Ended(held);
    if (!ended)
        return; // asked again at the next sweep
    m_sweptOnce = true;
    m_sweptGeneration = heldGeneration;
    if (!ended->empty())
        WithServer([&](CRoomServer& s) { s.EndLogins(*ended); });
}

void CRoomServerHost::EndSection()
{
    if (m_batch.Empty())
        return;
    std::lock_guard lock(m_outLock);
    m_outbox.push_back(std::move(m_batch));
    m_batch = {};
}

void CRoomServerHost::Deliver(bool wait)
{
    // A close made while delivering may report itself on this thread and come back here: the
    // outer call delivers what that report sent.
    static thread_local bool t_delivering = false;
    if (t_delivering)
        return;
    for (;;)
    {
        std::unique_lock deliver(m_deliverLock, std::defer_lock);
        if (wait)
            deliver.lock();
        else if (!deliver.try_lock())
            return; // the thread delivering looks at the outbox again once it is done
        for (;;)
        {
            std::deque<OutBatch> taken;
            {
                std::lock_guard lock(m_outLock);
                taken.swap(m_outbox);
            }
            if (taken.empty())
                break;
            if (!m_shutdown)
            {
                struct Delivering
                {
                    Delivering() { t_delivering = true; }
                    ~Delivering() { t_delivering = false; }
                } delivering;
                DeliverBatches(taken);
            }
        }
        deliver.unlock();
        // A batch that joined the outbox while this thread delivered was left to it.
        std::lock_guard lock(m_outLock);
        if (m_outbox.empty())
            return;
    }
}

void CRoomServerHost::DeliverBatches(const std::deque<OutBatch>& batches)
{
    // Each link's packets in section order, gathered by the link's slot without copying. Ids
    // carry their slot in the low bits; two ids of one slot (a link closed and its slot taken
    // again meanwhile) do not share a run: the older one's goes out first.
    const DWORD slotMask = (DWORD{1} << m_socket->GetSlotBits()) - 1;
    if (m_slotRuns.size() < std::size_t{slotMask} + 1)
        m_slotRuns.resize(std::size_t{slotMask} + 1);
    for (const OutBatch& batch : batches)
        for (const OutBatch::Packet& packet : batch.packets)
            for (std::uint32_t i = 0; i < packet.linkCount; ++i)
            {
                const DWORD link = batch.links[packet.firstLink + i];
                SlotRun& run = m_slotRuns[link & slotMask];
                if (run.link != link)
                {
                    if (run.link != 0)
                        SendRun(run.link, run.packets);
                    else
                        m_touchedSlots.push_back(link & slotMask);
                    run.link = link;
                    run.packets.clear();
                }
                run.packets.emplace_back(batch.bytes.data() + packet.offset, packet.size);
            }
    for (DWORD slot : m_touchedSlots)
    {
        SlotRun& run = m_slotRuns[slot];
        SendRun(run.link, run.packets);
        run.link = 0;
        run.packets.clear();
        if (run.packets.capacity() > kKeptRunPackets)
            run.packets.shrink_to_fit(); // the room data of a thousand users is not kept per link
    }
    m_touchedSlots.clear();
    for (const OutBatch& batch : batches)
        for (DWORD link : batch.closes)
            m_socket->CloseConnection(link, 1);
}

void CRoomServerHost::SendRun(DWORD link, const std::vector<std::pair<const std::uint8_t*, std::uint32_t>>& packets)
{
    for (std::size_t i = 0; i < packets.size();)
    {
        m_runBytes.clear();
        while (i < packets.size())
        {
            const auto [bytes, size] = packets[i];
            if (!m_runBytes.empty() && m_runBytes.size() + size > kRunBytes)
                break;
            m_runBytes.insert(m_runBytes.end(), bytes, bytes + size);
            ++i;
        }
        // A client too slow to take its packets would go on with a room that no longer matches
        // the server's: end its link rather than skip a record. (A link that has already ended
        // refuses the run too; closing it again does nothing.)
        if (m_socket->SendPackets(link, m_runBytes.data(), static_cast<int>(m_runBytes.size())) != 0)
        {
            m_socket->CloseConnection(link, 1);
            return;
        }
    }
}

void CRoomServerHost::OnAccept(DWORD connectionId)
{
    DWORD peer[2] = {};
    if (!m_socket->GetPeerAddress(connectionId, peer))
        peer[0] = 0;
    {
        std::lock_guard lock(m_lock);
        m_server->OnLinkOpened(connectionId, peer[0]);
        EndSection();
    }
    Deliver();
}

void CRoomServerHost::OnClose(DWORD connectionId)
{
    {
        std::lock_guard lock(m_lock);
        m_server->OnLinkClosed(connectionId);
        EndSection();
    }
    Deliver();
}

int CRoomServerHost::OnRecv(DWORD connectionId, const PacketHeader* header, const void* body, int bodyLen)
{
    bool accepted = false;
    {
        m_waiting.fetch_add(1);
        std::lock_guard lock(m_lock);
        m_waiting.fetch_sub(1);
        m_entered.fetch_add(1);
        accepted = header && bodyLen >= 0 &&
                   m_server->OnPacket(connectionId, *header, body, static_cast<std::size_t>(bodyLen));
        EndSection();
    }
    Deliver();
    return accepted ? 0 : -1;
}

void CRoomServerHost::OnLog(int level, const char* text)
{
    LogSocketLibraryLine("localserver", level, text);
}

bool CRoomServerHost::Send(DWORD link, WORD main, WORD sub, const void* body, std::size_t size)
{
    return Queue(&link, 1, main, sub, body, size);
}

void CRoomServerHost::SendToEach(const std::vector<DWORD>& links, WORD main, WORD sub, const void* body,
                                 std::size_t size)
{
    (void)Queue(links.data(), links.size(), main, sub, body, size);
}

bool CRoomServerHost::Queue(const DWORD* links, std::size_t count, WORD main, WORD sub, const void* body,
                            std::size_t size)
{
    if (size > net::kMaxPacketBody || m_shutdown || m_socket == nullptr)
        return false;
    if (count == 0)
        return true;
    PacketHeader header;
    header.Size = static_cast<WORD>(net::kPacketHeaderSize + size);
    header.Flag = 1; // room links carry flag 1
    header.Version = net::kPacketVersion;
    header.MainCmd = main;
    header.SubCmd = sub;
    OutBatch::Packet packet;
    packet.offset = static_cast<std::uint32_t>(m_batch.bytes.size());
    packet.size = header.Size;
    packet.firstLink = static_cast<std::uint32_t>(m_batch.links.size());
    packet.linkCount = static_cast<std::uint32_t>(count);
    m_batch.bytes.resize(m_batch.bytes.size() + packet.size);
    net::EncodePacketHeader(m_batch.bytes.data() + packet.offset, header);
    if (size > 0)
        std::memcpy(m_batch.bytes.data() + packet.offset + net::kPacketHeaderSize, body, size);
    m_batch.packets.push_back(packet);
    m_batch.links.insert(m_batch.links.end(), links, links + count);
    return true;
}

void CRoomServerHost::Close(DWORD link)
{
    if (!m_shutdown)
        m_batch.closes.push_back(link);
}

} // namespace localserver
