// CRoomServer: the room server's logic, independent of the transport: log-on, room data, users,
// tables and seats, chat, operator commands, the relay of the card game to each table's referee.
#pragma once

#include "localserver/referee/LandReferee.h"
#include "localserver/server/PlayerRequests.h"
#include "localserver/server/RoomTasks.h"
#include "localserver/server/ServerConfig.h"
#include "localserver/server/TableRules.h"
#include "localserver/server/TotalsStore.h"
#include "platform/Clock.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct PacketHeader;

namespace localserver
{

// The transport seen from the server logic. Send never calls back into the server; Close only asks
// for the link to be closed: its end reaches the server later through OnLinkClosed.
class IServerLinks
{
public:
    virtual bool Send(DWORD link, WORD main, WORD sub, const void* body, std::size_t size) = 0;
    // The same packet to several links (a transport may share one copy of the body).
    virtual void SendToEach(const std::vector<DWORD>& links, WORD main, WORD sub, const void* body,
                            std::size_t size)
    {
        for (DWORD link : links)
            (void)Send(link, main, sub, body, size);
    }
    virtual void Close(DWORD link) = 0;

protected:
    ~IServerLinks() = default;
};

// Counters for tests, logs and benchmarks.
struct RoomServerStats
{
    std::uint64_t gamesPlayed = 0;
    std::uint64_t illegalMoves = 0;    // moves the referee refused (the link stays)
    std::uint64_t refusedPackets = 0;  // packets that closed their link
    std::uint64_t refusedRequests = 0; // seat, chat and operator requests answered with a refusal
    std::uint64_t linksNotLoggedOn = 0; // links closed for not logging on in time
    std::uint64_t floodingLinks = 0;    // links closed for sending past requestsPerSecond
};

// The account service's answer about a log-on: whether the user id is one of its accounts and,
// if so, whether the log-on text is that account's live ticket.
struct AccountTicketAnswer
{
    bool isAccount = false;
    bool valid = false;
    bool disabled = false; // the account is disabled and the log-on text was one of its tickets
    std::string nickname; // code page 936
    BYTE gender = 1;
};
using AccountTicketCheck = std::function<AccountTicketAnswer(DWORD userId, const std::string& logonText)>;

// A log-in the room holds on a link: an account of the account service and the digest
// (SHA-256, lower-case hex) of the ticket the link logged on with.
struct RoomLogin
{
    DWORD userId = 0;
    std::string ticketSha256;
};

// A held log-in whose ticket has ended; `elsewhere` when a later log-on of the account replaced it,
// `disabled` when the account is disabled.
struct EndedRoomLogin
{
    DWORD userId = 0;
    std::string ticketSha256;
    bool elsewhere = false;
    bool disabled = false;
};

enum class RoomLoginState
{
    Live,
    Ended,
    EndedElsewhere,
    EndedDisabled,
    Unknown, // the account service could not tell (its store failed)
};

// The account service as a room asks it about the log-ins the room holds. One book serves one
// room; any thread may call it, never under the book's own caller's lock order reversed (the
// room calls StateOf under the room's lock, the host's sweep calls the others without it).
class IRoomLoginBook
{
public:
    virtual ~IRoomLoginBook() = default;
    // Whether something may have ended a log-in since the last answer of Ended: a write to the
    // service's store (also by another process), or the first end of a ticket it saw reached.
    // Cheap: reads no rows.
    [[nodiscard]] virtual bool MayHaveEnded() = 0;
    // Which of `held` have ended, asked in one query; nothing when the service cannot tell now.
    [[nodiscard]] virtual std::optional<std::vector<EndedRoomLogin>> Ended(const std::vector<RoomLogin>& held) = 0;
    // One log-in as it is now.
    [[nodiscard]] virtual RoomLoginState StateOf(DWORD userId, const std::string& ticketSha256) = 0;
};
using RoomLoginStateCheck = std::function<RoomLoginState(DWORD userId, const std::string& ticketSha256)>;

// One table of a match that the match room seats: who sits on each chair (ids from 0xF0000000
// are computer players, with their nicknames in code page 936) and how long the room waits for
// the people before computer players take their chairs; the game's end stays on show for
// `endShowMs` at a table with people before they stand up and the result goes to the rules.
struct MatchSeating
{
    std::uint64_t key = 0; // names the match's table to the rules
    DWORD users[3] = {};
    std::string names[3];
    std::uint64_t waitMs = 15000;
    std::uint64_t endShowMs = 0;
};

// A packet the match's side sends to a person of the room.
struct MatchRoomPacket
{
    DWORD userId = 0;
    WORD main = 0;
    WORD sub = 0;
    std::vector<std::uint8_t> body;
};

// The rules of a match room: the server admits only the players of running matches, seats them
// by the match's tables instead of by their requests, and hands each table's result back.
// Called under the room server's lock; an implementation never calls back into the server.
class IMatchRoomRules
{
public:
    // Nothing when the user plays in a running match here, else the refusal (code page 936).
    virtual std::optional<std::string> Admit(DWORD userId) = 0;
    // Tables of the matches that have not been handed out yet.
    virtual std::vector<MatchSeating> NewTables() = 0;
    // A person did not come to his table in time: a computer player takes his place (its id and
    // nickname), or nothing when he plays in no match.
    virtual std::optional<std::pair<DWORD, std::string>> Replace(DWORD userId) = 0;
    // A table's game ended: the score of each chair's player (`users` as seated, substitutes
    // included).
    virtual void OnTableResult(std::uint64_t key, const DWORD (&users)[3], const std::int64_t (&scores)[3]) = 0;
    // The answers to a person's frame request (main 101: 1102 the standings, 911 the match
    // state); sub 1105 asks for the state record sent when his table starts, 1106 for the record
    // of his table's end.
    virtual std::vector<MatchRoomPacket> FrameAnswer(DWORD userId, WORD sub) = 0;
    // Notices the match has written since the last call, in order.
    virtual std::vector<MatchRoomPacket> TakePackets() = 0;
    // The player's score in his match (the room shows it in place of his total), or nothing
    // when he plays in no match here.
    virtual std::optional<std::int64_t> MatchScore(DWORD userId) = 0;
    // The player's match level (1 to 5, the icon on his seat) and its tip text (code page 936),
    // or nothing when he plays in no match here.
    virtual std::optional<std::pair<BYTE, std::string>> MatchLevel(DWORD userId) = 0;

protected:
    ~IMatchRoomRules() = default;
};

// Not thread-safe: the host serialises every call (one lock around the object).
class CRoomServer
{
public:
    // `links`, `store` and `clock` are borrowed and outlive the server.
    CRoomServer(const ServerConfig& config, IServerLinks& links, CTotalsStore& store,
                const platform::IClock& clock, std::uint32_t seed);
    ~CRoomServer();
    CRoomServer(const CRoomServer&) = delete;
    CRoomServer& operator=(const CRoomServer&) = delete;

