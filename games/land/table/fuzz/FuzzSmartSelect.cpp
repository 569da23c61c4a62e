// Smart selection over arbitrary bytes: a hand, a selection and a table shape as a server or a
// broken state could hand them over. Every answer must be a legal play made of the hand's cards.
#include "games/land/logic/GameLogic.h"
#include "games/land/table/LandHandAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 7)
        return 0;
    LandPlayKey shape{};
    std::memcpy(&shape, data, sizeof shape);
    const BYTE handCount = data[5];
    const BYTE selectedCount = data[6];
    data += 7;
    size -= 7;
    if (size < static_cast<std::size_t>(handCount) + selectedCount)
        return 0;
    const BYTE* hand = data;
    const BYTE* selected = data + handCount;

    LandHandAnalysis analysis;
    if (!analysis.SmartSelect(hand, handCount, selected, selectedCount, shape))
        return 0;
    const LandHandSuggestion& s = analysis.GetSuggestion();
    if (s.count == 0)
        return 0;
    LandCard cards[LAND_MAX_CARDS];
    const BYTE n = BuildSuggestedCards(hand, handCount, s, cards);
    // A hand that no deck holds is refused above, so every suggested rank comes from the hand.
    if (n != s.count || CGameLogic::ClassifyCards(n, cards) == LAND_CARD_ERROR)
        std::abort();
    (void)LandHandAnalysis::KeepSelection(selected, selectedCount, cards, n);
    (void)DescribePlay(cards, n);
    return 0;
}
