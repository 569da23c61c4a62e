// What one game moves of each chair's beans when a loser pays no more than he holds.
#pragma once

#include <array>
#include <cstdint>

namespace localserver
{

// `won`: the beans the cards gave each chair (above 0 a winner, below 0 a loser). `held`: the beans
// each chair holds at the game's end (a winner's is not read; below 0 holds none).
// Each loser pays his loss, or all he holds when that is less. The winners share what the losers
// paid in proportion to what the cards gave each: every share rounded down, and the beans the
// rounding leaves go one each to the largest remainders (the lower chair first on a tie). No winner
// gets more than the cards gave him; should the cards give the winners less than the losers pay,
// the payments are lowered to it the same way. The result sums to exactly 0.
[[nodiscard]] std::array<int, 3> SettleGameBeans(const std::array<int, 3>& won, const std::array<std::int64_t, 3>& held);

} // namespace localserver