    // `address`: the peer's IPv4 address in network order (0 unknown); links from this machine
    // never count as "the same address" for the table rules.
    void OnLinkOpened(DWORD link, DWORD address = 0);
    // One whole packet (body without the header, with any extra block still in front). False: the
    // packet is refused and the link must be closed.
    bool OnPacket(DWORD link, const PacketHeader& header, const void* body, std::size_t size);
    void OnLinkClosed(DWORD link);

    // Time-outs, computer players, heartbeats and dead links.
    void Tick();
    // One slice of Tick's work: at most `maxSteps` game steps and game starts, the tables taken in
    // turn from where the last slice stopped; heartbeats and dead links once a pass is complete.
    // True when the pass is not complete (the caller runs the next slice soon).
    bool TickSlice(std::size_t maxSteps);
    // When Tick next has work (on the injected clock).
    [[nodiscard]] std::uint64_t NextDeadlineMs() const;

    // Lets the account service decide log-ons of its user ids (ids of the ini's [account.<id>]
    // sections keep their own rule). An account's id gets in only with its live ticket, whatever
    // openAccounts says.
    void SetAccountCheck(AccountTicketCheck check) { m_accountCheck = std::move(check); }
    // Lets requests that move beans or act for an account (sitting down to a game, a prop, a magic
    // face) ask whether the log-in of the link is still live; one that ended is refused and its
    // link ended (EndLogins). Empty: nobody is asked.
    void SetLoginStateCheck(RoomLoginStateCheck check) { m_loginState = std::move(check); }
    // The account log-ins of the room's links, and a number that grows with every new one.
    [[nodiscard]] std::vector<RoomLogin> HeldLogins() const;
    [[nodiscard]] std::uint64_t HeldLoginsGeneration() const { return m_loginsGeneration; }
    // Ends the links whose log-in ended (those that still hold that ticket): each is told why
    // (a system message that ends the room), takes no more requests, and closes. A game it plays
    // goes on with a computer player, as after a lost link.
    void EndLogins(const std::vector<EndedRoomLogin>& ended);

