/*
 * Turns the messenger's outside data into checked values and back: start arguments, command and
 * chat records, the colour and log-in files and the server setting. The functions share no state,
 * so each result depends on its arguments, the files, the clock or random bytes. Readers check
 * sizes before they use a length taken from the data, and report bad input as an empty optional,
 * false or a default. Both file writers go through WriteWhole, and a remembered password passes
 * through HexKey and then Seal on saving, or Open on loading. Record offsets are fixed numbers
 * shared by each writer and its reader, so both must change together.
 */
#include "messenger/MessengerCore.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <algorithm>
#include <iterator>

namespace messenger
{
namespace
{

// Decimal digits at the start (after blanks and a sign) as the C library reads them; 0 otherwise.
long long Decimal(const std::string& text)
{
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // An end pointer that has not moved means no digits were found. Trailing text is ignored, so
    // "12abc" gives 12, and values too large for long long stop at its limit.
    return end == text.c_str() ? 0 : v;
}

// Replaces from left to right in place. `from` must not be empty, since an empty text is found at
// every position and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos)
    {
        text.replace(pos, from.size(), to);
        // Continuing behind the inserted text keeps a replacement that contains `from` from being
        // replaced again.
        pos += to.size();
    }
}

// The installation's key: 64 hexadecimal characters are its 32 bytes; any other key text (a
// key setting of the account history) is hashed to 32 bytes. An empty text is no key.
bool HexKey(const std::string& hex, std::uint8_t (&key)[32])
{
    if (hex.empty())
        return false;
    bool isHex = hex.size() == 64;
    for (std::size_t i = 0; isHex && i < 32; ++i)
    {
        unsigned v = 0;
        const char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        // The digit test comes first because sscanf alone would also take pairs such as " 5" or
        // "+5" as numbers.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])) ||
            std::sscanf(pair, "%2x", &v) != 1)
            isHex = false;
        key[i] = static_cast<std::uint8_t>(v);
    }
    if (isHex)
        return true;
    unsigned length = 0;
    // The digest overwrites the whole key, including bytes the loop stored before it met a
    // character that is not hexadecimal.
    return EVP_Digest(hex.data(), hex.size(), key, &length, EVP_sha256(), nullptr) == 1 && length == 32;
}

constexpr std::size_t kNonce = 12, kTag = 16;

