// Sealmire: encrypted files holding one authenticated AES-256-GCM record.
#include "outside/sealmire/Sealmire.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/FileIo.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Turns a passphrase-like key text and a byte buffer into a sealed file and back, behind an opaque
// handle. Opening for reading does the whole job at once: load, check the header, derive the key,
// decrypt; later reads only copy out of memory. Opening for writing touches no file; writes gather
// in the same buffer and the close call encrypts and stores them. Both directions share DeriveKey
// and Gcm, and both pass the 40 header bytes as associated data, so the header written and the
// header checked must match byte for byte.
constexpr char kMagic[4] = {'S', 'L', 'M', 'R'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr char kInfo[] = "Sealmire file key 1";

// The state behind the void* handle. `writing` is fixed at open and decides which exports accept
// the handle; readPos never exceeds plain.size().
struct EncryptedFile
{
    bool writing = false;            // opened with mode 1
    std::string path;                // where a write handle stores the file
    std::vector<std::uint8_t> key;   // the key text, for the write at close
    std::vector<std::uint8_t> plain; // decrypted content, or the bytes written so far
    std::size_t readPos = 0;         // next byte ReadEncrpytFile hands out
};

bool DeriveKey(const std::vector<std::uint8_t>& keyText, const std::uint8_t* salt, std::uint8_t out[32])
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    // In and out parameter: the buffer's capacity going in, the bytes produced coming out, hence
    // the check at the end.
    std::size_t outLength = 32;
    // The && chain keeps the order HKDF needs, with init before the parameters and derive last,
    // and stops at the first failure. The info length leaves out the string's terminating zero;
    // counting it would give a different key and make existing files unreadable.
    return ctx && EVP_PKEY_derive_init(ctx.get()) > 0 &&
           EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) > 0 &&
           EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt, kSaltSize) > 0 &&
           EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), keyText.data(), static_cast<int>(keyText.size())) > 0 &&
           EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(kInfo),
                                       sizeof(kInfo) - 1) > 0 &&
           EVP_PKEY_derive(ctx.get(), out, &outLength) > 0 && outLength == 32;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-256-GCM over `in` with `aad`; encrypts into `out` and fills `tag`, or decrypts and checks it.
bool Gcm(bool encrypt, const std::uint8_t key[32], const std::uint8_t* nonce, const std::uint8_t* aad,
         std::size_t aadSize, const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::uint8_t* tag)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    // The cipher is chosen first, without key or nonce, because the nonce length has to be set
    // before the nonce is loaded. An update with a null output feeds associated data, which must
    // come before the content.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, nonce, encrypt) != 1 ||
        EVP_CipherUpdate(ctx.get(), nullptr, &length, aad, static_cast<int>(aadSize)) != 1)
        return false;
    // Skipped for empty content: an empty vector's data() may be null, and a null output would
    // mean associated data here.
    if (size > 0 && EVP_CipherUpdate(ctx.get(), out, &length, in, static_cast<int>(size)) != 1)
        return false;
    // When decrypting, the expected tag must be in place before the final call, which is where it
    // is compared.
    if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, sealmire::kTagSize, tag) != 1)
        return false;
    // GCM's final step yields no bytes; the buffer only satisfies the call.
    std::uint8_t tail[16];
    if (EVP_CipherFinal_ex(ctx.get(), tail, &length) != 1)
        return false;
    return !encrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, sealmire::kTagSize, tag) == 1;
}

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& out)
{
    // The cap is the largest valid file: 67108864 + 40 + 16 = 67108920 bytes.
    return platform::ReadFileCapped(path, out,
                                    sealmire::kMaxPlainSize + sealmire::kHeaderSize + sealmire::kTagSize);
}

bool Decrypt(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& keyText,
             std::vector<std::uint8_t>& plain)
{
    platform::ByteReader reader(file.data(), file.size());
    char magic[4];
    std::uint8_t version = 0;
    std::uint8_t salt[kSaltSize];
    std::uint8_t nonce[kNonceSize];
    std::uint32_t length = 0;
    reader.ReadBytes(magic, sizeof magic);
    reader.ReadU8(version);
    // The values of these bytes are not looked at here, but they are part of the associated data,
    // so a changed one still fails the tag.
    reader.Skip(3);
    reader.ReadBytes(salt, sizeof salt);
    reader.ReadBytes(nonce, sizeof nonce);
    reader.ReadU32LE(length);
    // The size must match exactly, so trailing bytes are refused too. With a length of 3, the
    // 40-byte header must be followed by 19 bytes, a 59-byte file. This also keeps the pointer
    // arithmetic below inside the buffer.
    if (!reader.Ok() || std::memcmp(magic, kMagic, 4) != 0 || version != kVersion ||
        length > sealmire::kMaxPlainSize || reader.Remaining() != std::size_t{length} + sealmire::kTagSize)
        return false;
    std::uint8_t key[32];
    if (!DeriveKey(keyText, salt, key))
        return false;
    std::uint8_t tag[sealmire::kTagSize];
    std::memcpy(tag, file.data() + sealmire::kHeaderSize + length, sizeof tag);
    plain.resize(length);
    const bool ok = Gcm(false, key, nonce, file.data(), sealmire::kHeaderSize,
                        file.data() + sealmire::kHeaderSize, length, plain.data(), tag);
    OPENSSL_cleanse(key, sizeof key);
    // GCM writes plaintext before the tag is checked, so on failure the unverified bytes must not
    // stay in `plain`.
    if (!ok)
        plain.clear();
    return ok;
}

