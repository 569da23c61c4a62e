// Sign-up fees in the totals file: a fee taken for a match that has not started stays on record
// beside the totals until the match starts with the player, and a fee of a running match until
// the match ends (the fee is spent) or the fee goes back. Taking the beans and recording the fee
// are one transaction, and so are moving the fee to the match, ending the match with its prizes,
// and giving a fee back with its mail while dropping its record: a server that stops or dies in
// between gives back at its next start exactly what it held, once.
#include "localserver/server/StoreStatement.h"
#include "localserver/server/TotalsStore.h"

#include "platform/Log.h"

#include <sqlite3.h>

#include <algorithm>

namespace localserver
{

namespace
{

using store::BindTotalsRow;
using store::Statement;

constexpr const char* kHeldFeeSchema = "CREATE TABLE IF NOT EXISTS held_fees ("
                                       " user_id INTEGER PRIMARY KEY,"
                                       " beans INTEGER NOT NULL DEFAULT 0)";
// The fees of running matches, by the server run that numbered the match, the match and the
// player: a player put out of a match that plays on may already play a later one.
constexpr const char* kMatchFeeSchema = "CREATE TABLE IF NOT EXISTS match_fees ("
                                        " run INTEGER NOT NULL,"
                                        " match_id INTEGER NOT NULL,"
                                        " user_id INTEGER NOT NULL,"
                                        " beans INTEGER NOT NULL DEFAULT 0,"
                                        " PRIMARY KEY (run, match_id, user_id))";

// Deletes the player's held fee, inside the caller's transaction: the beans it held (0 when
// none), or nothing on a database error.
std::optional<std::int64_t> DropHeldFee(sqlite3* db, DWORD userId)
{
    Statement drop(db, "DELETE FROM held_fees WHERE user_id = ?1 RETURNING beans");
    if (!drop)
        return std::nullopt;
    sqlite3_bind_int64(drop.get(), 1, userId);
    std::int64_t held = 0;
    int rc = sqlite3_step(drop.get());
    if (rc == SQLITE_ROW)
    {
        held = sqlite3_column_int64(drop.get(), 0);
        rc = sqlite3_step(drop.get());
    }
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return held;
}

// Adds the beans to the player's totals through the store's adding statement.
bool GiveBeans(sqlite3_stmt* add, DWORD userId, std::int64_t beans)
{
    PlayerTotals given;
    given.beans = beans;
    BindTotalsRow(add, userId, given);
    const int added = sqlite3_step(add);
    sqlite3_reset(add);
    sqlite3_clear_bindings(add);
    return added == SQLITE_DONE;
}

} // namespace

bool CTotalsStore::HoldFee(DWORD userId, std::int64_t beans, const PlayerTotals& initial)
{
    if (beans < 0 || !CheckFile() || !Exec(kHeldFeeSchema) || !Exec("BEGIN IMMEDIATE"))
        return false;
    const auto fail = [&](const char* what)
    {
        if (what)
            LAND_LOG(platform::LogLevel::Error, "totals", "user %u's sign-up fee: %s failed: %s", userId, what,
                     sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
        return false;
    };
    BindTotalsRow(m_ensure, userId, initial);
    const int made = sqlite3_step(m_ensure);
    sqlite3_reset(m_ensure);
    if (made != SQLITE_DONE)
        return fail("making the totals row");
    sqlite3_bind_int64(m_pay, 1, userId);
    sqlite3_bind_int64(m_pay, 2, beans);
    const int paid = sqlite3_step(m_pay);
    sqlite3_reset(m_pay);
    sqlite3_clear_bindings(m_pay);
    if (paid != SQLITE_DONE)
        return fail("taking the beans");
    if (sqlite3_changes(m_db) != 1)
        return fail(nullptr); // fewer beans than the fee: nothing taken
    Statement hold(m_db, "INSERT INTO held_fees (user_id, beans) VALUES (?1, ?2)"
                         " ON CONFLICT(user_id) DO UPDATE SET beans = beans + excluded.beans");
    if (!hold)
        return fail("preparing the record");
    sqlite3_bind_int64(hold.get(), 1, userId);
    sqlite3_bind_int64(hold.get(), 2, beans);
    if (sqlite3_step(hold.get()) != SQLITE_DONE)
        return fail("recording the fee");
    if (!Exec("COMMIT"))
        return fail("the commit");
    return true;
}

std::optional<std::int64_t> CTotalsStore::ReleaseFee(DWORD userId, bool giveBack, const StoredMail* mail)
{
    if (!CheckFile() || !Exec(kHeldFeeSchema) || !Exec("BEGIN IMMEDIATE"))
        return std::nullopt;
    const auto fail = [&](const char* what)
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "user %u's sign-up fee: %s failed: %s", userId, what,
                 sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
        return std::optional<std::int64_t>();
    };
    const std::optional<std::int64_t> dropped = DropHeldFee(m_db, userId);
    if (!dropped)
        return fail("the release");
    const std::int64_t held = *dropped;
    if (giveBack && held > 0)
    {
        if (!GiveBeans(m_add, userId, held))
            return fail("giving the beans back");
        if (mail)
        {
            StoredMail told = *mail;
            told.beans = held;
            if (!AddMail(userId, told))
                return fail("the mail of the fee given back");
        }
    }
    if (!Exec("COMMIT"))
        return fail("the commit");
    return held;
}

std::vector<std::pair<DWORD, std::int64_t>> CTotalsStore::ReturnHeldFees(std::int64_t nowSec, const std::string& matchTitle)
{
    return ReturnFees(kHeldFeeSchema, "DELETE FROM held_fees RETURNING user_id, beans", MailKind::FeeReturned, nowSec,
                      matchTitle);
}

std::vector<std::pair<DWORD, std::int64_t>> CTotalsStore::ReturnMatchFees(std::int64_t nowSec, const std::string& matchTitle)
{
    return ReturnFees(kMatchFeeSchema, "DELETE FROM match_fees RETURNING user_id, beans", MailKind::MatchFeeReturned,
                      nowSec, matchTitle);
}

std::vector<std::pair<DWORD, std::int64_t>> CTotalsStore::ReturnFees(const char* schema, const char* drop, MailKind kind,
                                                                     std::int64_t nowSec, const std::string& matchTitle)
{
    std::vector<std::pair<DWORD, std::int64_t>> returned;
    if (!CheckFile() || !Exec(schema) || !Exec("BEGIN IMMEDIATE"))
        return returned;
    const auto fail = [&](const char* what)
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "giving back the sign-up fees: %s failed: %s", what,
                 sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
        return std::vector<std::pair<DWORD, std::int64_t>>();
    };
    {
        Statement release(m_db, drop);
        if (!release)
            return fail("preparing the release");
        int rc = 0;
        while ((rc = sqlite3_step(release.get())) == SQLITE_ROW)
            returned.emplace_back(static_cast<DWORD>(sqlite3_column_int64(release.get(), 0)),
                                  sqlite3_column_int64(release.get(), 1));
        if (rc != SQLITE_DONE)
            return fail("the release");
    }
    for (const auto& [userId, beans] : returned)
    {
        if (beans <= 0)
            continue;
        if (!GiveBeans(m_add, userId, beans))
            return fail("giving the beans back");
        // The player learns of the beans in his mailbox, as of every other move of his beans.
        if (!AddMail(userId, {nowSec, kind, 0, beans, matchTitle}))
            return fail("the mail of the fee given back");
    }
    if (!Exec("COMMIT"))
        return fail("the commit");
    std::erase_if(returned, [](const auto& r) { return r.second <= 0; });
    return returned;
}

