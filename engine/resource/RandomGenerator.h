// The engine's linear congruential random generator.
#pragma once

#include <cstdint>

namespace engine
{

// state = state * 214013 + 2531011 (mod 2^32), one step per number. Not thread-safe; the
// engine keeps one process-wide instance (ProcessRandom).
class RandomGenerator
{
public:
    // Seed 0 takes the millisecond clock reading `nowMs` instead.
    void Seed(std::uint32_t seed, std::uint64_t nowMs);
    // A number from min to max inclusive. A range of 2^32 values cannot be formed in 32 bits
    // and is refused: the result is then min and the state does not move.
    [[nodiscard]] int Int(int min, int max);
    // min + (state >> 16) / 65535 * (max - min).
    [[nodiscard]] float Float(float min, float max);

    [[nodiscard]] std::uint32_t State() const { return m_state; }

private:
    void Step() { m_state = m_state * 214013u + 2531011u; }

    std::uint32_t m_state = 0; // the seed, advanced by every number drawn
};

// The one generator of the process, shared by every engine call.
[[nodiscard]] RandomGenerator& ProcessRandom();

} // namespace engine
