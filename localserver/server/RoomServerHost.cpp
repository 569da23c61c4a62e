// The room server on the socket library's completion-port server.
#include "localserver/server/RoomServerHost.h"

#include "platform/Log.h"

#include <arpa/inet.h>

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
    DirtyList dirty;
    {
        std::lock_guard lock(m_lock);
        m_server->Tick();
        dirty = TakeDirtyLocked();
    }
    Flush(std::move(dirty));
}

void CRoomServerHost::TickLoop()
{
    std::unique_lock wait(m_tickLock);
    while (!m_stopping)
    {
        std::uint64_t next = 0;
        wait.unlock();
        DirtyList dirty;
        {
            std::lock_guard lock(m_lock);
            m_server->Tick();
            next = m_server->NextDeadlineMs();
            dirty = TakeDirtyLocked();
        }
        Flush(std::move(dirty));
        const std::uint64_t now = m_clock.NowMs();
        const std::uint64_t delay = next > now ? std::min<std::uint64_t>(next - now, 100) : 1;
        wait.lock();
        m_tickWake.wait_for(wait, std::chrono::milliseconds(delay), [this] { return m_stopping; });
    }
}

CRoomServerHost::DirtyList CRoomServerHost::TakeDirtyLocked()
{
    DirtyList dirty;
    dirty.swap(m_dirty);
    for (auto& entry : dirty)
        entry.second->listed = false;
    return dirty;
}

void CRoomServerHost::Flush(DirtyList dirty)
{
    for (auto& [link, queue] : dirty)
    {
        for (;;)
        {
            std::deque<Outgoing> batch;
            {
                std::lock_guard hold(queue->lock);
                if (queue->flushing || queue->packets.empty())
                    break; // another thread writes this link, and takes what was added too
                batch.swap(queue->packets);
                queue->flushing = true;
            }
            for (const Outgoing& p : batch)
            {
                PacketHeader header;
                header.Flag = 1; // room links carry flag 1
                header.Version = net::kPacketVersion;
                header.MainCmd = p.main;
                header.SubCmd = p.sub;
                if (m_socket == nullptr)
                    break;
                const int sent = p.body->empty()
                                     ? m_socket->SendHeader(link, header)
                                     : m_socket->Send(link, header, p.body->data(), static_cast<int>(p.body->size()));
                if (sent != 0)
                {
                    // A client too slow to take its packets would go on with a room that no
                    // longer matches the server's: end its link rather than skip a record.
                    (void)m_socket->CloseConnection(link, 1);
                    break;
                }
            }
            std::lock_guard hold(queue->lock);
            queue->flushing = false;
        }
    }
    DrainCloses();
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
    DirtyList dirty;
    {
        std::lock_guard lock(m_lock);
        m_queues[connectionId] = std::make_shared<LinkQueue>();
        m_server->OnLinkOpened(connectionId);
        dirty = TakeDirtyLocked();
    }
    Flush(std::move(dirty));
}

void CRoomServerHost::OnClose(DWORD connectionId)
{
    DirtyList dirty;
    {
        std::lock_guard lock(m_lock);
        m_server->OnLinkClosed(connectionId);
        m_queues.erase(connectionId);
        dirty = TakeDirtyLocked();
    }
    Flush(std::move(dirty));
}

int CRoomServerHost::OnRecv(DWORD connectionId, const PacketHeader* header, const void* body, int bodyLen)
{
    bool accepted = false;
    DirtyList dirty;
    {
        std::lock_guard lock(m_lock);
        accepted = header && bodyLen >= 0 &&
                   m_server->OnPacket(connectionId, *header, body, static_cast<std::size_t>(bodyLen));
        dirty = TakeDirtyLocked();
    }
    Flush(std::move(dirty));
    return accepted ? 0 : -1;
}

void CRoomServerHost::OnLog(int level, const char* text)
{
    LAND_LOG(level >= 3 ? platform::LogLevel::Warning : platform::LogLevel::Info, "localserver", "%s",
             text ? text : "");
}

bool CRoomServerHost::Queue(DWORD link, WORD main, WORD sub,
                            const std::shared_ptr<const std::vector<std::uint8_t>>& body)
{
    const auto it = m_queues.find(link);
    if (it == m_queues.end() || m_shutdown)
        return false;
    LinkQueue& queue = *it->second;
    {
        std::lock_guard hold(queue.lock);
        queue.packets.push_back({main, sub, body});
    }
    if (!queue.listed)
    {
        queue.listed = true;
        m_dirty.emplace_back(link, it->second);
    }
    return true;
}

bool CRoomServerHost::Send(DWORD link, WORD main, WORD sub, const void* body, std::size_t size)
{
    if (size > net::kMaxPacketBody)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(body);
    return Queue(link, main, sub, std::make_shared<const std::vector<std::uint8_t>>(bytes, bytes + size));
}

void CRoomServerHost::SendToEach(const std::vector<DWORD>& links, WORD main, WORD sub, const void* body,
                                 std::size_t size)
{
    if (size > net::kMaxPacketBody)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(body);
    const auto shared = std::make_shared<const std::vector<std::uint8_t>>(bytes, bytes + size);
    for (DWORD link : links)
        (void)Queue(link, main, sub, shared);
}

void CRoomServerHost::Close(DWORD link)
{
    m_closes.push_back(link);
}

} // namespace localserver