    // Makes this room a match room (borrowed; null makes it an ordinary room again).
    void SetMatchRules(IMatchRoomRules* rules) { m_match = rules; }

    [[nodiscard]] const RoomServerStats& GetStats() const { return m_stats; }
    [[nodiscard]] std::size_t GetUserCount() const;
    // The users that are people (not computer players).
    [[nodiscard]] std::size_t GetPeopleCount() const;
    // Whether a person (not a computer player) of this id is in the room.
    [[nodiscard]] bool HasPerson(DWORD userId) const;
    // The user at a chair (0 none), and whether a table's game runs.
    [[nodiscard]] DWORD GetChairUser(WORD table, WORD chair) const;
    [[nodiscard]] bool IsTablePlaying(WORD table) const;
    // The referee of a table (tests read hands and stages through it); null out of range.
    [[nodiscard]] const CLandReferee* GetReferee(WORD table) const;
    // Whether a table is locked by its owner's password.
    [[nodiscard]] bool IsTableLocked(WORD table) const;

    // The wall clock of the props' timed effects (seconds since 1970); the system's by default.
    void SetWallClock(std::function<std::int64_t()> nowSec) { m_wallClock = std::move(nowSec); }

    // ---- the shop of the web side
    // Takes the price from the player's stored beans and adds one of the room's prop `propId`
    // (or, for a magic face's id, MagicFaceOffers.h, makes the face usable longer and sends his
    // room the face's new entry of the magic list),
    // in one step of the store (a player without totals yet starts with the room's start beans);
    // Failed for a prop this server does not sell (RoomProps.h). A player in the room gets his
    // new beans at once, and the room sees them (USER_SUB_USER_SCORE).
    BuyAnswer BuyItem(DWORD userId, int propId, std::int64_t price, std::int64_t nowSec);
    // The room props the player holds, as stored.
    [[nodiscard]] std::vector<StoredItem> ItemsOf(DWORD userId);
    // What the shop sold before it sold the room's props, as stored (no use anywhere).
    [[nodiscard]] std::vector<StoredItem> RetiredItemsOf(DWORD userId);
    // The player's timed effects that last now.
    [[nodiscard]] std::vector<StoredEffect> EffectsOf(DWORD userId);
    // The magic faces the player bought, expired ones included, as stored (RoomMagic.cpp).
    [[nodiscard]] std::vector<StoredMagicFace> MagicFacesOf(DWORD userId);
    // The player's mailbox records (task rewards, match prizes, magic faces bought), newest first.
    [[nodiscard]] std::vector<StoredMail> MailOf(DWORD userId, std::size_t limit) { return m_store.Mail(userId, limit); }
    // The tick count of the machine the games run on (milliseconds of its monotonic clock): the
    // magic list gives until when each face is usable in it. This machine's by default.
    void SetTickClock(std::function<std::int64_t()> nowMs) { m_tickClock = std::move(nowMs); }
    // The prop the room last heard the player has none of (and offered to buy), while that was
    // within kWantedPropSec; nothing otherwise, or once he bought one.
    [[nodiscard]] std::optional<DWORD> WantedProp(DWORD userId);
    static constexpr std::int64_t kWantedPropSec = 15 * 60;
    // The player's stored beans, else the room's when the file cannot be read, else the start beans.
    [[nodiscard]] std::int64_t BeansOf(DWORD userId);
    // The player's stored totals; nothing when the store has none (or cannot be read).
    [[nodiscard]] std::optional<PlayerTotals> TotalsOf(DWORD userId) { return m_store.Load(userId); }
    // Someone else changed the player's stored totals (the sign-up service's fees, refunds and
    // prizes): a player in the room takes them from the store and the room sees them at once
    // (USER_SUB_USER_SCORE, sent only when they differ from what the room shows). A match room
    // shows the match's numbers and takes nothing.
    void OnTotalsChanged(DWORD userId);

private:
    struct User;
    struct Session;
    struct Table;
    friend struct Table;

