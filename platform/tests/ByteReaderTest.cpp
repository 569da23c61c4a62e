/*
 * Runs small hand-written byte arrays through the reader and the writer and compares values,
 * positions and whole buffers. A refused call turns Ok() false, and on the reader it makes later
 * reads fail too, so each refusal is tried on a cursor of its own. The last test covers GUID
 * comparison and the word macros, the latter at compile time.
 */
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/WinTypes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using platform::ByteReader;
using platform::ByteWriter;

TEST(ByteReader, ReadsLittleEndianFields)
{
    // 1 + 2 + 4 + 4 + 8 bytes make 19, the length of the array, so the five reads must end with
    // nothing remaining.
    const std::uint8_t bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    ByteReader r(bytes);
    std::uint8_t b = 0;
    std::uint16_t w = 0;
    std::uint32_t d = 0;
    std::int32_t i = 0;
    std::uint64_t q = 0;
    ASSERT_TRUE(r.ReadU8(b) && r.ReadU16LE(w) && r.ReadU32LE(d) && r.ReadI32LE(i) && r.ReadU64LE(q));
    EXPECT_EQ(b, 0x01);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(d, 0x12345678u);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(q, 0x0123456789ABCDEFull);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_TRUE(r.Ok());
}

TEST(ByteReader, FailedReadConsumesNothingAndLatches)
{
    const std::uint8_t bytes[] = {1, 2, 3};
    ByteReader r(bytes);
    std::uint16_t w = 0;
    ASSERT_TRUE(r.ReadU16LE(w));
    // Two of the three bytes are gone, so four cannot be read. The odd start value shows that a
    // refused read leaves its output alone.
    std::uint32_t d = 0xDEADBEEF;
    EXPECT_FALSE(r.ReadU32LE(d));
    EXPECT_EQ(d, 0xDEADBEEFu);
    EXPECT_EQ(r.Position(), 2u);
    EXPECT_FALSE(r.Ok());
    std::uint8_t b = 0;
    EXPECT_FALSE(r.ReadU8(b)) << "a latched reader refuses even reads that would fit";
}

TEST(ByteReader, HugeSkipDoesNotWrap)
{
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    ByteReader r(bytes);
    // The cast gives the largest size_t. Added to a pointer it would land one byte before the
    // data, so the count has to be held against what remains.
    EXPECT_FALSE(r.Skip(static_cast<std::size_t>(-1)));
    EXPECT_EQ(r.Position(), 0u);
}

TEST(ByteReader, FixedStringStopsAtNulAndAlwaysTerminates)
{
    struct Case
    {
        const char* name;
        std::array<char, 6> field;
        std::size_t outSize;
        const char* expected;
    };
    const Case cases[] = {
        {"short text", {'a', 'b', 0, 'x', 'x', 'x'}, 8, "ab"},
        {"field without terminator", {'a', 'b', 'c', 'd', 'e', 'f'}, 8, "abcdef"},
        {"cut to the destination", {'a', 'b', 'c', 'd', 'e', 'f'}, 4, "abc"},
        {"empty", {0, 'z', 'z', 'z', 'z', 'z'}, 8, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ByteReader r(c.field.data(), c.field.size());
        char out[8];
        // The fill is not zero, so the terminator that EXPECT_STREQ relies on must come from the
        // call.
        std::memset(out, 'Q', sizeof out);
        ASSERT_TRUE(r.ReadFixedString(out, c.outSize, 6));
        EXPECT_STREQ(out, c.expected);
        // The whole six-byte field is consumed, even where the text ended after two characters or
        // was cut to three.
        EXPECT_EQ(r.Remaining(), 0u);
    }
}

TEST(ByteWriter, WritesLittleEndianAndPatchesSize)
{
    std::vector<std::uint8_t> out{0xAA};
    ByteWriter w(out);
    ASSERT_TRUE(w.WriteU16LE(0) && w.WriteU32LE(0x01020304) && w.WriteFixedString("hi", 4));
    // Offsets and Size() count from where the writer began, not from the vector's start: offset 0
    // is the byte after 0xAA, and the size is 2 + 4 + 4 = 10.
    ASSERT_TRUE(w.PatchU16LE(0, static_cast<std::uint16_t>(w.Size())));
    const std::vector<std::uint8_t> expected{0xAA, 10, 0, 4, 3, 2, 1, 'h', 'i', 0, 0};
    EXPECT_EQ(out, expected);
}

TEST(ByteWriter, PatchOutsideWhatWasWrittenIsRefused)
{
    // With four bytes written, 2 is the last offset where a 16-bit patch fits. 3 straddles the
    // end, and for the two huge values offset + 2 wraps round to 0 and 1.
    for (const std::size_t offset : {std::size_t{3}, std::size_t{4}, SIZE_MAX - 1, SIZE_MAX})
    {
        SCOPED_TRACE(offset);
        std::vector<std::uint8_t> out;
        ByteWriter w(out);
        ASSERT_TRUE(w.WriteU32LE(0));
        EXPECT_FALSE(w.PatchU16LE(offset, 0xFFFF));
        EXPECT_FALSE(w.Ok());
        EXPECT_EQ(out, std::vector<std::uint8_t>(4, 0));
    }
}

TEST(ByteWriter, FixedBufferRefusesOverflowAndOverlongText)
{
    std::array<std::uint8_t, 5> buf{};
    ByteWriter w(buf);
    EXPECT_TRUE(w.WriteU32LE(7));
    EXPECT_FALSE(w.WriteU16LE(1));
    EXPECT_EQ(w.Size(), 4u);
    EXPECT_FALSE(w.Ok());

    std::array<std::uint8_t, 8> buf2{};
    ByteWriter w2(buf2);
    // The buffer has eight bytes; it is the field width of four that "abcd" fills completely.
    EXPECT_FALSE(w2.WriteFixedString("abcd", 4)) << "no room for the terminator";
}

TEST(WinTypes, GuidAndWordHelpers)
{
    constexpr GUID a{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    GUID b = a;
    EXPECT_EQ(a, b);
    // Changing the very last byte shows that the comparison reaches the end of Data4.
    b.Data4[7] = 9;
    EXPECT_NE(a, b);
    static_assert(LOWORD(0x12345678) == 0x5678 && HIWORD(0x12345678) == 0x1234);
    static_assert(MAKELONG(0x5678, 0x1234) == 0x12345678u);
}
