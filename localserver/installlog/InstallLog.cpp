// The install log over SQLite and its page.
#include "localserver/installlog/InstallLog.h"

#include "localserver/web/ServerSecret.h"
#include "localserver/web/WebServer.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace localserver
{
namespace
{

// Keeps one SQLite row per (tnid, hwsn) pair that has reported, and answers the page that takes
// the reports. At start-up AttachInstallLog settles the salt, opens the database and registers a
// handler holding a plain pointer to the log. For a request, AnswerInstallReport checks the form
// of the values, then the key, and calls Record when both hold. The connection and its prepared
// statements are shared by the web workers, so Open, Record, Find and CountInstallations each hold
// m_lock throughout. Once Open has returned, these handles are either all set or all null.
constexpr const char* kLog = "installlog";

// Writes each digest byte as two digits, high half first: 0x4f gives '4' (0x4f >> 4 is 4), then
// 'f' (0x4f & 15 is 15). The 16 bytes of an MD5 become 32 lower-case characters, so a report's key
// in capitals does not match.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
        return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i)
    {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

// Capitals are refused, not folded: the text goes into the MD5 and the row key as it stands, where
// another case would make another installation.
bool IsLowerHex32(const std::string& text)
{
    if (text.size() != 32)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// A decimal int as the client writes it with "%d": an optional '-', then 1 to 10 digits.
std::optional<int> ReadTnid(const std::string& text)
{
    const std::size_t digits = text.starts_with('-') ? 1 : 0;
    // A lone "-" fails the first test, its size 1 being equal to `digits`. "2147483648" passes
    // here with ten digits and is refused by the INT_MAX test below.
    if (text.size() <= digits || text.size() - digits > 10 ||
        text.find_first_not_of("0123456789", digits) != std::string::npos)
        return std::nullopt;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

CInstallLog::~CInstallLog()
{
    Close();
}

// Takes no lock itself, because Open calls it with m_lock held and a std::mutex cannot be locked
// twice by one thread. Null handles are accepted, so it also clears up after a half-finished Open.
void CInstallLog::Close()
{
    for (sqlite3_stmt** s : {&m_record, &m_find, &m_count})
    {
        // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while one is
        // still alive.
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

bool CInstallLog::Open(const std::string& path, std::string& error)
{
    std::lock_guard lock(m_lock);
    Close();
    // SQLite's own connection mutex is left out because m_lock already admits one thread at a
    // time.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
    {
        // A failed open usually still yields a connection, which holds the message and has to be
        // closed. The text is therefore built before Close.
        error = "cannot open " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        Close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    const char* schema = "CREATE TABLE IF NOT EXISTS installs ("
                         " tnid INTEGER NOT NULL, hwsn TEXT NOT NULL,"
                         " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, count INTEGER NOT NULL,"
                         " PRIMARY KEY (tnid, hwsn))";
    // In the first statement ?3 fills both times of a new row. On a conflict first_seen stays:
    // reports at 1000 and 1500 leave first_seen 1000, last_seen 1500 and count 2.
    const struct
    {
        sqlite3_stmt** statement;
        const char* sql;
    } statements[] = {
        {&m_record, "INSERT INTO installs (tnid, hwsn, first_seen, last_seen, count) VALUES (?1, ?2, ?3, ?3, 1)"
                    " ON CONFLICT (tnid, hwsn) DO UPDATE SET last_seen = excluded.last_seen, count = count + 1"},
        {&m_find, "SELECT first_seen, last_seen, count FROM installs WHERE tnid = ?1 AND hwsn = ?2"},
        {&m_count, "SELECT count(*) FROM installs"},
    };
    // The table must exist before statements that name it can be prepared. After a failure the &&
    // skips the remaining calls, so sqlite3_errmsg still describes the one that failed.
    bool ok = sqlite3_exec(m_db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const auto& s : statements)
        ok = ok && sqlite3_prepare_v2(m_db, s.sql, -1, s.statement, nullptr) == SQLITE_OK;
    if (!ok)
    {
        error = "cannot prepare " + path + ": " + sqlite3_errmsg(m_db);
        Close();
    }
    return ok;
}

bool CInstallLog::Record(int tnid, const std::string& hwsn, std::int64_t now)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return false;
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    sqlite3_reset(m_record);
    sqlite3_bind_int(m_record, 1, tnid);
    sqlite3_bind_text(m_record, 2, hwsn.data(), static_cast<int>(hwsn.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(m_record, 3, now);
    const bool ok = sqlite3_step(m_record) == SQLITE_DONE;
    if (!ok)
        LAND_LOG(platform::LogLevel::Error, kLog, "cannot record an installation: %s", sqlite3_errmsg(m_db));
    // Ends the statement's run so that it holds no lock on the file between calls.
    sqlite3_reset(m_record);
    return ok;
}

std::optional<InstallRecord> CInstallLog::Find(int tnid, const std::string& hwsn)
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return std::nullopt;
    sqlite3_reset(m_find);
    sqlite3_bind_int(m_find, 1, tnid);
    sqlite3_bind_text(m_find, 2, hwsn.data(), static_cast<int>(hwsn.size()), SQLITE_TRANSIENT);
    std::optional<InstallRecord> found;
    // The pair is the primary key, so one step finds the row or nothing. The columns are copied
    // out before the reset ends the row.
    if (sqlite3_step(m_find) == SQLITE_ROW)
        found = InstallRecord{tnid, hwsn, sqlite3_column_int64(m_find, 0), sqlite3_column_int64(m_find, 1),
                              sqlite3_column_int64(m_find, 2)};
    sqlite3_reset(m_find);
    return found;
}

std::int64_t CInstallLog::CountInstallations()
{
    std::lock_guard lock(m_lock);
    if (!m_db)
        return 0;
    sqlite3_reset(m_count);
    const std::int64_t n = sqlite3_step(m_count) == SQLITE_ROW ? sqlite3_column_int64(m_count, 0) : 0;
    sqlite3_reset(m_count);
    return n;
}

WebResponse AnswerInstallReport(CInstallLog& log, const std::string& salt, const WebRequest& request,
                                std::int64_t now)
{
    const std::string* tnidText = request.Param("tnid");
    const std::string* hwsn = request.Param("hwsn");
    const std::string* key = request.Param("key");
    const std::optional<int> tnid = tnidText ? ReadTnid(*tnidText) : std::nullopt;
    if (request.method != "GET" || !tnid || !hwsn || !IsLowerHex32(*hwsn) || !key)
        return WebResponse::Html("bad report", 400);
    // The number is printed afresh, so tnid "0012" is hashed and stored as 12. A client has to
    // build its key from the plain decimal form.
    const std::string expected = Md5Hex(std::to_string(*tnid) + *hwsn + salt);
    // The sizes are compared first because CRYPTO_memcmp reads the same length from both sides. An
    // empty salt refuses every key, since anyone could then compute one.
    if (salt.empty() || key->size() != expected.size() ||
        CRYPTO_memcmp(key->data(), expected.data(), expected.size()) != 0)
        return WebResponse::Html("wrong key", 403);
    if (!log.Record(*tnid, *hwsn, now))
        return WebResponse::Html("not recorded", 500);
    return WebResponse::Html("ok");
}

bool LoadReportSalt(const std::string& configPath, const std::string& dataFolder, std::string& salt,
                    std::string& error)
{
    salt = platform::ProfileGetString(configPath, "report", "salt", "");
    if (!salt.empty())
        return true;
    return LoadOrMakeSecret(platform::JoinPath(dataFolder, "installlog-salt"), 19, salt, error);
}

bool AttachInstallLog(CWebServer& web, const std::string& configPath, const std::string& dataFolder,
                      std::unique_ptr<CInstallLog>& log, std::string& error)
{
    std::string salt;
    if (!LoadReportSalt(configPath, dataFolder, salt, error))
        return false;
    auto opened = std::make_unique<CInstallLog>();
    if (!opened->Open(platform::JoinPath(dataFolder, "installs.sqlite"), error))
        return false;
    CInstallLog* raw = opened.get();
    // The handler keeps its own copy of the salt but only borrows the log. Moving the unique_ptr
    // below leaves the object where it is, so `raw` stays valid as long as the caller keeps `log`.
    if (!web.RegisterPath("/installlog.asp", [raw, salt](const WebRequest& request) {
            return AnswerInstallReport(*raw, salt, request, static_cast<std::int64_t>(std::time(nullptr)));
        }))
    {
        error = "/installlog.asp is taken";
        return false;
    }
    log = std::move(opened);
    return true;
}

} // namespace localserver
