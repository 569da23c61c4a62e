/*
 * Answers lobby list requests over the socket library's TCP server and keeps the online counts of
 * connected lobbies current. A packet arrives in OnRecv, is answered from the immutable lists and
 * goes out through SendPackets, while a once-a-second sweep closes idle links and pushes changed
 * counts. m_lock guards the link tables and is not held while sending; m_countsLock covers making
 * and sending counts and is taken first where both are needed. Stop must end the sweeper before
 * the socket goes, because the sweeper uses m_socket without a lock.
 */
#include "localserver/lobbylist/LobbyListServer.h"

#include "localserver/server/SocketLibraryLog.h"
#include "net/packet/PacketHeader.h"
#include "platform/Log.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace localserver
{

namespace
{
constexpr const char* kLog = "lobbylist";
}

CLobbyListServer::CLobbyListServer(LobbyLists lists, const LobbyListConfig& config,
                                   std::function<std::uint32_t()> people, const platform::IClock& clock)
    : m_answers(std::move(lists), config.compactForms), m_idleMs(config.idleCloseSeconds * 1000ull),
      m_wantedPort(config.port), m_people(std::move(people)), m_clock(clock)
{
}

CLobbyListServer::~CLobbyListServer()
{
    Stop();
}

// A call while already listening returns true and changes nothing. With `ownSweeper` false no
// thread is started, and idle links and changed counts are handled when the caller runs SweepIdle
// and PushChangedCounts.
bool CLobbyListServer::Start(std::string& error, bool anyAddress, bool ownSweeper)
{
    if (m_socket)
        return true;
    TXR::IWirrandFactory* factory = WirrandFactory();
    m_socket = factory ? static_cast<TXR::TcpServerInterface*>(factory->CreateSocket(0)) : nullptr;
    if (!m_socket)
    {
        error = "the socket library gave no server for the lobby list";
        return false;
    }
    TXR::TcpServerParam param;
    param.bindAddress = anyAddress ? 0 : htonl(INADDR_LOOPBACK);
    param.port = m_wantedPort;
    param.connectionCount = kLinks;
    // A whole list answer goes into a link's send buffer at once.
    param.bufferSize = 262144;
    param.workerCount = 4;
    param.sink = this;
    if (m_socket->Init(&param) != 0 || m_socket->Start() != 0)
    {
        error = "the lobby list cannot listen on port " + std::to_string(m_wantedPort);
        // Dropping the socket here lets a later Start try again and makes Stop a no-op.
        factory->DestroySocket(m_socket);
        m_socket = nullptr;
        return false;
    }
    // The configuration may ask for port 0, so the port in use is read back from the socket.
    m_port = m_socket->GetListenPort();
    {
        std::lock_guard hold(m_lock);
        m_stopping = false;
    }
    if (ownSweeper)
        m_sweeper = std::thread([this] { SweepLoop(); });
    return true;
}

void CLobbyListServer::Stop()
{
    if (!m_socket)
        return;
    {
        // The flag is set under the lock, so that the sweeper cannot miss the wake between testing
        // it and starting to wait.
        std::lock_guard hold(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_sweeper.joinable())
        m_sweeper.join();
    m_socket->Stop();
    m_socket->Uninit();
    WirrandFactory()->DestroySocket(m_socket);
    m_socket = nullptr;
}

void CLobbyListServer::SweepLoop()
{
    std::unique_lock hold(m_lock);
    while (!m_stopping)
    {
        m_wake.wait_for(hold, std::chrono::seconds(1), [this] { return m_stopping; });
        if (m_stopping)
            break;
        // Both calls below take m_lock themselves, and a std::mutex cannot be locked twice by one
        // thread.
        hold.unlock();
        SweepIdle();
        PushChangedCounts();
        hold.lock();
    }
}

void CLobbyListServer::SweepIdle()
{
    std::vector<DWORD> idle;
    {
        std::lock_guard hold(m_lock);
        const std::uint64_t now = m_clock.NowMs();
        // With idleCloseSeconds 60 the limit is 60000 ms: a link last heard at 5000 is picked by
        // the first sweep at or after 65000. Counts pushed to a link do not renew its time.
        for (const auto& [link, last] : m_lastRequest)
            if (now - last >= m_idleMs)
                idle.push_back(link);
    }
    // The links are closed after m_lock is released, since OnClose needs that lock.
    for (DWORD link : idle)
    {
        LAND_LOG(platform::LogLevel::Info, kLog, "link %u idle; closed", link);
        m_socket->CloseConnection(link, 1);
    }
}

std::size_t CLobbyListServer::LinkCount()
{
    std::lock_guard hold(m_lock);
    return m_lastRequest.size();
}

void CLobbyListServer::OnAccept(DWORD connectionId)
{
    std::lock_guard hold(m_lock);
    m_lastRequest[connectionId] = m_clock.NowMs();
}

void CLobbyListServer::OnClose(DWORD connectionId)
{
    std::lock_guard hold(m_lock);
    m_lastRequest.erase(connectionId);
    m_countsSent.erase(connectionId);
}

void CLobbyListServer::PushChangedCounts()
{
    if (!m_socket || !m_people)
        return;
    // Same order as in OnRecv, m_countsLock before m_lock; the reverse in one of them could
    // deadlock the sweeper against a socket thread.
    std::lock_guard counts(m_countsLock);
    const std::uint32_t people = m_people();
    std::vector<std::pair<DWORD, bool>> stale;
    {
        std::lock_guard hold(m_lock);
        for (auto& [link, sent] : m_countsSent)
            if (sent.people != people)
            {
                stale.emplace_back(link, sent.compact);
                sent.people = people;
            }
    }
    if (stale.empty())
        return;
    const std::vector<tagNodeOnline> records = m_answers.OnlineRecords(people);
    for (const auto& [link, compact] : stale)
        // A link that has just closed refuses them; it is not closed here, as its number may
        // name a new link already. The next change or request brings the counts again.
        if (!SendPackets(link, quastor::OnlinePackets(records, compact)))
            LAND_LOG(platform::LogLevel::Info, kLog, "online counts not sent to link %u", link);
}

bool CLobbyListServer::SendPackets(DWORD connectionId, const std::vector<quastor::ListPacket>& packets)
{
    // Sending stops at the first refused packet; those before it have already been handed over.
    for (const quastor::ListPacket& p : packets)
    {
        PacketHeader h;
        h.Version = net::kPacketVersion;
        h.MainCmd = p.main;
        h.SubCmd = p.sub;
        h.ExtCmd = p.ext;
        if (m_socket->Send(connectionId, h, p.body.data(), static_cast<int>(p.body.size())) != 0)
            return false;
    }
    return true;
}

int CLobbyListServer::OnRecv(DWORD connectionId, const PacketHeader* header, const void* body, int bodyLen)
{
    if (!header || bodyLen < 0)
        return -1;
    {
        std::lock_guard hold(m_lock);
        m_lastRequest[connectionId] = m_clock.NowMs();
    }
    std::vector<quastor::ListPacket> answers;
    // A null body counts as empty, whatever length came with it.
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(body),
                                              body ? static_cast<std::size_t>(bodyLen) : 0);
    // A request for the counts is answered under the counts' lock, and the link is remembered
    // with the count it was given: a later change is sent to it (PushChangedCounts).
    const bool counts = header->MainCmd == quastor::LOBBY_MAIN_GET_ONLINE || header->MainCmd == quastor::LOBBY_MAIN_CLIENT_NOTE;
    std::unique_lock countsHold(m_countsLock, std::defer_lock);
    if (counts)
        countsHold.lock();
    const std::uint32_t people = m_people ? m_people() : 0;
    if (!m_answers.Answer(*header, bytes, people, answers))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "bad request %u/%u (%d body bytes) on link %u; closed",
                 header->MainCmd, header->SubCmd, bodyLen, connectionId);
        return -1;
    }
    if (counts)
    {
        std::lock_guard hold(m_lock);
        // The form is read off the answer itself: one LOBBY_MAIN_COMPACT packet in it marks the
        // link as compact. countsHold stays locked until the function returns, so a push cannot
        // slip between this entry and the answer.
        m_countsSent[connectionId] = {people, std::any_of(answers.begin(), answers.end(), [](const quastor::ListPacket& p)
                                                          { return p.main == quastor::LOBBY_MAIN_COMPACT; })};
    }
    if (!SendPackets(connectionId, answers))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "answer %u to link %u does not fit its send buffer; closed",
                 header->MainCmd, connectionId);
        return -1;
    }
    return 0;
}

void CLobbyListServer::OnLog(int level, const char* text)
{
    LogSocketLibraryLine(kLog, level, text);
}

} // namespace localserver
