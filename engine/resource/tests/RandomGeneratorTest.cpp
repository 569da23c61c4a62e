// The random generator's sequence and range rules.
#include "engine/resource/RandomGenerator.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

using engine::RandomGenerator;

TEST(RandomGeneratorTest, FixedSeedGivesTheKnownSequence)
{
    RandomGenerator random;
    random.Seed(12345, 0);
    // state = state * 214013 + 2531011; value = (state ^ (state >> 15)) mod 100.
    const int expected[] = {0, 67, 40, 71, 76};
    for (int value : expected)
        EXPECT_EQ(random.Int(0, 99), value);

    random.Seed(12345, 0);
    EXPECT_FLOAT_EQ(random.Float(0.0f, 1.0f), 40352.0f * (1.0f / 65535.0f));
    EXPECT_FLOAT_EQ(random.Float(10.0f, 20.0f), 10.0f + 19164.0f * (1.0f / 65535.0f) * 10.0f);

    random.Seed(7, 0);
    EXPECT_EQ(random.Int(-5, 5), 0);
}

TEST(RandomGeneratorTest, SeedZeroTakesTheClock)
{
    RandomGenerator random;
    random.Seed(0, 0x1'0000'0042ull);
    EXPECT_EQ(random.State(), 0x42u);
}

TEST(RandomGeneratorTest, RangeEdges)
{
    RandomGenerator random;
    random.Seed(99, 0);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(random.Int(1, 1), 1);
    for (int i = 0; i < 200; ++i)
    {
        const int v = random.Int(INT_MIN, INT_MAX - 1);
        EXPECT_LE(v, INT_MAX - 1);
    }
    // The full 32-bit range cannot be drawn: refused without moving the state.
    const auto before = random.State();
    EXPECT_EQ(random.Int(INT_MIN, INT_MAX), INT_MIN);
    EXPECT_EQ(random.State(), before);
}

} // namespace
