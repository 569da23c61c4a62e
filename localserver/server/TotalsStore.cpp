// Players' totals in SQLite, through prepared statements with bound parameters only.
#include "localserver/server/TotalsStore.h"

#include <sqlite3.h>

namespace localserver
{

namespace
{

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS totals ("
                                " user_id INTEGER PRIMARY KEY,"
                                " beans INTEGER NOT NULL DEFAULT 0,"
                                " score INTEGER NOT NULL DEFAULT 0,"
                                " wins INTEGER NOT NULL DEFAULT 0,"
                                " losses INTEGER NOT NULL DEFAULT 0,"
                                " flees INTEGER NOT NULL DEFAULT 0)";

void BindTotals(sqlite3_stmt* s, DWORD userId, const PlayerTotals& t)
{
    sqlite3_bind_int64(s, 1, userId);
    sqlite3_bind_int64(s, 2, t.beans);
    sqlite3_bind_int64(s, 3, t.score);
    sqlite3_bind_int64(s, 4, t.wins);
    sqlite3_bind_int64(s, 5, t.losses);
    sqlite3_bind_int64(s, 6, t.flees);
}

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

void CTotalsStore::Close()
{
    sqlite3_finalize(m_load);
    sqlite3_finalize(m_ensure);
    sqlite3_finalize(m_add);
    m_load = m_ensure = m_add = nullptr;
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

bool CTotalsStore::Open(const std::string& path, std::string& error)
{
    Close();
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
    {
        error = m_db ? sqlite3_errmsg(m_db) : "cannot open the totals file";
        Close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    char* message = nullptr;
    if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, &message) != SQLITE_OK)
    {
        error = message ? message : "cannot create the totals table";
        sqlite3_free(message);
        Close();
        return false;
    }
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
                           -1, &m_add, nullptr) == SQLITE_OK;
    if (!prepared)
    {
        error = sqlite3_errmsg(m_db);
        Close();
        return false;
    }
    return true;
}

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

bool CTotalsStore::Ensure(DWORD userId, const PlayerTotals& initial)
{
    if (!m_db)
        return false;
    BindTotals(m_ensure, userId, initial);
    return RunOnce(m_ensure);
}

bool CTotalsStore::Add(DWORD userId, const PlayerTotals& delta)
{
    if (!m_db)
        return false;
    BindTotals(m_add, userId, delta);
    return RunOnce(m_add);
}

} // namespace localserver
