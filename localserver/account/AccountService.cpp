// The local server's accounts over SQLite and OpenSSL's PBKDF2.
#include "localserver/account/AccountService.h"

#include "localserver/account/AccountForm.h"
#include "localserver/web/ServerSecret.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/NicknameRule.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace localserver
{
namespace
{

constexpr DWORD kFirstUserId = kFirstAccountUserId;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kTicketChars = 32;
constexpr std::size_t kMaxPasswordBytes = 64;
constexpr std::size_t kMaxSignatureGbk = 31;
// Tickets kept per account once they are no longer its live one (replaced or ended): a player
// does not run more lobbies than this at once, nor ends more log-ins within a ticket's life.
constexpr int kKeptTicketsPerAccount = 16;
// What the holder of a log-in of an account the operator disabled is told.
constexpr const char* kDisabledText = "您的帐号已被停用，请联系客服。";

const char* const kSchema = "CREATE TABLE IF NOT EXISTS accounts ("
                            " id INTEGER PRIMARY KEY,"
                            " name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                            " nickname TEXT NOT NULL,"
                            " gender INTEGER NOT NULL DEFAULT 1,"
                            " salt BLOB NOT NULL,"
                            " hash BLOB NOT NULL,"
                            " iterations INTEGER NOT NULL,"
                            " disabled INTEGER NOT NULL DEFAULT 0,"
                            " failures INTEGER NOT NULL DEFAULT 0,"
                            " first_failure INTEGER NOT NULL DEFAULT 0,"
                            " locked_until INTEGER NOT NULL DEFAULT 0,"
                            " signature TEXT NOT NULL DEFAULT '',"
                            " ticket_hash TEXT NOT NULL DEFAULT '',"
                            " ticket_until INTEGER NOT NULL DEFAULT 0,"
                            " return_to_lobby INTEGER NOT NULL DEFAULT 0,"
                            " logons INTEGER NOT NULL DEFAULT 0)";
// The tickets the service gave out that are no longer an account's live one: a later log-on
// replaced them while they lived (replaced 1), or they ended (logged out, run out, ended by a
// password reset or a disable; replaced 0). Their holders hear so from the log-in check whatever
// their address has done; and an operator's command, run as its own process, ends the tickets
// of the running server through this table. Each is kept a ticket's life after it would have
// ended, at most kKeptTicketsPerAccount per account.
const char* const kEndedTicketsSchema = "CREATE TABLE IF NOT EXISTS ended_tickets ("
                                        " account_id INTEGER NOT NULL,"
                                        " ticket_hash TEXT NOT NULL,"
                                        " ticket_until INTEGER NOT NULL,"
                                        " replaced INTEGER NOT NULL DEFAULT 0);"
                                        "CREATE INDEX IF NOT EXISTS ended_tickets_of_account"
                                        " ON ended_tickets (account_id)";
// Databases made before the return-to-lobby mark get its column.
const char* const kReturnToLobbyColumn =
    "ALTER TABLE accounts ADD COLUMN return_to_lobby INTEGER NOT NULL DEFAULT 0";
// Databases made before the count of log-ons get its column. Their accounts are taken to have
// logged on before the count began: one log-on, and one more for a log-in they hold now, so that
// the pages greet none of them as new (the column's default, 0, stays for accounts made later).
const char* const kLogonsColumn =
    "ALTER TABLE accounts ADD COLUMN logons INTEGER NOT NULL DEFAULT 0;"
    "UPDATE accounts SET logons = CASE WHEN ticket_hash <> '' THEN 2 ELSE 1 END";

std::string RandomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        return {};
    return bytes;
}

// Letters and digits only, so a ticket or password survives any form and record.
std::string RandomText(std::size_t count)
{
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    constexpr unsigned kSize = sizeof kAlphabet - 1; // 56
    std::string out;
    while (out.size() < count)
    {
        const std::string bytes = RandomBytes(count * 2);
        if (bytes.empty())
            return {};
        for (const char b : bytes)
        {
            const auto v = static_cast<unsigned char>(b);
            if (v < 256 - 256 % kSize && out.size() < count) // no modulo bias
                out.push_back(kAlphabet[v % kSize]);
        }
    }
    return out;
}

std::string Sha256Hex(const std::string& text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (const unsigned char d : digest)
    {
        out.push_back(kHex[d >> 4]);
        out.push_back(kHex[d & 15]);
    }
    return out;
}

} // namespace

std::string PageKeyOf(const std::string& pageSecret, const std::string& ticketSha256Hex)
{
    if (pageSecret.empty() || ticketSha256Hex.empty())
        return {};
    const std::string message = "lobby pages:" + ticketSha256Hex;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macSize = 0;
    if (!HMAC(EVP_sha256(), pageSecret.data(), static_cast<int>(pageSecret.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &macSize) ||
        macSize < 16)
        return {};
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < 16; ++i)
    {
        out.push_back(kHex[mac[i] >> 4]);
        out.push_back(kHex[mac[i] & 15]);
    }
    return out;
}

bool LoadPageSecret(const std::string& dataFolder, std::string& secret, std::string& error)
{
    return LoadKeptSecret(platform::JoinPath(dataFolder, "page-secret"), 32, secret, error);
}

