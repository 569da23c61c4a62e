// Helpers shared by the totals file's parts (tasks, held fees): a statement that lives for one
// call, and the binding of a totals row in the column order of the totals table.
#pragma once

#include "localserver/server/TotalsStore.h"

#include <sqlite3.h>

namespace localserver::store
{

// A statement prepared for one call and finalised with it.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr) != SQLITE_OK)
        {
            sqlite3_finalize(m_s);
            m_s = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    [[nodiscard]] sqlite3_stmt* get() const { return m_s; }
    explicit operator bool() const { return m_s != nullptr; }

private:
    sqlite3_stmt* m_s = nullptr;
};

// Binds (user, beans, score, wins, losses, flees) to the statement's first six parameters.
inline void BindTotalsRow(sqlite3_stmt* s, DWORD userId, const PlayerTotals& t)
{
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    sqlite3_bind_int64(s, 1, userId);
    sqlite3_bind_int64(s, 2, t.beans);
    sqlite3_bind_int64(s, 3, t.score);
    sqlite3_bind_int64(s, 4, t.wins);
    sqlite3_bind_int64(s, 5, t.losses);
    sqlite3_bind_int64(s, 6, t.flees);
}

} // namespace localserver::store
