// The channel's records: exact bytes, the datagram decoder's refusals, tokens and names.
#include "outside/pellucet/ChannelRecords.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Pins the wire layout byte by byte: four 16-bit fields, low byte first, then the data. The second
// field counts head and data together, so 8 + 3 gives 11, written 0x0B 0x00, and command 0x0102
// becomes 0x02 0x01.
TEST(ChannelRecords, EncodedMessageBytes)
{
    std::array<std::uint8_t, pellucet::kMaxPacketSize> out{};
    const std::uint8_t data[] = {0xAA, 0xBB, 0xCC};
    const std::size_t n = pellucet::EncodeChannelMessage(0x0102, 0x0304, data, sizeof(data), out);
    ASSERT_EQ(n, 11u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n),
              (Bytes{0x01, 0x00, 0x0B, 0x00, 0x02, 0x01, 0x04, 0x03, 0xAA, 0xBB, 0xCC}));

    // Head only; the largest message; one byte more; a buffer too small; data missing.
    EXPECT_EQ(pellucet::EncodeChannelMessage(4, 2, nullptr, 0, out), 8u);
    // One byte over the limit, so the same buffer serves the largest accepted message (4096 data
    // bytes) and the first refused one (4097).
    const Bytes big(pellucet::kMaxDataSize + 1, 0x11);
    EXPECT_EQ(pellucet::EncodeChannelMessage(1, 2, big.data(), pellucet::kMaxDataSize, out),
              pellucet::kMaxPacketSize);
    EXPECT_EQ(pellucet::EncodeChannelMessage(1, 2, big.data(), big.size(), out), 0u);
    // The message needs 11 bytes, so a span of 10 is the closest size that must fail. Refusals
    // return 0, which no encoded message can have as its length, since a head alone is 8.
    EXPECT_EQ(pellucet::EncodeChannelMessage(1, 2, data, sizeof(data), std::span(out).first(10)), 0u);
    // A null pointer is accepted above with length 0; with length 3 it must be refused instead of
    // read.
    EXPECT_EQ(pellucet::EncodeChannelMessage(1, 2, nullptr, 3, out), 0u);
}

// Each bad row departs from a valid datagram in one respect where it can, so the expected status
// shows which check refused it.
TEST(ChannelRecords, DecoderRefusesWhatDoesNotMatch)
{
    const Bytes good = {0x01, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x02, 0x00, 0x7F, 0x00};
    Bytes big(pellucet::kMaxPacketSize + 1, 0);
    big[0] = 1;
    // The size field has to agree with the real length, or the row could be refused as
    // SizeMismatch instead of TooLarge. The length is 8 + 4096 + 1 = 4105, or 0x1009, stored as
    // 0x09 then 0x10.
    big[2] = static_cast<std::uint8_t>(big.size() & 0xFF);
    big[3] = static_cast<std::uint8_t>(big.size() >> 8);
    const struct
    {
        const char* name;
        Bytes datagram;
        pellucet::DecodeStatus expected;
    } rows[] = {
        {"whole message", good, pellucet::DecodeStatus::Ok},
        {"head only", {0x01, 0x00, 0x08, 0x00, 0x04, 0x00, 0x02, 0x00}, pellucet::DecodeStatus::Ok},
        {"empty", {}, pellucet::DecodeStatus::Truncated},
        {"seven bytes", {0x01, 0x00, 0x08, 0x00, 0x04, 0x00, 0x02}, pellucet::DecodeStatus::Truncated},
        {"version 0", {0x00, 0x00, 0x08, 0x00, 0x04, 0x00, 0x02, 0x00}, pellucet::DecodeStatus::BadVersion},
        {"version 2", {0x02, 0x00, 0x08, 0x00, 0x04, 0x00, 0x02, 0x00}, pellucet::DecodeStatus::BadVersion},
        {"size says more",
         {0x01, 0x00, 0x0B, 0x00, 0x04, 0x00, 0x02, 0x00, 0x01, 0x02},
         pellucet::DecodeStatus::SizeMismatch},
        {"size says less",
         {0x01, 0x00, 0x08, 0x00, 0x04, 0x00, 0x02, 0x00, 0x01},
         pellucet::DecodeStatus::SizeMismatch},
        {"size below a head",
         {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x00},
         pellucet::DecodeStatus::SizeMismatch},
        {"over 4096 data bytes", big, pellucet::DecodeStatus::TooLarge},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        pellucet::ChannelMessage msg;
        // A marker that no row carries as its command, so any write to the head by a refused
        // decode shows up below.
        msg.head.MainCmd = 0xEEEE;
        EXPECT_EQ(pellucet::DecodeChannelMessage(row.datagram, msg), row.expected);
        if (row.expected != pellucet::DecodeStatus::Ok)
        {
            EXPECT_EQ(msg.head.MainCmd, 0xEEEE); // a refused datagram leaves the output alone
        }
        EXPECT_STRNE(pellucet::DescribeDecodeStatus(row.expected), "unknown");
    }

    pellucet::ChannelMessage msg;
    ASSERT_EQ(pellucet::DecodeChannelMessage(good, msg), pellucet::DecodeStatus::Ok);
    EXPECT_EQ(msg.head.Version, 1);
    EXPECT_EQ(msg.head.PacketSize, 10);
    EXPECT_EQ(msg.head.MainCmd, 3);
    EXPECT_EQ(msg.head.SubCmd, 2);
    ASSERT_EQ(msg.data.size(), 2u);
    // Since the data points into the datagram just past the 8-byte head, the datagram's buffer
    // must outlive the message.
    EXPECT_EQ(msg.data.data(), good.data() + 8); // a view, not a copy
}

