/*
 * Checks the encoder against known texts in both of its forms, then the length of a long result,
 * the decode table and the refusal of bad arguments. The table rows cover all three padding cases
 * and bytes above 0x7F.
 */
#include "net/packet/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

TEST(Base64, EncodesWithRfcPadding)
{
    struct Row
    {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"", ""},
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"user:pass", "dXNlcjpwYXNz"},
        {"\xff\xfe\xfd", "//79"},
        {"Man is", "TWFuIGlz"},
    };
    CBase64CodingChar coder;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(CBase64CodingChar::Encode(row.in), row.out);
        char* out = nullptr;
        // strlen suffices for the length because no row contains a zero byte.
        ASSERT_EQ(coder.Encode(row.in, &out, static_cast<int>(std::strlen(row.in))), 1);
        std::unique_ptr<char[]> owned(out);
        EXPECT_STREQ(out, row.out);
    }
}

TEST(Base64, LongCredentialsStayOnOneLine)
{
    const std::string input(200, 'x');
    const std::string out = CBase64CodingChar::Encode(input);
    EXPECT_GT(out.size(), 72u);
    EXPECT_EQ(out.find('\n'), std::string::npos);
    // 200 bytes make 67 groups, the last one padded, and 67 * 4 is 268.
    EXPECT_EQ(out.size(), 268u);
}

TEST(Base64, DecodeTableMarksAlphabetWhitespaceAndOthers)
{
    CBase64CodingChar coder;
    EXPECT_EQ(coder.DecodeValue('A'), 0);
    EXPECT_EQ(coder.DecodeValue('z'), 51);
    EXPECT_EQ(coder.DecodeValue('9'), 61);
    EXPECT_EQ(coder.DecodeValue('/'), 63);
    EXPECT_EQ(coder.DecodeValue(' '), 0xFE);
    EXPECT_EQ(coder.DecodeValue('\n'), 0xFE);
    // Padding is not part of the alphabet, so '=' reads like a foreign byte.
    EXPECT_EQ(coder.DecodeValue('='), 0xFF);
    EXPECT_EQ(coder.DecodeValue(0x80), 0xFF);
}

TEST(Base64, BadArgumentsGiveNoBuffer)
{
    CBase64CodingChar coder;
    // A non-null start value proves that the failing call itself clears the pointer.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(coder.Encode(nullptr, &out, 3), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(coder.Encode("a", &out, -1), 0);
    EXPECT_EQ(coder.Encode("a", nullptr, 1), 0);
}
