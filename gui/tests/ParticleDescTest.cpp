// Particle description record: field offsets and short files.
#include "gui/ParticleDesc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Stores the bits of v lowest byte first, whatever the byte order of the machine running the test:
// -1.0f (0xBF800000) becomes 00 00 80 BF. The writes are unchecked, so b must hold at least off +
// 4 bytes.
void PutFloat(std::vector<unsigned char>& b, std::size_t off, float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<unsigned char>(u >> (8 * i));
}

TEST(ParticleDescTest, ReadsFieldsAtTheirOffsets)
{
    // 128 is the shortest length accepted: the last field starts at offset 124 and takes four
    // bytes.
    std::vector<unsigned char> b(128, 0);
    b[0] = 0xAA; // a 32-bit pointer slot from the writing process: ignored
    b[4] = 50;   // emission
    PutFloat(b, 8, -1.0f);
    PutFloat(b, 12, 0.5f);
    PutFloat(b, 16, 1.5f);
    b[28] = 1;
    PutFloat(b, 32, 10.0f);
    PutFloat(b, 60, 7.0f);
    PutFloat(b, 88, -1.0f);
    PutFloat(b, 116, 0.25f);
    PutFloat(b, 124, 0.75f);
    ParticleDesc d;
    ASSERT_TRUE(ReadParticleDesc(b.data(), b.size(), d));
    EXPECT_EQ(d.sprite, nullptr);
    EXPECT_EQ(d.emission, 50);
    EXPECT_EQ(d.lifetime, -1.0f);
    EXPECT_EQ(d.particleLifeMin, 0.5f);
    EXPECT_EQ(d.particleLifeMax, 1.5f);
    EXPECT_TRUE(d.relative);
    EXPECT_EQ(d.speedMin, 10.0f);
    EXPECT_EQ(d.tangentialAccelMax, 7.0f);
    EXPECT_EQ(d.colorStart.r, -1.0f);
    EXPECT_EQ(d.colorEnd.a, 0.25f);
    EXPECT_EQ(d.alphaVar, 0.75f);
}

TEST(ParticleDescTest, ShortRecordIsRefusedAndLeavesOutUntouched)
{
    // One byte short. The filler is 1, not 0, so a field copied before the length check would
    // change d.
    std::vector<unsigned char> b(127, 1);
    ParticleDesc d;
    d.emission = 9;
    EXPECT_FALSE(ReadParticleDesc(b.data(), b.size(), d));
    EXPECT_EQ(d.emission, 9);
    // A null pointer is refused even with a length that would pass.
    EXPECT_FALSE(ReadParticleDesc(nullptr, 128, d));
}

} // namespace
