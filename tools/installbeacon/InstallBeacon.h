// The install report: tells the report server once per run that an installation exists, with a
// random install id kept by the user and no personal data.
#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace installbeacon
{

inline constexpr std::size_t kLobbyConfigScanBytes = 4096; // bytes of lobbyconfig.xml looked at
inline constexpr std::size_t kMaxReportUrl = 499;          // the whole report address
inline constexpr char kInstallIdFile[] = "installid";      // in the user's data folder, mode 0600
inline constexpr std::chrono::milliseconds kEndWait{5000}; // the wait before the program ends

// The tnid of a lobbyconfig.xml text: what follows "<tnid value" up to the next "/>" must be 1 to
// 29 characters; behind its first '=', with quotes read as blanks, it is a decimal number. 0
// when anything is missing.
[[nodiscard]] int ScanTnid(std::string_view text);
// ScanTnid over the first 4,096 bytes of the file; 0 when it cannot be read.
[[nodiscard]] int ReadTnid(const std::string& lobbyConfigPath);

// MD5 of `text` as 32 lower-case hexadecimal digits.
[[nodiscard]] std::string Md5Hex(std::string_view text);

// The installation's id: 32 lower-case hexadecimal digits of 128 random bits, made at the first
// run and kept in "<dataFolder>/installid" (mode 0600; the folder is made 0700). Nothing when it
// can be neither read nor made.
[[nodiscard]] std::optional<std::string> LoadInstallId(const std::string& dataFolder);

// hwsn: MD5 of the install id text.
[[nodiscard]] std::string HardwareSerial(const std::string& installId);
// key: MD5 of the text "%d%s%s" of tnid, hwsn and the salt.
[[nodiscard]] std::string ReportKey(int tnid, const std::string& hwsn, const std::string& salt);

// Where and how the report goes: `cfg` [report] url and salt, [account] pinSha256.
struct ReportSettings
{
    std::string url;       // the report page, https only ("https://host:port/installlog.asp")
    std::string salt;      // shared with the report server
    std::string pinSha256; // the server key's pin
};

// "<url>?tnid=%d&hwsn=%s&key=%s"; empty when the url is not an https address without a query,
// the salt is empty, or the address would be longer than kMaxReportUrl.
[[nodiscard]] std::string ReportUrl(const ReportSettings& settings, int tnid, const std::string& hwsn);

struct BeaconOptions
{
    ReportSettings report;
    std::string lobbyConfigPath; // lobbyconfig.xml in the program folder
    std::string dataFolder;      // the user's data folder, keeping the install id
    const platform::IClock* clock = &platform::SteadyClock::Instance();
    std::function<void(std::chrono::milliseconds)> pause; // sleeps; empty: the real sleep
    // Sends the GET to the address with the pin; empty: SendReport.
    std::function<bool(const std::string& url, const std::string& pinSha256)> send;
};

// One report: reads tnid and the install id, sends the GET when the settings allow it, waits
// five seconds on the clock and returns the exit code (always 0; failures are logged).
[[nodiscard]] int RunInstallBeacon(const BeaconOptions& options);

// The real GET: https only, 10-second bounds, the answer (64 KiB at most) read and dropped.
[[nodiscard]] bool SendReport(const std::string& url, const std::string& pinSha256);

} // namespace installbeacon
