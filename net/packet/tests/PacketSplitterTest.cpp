/*
 * Drives the splitter with packets built by MakePacket and reads the outcome from a Recorder's
 * log, the returned status and the held byte count. The cases cover joined and cut packets, size
 * and version limits, a handler that stops, and a full buffer. Body bytes follow from the main
 * command, so the Recorder can verify them without seeing the original packet.
 */
#include "net/packet/PacketSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Builds one packet whose body byte i is main + i, cut to 8 bits. A sizeOverride of 0 or more
// replaces the Size field only, not the real length, which lets a test send a header that lies; 0
// itself counts as an override.
std::vector<std::uint8_t> MakePacket(WORD main, std::size_t bodyLen, BYTE version = 'A',
                                     int sizeOverride = -1)
{
    std::vector<std::uint8_t> bytes(12 + bodyLen);
    PacketHeader h;
    h.Size = static_cast<WORD>(sizeOverride >= 0 ? sizeOverride : 12 + bodyLen);
    h.Version = version;
    h.MainCmd = main;
    net::EncodePacketHeader(bytes.data(), h);
    for (std::size_t i = 0; i < bodyLen; ++i)
        bytes[12 + i] = static_cast<std::uint8_t>(main + i);
    return bytes;
}

// Records "main:len" per delivered packet and checks each body's content.
struct Recorder
{
    std::string log;
    // Number of packets to take before stopping; a negative value means no limit and is never
    // counted down.
    int stopAfter = -1;
    bool operator()(const PacketHeader& h, const std::uint8_t* body, std::size_t len)
    {
        if (len == 0)
        {
            EXPECT_EQ(body, nullptr);
        }
        for (std::size_t i = 0; i < len; ++i)
            EXPECT_EQ(body[i], static_cast<std::uint8_t>(h.MainCmd + i));
        log += std::to_string(h.MainCmd) + ":" + std::to_string(len) + " ";
        // With stopAfter 2 the first call leaves 1 and goes on, the second leaves 0 and returns
        // false.
        return stopAfter < 0 || --stopAfter > 0;
    }
};

} // namespace

TEST(PacketSplitter, DeliversCoalescedPacketsInOrderInOnePass)
{
    // The three packets take 12, 112 and 2012 bytes, the last being the largest the default limits
    // allow.
    net::PacketSplitter s(51200);
    auto a = MakePacket(1, 0);
    auto b = MakePacket(2, 100);
    auto c = MakePacket(3, 2000);
    ASSERT_TRUE(s.Append(a.data(), a.size()));
    ASSERT_TRUE(s.Append(b.data(), b.size()));
    ASSERT_TRUE(s.Append(c.data(), c.size()));
    Recorder rec;
    EXPECT_EQ(s.Split(std::ref(rec)), net::SplitStatus::Ok);
    EXPECT_EQ(rec.log, "1:0 2:100 3:2000 ");
    EXPECT_EQ(s.Held(), 0u);
}

TEST(PacketSplitter, SplitPacketIsDeliveredAfterTheLastPiece)
{
    net::PacketSplitter s(4096);
    auto p = MakePacket(9, 300);
    Recorder rec;
    // Feed one byte, then header minus one, then the rest, through the in-place receive path.
    const std::size_t cuts[] = {1, 11, 200, p.size()};
    std::size_t fed = 0;
    // The cuts are running offsets, so the 312-byte packet arrives in pieces of 1, 10, 189 and 112
    // bytes. After the first two the header is still incomplete; after the third it decodes, but
    // the body is short and Split keeps everything.
    for (std::size_t cut : cuts)
    {
        auto free = s.FreeSpace();
        std::copy(p.begin() + fed, p.begin() + cut, free.begin());
        s.Commit(cut - fed);
        fed = cut;
        EXPECT_EQ(s.Split(std::ref(rec)), net::SplitStatus::Ok);
        if (cut < p.size())
        {
            EXPECT_EQ(rec.log, "");
        }
    }
    EXPECT_EQ(rec.log, "9:300 ");
}

TEST(PacketSplitter, KeepsTailOfANextPacketAtTheFront)
{
    net::PacketSplitter s(4096);
    auto a = MakePacket(1, 10);
    auto b = MakePacket(2, 50);
    ASSERT_TRUE(s.Append(a.data(), a.size()));
    ASSERT_TRUE(s.Append(b.data(), 20));
    Recorder rec;
    EXPECT_EQ(s.Split(std::ref(rec)), net::SplitStatus::Ok);
    // The 22 bytes of the first packet are gone; what stays is the second one's header and 8 of
    // its 50 body bytes.
    EXPECT_EQ(s.Held(), 20u);
    ASSERT_TRUE(s.Append(b.data() + 20, b.size() - 20));
    EXPECT_EQ(s.Split(std::ref(rec)), net::SplitStatus::Ok);
    EXPECT_EQ(rec.log, "1:10 2:50 ");
}