// The record is four 32-bit fields, low byte first: Size at offset 0, GamePid at 4, RoomPid at 8
// and ChannelId at 12. Distinct bytes in each value make a swapped field or byte order visible.
TEST(ChannelRecords, MapRecordBytes)
{
    IPCMapRecord rec;
    rec.Size = 16;
    rec.GamePid = 0x01020304;
    rec.RoomPid = 0x0A0B0C0D;
    rec.ChannelId = 0xDEADBEEF;
    std::array<std::uint8_t, 16> bytes{};
    ASSERT_TRUE(pellucet::EncodeMapRecord(rec, bytes));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()),
              (Bytes{0x10, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0xEF, 0xBE, 0xAD, 0xDE}));
    IPCMapRecord back;
    ASSERT_TRUE(pellucet::DecodeMapRecord(bytes, back));
    EXPECT_EQ(back.ChannelId, 0xDEADBEEF);
    EXPECT_EQ(back.RoomPid, 0x0A0B0C0Du);

    // Patches the encoded record in place. Offset 8 holds the low byte of RoomPid, so it would be
    // the first to change if the write ran past its four bytes.
    ASSERT_TRUE(pellucet::WriteGamePid(bytes, 0x11223344));
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(bytes[8], 0x0D); // nothing else touched

    // A record that says it is smaller than 16 bytes, and a block of 15 bytes, are refused.
    bytes[0] = 15;
    EXPECT_FALSE(pellucet::DecodeMapRecord(bytes, back));
    // Restores the valid size, so that the refusals below can only come from the block being 15
    // bytes long.
    bytes[0] = 16;
    EXPECT_FALSE(pellucet::DecodeMapRecord(std::span(bytes).first(15), back));
    EXPECT_FALSE(pellucet::EncodeMapRecord(rec, std::span(bytes).first(15)));
    EXPECT_FALSE(pellucet::WriteGamePid(std::span(bytes).first(15), 1));
}

TEST(ChannelRecords, TokensAndNames)
{
    const struct
    {
        std::string token;
        bool valid;
    } rows[] = {
        {"AB12cd", true},
        {"127.0.0.1:6000_17-9", true},
        {"", false},
        {"a b", false},
        {"a/b", false},
        {"a\\b", false},
        {"\xB6\xB7", false},
        {"a%s", false},
        {std::string(63, 'x'), true},
        {std::string(64, 'x'), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pellucet::IsValidToken(row.token), row.valid) << row.token;

    EXPECT_EQ(pellucet::MapRecordName("AB", "CD"), "/ABCD");
    // The second part may be empty but the first may not. An empty result means refusal, as a
    // valid name starts with a slash.
    EXPECT_EQ(pellucet::MapRecordName("AB", ""), "/AB");
    EXPECT_EQ(pellucet::MapRecordName("", "CD"), "");
    EXPECT_EQ(pellucet::MapRecordName("AB", "../x"), "");
}

// Pointing XDG_RUNTIME_DIR at a temporary folder makes the full path predictable. The id appears
// as eight lower-case hex digits with leading zeros kept, so 0x00ABCDEF gives 00abcdef, while id 0
// yields no path at all.
TEST(ChannelRecords, SocketPathLivesInThePrivateFolder)
{
    testkit::TempFolder temp("records");
    testkit::ScopedEnv env("XDG_RUNTIME_DIR", temp.Path().c_str());
    EXPECT_EQ(pellucet::ChannelSocketPath(0x00ABCDEF), temp.Path() + "/pellucet-00abcdef.sock");
    EXPECT_EQ(pellucet::ChannelSocketPath(0), "");
}

} // namespace
