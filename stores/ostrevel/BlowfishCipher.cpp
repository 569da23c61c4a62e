// BlowfishCipher over libcrypto's Blowfish primitives.
#define OPENSSL_SUPPRESS_DEPRECATED // the Blowfish primitives are marked legacy but still built
#include "stores/ostrevel/BlowfishCipher.h"

#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <cstring>

namespace ostrevel
{

// Defined here, behind the header's forward declaration, so that code including the header does
// not see libcrypto's types. The destructor has to stay in this file as well, because unique_ptr
// needs the complete type to delete it.
struct BlowfishCipher::Schedule
{
    BF_KEY key; // P-array and S-boxes
};

namespace
{

// Encrypt and Decrypt call this before they write anything, so a refused length leaves the output
// untouched. Lengths 8 and 16 pass; 0 and 12 throw.
void Check(std::size_t length)
{
    if (length == 0 || length % 8 != 0)
        throw BlowfishError("Incorrect buffer length");
}

// Blocks are two 32-bit halves read big-endian, as the published test vectors use them.
void Load(const std::uint8_t* p, BF_LONG data[2])
{
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 as a plain
    // int would reach the sign bit. Bytes 01 23 45 67 give 0x01234567.
    data[0] = (static_cast<BF_LONG>(p[0]) << 24) | (static_cast<BF_LONG>(p[1]) << 16) |
              (static_cast<BF_LONG>(p[2]) << 8) | static_cast<BF_LONG>(p[3]);
    data[1] = (static_cast<BF_LONG>(p[4]) << 24) | (static_cast<BF_LONG>(p[5]) << 16) |
              (static_cast<BF_LONG>(p[6]) << 8) | static_cast<BF_LONG>(p[7]);
}

void Store(const BF_LONG data[2], std::uint8_t* p)
{
    for (int half = 0; half < 2; ++half)
    {
        // The narrowing casts keep just the low eight bits, so no masks are needed; the byte order
        // must mirror Load.
        p[half * 4 + 0] = static_cast<std::uint8_t>(data[half] >> 24);
        p[half * 4 + 1] = static_cast<std::uint8_t>(data[half] >> 16);
        p[half * 4 + 2] = static_cast<std::uint8_t>(data[half] >> 8);
        p[half * 4 + 3] = static_cast<std::uint8_t>(data[half]);
    }
}

} // namespace

BlowfishCipher::BlowfishCipher(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* chain)
    : m_schedule(std::make_unique<Schedule>())
{
    if (!key || keyLength == 0)
        throw BlowfishError("Incorrect key length");
    // The cut comes before the cast to int below, so a huge length cannot turn into a negative or
    // small one.
    if (keyLength > kMaxKeyLength)
        keyLength = kMaxKeyLength;
    BF_set_key(&m_schedule->key, static_cast<int>(keyLength), key);
    if (chain)
        std::memcpy(m_chain, chain, sizeof m_chain);
    else
        std::memset(m_chain, 0, sizeof m_chain);
}

BlowfishCipher::~BlowfishCipher()
{
    // A plain memset just before the memory is freed may be dropped as a dead store;
    // OPENSSL_cleanse is not.
    OPENSSL_cleanse(&m_schedule->key, sizeof m_schedule->key);
}

void BlowfishCipher::EncryptBlock(std::uint8_t block[8]) const
{
    BF_LONG data[2];
    Load(block, data);
    BF_encrypt(data, &m_schedule->key);
    Store(data, block);
}

void BlowfishCipher::DecryptBlock(std::uint8_t block[8]) const
{
    BF_LONG data[2];
    Load(block, data);
    BF_decrypt(data, &m_schedule->key);
    Store(data, block);
}

void BlowfishCipher::Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, Mode mode)
{
    Check(length);
    std::uint8_t chain[8];
    std::memcpy(chain, m_chain, 8);
    for (std::size_t at = 0; at < length; at += 8)
    {
        std::uint8_t block[8];
        // Working on a copy of the input block is what lets `in` and `out` be the same buffer.
        std::memcpy(block, in + at, 8);
        switch (mode)
        {
        case Mode::ECB:
            EncryptBlock(block);
            break;
        case Mode::CBC:
            // The previous ciphertext is mixed in before encryption, so equal plaintext blocks
            // come out different.
            for (int i = 0; i < 8; ++i)
                block[i] ^= chain[i];
            EncryptBlock(block);
            std::memcpy(chain, block, 8);
            break;
        case Mode::CFB:
            // Here the cipher runs over the chain, not the data; the result is XORed in as a key
            // stream.
            EncryptBlock(chain);
            for (int i = 0; i < 8; ++i)
                block[i] ^= chain[i];
            std::memcpy(chain, block, 8);
            break;
        }
        std::memcpy(out + at, block, 8);
    }
}

void BlowfishCipher::Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, Mode mode)
{
    Check(length);
    std::uint8_t chain[8];
    std::memcpy(chain, m_chain, 8);
    for (std::size_t at = 0; at < length; at += 8)
    {
        std::uint8_t block[8];
        std::uint8_t cipher[8];
        std::memcpy(block, in + at, 8);
        // The ciphertext is kept aside because `block` is overwritten, while the next round chains
        // on the ciphertext.
        std::memcpy(cipher, block, 8);
        switch (mode)
        {
        case Mode::ECB:
            DecryptBlock(block);
            break;
        case Mode::CBC:
            DecryptBlock(block);
            for (int i = 0; i < 8; ++i)
                block[i] ^= chain[i];
            std::memcpy(chain, cipher, 8);
            break;
        case Mode::CFB:
            // CFB uses the forward cipher in both directions: XORing the same key stream a second
            // time cancels it.
            EncryptBlock(chain);
            for (int i = 0; i < 8; ++i)
                block[i] ^= chain[i];
            std::memcpy(chain, cipher, 8);
            break;
        }
        std::memcpy(out + at, block, 8);
    }
}

} // namespace ostrevel
