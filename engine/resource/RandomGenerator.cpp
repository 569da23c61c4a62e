// The engine's random generator.
#include "engine/resource/RandomGenerator.h"

namespace engine
{

void RandomGenerator::Seed(std::uint32_t seed, std::uint64_t nowMs)
{
    m_state = seed ? seed : static_cast<std::uint32_t>(nowMs);
}

int RandomGenerator::Int(int min, int max)
{
    // max - min + 1 taken on 32 bits; 0 only for the full 2^32 range, which would divide by 0.
    const std::uint32_t range = static_cast<std::uint32_t>(max) - static_cast<std::uint32_t>(min) + 1u;
    if (range == 0)
        return min;
    Step();
    const std::uint32_t mixed = m_state ^ (m_state >> 15);
    return static_cast<int>(static_cast<std::uint32_t>(min) + mixed % range);
}

float RandomGenerator::Float(float min, float max)
{
    Step();
    return min + static_cast<float>(m_state >> 16) * (1.0f / 65535.0f) * (max - min);
}

RandomGenerator& ProcessRandom()
{
    static RandomGenerator generator;
    return generator;
}

} // namespace engine