    // ---- sending
    void SendTo(DWORD link, WORD main, WORD sub, const std::vector<std::uint8_t>& body);
    void SendToUser(DWORD userId, WORD main, WORD sub, const std::vector<std::uint8_t>& body);
    // To every session that has the room data.
    void SendToRoom(WORD main, WORD sub, const std::vector<std::uint8_t>& body);
    void Refuse(DWORD link, const std::string& text);
    void BroadcastStatus(const User& user);
    void BroadcastTable(const Table& table);
    void CloseLater(DWORD link, std::uint64_t afterMs);
    // Takes one packet from the link's bucket (ServerConfig::requestsPerSecond); false when the
    // link has sent past its bound.
    [[nodiscard]] bool TakeRequest(Session& session);
    void SweepLinks();

    // ---- handlers; false refuses the packet
    bool OnLogon(Session& session, WORD sub, const std::uint8_t* body, std::size_t size);
    bool OnUser(Session& session, User& user, WORD sub, const std::uint8_t* body, std::size_t size);
    bool OnManage(Session& session, User& user, WORD sub, const std::uint8_t* body, std::size_t size);
    bool OnGame(User& user, WORD sub, const std::uint8_t* body, std::size_t size);
    bool OnFrame(User& user, WORD sub, const std::uint8_t* body, std::size_t size);
    bool OnChat(User& user, WORD sub, const std::uint8_t* body, std::size_t size);
    void SendRoomData(Session& session, User& user);
    void SitDown(Session& session, User& user, WORD table, WORD chair, const std::string& password);
    // Why the user may not sit at the table (its lock, its owner's rules, a player he is kept
    // apart from), or nothing.
    [[nodiscard]] std::optional<std::string> SeatRefusal(const User& user, const Table& table,
                                                         const std::string& password, bool checkLock);
    // Seats the user at a free chair and tells the room; the first person seated owns the rules.
    void PlaceUser(User& user, Table& table, WORD chair);
    // The table's rules are those of its first person seated; the lock follows them.
    void UpdateTableOwner(Table& table);
    bool OnProp(User& user, WORD sub, const std::uint8_t* body, std::size_t size);
    bool OnUseProp(User& user, const std::uint8_t* body, std::size_t size);
    // USER_SUB_PROP_RESULT to the user: {DWORD user; DWORD prop; DWORD result}.
    void SendPropResult(const User& user, DWORD prop, DWORD result);
    // The answer that the player holds none of the prop (the room offers to buy one); the shop
    // offers that prop first for a while.
    void SendNoneHeld(const User& user, DWORD prop);
    // A refusal as a system line (code page 936 from UTF-8).
    void SendSystemLine(const User& user, const char* utf8);
    bool OnOperatorRecord(Session& session, User& user, WORD sub, const std::uint8_t* body, std::size_t size);
    // The pairing (index in the operator's list) of the user's group, or -1.
    [[nodiscard]] int PairingOf(DWORD userId) const;
    [[nodiscard]] bool KeptApart(DWORD a, DWORD b) const;
    [[nodiscard]] SitterFacts FactsOf(const User& user) const;
    // Takes the user off his chair (outside a game), tells the room and empties robot-only tables.
    void StandUp(User& user);
    // The player gives up his chair during a game: a computer player finishes it for him.
    // What the player's forced quit does: in a normal room a running game is given up (a flee,
    // the chair to a computer player), a table not playing is left; a match room keeps the chair.
    void ForceQuit(User& user);
    void LeaveRunningGame(User& user, bool flee);
    void RemoveUser(DWORD userId);

