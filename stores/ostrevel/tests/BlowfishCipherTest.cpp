// BlowfishCipher against the published test vectors, modes and refusals.
#include "stores/ostrevel/BlowfishCipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using ostrevel::BlowfishCipher;
using ostrevel::BlowfishError;

namespace
{

// Checks the cipher against known results written as hex digits, which Hex turns into bytes two at
// a time. Single blocks are encrypted and decrypted in place, longer data goes through the chained
// modes from one buffer to another, and the last test covers key length and refused input. Each
// comparison is on whole byte vectors, so a wrong byte anywhere in them fails the test.
std::vector<std::uint8_t> Hex(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

TEST(BlowfishCipher, PublishedEcbVectors)
{
    struct Case
    {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        const auto key = Hex(c.key);
        auto block = Hex(c.plain);
        // No initial chain block and no mode are passed here, so each 8-byte block stands alone.
        BlowfishCipher cipher(key.data(), key.size());
        cipher.Encrypt(block.data(), block.size());
        EXPECT_EQ(block, Hex(c.cipher));
        // Works on the block just encrypted, so it must give back the plain bytes.
        cipher.Decrypt(block.data(), block.size());
        EXPECT_EQ(block, Hex(c.plain));
    }
}

TEST(BlowfishCipher, ChainedModesMatchTheReferenceData)
{
    const auto key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
    const auto iv = Hex("FEDCBA9876543210");
    std::vector<std::uint8_t> data(32, 0);
    // The text has 28 characters and its zero byte makes 29; the last three of the 32 bytes stay
    // zero and fill the fourth block.
    std::memcpy(data.data(), "7654321 Now is the time for ", 29); // with its zero byte
    BlowfishCipher cipher(key.data(), key.size(), iv.data());

    std::vector<std::uint8_t> out(32);
    cipher.Encrypt(data.data(), out.data(), 32, BlowfishCipher::Mode::CBC);
    EXPECT_EQ(out, Hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
    std::vector<std::uint8_t> back(32);
    cipher.Decrypt(out.data(), back.data(), 32, BlowfishCipher::Mode::CBC);
    EXPECT_EQ(back, data);

    // Every call starts again from the initial chain block.
    cipher.Encrypt(data.data(), out.data(), 32, BlowfishCipher::Mode::CFB);
    // The reference data for this mode covers the 29 text bytes only, so the three bytes made from
    // the zero filling are left out. Decrypting below still checks all 32.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 29),
              Hex("E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3"));
    cipher.Decrypt(out.data(), back.data(), 32, BlowfishCipher::Mode::CFB);
    EXPECT_EQ(back, data);
}

TEST(BlowfishCipher, KeyIsCutAt56BytesAndRefusalsChangeNothing)
{
    std::vector<std::uint8_t> longKey(60);
    // Gives the four bytes past the 56th values other than zero, so they would change the result
    // if the cipher used them.
    for (std::size_t i = 0; i < longKey.size(); ++i)
        longKey[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::vector<std::uint8_t> a(8, 0x5A), b(8, 0x5A);
    BlowfishCipher(longKey.data(), 60).Encrypt(a.data(), 8);
    BlowfishCipher(longKey.data(), 56).Encrypt(b.data(), 8);
    EXPECT_EQ(a, b);

    // The constructor itself must throw, before there is an object to encrypt with.
    try
    {
        BlowfishCipher none(longKey.data(), 0);
        FAIL() << "an empty key was taken";
    }
    catch (const BlowfishError& e)
    {
        EXPECT_STREQ(e.what(), "Incorrect key length");
    }
    BlowfishCipher cipher(longKey.data(), 8);
    std::vector<std::uint8_t> data(12, 0x11);
    // 12 is the telling case: it holds one whole block, so a cipher that checked the length only
    // after working on that block would have changed the data.
    for (std::size_t length : {std::size_t{0}, std::size_t{12}, std::size_t{7}})
    {
        SCOPED_TRACE(length);
        try
        {
            cipher.Encrypt(data.data(), length);
            FAIL() << "a bad length was taken";
        }
        catch (const BlowfishError& e)
        {
            EXPECT_STREQ(e.what(), "Incorrect buffer length");
        }
        EXPECT_EQ(data, std::vector<std::uint8_t>(12, 0x11));
    }
}
