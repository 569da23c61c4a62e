// The room server on the socket library's completion-port server.
#include "localserver/server/RoomServerHost.h"

#include "platform/Log.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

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
    TXR::IWirrandFactory* factory = WirrandFactory();
    m_socket = factory ? static_cast<TXR::TcpServerInterface*>(factory->CreateSocket(0)) : nullptr;
    if (!m_socket)
    {
        error = "the socket library gave no server";
        return false;
    }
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
        factory->DestroySocket(m_socket);
        m_socket = nullptr;
        return false;
    }
    m_port = m_socket->GetListenPort();
    m_started = true;
    {
        std::lock_guard lock(m_lock);
        m_shutdown = false;
    }
    if (ownTicks)
    {
        {
            std::lock_guard lock(m_tickLock);
            m_stopping = false;
        }
        m_ticker = std::thread([this] { TickLoop(); });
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
    {
        std::lock_guard lock(m_lock);
        m_shutdown = true; // the socket library closes every link itself now
        m_closes.clear();
    }
    m_socket->Stop();
    m_socket->Uninit();
    WirrandFactory()->DestroySocket(m_socket);
    m_socket = nullptr;
    m_started = false;
}

void CRoomServerHost::TickNow()
{
    {
        std::lock_guard lock(m_lock);
        m_server->Tick();
    }
    DrainCloses();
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
        }
        DrainCloses();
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

void CRoomServerHost::DrainCloses()
{
    std::vector<DWORD> closes;
    {
        std::lock_guard lock(m_lock);
        if (m_shutdown)
            m_closes.clear();
        closes.swap(m_closes);
    }
    for (DWORD link : closes)
        if (m_socket)
            m_socket->CloseConnection(link, 1);
}

void CRoomServerHost::OnAccept(DWORD connectionId)
{
    {
        std::lock_guard lock(m_lock);
        m_server->OnLinkOpened(connectionId);
    }
    DrainCloses();
}

void CRoomServerHost::OnClose(DWORD connectionId)
{
    {
        std::lock_guard lock(m_lock);
        m_server->OnLinkClosed(connectionId);
    }
    DrainCloses();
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
    }
    DrainCloses();
    return accepted ? 0 : -1;
}

void CRoomServerHost::OnLog(int level, const char* text)
{
    LAND_LOG(level >= 3 ? platform::LogLevel::Warning : platform::LogLevel::Info, "localserver", "%s",
             text ? text : "");
}

bool CRoomServerHost::Send(DWORD link, WORD main, WORD sub, const void* body, std::size_t size)
{
    if (size > net::kMaxPacketBody || m_shutdown || m_socket == nullptr)
        return false;
    PacketHeader header;
    header.Flag = 1; // room links carry flag 1
    header.Version = net::kPacketVersion;
    header.MainCmd = main;
    header.SubCmd = sub;
    const int sent = size == 0 ? m_socket->SendHeader(link, header)
                               : m_socket->Send(link, header, body, static_cast<int>(size));
    if (sent != 0)
    {
        // A client too slow to take its packets would go on with a room that no longer matches
        // the server's: end its link rather than skip a record. (A link that has already ended
        // refuses the packet too; closing it again does nothing.)
        m_closes.push_back(link);
        return false;
    }
    return true;
}

void CRoomServerHost::SendToEach(const std::vector<DWORD>& links, WORD main, WORD sub, const void* body,
                                 std::size_t size)
{
    for (DWORD link : links)
        (void)Send(link, main, sub, body, size);
}

void CRoomServerHost::Close(DWORD link)
{
    m_closes.push_back(link);
}

} // namespace localserver
