// The local server's match sign-up service and its elimination matches. CSignUpService speaks the
// server side of the sign-up link (main 201, main 10 notices) over IServerLinks; it fills matches
// with people, or with computer players after a wait, and hands each full match to a CMatchEngine,
// which runs the rounds of the match room: one game per table, the lower half by match score put
// out after each round, the final table ranked and awarded. Neither class has threads or sockets:
// the host serialises every call and passes the time in through the clock.
#pragma once

#include "localserver/server/RoomServer.h"
#include "platform/Clock.h"
#include "platform/WinTypes.h"
#include "room/match/SignUpRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace localserver
{

// A condition (met with at least `beans` beans) or a fee (costs `beans`). Names are UTF-8.
struct SignUpItem
{
    BYTE id = 0;
    std::string name;
    std::int64_t beans = 0;
};

// How often the host looks again at the tickets of the logged-on links and at the accounts of
// the waiting players: a ticket that ended is acted on within this, the host's tick and the look.
// The default of [signup] ticketCheckMs.
inline constexpr std::uint64_t kSignUpTicketCheckMs = 2500;

struct SignUpSettings
{
    bool enabled = false;     // the ini has a [signup] section
    WORD port = 0;            // 0: any free port
    WORD matchPort = 0;       // the match room's port, 0: any free port
    DWORD matchRoomId = 9001; // the match room's room id
    std::string title = "欢乐淘汰赛";
    std::string reward = "冠军奖励500豆";
    WORD ruleUrlId = 41;
    WORD ruleSubId = 1;
    DWORD players = 6; // a multiple of 3, at least 3
    WORD minutes = 10;
    std::vector<SignUpItem> conditions;
    std::vector<SignUpItem> fees;
    std::int64_t reward1 = 500, reward2 = 200, reward3 = 100; // beans of the final ranks
    int robotWaitSeconds = 5;
    int waitTimeoutSeconds = 120;
    // Draws the first round's seats and the match room's deals; 0 draws a new one at each start
    // (CSignUpSetup), so only a test run fixes it.
    std::uint32_t seed = 0;
    // How long the end of a match hand (the result with the face-up hands) stays on a table with
    // people before the match moves them on: stands them up, puts out, seats the next round or
    // ranks. The game's own ready clock in matches runs five seconds.
    int handEndSeconds = 5;
    // A link not logged on this long after it opened (or logged off) is closed, whatever it
    // sends: the room's logonLimitMs.
    std::uint64_t logonLimitMs = 10000;
    // Test runs: rounds keep the seat order in place of ordering by match score, so that who
    // goes on and who sits together does not hang on the cards.
    bool keepSeatOrder = false;
    // How often the logged-on links' tickets are looked at again (kSignUpTicketCheckMs). Test
    // runs hold the look back (a long one) to decide which side hears first that a log-in ended.
    std::uint64_t ticketCheckMs = kSignUpTicketCheckMs;
};

// Failed log-ons one link may make; the last of them closes it.
inline constexpr int kSignUpLogonTries = 3;

// Reads [signup] of the ini file: port, matchPort, matchRoomId, title, reward, ruleUrlId,
// ruleSubId, players, minutes, conditions and fees ("id:name:beans" separated by ","),
// reward1..3, robotWaitSeconds, waitTimeoutSeconds, seed, handEndSeconds, keepSeatOrder,
// ticketCheckMs. False with a text for a bad value.
[[nodiscard]] bool ReadSignUpSettings(const std::string& iniPath, SignUpSettings& out, std::string& error);
[[nodiscard]] bool ParseSignUpSettings(std::string_view iniText, SignUpSettings& out, std::string& error);

// Beans of the totals, as the service sees them.
class ISignUpBank
{
public:
    virtual std::int64_t Beans(DWORD userId) = 0;
    virtual void AddBeans(DWORD userId, std::int64_t delta) = 0;
    // Takes `beans` in one step when the player holds that many; false, and nothing taken, when
    // he holds fewer (whatever moved his beans since they were read).
    virtual bool TakeBeans(DWORD userId, std::int64_t beans) = 0;
    // The player withdrew his sign-up: the held fee goes back as with ReturnFee. A bank that keeps
    // the player's mail records one of it (for the match `title`, UTF-8).
    virtual void WithdrawFee(DWORD userId, std::int64_t beans, const std::string& /*title*/) { ReturnFee(userId, beans); }
    // A sign-up fee: taken like TakeBeans and held until the player's match starts (FeeToMatch) or
    // the fee goes back (ReturnFee); the match holds it until it ends (EndMatch). A bank that
    // keeps the held fees where a restart finds them gives back what a stop left held, the fees
    // of matches that did not end too; this one moves plain beans.
    virtual bool TakeFee(DWORD userId, std::int64_t beans) { return TakeBeans(userId, beans); }
    virtual void ReturnFee(DWORD userId, std::int64_t beans) { AddBeans(userId, beans); }
    // The held fee becomes the match's. False when that could not be written: the fee is then
    // still held as a waiting sign-up's, and the match does not take the player.
    [[nodiscard]] virtual bool FeeToMatch(DWORD /*userId*/, DWORD /*matchId*/) { return true; }
    // The fee of a waiting sign-up the service dropped on its own (the operator disabled the
    // account, or the log-in it was made with ended): given back like ReturnFee. A bank that
    // keeps the player's mail leaves him one of it with the beans.
    virtual void ReturnDroppedFee(DWORD userId, std::int64_t beans) { ReturnFee(userId, beans); }
    // A match prize for the `place` won in the match `title` (UTF-8). A bank that keeps the
    // player's mail records one of it with the beans; this one adds plain beans.
    virtual void PayPrize(DWORD userId, std::int64_t beans, int /*place*/, const std::string& /*title*/)
    {
        AddBeans(userId, beans);
    }
    // The match `matchId` ended with these prizes (those of the players who quit into a prize's
    // rank too): its fees are spent and the prizes paid. A bank that keeps the fees does both in
    // one step, all or nothing; this one pays each prize. False when nothing could be written
    // (the fees then go back as a match's that did not end, and no prize is paid).
    virtual bool EndMatch(DWORD /*matchId*/, const std::vector<MatchPrize>& prizes, const std::string& title)
    {
        for (const MatchPrize& p : prizes)
            PayPrize(p.userId, p.beans, p.place, title);
        return true;
    }

protected:
    ~ISignUpBank() = default;
};

// Decides a log-on: the player's nickname (code page 936), or nothing when refused.
using SignUpLogonCheck = std::function<std::optional<std::string>(DWORD userId, const std::string& logonText)>;
// A second look at what a logged-on link logged on with: true once its ticket has ended (a
// log-out, a log-on elsewhere, the operator's reset or disable, whichever process ran it).
using SignUpTicketEnded = std::function<bool(DWORD userId, const std::string& logonText)>;
// True when the operator has disabled the account: its waiting sign-up is dropped.
using SignUpAccountDisabled = std::function<bool(DWORD userId)>;

// One player of a running match. Computer players have ids from 0xF1000000.
struct MatchPlayer
{
    DWORD userId = 0;
    bool robot = false;
    std::string nickname; // code page 936
    std::int64_t score = 0;
    bool out = false;
    bool left = false; // a person who left: a computer player took his place
    // A person who quit (his room asked him and he said yes): the hand he is in is played for
    // him, then he is out.
    bool quit = false;
    DWORD rank = 0; // set when put out or ranked
    bool finalist = false; // played the final to its end and was ranked there (out is set too)
    // Put out or ranked, he plays a later match now: this one sends him nothing more, and the
    // match room takes his score, stage and standings from the later one.
    bool movedOn = false;
};

class CMatchEngine;

// What the match room must do, told by the engine.
class IMatchRoomSide
{
public:
    // A notice for a person of the match (main 2, `sub`, `body`); computer players get none.
    virtual void MatchNotice(DWORD userId, WORD sub, const std::vector<std::uint8_t>& body) = 0;
    // A record for a person's game (main 101, `sub`, `body`); computer players get none.
    virtual void MatchFrameNotice(DWORD userId, WORD sub, const std::vector<std::uint8_t>& body) = 0;
    // The player leaves the match room (put out or the match ended).
    virtual void MatchLeave(DWORD userId) = 0;
    // The standings changed (scores after a table's game, a new round, a leaver, the final
    // ranking); called before the notices of the same change go out.
    virtual void MatchStandings(const CMatchEngine& match) = 0;

protected:
    ~IMatchRoomSide() = default;
};

inline constexpr DWORD kMatchRobotBase = 0xF1000000u;

// A match score as the records carry it: a 32-bit two's complement value (the frames read it as
// a signed number), held to the range of int32.
[[nodiscard]] DWORD MatchScoreOnWire(std::int64_t score);

// 2/915: DWORD score, DWORD rank, BYTE kind (0 put out, 1 ranked with a diploma), then for kind 1
// the diploma record [WORD kind][2][DWORD yyyymmddhh][4][BYTE L][L bytes][BYTE P]([BYTE M][M]).
[[nodiscard]] std::vector<std::uint8_t> EncodeEliminate(DWORD score, DWORD rank, BYTE kind,
                                                        const std::vector<std::uint8_t>& diploma = {});
// 101/1109 kind 1, the promotion notice: BYTE 1; BYTE length; the text in UTF-8 (the game shows it
// as it comes), cut to 255 bytes at a character's end.
[[nodiscard]] std::vector<std::uint8_t> EncodePromotion(const std::string& utf8);
// The diploma record: award (kind 1) with its content and prizes, texts code page 936.
[[nodiscard]] std::vector<std::uint8_t> EncodeDiploma(WORD kind, DWORD yyyymmddhh, const std::string& content,
                                                      const std::vector<std::string>& prizes);

class CMatchEngine
{
public:
    CMatchEngine(DWORD matchId, std::vector<MatchPlayer> players, const SignUpSettings& settings, IMatchRoomSide& side,
                 ISignUpBank* bank, const platform::IClock& clock);

    [[nodiscard]] DWORD MatchId() const { return m_matchId; }
    [[nodiscard]] bool IsPlayer(DWORD userId) const;
    [[nodiscard]] bool IsFinished() const { return m_finished; }
    [[nodiscard]] int Round() const { return m_round; }
    [[nodiscard]] const std::vector<MatchPlayer>& Players() const { return m_players; }
    [[nodiscard]] DWORD Remaining() const;
    // The tables of the round: three user ids each, in chair order.
    [[nodiscard]] const std::vector<std::vector<DWORD>>& Tables() const { return m_tables; }
    [[nodiscard]] bool IsTableDone(std::size_t table) const { return table < m_tableDone.size() && m_tableDone[table]; }
    // A person did not come to his table: he is put out (ranked last of those still in, told
    // with the elimination notice) and a computer player with his score takes his place at his table. Returns the
    // substitute, or null when the user is no person still in this match.
    const MatchPlayer* Replace(DWORD userId);
    [[nodiscard]] const MatchPlayer* FindPlayer(DWORD userId) const;
    // A person still in quits the match: he is out as soon as no hand of his is open (at once
    // between his hands, else once his table's game is over, its computer player finishing it),
    // ranked as the next player out and paid what that rank pays. False when the user is no
    // person still in this running match.
    bool Quit(DWORD userId);
    // A person of this match who is out starts a later match: see MatchPlayer::movedOn.
    void MoveOn(DWORD userId);
    // The table of a player in this round, or -1.
    [[nodiscard]] int TableOf(DWORD userId) const;
    // Every player in the order of the standings: those still in by score (ties: the earlier
    // seat first), then those ranked or put out by their rank (ties: people who left last).
    // A player's place in this order is his standing, so each standing is held by one player.
    [[nodiscard]] std::vector<const MatchPlayer*> Standings() const;
    // A table's game ended with these score changes; ends the round when it was the last table.
    void OnTableResult(int table, const std::vector<std::pair<DWORD, std::int64_t>>& scores);
    // Progress 2/912 to every person still in: on each change and every 10 s (Tick).
    void SendProgress();
    void Tick();
    // The progress record now.
    [[nodiscard]] room::match::MatchProgress Progress() const;

private:
    void StartRound();
    void EndRound();
    // Puts a person who quit out: the next rank out, his notice. A rank with a prize (only the
    // final's) is paid with the match's end, in the write that spends the fees.
    void PutOutQuitter(MatchPlayer& person);
    void Finish();
    [[nodiscard]] MatchPlayer* Find(DWORD userId);

    DWORD m_matchId;
    std::vector<MatchPlayer> m_players;
    const SignUpSettings& m_settings;
    IMatchRoomSide& m_side;
    ISignUpBank* m_bank;
    const platform::IClock& m_clock;
    std::uint64_t m_startMs;
    std::uint64_t m_nextProgressMs;
    int m_round = 0;
    std::vector<std::vector<DWORD>> m_tables;
    std::vector<bool> m_tableDone;
    bool m_finished = false;
    DWORD m_nextSubstitute = 0;
    std::vector<MatchPrize> m_quitPrizes; // earned by those who quit in the final, paid at the end
};

class CSignUpService
{
public:
    // `links`, `bank` and `clock` are borrowed; `bank` may be null (no beans move).
    CSignUpService(SignUpSettings settings, IServerLinks& links, ISignUpBank* bank, SignUpLogonCheck check,
                   const platform::IClock& clock);
    ~CSignUpService();

    // The running matches (finished ones until Collect drops them), and the one with this id.
    [[nodiscard]] const std::vector<std::unique_ptr<CMatchEngine>>& Matches() const { return m_matches; }
    [[nodiscard]] CMatchEngine* MatchById(DWORD matchId);
    // The match a user plays now or took part in last (still in, put out or ranked) until it is
    // dropped, or null. A match he was put out of gives way to the next one he plays, even while
    // it runs on without him.
    [[nodiscard]] CMatchEngine* MatchWithPlayer(DWORD userId);

    void SetMatchRoom(IMatchRoomSide* side, WORD matchPort)
    {
        m_side = side;
        m_matchPort = matchPort;
    }

    void OnLinkOpened(DWORD link);
    // False: the packet is refused and the link must be closed.
    bool OnPacket(DWORD link, WORD main, WORD sub, const void* body, std::size_t size);
    void OnLinkClosed(DWORD link);
    // Robot fill and wait time-outs; the running matches' progress; closes the links that have
    // not logged on within logonLimitMs.
    void Tick();

    // The match a user plays in, or null.
    [[nodiscard]] CMatchEngine* MatchOf(DWORD userId);
    // He quit the match he plays in (his hand is still played for him): it does not take him
    // back, and he signs up again once he is out.
    [[nodiscard]] bool HasQuit(DWORD userId);
    // Matches ended, those ended since the last Collect too.
    [[nodiscard]] std::size_t FinishedMatches() const;
    [[nodiscard]] std::size_t WaitingCount() const { return m_waiting.size(); }
    // Links closed for not logging on in time, and for too many failed log-ons.
    [[nodiscard]] std::uint64_t LinksNotLoggedOn() const { return m_linksNotLoggedOn; }
    [[nodiscard]] const SignUpSettings& Settings() const { return m_settings; }
    // Drops the finished matches (their players may sign up again).
    void Collect();

    // The tickets the host looks at again, off the service's lock: each logged-on link with what
    // it logged on with, and the players waiting for a match.
    struct LinkTicket
    {
        DWORD link = 0;
        std::uint64_t session = 0; // the log-on it was taken from (a link may log on again)
        DWORD userId = 0;
        std::string logonText;
        bool disabled = false; // an ended log-in's account is disabled (set by the check)
    };
    struct TicketRound
    {
        std::vector<LinkTicket> links;
        std::vector<DWORD> waiting;
    };
    // A round once the settings' ticketCheckMs have passed since the last one, else nothing.
    [[nodiscard]] std::optional<TicketRound> TicketRoundDue();
    // What the host found: the waiting sign-ups of the `disabled` accounts are dropped and their
    // fees go back; each link of `ended` still on that log-on is told why and closed.
    void OnTicketsChecked(const std::vector<LinkTicket>& ended, const std::vector<DWORD>& disabled);
    // The check a request that moves beans makes of the link's ticket first; empty: none.
    void SetTicketCheck(SignUpTicketEnded ended) { m_ticketEnded = std::move(ended); }
    // The service stops: every waiting player's fee goes back and the waiting list empties.
    void ReturnWaitingFees();

private:
    struct Session
    {
        DWORD userId = 0;
        bool loggedOn = false;
        std::string nickname;
        std::uint64_t logonSinceMs = 0; // opened, or logged off, at
        int failedLogons = 0;
        std::string logonText; // what the log-on carried: its ticket is looked at again
        std::uint64_t serial = 0; // numbers the link's log-ons
    };
    struct Waiting
    {
        DWORD userId = 0;
        BYTE feeId = 0;
        std::int64_t fee = 0;
        // The name he signed up under (code page 936): his link may be gone, or not logged on
        // again yet, when the match starts with him.
        std::string nickname;
    };

    void Send(DWORD link, WORD sub, const std::vector<std::uint8_t>& body);
    void SendOwnStatus(DWORD link, DWORD userId);
    void SendCounts(DWORD link);
    [[nodiscard]] DWORD LinkOf(DWORD userId) const;
    [[nodiscard]] bool IsWaiting(DWORD userId) const;
    void StartMatch(bool withRobots);
    void CloseLinksNotLoggedOn(std::uint64_t now);
    [[nodiscard]] BYTE StatusOf(DWORD userId);
    // The link's log-on ended with its ticket: the player is told why and the link closes.
    void EndLogon(DWORD link, Session& session, bool disabled = false);
    // Gives up the player's waiting sign-up, its fee back (ReturnDroppedFee).
    void DropWaiting(DWORD userId);

    SignUpSettings m_settings;
    IServerLinks& m_links;
    ISignUpBank* m_bank;
    SignUpLogonCheck m_check;
    const platform::IClock& m_clock;
    IMatchRoomSide* m_side = nullptr;
    WORD m_matchPort = 0;
    std::map<DWORD, Session> m_sessions; // by link
    std::vector<Waiting> m_waiting;      // signed up, in order
    std::uint64_t m_firstWaitMs = 0;     // when the oldest waiting player signed up
    std::vector<std::unique_ptr<CMatchEngine>> m_matches;
    DWORD m_nextMatchId = 1;
    DWORD m_nextRobot = 0;
    std::size_t m_finished = 0;
    std::uint64_t m_linksNotLoggedOn = 0;
    SignUpTicketEnded m_ticketEnded;
    std::uint64_t m_nextSerial = 0;
    std::uint64_t m_nextTicketRoundMs = 0;
};

} // namespace localserver
