// Feeds random bytes to the card rules as hands and plays: nothing may crash or read out of bounds.
#include "games/land/logic/GameLogic.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
void Exercise(const std::uint8_t* data, std::size_t size);

// Maps any byte onto one of the 54 deck cards, so that the searches get past the card check.
LandCard DeckCard(std::uint8_t byte)
{
    const int index = byte % 54;
    if (index >= 52)
        return static_cast<LandCard>(index == 52 ? LAND_SMALL_JOKER : LAND_BIG_JOKER);
    return static_cast<LandCard>((index / 13) * 16 + index % 13 + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    Exercise(data, size);
    // The same input read as deck cards (repeats included) reaches the searches.
    std::uint8_t mapped[64];
    const std::size_t mappedSize = size < sizeof(mapped) ? size : sizeof(mapped);
    mapped[0] = data[0];
    for (std::size_t i = 1; i < mappedSize; ++i)
        mapped[i] = DeckCard(data[i]);
    Exercise(mapped, mappedSize);
    return 0;
}

namespace
{
void Exercise(const std::uint8_t* data, std::size_t size)
{
    // First byte: how many of the following bytes form the previous play; the rest is the hand.
    const std::size_t split = data[0] % 21;
    const std::uint8_t* rest = data + 1;
    const std::size_t restSize = size - 1;
    const std::size_t previousCount = split < restSize ? split : restSize;
    const std::size_t handCount = restSize - previousCount;
    const LandCard* previous = rest;
    const LandCard* hand = rest + previousCount;
    const BYTE handByte = static_cast<BYTE>(handCount > 255 ? 255 : handCount);

    (void)CGameLogic::ClassifyCards(static_cast<BYTE>(previousCount), previous);
    (void)CGameLogic::ClassifyCards(handByte, hand);
    (void)CGameLogic::Beats(previous, static_cast<BYTE>(previousCount), hand, handByte);

    if (handCount <= LAND_MAX_CARDS)
    {
        LandCard sorted[LAND_MAX_CARDS];
        std::memcpy(sorted, hand, handCount);
        CGameLogic::ArrangeCards(sorted, static_cast<BYTE>(handCount), ArrangeMode::Count);
        (void)CGameLogic::ClassifyCards(static_cast<BYTE>(handCount), sorted);
        LandCardPlay play;
        (void)CGameLogic::HasBeatingPlay(hand, static_cast<BYTE>(handCount), previous,
                                         static_cast<BYTE>(previousCount), play);
        LandCardPlay list[LAND_MAX_HINTS];
        (void)CGameLogic::FindBeatingPlays(hand, static_cast<BYTE>(handCount), previous,
                                           static_cast<BYTE>(previousCount), list, LAND_MAX_HINTS);
        LandCard copy[LAND_MAX_CARDS];
        std::memcpy(copy, hand, handCount);
        (void)CGameLogic::DropCards(previous, static_cast<BYTE>(previousCount), copy,
                                    static_cast<BYTE>(handCount));
    }
    else
    {
        LandCard big[256];
        std::memcpy(big, hand, handByte);
        CGameLogic::ArrangeCards(big, handByte); // refused: more than a hand
    }
}
} // namespace
