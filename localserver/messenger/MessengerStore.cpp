/*
 * Keeps the messenger's records in SQLite tables behind one connection, which Open sets up and the
 * schema fills with missing tables. A store method builds a Query, binds values in the order of
 * the ?1, ?2 marks, steps it and copies what it needs out of the rows before the statement is
 * finalized. Until Open has succeeded m_db is null: a Query then holds no statement, so reads come
 * back empty and writes report false. Friendships, requests and offline chat are tied to user ids
 * alone, with no foreign keys between the tables.
 */
#include "localserver/messenger/MessengerStore.h"

#include <sqlite3.h>

#include <utility>

namespace localserver
{
namespace
{

// Runs at every Open, hence IF NOT EXISTS. The composite primary keys are what the OR IGNORE and
// OR REPLACE inserts below act on. AUTOINCREMENT keeps a deleted seq from being given out again,
// so an old lastSeq cannot match a newer line.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS im_users (user_id INTEGER PRIMARY KEY, nickname BLOB NOT NULL, male INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS im_groups (user_id INTEGER NOT NULL, group_id INTEGER NOT NULL, name BLOB NOT NULL,"
    " PRIMARY KEY (user_id, group_id));"
    "CREATE TABLE IF NOT EXISTS im_friends (user_id INTEGER NOT NULL, friend_id INTEGER NOT NULL,"
    " group_id INTEGER NOT NULL, remark BLOB NOT NULL, PRIMARY KEY (user_id, friend_id));"
    "CREATE TABLE IF NOT EXISTS im_game_mates (user_id INTEGER NOT NULL, mate_id INTEGER NOT NULL,"
    " nickname BLOB NOT NULL, text BLOB NOT NULL, male INTEGER NOT NULL, PRIMARY KEY (user_id, mate_id));"
    "CREATE TABLE IF NOT EXISTS im_requests (from_id INTEGER NOT NULL, to_id INTEGER NOT NULL,"
    " PRIMARY KEY (from_id, to_id));"
    "CREATE TABLE IF NOT EXISTS im_offline (seq INTEGER PRIMARY KEY AUTOINCREMENT, to_id INTEGER NOT NULL,"
    " from_id INTEGER NOT NULL, colour INTEGER NOT NULL, text BLOB NOT NULL);";

// One prepared statement with its parameters bound in order.
class Query
{
public:
    Query(sqlite3* db, const char* sql)
    {
        // On failure m_s stays null, which turns Bind into a no-op and makes Row and Done return
        // false.
        if (!db || sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr) != SQLITE_OK)
            m_s = nullptr;
    }
    // Finalizing null does nothing. A temporary Query ends with its full expression, so its
    // statement is gone before the next one runs.
    ~Query() { sqlite3_finalize(m_s); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Bind(std::int64_t v)
    {
        // SQLite numbers parameters from 1, so the first Bind fills ?1, however often the SQL
        // repeats it.
        if (m_s)
            sqlite3_bind_int64(m_s, ++m_n, v);
        return *this;
    }
    Query& Bind(const std::string& v)
    {
        // Stored as a blob, so code page 936 bytes and embedded zeros come back unchanged.
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument may be a temporary.
        if (m_s)
            sqlite3_bind_blob(m_s, ++m_n, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // False means there is no row to read: the rows ran out, the step failed or there is no
    // statement.
    bool Row() { return m_s && sqlite3_step(m_s) == SQLITE_ROW; }
    // For statements that return no rows. True says the statement ran, even if it matched nothing.
    bool Done() { return m_s && sqlite3_step(m_s) == SQLITE_DONE; }
    std::int64_t Int(int col) { return sqlite3_column_int64(m_s, col); }
    std::string Text(int col)
    {
        // A zero-length blob comes back as a null pointer, which becomes an empty string. The
        // bytes are copied because the pointer dies with the next step.
        const void* p = sqlite3_column_blob(m_s, col);
        const int n = sqlite3_column_bytes(m_s, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }

private:
    sqlite3_stmt* m_s = nullptr;
    int m_n = 0;
};

} // namespace

CMessengerStore::~CMessengerStore()
{
    // No Query outlives its method, so no open statement can keep the connection from closing.
    if (m_db)
        sqlite3_close(m_db);
}

bool CMessengerStore::Exec(const char* sql)
{
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CMessengerStore::Open(const std::string& path, std::string& error)
{
    if (m_db)
        sqlite3_close(m_db);
    // Cleared so that a failed reopening cannot leave the closed handle behind.
    m_db = nullptr;
    // The steps stop at the first failure. The 2000 ms wait is set before the schema runs, since
    // another connection may hold the file's lock.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(m_db, 2000) != SQLITE_OK || !Exec(kSchema))
    {
        // SQLite hands out a handle even when opening fails, except when out of memory. The
        // message belongs to that handle, so it is copied before the close.
        error = "cannot open the messenger records in " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : "no memory");
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

bool CMessengerStore::TouchUser(const MessengerUser& user)
{
    bool ok = Query(m_db, "INSERT INTO im_users (user_id, nickname, male) VALUES (?1, ?2, ?3)"
                          " ON CONFLICT(user_id) DO UPDATE SET nickname = ?2, male = ?3")
                  .Bind(user.userId)
                  .Bind(user.nickname)
                  .Bind(user.male ? 1 : 0)
                  .Done();
    // Placed left of "&& ok", so this runs even when the first statement failed. A user who has
    // some group already gets no row, and that still counts as success.
    ok = Query(m_db, "INSERT OR IGNORE INTO im_groups (user_id, group_id, name)"
                     " SELECT ?1, ?2, ?3 WHERE NOT EXISTS (SELECT 1 FROM im_groups WHERE user_id = ?1)")
             .Bind(user.userId)
             .Bind(kMessengerDefaultGroup)
             .Bind(std::string("\xCE\xD2\xB5\xC4\xBA\xC3\xD3\xD1")) // 我的好友
             .Done() && ok;
    return ok;
}

std::optional<MessengerUser> CMessengerStore::FindUser(DWORD userId)
{
    Query q(m_db, "SELECT nickname, male FROM im_users WHERE user_id = ?1");
    q.Bind(userId);
    if (!q.Row())
        return std::nullopt;
    return MessengerUser{userId, q.Text(0), q.Int(1) != 0};
}

std::vector<MessengerGroupRow> CMessengerStore::Groups(DWORD userId, std::size_t limit)
{
    std::vector<MessengerGroupRow> out;
    Query q(m_db, "SELECT group_id, name FROM im_groups WHERE user_id = ?1 ORDER BY group_id LIMIT ?2");
    // Limit 0 gives an empty list. A limit beyond the signed range turns negative, which SQLite
    // takes as no limit.
    q.Bind(userId).Bind(static_cast<std::int64_t>(limit));
    while (q.Row())
        out.push_back({static_cast<std::int32_t>(q.Int(0)), q.Text(1)});
    return out;
}

std::vector<MessengerFriendRow> CMessengerStore::Friends(DWORD userId, std::size_t limit)
{
    std::vector<MessengerFriendRow> out;
    // The LEFT JOIN keeps friends who have no user record; their joined columns are NULL.
    Query q(m_db, "SELECT f.friend_id, f.group_id, f.remark, u.nickname, u.male, u.user_id FROM im_friends f"
                  " LEFT JOIN im_users u ON u.user_id = f.friend_id WHERE f.user_id = ?1 ORDER BY f.friend_id LIMIT ?2");
    q.Bind(userId).Bind(static_cast<std::int64_t>(limit));
    while (q.Row())
    {
        MessengerFriendRow row{static_cast<DWORD>(q.Int(0)), static_cast<std::int32_t>(q.Int(1)), q.Text(2), {}};
        // A NULL user_id reads as 0, so row.user stays empty for such a friend.
        if (q.Int(5) != 0)
            row.user = MessengerUser{row.friendId, q.Text(3), q.Int(4) != 0};
        out.push_back(std::move(row));
    }
    return out;
}

bool CMessengerStore::AreFriends(DWORD a, DWORD b)
{
    // One direction is enough, because friendships are added and removed as a pair of rows.
    Query q(m_db, "SELECT 1 FROM im_friends WHERE user_id = ?1 AND friend_id = ?2");
    q.Bind(a).Bind(b);
    return q.Row();
}

bool CMessengerStore::AddFriendship(DWORD a, DWORD b)
{
    // Takes the write lock at once, so a busy file fails here, before there is anything to roll
    // back.
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    // For 101 and 102 this writes (101, 102) and (102, 101). A row that exists keeps its group and
    // remark.
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}})
        ok = Query(m_db, "INSERT OR IGNORE INTO im_friends (user_id, friend_id, group_id, remark) VALUES (?1, ?2, ?3, ?4)")
                 .Bind(x)
                 .Bind(y)
                 .Bind(kMessengerDefaultGroup)
                 .Bind(std::string())
                 .Done() && ok;
    // After a rollback the result is false through ok, even though the ROLLBACK itself succeeded.
    return Exec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

bool CMessengerStore::RemoveFriendship(DWORD a, DWORD b)
{
    // One statement for both directions, so they go together without an explicit transaction.
    return Query(m_db, "DELETE FROM im_friends WHERE (user_id = ?1 AND friend_id = ?2) OR (user_id = ?2 AND friend_id = ?1)")
        .Bind(a)
        .Bind(b)
        .Done();
}

bool CMessengerStore::SetRemark(DWORD userId, DWORD friendId, const std::string& remark)
{
    return Query(m_db, "UPDATE im_friends SET remark = ?3 WHERE user_id = ?1 AND friend_id = ?2")
        .Bind(userId)
        .Bind(friendId)
        .Bind(remark)
        .Done();
}

std::vector<MessengerMateRow> CMessengerStore::GameMates(DWORD userId, std::size_t limit)
{
    std::vector<MessengerMateRow> out;
    Query q(m_db, "SELECT mate_id, nickname, text, male FROM im_game_mates WHERE user_id = ?1 ORDER BY mate_id LIMIT ?2");
    q.Bind(userId).Bind(static_cast<std::int64_t>(limit));
    while (q.Row())
        out.push_back({static_cast<DWORD>(q.Int(0)), q.Text(1), q.Text(2), q.Int(3) != 0});
    return out;
}

bool CMessengerStore::AddGameMate(DWORD userId, const MessengerMateRow& mate)
{
    // Adding the same mate again overwrites the nickname, text and gender.
    return Query(m_db, "INSERT OR REPLACE INTO im_game_mates (user_id, mate_id, nickname, text, male)"
                       " VALUES (?1, ?2, ?3, ?4, ?5)")
        .Bind(userId)
        .Bind(mate.mateId)
        .Bind(mate.nickname)
        .Bind(mate.text)
        .Bind(mate.male ? 1 : 0)
        .Done();
}

bool CMessengerStore::RemoveGameMate(DWORD userId, DWORD mateId)
{
    return Query(m_db, "DELETE FROM im_game_mates WHERE user_id = ?1 AND mate_id = ?2").Bind(userId).Bind(mateId).Done();
}

bool CMessengerStore::AddRequest(DWORD from, DWORD to)
{
    // A repeated request keeps its first row, and so its place in RequestsTo, and still returns
    // true.
    return Query(m_db, "INSERT OR IGNORE INTO im_requests (from_id, to_id) VALUES (?1, ?2)").Bind(from).Bind(to).Done();
}

bool CMessengerStore::TakeRequest(DWORD from, DWORD to)
{
    // Returns early because sqlite3_changes would otherwise still report the count of an earlier
    // statement.
    if (!Query(m_db, "DELETE FROM im_requests WHERE from_id = ?1 AND to_id = ?2").Bind(from).Bind(to).Done())
        return false;
    return sqlite3_changes(m_db) > 0;
}

std::vector<DWORD> CMessengerStore::RequestsTo(DWORD to)
{
    std::vector<DWORD> out;
    // The table has an implicit rowid, and a new row gets one above the largest, so this is the
    // order of asking.
    Query q(m_db, "SELECT from_id FROM im_requests WHERE to_id = ?1 ORDER BY rowid");
    q.Bind(to);
    while (q.Row())
        out.push_back(static_cast<DWORD>(q.Int(0)));
    return out;
}

bool CMessengerStore::AddOffline(DWORD to, const MessengerOfflineChat& chat)
{
    // chat.seq is not bound; SQLite assigns the number.
    return Query(m_db, "INSERT INTO im_offline (to_id, from_id, colour, text) VALUES (?1, ?2, ?3, ?4)")
        .Bind(to)
        .Bind(chat.from)
        .Bind(chat.colour)
        .Bind(chat.text)
        .Done();
}

std::vector<MessengerOfflineChat> CMessengerStore::WaitingOffline(DWORD to, std::size_t limit)
{
    std::vector<MessengerOfflineChat> out;
    Query q(m_db, "SELECT from_id, colour, text, seq FROM im_offline WHERE to_id = ?1 ORDER BY seq LIMIT ?2");
    q.Bind(to).Bind(static_cast<std::int64_t>(limit));
    while (q.Row())
        out.push_back({static_cast<DWORD>(q.Int(0)), static_cast<DWORD>(q.Int(1)), q.Text(2), q.Int(3)});
    return out;
}

bool CMessengerStore::RemoveOffline(DWORD to, std::int64_t lastSeq)
{
    // The numbers run across all receivers, so to_id must match too. With 7 and 9 for user 102 and
    // 8 for 103, RemoveOffline(102, 9) leaves 8.
    return Query(m_db, "DELETE FROM im_offline WHERE to_id = ?1 AND seq <= ?2").Bind(to).Bind(lastSeq).Done();
}

} // namespace localserver