std::optional<std::int64_t> CTotalsStore::FeeToMatch(DWORD userId, std::int64_t run, DWORD matchId)
{
    if (!CheckFile() || !Exec(kHeldFeeSchema) || !Exec(kMatchFeeSchema) || !Exec("BEGIN IMMEDIATE"))
        return std::nullopt;
    const auto fail = [&](const char* what)
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "user %u's sign-up fee for match %u: %s failed: %s", userId,
                 matchId, what, sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
        return std::optional<std::int64_t>();
    };
    const std::optional<std::int64_t> dropped = DropHeldFee(m_db, userId);
    if (!dropped)
        return fail("the release");
    const std::int64_t held = *dropped;
    if (held > 0)
    {
        Statement keep(m_db, "INSERT INTO match_fees (run, match_id, user_id, beans) VALUES (?1, ?2, ?3, ?4)"
                             " ON CONFLICT(run, match_id, user_id) DO UPDATE SET beans = beans + excluded.beans");
        if (!keep)
            return fail("preparing the match's record");
        sqlite3_bind_int64(keep.get(), 1, run);
        sqlite3_bind_int64(keep.get(), 2, matchId);
        sqlite3_bind_int64(keep.get(), 3, userId);
        sqlite3_bind_int64(keep.get(), 4, held);
        if (sqlite3_step(keep.get()) != SQLITE_DONE)
            return fail("recording the fee with the match");
    }
    if (!Exec("COMMIT"))
        return fail("the commit");
    return held;
}

bool CTotalsStore::EndMatch(std::int64_t run, DWORD matchId, const std::vector<MatchPrize>& prizes,
                            const std::string& matchTitle, std::int64_t nowSec, const PlayerTotals& initial)
{
    if (std::any_of(prizes.begin(), prizes.end(), [](const MatchPrize& p) { return p.beans < 0; }) || !CheckFile() ||
        !Exec(kMatchFeeSchema) || !Exec("BEGIN IMMEDIATE"))
        return false;
    const auto fail = [&](const char* what)
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "the end of match %u: %s failed: %s", matchId, what,
                 sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
        return false;
    };
    Statement spend(m_db, "DELETE FROM match_fees WHERE run = ?1 AND match_id = ?2");
    if (!spend)
        return fail("preparing the fees' release");
    sqlite3_bind_int64(spend.get(), 1, run);
    sqlite3_bind_int64(spend.get(), 2, matchId);
    if (sqlite3_step(spend.get()) != SQLITE_DONE)
        return fail("spending the fees");
    for (const MatchPrize& prize : prizes)
    {
        if (!Ensure(prize.userId, initial))
            return fail("making the totals row");
        if (!GiveBeans(m_add, prize.userId, prize.beans))
            return fail("paying a prize");
        if (!AddMail(prize.userId, {nowSec, MailKind::MatchPrize, prize.place, prize.beans, matchTitle}))
            return fail("a prize's mail");
    }
    if (!Exec("COMMIT"))
        return fail("the commit");
    return true;
}

} // namespace localserver
