// LandHandAnalysis: splits a hand into plays and completes a drag selection to a whole play.
#pragma once

#include "games/land/logic/LandCard.h"

#include <cstddef>
#include <cstdint>

// Signed card counts per rank index 0..14 (index = rank - 3: 0..10 for 3..K, 11 A, 12 the 2,
// 13 the small joker, 14 the big joker).
struct LandRankCounts
{
    signed char n[15];
};
static_assert(sizeof(LandRankCounts) == 15);

// Kinds of the groups a split is made of.
enum class LandGroupKind : BYTE
{
    None = 0,
    Rocket = 1,
    Bomb = 2,
    Single = 3,
    Pair = 4,
    Three = 5,
    ThreeSingle = 6,
    ThreePair = 7,
    Straight = 8,
    PairStraight = 9,
    ThreeStraight = 10,
    ThreeStraightSingles = 11,
    ThreeStraightPairs = 12,
};

// One group of a split (23 bytes).
struct LandHandGroup
{
    BYTE ranks[20];   // the group's cards as ranks 3..17 in the order they were added; rest 0
    signed char mark; // 0 made by the search; 100 when it lacks some of the selected ranks
    BYTE count;       // ranks used in ranks[]; 0 marks an emptied place
    BYTE kind;        // LandGroupKind
};
static_assert(sizeof(LandHandGroup) == 23);
static_assert(offsetof(LandHandGroup, mark) == 20 && offsetof(LandHandGroup, kind) == 22);

// The answer of a smart selection: the chosen group, all zero when there is none.
using LandHandSuggestion = LandHandGroup;

// Shape of the play on the table that a suggestion must beat (5 bytes). All zero: no play, the
// player leads.
struct LandPlayKey
{
    BYTE keyRank;    // rank 3..17 of the deciding card (16 for the rocket)
    BYTE width;      // 1 singles, 2 pairs, 3 threes, 4 fours; 0 = no play
    BYTE groups;     // groups in the chain, 1 otherwise (2 for the rocket)
    BYTE attachment; // 0 none, 1 single wings, 2 pair wings
    BYTE reserved;   // always 0
};
static_assert(sizeof(LandPlayKey) == 5);

// The shape of a play (any order of its cards); all zero for no play or an invalid one.
[[nodiscard]] LandPlayKey DescribePlay(const LandCard* cards, BYTE count);

// Turns the ranks of a suggestion into cards of the hand: for each rank the first hand card of that
// rank not used yet (16 and 17 give the jokers), arranged by rank. Ranks that the hand lacks are
// skipped. Writes at most 20 cards to out and returns how many.
[[nodiscard]] BYTE BuildSuggestedCards(const LandCard* hand, BYTE handCount, const LandHandSuggestion& suggestion,
                                       LandCard out[LAND_MAX_CARDS]);

// The split search and the smart selection. One object per table scene; it keeps the best split of
// the last request. Single-threaded; nothing is allocated.
class LandHandAnalysis
{
public:
    // Bound on search steps per split (a complete split counts as several): rich hands stop early
    // with the best split found so far.
    static constexpr std::uint32_t kNodeCap = 15000;
    static constexpr int kNoScore = 100000; // score of "no split" and of an invalid split

    LandHandAnalysis() { Reset(); }

    // Back to the state of a new table: no best split, no suggestion.
    void Reset();

    // Counts the ranks of the deck cards among cards[0..n); other bytes are ignored.
    static void CountRanks(LandRankCounts* out, const LandCard* cards, int n);

    // Completes the selected cards (bytes of the hand) to a play of the hand. With shape.width 0
    // the player leads: the suggestion is the group of the best split that holds the selection,
    // and the answer is true even when nothing is suggested. Otherwise the suggestion must beat
    // the described play, and the answer is true only when one was made. False for a null hand,
    // more than 20 cards, or a hand or selection that no deck can hold.
    [[nodiscard]] bool SmartSelect(const LandCard* hand, BYTE handCount, const LandCard* selected,
                                   BYTE selectedCount, const LandPlayKey& shape);

    // The answer of the last SmartSelect; see SmartSelect.
    [[nodiscard]] const LandHandSuggestion& GetSuggestion() const { return m_suggestion; }

    // Makes sure the suggested cards keep every selected card: a selected card missing from the
    // suggestion takes the place of the first suggested card of its rank that is not itself
    // selected. Rewrites suggested in place; false (and suggested partly rewritten) when a selected
    // card has no place, and for an empty suggestion.
    [[nodiscard]] static bool KeepSelection(const LandCard* selected, BYTE n, LandCard* suggested, BYTE m);

    // ---- Read-outs of the last split (tests and benchmarks) ----
    [[nodiscard]] int GetBestScore() const { return m_bestScore; }
    [[nodiscard]] int GetBestGroupCount() const { return m_bestCount; }
    [[nodiscard]] const LandHandGroup* GetBestGroups() const { return m_best; }
    // Search nodes visited by the last SmartSelect, over all its splits.
    [[nodiscard]] std::uint32_t GetNodeCount() const { return m_nodesTotal; }

private:
    // Splits counts (with left cards) into groups, keeping the best valid split in m_best.
    void Split(const LandRankCounts& counts, int left);
    // The recursive step; groups[0..ng) are the groups made so far.
    void Decompose(int start, LandRankCounts& counts, int left, LandHandGroup* groups, int ng, int threes,
                   int wingable, int others);
    // Takes wings, compacts, counts and checks the selection; keeps the split when it is better.
    void EvaluateAndKeep(const LandHandGroup* groups, int ng);
    void LeadRequest(const LandRankCounts& hand);
    bool FollowRequest(const LandRankCounts& hand, const LandPlayKey& shape);
    bool BombFallback(const LandRankCounts& hand, const LandPlayKey& shape);
    // Splits the rest of the hand with the selection test and tells whether it accepts group:
    // true ends the request; false leaves group pending.
    bool JudgeRest(const LandRankCounts& rest, int left, const LandHandGroup& group);
    void PickLeadGroup();

    LandRankCounts m_selected{};   // selected cards by rank
    bool m_hasSelection = false;   // any selected card counted
    bool m_coverage = true;        // splits must hold the selection in one group
    LandHandGroup m_best[20]{};    // best split so far
    int m_bestScore = kNoScore;    // its score, kNoScore for none
    int m_bestCount = 0;           // its groups
    BYTE m_counters[6]{};          // its groups by card count 1..5 (kinds 3..7), then bombs and rockets
    LandHandSuggestion m_suggestion{}; // answer of the last request
    LandHandSuggestion m_pending{};    // follow request: the last group tried that was not accepted
    bool m_hasPending = false;
    std::uint32_t m_nodes = 0;      // nodes of the current split
    std::uint32_t m_nodesTotal = 0; // nodes of the current request
};
