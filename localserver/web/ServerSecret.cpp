// Secrets made with OpenSSL's random bytes, kept with the platform's atomic private writes.
#include "localserver/web/ServerSecret.h"

#include "platform/FileIo.h"

#include <openssl/rand.h>

namespace localserver
{

bool LoadOrMakeSecret(const std::string& path, std::size_t length, std::string& secret, std::string& error)
{
    if (platform::ReadFileCapped(path, secret, 256) && secret.size() >= 16)
        return true;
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

} // namespace localserver
