// Ed25519 checks: the key forms, files with their ".sig", and what is refused.
#include "platform/Signature.h"

#include "testkit/TempFolder.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL, so
// the buffer needs one byte more than the text. For 32 raw bytes that is 4 * 11 + 1 = 45; the call
// returns 44, and the resize drops the NUL.
std::string Base64(const Bytes& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Bytes ToBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// A fresh key pair with its public half in the three accepted forms.
struct KeyPair
{
    // Other key types serve as keys the verifier has to refuse; for them rawBase64 stays empty.
    KeyPair(int type = EVP_PKEY_ED25519)
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(type, nullptr),
                                                                         &EVP_PKEY_CTX_free);
        EVP_PKEY* raw = nullptr;
        EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
        if (type == EVP_PKEY_RSA)
            EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 1024);
        EXPECT_EQ(EVP_PKEY_keygen(ctx.get(), &raw), 1);
        // The generated key is ours to free; from here the member's deleter does it.
        key.reset(raw);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key.get());
        char* data = nullptr;
        // The pointer leads into the BIO's own buffer, so the text must be copied before BIO_free.
        const long size = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        // A null target makes i2d_PUBKEY allocate the buffer itself; the caller has to release it
        // with OPENSSL_free.
        unsigned char* der = nullptr;
        const int derSize = i2d_PUBKEY(key.get(), &der);
        derBase64 = Base64(Bytes(der, der + derSize));
        OPENSSL_free(der);
        if (type == EVP_PKEY_ED25519)
        {
            Bytes rawKey(32);
            std::size_t rawSize = rawKey.size();
            EVP_PKEY_get_raw_public_key(key.get(), rawKey.data(), &rawSize);
            rawBase64 = Base64(rawKey);
        }
    }

    // Signs the whole message in one call, as Ed25519 has no piecewise form in this interface. The
    // result is a bare 64-byte signature, the same form the ".sig" files hold.
    [[nodiscard]] Bytes Sign(const Bytes& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // No digest is named, since Ed25519 does its own hashing and OpenSSL refuses a digest
        // here.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        Bytes signature(64);
        std::size_t size = signature.size();
        EXPECT_EQ(EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()), 1);
        return signature;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
    std::string pem;       // PEM text
    std::string derBase64; // the PEM body on one line
    std::string rawBase64; // base64 of the 32 raw bytes
};

TEST(Signature, AcceptsEveryKeyFormAndRefusesChangedBytes)
{
    const KeyPair pair;
    const Bytes message = ToBytes("version 1.0.7\n");
    const Bytes signature = pair.Sign(message);
    // The last entry wraps the raw form in blanks and a line end, as a key read from a text file
    // may be.
    for (const std::string& key : {pair.pem, pair.derBase64, pair.rawBase64, "  " + pair.rawBase64 + "\r\n"})
    {
        SCOPED_TRACE(key);
        EXPECT_TRUE(platform::VerifyEd25519(message, signature, key));
    }
    Bytes changed = message;
    // A single flipped bit turns 'v' into 'w'; one such change in the message or in the signature
    // must be enough to fail.
    changed[0] ^= 1;
    EXPECT_FALSE(platform::VerifyEd25519(changed, signature, pair.rawBase64));
    Bytes badSignature = signature;
    badSignature[10] ^= 0x80;
    EXPECT_FALSE(platform::VerifyEd25519(message, badSignature, pair.rawBase64));
    EXPECT_FALSE(platform::VerifyEd25519(message, Bytes(signature.begin(), signature.end() - 1), pair.rawBase64));
    EXPECT_FALSE(platform::VerifyEd25519(message, signature, KeyPair().rawBase64)) << "another key";
}

TEST(Signature, RefusesUnusableKeys)
{
    const KeyPair pair;
    const Bytes message = ToBytes("x");
    const Bytes signature = pair.Sign(message);
    const KeyPair rsa(EVP_PKEY_RSA);
    // Each key fails for its own reason: no text, characters outside base64, 20 characters that
    // decode to 15 bytes instead of 32, an RSA key in both forms, a PEM frame around three zero
    // bytes, and a complete key with more characters behind its padding.
    const std::string keys[] = {"", "not base64 !", pair.rawBase64.substr(0, 20), rsa.pem, rsa.derBase64,
                                "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
                                pair.derBase64 + "AAAA"};
    for (const std::string& key : keys)
    {
        SCOPED_TRACE(key);
        EXPECT_FALSE(platform::VerifyEd25519(message, signature, key));
    }
}

TEST(Signature, ChecksFilesAgainstTheirSigFile)
{
    const testkit::TempFolder folder("signature");
    const KeyPair pair;
    const std::string body(100000, 'z');
    ASSERT_TRUE(folder.Write("pkg.zip", body));
    // This one signature serves the rest of the test, so each later refusal comes from the one
    // file changed just before it.
    const Bytes signature = pair.Sign(ToBytes(body));
    ASSERT_TRUE(folder.Write("pkg.zip.sig", std::string(signature.begin(), signature.end())));
    EXPECT_TRUE(platform::VerifyFileSignature(folder / "pkg.zip", pair.pem));

    ASSERT_TRUE(folder.Write("empty", ""));
    const Bytes emptySignature = pair.Sign({});
    ASSERT_TRUE(folder.Write("empty.sig", std::string(emptySignature.begin(), emptySignature.end())));
    EXPECT_TRUE(platform::VerifyFileSignature(folder / "empty", pair.pem)) << "an empty file can be signed";

    EXPECT_FALSE(platform::VerifyFileSignature(folder / "missing", pair.pem));
    ASSERT_TRUE(folder.Write("nosig", body));
    EXPECT_FALSE(platform::VerifyFileSignature(folder / "nosig", pair.pem));
    ASSERT_TRUE(folder.Write("pkg.zip.sig", std::string(signature.begin(), signature.end()) + "\n"));
    EXPECT_FALSE(platform::VerifyFileSignature(folder / "pkg.zip", pair.pem)) << "65 bytes are no signature";
    // The good signature goes back first; otherwise the next check would fail on its length and
    // say nothing about the added byte.
    ASSERT_TRUE(folder.Write("pkg.zip.sig", std::string(signature.begin(), signature.end())));
    ASSERT_TRUE(folder.Write("pkg.zip", body + "!"));
    EXPECT_FALSE(platform::VerifyFileSignature(folder / "pkg.zip", pair.pem)) << "a byte added";
}

} // namespace
