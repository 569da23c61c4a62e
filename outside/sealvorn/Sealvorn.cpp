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
    // The algorithm is fetched once and each thread keeps one context: a fetch or a context
    // allocation per call costs more than hashing a short text.
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    struct Context
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ~Context() { EVP_MD_CTX_free(ctx); }
    };
    thread_local Context context;
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    if (!md5 || !context.ctx || !EVP_DigestInit_ex2(context.ctx, md5, nullptr) ||
        (size && !EVP_DigestUpdate(context.ctx, data, size)) || !EVP_DigestFinal_ex(context.ctx, digest, &length) ||
        length != 16)
    {
        // Hashing memory fails only when memory runs out; no digest is an empty text then.
        out[0] = '\0';
        return;
    }
    WriteHex(digest, out);
}

extern "C" void SealvornDigest(const char* text, char out[33])
{
    SealvornDigestBytes(text, text ? std::strlen(text) : 0, out);
}
