// CTotalsStore: every player's running totals (beans, score, wins, losses, flees), the room props
// he bought in the shop, the timed effects of those he used and his game tasks, in an SQLite file.
#pragma once

#include "localserver/server/RoomProps.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace localserver
{

struct PlayerTotals
{
    std::int64_t beans = 0;
    std::int64_t score = 0;
    DWORD wins = 0;
    DWORD losses = 0;
    DWORD flees = 0;
};

// One kind of prop (or retired shop item) a player holds.
struct StoredItem
{
    int itemId = 0;
    std::int64_t count = 0;
    std::int64_t addedSec = 0; // when the last one came (seconds since 1970)
};

// What a purchase did.
enum class BuyResult
{
    Bought,
    TooFewBeans, // nothing changed
    Failed,      // nothing changed (the file could not be written, or a bad request)
};

struct BuyAnswer
{
    BuyResult result = BuyResult::Failed;
    std::int64_t beans = 0; // the player's beans afterwards (Bought, TooFewBeans)
};

// What one use of a prop did.
enum class PropUseResult
{
    Used,      // one was taken and its effect stored
    NoneHeld,  // nothing changed
    NotNeeded, // nothing changed: the score is not below 0, or there are no flees
    Failed,    // nothing changed (the file could not be written, or a bad request)
};

struct PropUseAnswer
{
    PropUseResult result = PropUseResult::Failed;
    std::int64_t untilSec = 0; // a timed prop: when its effect ends now (seconds since 1970)
};

// A timed effect that lasts.
struct StoredEffect
{
    PropEffect effect = PropEffect::NoLoss;
    std::int64_t untilSec = 0;
};

// A player's report of table mates in one game: one row per player reported.
struct StoredReport
{
    std::int64_t whenSec = 0; // seconds since 1970
    DWORD reporterId = 0;
    std::uint64_t game = 0; // the game's number, as the frames were told it
    WORD table = 0;
    BYTE reason = 0;
    std::vector<DWORD> reported;
};

// A magic face a player bought, and until when it may be thrown (seconds since 1970).
struct StoredMagicFace
{
    int faceId = 0;
    std::int64_t untilSec = 0;
};

// What a magic face's purchase did.
struct MagicFaceBuyAnswer
{
    BuyResult result = BuyResult::Failed;
    std::int64_t beans = 0;    // the player's beans afterwards (Bought, TooFewBeans)
    std::int64_t untilSec = 0; // Bought: until when the face may be thrown now
};

// A player's game task as stored: how far he got and whether it is done (its reward paid).
struct StoredTask
{
    int taskId = 0;
    std::int64_t value = 0;
    bool done = false;
};

// What one step of a game task did.
struct TaskStep
{
    bool ok = false;         // false: nothing changed (the file could not be written, or a bad request)
    std::int64_t value = 0;  // the task's value afterwards
    bool done = false;       // the task is done (now or before)
    bool paid = false;       // this step finished it and paid its reward
    std::int64_t beans = 0;  // the player's beans afterwards
};

// The reference of a FeeReturned mail whose player withdrew his sign-up himself (0: the match
// did not start).
inline constexpr int kFeeWithdrawn = 1;

// What a mail of the player's mailbox tells: something the server did for him.
enum class MailKind
{
    TaskReward = 1, // refId: the task's id; note: its name
    MatchPrize = 2, // refId: the place won; note: the match's title
    MagicFace = 3,  // refId: the face's id; beans: the price paid
    Prop = 4,       // refId: the room prop's id (RoomProps.h); beans: the price paid
    FeeReturned = 5, // a sign-up fee given back; beans: the fee; note: the match's title
    // The sign-up fee of a match the server stopped (or lost) before it ended, given back;
    // beans: the fee; note: the match's title.
    MatchFeeReturned = 6,
};

// One dated record of the mailbox, as stored (the note in code page 936).
struct StoredMail
{
    std::int64_t whenSec = 0; // seconds since 1970
    MailKind kind = MailKind::TaskReward;
    int refId = 0;
    std::int64_t beans = 0;
    std::string note;
};

// A prize of a match's final ranking: the place won and its beans.
struct MatchPrize
{
    DWORD userId = 0;
    int place = 0;
    std::int64_t beans = 0;
};

// Most mail records kept for one player (older ones go when a new one comes).
inline constexpr std::size_t kMailKept = 100;

// One connection to the file; not thread-safe (the room server calls it under its own lock).
// Every statement is prepared once with bound parameters.
class CTotalsStore
{
public:
    CTotalsStore() = default;
    ~CTotalsStore();
    CTotalsStore(const CTotalsStore&) = delete;
    CTotalsStore& operator=(const CTotalsStore&) = delete;

    // Opens or creates the file (":memory:" for a store that lives in memory). False with a text.
    // A game a player left counts once, as his flight; totals written when it also counted as
    // his win or loss are counted again this way the first time the file is opened.
    [[nodiscard]] bool Open(const std::string& path, std::string& error);
    [[nodiscard]] bool IsOpen() const { return m_db != nullptr; }

    // The stored totals of a player; nothing when he has none yet (or on a read error).
    [[nodiscard]] std::optional<PlayerTotals> Load(DWORD userId);
    // Creates the player's row with `initial` when it is missing; true when it exists afterwards.
    bool Ensure(DWORD userId, const PlayerTotals& initial);
    // Adds `delta` to every total of the player, creating the row from zero when missing.
    bool Add(DWORD userId, const PlayerTotals& delta);
    // Takes `beans` from the player in one step when he holds that many; false, and nothing
    // taken, when he holds fewer or has no row (or for beans below 0, or a write error).
    bool Pay(DWORD userId, std::int64_t beans);
    // Adds one game's deltas for all its players in one transaction: every row changes or none.
    bool AddGame(const std::vector<std::pair<DWORD, PlayerTotals>>& seats);
    // The same, with the seats made by `settle` inside that transaction: what it reads with Load
    // stays as read until the commit, whatever another connection to the file would write. When
    // no transaction can be begun, `settle` is not called.
    bool AddGame(const std::function<std::vector<std::pair<DWORD, PlayerTotals>>()>& settle);

    // Takes `price` beans from the player and adds one of the room's prop `propId` to his props,
    // in one transaction; his row is made with `initial` first when missing. TooFewBeans when he
    // has fewer beans than the price; Failed for a price below 0 or a prop id not above 0.
    BuyAnswer Buy(DWORD userId, int propId, std::int64_t price, std::int64_t nowSec, const PlayerTotals& initial);
    // The room props the player holds, by prop id; empty when he has none (or on a read error).
    [[nodiscard]] std::vector<StoredItem> Props(DWORD userId);
    // How many of the prop the player holds (0 on a read error).
    [[nodiscard]] std::int64_t Held(DWORD userId, int propId);
    // Uses one of the player's `propId` for `kind` in one transaction: its effect is stored and
    // one is taken, or nothing changes. A timed effect lasts `seconds` from now, or from its
    // present end when it still lasts.
    PropUseAnswer UseProp(DWORD userId, int propId, PropKind kind, std::int64_t seconds, std::int64_t nowSec);
    // The player's effects that last after `nowSec`.
    [[nodiscard]] std::vector<StoredEffect> Effects(DWORD userId, std::int64_t nowSec);
    // The items the shop sold before it sold the room's props (kept apart from the props, never
    // used as one), by item id; empty when he has none.
    [[nodiscard]] std::vector<StoredItem> RetiredItems(DWORD userId);

    // Keeps a report, all its rows or none (the table `reports` is made at the first one).
    bool AddReport(const StoredReport& report);

    // Takes `price` beans from the player and makes the magic face `faceId` usable `seconds`
    // longer (from now, or from its present end when it still lasts), in one transaction; his
    // row is made with `initial` first when missing (MagicFaceStore.cpp). TooFewBeans when he has
    // fewer beans than the price; Failed for a price below 0, a face id not above 0 or a time not
    // above 0.
    MagicFaceBuyAnswer BuyMagicFace(DWORD userId, int faceId, std::int64_t price, std::int64_t seconds,
                                    std::int64_t nowSec, const PlayerTotals& initial);
    // The magic faces the player bought, expired ones included, by face id; empty on a read error.
    [[nodiscard]] std::vector<StoredMagicFace> MagicFaces(DWORD userId);

    // ---- match sign-up fees (HeldFees.cpp)
    // Takes `beans` from the player and records them as his held fee, in one transaction (his
    // row made with `initial` first when missing). False, and nothing taken, when he holds fewer
    // (or for beans below 0, or a write error).
    bool HoldFee(DWORD userId, std::int64_t beans, const PlayerTotals& initial);
    // Drops the player's held fee, giving its beans back when `giveBack` (else the fee is spent),
    // in one transaction. With `mail`, beans given back also leave the player that mail (its
    // beans the fee's) in that transaction. The beans it held (0 when none), or nothing on a
    // write error.
    std::optional<std::int64_t> ReleaseFee(DWORD userId, bool giveBack, const StoredMail* mail = nullptr);
    // Gives every held fee back and drops the records, in one transaction: what a server that
    // stopped before its matches started left held. Each fee given back leaves its player a mail
    // dated `nowSec` naming the match (`matchTitle`, code page 936) in that transaction. The
    // players and beans given back.
    std::vector<std::pair<DWORD, std::int64_t>> ReturnHeldFees(std::int64_t nowSec, const std::string& matchTitle);
    // The player's match starts: his held fee becomes a fee of the match `matchId` of the server
    // run `run` (the runs number their matches from 1 each), in one transaction. It stays on
    // record until the match ends (EndMatch) or goes back when it does not (ReturnMatchFees).
    // The beans moved (0 when none were held), or nothing on a write error (the fee stays held).
    std::optional<std::int64_t> FeeToMatch(DWORD userId, std::int64_t run, DWORD matchId);
    // The match ended: its fees are spent (their records dropped) and its prizes paid, each prize
    // with its mail dated `nowSec` (a player's row made with `initial` first when missing), in
    // one transaction: all or nothing. False for a prize below 0 or a write error.
    bool EndMatch(std::int64_t run, DWORD matchId, const std::vector<MatchPrize>& prizes,
                  const std::string& matchTitle, std::int64_t nowSec, const PlayerTotals& initial);
    // Gives back every fee of a match that did not end, of this run or a former one, and drops
    // the records, in one transaction: what a server left that stopped, or died, while its
    // matches ran. Each fee given back leaves its player a mail (MatchFeeReturned) dated
    // `nowSec` naming the match (`matchTitle`, code page 936) in that transaction. The players
    // and beans given back.
    std::vector<std::pair<DWORD, std::int64_t>> ReturnMatchFees(std::int64_t nowSec, const std::string& matchTitle);

    // ---- game tasks (TaskTotals.cpp)
    // The player's stored tasks, by task id; empty when he has none (or on a read error).
    [[nodiscard]] std::vector<StoredTask> Tasks(DWORD userId);
    // Adds `amount` to the player's task `taskId` (its row made from 0 when missing). When the
    // value reaches `goal` the task is done and `reward` beans are added to his totals in the
    // same transaction (his row made with `initial` first when missing): a task done takes no
    // more steps and never pays again, whatever repeats the step.
    // The step that pays also leaves a mail dated `nowSec` naming the task (`taskName`, code page
    // 936) in that transaction.
    TaskStep AdvanceTask(DWORD userId, int taskId, std::int64_t amount, std::int64_t goal, std::int64_t reward,
                         const PlayerTotals& initial, std::int64_t nowSec, const std::string& taskName);

    // ---- the mailbox's records (PlayerMail.cpp)
    // Adds a match prize of `beans` to the player's totals (his row made with `initial` first when
    // missing) and leaves a mail of it dated `nowSec`, in one transaction: both or neither. False
    // for beans below 0 or a write error.
    bool PayPrize(DWORD userId, std::int64_t beans, int place, const std::string& matchTitle, std::int64_t nowSec,
                  const PlayerTotals& initial);
    // The player's mail records, newest first, at most `limit`; empty on a read error.
    [[nodiscard]] std::vector<StoredMail> Mail(DWORD userId, std::size_t limit);

    // Called after each player's row of AddGame is written, before the commit (fault tests stop
    // the process there). Null: none.
    void SetSeatWriteHook(std::function<void(std::size_t written)> hook) { m_seatWriteHook = std::move(hook); }

private:
    void Close();
    // Before a write: when the file at the path is no longer the one open (deleted or replaced),
    // says so and opens the path afresh. False when no file is open afterwards.
    [[nodiscard]] bool CheckFile();
    [[nodiscard]] bool Exec(const char* sql);
    // Inside a caller's transaction: stores one mail record and drops the player's oldest beyond
    // kMailKept. False on a write error (the caller rolls back).
    [[nodiscard]] bool AddMail(DWORD userId, const StoredMail& mail);
    // Gives back every fee the table `schema` makes holds, dropped by `drop` (a DELETE returning
    // user id and beans), each with a mail of `kind`, in one transaction (HeldFees.cpp).
    std::vector<std::pair<DWORD, std::int64_t>> ReturnFees(const char* schema, const char* drop, MailKind kind,
                                                           std::int64_t nowSec, const std::string& matchTitle);
    // Makes the tables that are missing and brings totals of an older count to today's, in one
    // transaction. False with a text.
    [[nodiscard]] bool Prepare(std::string& error);

    std::string m_path;               // the path opened (":memory:" is never checked)
    std::uint64_t m_device = 0;       // the open file's device and inode, taken at Open
    std::uint64_t m_inode = 0;
    std::function<void(std::size_t)> m_seatWriteHook;
    sqlite3* m_db = nullptr;          // the open file
    sqlite3_stmt* m_load = nullptr;   // SELECT by user id
    sqlite3_stmt* m_ensure = nullptr; // INSERT OR IGNORE
    sqlite3_stmt* m_add = nullptr;    // INSERT ... ON CONFLICT DO UPDATE adding the deltas
    sqlite3_stmt* m_pay = nullptr;    // UPDATE taking beans when there are enough
    sqlite3_stmt* m_addProp = nullptr; // INSERT ... ON CONFLICT DO UPDATE adding one prop
    sqlite3_stmt* m_props = nullptr;   // SELECT a player's props
    sqlite3_stmt* m_held = nullptr;    // SELECT the count of one prop
    sqlite3_stmt* m_takeProp = nullptr; // UPDATE taking one prop when there is one
    sqlite3_stmt* m_clearScore = nullptr; // UPDATE a score below 0 to 0
    sqlite3_stmt* m_clearFlees = nullptr; // UPDATE flees above 0 to 0
    sqlite3_stmt* m_extendEffect = nullptr; // INSERT ... ON CONFLICT DO UPDATE an effect's end
    sqlite3_stmt* m_effects = nullptr; // SELECT a player's lasting effects
    sqlite3_stmt* m_retired = nullptr; // SELECT a player's retired shop items
};

} // namespace localserver
