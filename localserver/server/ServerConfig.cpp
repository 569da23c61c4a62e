// Reading the room server's ini file.
#include "localserver/server/ServerConfig.h"

#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

#include <openssl/evp.h>

#include <cctype>
#include <charconv>
#include <filesystem>

namespace localserver
{

namespace
{

// A text whose conversion gives no result becomes an empty string, so the encoding of a name,
// title or nickname never makes the parse fail.
std::string ToGbk(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

// Splits "a,b,c" into at most three parts (the last keeps any further commas).
bool SplitColumn(std::string_view text, Column& out)
{
    const auto first = text.find(',');
    if (first == std::string_view::npos)
        return false;
    const auto second = text.find(',', first + 1);
    if (second == std::string_view::npos)
        return false;
    // Both numbers are parsed as int so that a negative or oversized value is still visible to the
    // range test, before the casts to WORD could wrap it.
    int width = 0;
    int kind = 0;
    const auto a = text.substr(0, first);
    // For "80,3,Name,x" the commas found are at 2 and 4, so this takes one character from offset
    // 3, "3", and the title below becomes "Name,x". from_chars skips no leading blanks, so "80,
    // 3,Name" is refused.
    const auto b = text.substr(first + 1, second - first - 1);
    if (std::from_chars(a.data(), a.data() + a.size(), width).ec != std::errc() ||
        std::from_chars(b.data(), b.data() + b.size(), kind).ec != std::errc() || width < 0 || width > 1000 ||
        kind < 0 || kind > 0xFFFF)
        return false;
    // `out` is written only from here on, after both numbers have passed. The title may be empty:
    // "80,3," is accepted.
    out.width = static_cast<WORD>(width);
    out.kind = static_cast<WORD>(kind);
    out.title = ToGbk(text.substr(second + 1));
    return true;
}

} // namespace

// Returns 64 characters, or an empty string when the digest call fails. ParseServerConfig brings
// ticketSha256 to the same lower-case form, so the two compare as plain strings.
std::string Sha256Hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i)
    {
        // High half first: the byte 0xAF becomes "af".
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

// Builds the settings in a local object and moves it to `out` at the very end, so a failed parse
// leaves the caller's settings as they were. The first bad value ends the parse, with its text in
// `error`.
bool ParseServerConfig(std::string_view text, const std::string& folder, ServerConfig& out,
                       std::string& error)
{
    const platform::IniDocument ini(text);
    ServerConfig c;
    // Reads one number into `value`. A missing or empty key gives `def`, which is not tested
    // against the range; text that does not start with a number, or a value outside `lo`..`hi`
    // (both included), sets `error` and gives false.
    auto number = [&](std::string_view section, std::string_view key, long long def, long long lo,
                      long long hi, long long& value)
    {
        const std::string raw = ini.GetString(section, key, "");
        if (raw.empty())
        {
            value = def;
            return true;
        }
        long long v = 0;
        if (std::from_chars(raw.data(), raw.data() + raw.size(), v).ec != std::errc() || v < lo || v > hi)
        {
            error = "[" + std::string(section) + "] " + std::string(key) + " is out of range: " + raw;
            return false;
        }
        value = v;
        return true;
    };
    long long v = 0;
// The default is whatever the field holds already, so the initializers in the settings structs are
// the defaults of the file's keys. The `return false` leaves ParseServerConfig itself. The cast
// follows the field's type, so the bounds given must fit that type: 0 to 65535 for a WORD, 0 to 1
// for a bool.
#define LS_READ(section, key, field, lo, hi)                                                                 \
    if (!number(section, key, static_cast<long long>(c.field), lo, hi, v))                                   \
        return false;                                                                                        \
    c.field = static_cast<decltype(c.field)>(v);
    LS_READ("room", "id", roomId, 1, 0x7FFFFFFF)
    LS_READ("room", "port", port, 0, 65535)
    LS_READ("room", "tables", tables, 1, 1000)
    LS_READ("room", "kind", roomKind, 0, 0xFFFF)
    LS_READ("room", "serverType", serverType, 0, 0xFFFF)
    LS_READ("room", "options", options, 0, 0xFFFFFFFF)
    LS_READ("room", "gameId", gameId, 0, 0xFFFFFFFF)
    LS_READ("room", "openAccounts", openAccounts, 0, 1)
    LS_READ("room", "startBeans", startBeans, 0, 1000000000000LL)
    LS_READ("room", "chatIntervalMs", chatIntervalMs, 0, 3600000)
    LS_READ("room", "heartbeatMs", heartbeatMs, 100, 3600000)
    LS_READ("room", "deadLinkMs", deadLinkMs, 1000, 36000000)
    LS_READ("room", "logonLimitMs", logonLimitMs, 100, 600000)
    LS_READ("room", "robotWaitMs", robotWaitMs, 0, 3600000)
    LS_READ("room", "maxConnections", maxConnections, 1, 65536)
    LS_READ("room", "gameTasks", gameTasks, 0, 1)
    LS_READ("room", "requestsPerSecond", requestsPerSecond, 0, 1000000)
    LS_READ("room", "requestBurst", requestBurst, 1, 1000000)
    LS_READ("game", "baseScore", game.baseScore, 1, 1000000)
    LS_READ("game", "stepSeconds", game.stepSeconds, 1, 255)
    LS_READ("game", "readySeconds", game.readySeconds, 1, 255)
    LS_READ("game", "trusteeDelaySeconds", game.trusteeDelaySeconds, 0, 255)
    LS_READ("game", "timeoutLimit", game.timeoutLimit, 1, 255)
    LS_READ("game", "doubling", game.doubling, 0, 1)
    LS_READ("game", "robotDelayMs", game.robotDelayMs, 0, 60000)
    LS_READ("game", "dealMs", game.dealMs, 0, 60000)
    // How long a trustee seat's own client gets before the server plays it; by default the
    // trustee delay and two seconds more.
    c.game.trusteeGraceMs = std::uint64_t{c.game.trusteeDelaySeconds} * 1000 + 2000;
    // Must stay after the read of trusteeDelaySeconds, because the value just computed serves as
    // the default: a delay of 5 gives 7000 unless the file names another. The longest delay, 255,
    // gives 257000, still inside this range.
    LS_READ("game", "trusteeGraceMs", game.trusteeGraceMs, 0, 300000)
#undef LS_READ
    c.roomName = ToGbk(ini.GetString("room", "name", "Dou Di Zhu"));
    c.gameProgram = ini.GetString("room", "program", "land");

    // ":memory:" is SQLite's name for a database without a file, so it must not be joined to a
    // folder. Otherwise "totals.sqlite" with the folder "conf" becomes a path inside "conf"; an
    // absolute path, or any path when `folder` is empty, stays as written.
    std::filesystem::path db = ini.GetString("room", "database", "totals.sqlite");
    if (db.string() != ":memory:" && db.is_relative() && !folder.empty())
        db = std::filesystem::path(folder) / db;
    c.databasePath = db.string();

    // Gaps in the numbering are allowed and close up: column1 and column3 alone give two
    // neighbouring columns. Keys above column32 are not read.
    for (int i = 1; i <= 32; ++i)
    {
        const auto raw = ini.Get("columns", "column" + std::to_string(i));
        if (!raw)
            continue;
        Column column;
        if (!SplitColumn(*raw, column))
        {
            error = "[columns] column" + std::to_string(i) + " is not \"width,kind,title\"";
            return false;
        }
        c.columns.push_back(column);
    }

    // A pass of its own, before any account is read: the ticket check in the next loop needs
    // serviceIds settled, wherever the [account] section stands in the file.
    for (const std::string& section : ini.SectionNames())
        if (section == "account")
            c.serviceIds = true;
    for (const std::string& section : ini.SectionNames())
    {
        if (section.rfind("account.", 0) != 0)
            continue;
        // "account." is 8 characters long, so "account.17" leaves "17". The plain [account]
        // section lacks the dot and was skipped above.
        const std::string idText = section.substr(8);
        unsigned long id = 0;
        if (std::from_chars(idText.data(), idText.data() + idText.size(), id).ec != std::errc() || id == 0 ||
            id > 0x7FFFFFFF)
        {
            error = "[" + section + "]: the user id must be a number from 1";
            return false;
        }
        AccountConfig a;
        a.userId = static_cast<DWORD>(id);
        a.nickname = ToGbk(ini.GetString(section, "nickname", "玩家" + idText));
        a.ticketSha256 = ini.GetString(section, "ticketSha256", "");
        // Upper-case digits in the file would otherwise never equal what Sha256Hex returns. The
        // inner cast is needed because tolower is undefined for negative char values.
        for (char& ch : a.ticketSha256)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Without a ticket such an account would be an id any client may take, inside the range
        // whose ids the account service keeps for its own accounts.
        if (c.serviceIds && a.userId >= kFirstServiceUserId && a.ticketSha256.empty())
        {
            error = "[" + section + "]: user ids from " + std::to_string(kFirstServiceUserId) +
                    " up belong to the account service; an account of the file there needs its ticketSha256";
            return false;
        }
        a.isOperator = ini.GetInt(section, "operator", 0) != 0;
        // A missing key counts as 1; every value other than 1 is stored as 0.
        a.gender = static_cast<BYTE>(ini.GetInt(section, "gender", 1) == 1 ? 1 : 0);
        // Kept as a long until the range is tested: cast straight to a BYTE, 256 would turn into
        // 0, the level of a guest.
        const long member = ini.GetInt(section, "member", 1);
        if (member < 0 || member > 255)
        {
            error = "[" + section + "]: member must be a level from 0 to 255";
            return false;
        }
        a.memberLevel = static_cast<BYTE>(member);
        // The number is the key, not its spelling: [account.7] and [account.07] are the same
        // account, and the one handled later replaces the other.
        c.accounts[a.userId] = a;
    }
    out = std::move(c);
    return true;
}

bool IsServiceUserId(const ServerConfig& config, DWORD userId)
{
    // With an [account] section, 100000 gives false, and 100001 gives true until the file gets an
    // [account.100001] section.
    return config.serviceIds && userId >= kFirstServiceUserId && config.accounts.count(userId) == 0;
}

bool LoadServerConfig(const std::string& path, ServerConfig& out, std::string& error)
{
    std::string text;
    if (!platform::ReadFileCapped(path, text, 1 << 20))
    {
        error = "cannot read " + path;
        return false;
    }
    // "conf/room.ini" gives "conf". A bare file name gives an empty folder, and a relative
    // database path then stays relative to the working directory.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return ParseServerConfig(text, folder, out, error);
}

} // namespace localserver
