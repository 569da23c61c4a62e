// Offline messages in SQLite, through prepared statements with bound parameters only.
#include "localserver/lobbypages/OfflineMessages.h"

#include "platform/Text.h"

#include <sqlite3.h>

namespace localserver
{

namespace
{

// Keeps texts for players in one SQLite table until they are fetched and deleted. Add appends a
// row, Waiting reads a player's rows in id order, and Remove deletes them up to a given id, so
// reading alone discards nothing. The methods share one connection under m_lock, and Open must
// succeed before the others do anything. AUTOINCREMENT never reuses an id, so a later message is
// above every id already removed.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS offline_messages ("
                                " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                " user_id INTEGER NOT NULL,"
                                " text TEXT NOT NULL)";

// Finalises a statement at the end of a scope.
struct Statement
{
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

} // namespace

COfflineMessageStore::~COfflineMessageStore()
{
    Close();
}

void COfflineMessageStore::Close()
{
    std::lock_guard lock(m_lock);
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

bool COfflineMessageStore::Open(const std::string& path, std::string& error)
{
    // Close takes m_lock itself, so it runs before the lock below.
    Close();
    std::lock_guard lock(m_lock);
    // NOMUTEX turns off SQLite's own locking of the connection; m_lock does that work. A file
    // locked by another connection is retried for up to 2000 ms.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(m_db, 2000) != SQLITE_OK || sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        // A failed open usually still leaves a handle, which holds the error text and must be
        // closed after it is read.
        error = "cannot open the offline messages in " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : "no memory");
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

bool COfflineMessageStore::Add(std::uint32_t userId, const std::string& text)
{
    if (text.empty() || text.size() > kMaxText || !platform::Utf8ToUtf16(text))
        return false;
    std::lock_guard lock(m_lock);
    if (!m_db)
        return false;
    // Declared after the lock, so it is finalised while the lock is still held.
    Statement st;
    if (sqlite3_prepare_v2(m_db, "INSERT INTO offline_messages (user_id, text) VALUES (?1, ?2)", -1, &st.s, nullptr) !=
        SQLITE_OK)
        return false;
    sqlite3_bind_int64(st.s, 1, userId);
    sqlite3_bind_text(st.s, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return sqlite3_step(st.s) == SQLITE_DONE;
}

std::vector<COfflineMessageStore::Message> COfflineMessageStore::Waiting(
    std::uint32_t userId, const std::function<bool(const Message&)>& fits)
{
    std::vector<Message> out;
    std::lock_guard lock(m_lock);
    Statement read;
    if (!m_db || sqlite3_prepare_v2(m_db, "SELECT id, text FROM offline_messages WHERE user_id = ?1 ORDER BY id", -1,
                                    &read.s, nullptr) != SQLITE_OK)
        return out;
    sqlite3_bind_int64(read.s, 1, userId);
    int rc;
    while ((rc = sqlite3_step(read.s)) == SQLITE_ROW)
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(read.s, 1));
        Message message{sqlite3_column_int64(read.s, 0), text ? text : ""};
        // Stops at the first refusal instead of skipping it: with ids 4, 7, 9 and 7 refused, only
        // 4 is returned, and Remove up to 4 keeps 7 and 9.
        if (fits && !fits(message))
            return out;
        out.push_back(std::move(message));
    }
    // A read that breaks off midway returns nothing, not a partial list.
    if (rc != SQLITE_DONE)
        out.clear();
    return out;
}

bool COfflineMessageStore::Remove(std::uint32_t userId, std::int64_t lastId)
{
    std::lock_guard lock(m_lock);
    Statement erase;
    if (!m_db || sqlite3_prepare_v2(m_db, "DELETE FROM offline_messages WHERE user_id = ?1 AND id <= ?2", -1, &erase.s,
                                    nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(erase.s, 1, userId);
    sqlite3_bind_int64(erase.s, 2, lastId);
    // Also true when no row matched.
    return sqlite3_step(erase.s) == SQLITE_DONE;
}

} // namespace localserver
