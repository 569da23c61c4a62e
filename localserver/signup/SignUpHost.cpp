/*
 * Puts CSignUpService on the network. Links and packets come in on the socket library's threads
 * and timed work on the tick thread, and both enter the service through WithService under m_lock.
 * What the service sends or closes meanwhile is queued in m_out, and Flush hands it to the socket
 * once m_lock is free. SetTicketChecks comes before Start.
 */
#include "localserver/signup/SignUpHost.h"

#include "localserver/server/SocketLibraryLog.h"
#include "net/packet/PacketHeader.h"
#include "platform/Log.h"

#include <arpa/inet.h>

#include <chrono>

namespace localserver
{
namespace
{
constexpr const char* kLog = "signup";
}

// The service gets a reference to this object before m_out, declared after it, is built, so the
// service's constructor must not send.
CSignUpHost::CSignUpHost(SignUpSettings settings, ISignUpBank* bank, SignUpLogonCheck check,
                         const platform::IClock& clock)
    : m_service(settings, *this, bank, std::move(check), clock), m_wantedPort(settings.port)
{
}

CSignUpHost::~CSignUpHost()
{
    Stop();
}

bool CSignUpHost::Start(std::string& error, bool anyAddress, bool ownTicks)
{
    if (m_socket)
        return true;
    TXR::IWirrandFactory* factory = WirrandFactory();
    m_socket = factory ? static_cast<TXR::TcpServerInterface*>(factory->CreateSocket(0)) : nullptr;
    if (!m_socket)
    {
        error = "the socket library gave no server for the sign-up service";
        return false;
    }
    TXR::TcpServerParam param;
    param.bindAddress = anyAddress ? 0 : htonl(INADDR_LOOPBACK);
    param.port = m_wantedPort;
    param.connectionCount = kLinks;
    param.bufferSize = 65536;
    param.workerCount = 2;
    param.sink = this;
    if (m_socket->Init(&param) != 0 || m_socket->Start() != 0)
    {
        error = "the sign-up service cannot listen on port " + std::to_string(m_wantedPort);
        factory->DestroySocket(m_socket);
        m_socket = nullptr;
        return false;
    }
    m_port = m_socket->GetListenPort();
    {
        // Without this reset, a Start after a Stop would get a tick thread that leaves at once.
        std::lock_guard hold(m_tickLock);
        m_stopping = false;
    }
    if (ownTicks)
        m_ticker = std::thread([this] { TickLoop(); });
    return true;
}

void CSignUpHost::Stop()
{
    if (!m_socket)
        return;
    {
        // The flag changes under the lock the tick thread waits with, so the wake-up cannot fall
        // between its check and its sleep. The thread is joined before the socket goes, as its
        // ticks still flush to it; Stop must therefore not be called from that thread.
        std::lock_guard hold(m_tickLock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_ticker.joinable())
        m_ticker.join();
    m_socket->Stop();
    m_socket->Uninit();
    WirrandFactory()->DestroySocket(m_socket);
    m_socket = nullptr;
}

void CSignUpHost::TickLoop()
{
    std::unique_lock hold(m_tickLock);
    while (!m_stopping)
    {
        m_wake.wait_for(hold, std::chrono::milliseconds(200), [this] { return m_stopping; });
        if (m_stopping)
            break;
        // Let go during the work so that Stop can set its flag meanwhile. The 200 ms pause starts
        // after the work ends.
        hold.unlock();
        TickNow();
        CheckTickets();
        hold.lock();
    }
}

void CSignUpHost::TickNow()
{
    WithService([](CSignUpService& s) { s.Tick(); });
}

void CSignUpHost::SetTicketChecks(SignUpTicketEnded ended, SignUpAccountDisabled disabled)
{
    // Copied here before the move below: the host asks it in each round, the service again before
    // it takes a fee.
    m_ticketEnded = ended;
    m_accountDisabled = std::move(disabled);
    WithService([&](CSignUpService& s) { s.SetTicketCheck(std::move(ended)); });
}

void CSignUpHost::CheckTickets()
{
    if (!m_ticketEnded && !m_accountDisabled)
        return;
    const auto round = WithService([](CSignUpService& s) { return s.TicketRoundDue(); });
    if (!round)
        return;
    // The looks run unlocked, so a link may close or log on anew meanwhile. Each ticket carries
    // its session's serial, and OnTicketsChecked passes over one that no longer matches.
    std::vector<CSignUpService::LinkTicket> ended;
    std::vector<DWORD> disabled;
    if (m_ticketEnded)
        for (const auto& t : round->links)
            if (m_ticketEnded(t.userId, t.logonText))
            {
                ended.push_back(t);
                ended.back().disabled = m_accountDisabled && m_accountDisabled(t.userId);
            }
    // Waiting players are looked at apart from the links, because a player keeps his place after
    // his link closes.
    if (m_accountDisabled)
        for (DWORD userId : round->waiting)
            if (m_accountDisabled(userId))
                disabled.push_back(userId);
    if (!ended.empty() || !disabled.empty())
        WithService([&](CSignUpService& s) { s.OnTicketsChecked(ended, disabled); });
}

// The service calls this under m_lock with buffers that may end with the call, so the body is
// copied. True means only that the packet is queued; when the socket refuses it, Flush closes the
// link.
bool CSignUpHost::Send(DWORD link, WORD main, WORD sub, const void* body, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(body);
    m_out.push_back(Out{link, main, sub, std::vector<std::uint8_t>(bytes, bytes + (bytes ? size : 0)), false});
    return true;
}

void CSignUpHost::Close(DWORD link)
{
    m_out.push_back(Out{link, 0, 0, {}, true});
}

void CSignUpHost::Flush()
{
    // The closes wait until the send lock is free: from outside the socket library's callbacks
    // (the tick thread) a close reports OnClose on this thread, which flushes in turn.
    std::vector<DWORD> closes;
    TXR::TcpServerInterface* socket = nullptr;
    {
        // Held from the swap through the last send: a thread that swapped first and waited here
        // afterwards could be overtaken by a later batch. m_sendLock comes before m_lock, so Flush
        // must not be called with m_lock held.
        std::lock_guard sending(m_sendLock);
        std::vector<Out> out;
        {
            std::lock_guard hold(m_lock);
            out.swap(m_out);
        }
        socket = m_socket;
        if (!socket)
            return;
        for (const Out& o : out)
        {
            if (o.close)
            {
                closes.push_back(o.link);
                continue;
            }
            PacketHeader h;
            h.Flag = 1; // the sign-up link is a room socket: flag 1 and the version byte, as on room links
            h.Version = net::kPacketVersion;
            h.MainCmd = o.main;
            h.SubCmd = o.sub;
            if (socket->Send(o.link, h, o.body.data(), static_cast<int>(o.body.size())) != 0)
                closes.push_back(o.link);
        }
    }
    for (DWORD link : closes)
        socket->CloseConnection(link, 1);
}

void CSignUpHost::OnAccept(DWORD connectionId)
{
    WithService([&](CSignUpService& s) { s.OnLinkOpened(connectionId); });
}

void CSignUpHost::OnClose(DWORD connectionId)
{
    WithService([&](CSignUpService& s) { s.OnLinkClosed(connectionId); });
}

int CSignUpHost::OnRecv(DWORD connectionId, const PacketHeader* header, const void* body, int bodyLen)
{
    if (!header || bodyLen < 0 || header->ExtCmd != 0)
        return -1;
    const bool ok = WithService([&](CSignUpService& s) {
        return s.OnPacket(connectionId, header->MainCmd, header->SubCmd, body, static_cast<std::size_t>(bodyLen));
    });
    // WithService has flushed the service's answers by now, so the refusal of a last failed log-on
    // leaves before -1 ends the link.
    if (!ok)
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "bad packet %u/%u (%d bytes) on link %u; closed", header->MainCmd,
                 header->SubCmd, bodyLen, connectionId);
        return -1;
    }
    return 0;
}

void CSignUpHost::OnLog(int level, const char* text)
{
    LogSocketLibraryLine(kLog, level, text);
}

} // namespace localserver
