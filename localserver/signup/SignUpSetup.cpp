#include "localserver/signup/SignUpSetup.h"

#include "platform/Clock.h"

namespace localserver
{

CSignUpSetup::CSignUpSetup(const ServerConfig& room, SignUpSettings settings) : m_room(room), m_settings(settings)
{
    // The room's log-on rule: an ini account needs its ticket, other ids enter when the room is open.
    SignUpLogonCheck check = [accounts = room.accounts, open = room.openAccounts](
                                 DWORD userId, const std::string& text) -> std::optional<std::string> {
        if (userId == 0 || userId >= kMatchRobotBase)
            return std::nullopt;
        if (const auto it = accounts.find(userId); it != accounts.end())
        {
            if (!it->second.ticketSha256.empty() && Sha256Hex(text) != it->second.ticketSha256)
                return std::nullopt;
            return it->second.nickname;
        }
        if (!open)
            return std::nullopt;
        return std::string("player") + std::to_string(userId);
    };
    m_host = std::make_unique<CSignUpHost>(std::move(settings), this, std::move(check), platform::SteadyClock::Instance());
}

CSignUpSetup::~CSignUpSetup()
{
    Stop();
}

bool CSignUpSetup::Start(std::string& error, bool anyAddress)
{
    return m_store.Open(m_room.databasePath, error) && m_host->Start(error, anyAddress);
}

void CSignUpSetup::Stop()
{
    m_host->Stop();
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
    (void)m_store.Add(userId, d);
}

bool StartSignUpService(const std::string& iniPath, const ServerConfig& room, bool anyAddress,
                        std::unique_ptr<CSignUpSetup>& out, std::string& error)
{
    SignUpSettings settings;
    if (!ReadSignUpSettings(iniPath, settings, error))
        return false;
    if (!settings.enabled)
        return true;
    auto setup = std::make_unique<CSignUpSetup>(room, std::move(settings));
    if (!setup->Start(error, anyAddress))
        return false;
    out = std::move(setup);
    return true;
}

} // namespace localserver