    // ---- tables
    void TryStart(Table& table);
    void StartGame(Table& table);
    // Stores one game's totals of all its players in one transaction (before the game end goes
    // out), each person's score changed by his timed props; the table keeps what was stored.
    void StoreGameResult(Table& table, LandGameResult& result);
    void OnGameEnd(Table& table, const LandGameResult& result);
    // A computer player (its id and nickname, code page 936) comes, sits down and gets ready;
    // a substitute sits down playing the chair of the running game a person gave up.
    void SeatRobot(Table& table, WORD chair, DWORD id, const std::string& nickname, bool substitute = false);
    // A match room: the record gets the player's match level and its text.
    void SetMatchLevel(tagUserData& d);
    [[nodiscard]] bool ChatAllowed(User& user);
    // Whether the user's log-in may still act for his account: true for players the account
    // service does not know, and while his ticket lives. A log-in that ended has its link ended
    // here; one the service cannot tell about hears that the server is busy.
    [[nodiscard]] bool LoginStillLive(User& user);
    // Tells the user's link why his log-in ended and closes it.
    void EndLogin(User& user, bool elsewhere, bool disabled = false);

    // ---- requests between players (PlayerRequests.h)
    // USER_SUB_INVITE_REQUEST: the invited person gets USER_SUB_INVITE.
    bool OnInviteRequest(User& user, const std::uint8_t* body, std::size_t size);
    // USER_SUB_DIALOG_ANSWER: the invited's room answers an invitation that seated nobody; the
    // inviter's table stops keeping its free chairs for him.
    bool OnInviteDeclined(User& user, const std::uint8_t* body, std::size_t size);
    // Whether an invitation to the table still waits for its answer (those that ended are dropped).
    [[nodiscard]] bool HoldsChairsForInvite(Table& table);
    // Drops the table's invitations that ended (all of them but those taken when `started`: the
    // table's game starts); their inviters hear why, unless the invited took it or left.
    void EndInvites(Table& table, bool started = false);
    // "在 20 秒内没有回答您的邀请。" (UTF-8, for TellInviter).
    [[nodiscard]] static std::string NoAnswerText();
    // A notice to the inviter about his invitation: "[ <the invited's name> ] " and `utf8Rest`.
    void TellInviter(DWORD inviterId, DWORD invitedId, std::string_view utf8Rest);
    // The user's nickname as his record holds it (code page 936).
    [[nodiscard]] static std::string Nickname(const User& user);
    // SUB_FRAME_REPORT: kept and answered with SUB_FRAME_REPORT_RESULT.
    bool OnFrameReport(User& user, const std::uint8_t* body, std::size_t size);
    // The speed test's records (SUB_FRAME_PING, SUB_FRAME_PING_USER, SUB_FRAME_PING_ANSWER).
    bool OnSpeedTest(User& user, WORD sub, const std::uint8_t* body, std::size_t size);
    // The number of the table's game to the people at it (`onlyUser` 0), or to one of them.
    void SendGameNumber(const Table& table, DWORD onlyUser);
    // ---- magic faces (RoomMagic.cpp)
    BuyAnswer BuyMagicFace(DWORD userId, int faceId, std::int64_t price, std::int64_t nowSec);
    // USER_SUB_MAGIC_LIST to the player's room: every face sold here, or only `onlyFace`.
    void SendMagicList(DWORD userId, DWORD onlyFace = 0);
    // A face thrown from the player's game (101/700); `tableUsers` are the three chairs of his
    // table (null when he is not seated). Announced to the table, or answered with the reason.
    bool OnMagicUse(DWORD userId, const DWORD* tableUsers, const std::uint8_t* body, std::size_t size);
    // A refusal as a system line of the game's chat (101/300, code page 936 from UTF-8).
    void RefuseMagic(DWORD userId, const char* utf8);
    // Whether the player's throw comes late enough after the last one that played
    // (chatIntervalMs); a throw too soon is answered with the refusal and counts for nothing.
    [[nodiscard]] bool MagicAllowed(DWORD userId);
    // The player's throw played: his next one waits from now.
    void MagicPlayed(DWORD userId);
    [[nodiscard]] std::int64_t TickMs() const;

