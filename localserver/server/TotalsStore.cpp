// Players' totals in SQLite, through prepared statements with bound parameters only.
#include "localserver/server/TotalsStore.h"

#include "localserver/server/StoreStatement.h"
#include "platform/Log.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace localserver
{

namespace
{

// Keeps players' totals, props, timed effects and reports in one SQLite file. Open connects,
// converts an old file and prepares the statements that most other methods bind, step and reset
// for each call. Methods that write first call CheckFile, which may reopen the file and replace
// connection and statements, so it has to come before a transaction and before any binding. Work
// that touches several rows runs between BEGIN IMMEDIATE and COMMIT and is rolled back as a whole
// on failure. The plain readers only need an open connection and answer as if nothing were stored
// when there is none.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS totals ("
                                " user_id INTEGER PRIMARY KEY,"
                                " beans INTEGER NOT NULL DEFAULT 0,"
                                " score INTEGER NOT NULL DEFAULT 0,"
                                " wins INTEGER NOT NULL DEFAULT 0,"
                                " losses INTEGER NOT NULL DEFAULT 0,"
                                " flees INTEGER NOT NULL DEFAULT 0);"
                                // What the shop sold before it sold the room's props: its ids
                                // clash with the props', so these rows stay here, read only.
                                "CREATE TABLE IF NOT EXISTS items ("
                                " user_id INTEGER NOT NULL,"
                                " item_id INTEGER NOT NULL,"
                                " count INTEGER NOT NULL DEFAULT 0,"
                                " added_sec INTEGER NOT NULL DEFAULT 0,"
                                " PRIMARY KEY (user_id, item_id));"
                                // The room's props a player holds, by the room's prop ids.
                                "CREATE TABLE IF NOT EXISTS props ("
                                " user_id INTEGER NOT NULL,"
                                " prop_id INTEGER NOT NULL,"
                                " count INTEGER NOT NULL DEFAULT 0,"
                                " added_sec INTEGER NOT NULL DEFAULT 0,"
                                " PRIMARY KEY (user_id, prop_id));"
                                // Timed effects of props used (PropEffect) and when they end.
                                "CREATE TABLE IF NOT EXISTS prop_effects ("
                                " user_id INTEGER NOT NULL,"
                                " effect INTEGER NOT NULL,"
                                " until_sec INTEGER NOT NULL,"
                                " PRIMARY KEY (user_id, effect));"
                                // The magic faces a player bought (MagicFaceOffers.h) and until
                                // when each may be thrown.
                                "CREATE TABLE IF NOT EXISTS magic_faces ("
                                " user_id INTEGER NOT NULL,"
                                " face_id INTEGER NOT NULL,"
                                " until_sec INTEGER NOT NULL,"
                                " PRIMARY KEY (user_id, face_id));"
                                // The mailbox's dated records of what the server did for a
                                // player (MailKind): rewards, prizes and purchases; notes in
                                // code page 936.
                                "CREATE TABLE IF NOT EXISTS mail ("
                                " id INTEGER PRIMARY KEY,"
                                " user_id INTEGER NOT NULL,"
                                " when_sec INTEGER NOT NULL,"
                                " kind INTEGER NOT NULL,"
                                " ref_id INTEGER NOT NULL DEFAULT 0,"
                                " beans INTEGER NOT NULL DEFAULT 0,"
                                " note BLOB NOT NULL DEFAULT '');"
                                "CREATE INDEX IF NOT EXISTS mail_by_user ON mail (user_id, id)";

// Which count the totals hold, kept with them: 2, a game left counts once, as the flight. A file
// without it was written when a game left counted twice, as the flight and as the win or loss
// its result gave; Open counts each such game once, taking the flights off the losses and, when
// the losses cannot cover them (a game left that was won for the player), off the wins.
constexpr const char* kFormatTable = "totals_format";
constexpr int kFormatFleeOnce = 2;

using store::BindTotalsRow;

// Runs a bound statement that returns no rows, and leaves it reset and unbound for the next call.
// Resetting does not disturb sqlite3_changes, which callers read right afterwards to learn whether
// a condition in the WHERE clause held.
bool RunOnce(sqlite3_stmt* s)
{
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return rc == SQLITE_DONE;
}

} // namespace

CTotalsStore::~CTotalsStore()
{
    Close();
}

// Can be called on a store that is closed or only partly opened: finalising a null statement does
// nothing, and the pointers are cleared. m_path is kept.
void CTotalsStore::Close()
{
    for (sqlite3_stmt** s : {&m_load, &m_ensure, &m_add, &m_pay, &m_addProp, &m_props, &m_held, &m_takeProp,
                             &m_clearScore, &m_clearFlees, &m_extendEffect, &m_effects, &m_retired})
    {
        // Statements go before the connection, because sqlite3_close refuses to close one that
        // still has any.
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

// Puts a usable connection in place or leaves the store closed with error filled. It starts by
// closing the previous one, so no statement pointer obtained before survives this call. The format
// is settled before the statements are prepared, since they need the tables that Prepare creates.
bool CTotalsStore::Open(const std::string& path, std::string& error)
{
    Close();
    m_path = path;
    m_device = m_inode = 0;
    // NOMUTEX leaves out SQLite's own locking of the connection, so callers must not use one store
    // from two threads at once.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
    {
        error = m_db ? sqlite3_errmsg(m_db) : "cannot open the totals file";
        Close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    if (!Prepare(error))
    {
        Close();
        return false;
    }
    // The chain stops at the first statement that fails to prepare, so the error read below
    // belongs to that one. The parameter numbers fixed here are the ones the methods bind; change
    // both together.
    const bool prepared =
        sqlite3_prepare_v2(m_db, "SELECT beans, score, wins, losses, flees FROM totals WHERE user_id = ?1",
                           -1, &m_load, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db,
                           "INSERT OR IGNORE INTO totals (user_id, beans, score, wins, losses, flees)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                           -1, &m_ensure, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO totals (user_id, beans, score, wins, losses, flees)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(user_id) DO UPDATE SET"
                           " beans = beans + excluded.beans, score = score + excluded.score,"
                           " wins = wins + excluded.wins, losses = losses + excluded.losses,"
                           " flees = flees + excluded.flees",
                           -1, &m_add, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db, "UPDATE totals SET beans = beans - ?2 WHERE user_id = ?1 AND beans >= ?2", -1, &m_pay,
                           nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO props (user_id, prop_id, count, added_sec) VALUES (?1, ?2, 1, ?3)"
                           " ON CONFLICT(user_id, prop_id) DO UPDATE SET count = count + 1, added_sec = excluded.added_sec",
                           -1, &m_addProp, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db,
                           "SELECT prop_id, count, added_sec FROM props WHERE user_id = ?1 AND count > 0"
                           " ORDER BY prop_id",
                           -1, &m_props, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db, "SELECT count FROM props WHERE user_id = ?1 AND prop_id = ?2", -1, &m_held,
                           nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db,
                           "UPDATE props SET count = count - 1 WHERE user_id = ?1 AND prop_id = ?2 AND count > 0", -1,
                           &m_takeProp, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db, "UPDATE totals SET score = 0 WHERE user_id = ?1 AND score < 0", -1, &m_clearScore,
                           nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db, "UPDATE totals SET flees = 0 WHERE user_id = ?1 AND flees > 0", -1, &m_clearFlees,
                           nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO prop_effects (user_id, effect, until_sec) VALUES (?1, ?2, ?3 + ?4)"
                           " ON CONFLICT(user_id, effect) DO UPDATE SET until_sec = MAX(until_sec, ?3) + ?4"
                           " RETURNING until_sec",
                           -1, &m_extendEffect, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db,
                           "SELECT effect, until_sec FROM prop_effects WHERE user_id = ?1 AND until_sec > ?2"
                           " ORDER BY effect",
                           -1, &m_effects, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(m_db,
                           "SELECT item_id, count, added_sec FROM items WHERE user_id = ?1 AND count > 0"
                           " ORDER BY item_id",
                           -1, &m_retired, nullptr) == SQLITE_OK;
    if (!prepared)
    {
        error = sqlite3_errmsg(m_db);
        Close();
        return false;
    }
    struct stat st{};
    // Device and inode identify the opened file itself, where the path only names whatever lies
    // there now; CheckFile compares against them.
    if (path != ":memory:" && ::stat(path.c_str(), &st) == 0)
    {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    return true;
}

// Makes the tables and brings an old totals table to the present count, all in one transaction: a
// failure leaves the file's tables as they were, with error set. The order matters, because the
// schema creates the totals table and would hide whether one had been there before.
bool CTotalsStore::Prepare(std::string& error)
{
    // One connection at a time (the room and the sign-up service open the same file): the check
    // of the format and the change of old totals are one step.
    char* message = nullptr;
    const auto run = [&](const std::string& sql)
    {
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        error = message ? message : "cannot prepare the totals tables";
        sqlite3_free(message);
        message = nullptr;
        return false;
    };
    // Reports success and presence apart, so a failed lookup is not taken for a missing table,
    // which would start a conversion.
    const auto hasTable = [&](const char* name, bool& has)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &s,
                               nullptr) != SQLITE_OK)
        {
            error = sqlite3_errmsg(m_db);
            return false;
        }
        sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(s);
        sqlite3_finalize(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        {
            error = sqlite3_errmsg(m_db);
            return false;
        }
        has = rc == SQLITE_ROW;
        return true;
    };
    // IMMEDIATE takes the write lock at once, so two connections opening the same old file cannot
    // both find it unconverted and subtract the flights twice.
    if (!run("BEGIN IMMEDIATE"))
        return false;
    bool formatted = false;
    bool oldTotals = false;
    // In a file already converted the second lookup is skipped and oldTotals stays false; in a new
    // file both flags stay false and no totals are changed.
    bool ok = hasTable(kFormatTable, formatted) && (formatted || hasTable("totals", oldTotals)) && run(kSchema);
    // The right-hand sides of the update see the row as it was. With 5 losses and 3 flights the
    // losses become 2; with 10 wins, 2 losses and 5 flights the losses become 0 and the 3 left
    // over come off the wins, giving 7.
    if (ok && !formatted)
    {
        // Every row's wins + losses + flights counted each game left twice.
        if (oldTotals)
            ok = run("UPDATE totals SET losses = MAX(losses - flees, 0),"
                     " wins = MAX(wins - MAX(flees - losses, 0), 0) WHERE flees > 0");
        ok = ok && run(std::string("CREATE TABLE ") + kFormatTable + " (version INTEGER NOT NULL);" +
                       "INSERT INTO " + kFormatTable + " (version) VALUES (" + std::to_string(kFormatFleeOnce) + ")");
    }
    ok = ok && run("COMMIT");
    if (!ok)
    {
        (void)sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (!formatted && oldTotals)
        LAND_LOG(platform::LogLevel::Info, "totals", "%s: games left are now counted once (as flights)",
                 m_path.c_str());
    return true;
}

bool CTotalsStore::Exec(const char* sql)
{
    char* message = nullptr;
    const bool ok = sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        LAND_LOG(platform::LogLevel::Error, "totals", "%s failed: %s", sql, message ? message : "?");
    sqlite3_free(message);
    return ok;
}

// True when the connection still writes to the file at m_path. If not, it reopens that path, which
// closes the connection: an open transaction would be lost and a statement pointer held by the
// caller would dangle. When reopening fails the store stays closed, and later calls return false
// until Open succeeds.
bool CTotalsStore::CheckFile()
{
    if (!m_db)
        return false;
    if (m_path.empty() || m_path == ":memory:")
        return true;
    struct stat st{};
    const bool present = ::stat(m_path.c_str(), &st) == 0;
    if (present && st.st_dev == m_device && st.st_ino == m_inode)
        return true;
    // Writing on would go into a file nobody can reach any more.
    const char* what = present ? "was replaced" : "was deleted";
    LAND_LOG(platform::LogLevel::Error, "totals", "the totals file %s %s; going on with a fresh file there",
             m_path.c_str(), what);
    std::fprintf(stderr, "localserver: the totals file %s %s; going on with a fresh file there\n", m_path.c_str(),
                 what);
    const std::string path = m_path;
    std::string error;
    if (!Open(path, error))
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "the totals file %s cannot be opened: %s", path.c_str(),
                 error.c_str());
        std::fprintf(stderr, "localserver: the totals file %s cannot be opened: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Nothing comes back for a missing row, a closed store or a failed read alike. It leaves the file
// check out, so it can run inside a transaction, where Buy and AdvanceTask use it to read beans
// already changed but not committed.
std::optional<PlayerTotals> CTotalsStore::Load(DWORD userId)
{
    if (!m_db)
        return std::nullopt;
    sqlite3_bind_int64(m_load, 1, userId);
    std::optional<PlayerTotals> result;
    if (sqlite3_step(m_load) == SQLITE_ROW)
    {
        PlayerTotals t;
        t.beans = sqlite3_column_int64(m_load, 0);
        t.score = sqlite3_column_int64(m_load, 1);
        t.wins = static_cast<DWORD>(sqlite3_column_int64(m_load, 2));
        t.losses = static_cast<DWORD>(sqlite3_column_int64(m_load, 3));
        t.flees = static_cast<DWORD>(sqlite3_column_int64(m_load, 4));
        result = t;
    }
    sqlite3_reset(m_load);
    sqlite3_clear_bindings(m_load);
    return result;
}

// Inserts the starting totals only when the player has no row; an existing row stays untouched and
// the answer is still true.
bool CTotalsStore::Ensure(DWORD userId, const PlayerTotals& initial)
{
    if (!CheckFile())
        return false;
    BindTotalsRow(m_ensure, userId, initial);
    return RunOnce(m_ensure);
}

// Adds the delta field by field, and beans and score may be negative. Without a row the delta
// itself becomes the row, so Ensure has to come first where starting totals matter.
bool CTotalsStore::Add(DWORD userId, const PlayerTotals& delta)
{
    if (!CheckFile())
        return false;
    BindTotalsRow(m_add, userId, delta);
    return RunOnce(m_add);
}

// Takes the beans only if the player has that many. The comparison is part of the UPDATE, so
// nothing can change the balance between test and payment: with 100 beans a price of 150 matches
// no row, the change count is 0 and the answer is false. A player without a row is refused too.
bool CTotalsStore::Pay(DWORD userId, std::int64_t beans)
{
    if (beans < 0 || !CheckFile())
        return false;
    sqlite3_bind_int64(m_pay, 1, userId);
    sqlite3_bind_int64(m_pay, 2, beans);
    return RunOnce(m_pay) && sqlite3_changes(m_db) == 1;
}

bool CTotalsStore::AddGame(const std::vector<std::pair<DWORD, PlayerTotals>>& seats)
{
    return AddGame([&seats] { return seats; });
}

// Adds one game's results for all seats or for none. The callback runs once the write lock is
// held, so what it reads from the totals cannot be changed by another connection before the
// commit. It must not start a transaction itself, as SQLite does not nest BEGIN. If BEGIN fails it
// is not called at all.
bool CTotalsStore::AddGame(const std::function<std::vector<std::pair<DWORD, PlayerTotals>>()>& settle)
{
    if (!CheckFile())
        return false;
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    const std::vector<std::pair<DWORD, PlayerTotals>> seats = settle();
    std::size_t written = 0;
    for (const auto& [userId, delta] : seats)
    {
        BindTotalsRow(m_add, userId, delta);
        if (!RunOnce(m_add))
        {
            LAND_LOG(platform::LogLevel::Error, "totals", "the game's totals of user %u were not written: %s", userId,
                     sqlite3_errmsg(m_db));
            (void)Exec("ROLLBACK");
            return false;
        }
        // Called inside the transaction, after each row, with the number written so far: 1, 2 and
        // so on.
        if (m_seatWriteHook)
            m_seatWriteHook(++written);
    }
    // A COMMIT that fails can leave the transaction open, so it is rolled back to let the next
    // BEGIN work.
    if (!Exec("COMMIT"))
    {
        (void)Exec("ROLLBACK");
        return false;
    }
    return true;
}

// Takes the price and adds one prop in one transaction, together with the mail. Refused input and
// errors give the default answer; too few beans is a result of its own and comes with the balance.
BuyAnswer CTotalsStore::Buy(DWORD userId, int propId, std::int64_t price, std::int64_t nowSec,
                             const PlayerTotals& initial)
{
    BuyAnswer answer;
    if (price < 0 || propId <= 0 || !CheckFile())
        return answer;
    if (!Exec("BEGIN IMMEDIATE"))
        return answer;
    const auto fail = [&](const char* what)
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "user %u's purchase of prop %d: %s failed: %s", userId, propId, what,
                 sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
        return BuyAnswer{};
    };
    // A new player gets his starting beans first, so that he can pay out of them.
    BindTotalsRow(m_ensure, userId, initial);
    if (!RunOnce(m_ensure))
        return fail("making the row");
    sqlite3_bind_int64(m_pay, 1, userId);
    sqlite3_bind_int64(m_pay, 2, price);
    if (!RunOnce(m_pay))
        return fail("taking the beans");
    const bool paid = sqlite3_changes(m_db) == 1;
    if (paid)
    {
        sqlite3_bind_int64(m_addProp, 1, userId);
        sqlite3_bind_int64(m_addProp, 2, propId);
        sqlite3_bind_int64(m_addProp, 3, nowSec);
        if (!RunOnce(m_addProp))
            return fail("adding the prop");
        if (!AddMail(userId, {nowSec, MailKind::Prop, propId, price, {}}))
            return fail("the purchase's mail");
    }
    const std::optional<PlayerTotals> totals = Load(userId);
    if (!totals)
        return fail("reading the beans");
    // An unpaid purchase is rolled back, which also removes a totals row made just above; the
    // beans loaded before that still give the balance, as nothing was taken.
    if (!Exec(paid ? "COMMIT" : "ROLLBACK"))
    {
        (void)Exec("ROLLBACK");
        return answer;
    }
    answer.result = paid ? BuyResult::Bought : BuyResult::TooFewBeans;
    answer.beans = totals->beans;
    return answer;
}

namespace
{

// Expects a prepared statement with the user as its only parameter and three columns: id, count,
// time added. Props and RetiredItems differ only in the statement they pass.
std::vector<StoredItem> ReadItems(sqlite3_stmt* s, DWORD userId)
{
    std::vector<StoredItem> items;
    sqlite3_bind_int64(s, 1, userId);
    while (sqlite3_step(s) == SQLITE_ROW)
        items.push_back({static_cast<int>(sqlite3_column_int64(s, 0)), sqlite3_column_int64(s, 1),
                         sqlite3_column_int64(s, 2)});
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return items;
}

} // namespace

std::vector<StoredItem> CTotalsStore::Props(DWORD userId)
{
    return m_db ? ReadItems(m_props, userId) : std::vector<StoredItem>{};
}

std::vector<StoredItem> CTotalsStore::RetiredItems(DWORD userId)
{
    return m_db ? ReadItems(m_retired, userId) : std::vector<StoredItem>{};
}

std::int64_t CTotalsStore::Held(DWORD userId, int propId)
{
    if (!m_db)
        return 0;
    sqlite3_bind_int64(m_held, 1, userId);
    sqlite3_bind_int64(m_held, 2, propId);
    const std::int64_t count = sqlite3_step(m_held) == SQLITE_ROW ? sqlite3_column_int64(m_held, 0) : 0;
    sqlite3_reset(m_held);
    sqlite3_clear_bindings(m_held);
    return count;
}

// Applies the prop's effect and takes one piece from the player, both or neither. Whether he holds
// the prop is found out last, and if he has none the rollback undoes the effect. A prop that would
// change nothing is therefore answered NotNeeded even when the player holds none.
PropUseAnswer CTotalsStore::UseProp(DWORD userId, int propId, PropKind kind, std::int64_t seconds,
                                    std::int64_t nowSec)
{
    PropUseAnswer answer;
    const bool timed = kind == PropKind::NoLoss || kind == PropKind::DoubleScore;
    if (propId <= 0 || (timed && seconds <= 0) || !CheckFile())
        return answer;
    if (!Exec("BEGIN IMMEDIATE"))
        return answer;
    // Every way out after BEGIN goes through here, so the transaction is not left open. Only Used
    // commits, and it turns into Failed when the commit fails.
    const auto end = [&](PropUseResult result, const char* failed)
    {
        if (failed)
            LAND_LOG(platform::LogLevel::Error, "totals", "user %u's use of prop %d: %s failed: %s", userId, propId,
                     failed, sqlite3_errmsg(m_db));
        if (result != PropUseResult::Used || !Exec("COMMIT"))
        {
            (void)Exec("ROLLBACK");
            if (result == PropUseResult::Used)
                result = PropUseResult::Failed;
        }
        answer.result = result;
        return answer;
    };
    // The effect first: a prop that would change nothing is kept.
    switch (kind)
    {
    case PropKind::ClearNegativeScore:
    case PropKind::ClearFlees:
    {
        sqlite3_stmt* clear = kind == PropKind::ClearNegativeScore ? m_clearScore : m_clearFlees;
        sqlite3_bind_int64(clear, 1, userId);
        if (!RunOnce(clear))
            return end(PropUseResult::Failed, "clearing the total");
        // The WHERE clause matches only a negative score or a flight count above zero, so no
        // changed row means there was nothing to clear.
        if (sqlite3_changes(m_db) == 0)
            return end(PropUseResult::NotNeeded, nullptr);
        break;
    }
    case PropKind::NoLoss:
    case PropKind::DoubleScore:
    {
        // A running effect is prolonged and an expired one starts from now. With 600 seconds at
        // time 1200, an end of 1500 becomes 2100 and an end of 1000 becomes 1800.
        sqlite3_bind_int64(m_extendEffect, 1, userId);
        sqlite3_bind_int(m_extendEffect, 2, static_cast<int>(EffectOf(kind)));
        sqlite3_bind_int64(m_extendEffect, 3, nowSec);
        sqlite3_bind_int64(m_extendEffect, 4, seconds);
        const bool stored = sqlite3_step(m_extendEffect) == SQLITE_ROW;
        if (stored)
            answer.untilSec = sqlite3_column_int64(m_extendEffect, 0);
        // The value is read before this reset, which discards the row and also ends the write so
        // that the COMMIT can go through.
        sqlite3_reset(m_extendEffect);
        sqlite3_clear_bindings(m_extendEffect);
        if (!stored)
            return end(PropUseResult::Failed, "storing the effect");
        break;
    }
    case PropKind::Broadcast:
        break;
    }
    sqlite3_bind_int64(m_takeProp, 1, userId);
    sqlite3_bind_int64(m_takeProp, 2, propId);
    if (!RunOnce(m_takeProp))
        return end(PropUseResult::Failed, "taking the prop");
    return end(sqlite3_changes(m_db) == 1 ? PropUseResult::Used : PropUseResult::NoneHeld, nullptr);
}

// Returns the effects whose end is later than nowSec; one ending exactly then is over. Expired
// rows are filtered out here, not deleted.
std::vector<StoredEffect> CTotalsStore::Effects(DWORD userId, std::int64_t nowSec)
{
    std::vector<StoredEffect> effects;
    if (!m_db)
        return effects;
    sqlite3_bind_int64(m_effects, 1, userId);
    sqlite3_bind_int64(m_effects, 2, nowSec);
    while (sqlite3_step(m_effects) == SQLITE_ROW)
    {
        const int effect = sqlite3_column_int(m_effects, 0);
        if (effect == static_cast<int>(PropEffect::NoLoss) || effect == static_cast<int>(PropEffect::DoubleScore))
            effects.push_back({static_cast<PropEffect>(effect), sqlite3_column_int64(m_effects, 1)});
    }
    sqlite3_reset(m_effects);
    sqlite3_clear_bindings(m_effects);
    return effects;
}

// Stores one row for each reported player, all or none. A report naming nobody is refused before
// the table is made.
bool CTotalsStore::AddReport(const StoredReport& report)
{
    if (!CheckFile() || report.reported.empty())
        return false;
    // Reports are few: the table and the statement are made when one comes.
    if (!Exec("CREATE TABLE IF NOT EXISTS reports ("
              " when_sec INTEGER NOT NULL,"
              " reporter_id INTEGER NOT NULL,"
              " game INTEGER NOT NULL,"
              " table_index INTEGER NOT NULL,"
              " reason INTEGER NOT NULL,"
              " reported_id INTEGER NOT NULL)"))
        return false;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(m_db,
                           "INSERT INTO reports (when_sec, reporter_id, game, table_index, reason, reported_id)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                           -1, &insert, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(insert);
        return false;
    }
    bool ok = Exec("BEGIN IMMEDIATE");
    for (std::size_t i = 0; ok && i < report.reported.size(); ++i)
    {
        sqlite3_bind_int64(insert, 1, report.whenSec);
        sqlite3_bind_int64(insert, 2, report.reporterId);
        sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(report.game));
        sqlite3_bind_int64(insert, 4, report.table);
        sqlite3_bind_int64(insert, 5, report.reason);
        sqlite3_bind_int64(insert, 6, report.reported[i]);
        ok = RunOnce(insert);
    }
    sqlite3_finalize(insert);
    if (ok)
        ok = Exec("COMMIT");
    if (!ok)
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "the report of user %u was not kept: %s", report.reporterId,
                 sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
    }
    return ok;
}

} // namespace localserver