namespace
{

bool SameBytes(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A prepared statement that finalises itself.
class CStatement
{
public:
    CStatement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        {
            LAND_LOG(platform::LogLevel::Error, "account", "statement refused: %s", sqlite3_errmsg(db));
            m_stmt = nullptr;
        }
    }
    ~CStatement() { sqlite3_finalize(m_stmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    [[nodiscard]] bool Ok() const { return m_stmt != nullptr; }
    CStatement& Bind(int index, std::int64_t value)
    {
        if (m_stmt)
            sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    CStatement& Bind(int index, const std::string& text)
    {
        if (m_stmt)
            sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    CStatement& BindBlob(int index, const std::string& bytes)
    {
        if (m_stmt)
            sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    std::int64_t Int(int column) { return sqlite3_column_int64(m_stmt, column); }
    std::string Text(int column)
    {
        const auto* bytes = sqlite3_column_blob(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// A write transaction that rolls back unless committed. IMMEDIATE takes the write lock at once
// (waiting out the busy timeout), so that another process's command cannot come between what it
// reads and what it writes.
class CTransaction
{
public:
    explicit CTransaction(sqlite3* db)
        : m_db(db), m_open(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK)
    {
        if (!m_open)
            LAND_LOG(platform::LogLevel::Error, "account", "cannot begin a transaction: %s",
                     sqlite3_errmsg(db));
    }
    ~CTransaction()
    {
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    CTransaction(const CTransaction&) = delete;
    CTransaction& operator=(const CTransaction&) = delete;

    [[nodiscard]] bool Ok() const { return m_open; }
    [[nodiscard]] bool Commit()
    {
        if (!m_open || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        m_open = false;
        return true;
    }

private:
    sqlite3* m_db;
    bool m_open; // begun, and neither committed nor rolled back
};

bool InRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

struct CAccountService::Row
{
    DWORD id = 0;
    std::string name, nickname, salt, hash, signature, ticketHash;
    int gender = 1;
    int iterations = 0;
    bool disabled = false;
    bool returnToLobby = false;
    int failures = 0;
    std::int64_t firstFailure = 0, lockedUntil = 0, ticketUntil = 0;
};

bool ReadAccountSettings(const std::string& path, AccountSettings& out, std::string& error)
{
    out = AccountSettings{};
    std::string text;
    if (!platform::ReadFileCapped(path, text, 1 << 20))
    {
        error = "cannot read " + path;
        return false;
    }
    const platform::IniDocument ini(text);
    for (const auto& name : ini.SectionNames())
        if (name.size() == 7 && strncasecmp(name.c_str(), "account", 7) == 0)
            out.enabled = true;
    if (!out.enabled)
        return true;
    const int port = ini.GetInt("account", "port", 0);
    out.iterations = ini.GetInt("account", "iterations", out.iterations);
    out.lockFailures = ini.GetInt("account", "lockFailures", out.lockFailures);
    out.lockMinutes = ini.GetInt("account", "lockMinutes", out.lockMinutes);
    out.ticketHours = ini.GetInt("account", "ticketHours", out.ticketHours);
    out.addressFailures = ini.GetInt("account", "addressFailures", out.addressFailures);
    out.registrationsPerHour = ini.GetInt("account", "registrationsPerHour", out.registrationsPerHour);
    if (!InRange(port, 0, 65535) || !InRange(out.iterations, 1000, 10000000) || !InRange(out.lockFailures, 1, 1000) ||
        !InRange(out.lockMinutes, 1, 10080) || !InRange(out.ticketHours, 1, 720) ||
        !InRange(out.addressFailures, 1, 100000) || !InRange(out.registrationsPerHour, 1, 100000))
    {
        error = "[account]: port 0..65535, iterations 1000..10000000, lockFailures 1..1000, lockMinutes 1..10080, "
                "ticketHours 1..720, addressFailures 1..100000, registrationsPerHour 1..100000";
        return false;
    }
    out.port = static_cast<std::uint16_t>(port);
    return true;
}

CAccountService::CAccountService(AccountSettings settings, WallClock clock)
    : m_settings(std::move(settings)), m_clock(std::move(clock)), m_dummySalt(RandomBytes(kSaltBytes))
{
}

CAccountService::~CAccountService()
{
    sqlite3_finalize(m_versionStatement);
    sqlite3_close(m_db);
}

std::int64_t CAccountService::Now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool CAccountService::Exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    LAND_LOG(platform::LogLevel::Error, "account", "database: %s", message ? message : "?");
    sqlite3_free(message);
    return false;
}

void CAccountService::SetPageSecret(std::string secret)
{
    std::lock_guard lock(m_lock);
    m_pageSecret = std::move(secret);
}

bool CAccountService::Open(const std::string& databasePath, std::string& error)
{
    std::lock_guard lock(m_lock);
    if (m_db)
        return true;
    if (sqlite3_open_v2(databasePath.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
    {
        error = "cannot open " + databasePath + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    // The file now holds password hashes and ticket digests: only its owner reads it.
    if (databasePath != ":memory:" && ::chmod(databasePath.c_str(), 0600) != 0)
        LAND_LOG(platform::LogLevel::Warning, "account", "cannot make %s private", databasePath.c_str());
    // The tables and the columns older databases lack, in one transaction: a column is added
    // with what its accounts start at, or not at all.
    bool made = false;
    {
        CTransaction upgrade(m_db);
        bool hasMark = false, hasLogons = false;
        if (upgrade.Ok() && Exec(kSchema) && Exec(kEndedTicketsSchema))
        {
            {
                CStatement mark(m_db,
                                "SELECT 1 FROM pragma_table_info('accounts') WHERE name = 'return_to_lobby'");
                hasMark = mark.Step() == SQLITE_ROW;
                CStatement logons(m_db, "SELECT 1 FROM pragma_table_info('accounts') WHERE name = 'logons'");
                hasLogons = logons.Step() == SQLITE_ROW;
            } // finished before the table changes
            made = (hasMark || Exec(kReturnToLobbyColumn)) && (hasLogons || Exec(kLogonsColumn)) &&
                   upgrade.Commit();
        }
    }
    if (!made)
    {
        error = "cannot create the accounts table in " + databasePath;
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

bool CAccountService::IsValidAccountName(const std::string& name)
{
    if (!IsCleanUtf8(name))
        return false;
    const auto gbk = platform::Utf8ToGbk(name);
    if (!gbk || gbk->size() < 3 || gbk->size() > 23)
        return false;
    for (const char c : name)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80)
            continue; // part of a character other than ASCII: code page 936 holds it (checked above)
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || c == '.' ||
              c == '@' || c == '-'))
            return false;
    }
    return true;
}

std::string CAccountService::HashPassword(const std::string& password, const std::string& salt, int iterations)
{
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

std::optional<CAccountService::Row> CAccountService::FindRow(const std::string& name, bool* storeError)
{
    if (storeError)
        *storeError = false;
    CStatement s(m_db, "SELECT id, name, nickname, gender, salt, hash, iterations, disabled, failures, first_failure,"
                       " locked_until, signature, ticket_hash, ticket_until, return_to_lobby FROM accounts"
                       " WHERE name = ?1");
    s.Bind(1, name);
    const int step = s.Step();
    if (step != SQLITE_ROW)
    {
        if (step != SQLITE_DONE && storeError)
            *storeError = true; // busy, locked or broken: not an answer about the name
        return std::nullopt;
    }
    Row r;
    r.id = static_cast<DWORD>(s.Int(0));
    r.name = s.Text(1);
    r.nickname = s.Text(2);
    r.gender = static_cast<int>(s.Int(3));
    r.salt = s.Text(4);
    r.hash = s.Text(5);
    r.iterations = static_cast<int>(s.Int(6));
    r.disabled = s.Int(7) != 0;
    r.failures = static_cast<int>(s.Int(8));
    r.firstFailure = s.Int(9);
    r.lockedUntil = s.Int(10);
    r.signature = s.Text(11);
    r.ticketHash = s.Text(12);
    r.ticketUntil = s.Int(13);
    r.returnToLobby = s.Int(14) != 0;
    return r;
}

bool CAccountService::AddAccount(const std::string& name, const std::string& nickname, const std::string& password,
                                 DWORD* userId, std::string* madePassword, std::string& error, std::string* userText)
{
    auto fail = [&](std::string english, const char* chinese)
    {
        error = std::move(english);
        if (userText)
            *userText = chinese;
        return false;
    };
    if (!IsValidAccountName(name))
        return fail("the name must be 3 to 23 bytes of letters, digits, '_', '.', '@', '-' or Chinese characters",
                    "帐号须为3到23个字节的字母、数字、汉字或 _ . @ -");
    // No nickname typed: the account's name, under the same nickname rule (a name of blanks
    // alone would show no name at all).
    const char* refusal = nullptr;
    const std::optional<std::string> nick = platform::KeptNickname(nickname.empty() ? name : nickname, &refusal);
    if (!nick)
    {
        error = "the nickname is refused: not 2 to 31 bytes of clean text in code page 936";
        if (userText)
            *userText = refusal;
        return false;
    }
    std::string pass = password;
    if (pass.empty())
    {
        pass = RandomText(16);
        if (pass.empty())
            return fail("no random bytes", "服务器错误，请稍后再试");
    }
    else if (pass.size() < 6 || pass.size() > 30 || !IsCleanUtf8(pass))
        return fail("the password must be 6 to 30 bytes", "密码须为6到30个字符");
    const std::string salt = RandomBytes(kSaltBytes);
    const std::string hash = salt.empty() ? std::string() : HashPassword(pass, salt, m_settings.iterations);
    if (hash.empty())
        return fail("cannot hash the password", "服务器错误，请稍后再试");

    std::lock_guard lock(m_lock);
    if (!m_db)
        return fail("the database is not open", "服务器错误，请稍后再试");
    if (FindRow(name))
        return fail("the name \"" + name + "\" is taken", "该帐号已被注册");
    CStatement insert(m_db, "INSERT INTO accounts (id, name, nickname, salt, hash, iterations)"
                            " VALUES ((SELECT MAX(COALESCE(MAX(id), 0) + 1, ?1) FROM accounts), ?2, ?3, ?4, ?5, ?6)");
    insert.Bind(1, std::int64_t{kFirstUserId}).Bind(2, name).Bind(3, *nick).BindBlob(4, salt).BindBlob(5, hash);
    insert.Bind(6, std::int64_t{m_settings.iterations});
    if (insert.Step() != SQLITE_DONE)
        return fail(std::string("cannot store the account: ") + sqlite3_errmsg(m_db), "服务器错误，请稍后再试");
    if (userId)
        *userId = static_cast<DWORD>(sqlite3_last_insert_rowid(m_db));
    if (madePassword)
        *madePassword = pass;
    LAND_LOG(platform::LogLevel::Info, "account", "account %s added", name.c_str());
    return true;
}

bool CAccountService::ResetPassword(const std::string& name, std::string& newPassword, std::string& error,
                                    DWORD* userId)
{
    const std::string pass = RandomText(16);
    const std::string salt = RandomBytes(kSaltBytes);
    const std::string hash =
        pass.empty() || salt.empty() ? std::string() : HashPassword(pass, salt, m_settings.iterations);
    if (hash.empty())
    {
        error = "cannot make a password";
        return false;
    }
    std::lock_guard lock(m_lock);
    if (!m_db)
    {
        error = "the database is not open";
        return false;
    }
    CTransaction transaction(m_db);
    if (!transaction.Ok())
    {
        error = std::string("cannot write the database: ") + sqlite3_errmsg(m_db);
        return false;
    }
    const auto row = FindRow(name);
    if (!row)
    {
        error = "there is no account \"" + name + "\"";
        return false;
    }
    if (userId)
        *userId = row->id;
    CStatement update(
        m_db, "UPDATE accounts SET salt = ?1, hash = ?2, iterations = ?3, failures = 0,"
              " first_failure = 0, locked_until = 0, ticket_hash = '', ticket_until = 0 WHERE id = ?4");
    update.BindBlob(1, salt).BindBlob(2, hash).Bind(3, std::int64_t{m_settings.iterations});
    update.Bind(4, std::int64_t{row->id});
    // The operator ended the account's log-ins: their holders are told so, not of another log-in.
    if (update.Step() != SQLITE_DONE || !EndTickets(*row, Now()) || !transaction.Commit())
    {
        error = std::string("cannot store the password: ") + sqlite3_errmsg(m_db);
        return false;
    }
    newPassword = pass;
    return true;
}

bool CAccountService::SetDisabled(const std::string& name, bool disabled)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return false;
    CTransaction transaction(m_db);
    const auto row = transaction.Ok() ? FindRow(name) : std::nullopt;
    if (!row)
        return false;
    if (!disabled)
    {
        CStatement enable(m_db, "UPDATE accounts SET disabled = 0 WHERE id = ?1");
        enable.Bind(1, std::int64_t{row->id});
        return enable.Step() == SQLITE_DONE && transaction.Commit();
    }
    // Disabling ends the account's log-ins: their holders are told so, not of another log-in.
    CStatement update(m_db,
                      "UPDATE accounts SET disabled = 1, ticket_hash = '', ticket_until = 0 WHERE id = ?1");
    update.Bind(1, std::int64_t{row->id});
    return update.Step() == SQLITE_DONE && EndTickets(*row, Now()) && transaction.Commit();
}

bool CAccountService::SetReturnToLobby(const std::string& name, bool on)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return false;
    CStatement update(m_db, "UPDATE accounts SET return_to_lobby = ?1 WHERE name = ?2");
    update.Bind(1, std::int64_t{on ? 1 : 0}).Bind(2, name);
    return update.Step() == SQLITE_DONE && sqlite3_changes(m_db) == 1;
}

bool CAccountService::AddressOverLimit(const std::string& address, std::int64_t now)
{
    const auto it = m_addresses.find(address);
    if (it == m_addresses.end())
        return false;
    if (now - it->second.firstMs >= std::int64_t{m_settings.lockMinutes} * 60000)
    {
        m_addresses.erase(it);
        return false;
    }
    return it->second.count >= m_settings.addressFailures;
}

std::string CAccountService::AddressRefusalText(const std::string& address, std::int64_t now)
{
    const std::int64_t until = m_addresses[address].firstMs + std::int64_t{m_settings.lockMinutes} * 60000;
    const std::int64_t minutes = std::max<std::int64_t>(1, (until - now + 59999) / 60000);
    return "此地址登录失败次数过多，请" + std::to_string(minutes) + "分钟后再试。";
}

bool CAccountService::KeepEndedTicket(DWORD userId, const std::string& ticketSha256Hex, std::int64_t untilMs,
                                      bool replaced, std::int64_t now)
{
    if (ticketSha256Hex.empty())
        return true;
    // Those a ticket's life past their end go first, then the account's oldest beyond its share.
    CStatement prune(m_db, "DELETE FROM ended_tickets WHERE ticket_until <= ?1");
    prune.Bind(1, now - std::int64_t{m_settings.ticketHours} * 3600000);
    CStatement insert(m_db, "INSERT INTO ended_tickets (account_id, ticket_hash, ticket_until, replaced)"
                            " VALUES (?1, ?2, ?3, ?4)");
    insert.Bind(1, std::int64_t{userId})
        .Bind(2, ticketSha256Hex)
        .Bind(3, untilMs)
        .Bind(4, std::int64_t{replaced});
    CStatement trim(m_db,
                    "DELETE FROM ended_tickets WHERE account_id = ?1 AND rowid NOT IN"
                    " (SELECT rowid FROM ended_tickets WHERE account_id = ?1 ORDER BY rowid DESC LIMIT ?2)");
    trim.Bind(1, std::int64_t{userId}).Bind(2, std::int64_t{kKeptTicketsPerAccount});
    return prune.Step() == SQLITE_DONE && insert.Step() == SQLITE_DONE && trim.Step() == SQLITE_DONE;
}

bool CAccountService::EndTickets(const Row& row, std::int64_t now)
{
    CStatement end(m_db, "UPDATE ended_tickets SET replaced = 0 WHERE account_id = ?1");
    end.Bind(1, std::int64_t{row.id});
    return end.Step() == SQLITE_DONE && KeepEndedTicket(row.id, row.ticketHash, row.ticketUntil, false, now);
}

std::optional<CAccountService::EndedTicket>
CAccountService::FindEndedTicket(DWORD userId, const std::string& ticketSha256Hex, bool* storeError)
{
    if (storeError)
        *storeError = false;
    CStatement s(m_db, "SELECT ticket_hash, ticket_until, replaced FROM ended_tickets WHERE account_id = ?1");
    s.Bind(1, std::int64_t{userId});
    int step = SQLITE_ROW;
    while ((step = s.Step()) == SQLITE_ROW)
        if (SameBytes(s.Text(0), ticketSha256Hex))
            return EndedTicket{s.Int(1), s.Int(2) != 0};
    if (step != SQLITE_DONE && storeError)
        *storeError = true;
    return std::nullopt;
}

void CAccountService::RenewTicket(const Row& row, std::int64_t now)
{
    const std::int64_t life = std::int64_t{m_settings.ticketHours} * 3600000;
    if (row.ticketUntil - now >= life / 2)
        return;
    // One statement, so that a log-out, a reset or a disable that came since the row was read
    // (also from another process) is never undone: only the same live ticket gets its new end.
    CStatement renew(m_db, "UPDATE accounts SET ticket_until = ?1 WHERE id = ?2 AND ticket_hash = ?3"
                           " AND ticket_until > ?4 AND disabled = 0");
    renew.Bind(1, now + life).Bind(2, std::int64_t{row.id}).Bind(3, row.ticketHash).Bind(4, now);
    if (renew.Step() != SQLITE_DONE)
        LAND_LOG(platform::LogLevel::Warning, "account", "cannot renew the ticket of account %s",
                 row.name.c_str());
}

TicketStamp CAccountService::StampLocked()
{
    TicketStamp stamp;
    // Asked before every ticket check: prepared once.
    if (!m_versionStatement && sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &m_versionStatement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(m_versionStatement);
        m_versionStatement = nullptr;
        return stamp;
    }
    if (sqlite3_step(m_versionStatement) == SQLITE_ROW)
    {
        stamp.storeVersion = sqlite3_column_int64(m_versionStatement, 0);
        stamp.ownChanges = sqlite3_total_changes64(m_db);
    }
    sqlite3_reset(m_versionStatement);
    return stamp;
}

std::optional<CAccountService::TicketRow> CAccountService::TicketRowOf(DWORD userId)
{
    // The stamp is taken before the row is read: a change that comes between them shows in the
    // next stamp, so a row is never kept past a change it did not see.
    const TicketStamp stamp = StampLocked();
    if (stamp.storeVersion < 0)
    {
        m_ticketRows.clear();
        m_ticketRowsStamp = {};
        return std::nullopt; // the store is held or failing: nothing kept can be trusted now
    }
    // A row of every account asked about between two changes, at most: as many as the links
    // that check, short of a flood of made-up ids, which only empties the table.
    constexpr std::size_t kMaxKeptRows = 4096;
    if (stamp.storeVersion != m_ticketRowsStamp.storeVersion || stamp.ownChanges != m_ticketRowsStamp.ownChanges ||
        m_ticketRows.size() >= kMaxKeptRows)
    {
        m_ticketRows.clear();
        m_ticketRowsStamp = stamp;
    }
    if (const auto kept = m_ticketRows.find(userId); kept != m_ticketRows.end())
        return kept->second;
    ++m_ticketRowReads;
    CStatement s(m_db, "SELECT nickname, gender, disabled, ticket_hash, ticket_until FROM accounts WHERE id = ?1");
    s.Bind(1, std::int64_t{userId});
    TicketRow row;
    const int step = s.Step();
    if (step == SQLITE_ROW)
    {
        row.found = true;
        row.nickname = s.Text(0);
        row.gender = static_cast<int>(s.Int(1));
        row.disabled = s.Int(2) != 0;
        row.ticketHash = s.Text(3);
        row.ticketUntil = s.Int(4);
    }
    else if (step != SQLITE_DONE)
        return std::nullopt;
    m_ticketRows[userId] = row;
    return row;
}

std::uint64_t CAccountService::TicketRowReads()
{
    std::lock_guard lock(m_lock);
    return m_ticketRowReads;
}

bool CAccountService::TicketsMayHaveEnded(const TicketStamp& since)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return false;
    if (since.storeVersion < 0 || Now() >= since.nextEndMs)
        return true;
    const TicketStamp now = StampLocked();
    return now.storeVersion != since.storeVersion || now.ownChanges != since.ownChanges;
}

std::optional<std::vector<EndedLogin>> CAccountService::EndedLogins(const std::vector<HeldLogin>& held,
                                                                    TicketStamp& stamp)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return std::nullopt;
    const std::int64_t now = Now();
    // One read transaction: the stamp and the rows are of the same moment, so a change after it
    // shows in the next stamp.
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::nullopt;
    struct EndTransaction
    {
        sqlite3* db;
        ~EndTransaction() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
    } endTransaction{m_db};
    TicketStamp next = StampLocked();
    next.nextEndMs = std::numeric_limits<std::int64_t>::max();
    // The accounts that hold a ticket now, in one query; the held log-ins are few beside a
    // scan of the table's rows with a ticket.
    struct Live
    {
        std::string ticketHash;
        std::int64_t until = 0;
    };
    std::unordered_map<DWORD, Live> live;
    {
        CStatement s(m_db, "SELECT id, ticket_hash, ticket_until FROM accounts"
                           " WHERE ticket_hash <> '' AND disabled = 0 AND ticket_until > ?1");
        s.Bind(1, now);
        int step = SQLITE_ROW;
        while ((step = s.Step()) == SQLITE_ROW)
            live[static_cast<DWORD>(s.Int(0))] = Live{s.Text(1), s.Int(2)};
        if (step != SQLITE_DONE)
            return std::nullopt;
    }
    std::vector<EndedLogin> ended;
    for (const HeldLogin& login : held)
    {
        const auto it = live.find(login.userId);
        if (it != live.end() && SameBytes(it->second.ticketHash, login.ticketSha256))
        {
            next.nextEndMs = std::min(next.nextEndMs, it->second.until);
            continue;
        }
        // Ended. A ticket a later log-on replaced while a log-in of the account lives was ended
        // by that log-in elsewhere.
        bool elsewhere = false;
        bool disabled = false;
        if (it != live.end())
        {
            bool storeError = false;
            const auto kept = FindEndedTicket(login.userId, login.ticketSha256, &storeError);
            if (storeError)
                return std::nullopt;
            elsewhere = kept && kept->replaced && kept->untilMs > now;
        }
        else
        {
            // Its holder is told that the account is disabled, not that the log-in ran out.
            CStatement s(m_db, "SELECT disabled FROM accounts WHERE id = ?1");
            s.Bind(1, std::int64_t{login.userId});
            const int step = s.Step();
            if (step != SQLITE_ROW && step != SQLITE_DONE)
                return std::nullopt;
            disabled = step == SQLITE_ROW && s.Int(0) != 0;
        }
        ended.push_back({login.userId, login.ticketSha256, elsewhere, disabled});
    }
    stamp = next;
    return ended;
}

HeldLoginState CAccountService::StateOfLogin(DWORD userId, const std::string& ticketSha256)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return HeldLoginState::Unknown;
    const std::optional<TicketRow> row = TicketRowOf(userId);
    if (!row)
        return HeldLoginState::Unknown;
    if (!row->found)
        return HeldLoginState::Ended;
    const std::int64_t now = Now();
    const bool live = !row->ticketHash.empty() && row->ticketUntil > now && !row->disabled;
    if (live && SameBytes(row->ticketHash, ticketSha256))
        return HeldLoginState::Live;
    if (!live)
        return row->disabled ? HeldLoginState::EndedDisabled : HeldLoginState::Ended;
    bool storeError = false;
    const auto kept = FindEndedTicket(userId, ticketSha256, &storeError);
    if (storeError)
        return HeldLoginState::Unknown;
    return kept && kept->replaced && kept->untilMs > now ? HeldLoginState::EndedElsewhere : HeldLoginState::Ended;
}

void CAccountService::CountAddressFailure(const std::string& address, std::int64_t now)
{
    // Old entries go first, so the table stays as small as the recent failures.
    const std::int64_t window = std::int64_t{m_settings.lockMinutes} * 60000;
    for (auto it = m_addresses.begin(); it != m_addresses.end();)
        it = now - it->second.firstMs >= window ? m_addresses.erase(it) : std::next(it);
    AddressFailures& entry = m_addresses[address];
    if (entry.count == 0)
        entry.firstMs = now;
    ++entry.count;
}

void CAccountService::RefundAddressFailure(const std::string& address)
{
    const auto it = m_addresses.find(address);
    if (it != m_addresses.end() && it->second.count > 0 && --it->second.count == 0)
        m_addresses.erase(it);
}

bool CAccountService::AllowRegistration(const std::string& remoteAddress)
{
    std::lock_guard lock(m_lock);
    const std::int64_t now = Now();
    constexpr std::int64_t kHourMs = 3600000;
    for (auto it = m_registrations.begin(); it != m_registrations.end();)
        it = now - it->second.firstMs >= kHourMs ? m_registrations.erase(it) : std::next(it);
    AddressFailures& entry = m_registrations[remoteAddress];
    if (entry.count == 0)
        entry.firstMs = now;
    if (entry.count >= m_settings.registrationsPerHour)
        return false;
    ++entry.count;
    return true;
}

LogonAnswer CAccountService::Logon(const std::string& account, const std::string& password,
                                   const std::string& remoteAddress)
{
    LogonAnswer answer;
    const auto lockedText = [&](std::int64_t untilMs, std::int64_t now)
    {
        const std::int64_t minutes = std::max<std::int64_t>(1, (untilMs - now + 59999) / 60000);
        return "登录失败次数过多，帐号已暂时锁定，请" + std::to_string(minutes) + "分钟后再试。";
    };
    const char* const kWrong = "帐号或密码错误，请重新输入。";
    const std::int64_t window = std::int64_t{m_settings.lockMinutes} * 60000;
    answer.text = "服务器忙，请稍后再试。";
    if (account.empty() || account.size() > 64 || password.empty() || password.size() > kMaxPasswordBytes)
    {
        answer.result = kAccountWrongPassword;
        answer.text = kWrong;
        return answer;
    }

    // Every attempt is counted before its hash runs, as a failure of the address and, for an
    // account, of the account; a right password takes its own count back. So parallel attempts
    // cannot pass the limits while their hashes run, and the limits hold whatever succeeds.
    std::optional<Row> row;
    int reserved = 0; // the account's failure count with this attempt in it
    {
        std::lock_guard lock(m_lock);
        if (!m_db)
            return answer;
        // The row is read and its failure count written in one transaction: a reset or an unlock
        // from another process lands before the read or after the write, never between them.
        CTransaction transaction(m_db);
        if (!transaction.Ok())
            return answer;
        bool storeError = false;
        row = FindRow(account, &storeError);
        if (storeError)
            return answer; // the store failed: no answer about the name, nothing counted
        const std::int64_t now = Now();
        if (!row)
        {
            // An address over its limit gets no more hashes spent on names that are no account.
            // Accounts are not refused for it: each has its own lock, and other names' failures
            // never keep a right password out.
            if (AddressOverLimit(remoteAddress, now))
            {
                answer.result = kAccountLocked;
                answer.text = AddressRefusalText(remoteAddress, now);
                return answer;
            }
        }
        else
        {
            if (row->lockedUntil > now)
            {
                answer.result = kAccountLocked;
                answer.text = lockedText(row->lockedUntil, now);
                return answer;
            }
            // Failures count within a window of lockMinutes from the first one.
            std::int64_t first = row->firstFailure;
            int failures = row->failures;
            if (failures == 0 || now - first >= window)
                failures = 0, first = now;
            // As many attempts as could still lock the account are running: the next waits.
            if (failures >= m_settings.lockFailures)
            {
                answer.result = kAccountLocked;
                answer.text = lockedText(first + window, now);
                return answer;
            }
            reserved = failures + 1;
            CStatement update(m_db, "UPDATE accounts SET failures = ?1, first_failure = ?2 WHERE id = ?3");
            update.Bind(1, std::int64_t{reserved}).Bind(2, first).Bind(3, std::int64_t{row->id});
            if (update.Step() != SQLITE_DONE || !transaction.Commit())
                return answer;
        }
        CountAddressFailure(remoteAddress, now);
    }

    // The hash runs without the lock; an unknown account spends the same work on a dummy salt.
    const std::string hash = row ? HashPassword(password, row->salt, row->iterations)
                                 : HashPassword(password, m_dummySalt, m_settings.iterations);
    bool match = row && !hash.empty() && SameBytes(hash, row->hash);

    std::lock_guard lock(m_lock);
    const std::int64_t now = Now();
    // The account as it is now, read in the transaction that stores the log-on: while the hash
    // ran, a reset, a disable or another log-on may have come (also from another process).
    std::optional<CTransaction> transaction;
    std::optional<Row> current;
    if (match)
    {
        transaction.emplace(m_db);
        if (!transaction->Ok())
            return answer;
        current = FindRow(account);
        // A reset gave the account another salt and password: this one is no longer its own.
        match = current && current->id == row->id && SameBytes(current->salt, row->salt);
    }
    if (!match)
    {
        transaction.reset();
        answer.result = kAccountWrongPassword;
        answer.text = kWrong;
        if (row && reserved >= m_settings.lockFailures)
        {
            const std::int64_t lockedUntil = now + window;
            answer.result = kAccountLocked;
            answer.text = lockedText(lockedUntil, now);
            // Only the password this attempt was tried against is locked: a reset that came while
            // the hash ran gave the account a new one and an open start.
            CStatement update(m_db, "UPDATE accounts SET failures = 0, first_failure = 0, locked_until = ?1"
                                    " WHERE id = ?2 AND salt = ?3");
            update.Bind(1, lockedUntil).Bind(2, std::int64_t{row->id}).BindBlob(3, row->salt);
            (void)update.Step();
            LAND_LOG(platform::LogLevel::Warning, "account", "account %s locked after failed log-ons",
                     row->name.c_str());
        }
        LAND_LOG(platform::LogLevel::Info, "account", "log-on refused from %s", remoteAddress.c_str());
        return answer;
    }
    RefundAddressFailure(remoteAddress);
    if (current->disabled)
    {
        answer.result = kAccountDisabled;
        answer.text = "该帐号已被停用，请联系客服。";
        return answer;
    }
    if (current->returnToLobby)
    {
        // The web log-in asked for the lobby: the lobby opens its return page for this id. The
        // mark is used up, so the lobby's next log-on with this account goes on as usual.
        CStatement update(m_db, "UPDATE accounts SET failures = 0, first_failure = 0, locked_until = 0,"
                                " return_to_lobby = 0 WHERE id = ?1");
        update.Bind(1, std::int64_t{current->id});
        if (update.Step() != SQLITE_DONE || !transaction->Commit())
            return answer;
        answer.result = kAccountReturnToLobby;
        answer.text = "请返回游戏大厅。";
        answer.userId = current->id;
        answer.account = current->name;
        LAND_LOG(platform::LogLevel::Info, "account", "account %s sent back to the lobby",
                 current->name.c_str());
        return answer;
    }
    const std::string ticket = RandomText(kTicketChars);
    if (ticket.empty())
        return answer;
    // A new ticket replaces the old one; an older hash is brought up to the current cost.
    std::string newHash = current->hash;
    int iterations = current->iterations;
    if (iterations != m_settings.iterations)
    {
        iterations = m_settings.iterations;
        newHash = HashPassword(password, current->salt, iterations);
    }
    // The ticket it replaces is kept, so that its holder hears of this log-on while it would
    // have lived, or that it ended when it had run out.
    if (!KeepEndedTicket(current->id, current->ticketHash, current->ticketUntil, current->ticketUntil > now,
                         now))
        return answer;
    CStatement update(m_db, "UPDATE accounts SET failures = 0, first_failure = 0, locked_until = 0,"
                            " ticket_hash = ?1, ticket_until = ?2, hash = ?3, iterations = ?4,"
                            " logons = logons + 1 WHERE id = ?5");
    update.Bind(1, Sha256Hex(ticket)).Bind(2, now + std::int64_t{m_settings.ticketHours} * 3600000);
    update.BindBlob(3, newHash).Bind(4, std::int64_t{iterations}).Bind(5, std::int64_t{current->id});
    if (update.Step() != SQLITE_DONE || !transaction->Commit())
        return answer;
    answer.result = kAccountOk;
    answer.text.clear();
    answer.userId = current->id;
    answer.account = current->name;
    answer.nickname = current->nickname;
    answer.signature = current->signature;
    answer.gender = current->gender;
    answer.ticket = ticket;
    answer.pageKey = PageKeyOf(m_pageSecret, Sha256Hex(ticket));
    LAND_LOG(platform::LogLevel::Info, "account", "account %s logged on from %s", current->name.c_str(),
             remoteAddress.c_str());
    return answer;
}

int CAccountService::Logout(const std::string& account, const std::string& ticket)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return kAccountServerError;
    if (account.size() > 64 || ticket.size() != kTicketChars)
        return kAccountRefused;
    CTransaction transaction(m_db);
    if (!transaction.Ok())
        return kAccountServerError;
    const auto row = FindRow(account);
    if (!row || !SameBytes(Sha256Hex(ticket), row->ticketHash))
        return kAccountRefused;
    // The ticket is kept as ended: a lobby that still holds it hears that its log-in ended.
    CStatement update(m_db, "UPDATE accounts SET ticket_hash = '', ticket_until = 0 WHERE id = ?1");
    update.Bind(1, std::int64_t{row->id});
    return update.Step() == SQLITE_DONE &&
                   KeepEndedTicket(row->id, row->ticketHash, row->ticketUntil, false, Now()) &&
                   transaction.Commit()
               ? kAccountOk
               : kAccountServerError;
}

CAccountService::CheckAnswer CAccountService::CheckLogin(const std::string& account, const std::string& ticket,
                                                         const std::string& remoteAddress)
{
    CheckAnswer answer;
    answer.text = "登录服务器出错，请稍后再试。";
    std::lock_guard lock(m_lock);
    if (!m_db)
        return answer;
    const std::int64_t now = Now();
    const auto ended = [&answer]
    {
        answer.result = kAccountRefused;
        answer.text = "您的登录已失效，请重新登录。";
        return answer;
    };
    // The holder of one of the account's own tickets hears that the account is disabled (the
    // same answer, with its words), so that the player is not sent to log on in vain.
    const auto endedBy = [&answer, &ended](const Row& row)
    {
        ended();
        if (row.disabled)
            answer.text = kDisabledText;
        return answer;
    };
    // Only the holder of a ticket the account had hears about the account: its live ticket, or
    // one a later log-on replaced while a log-in of the account lives. A ticket the account had
    // that has ended (logged out, run out, ended by a reset or a disable, or replaced while no
    // log-in of the account lives) is told so with a stranger's words, whatever its address has
    // done, and is no failure of the address: it is what a lobby holds, not a guess.
    // A row the store could not read says nothing about the ticket: the answer is the server's
    // error, which ends no log-in, and nothing is counted against the address.
    const std::string digest = Sha256Hex(ticket);
    bool storeError = false;
    const auto row =
        ticket.size() == kTicketChars && account.size() <= 64 ? FindRow(account, &storeError) : std::nullopt;
    if (storeError)
        return answer;
    if (row)
    {
        const bool live = !row->disabled && !row->ticketHash.empty() && row->ticketUntil > now;
        if (!row->ticketHash.empty() && SameBytes(digest, row->ticketHash))
        {
            if (!live)
                return endedBy(*row);
            RenewTicket(*row, now);
            answer.result = kAccountOk;
            answer.text.clear();
            return answer;
        }
        const std::optional<EndedTicket> kept = FindEndedTicket(row->id, digest, &storeError);
        if (storeError)
            return answer;
        if (kept)
        {
            if (!(live && kept->replaced && kept->untilMs > now))
                return endedBy(*row);
            answer.result = kAccountLoggedInElsewhere;
            answer.text = "您的帐号已在别处登录，请重新登录。";
            return answer;
        }
    }
    // Any other ticket gets the same answer, and is a failure of the address like a wrong password.
    if (AddressOverLimit(remoteAddress, now))
    {
        answer.result = kAccountLocked;
        answer.text = AddressRefusalText(remoteAddress, now);
        return answer;
    }
    CountAddressFailure(remoteAddress, now);
    LAND_LOG(platform::LogLevel::Info, "account", "log-in check refused from %s", remoteAddress.c_str());
    return ended();
}

int CAccountService::SetSignature(const std::string& account, const std::string& ticket, const std::string& signature,
                                  std::string& stored)
{
    if (!IsCleanUtf8(signature))
        return kAccountRefused;
    const auto gbk = platform::Utf8ToGbk(signature);
    if (!gbk)
        return kAccountRefused;
    const std::string cut(platform::GbkCut(*gbk, kMaxSignatureGbk));
    const auto utf8 = platform::GbkToUtf8(cut);
    if (!utf8)
        return kAccountRefused;
    std::lock_guard lock(m_lock);
    if (!m_db)
        return kAccountServerError;
    const auto row = FindRow(account);
    if (!row || ticket.size() != kTicketChars || row->ticketUntil <= Now() ||
        !SameBytes(Sha256Hex(ticket), row->ticketHash))
        return kAccountRefused;
    CStatement update(m_db, "UPDATE accounts SET signature = ?1 WHERE id = ?2");
    update.Bind(1, *utf8).Bind(2, std::int64_t{row->id});
    if (update.Step() != SQLITE_DONE)
        return kAccountServerError;
    stored = *utf8;
    return kAccountOk;
}

CAccountService::NicknameAnswer CAccountService::SetNickname(DWORD userId, const std::string& typed, int gender)
{
    NicknameAnswer answer;
    const auto refuse = [&answer](std::string text)
    {
        answer.result = kAccountRefused;
        answer.userText = std::move(text);
        return answer;
    };
    const char* refusal = nullptr;
    const std::optional<std::string> checked = platform::KeptNickname(typed, &refusal);
    if (!checked)
        return refuse(refusal);
    const std::string& nickname = *checked;
    if (gender != 0 && gender != 1)
        return refuse("请求无效。");
    std::lock_guard lock(m_lock);
    if (!m_db)
        return answer;
    const std::optional<std::string> ticket = LiveTicketOf(userId);
    if (!ticket)
        return refuse("这个帐号的昵称不能在这里修改。");
    if (ticket->empty())
        return refuse("请先登录大厅，再修改昵称。");
    CStatement update(m_db, "UPDATE accounts SET nickname = ?1, gender = ?2 WHERE id = ?3");
    update.Bind(1, nickname).Bind(2, std::int64_t{gender}).Bind(3, std::int64_t{userId});
    if (update.Step() != SQLITE_DONE)
        return answer;
    answer.result = kAccountOk;
    LAND_LOG(platform::LogLevel::Info, "account", "account id %u changed its nickname", static_cast<unsigned>(userId));
    return answer;
}

PageKeyAnswer CAccountService::PageKey(DWORD userId)
{
    PageKeyAnswer answer;
    answer.isAccount = userId >= kFirstUserId;
    std::lock_guard lock(m_lock);
    if (!m_db)
        return answer;
    const std::optional<std::string> ticket = LiveTicketOf(userId);
    if (!ticket)
        return answer;
    answer.isAccount = true;
    if (!ticket->empty())
        answer.key = PageKeyOf(m_pageSecret, *ticket);
    return answer;
}

std::optional<std::string> CAccountService::LiveTicketOf(DWORD userId)
{
    CStatement s(m_db, "SELECT ticket_until, disabled, ticket_hash FROM accounts WHERE id = ?1");
    s.Bind(1, std::int64_t{userId});
    if (s.Step() != SQLITE_ROW)
        return std::nullopt;
    if (s.Int(1) != 0 || s.Int(0) <= Now())
        return std::string();
    return s.Text(2);
}

bool CAccountService::HasLiveTicket(DWORD userId)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return false;
    const std::optional<std::string> ticket = LiveTicketOf(userId);
    return ticket && !ticket->empty();
}

std::optional<CAccountService::Profile> CAccountService::ProfileOf(DWORD userId)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return std::nullopt;
    CStatement s(m_db, "SELECT nickname, signature, gender, logons FROM accounts WHERE id = ?1");
    s.Bind(1, std::int64_t{userId});
    if (s.Step() != SQLITE_ROW)
        return std::nullopt;
    return Profile{s.Text(0), s.Text(1), static_cast<int>(s.Int(2)), s.Int(3)};
}

TicketAnswer CAccountService::CheckTicket(DWORD userId, const std::string& logonText)
{
    TicketAnswer answer;
    std::lock_guard lock(m_lock);
    if (!m_db)
        return answer;
    // Every id from the first account's up is the service's, taken or not yet: a guest on such
    // an id would hand its friends, chat and totals to the account registered with it later.
    answer.isAccount = userId >= kFirstUserId;
    const std::optional<TicketRow> row = TicketRowOf(userId);
    if (!row || !row->found)
        return answer;
    answer.isAccount = true;
    answer.nickname = row->nickname;
    answer.gender = row->gender;
    answer.valid = !row->disabled && !row->ticketHash.empty() && row->ticketUntil > Now() &&
                   logonText.size() == kTicketChars && SameBytes(Sha256Hex(logonText), row->ticketHash);
    if (row->disabled && logonText.size() == kTicketChars)
    {
        bool storeError = false;
        answer.disabled = FindEndedTicket(userId, Sha256Hex(logonText), &storeError).has_value();
    }
    return answer;
}

} // namespace localserver