// Lays the result out as nonce, ciphertext, tag. GCM ciphertext is as long as the clear text, so
// an 8-byte password gives 12 + 8 + 16 = 36 bytes with the tag at offset 20.
std::optional<std::vector<std::uint8_t>> Seal(const std::string& clear, const std::uint8_t (&key)[32])
{
    std::vector<std::uint8_t> out(kNonce + clear.size() + kTag);
    // Each call draws a fresh nonce, because GCM loses its protection when a nonce repeats under
    // one key. It is stored in front since Open needs the same one.
    if (RAND_bytes(out.data(), kNonce) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, out.data()) == 1 &&
                    EVP_EncryptUpdate(ctx, out.data() + kNonce, &n, reinterpret_cast<const unsigned char*>(clear.data()),
                                      static_cast<int>(clear.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, out.data() + kNonce + n, &m) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTag, out.data() + kNonce + clear.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? std::optional(out) : std::nullopt;
}

// Reverses Seal. Exactly 28 bytes is valid input and stands for an empty text.
std::optional<std::string> Open(std::span<const std::uint8_t> sealed, const std::uint8_t (&key)[32])
{
    if (sealed.size() < kNonce + kTag)
        return std::nullopt;
    const std::size_t length = sealed.size() - kNonce - kTag;
    std::string clear(length, '\0');
    std::uint8_t tag[kTag];
    std::memcpy(tag, sealed.data() + kNonce + length, kTag);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    // The tag has to be set before the final call, which is where GCM compares it. Until that
    // succeeds the decrypted bytes are unverified, so a wrong key or a changed byte yields nothing
    // rather than garbage.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, sealed.data()) == 1 &&
                    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(clear.data()), &n,
                                      sealed.data() + kNonce, static_cast<int>(length)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
                    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(clear.data()) + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    return clear;
}

// Writes a neighbouring ".new" file, syncs it and renames it over the target, so a reader meets
// either the old content or the complete new one. A short write counts as failure and leaves the
// target as it was.
bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0)
    {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool ParseStartArguments(const std::vector<std::string>& tokens, NuvoletStartInfo& out)
{
    // Resetting first means a refused command line leaves `started` false and no values from an
    // earlier call.
    out = NuvoletStartInfo{};
    if (tokens.size() != 4 || tokens[2].size() > 32)
        return false;
    out.userId = static_cast<DWORD>(Decimal(tokens[1]));
    // At most 32 bytes go into the 33-byte field, so the zero from the reset still terminates the
    // token.
    std::memcpy(out.token, tokens[2].data(), tokens[2].size());
    const long long pid = Decimal(tokens[3]);
    // A process id outside 1 to 0x7FFFFFFF becomes 0 instead of being narrowed into some other
    // process's id.
    out.parentPid = pid > 0 && pid <= 0x7FFFFFFF ? static_cast<int>(pid) : 0;
    out.started = true;
    return true;
}

// The command is at offset 8, the length at 12 and the data at 16. Since 16 + 2000 is the record
// size of 2016, an accepted length cannot run past the record.
std::optional<IMCommand> ReadCommandRecord(std::span<const std::uint8_t> record)
{
    if (record.size() < kCommandRecordSize)
        return std::nullopt;
    platform::ByteReader r(record);
    std::int32_t command = 0, length = 0;
    r.Skip(8);
    r.ReadI32LE(command);
    r.ReadI32LE(length);
    if (!r.Ok() || length < 0 || static_cast<std::size_t>(length) > kCommandDataMax)
        return std::nullopt;
    IMCommand out;
    out.command = command;
    out.data.assign(record.begin() + 16, record.begin() + 16 + length);
    return out;
}

std::optional<DWORD> ReadCommandValue(const IMCommand& command)
{
    platform::ByteReader r(command.data.data(), command.data.size());
    DWORD v = 0;
    if (!r.ReadU32LE(v))
        return std::nullopt;
    return v;
}

// The data holds the user id at 0, the sex at 4, the nickname field at 8 and the text from 40. The
// first two are required; a shortened nickname field is still read, but then `text` stays empty.
std::optional<GameMateCommand> ReadGameMateCommand(const IMCommand& command)
{
    platform::ByteReader r(command.data.data(), command.data.size());
    GameMateCommand out;
    DWORD male = 0;
    if (!r.ReadU32LE(out.userId) || !r.ReadU32LE(male))
        return std::nullopt;
    out.male = male != 0;
    const std::size_t nameField = std::min<std::size_t>(32, r.Remaining());
    (void)r.ReadFixedString(out.nickname, nameField);
    // A full name field proves that the data has at least 40 bytes, so the subtraction below
    // cannot wrap.
    if (nameField == 32)
    {
        const auto* rest = reinterpret_cast<const char*>(command.data.data()) + 40;
        out.text.assign(rest, strnlen(rest, command.data.size() - 40));
    }
    return out;
}

std::vector<std::uint8_t> MakeCommandRecord(int command, std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> record(kCommandRecordSize, 0);
    platform::ByteWriter w(record.data() + 8, 8);
    w.WriteI32LE(command);
    w.WriteI32LE(static_cast<std::int32_t>(data.size()));
    // The copy is capped but the length field keeps the real size, so ReadCommandRecord refuses a
    // record made from more than 2000 bytes.
    if (!data.empty())
        std::memcpy(record.data() + 16, data.data(), std::min(data.size(), kCommandDataMax));
    return record;
}

tagNuvoletLogon MakeLogon(const NuvoletStartInfo& info)
{
    tagNuvoletLogon logon{};
    // The destination's size sets the copy length, so that field must not be larger than the 33
    // bytes of `info.token`.
    std::memcpy(logon.token, info.token, sizeof logon.token);
    logon.userId = info.userId;
    return logon;
}

std::vector<std::uint8_t> MakeChatRecord(DWORD self, DWORD peer, DWORD colour, const std::string& text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), kNuvoletChatTextMax);
    // The text starts at 36, which leaves four zero bytes behind it. A 5-byte text gives 45 bytes:
    // length at 32, text at 36 to 40, zeros at 41 to 44.
    std::vector<std::uint8_t> record(40 + n, 0);
    platform::ByteWriter w(record.data(), record.size());
    w.WriteU32LE(3);
    w.WriteU32LE(self);
    w.WriteU32LE(peer);
    w.WriteU32LE(colour);
    w.WriteU32LE(1);
    std::memset(record.data() + 20, 0, 12);
    platform::ByteWriter len(record.data() + 32, 4);
    len.WriteU32LE(static_cast<std::uint32_t>(n));
    std::memcpy(record.data() + 36, text.data(), n);
    return record;
}

