/*
 * Puts the messenger service behind a TCP server. Socket callbacks and the tick thread both reach
 * the service through WithService, which holds m_lock for the call and runs the closes asked for
 * once the lock is free. Start opens the store, builds the service, listens and then starts the
 * ticker; Stop ends the ticker before it takes the socket server down. Token rechecks are split in
 * three so that the check runs without m_lock: copy the log-ons, check them, report those that
 * ended.
 */
#include "localserver/messenger/MessengerServer.h"

#include "localserver/account/AccountService.h"
#include "localserver/server/ServerConfig.h"
#include "localserver/server/SocketLibraryLog.h"
#include "net/wirrand/TcpServer.h"
#include "platform/Clock.h"
#include "platform/Text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

namespace localserver
{

MessengerLogonCheck MakeMessengerLogonCheck(const ServerConfig& config, CAccountService* accounts)
{
    return [&config, accounts](DWORD userId, const std::string& token) -> std::optional<MessengerUser>
    {
        MessengerUser user;
        user.userId = userId;
        if (userId == 0)
            return std::nullopt;
        // An id found in the ini is settled here: a wrong ticket refuses it at once, without a
        // second chance at the account service or the open accounts below.
        if (const auto account = config.accounts.find(userId); account != config.accounts.end())
        {
            if (!account->second.ticketSha256.empty() && Sha256Hex(token) != account->second.ticketSha256)
                return std::nullopt;
            user.nickname = account->second.nickname;
            user.male = account->second.gender != 0;
            return user;
        }
        if (accounts)
        {
            const TicketAnswer answer = accounts->CheckTicket(userId, token);
            // The same holds for an account of the service: once it knows the id, a ticket that is
            // not valid ends the attempt, so the id cannot get in as an open account instead.
            if (answer.isAccount)
            {
                if (!answer.valid)
                    return std::nullopt;
                // A nickname that cannot be converted to GBK is replaced by the user id in decimal
                // digits.
                user.nickname = platform::Utf8ToGbk(answer.nickname).value_or(std::to_string(userId));
                user.male = answer.gender != 0;
                return user;
            }
        }
        if (!config.openAccounts || IsServiceUserId(config, userId))
            return std::nullopt;
        user.nickname = "\xCD\xE6\xBC\xD2" + std::to_string(userId); // 玩家<id>
        return user;
    };
}

CMessengerServer::CMessengerServer(MessengerSettings settings, const platform::IClock& clock, MessengerLogonCheck check)
    : m_settings(std::move(settings)), m_clock(clock), m_check(std::move(check))
{
}

CMessengerServer::~CMessengerServer()
{
    Stop();
}

bool CMessengerServer::Start(const std::string& databasePath, std::string& error, bool ownTicks)
{
    if (!m_store.Open(databasePath, error))
        return false;
    // The service must exist before the server listens, because the callbacks dereference
    // m_service without a null check. The cast is written out because IMessengerLinks is a private
    // base, which make_unique could not convert to.
    m_service = std::make_unique<CMessengerService>(m_settings, static_cast<IMessengerLinks&>(*this), m_store, m_clock, m_check);
    in_addr address{};
    if (inet_pton(AF_INET, m_settings.address.c_str(), &address) != 1)
    {
        error = "[messenger] address is not an IPv4 address";
        return false;
    }
    m_server = std::make_unique<TXR::CTcpServerImpl>();
    TXR::TcpServerParam param;
    param.bindAddress = address.s_addr;
    param.port = m_settings.port;
    param.connectionCount = static_cast<DWORD>(m_settings.maxConnections);
    param.bufferSize = 65536;
    param.workerCount = 2;
    param.sink = this;
    // Start runs only if Init returned 0. On failure the server object is dropped, so a later Stop
    // finds nothing to shut down.
    if (m_server->Init(&param) != 0 || m_server->Start() != 0)
    {
        error = "the messenger service cannot listen on port " + std::to_string(m_settings.port);
        m_server.reset();
        return false;
    }
    m_port = m_server->GetListenPort();
    {
        // Cleared before the thread exists; otherwise a Start after a Stop would give a ticker
        // that leaves its loop at once.
        std::lock_guard hold(m_tickLock);
        m_stopping = false;
    }
    if (ownTicks)
        m_ticker = std::thread([this] { TickLoop(); });
    return true;
}

void CMessengerServer::TickLoop()
{
    std::unique_lock hold(m_tickLock);
    while (!m_stopping)
    {
        m_wake.wait_for(hold, std::chrono::milliseconds(500), [this] { return m_stopping; });
        if (m_stopping)
            break;
        // The round runs without m_tickLock, so Stop can set its flag meanwhile; it then waits in
        // join for the round to finish.
        hold.unlock();
        TickNow();
        CheckLogons();
        hold.lock();
    }
}

void CMessengerServer::TickNow()
{
    WithService([](CMessengerService& service) { service.Tick(); });
}

void CMessengerServer::CheckLogons()
{
    if (!m_check)
        return;
    // The list holds copies, and m_lock is free again when this returns, so slow checks below do
    // not hold up packets.
    auto due = WithService([](CMessengerService& service) { return service.LogonsDue(); });
    if (!due)
        return;
    std::vector<CMessengerService::LogonToCheck> ended;
    for (CMessengerService::LogonToCheck& logon : *due)
        if (!m_check(logon.userId, logon.token))
            ended.push_back(logon);
    // `ended` has its own copies of the tokens, so both lists are zeroed. OnLogonsEnded needs just
    // the link, user id and serial.
    for (auto* list : {&*due, &ended})
        for (CMessengerService::LogonToCheck& logon : *list)
            std::fill(logon.token.begin(), logon.token.end(), '\0');
    if (!ended.empty())
        WithService([&](CMessengerService& service) { service.OnLogonsEnded(ended); });
}

void CMessengerServer::Stop()
{
    {
        // Setting the flag under the lock keeps the ticker from missing the wake-up between
        // testing m_stopping and going to sleep.
        std::lock_guard hold(m_tickLock);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined before m_server is reset, since a tick may still be closing links through it. Without
    // a ticker of its own, or on a second Stop, there is nothing to join.
    if (m_ticker.joinable())
        m_ticker.join();
    if (m_server)
    {
        m_server->Stop();
        m_server->Uninit();
        m_server.reset();
    }
}

void CMessengerServer::OnAccept(DWORD id)
{
    WithService([id](CMessengerService& service) { service.OnLinkOpened(id); });
}

void CMessengerServer::OnClose(DWORD id)
{
    WithService([id](CMessengerService& service) { service.OnLinkClosed(id); });
}

int CMessengerServer::OnRecv(DWORD id, const PacketHeader* header, const void* body, int bodyLen)
{
    if (!header || bodyLen < 0)
        return -1;
    // A null body gives an empty span, whatever bodyLen says.
    const nuvolet::Span data(static_cast<const std::uint8_t*>(body), body ? static_cast<std::size_t>(bodyLen) : 0);
    return WithService([&](CMessengerService& service)
                       { return service.OnPacket(id, header->MainCmd, header->SubCmd, data); })
               ? 0
               : -1;
}

void CMessengerServer::OnLog(int level, const char* text)
{
    LogSocketLibraryLine("messenger", level, text);
}

bool CMessengerServer::Send(DWORD link, WORD sub, const nuvolet::Bytes& body)
{
    PacketHeader h;
    h.MainCmd = nuvolet::kNuvoletMain;
    h.SubCmd = sub;
    return m_server && m_server->Send(link, h, body.empty() ? nullptr : body.data(), static_cast<int>(body.size())) == 0;
}

void CMessengerServer::Close(DWORD link)
{
    // Takes no lock: the caller already holds m_lock, which is not recursive.
    m_closes.push_back(link);
}

void CMessengerServer::RunCloses()
{
    // The list is swapped out first, because a close can report OnClose, which enters WithService
    // and comes back here; that inner call then finds these links already taken.
    std::vector<DWORD> closes;
    {
        std::lock_guard hold(m_lock);
        closes.swap(m_closes);
    }
    for (DWORD link : closes)
        if (m_server)
            m_server->CloseConnection(link, 1);
}

bool StartMessengerService(const std::string& configPath, const ServerConfig& config, CAccountService* accounts,
                           std::unique_ptr<CMessengerServer>& out, std::string& error, const PortWish& port)
{
    MessengerSettings settings;
    if (!ReadMessengerSettings(configPath, settings, error))
        return false;
    // No [messenger] section counts as success, with `out` left as it was.
    if (!settings.enabled)
        return true;
    if (port)
        settings.port = port("messenger", settings.port);
    settings.logonLimitMs = config.logonLimitMs; // the room's log-on limit holds here too
    auto server = std::make_unique<CMessengerServer>(settings, platform::SteadyClock::Instance(),
                                                     MakeMessengerLogonCheck(config, accounts));
    // On failure the local server is destroyed and its destructor runs Stop; `out` is set only for
    // a server that is listening.
    if (!server->Start(config.databasePath, error))
        return false;
    out = std::move(server);
    return true;
}

} // namespace localserver