TEST(PacketSplitter, SizeLimitsTable)
{
    struct Row
    {
        const char* name;
        int size;
        BYTE version;
        net::SplitLimits limits;
        net::SplitStatus expected;
    };
    const net::SplitLimits client{};
    const net::SplitLimits room{12, 2058, true};
    const Row rows[] = {
        {"Size 11 refused", 11, 'A', client, net::SplitStatus::BadSize},
        {"Size 0 refused", 0, 'A', client, net::SplitStatus::BadSize},
        {"Size 12 accepted", 12, 'A', client, net::SplitStatus::Ok},
        {"Size 2012 accepted", 2012, 'A', client, net::SplitStatus::Ok},
        {"Size 2013 refused", 2013, 'A', client, net::SplitStatus::BadSize},
        {"Version B passes where not required", 100, 'B', client, net::SplitStatus::Ok},
        {"Version B refused on room links", 100, 'B', room, net::SplitStatus::BadVersion},
        {"Size 2058 on room links", 2058, 'A', room, net::SplitStatus::Ok},
        {"Size 2059 on room links", 2059, 'A', room, net::SplitStatus::BadSize},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The capacity exceeds both maximum sizes, so the limits decide each row and not the
        // buffer.
        net::PacketSplitter s(20660, row.limits);
        // Sizes below 12 still get a full 12-byte header, since Split does not look at a Size
        // until that many bytes are held.
        const std::size_t body = row.size >= 12 ? row.size - 12 : 0;
        auto p = MakePacket(5, body, row.version, row.size);
        ASSERT_TRUE(s.Append(p.data(), p.size()));
        Recorder rec;
        EXPECT_EQ(s.Split(std::ref(rec)), row.expected);
        EXPECT_EQ(rec.log.empty(), row.expected != net::SplitStatus::Ok);
    }
}

TEST(PacketSplitter, BadHeaderAfterGoodPacketStillDeliversTheGoodOne)
{
    net::PacketSplitter s(4096);
    auto a = MakePacket(1, 4);
    auto bad = MakePacket(2, 0, 'A', 11);
    ASSERT_TRUE(s.Append(a.data(), a.size()));
    ASSERT_TRUE(s.Append(bad.data(), bad.size()));
    Recorder rec;
    // The good packet reaches the handler before the bad header is read. This return path skips
    // Consume, so both packets remain held, and another Split would deliver the first again.
    EXPECT_EQ(s.Split(std::ref(rec)), net::SplitStatus::BadSize);
    EXPECT_EQ(rec.log, "1:4 ");
}

TEST(PacketSplitter, PacketLargerThanTheBufferIsRefused)
{
    net::SplitLimits unbounded{12, 0xFFFF, false};
    net::PacketSplitter s(1024, unbounded);
    auto p = MakePacket(1, 2000);
    // The header alone is enough: its Size of 2012 passes the limits but exceeds the 1024-byte
    // buffer, so it is refused without waiting for a body.
    ASSERT_TRUE(s.Append(p.data(), 12));
    Recorder rec;
    EXPECT_EQ(s.Split(std::ref(rec)), net::SplitStatus::BadSize);
}

TEST(PacketSplitter, HandlerStopKeepsTheRest)
{
    net::PacketSplitter s(4096);
    for (WORD m = 1; m <= 3; ++m)
    {
        // Packet m has m body bytes, which makes each log entry distinct.
        auto p = MakePacket(m, m);
        ASSERT_TRUE(s.Append(p.data(), p.size()));
    }
    Recorder rec;
    rec.stopAfter = 1;
    EXPECT_EQ(s.Split(std::ref(rec)), net::SplitStatus::Stopped);
    EXPECT_EQ(rec.log, "1:1 ");
    Recorder rest;
    // The stopped pass removed just the packet it delivered, so a second pass starts at packet 2
    // without new input.
    EXPECT_EQ(s.Split(std::ref(rest)), net::SplitStatus::Ok);
    EXPECT_EQ(rest.log, "2:2 3:3 ");
}

TEST(PacketSplitter, AppendBeyondCapacityCopiesNothing)
{
    net::PacketSplitter s(20);
    const std::uint8_t bytes[21] = {};
    EXPECT_FALSE(s.Append(bytes, 21));
    EXPECT_EQ(s.Held(), 0u);
    // The refused call left the buffer usable, and exactly 20 bytes still fit.
    EXPECT_TRUE(s.Append(bytes, 20));
    EXPECT_TRUE(s.FreeSpace().empty());
}
