// The sign-up service's start in the local server program: its settings, its bank on the totals
// file, the log-on rule of the room (ini accounts, the account service's tickets, open guests),
// its host, and the match room: a second room server of kind 6 on its own port whose tables the
// matches fill.
#pragma once

#include "localserver/server/PortMemory.h"
#include "localserver/server/RoomServerHost.h"
#include "localserver/server/ServerConfig.h"
#include "localserver/server/TotalsStore.h"
#include "localserver/signup/MatchRoom.h"
#include "localserver/signup/SignUpHost.h"

#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace localserver
{

// The room configuration of the match room made from the room's: kind 6 (the frame's match
// mode) with the server seating the players, the match room's id and port, tables for four
// matches at once.
[[nodiscard]] ServerConfig MatchRoomConfig(const ServerConfig& room, const SignUpSettings& settings);

class CSignUpSetup final : public ISignUpBank
{
public:
    // `clock` is borrowed (tests pass a manual clock and tick the hosts themselves).
    CSignUpSetup(const ServerConfig& room, SignUpSettings settings,
                 const platform::IClock& clock = platform::SteadyClock::Instance());
    ~CSignUpSetup();

    // Opens the totals file, gives back the sign-up fees a former run left held, and listens:
    // the sign-up service, then the match room. False with a text.
    [[nodiscard]] bool Start(std::string& error, bool anyAddress, bool ownTicks = true);
    // Stops both; the fees of the players still waiting for a match go back, and those of the
    // matches that did not end (with a mail).
    void Stop();
    [[nodiscard]] CSignUpHost& Host() { return *m_host; }
    [[nodiscard]] CRoomServerHost& MatchRoomHost() { return *m_matchHost; }
    [[nodiscard]] std::size_t FinishedMatches();
    // The settings as the service runs them: a seed of 0 is replaced by one drawn at the start.
    [[nodiscard]] const SignUpSettings& Settings() { return m_settings; }
    // Lets the account service decide the log-ons of its ids on both links, as the room does
    // (empty: ini accounts and open guests only).
    void SetAccountCheck(AccountTicketCheck check);
    // The room whose players see the bank's changes of their beans (fees, refunds, prizes) at
    // once; borrowed, it outlives the service's work (null: none). The bank takes the room's
    // lock under the service's; the room never takes the service's lock.
    void SetRoomHost(CRoomServerHost* room);

    // ISignUpBank, called under the service's lock.
    std::int64_t Beans(DWORD userId) override;
    void AddBeans(DWORD userId, std::int64_t delta) override;
    bool TakeBeans(DWORD userId, std::int64_t beans) override;
    // The fee goes back with the mail that says the player withdrew, in one write.
    void WithdrawFee(DWORD userId, std::int64_t beans, const std::string& title) override;
    // The fees of the players waiting for a match, and of the matches running, are held in the
    // totals file: the next start gives back what a stop (or a crash) left held.
    bool TakeFee(DWORD userId, std::int64_t beans) override;
    // Given back with a mail of it, as a former run's held fees are (the stop's and the wait's
    // returns, and a dropped sign-up's).
    void ReturnFee(DWORD userId, std::int64_t beans) override;
    void ReturnDroppedFee(DWORD userId, std::int64_t beans) override;
    [[nodiscard]] bool FeeToMatch(DWORD userId, DWORD matchId) override;
    // The prize and its mail are one write to the totals file.
    void PayPrize(DWORD userId, std::int64_t beans, int place, const std::string& title) override;
    // The match's fees spent and its prizes with their mails are one write to the totals file.
    bool EndMatch(DWORD matchId, const std::vector<MatchPrize>& prizes, const std::string& title) override;

private:
    [[nodiscard]] std::optional<std::string> CheckLogon(DWORD userId, const std::string& text) const;
    // Gives back the fees of every match that did not end, each with its mail (under the
    // service's lock, or before the service runs).
    void ReturnMatchFees();
    [[nodiscard]] static std::int64_t NowSec();
    // The host's second look at a log-on: only an account of the account service ends (its
    // ticket ended); ini accounts and guests keep what they logged on with, and while no account
    // service is set (before it starts, while the server stops) nothing is known to have ended.
    [[nodiscard]] bool TicketEnded(DWORD userId, const std::string& text) const;
    // Whether the account service has the account disabled. The mark lives in the database the
    // service reads at each call (an operator's command run as another process sets it), read
    // here through a connection of the tick thread's own; false when there is no such account,
    // no account service or the file cannot be read.
    [[nodiscard]] bool AccountDisabled(DWORD userId);
    [[nodiscard]] AccountTicketCheck AccountCheck() const;

    ServerConfig m_room;
    SignUpSettings m_settings;
    CTotalsStore m_store; // a connection of its own to the room's totals file
    std::int64_t m_run = 0; // this run's stamp in the file's match fees (set at Start)
    mutable std::mutex m_checkLock; // guards m_accountCheck: the host's second look runs off the service's lock
    AccountTicketCheck m_accountCheck;
    std::mutex m_accountsLock; // guards m_accountsDb
    sqlite3* m_accountsDb = nullptr; // read-only, opened at the first look
    CRoomServerHost* m_roomHost = nullptr; // read and set under the service's lock
    std::unique_ptr<CSignUpHost> m_host;
    std::unique_ptr<CMatchRoom> m_matchRoom;
    std::unique_ptr<CRoomServerHost> m_matchHost;
};

// Starts the service when the ini file has a [signup] section (`out` stays empty otherwise).
// `port` (when given) picks the ports from the settings' ones ("signup", "matchroom").
[[nodiscard]] bool StartSignUpService(const std::string& iniPath, const ServerConfig& room, bool anyAddress,
                                      std::unique_ptr<CSignUpSetup>& out, std::string& error,
                                      const PortWish& port = {});

} // namespace localserver
