// Card bytes, hand types and the fixed card records shared by the card rules and their callers.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>

// One card: suit index (0..3) in the high nibble, value 1..13 in the low nibble (A = 1, J = 11,
// Q = 12, K = 13); 0x4E is the small joker, 0x4F the big joker; 0 is no card or a face-down card.
using LandCard = BYTE;

inline constexpr LandCard LAND_SMALL_JOKER = 0x4E;
inline constexpr LandCard LAND_BIG_JOKER = 0x4F;
// A seat holds 17 cards, the landlord 3 more: no card array is longer.
inline constexpr BYTE LAND_MAX_CARDS = 20;
// Records the caller provides for the hint list.
inline constexpr std::size_t LAND_MAX_HINTS = 100;

// Hand type of a play, as ClassifyCards reports it (values are fixed: they cross the wire side).
enum LandCardType : BYTE
{
    LAND_CARD_ERROR = 0,
    LAND_CARD_SINGLE = 1,
    LAND_CARD_PAIR = 2,
    LAND_CARD_THREE = 3,
    LAND_CARD_STRAIGHT = 4,
    LAND_CARD_PAIR_STRAIGHT = 5,
    LAND_CARD_THREE_STRAIGHT = 6,
    LAND_CARD_THREE_SINGLE = 7,
    LAND_CARD_THREE_PAIR = 8,
    LAND_CARD_FOUR_SINGLES = 9,
    LAND_CARD_FOUR_PAIRS = 10,
    LAND_CARD_BOMB = 11,
    LAND_CARD_ROCKET = 12,
};

// True for the 54 bytes of the deck; 0 (a face-down card) and every other byte are not cards.
[[nodiscard]] constexpr bool IsLandCard(BYTE card)
{
    const BYTE value = card & 0x0F;
    const BYTE suit = card & 0xF0;
    if (suit <= 0x30)
        return value >= 1 && value <= 13;
    return card == LAND_SMALL_JOKER || card == LAND_BIG_JOKER;
}

// A hand cut into runs of equal rank (84 bytes). Each block keeps the order of the input array.
struct LandCardGroups
{
    BYTE fourCount;       // ranks held four times
    BYTE threeCount;      // ranks held three times
    BYTE pairCount;       // ranks held twice
    BYTE singleCount;     // ranks held once
    BYTE fourCards[20];   // 4 bytes per four
    BYTE threeCards[20];  // 3 bytes per three
    BYTE pairCards[20];   // 2 bytes per pair
    BYTE singleCards[20]; // 1 byte per single
};
static_assert(sizeof(LandCardGroups) == 84);
static_assert(offsetof(LandCardGroups, fourCards) == 4);
static_assert(offsetof(LandCardGroups, threeCards) == 24);
static_assert(offsetof(LandCardGroups, pairCards) == 44);
static_assert(offsetof(LandCardGroups, singleCards) == 64);

// One play of at most 20 cards (21 bytes); the hint list is an array of these.
struct LandCardPlay
{
    BYTE count;     // cards used in cards[]
    BYTE cards[20]; // the play's cards
};
static_assert(sizeof(LandCardPlay) == 21);
static_assert(offsetof(LandCardPlay, cards) == 1);
