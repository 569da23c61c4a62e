/*
 * Checks the digest functions against fixed MD5 values. The first test goes through the C++
 * wrapper, which passes pointer and length on to the byte function; the second calls the C
 * functions directly for zero-terminated, null and empty input.
 */
#include "outside/sealvorn/Sealvorn.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(Sealvorn, DigestsTextsAndBytesAsLowerCaseHex)
{
    struct Row
    {
        // A std::string carries its length, so the three-byte row with a zero in the middle is
        // hashed whole.
        std::string bytes;
        const char* digest;
    };
    // Known MD5 values, including a code page 936 text and bytes with a zero inside.
    const Row rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345SomeCheckText", "f9570cb786a28508722bebdf5d4a6f85"},
        {std::string("\xd3\xce\xcf\xb7"), "bae25311cfe128704f90e830cc688e13"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.digest);
        EXPECT_EQ(sealvorn::Digest(row.bytes), row.digest);
    }
}

TEST(Sealvorn, TextFormStopsAtTheZeroAndToleratesNull)
{
    char out[33];
    SealvornDigest("abc", out);
    EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
    SealvornDigest(nullptr, out);
    EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");
    SealvornDigest("abc", nullptr); // no crash
    SealvornDigestBytes(nullptr, 0, out);
    EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
