// CInstallLog: the installations the install report has announced, and the "/installlog.asp" page
// of the HTTPS side that records them.
#pragma once

#include "localserver/web/WebPages.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace localserver
{

// One installation as kept: nothing else is stored, no address.
struct InstallRecord
{
    int tnid = 0;
    std::string hwsn;            // 32 lower-case hexadecimal digits
    std::int64_t firstSeen = 0;  // seconds since the epoch
    std::int64_t lastSeen = 0;   // seconds since the epoch
    std::int64_t count = 0;      // reports received
};

// The installations in an SQLite file, (tnid, hwsn) as the key. Every statement is prepared once
// with bound parameters. Thread-safe (the HTTPS side calls it from several workers).
class CInstallLog
{
public:
    CInstallLog() = default;
    ~CInstallLog();
    CInstallLog(const CInstallLog&) = delete;
    CInstallLog& operator=(const CInstallLog&) = delete;

    // Opens or creates the file (":memory:" for one in memory). False with a text.
    [[nodiscard]] bool Open(const std::string& path, std::string& error);
    // Counts one report of the installation at `now`: a new row, or last seen and count updated.
    [[nodiscard]] bool Record(int tnid, const std::string& hwsn, std::int64_t now);
    [[nodiscard]] std::optional<InstallRecord> Find(int tnid, const std::string& hwsn);
    // How many installations are kept.
    [[nodiscard]] std::int64_t CountInstallations();

private:
    void Close();

    std::mutex m_lock;                // guards everything below
    sqlite3* m_db = nullptr;          // the open file
    sqlite3_stmt* m_record = nullptr; // INSERT ... ON CONFLICT DO UPDATE
    sqlite3_stmt* m_find = nullptr;   // SELECT by key
    sqlite3_stmt* m_count = nullptr;  // SELECT count(*)
};

// Answers "GET /installlog.asp?tnid=%d&hwsn=%s&key=%s": tnid a decimal number, hwsn 32 hexadecimal
// digits, key the MD5 of "%d%s%s" (tnid, hwsn, `salt`). 400 for a malformed request, 403 for a
// wrong key, 500 when the log cannot be written, else 200 and the report is counted at `now`.
[[nodiscard]] WebResponse AnswerInstallReport(CInstallLog& log, const std::string& salt, const WebRequest& request,
                                              std::int64_t now);

class CWebServer;

// The install report's salt: [report] salt of the ini file at `configPath`, or, when that is
// empty, the one kept in "<dataFolder>/installlog-salt" (made at the first call, 19 random
// letters and digits, mode 0600). The client configuration writer hands the same text to the
// clients as their [report] salt. False with a text when none can be had.
[[nodiscard]] bool LoadReportSalt(const std::string& configPath, const std::string& dataFolder, std::string& salt,
                                  std::string& error);

// Serves "/installlog.asp" on `web` into "<dataFolder>/installs.sqlite", with LoadReportSalt's
// salt. `log` receives the opened log, which must outlive the server's requests. False with a
// text when the salt or the log cannot be had.
[[nodiscard]] bool AttachInstallLog(CWebServer& web, const std::string& configPath, const std::string& dataFolder,
                                    std::unique_ptr<CInstallLog>& log, std::string& error);

} // namespace localserver
