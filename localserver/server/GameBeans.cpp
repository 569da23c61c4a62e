#include "localserver/server/GameBeans.h"

#include <algorithm>

namespace localserver
{

namespace
{

// Splits `total` (at most the sum of `weights`) over the weights in proportion: each part rounded
// down, then one bean each to the largest remainders. A part never passes its weight. Weights are
// below 2^31, so total * weight stays below 3 * 2^62.
std::array<std::uint64_t, 3> Share(std::uint64_t total, const std::array<std::uint64_t, 3>& weights)
{
    std::array<std::uint64_t, 3> parts{};
    std::uint64_t sum = 0;
    for (const std::uint64_t w : weights)
        sum += w;
    if (sum == 0 || total == 0)
        return parts;
    std::array<std::uint64_t, 3> remainder{};
    std::uint64_t given = 0;
    for (std::size_t i = 0; i < 3; ++i)
    {
        parts[i] = total * weights[i] / sum;
        remainder[i] = total * weights[i] % sum;
        given += parts[i];
    }
    // Fewer beans are left than there are parts with a remainder.
    for (std::uint64_t left = total - given; left > 0; --left)
    {
        std::size_t best = 0;
        for (std::size_t i = 1; i < 3; ++i)
            if (remainder[i] > remainder[best])
                best = i;
        ++parts[best];
        remainder[best] = 0;
    }
    return parts;
}

} // namespace

std::array<int, 3> SettleGameBeans(const std::array<int, 3>& won, const std::array<std::int64_t, 3>& held)
{
    std::array<std::uint64_t, 3> wanted{};
    std::array<std::uint64_t, 3> owed{};
    std::uint64_t wantedSum = 0;
    std::uint64_t owedSum = 0;
    for (std::size_t i = 0; i < 3; ++i)
    {
        if (won[i] > 0)
            wanted[i] = static_cast<std::uint64_t>(won[i]);
        else if (won[i] < 0)
            owed[i] = std::min<std::uint64_t>(static_cast<std::uint64_t>(-static_cast<std::int64_t>(won[i])),
                                              static_cast<std::uint64_t>(std::max<std::int64_t>(held[i], 0)));
        wantedSum += wanted[i];
        owedSum += owed[i];
    }
    const std::uint64_t moved = std::min(wantedSum, owedSum);
    const std::array<std::uint64_t, 3> gains = Share(moved, wanted);
    const std::array<std::uint64_t, 3> pays = Share(moved, owed);
    std::array<int, 3> out{};
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = static_cast<int>(static_cast<std::int64_t>(gains[i]) - static_cast<std::int64_t>(pays[i]));
    return out;
}

} // namespace localserver
