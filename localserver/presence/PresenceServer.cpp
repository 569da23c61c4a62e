// The presence service over the completion-port server.
#include "localserver/presence/PresenceServer.h"

#include "net/wirrand/TcpServer.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/IniFile.h"
#include "platform/Log.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace localserver
{

// A missing section is not an error: it gives true with enabled false and leaves the other fields
// as they were. On a range error the two periods are already written to out, but the port is not,
// so callers should use out only after true.
bool ReadPresenceSettings(const std::string& iniPath, PresenceSettings& out, std::string& error)
{
    const auto ini = platform::LoadIniFile(iniPath);
    if (!ini)
    {
        error = "cannot read " + iniPath;
        return false;
    }
    out.enabled = false;
    for (const std::string& section : ini->SectionNames())
        if (section == "presence")
            out.enabled = true;
    if (!out.enabled)
        return true;
    // Kept as an int until checked, since 70000 cut to 16 bits would pass as port 4464. A missing
    // port becomes 0, which lets the system choose.
    const int port = ini->GetInt("presence", "port", 0);
    out.pingSeconds = ini->GetInt("presence", "pingSeconds", 20);
    out.deadSeconds = ini->GetInt("presence", "deadSeconds", 30);
    if (port < 0 || port > 65535)
    {
        error = "[presence] port must be 0..65535";
        return false;
    }
    if (out.pingSeconds < 1 || out.deadSeconds < 1 || out.pingSeconds > 86400 || out.deadSeconds > 86400)
    {
        error = "[presence] pingSeconds and deadSeconds must be 1..86400";
        return false;
    }
    out.port = static_cast<std::uint16_t>(port);
    return true;
}

// Writes out only on success, so a caller may pass a link's own identity without it being half
// filled. The fields take 3 * 4 + 33 = 45 bytes; the last 3 of the 48 must be there but are not
// looked at.
bool ParsePresenceIdentity(const void* body, std::size_t length, PresenceIdentity& out)
{
    if (!body || length != kPresenceIdentitySize)
        return false;
    platform::ByteReader r(static_cast<const std::uint8_t*>(body), length);
    PresenceIdentity id;
    std::uint32_t game = 0, tnid = 0, user = 0;
    std::uint8_t digest[33] = {};
    if (!r.ReadU32LE(game) || !r.ReadU32LE(tnid) || !r.ReadU32LE(user) || !r.ReadBytes(digest, sizeof digest) ||
        digest[32] != 0)
        return false;
    id.webGameId = static_cast<std::int32_t>(game);
    id.tnid = static_cast<std::int32_t>(tnid);
    id.userId = static_cast<std::int32_t>(user);
    // Both letter cases are taken and kept as sent. The closing zero of id.digest comes from its
    // initializer.
    for (std::size_t i = 0; i < 32; ++i)
    {
        const char c = static_cast<char>(digest[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
        id.digest[i] = c;
    }
    out = id;
    return true;
}

CPresenceServer::CPresenceServer(PresenceSettings settings, platform::IClock& clock, bool ownTimer)
    : m_settings(std::move(settings)), m_clock(clock), m_ownTimer(ownTimer)
{
}

CPresenceServer::~CPresenceServer()
{
    // A std::thread destroyed while still joinable ends the program, so the timer has to be joined
    // here at the latest.
    Stop();
}

// Each failure drops m_server again, which leaves Poll and Stop with nothing to do.
bool CPresenceServer::Start(std::string& error)
{
    m_server = std::make_unique<TXR::CTcpServerImpl>();
    TXR::TcpServerParam param;
    in_addr address{};
    if (inet_pton(AF_INET, m_settings.address.c_str(), &address) != 1)
    {
        error = "[presence] address is not an IPv4 address";
        m_server.reset();
        return false;
    }
    // inet_pton already gives network byte order, so the address is passed on unconverted.
    param.bindAddress = address.s_addr;
    param.port = m_settings.port;
    param.connectionCount = 1024;
    param.bufferSize = 4096;
    param.workerCount = 2;
    param.sink = this;
    // Set before it starts: the sink sends through it from the first packet on.
    if (m_server->Init(&param) != 0 || m_server->Start() != 0)
    {
        error = "the presence service cannot listen on port " + std::to_string(m_settings.port);
        m_server.reset();
        return false;
    }
    // With port 0 in the settings, only the listening server knows the real port.
    m_port = m_server->GetListenPort();
    if (m_ownTimer)
    {
        m_stopping = false;
        m_timer = std::thread(
            [this]
            {
                std::unique_lock lock(m_timerLock);
                // wait_for gives the predicate's value: false after 250 ms without a stop, which
                // leads to a poll, and true once m_stopping is set. The predicate is tested before
                // waiting, so a stop that arrives during Poll is seen on the next round even
                // though its notify found nobody waiting.
                while (!m_timerWake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stopping; }))
                {
                    // Released for the poll, so that Stop can set its flag while a poll is still
                    // running.
                    lock.unlock();
                    Poll();
                    lock.lock();
                }
            });
    }
    return true;
}

// Can be called again, or after a failed Start: each step checks whether there is something to
// stop. It must not run on the timer thread, which would then join itself.
void CPresenceServer::Stop()
{
    {
        std::lock_guard lock(m_timerLock);
        m_stopping = true;
    }
    m_timerWake.notify_all();
    // The timer goes before the server, because Poll uses m_server without a lock.
    if (m_timer.joinable())
        m_timer.join();
    if (m_server)
    {
        m_server->Stop();
        m_server->Uninit();
        m_server.reset();
    }
}

void CPresenceServer::OnAccept(DWORD id)
{
    std::lock_guard lock(m_lock);
    Link link;
    // The silence limit runs from the connection, which gives a new link deadSeconds to identify
    // itself. Left at 0, a link accepted at 100,000 ms with a limit of 30 s would be closed by the
    // first poll.
    link.lastHeardMs = m_clock.NowMs();
    m_links[id] = link;
}

void CPresenceServer::OnClose(DWORD id)
{
    std::lock_guard lock(m_lock);
    m_links.erase(id);
}

// The caller holds m_lock, since the link's counters change here. The body is the ping's number,
// starting at 1, and the user id, 4 bytes each in little-endian order.
void CPresenceServer::Ping(DWORD id, Link& link, std::uint64_t now)
{
    std::uint8_t body[8];
    platform::ByteWriter w(body, sizeof body);
    w.WriteU32LE(static_cast<std::uint32_t>(++link.pingSeq));
    w.WriteU32LE(static_cast<std::uint32_t>(link.identity.userId));
    PacketHeader header;
    header.Flag = 1;
    header.MainCmd = kPresencePingMain;
    header.SubCmd = kPresencePingSub;
    link.lastPingMs = now;
    m_server->Send(id, header, body, sizeof body);
}

// Returning 0 keeps the link and -1 gives it up. An unidentified link may send only an identity,
// an identified one only echoes. A second identity therefore falls through to the end and closes
// the link, so a link's user never changes.
int CPresenceServer::OnRecv(DWORD id, const PacketHeader* header, const void* body, int bodyLen)
{
    if (!header || bodyLen < 0)
        return -1;
    const std::uint64_t now = m_clock.NowMs();
    std::lock_guard lock(m_lock);
    const auto it = m_links.find(id);
    if (it == m_links.end())
        return -1;
    Link& link = it->second;
    if (header->MainCmd == kPresenceIdentityMain && header->SubCmd == kPresenceIdentitySub && !link.identified)
    {
        if (!ParsePresenceIdentity(body, static_cast<std::size_t>(bodyLen), link.identity))
        {
            LAND_LOG(platform::LogLevel::Warning, "presence", "link %u sent a malformed identity", id);
            return -1;
        }
        // Asked while m_lock is held, unlike in the polls, so the check must not call back into
        // this server: the mutex is not recursive. After a refusal link.identity is already
        // filled, which is why readers test identified first.
        if (m_userCheck && !m_userCheck(link.identity.userId))
        {
            LAND_LOG(platform::LogLevel::Warning, "presence", "link %u named user %d, who is not logged on", id,
                     static_cast<int>(link.identity.userId));
            return -1;
        }
        link.identified = true;
        link.lastHeardMs = now;
        // The first ping goes out under the same lock and sets lastPingMs, so the next one is due
        // a full period later and no poll can send one in between.
        Ping(id, link, now);
        return 0;
    }
    // Only the size of an echo is checked; its number and user id are not compared with the ping
    // that was sent.
    if (link.identified && header->MainCmd == kPresencePingMain && header->SubCmd == kPresencePingSub &&
        static_cast<std::size_t>(bodyLen) <= kPresenceMaxEcho)
    {
        link.lastHeardMs = now;
        ++m_echoes;
        return 0;
    }
    LAND_LOG(platform::LogLevel::Info, "presence", "link %u closed: unexpected packet %u/%u", id,
             static_cast<unsigned>(header->MainCmd), static_cast<unsigned>(header->SubCmd));
    return -1;
}

void CPresenceServer::Poll()
{
    if (!m_server)
        return;
    const std::uint64_t now = m_clock.NowMs();
    const std::uint64_t dead = static_cast<std::uint64_t>(m_settings.deadSeconds) * 1000;
    const std::uint64_t period = static_cast<std::uint64_t>(m_settings.pingSeconds) * 1000;
    std::vector<DWORD> silent;
    {
        std::lock_guard lock(m_lock);
        // With 20 and 30 seconds, a link that identified itself and then fell silent is pinged
        // again at 20 s and listed for closing at 30 s. Unidentified links are never pinged, only
        // timed out.
        for (auto& [id, link] : m_links)
        {
            if (now - link.lastHeardMs >= dead)
                silent.push_back(id);
            else if (link.identified && now - link.lastPingMs >= period)
                Ping(id, link, now);
        }
    }
    // A link can be silent and belong to an ended user at once; the search keeps it from being
    // closed twice.
    for (const DWORD id : LinksOfEndedUsers(now))
        if (std::find(silent.begin(), silent.end(), id) == silent.end())
            silent.push_back(id);
    // Closed outside the lock: OnClose takes it.
    for (const DWORD id : silent)
        m_server->CloseConnection(id, 1);
}

// Works in three steps: copy the identified links under the lock, ask about their users without
// it, then take the lock again and keep only the links that still match.
std::vector<DWORD> CPresenceServer::LinksOfEndedUsers(std::uint64_t now)
{
    UserCheck check;
    std::vector<std::pair<DWORD, std::int32_t>> named;
    {
        std::lock_guard lock(m_lock);
        // The due time moves only when there is a check to ask, so a check set later is used at
        // the next poll.
        if (!m_userCheck || now < m_nextRecheckMs)
            return {};
        // Moved on before the lock is released, so a second poll running at the same time does not
        // repeat the look. A look at 10,000 ms makes the next one due at 12,500.
        m_nextRecheckMs = now + kRecheckMs;
        check = m_userCheck;
        for (const auto& [id, link] : m_links)
            if (link.identified)
                named.emplace_back(id, link.identity.userId);
    }
    // Asked outside the lock (the check reads the account database), each user once.
    std::map<std::int32_t, bool> taken;
    std::vector<std::pair<DWORD, std::int32_t>> ended;
    for (const auto& [id, user] : named)
    {
        // Only the first link of a user inserts an entry and asks; three links naming user 10001
        // cost one call. The false is a placeholder, overwritten at once.
        auto [it, first] = taken.try_emplace(user, false);
        if (first)
            it->second = check(user);
        if (!it->second)
            ended.emplace_back(id, user);
    }
    std::vector<DWORD> closes;
    if (ended.empty())
        return closes;
    std::lock_guard lock(m_lock);
    // While the lock was free a link may have closed, or its id may now belong to someone else, so
    // id, state and user are all compared again.
    for (const auto& [id, user] : ended)
        if (const auto it = m_links.find(id); it != m_links.end() && it->second.identified &&
                                              it->second.identity.userId == user)
        {
            LAND_LOG(platform::LogLevel::Info, "presence", "link %u closed: user %d is no longer logged on", id,
                     static_cast<int>(user));
            closes.push_back(id);
        }
    return closes;
}

// Links already identified are not looked at here but at the next due look. A poll may have copied
// the old check just before, so what that check refers to must stay alive until such a poll has
// ended.
void CPresenceServer::SetUserCheck(UserCheck check)
{
    std::lock_guard lock(m_lock);
    m_userCheck = std::move(check);
}

void CPresenceServer::SetCountedElsewhere(CountedElsewhere check)
{
    std::lock_guard lock(m_lock);
    m_countedElsewhere = std::move(check);
}

// Links naming 10001 three times and 10002 once give 2, or 1 if 10002 is counted elsewhere. The
// set is a copy, so links may come and go while the question is asked.
int CPresenceServer::OnlineCount(int webGameId) const
{
    std::set<std::int32_t> users;
    CountedElsewhere elsewhere;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [id, link] : m_links)
            if (link.identified && link.identity.webGameId == webGameId)
                users.insert(link.identity.userId);
        elsewhere = m_countedElsewhere;
    }
    // Asked outside the lock: the question takes the room server's own lock.
    if (!elsewhere)
        return static_cast<int>(users.size());
    return static_cast<int>(std::count_if(users.begin(), users.end(), [&](std::int32_t user) { return !elsewhere(user); }));
}

int CPresenceServer::LinkCount() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_links.size());
}

std::map<DWORD, PresenceIdentity> CPresenceServer::Identities() const
{
    std::lock_guard lock(m_lock);
    // Leaves out unidentified links, whose identity is empty or was refused.
    std::map<DWORD, PresenceIdentity> out;
    for (const auto& [id, link] : m_links)
        if (link.identified)
            out[id] = link.identity;
    return out;
}

std::uint64_t CPresenceServer::Echoes() const
{
    std::lock_guard lock(m_lock);
    // A running total for the server; closing a link does not lower it.
    return m_echoes;
}

} // namespace localserver