std::optional<ChatView> ReadChatRecord(std::span<const std::uint8_t> record)
{
    platform::ByteReader r(record);
    ChatView v;
    DWORD length = 0;
    r.ReadU32LE(v.kind);
    r.ReadU32LE(v.sender);
    r.ReadU32LE(v.receiver);
    r.ReadU32LE(v.colour);
    r.Skip(16);
    if (!r.ReadU32LE(length))
        return std::nullopt;
    // A long text is cut, while a false length is refused: 1500 bytes that are really present give
    // the first 1023, but a length of 50 with 40 bytes left gives nothing.
    const std::size_t n = std::min<std::size_t>(std::min<std::size_t>(length, 1023), r.Remaining());
    if (length > r.Remaining())
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(record.data()) + 36;
    v.text.assign(text, strnlen(text, n));
    return v;
}

std::string FormatChatLine(DWORD colour, const std::string& name, int style, const std::string& htmlText,
                           const std::string& emotionFolder)
{
    const char* kind = style == 0 ? "gm" : style == 1 ? "user" : style == 2 ? "me" : nullptr;
    if (!kind)
        return {};
    std::string text = htmlText;
    // The pictures are inserted as markup, which is why `htmlText` has to be escaped before this
    // call and not after it.
    for (int k = 1; k <= 38; ++k)
    {
        char code[16], picture[64];
        std::snprintf(code, sizeof code, "/:%02d", k);
        std::snprintf(picture, sizeof picture, "/%02d.gif\" />", k);
        ReplaceAll(text, code, "<img src=\"" + emotionFolder + picture);
    }
    // The pair goes first, otherwise one Windows line break would become two <br>.
    ReplaceAll(text, "\r\n", "<br>");
    ReplaceAll(text, "\r", "<br>");
    ReplaceAll(text, "\n", "<br>");
    char colourText[8];
    // Red is the lowest byte of the colour, so 0x000000FF becomes #FF0000.
    std::snprintf(colourText, sizeof colourText, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    std::string safeName = EscapeAngles(name);
    ReplaceAll(safeName, "\"", "&quot;");
    return std::string("<dl><dt class=\"") + kind + "\">" + safeName + ":</dt><dd style=\"color:" + colourText +
           "\">" + text + "</dd></dl>";
}

std::string TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "  %02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

DWORD ReadColourFile(const std::string& folder)
{
    std::ifstream in(platform::JoinPath(folder, "color.mi"), std::ios::binary);
    if (!in)
        return 0;
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != 4)
        return 0;
    DWORD v = 0;
    platform::ByteReader r(bytes.data(), bytes.size());
    r.ReadU32LE(v);
    return v;
}

