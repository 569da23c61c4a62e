// The account history's per-installation key.
#include "stores/pranvel/HistoryKey.h"

#include "stores/pranvel/PranvelImpl.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <libsecret/secret.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pranvel
{
namespace
{

// Finds the key text for the account history, trying its sources in a fixed order.
// ResolveHistoryKey asks the setting, the Secret Service and the key file in turn and stops at the
// first usable key, making one when none exists. A made key is 32 raw bytes in the key file and 64
// hexadecimal characters elsewhere. A key file that exists but cannot be used is never replaced by
// a new one.
constexpr std::size_t kKeyBytes = 32;

// Lookup and store must share this schema and its attribute, or a stored key would not be found
// again. The value-initialised struct leaves the entry after "kind" empty, which ends the list for
// libsecret.
const SecretSchema* Schema()
{
    static const SecretSchema schema = []
    {
        SecretSchema s{};
        s.name = "org.cardplatform.Pranvel";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Gives two characters a byte, high half first: 0x3F becomes "3f", and 32 bytes become 64
// characters.
std::string Hex(const unsigned char* bytes, std::size_t size)
{
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
        out += {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
    return out;
}

bool IsMadeKey(const std::string& key)
{
    return key.size() == kKeyBytes * 2 &&
           key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The key file's bytes as a key; nothing when it is missing, unreadable or of another size.
std::optional<std::string> ReadKeyFile(const std::string& path, bool& exists)
{
    exists = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    exists = true;
    // One byte more than a key is asked for, so a longer file reads as 33 bytes and fails the size
    // check instead of passing as cut.
    unsigned char bytes[kKeyBytes + 1];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    if (n != static_cast<ssize_t>(kKeyBytes))
    {
        LAND_LOG(platform::LogLevel::Error, "pranvel", "the key file %s is not %zu bytes; it is left alone",
                 path.c_str(), kKeyBytes);
        return std::nullopt;
    }
    return Hex(bytes, kKeyBytes);
}

// Makes the key file with new random bytes; the key, or nothing. Another process that made it
// first wins (its key is read).
std::optional<std::string> MakeKeyFile(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !platform::CreateFolders(path.substr(0, slash), 0700))
        return std::nullopt;
    unsigned char bytes[kKeyBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return std::nullopt;
    // O_EXCL lets one process alone make the file; another gets EEXIST and reads the key already
    // there, so that both use the same one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        bool exists = false;
        return errno == EEXIST ? ReadKeyFile(path, exists) : std::nullopt;
    }
    const bool written = ::write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file would be refused for its size on every later read, so it is removed.
    // The sync comes before the key is handed out, so that no history is encrypted with a key that
    // did not reach the disk.
    if (!written || !synced)
    {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return Hex(bytes, kKeyBytes);
}

} // namespace

HistoryKeySources HistoryKeySourcesOfUser()
{
    HistoryKeySources sources;
    sources.settingsPath = SettingsPath();
    sources.keyFilePath = platform::JoinPath(platform::FoldersOf(platform::Edition::Corvessa).config, "historykey");
    return sources;
}

std::optional<std::string> SecretServiceLookup()
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "kind", "historykey", nullptr);
    if (error)
    {
        LAND_LOG(platform::LogLevel::Info, "pranvel", "no Secret Service: %s", error->message);
        g_error_free(error);
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt;
    std::string key = secret;
    secret_password_free(secret);
    return key;
}

bool SecretServiceStore(const std::string& key)
{
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Card platform account history key",
                                                       key.c_str(), nullptr, &error, "kind", "historykey", nullptr);
    if (error)
    {
        LAND_LOG(platform::LogLevel::Info, "pranvel", "the Secret Service did not store the key: %s", error->message);
        g_error_free(error);
        return false;
    }
    return stored != FALSE;
}

std::string ResolveHistoryKey(const HistoryKeySources& sources)
{
    if (!sources.settingsPath.empty())
        if (auto setting = LoadHistoryKey(sources.settingsPath); !setting.empty())
            return setting;

    bool fileExists = false;
    // Read before the service is asked: this key is the one to store there if the service has
    // none, and fileExists tells a bad file from a missing one.
    const auto fileKey = sources.keyFilePath.empty() ? std::nullopt : ReadKeyFile(sources.keyFilePath, fileExists);
    // The Secret Service only where a session bus is set: without one libsecret would try to
    // start a bus of its own.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (sources.useSecretService && bus && *bus)
    {
        if (auto stored = SecretServiceLookup(); stored && IsMadeKey(*stored))
            return *stored;
        // A new key for the service, or the key file's one, so that a history written under
        // it stays readable.
        std::string key = fileKey.value_or(std::string());
        // With a key file of the wrong size fileKey is empty but fileExists is true: no new key is
        // made here, and the check further down returns "".
        if (key.empty() && !fileExists)
        {
            unsigned char bytes[kKeyBytes];
            if (RAND_bytes(bytes, sizeof bytes) == 1)
                key = Hex(bytes, kKeyBytes);
        }
        // A new key that the service did not store is dropped, because it could not be found
        // again; the key file is used instead.
        if (!key.empty() && SecretServiceStore(key))
            return key;
    }
    if (fileKey)
        return *fileKey;
    if (fileExists || sources.keyFilePath.empty())
        return {};
    if (auto made = MakeKeyFile(sources.keyFilePath))
        return *made;
    LAND_LOG(platform::LogLevel::Error, "pranvel", "no key for the account history: %s cannot be made",
             sources.keyFilePath.c_str());
    return {};
}

} // namespace pranvel