bool EncryptAndStore(const EncryptedFile& file)
{
    // Drawn anew for every store: GCM breaks down if a nonce repeats under one key, and the new
    // salt changes the key as well.
    std::uint8_t salt[kSaltSize];
    std::uint8_t nonce[kNonceSize];
    if (RAND_bytes(salt, sizeof salt) != 1 || RAND_bytes(nonce, sizeof nonce) != 1)
        return false;
    std::vector<std::uint8_t> out;
    platform::ByteWriter writer(out);
    writer.WriteBytes(kMagic, sizeof kMagic);
    writer.WriteU8(kVersion);
    writer.WriteZeros(3);
    writer.WriteBytes(salt, sizeof salt);
    writer.WriteBytes(nonce, sizeof nonce);
    writer.WriteU32LE(static_cast<std::uint32_t>(file.plain.size()));
    // Makes room for ciphertext and tag up front, so Gcm can write straight into `out`. For 3
    // plain bytes `out` is 59 long, with ciphertext at 40 and the tag at 43.
    writer.WriteZeros(file.plain.size() + sealmire::kTagSize);
    if (!writer.Ok())
        return false;
    std::uint8_t key[32];
    if (!DeriveKey(file.key, salt, key))
        return false;
    const bool sealed =
        Gcm(true, key, nonce, out.data(), sealmire::kHeaderSize, file.plain.data(), file.plain.size(),
            out.data() + sealmire::kHeaderSize, out.data() + sealmire::kHeaderSize + file.plain.size());
    OPENSSL_cleanse(key, sizeof key);
    if (!sealed)
        return false;

    // A reader never sees half a file; the file holds secrets.
    return platform::WriteFileAtomic(file.path, out, 0600);
}

} // namespace

extern "C" void* OpenEncrpytFile(const char* path, int mode, const char* key, int keyLength)
{
    if (!path || !key || keyLength < 1 || (mode != 0 && mode != 1))
        return nullptr;
    auto file = std::unique_ptr<EncryptedFile>(new (std::nothrow) EncryptedFile);
    if (!file)
        return nullptr;
    file->writing = mode == 1;
    file->path = path;
    file->key.assign(key, key + keyLength);
    // A write handle skips this, so an unusable path shows only when the handle is closed.
    if (!file->writing)
    {
        std::vector<std::uint8_t> bytes;
        if (!ReadWholeFile(path, bytes) || !Decrypt(bytes, file->key, file->plain))
            return nullptr;
    }
    // The caller now owns the object and must give it back through CloseEncrpytFile.
    return file.release();
}

extern "C" unsigned int GetEncrpytFileLength(void* handle)
{
    auto* file = static_cast<EncryptedFile*>(handle);
    if (!file || file->writing)
        return 0;
    // The total, whatever has been read already.
    return static_cast<unsigned int>(file->plain.size());
}

extern "C" int ReadEncrpytFile(void* handle, void* buffer, unsigned int length)
{
    auto* file = static_cast<EncryptedFile*>(handle);
    if (!file || file->writing || (!buffer && length))
        return 0;
    // With 10 bytes held and 8 read, a request for 5 gives 2 and the next gives 0. A refused call
    // also returns 0, so the result alone does not tell it from the end.
    const std::size_t count = std::min<std::size_t>(length, file->plain.size() - file->readPos);
    if (count)
        std::memcpy(buffer, file->plain.data() + file->readPos, count);
    file->readPos += count;
    return static_cast<int>(count);
}

extern "C" int WriteEncrpytFile(void* handle, const void* data, unsigned int length)
{
    auto* file = static_cast<EncryptedFile*>(handle);
    // A write that would pass the limit is refused whole: nothing is appended, and what was taken
    // earlier is still stored at close.
    if (!file || !file->writing || (!data && length) || file->plain.size() + length > sealmire::kMaxPlainSize)
        return -1;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    file->plain.insert(file->plain.end(), bytes, bytes + length);
    return static_cast<int>(length);
}

extern "C" int CloseEncrpytFile(void* handle)
{
    // Takes the object back, so the handle is gone on return even when storing fails.
    std::unique_ptr<EncryptedFile> file(static_cast<EncryptedFile*>(handle));
    if (!file)
        return 0;
    const bool ok = !file->writing || EncryptAndStore(*file);
    // Wiped only after EncryptAndStore, which needs both, and before the vectors release their
    // memory.
    OPENSSL_cleanse(file->key.data(), file->key.size());
    OPENSSL_cleanse(file->plain.data(), file->plain.size());
    return ok ? 1 : 0;
}