bool WriteColourFile(const std::string& folder, DWORD colour)
{
    std::vector<std::uint8_t> bytes(4);
    platform::ByteWriter w(bytes.data(), 4);
    w.WriteU32LE(colour);
    return WriteWhole(platform::JoinPath(folder, "color.mi"), bytes);
}

std::optional<SavedLogin> ReadSavedLogin(const std::string& path, const std::string& keyHex)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 68 bytes are the fixed head; the sealed form adds a 4-byte length and at most 1024 sealed
    // bytes, which is room for a password of 996 bytes after nonce and tag.
    if (bytes.size() < 68 || bytes.size() > 68 + 4 + 1024)
        return std::nullopt;
    platform::ByteReader r(bytes.data(), bytes.size());
    SavedLogin out;
    std::string clear;
    std::int32_t remember = 0;
    r.ReadFixedString(out.account, 32);
    r.ReadFixedString(clear, 32);
    r.ReadI32LE(remember);
    out.remember = remember != 0;
    out.account.resize(platform::GbkCutLength(out.account, 30));
    // The 68 zero bytes written when `remember` is off also arrive here, and give an empty log-in
    // with `remember` false rather than nothing.
    if (bytes.size() == 68)
    {
        // The old clear form; the next save seals it.
        out.password = clear;
        return out;
    }
    DWORD n = 0;
    if (!r.ReadU32LE(n) || n != r.Remaining())
        return std::nullopt;
    std::uint8_t key[32];
    if (!HexKey(keyHex, key))
        return std::nullopt;
    const auto opened = Open(std::span(bytes).subspan(72), key);
    // Wiped before the result is tested, so the key leaves the stack on failure too. Unlike a
    // plain memset, this call is not optimised away.
    OPENSSL_cleanse(key, sizeof key);
    if (!opened)
        return std::nullopt;
    out.password = *opened;
    return out;
}

bool WriteSavedLogin(const std::string& path, const SavedLogin& login, const std::string& keyHex)
{
    std::vector<std::uint8_t> bytes(68, 0);
    if (!login.remember)
        return WriteWhole(path, bytes);
    std::uint8_t key[32];
    if (!HexKey(keyHex, key))
        return false;
    const auto sealed = Seal(login.password, key);
    OPENSSL_cleanse(key, sizeof key);
    if (!sealed)
        return false;
    // At most 30 bytes, never half a double-byte character.
    std::memcpy(bytes.data(), login.account.data(), platform::GbkCutLength(login.account, 30));
    // Lowest byte of the little-endian flag at 64. The old clear password field at 32 to 63 stays
    // zero.
    bytes[64] = 1;
    const DWORD n = static_cast<DWORD>(sealed->size());
    // Low byte first, as ReadSavedLogin expects: 36 sealed bytes are stored as 24 00 00 00 in
    // hexadecimal.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    bytes.insert(bytes.end(), sealed->begin(), sealed->end());
    return WriteWhole(path, bytes);
}

void ReadServerSetting(const std::vector<std::string>& paths, std::string& address, WORD& port)
{
    address.clear();
    port = 0;
    for (const std::string& path : paths)
    {
        const auto ini = platform::LoadIniFile(path);
        if (!ini || ini->GetInt("server", "count", 0) <= 0)
            continue;
        const int filePort = ini->GetInt("server", "port", 80);
        // Checked before narrowing to WORD, where 65616 would turn into 80. Skipping here keeps
        // the address and port of an earlier file together.
        if (filePort < 1 || filePort > 65535)
        {
            LAND_LOG(platform::LogLevel::Warning, "messenger", "%s: server port %d is out of range", path.c_str(),
                     filePort);
            continue;
        }
        address = ini->GetString("server", "ip", "");
        if (address.size() > 31)
            address.resize(31);
        port = static_cast<WORD>(filePort);
    }
}

} // namespace messenger
