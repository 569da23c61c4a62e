// Secrets made with OpenSSL's random bytes, kept with the platform's atomic private writes.
#include "localserver/web/ServerSecret.h"

#include "platform/FileIo.h"
#include "platform/Log.h"

#include <openssl/rand.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace localserver
{
namespace
{

// A new random secret of `length` letters and digits, written to `path` with mode 0600.
bool MakeSecret(const std::string& path, std::size_t length, std::string& secret, std::string& error)
{
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr unsigned kSize = sizeof kAlphabet - 1;
    secret.clear();
    while (secret.size() < length)
    {
        unsigned char random[32];
        if (RAND_bytes(random, sizeof random) != 1)
        {
            error = "no random bytes for " + path;
            return false;
        }
        for (const unsigned char r : random)
            if (r < 256 - 256 % kSize && secret.size() < length) // no modulo bias
                secret += kAlphabet[r % kSize];
    }
    if (!platform::WriteFileAtomic(path, secret, 0600))
    {
        error = "cannot keep a secret in " + path;
        return false;
    }
    return true;
}

} // namespace

bool LoadOrMakeSecret(const std::string& path, std::size_t length, std::string& secret, std::string& error)
{
    if (platform::ReadFileCapped(path, secret, 256) && secret.size() >= 16)
        return true;
    return MakeSecret(path, length, secret, error);
}

bool LoadKeptSecret(const std::string& path, std::size_t length, std::string& secret, std::string& error)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0)
    {
        if (errno == ENOENT)
            return MakeSecret(path, length, secret, error);
        error = "the secret " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    // What the file holds is the key of what was made with it: one that cannot be used is the
    // operator's to replace, not something to write over.
    const auto wrongSize = [&](std::uint64_t size)
    {
        error = "the secret " + path + " holds " + std::to_string(size) + " bytes, not " + std::to_string(length) +
                "; move it away to make a new one";
        secret.clear();
        return false;
    };
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) != length)
        return wrongSize(static_cast<std::uint64_t>(st.st_size));
    if (!platform::ReadFileCapped(path, secret, length + 1))
    {
        error = "the secret " + path + " cannot be read; move it away to make a new one";
        secret.clear();
        return false;
    }
    if (secret.size() != length)
        return wrongSize(secret.size());
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0)
        LAND_LOG(platform::LogLevel::Warning, "web", "cannot make %s private: %s", path.c_str(), std::strerror(errno));
    return true;
}

} // namespace localserver
