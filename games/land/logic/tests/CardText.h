// Test helper: writes hands as short rank names ("3 5 5 K sj bj") and reads them back.
#pragma once

#include "games/land/logic/LandCard.h"

#include <string>
#include <vector>

namespace landtest
{

// Parses rank names separated by spaces: 3..10, J, Q, K, A, 2, sj (small joker), bj (big joker).
// Each further card of a rank takes the next lower suit index, starting at 3, so the cards of one
// rank read in sorted order; a name may carry an explicit suit as "5/0".
std::vector<LandCard> Cards(const std::string& text);

// The cards of `text` in sorted order.
std::vector<LandCard> Sorted(const std::string& text);

// Rank names of the cards in the order given, e.g. "9 9 9 3".
std::string Names(const LandCard* cards, std::size_t count);

} // namespace landtest