    // ---- match rooms
    // Seats the matches' new tables, starts those whose players are there (or whose wait is
    // over) and delivers the match's notices.
    void RunMatchRoom();
    void DeliverMatchPackets();
    // The person closed his game in the match: a computer player plays his chair for the rest of
    // the running game; his place in the match stays his.
    void MatchGameClosed(User& user);
    // A match table's game ended: its end stays on show for the seating's endShowMs (at once
    // without people at the table), then CloseMatchTable moves the match on.
    void EndMatchTable(Table& table, const LandGameResult& result);
    void CloseMatchTable(Table& table);

    [[nodiscard]] Session* FindSession(DWORD link);
    [[nodiscard]] User* FindUser(DWORD userId);
    [[nodiscard]] std::uint64_t NowMs() const { return m_clock.NowMs(); }
    [[nodiscard]] std::int64_t WallSec() const;

    ServerConfig m_config;
    IServerLinks& m_links;
    CTotalsStore& m_store;
    CRoomTasks m_tasks; // the players' game tasks (not in match rooms)
    const platform::IClock& m_clock;
    std::uint32_t m_seed;
    AccountTicketCheck m_accountCheck; // the account service's ticket check, or empty
    RoomLoginStateCheck m_loginState;  // the account service's word on a held log-in, or empty
    std::uint64_t m_loginsGeneration = 0; // grows with each account log-in on a link
    std::function<std::int64_t()> m_wallClock; // seconds since 1970; empty: the system's
    std::function<std::int64_t()> m_tickClock; // the games' machine's tick count; empty: this machine's
    IMatchRoomRules* m_match = nullptr; // a match room's rules, or null
    std::vector<MatchSeating> m_matchQueue; // match tables waiting for a free table of the room
    std::unordered_map<DWORD, std::unique_ptr<Session>> m_sessions; // by link
    std::unordered_map<DWORD, std::unique_ptr<User>> m_users;       // by user id
    std::vector<std::unique_ptr<Table>> m_tables;
    // Computer players' totals by id, kept while the server runs (never stored): a computer
    // player who comes back to his seat shows what he won and lost before.
    std::unordered_map<DWORD, PlayerTotals> m_robotTotals;
    // The prop each player was last told he has none of, and when (WallSec).
    std::unordered_map<DWORD, std::pair<DWORD, std::int64_t>> m_wantedProps;
    std::set<std::pair<DWORD, DWORD>> m_apart;      // players an operator keeps from one table (lower id first)
    std::map<DWORD, BYTE> m_groups;                 // the operator's team groups: user id -> group number
    std::vector<std::vector<BYTE>> m_pairings;      // the operator's pairings: group numbers that play together
    CReportBook m_reports;                          // each table's last game, for reports of it
    RoomServerStats m_stats;
    std::uint64_t m_nextSweepMs = 0; // next heartbeat and dead-link sweep
    std::size_t m_tickCursor = 0;    // the table the next tick slice begins with
    int m_tickTableSteps = 0;        // steps that table has had in this pass
};

} // namespace localserver
