// The digest over OpenSSL's MD5.
#include "outside/sealvorn/Sealvorn.h"

#include <openssl/evp.h>

#include <cstring>

namespace
{

void WriteHex(const unsigned char* digest, char out[33])
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
    {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    out[32] = '\0';
}

} // namespace

extern "C" void SealvornDigestBytes(const void* data, std::size_t size, char out[33])
{
    if (!out)
        return;
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    static const unsigned char kNothing = 0;
    if (!EVP_Digest(data && size ? data : &kNothing, data ? size : 0, digest, &length, EVP_md5(), nullptr) ||
        length != 16)
    {
        // MD5 over memory cannot fail short of an allocation failure; an empty text is no digest.
        out[0] = '\0';
        return;
    }
    WriteHex(digest, out);
}

extern "C" void SealvornDigest(const char* text, char out[33])
{
    SealvornDigestBytes(text, text ? std::strlen(text) : 0, out);
}
