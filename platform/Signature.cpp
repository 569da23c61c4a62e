// Ed25519 checks over OpenSSL libcrypto.
#include "platform/Signature.h"

#include "platform/FileIo.h"
#include "platform/Log.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{

// Checks Ed25519 signatures of byte ranges and of whole files. VerifyFileSignature reads the
// signature stored beside the file, maps the file and passes both to VerifyEd25519, which parses
// the key text and lets OpenSSL decide. The key is parsed anew on each call, so no state is kept
// between checks. Every failure on the way ends in false, and true comes only from a completed
// match.
constexpr const char* kLog = "signature";
constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kRawKeyBytes = 32;
constexpr std::size_t kMaxKeyText = 4096;

// Lets unique_ptr release the key through OpenSSL, so every early return below frees it.
struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

std::string_view Trim(std::string_view text)
{
    // strchr also finds the string's ending zero, so zero bytes at either end are trimmed along
    // with the blanks.
    while (!text.empty() && std::strchr(" \t\r\n", text.front()))
        text.remove_prefix(1);
    while (!text.empty() && std::strchr(" \t\r\n", text.back()))
        text.remove_suffix(1);
    return text;
}

// Strict base64 (padding optional, no blanks inside); false for anything else.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& out)
{
    auto value = [](char c) -> int
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // Four characters carry three bytes. A remainder of two or three still yields one or two
    // bytes, but a single character has only 6 bits.
    if (text.size() % 4 == 1)
        return false;
    out.clear();
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text)
    {
        const int v = value(c);
        if (v < 0)
            return false;
        // For "TW" the values 19 and 22 make bits 1238 and count 12; shifting right by 4 gives 77,
        // the byte 'M', and 4 bits wait for the next character. Old bits fall off the unsigned top
        // harmlessly.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return true;
}

KeyPtr ReadPublicKey(std::string_view text)
{
    text = Trim(text);
    // The upper limit also keeps the later casts to int and long in range.
    if (text.empty() || text.size() > kMaxKeyText)
        return nullptr;
    KeyPtr key;
    if (text.starts_with("-----BEGIN"))
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                      &BIO_free);
        if (bio)
            key.reset(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    }
    else
    {
        std::vector<std::uint8_t> bytes;
        if (!DecodeBase64(text, bytes))
            return nullptr;
        // The length tells the two base64 forms apart: a raw key has 32 bytes, while the DER form
        // wraps those same bytes in a header and is longer.
        if (bytes.size() == kRawKeyBytes)
            key.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes.data(), bytes.size()));
        else
        {
            const unsigned char* p = bytes.data();
            key.reset(d2i_PUBKEY(nullptr, &p, static_cast<long>(bytes.size())));
            // d2i_PUBKEY moves p past what it parsed, so a p short of the end means extra bytes
            // after the key, and the key is dropped.
            if (p != bytes.data() + bytes.size())
                key.reset();
        }
    }
    // PEM and DER can hold other kinds of key, such as RSA; those are turned away here.
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

// A read-only mapping of a whole regular file (an empty file maps to an empty span).
class MappedFile
{
public:
    explicit MappedFile(const std::string& path)
    {
        // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file
        // test below then rejects it.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        {
            m_size = static_cast<std::size_t>(st.st_size);
            // mmap refuses a length of zero, so an empty file counts as read without any mapping.
            if (m_size == 0)
                m_ok = true;
            else
            {
                void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
                if (p != MAP_FAILED)
                {
                    m_data = static_cast<const std::uint8_t*>(p);
                    m_ok = true;
                }
            }
        }
        ::close(fd);
    }
    ~MappedFile()
    {
        if (m_data)
            ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    [[nodiscard]] bool Ok() const { return m_ok; }
    // A failed file gives an empty span just as an empty file does, so ask Ok() first.
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return {m_data, m_data ? m_size : 0}; }

private:
    const std::uint8_t* m_data = nullptr; // the mapping, or null
    std::size_t m_size = 0;               // the file's size
    bool m_ok = false;                    // the file could be read
};

} // namespace

bool VerifyEd25519(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                   std::string_view publicKey)
{
    if (signature.size() != kSignatureBytes)
        return false;
    const KeyPtr key = ReadPublicKey(publicKey);
    if (!key)
    {
        LAND_LOG(LogLevel::Warning, kLog, "the public key is not an Ed25519 key in PEM or base64");
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing, and OpenSSL takes the
    // message in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    static const std::uint8_t kEmpty = 0;
    // An empty span may hold a null pointer; kEmpty supplies a real address, and with size 0 its
    // byte is not read.
    const std::uint8_t* data = message.empty() ? &kEmpty : message.data();
    // OpenSSL returns 0 for a mismatch and may return a negative value for an error, so compare
    // with 1 rather than test for non-zero.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data, message.size()) == 1;
}

bool VerifyFileSignature(const std::string& path, std::string_view publicKey)
{
    std::vector<std::uint8_t> signature;
    // Only 64 raw bytes pass; a signature written as hex or base64 text has another length and is
    // refused.
    if (!ReadFileCapped(path + ".sig", signature, kSignatureBytes + 1) || signature.size() != kSignatureBytes)
    {
        LAND_LOG(LogLevel::Warning, kLog, "%s.sig is missing or not a 64-byte signature", path.c_str());
        return false;
    }
    const MappedFile file(path);
    if (!file.Ok())
    {
        LAND_LOG(LogLevel::Warning, kLog, "%s cannot be read (errno %d)", path.c_str(), errno);
        return false;
    }
    // An unusable key also ends here, so its own warning is followed by this one. The span points
    // into file, which must stay alive during the call.
    if (!VerifyEd25519(file.Bytes(), signature, publicKey))
    {
        LAND_LOG(LogLevel::Warning, kLog, "%s does not match its signature", path.c_str());
        return false;
    }
    return true;
}

} // namespace platform
