// CGameLogic: the card rules of three-player Dou Di Zhu as the client applies them.
#pragma once

#include "games/land/logic/LandCard.h"

#include <cstddef>

// Display orders of ArrangeCards.
enum class ArrangeMode : BYTE
{
    Rank = 0,  // descending rank, ties by descending card byte (the order every rule expects)
    Count = 1, // fours first, then threes, pairs and singles, each block in rank order
};

// Pure functions over card byte arrays with explicit counts: nothing is kept between calls and no
// operation allocates. Every array holds at most LAND_MAX_CARDS cards, and every card byte a rule
// reads is one of the 54 deck bytes: a face-down 0 byte or any other byte makes a play type 0, a
// search find nothing and a removal fail. Nothing throws and nothing is shown to the user.
//
// "Sorted order" is ArrangeMode::Rank order; the classifying operations expect it and the searches
// sort their own copies of the hand.
class CGameLogic
{
public:
    CGameLogic() = default;
    virtual ~CGameLogic() = default;

    // Rank of a card: 3..13 for 3..K, 14 for A, 15 for 2, 16 small joker, 17 big joker.
    [[nodiscard]] static BYTE RankOf(LandCard card);

    // Cuts a sorted array into runs of equal rank (see LandCardGroups). Runs longer than four are
    // dropped; more than LAND_MAX_CARDS cards leaves the record zeroed.
    static void GroupCards(LandCardGroups& out, const LandCard* cards, BYTE count);

    // Hand type of a sorted array, LAND_CARD_ERROR when it is no legal play.
    [[nodiscard]] static LandCardType ClassifyCards(BYTE count, const LandCard* cards);

    // Sorts in place into rank order; ArrangeMode::Count then regroups by group size.
    static void ArrangeCards(LandCard* cards, BYTE count, ArrangeMode mode = ArrangeMode::Rank);

    // Removes the cards of `remove` from `hand`, matching exact bytes. On success the remaining cards
    // move to the front in their old order, the bytes from handCount - removeCount on keep their old
    // values and the caller lowers its count. When a card is missing the hand is left unchanged.
    [[nodiscard]] static bool DropCards(const LandCard* remove, BYTE removeCount, LandCard* hand,
                                        BYTE handCount);

    // True when `next` may be played over `previous`; both sorted. With no previous play (count 0)
    // only a bomb or the rocket counts; the caller handles the lead itself.
    [[nodiscard]] static bool Beats(const LandCard* previous, BYTE previousCount, const LandCard* next,
                                    BYTE nextCount);

    // True when both arrays hold the same values (suits ignored, the two jokers differ).
    [[nodiscard]] static bool SameCards(const LandCard* a, BYTE aCount, const LandCard* b, BYTE bCount);

    // The first play of the previous play's type, or with no previous play the lowest rank group.
    // Types 9 to 12 are answered only by FindBombPlay. `out` is cleared first.
    [[nodiscard]] static bool FindSameTypePlay(const LandCard* hand, BYTE handCount, const LandCard* previous,
                                               BYTE previousCount, LandCardPlay& out);

    // The lowest bomb that beats the previous play, else the rocket.
    [[nodiscard]] static bool FindBombPlay(const LandCard* hand, BYTE handCount, const LandCard* previous,
                                           BYTE previousCount, LandCardPlay& out);

    // A play of the hand that beats the previous play (no four is split for a single, pair or three),
    // else a bomb or the rocket; false when the hand holds nothing that beats it.
    [[nodiscard]] static bool HasBeatingPlay(const LandCard* hand, BYTE handCount, const LandCard* previous,
                                             BYTE previousCount, LandCardPlay& out);

    // True when the play uses a card of one of the hand's fours, or a joker while the hand holds the
    // rocket.
    [[nodiscard]] static bool BreaksBomb(const LandCard* play, BYTE playCount,
                                         const LandCardGroups& handGroups, bool handHasRocket);

    // The ordered hint list: every play found that beats the previous play (or, with no previous
    // play, every rank group), then the bombs and the rocket, with plays that break a bomb moved
    // behind. Writes at most `capacity` records to `out` and returns how many it wrote; the caller
    // passes the hand in one of the two display orders.
    [[nodiscard]] static std::size_t FindBeatingPlays(const LandCard* hand, BYTE handCount,
                                                      const LandCard* previous, BYTE previousCount,
                                                      LandCardPlay* out, std::size_t capacity);
};
