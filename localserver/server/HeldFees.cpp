// Sign-up fees in the totals file: a fee taken for a match that has not started stays on record
// beside the totals until the match starts with the player (the fee is spent) or the fee goes
// back. Taking the beans and recording the fee are one transaction, and so are giving it back
// and dropping the record: a server that stops or dies in between gives back at its next start
// exactly what it held.
#include "localserver/server/StoreStatement.h"
#include "localserver/server/TotalsStore.h"

#include "platform/Log.h"

#include <sqlite3.h>

namespace localserver
{

namespace
{

using store::BindTotalsRow;
using store::Statement;

constexpr const char* kHeldFeeSchema = "CREATE TABLE IF NOT EXISTS held_fees ("
                                       " user_id INTEGER PRIMARY KEY,"
                                       " beans INTEGER NOT NULL DEFAULT 0)";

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
    Statement drop(m_db, "DELETE FROM held_fees WHERE user_id = ?1 RETURNING beans");
    if (!drop)
        return fail("preparing the release");
    sqlite3_bind_int64(drop.get(), 1, userId);
    std::int64_t held = 0;
    int rc = sqlite3_step(drop.get());
    if (rc == SQLITE_ROW)
    {
        held = sqlite3_column_int64(drop.get(), 0);
        rc = sqlite3_step(drop.get());
    }
    if (rc != SQLITE_DONE)
        return fail("the release");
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
    std::vector<std::pair<DWORD, std::int64_t>> returned;
    if (!CheckFile() || !Exec(kHeldFeeSchema) || !Exec("BEGIN IMMEDIATE"))
        return returned;
    const auto fail = [&](const char* what)
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "giving back the held sign-up fees: %s failed: %s", what,
                 sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
        return std::vector<std::pair<DWORD, std::int64_t>>();
    };
    {
        Statement drop(m_db, "DELETE FROM held_fees RETURNING user_id, beans");
        if (!drop)
            return fail("preparing the release");
        int rc = 0;
        while ((rc = sqlite3_step(drop.get())) == SQLITE_ROW)
            returned.emplace_back(static_cast<DWORD>(sqlite3_column_int64(drop.get(), 0)),
                                  sqlite3_column_int64(drop.get(), 1));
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
        if (!AddMail(userId, {nowSec, MailKind::FeeReturned, 0, beans, matchTitle}))
            return fail("the mail of the fee given back");
    }
    if (!Exec("COMMIT"))
        return fail("the commit");
    std::erase_if(returned, [](const auto& r) { return r.second <= 0; });
    return returned;
}

} // namespace localserver
