/*
 * Pins the header's byte order on the wire by comparing with a literal array, then decodes the
 * same bytes back. The other tests cover input and output that are too short.
 */
#include "net/packet/PacketHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<PacketHeader>);

TEST(PacketHeader, EncodesExactLittleEndianBytes)
{
    PacketHeader h;
    h.Size = 112;
    h.Flag = 1;
    h.Version = 'A';
    // Each byte of the three command fields differs, so a swapped or shifted byte shows up in the
    // comparison.
    h.ExtCmd = 0x04030201;
    h.MainCmd = 0x0605;
    h.SubCmd = 0x0807;
    std::array<std::uint8_t, 12> out{};
    net::EncodePacketHeader(out.data(), h);
    const std::array<std::uint8_t, 12> expected{0x70, 0x00, 0x01, 0x41, 0x01, 0x02,
                                                0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(out, expected);

    platform::ByteReader r(out.data(), out.size());
    PacketHeader back;
    ASSERT_TRUE(net::DecodePacketHeader(r, back));
    EXPECT_EQ(back.Size, 112);
    EXPECT_EQ(back.Flag, 1);
    EXPECT_EQ(back.Version, 'A');
    EXPECT_EQ(back.ExtCmd, 0x04030201u);
    EXPECT_EQ(back.MainCmd, 0x0605);
    EXPECT_EQ(back.SubCmd, 0x0807);
}

TEST(PacketHeader, ShortInputIsRefusedAndLeavesTheTargetUnchanged)
{
    const std::uint8_t bytes[11] = {12, 0, 0, 'A'};
    platform::ByteReader r(bytes, sizeof(bytes));
    PacketHeader h;
    // Decoding fills a local copy first, so this marker must survive the failure.
    h.MainCmd = 77;
    EXPECT_FALSE(net::DecodePacketHeader(r, h));
    EXPECT_EQ(h.MainCmd, 77);
}

TEST(PacketHeader, EncodeIntoFullWriterFails)
{
    // Eight bytes end right after ExtCmd, leaving no room for MainCmd and SubCmd.
    std::uint8_t small[8];
    platform::ByteWriter w(small, sizeof(small));
    EXPECT_FALSE(net::EncodePacketHeader(w, PacketHeader{}));
}
