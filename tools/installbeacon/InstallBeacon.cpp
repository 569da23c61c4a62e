// The install report's steps over the platform layer.
#include "tools/installbeacon/InstallBeacon.h"

#include "platform/FileIo.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace installbeacon
{
namespace
{

// RunInstallBeacon leads the work: LoadInstallId supplies a random id that stays the same between
// runs, HardwareSerial hashes it, ReadTnid takes a number from the start of the lobby
// configuration, and ReportUrl joins them with a salted key into one GET address. An empty address
// means that nothing is sent, but the closing wait still takes place; only a missing id returns
// before it. A failed report is logged and not tried again, and the exit code is 0 on every path.
constexpr const char* kLog = "installbeacon";

std::string Hex(const unsigned char* bytes, std::size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
    {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

bool IsLowerHex(std::string_view text, std::size_t size)
{
    if (text.size() != size)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

int ScanTnid(std::string_view text)
{
    text = text.substr(0, kLobbyConfigScanBytes);
    constexpr std::string_view kOpen = "<tnid value";
    const std::size_t open = text.find(kOpen);
    if (open == std::string_view::npos)
        return 0;
    const std::size_t from = open + kOpen.size();
    const std::size_t close = text.find("/>", from);
    if (close == std::string_view::npos || close - from < 1 || close - from > 29)
        return 0;
    // For <tnid value="37"/> this is ="37". Behind the equals sign the quotes become blanks,
    // strtol skips the first and stops at the second, and the result is 37. Text that is no number
    // gives 0.
    std::string between(text.substr(from, close - from));
    const std::size_t equals = between.find('=');
    if (equals == std::string::npos)
        return 0;
    std::string value = between.substr(equals + 1);
    for (char& c : value)
        if (c == '"')
            c = ' ';
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

int ReadTnid(const std::string& lobbyConfigPath)
{
    // Only the beginning of the file is looked at, however long it is.
    std::ifstream in(lobbyConfigPath, std::ios::binary);
    if (!in)
        return 0;
    std::string text(kLobbyConfigScanBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the stream's fail state, but gcount still tells how much
    // arrived; cutting to it drops the unused zero bytes.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ScanTnid(text);
}

std::string Md5Hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
        return {};
    return Hex(digest, size);
}

std::optional<std::string> LoadInstallId(const std::string& dataFolder)
{
    const std::string path = platform::JoinPath(dataFolder, kInstallIdFile);
    std::string stored;
    if (platform::ReadFileCapped(path, stored, 256))
    {
        // The id is written with a line end, which has to go before the check for exactly 32
        // digits.
        while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r'))
            stored.pop_back();
        if (IsLowerHex(stored, 32))
            return stored;
        LAND_LOG(platform::LogLevel::Warning, kLog, "%s is damaged; a new install id is made", path.c_str());
    }
    unsigned char random[16];
    if (RAND_bytes(random, sizeof random) != 1)
        return std::nullopt;
    const std::string id = Hex(random, sizeof random);
    // The id is returned only once it is stored, so a report never carries an id that the next run
    // could not repeat.
    if (!platform::CreateFolders(dataFolder, 0700) || !platform::WriteFileAtomic(path, id + "\n", 0600))
    {
        LAND_LOG(platform::LogLevel::Warning, kLog, "the install id cannot be kept in %s", path.c_str());
        return std::nullopt;
    }
    return id;
}

std::string HardwareSerial(const std::string& installId)
{
    return Md5Hex(installId);
}

std::string ReportKey(int tnid, const std::string& hwsn, const std::string& salt)
{
    // The parts are joined without separators, so their order and the plain decimal form of tnid
    // are part of the key: 37 gives "37", then the 32 digits of hwsn, then the salt.
    return Md5Hex(std::to_string(tnid) + hwsn + salt);
}

std::string ReportUrl(const ReportSettings& settings, int tnid, const std::string& hwsn)
{
    // The query is appended below, so an address that already has one, or a fragment, is refused;
    // blanks and line ends do not belong in a request address.
    if (settings.salt.empty() || !settings.url.starts_with("https://") ||
        settings.url.find_first_of("?# \t\r\n") != std::string::npos)
        return {};
    const std::string url = settings.url + "?tnid=" + std::to_string(tnid) + "&hwsn=" + hwsn +
                            "&key=" + ReportKey(tnid, hwsn, settings.salt);
    // An address that is too long is dropped whole, since cutting it would take digits off the key
    // at its end. Exactly 499 characters still pass.
    return url.size() <= kMaxReportUrl ? url : std::string();
}

int RunInstallBeacon(const BeaconOptions& options)
{
    const std::optional<std::string> id = LoadInstallId(options.dataFolder);
    if (!id)
        return 0; // without a kept id every run would count as a new installation
    const int tnid = ReadTnid(options.lobbyConfigPath);
    const std::string url = ReportUrl(options.report, tnid, HardwareSerial(*id));
    if (url.empty())
        LAND_LOG(platform::LogLevel::Info, kLog, "no https report address or salt configured: nothing sent");
    else if (!(options.send ? options.send(url, options.report.pinSha256) : SendReport(url, options.report.pinSha256)))
        LAND_LOG(platform::LogLevel::Info, kLog, "the report did not reach the server");
    const auto end = options.clock->Now() + kEndWait;
    while (options.clock->Now() < end)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - options.clock->Now());
        // The cast drops parts of a millisecond, so with 0.4 ms left the step would be 0; the
        // added millisecond keeps the loop moving. The clock is read again each round, so a
        // replacement pause has to move that clock forward or the loop does not end.
        const auto step = std::min(left, std::chrono::milliseconds(100)) + std::chrono::milliseconds(1);
        if (options.pause)
            options.pause(step);
        else
            std::this_thread::sleep_for(step);
    }
    return 0;
}

bool SendReport(const std::string& url, const std::string& pinSha256)
{
    if (!url.starts_with("https://"))
        return false;
    platform::HttpOptions o;
    o.connectTimeout = std::chrono::seconds(10);
    o.stallTimeout = std::chrono::seconds(10);
    o.totalTimeout = std::chrono::seconds(10);
    o.maxBodyBytes = 64 * 1024;
    o.maxRedirects = 0;
    // Error statuses are judged in the return line instead, so a 404 counts as not delivered
    // there.
    o.failOnErrorStatus = false;
    o.userAgent = "Agent" + std::to_string(platform::SteadyClock::Instance().NowMs());
    o.headers = {"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache"};
    // A self-signed report server is trusted through its key's pin; others through the CAs.
    o.pinSha256 = pinSha256;
    const platform::HttpResponse response = platform::HttpGet(url, o);
    if (!response.Ok())
        LAND_LOG(platform::LogLevel::Info, kLog, "report GET failed: %s %s", platform::HttpErrorName(response.error),
                 response.message.c_str());
    return response.Ok() && response.head.status < 400;
}

} // namespace installbeacon
