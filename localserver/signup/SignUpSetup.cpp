#include "localserver/signup/SignUpSetup.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace localserver
{

ServerConfig MatchRoomConfig(const ServerConfig& room, const SignUpSettings& settings)
{
    ServerConfig c = room;
    c.roomId = settings.matchRoomId;
    c.roomName = platform::Utf8ToGbk(settings.title, platform::Conversion::Lossy).value_or(std::string());
    c.port = settings.matchPort;
    c.roomKind = 0x6000;  // kind 6 in the top four bits: the frame's match mode
    c.serverType = 0x41;  // the server seats the players (0x40); seats show the match score (0x01)
    c.tables = static_cast<WORD>(std::clamp<DWORD>(settings.players / 3 * 4, 2, 400));
    c.robotWaitMs = 0;
    c.accounts = room.accounts;
    return c;
}

CSignUpSetup::CSignUpSetup(const ServerConfig& room, SignUpSettings settings, const platform::IClock& clock)
    : m_room(room)
{
    // No seed (0): each start draws its own, as the room does, so that matches deal other hands
    // after a restart.
    while (settings.seed == 0)
        settings.seed = std::random_device{}();
    m_settings = settings;
    // The room's log-on limit holds for the sign-up links too.
    settings.logonLimitMs = room.logonLimitMs;
    m_settings.logonLimitMs = room.logonLimitMs;
    m_host = std::make_unique<CSignUpHost>(
        std::move(settings), this, [this](DWORD userId, const std::string& text) { return CheckLogon(userId, text); },
        clock);
    m_host->SetTicketChecks([this](DWORD userId, const std::string& text) { return TicketEnded(userId, text); },
                            [this](DWORD userId) { return AccountDisabled(userId); });
    m_matchRoom = std::make_unique<CMatchRoom>(*m_host, 15000);
    m_matchHost = std::make_unique<CRoomServerHost>(MatchRoomConfig(room, m_settings), clock, m_settings.seed);
}

CSignUpSetup::~CSignUpSetup()
{
    Stop();
    if (m_accountsDb)
        sqlite3_close(m_accountsDb);
}

AccountTicketCheck CSignUpSetup::AccountCheck() const
{
    std::lock_guard hold(m_checkLock);
    return m_accountCheck;
}

std::optional<std::string> CSignUpSetup::CheckLogon(DWORD userId, const std::string& text) const
{
    // The room's rule: an ini account needs its ticket, an account of the account service its
    // live ticket, other ids enter as guests when the room is open.
    if (userId == 0 || userId >= kMatchRobotBase)
        return std::nullopt;
    if (const auto it = m_room.accounts.find(userId); it != m_room.accounts.end())
    {
        if (!it->second.ticketSha256.empty() && Sha256Hex(text) != it->second.ticketSha256)
            return std::nullopt;
        return it->second.nickname;
    }
    if (const AccountTicketCheck accountCheck = AccountCheck())
    {
        const AccountTicketAnswer answer = accountCheck(userId, text);
        if (answer.isAccount)
            return answer.valid ? std::optional<std::string>(answer.nickname) : std::nullopt;
    }
    if (!m_room.openAccounts || IsServiceUserId(m_room, userId))
        return std::nullopt;
    return platform::Utf8ToGbk("玩家").value_or(std::string()) + std::to_string(userId);
}

bool CSignUpSetup::TicketEnded(DWORD userId, const std::string& text) const
{
    if (userId == 0 || userId >= kMatchRobotBase || m_room.accounts.count(userId) != 0)
        return false;
    const AccountTicketCheck accountCheck = AccountCheck();
    if (!accountCheck)
        return false;
    const AccountTicketAnswer answer = accountCheck(userId, text);
    return answer.isAccount && !answer.valid;
}

bool CSignUpSetup::AccountDisabled(DWORD userId)
{
    if (!AccountCheck())
        return false;
    std::lock_guard hold(m_accountsLock);
    if (!m_accountsDb)
    {
        if (sqlite3_open_v2(m_room.databasePath.c_str(), &m_accountsDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        {
            sqlite3_close(m_accountsDb);
            m_accountsDb = nullptr;
            return false;
        }
        sqlite3_busy_timeout(m_accountsDb, 2000);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_accountsDb, "SELECT disabled FROM accounts WHERE id = ?1", -1, &statement, nullptr) !=
        SQLITE_OK)
    {
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_bind_int64(statement, 1, userId);
    const bool disabled = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int64(statement, 0) != 0;
    sqlite3_finalize(statement);
    return disabled;
}

void CSignUpSetup::SetAccountCheck(AccountTicketCheck check)
{
    {
        std::lock_guard hold(m_checkLock);
        m_accountCheck = check;
    }
    m_matchHost->WithServer([&](CRoomServer& server) { server.SetAccountCheck(std::move(check)); });
}

void CSignUpSetup::SetRoomHost(CRoomServerHost* room)
{
    m_host->WithService([&](CSignUpService&) { m_roomHost = room; });
}

bool CSignUpSetup::Start(std::string& error, bool anyAddress, bool ownTicks)
{
    if (!m_store.Open(m_room.databasePath, error))
        return false;
    // Fees taken for matches that never started in a former run (stopped or ended abruptly), and
    // those of its matches that did not end (it died while they ran).
    const std::string title = platform::Utf8ToGbk(m_settings.title, platform::Conversion::Lossy).value_or("");
    for (const auto& [userId, beans] : m_store.ReturnHeldFees(NowSec(), title))
        LAND_LOG(platform::LogLevel::Info, "signup", "player %u: the sign-up fee of %lld beans held since the last run goes back",
                 userId, static_cast<long long>(beans));
    ReturnMatchFees();
    // This run's matches are told apart from a former run's, whose numbers start from 1 too.
    m_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
    if (!m_host->Start(error, anyAddress, ownTicks))
        return false;
    if (!m_matchHost->Start(error, anyAddress, ownTicks))
    {
        m_host->Stop();
        return false;
    }
    m_matchHost->WithServer([this](CRoomServer& server) { server.SetMatchRules(m_matchRoom.get()); });
    const WORD port = static_cast<WORD>(m_matchHost->GetPort());
    m_host->WithService([&](CSignUpService& s) { s.SetMatchRoom(m_matchRoom.get(), port); });
    return true;
}

void CSignUpSetup::Stop()
{
    // The match room first: its server calls into the service, never the other way round.
    m_matchHost->Stop();
    m_host->Stop();
    // Nobody waits for a match any more, and no match plays on: the fees of the players waiting
    // go back now, and those of the matches that did not end, each with a mail saying why.
    m_host->WithService(
        [this](CSignUpService& s)
        {
            s.ReturnWaitingFees();
            ReturnMatchFees();
        });
}

std::size_t CSignUpSetup::FinishedMatches()
{
    return m_host->WithService([](CSignUpService& s) { return s.FinishedMatches(); });
}

std::int64_t CSignUpSetup::Beans(DWORD userId)
{
    PlayerTotals initial;
    initial.beans = m_room.startBeans;
    (void)m_store.Ensure(userId, initial);
    const auto totals = m_store.Load(userId);
    return totals ? totals->beans : 0;
}

void CSignUpSetup::AddBeans(DWORD userId, std::int64_t delta)
{
    PlayerTotals d;
    d.beans = delta;
    if (m_store.Add(userId, d) && m_roomHost)
        m_roomHost->WithServer([userId](CRoomServer& room) { room.OnTotalsChanged(userId); });
}

bool CSignUpSetup::TakeBeans(DWORD userId, std::int64_t beans)
{
    PlayerTotals initial;
    initial.beans = m_room.startBeans;
    (void)m_store.Ensure(userId, initial);
    if (!m_store.Pay(userId, beans))
        return false;
    if (m_roomHost)
        m_roomHost->WithServer([userId](CRoomServer& room) { room.OnTotalsChanged(userId); });
    return true;
}

bool CSignUpSetup::TakeFee(DWORD userId, std::int64_t beans)
{
    PlayerTotals initial;
    initial.beans = m_room.startBeans;
    if (!m_store.HoldFee(userId, beans, initial))
        return false;
    if (m_roomHost)
        m_roomHost->WithServer([userId](CRoomServer& room) { room.OnTotalsChanged(userId); });
    return true;
}

void CSignUpSetup::WithdrawFee(DWORD userId, std::int64_t /*beans*/, const std::string& title)
{
    const std::int64_t nowSec =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const StoredMail mail{nowSec, MailKind::FeeReturned, kFeeWithdrawn, 0,
                          platform::Utf8ToGbk(title, platform::Conversion::Lossy).value_or("")};
    const auto returned = m_store.ReleaseFee(userId, true, &mail);
    if (returned && *returned > 0 && m_roomHost)
        m_roomHost->WithServer([userId](CRoomServer& room) { room.OnTotalsChanged(userId); });
}

void CSignUpSetup::ReturnFee(DWORD userId, std::int64_t /*beans*/)
{
    // What the file holds goes back, the fee as it was taken, with the mail of it in the same
    // write: the one a former run's held fee leaves at the next start, so a stop and a crash
    // tell the player alike.
    const StoredMail mail{NowSec(), MailKind::FeeReturned, 0, 0,
                          platform::Utf8ToGbk(m_settings.title, platform::Conversion::Lossy).value_or("")};
    const auto returned = m_store.ReleaseFee(userId, true, &mail);
    if (returned && *returned > 0 && m_roomHost)
        m_roomHost->WithServer([userId](CRoomServer& room) { room.OnTotalsChanged(userId); });
}

void CSignUpSetup::ReturnDroppedFee(DWORD userId, std::int64_t beans)
{
    ReturnFee(userId, beans);
}

bool CSignUpSetup::FeeToMatch(DWORD userId, DWORD matchId)
{
    // A failed move is rolled back: the fee stays held, as the waiting sign-up's it still is.
    return m_store.FeeToMatch(userId, m_run, matchId).has_value();
}

void CSignUpSetup::PayPrize(DWORD userId, std::int64_t beans, int place, const std::string& title)
{
    PlayerTotals initial;
    initial.beans = m_room.startBeans;
    if (m_store.PayPrize(userId, beans, place, platform::Utf8ToGbk(title, platform::Conversion::Lossy).value_or(""),
                         NowSec(), initial) &&
        m_roomHost)
        m_roomHost->WithServer([userId](CRoomServer& room) { room.OnTotalsChanged(userId); });
}

bool CSignUpSetup::EndMatch(DWORD matchId, const std::vector<MatchPrize>& prizes, const std::string& title)
{
    PlayerTotals initial;
    initial.beans = m_room.startBeans;
    if (!m_store.EndMatch(m_run, matchId, prizes, platform::Utf8ToGbk(title, platform::Conversion::Lossy).value_or(""),
                          NowSec(), initial))
    {
        LAND_LOG(platform::LogLevel::Error, "signup", "match %u: its end (fees spent, prizes paid) could not be written; its fees go back at the stop",
                 matchId);
        return false;
    }
    if (m_roomHost)
        for (const MatchPrize& p : prizes)
            m_roomHost->WithServer([&p](CRoomServer& room) { room.OnTotalsChanged(p.userId); });
    return true;
}

void CSignUpSetup::ReturnMatchFees()
{
    const std::string title = platform::Utf8ToGbk(m_settings.title, platform::Conversion::Lossy).value_or("");
    for (const auto& [userId, beans] : m_store.ReturnMatchFees(NowSec(), title))
    {
        LAND_LOG(platform::LogLevel::Info, "signup", "player %u: the sign-up fee of %lld beans of a match that did not end goes back",
                 userId, static_cast<long long>(beans));
        if (m_roomHost)
            m_roomHost->WithServer([userId = userId](CRoomServer& room) { room.OnTotalsChanged(userId); });
    }
}

std::int64_t CSignUpSetup::NowSec()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool StartSignUpService(const std::string& iniPath, const ServerConfig& room, bool anyAddress,
                        std::unique_ptr<CSignUpSetup>& out, std::string& error, const PortWish& port)
{
    SignUpSettings settings;
    if (!ReadSignUpSettings(iniPath, settings, error))
        return false;
    if (!settings.enabled)
        return true;
    if (port)
    {
        settings.port = port("signup", settings.port);
        settings.matchPort = port("matchroom", settings.matchPort);
    }
    auto setup = std::make_unique<CSignUpSetup>(room, std::move(settings));
    if (!setup->Start(error, anyAddress))
        return false;
    out = std::move(setup);
    return true;
}

} // namespace localserver
