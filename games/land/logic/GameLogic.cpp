// The card rules: ranks, grouping, classification, comparison and the hint searches.
#include "games/land/logic/GameLogic.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
namespace gamelogic
{

constexpr BYTE kRankTwo = 15; // no sequence may reach the 2 or a joker

// Internal faults of the searches end up here: they are our own bugs, never the caller's input.
void LogInternalFault(const char* what)
{
    std::fprintf(stderr, "CGameLogic: internal fault: %s\n", what);
}

constexpr BYTE ValueOf(LandCard card)
{
    return card & 0x0F;
}

// Rank of every byte: a joker (suit 4) ranks value + 2, an A or a 2 value + 13, the rest its value.
constexpr auto kRanks = []
{
    std::array<BYTE, 256> ranks{};
    for (int card = 0; card < 256; ++card)
    {
        const BYTE value = card & 0x0F;
        if ((card & 0xF0) == 0x40)
            ranks[card] = static_cast<BYTE>(value + 2);
        else if (value <= 2)
            ranks[card] = static_cast<BYTE>(value + 13);
        else
            ranks[card] = value;
    }
    return ranks;
}();

inline BYTE Rank(LandCard card)
{
    return kRanks[card];
}

// True when the array may be read as cards: a length within a hand and nothing but deck bytes.
bool AreCards(const LandCard* cards, BYTE count)
{
    if (count > LAND_MAX_CARDS)
        return false;
    if (count == 0)
        return true;
    if (!cards)
        return false;
    for (BYTE i = 0; i < count; ++i)
    {
        if (!IsLandCard(cards[i]))
            return false;
    }
    return true;
}

// Sorted order: descending rank, ties by descending byte.
bool Precedes(LandCard a, LandCard b)
{
    const BYTE ra = Rank(a);
    const BYTE rb = Rank(b);
    return ra != rb ? ra > rb : a > b;
}

void SortCards(LandCard* cards, BYTE count)
{
    for (BYTE i = 1; i < count; ++i)
    {
        const LandCard card = cards[i];
        BYTE j = i;
        while (j > 0 && Precedes(card, cards[j - 1]))
        {
            cards[j] = cards[j - 1];
            --j;
        }
        cards[j] = card;
    }
}

// A sorted working copy of a hand.
struct Hand
{
    LandCard cards[LAND_MAX_CARDS] = {};
    BYTE count = 0;

    void Assign(const LandCard* source, BYTE sourceCount)
    {
        count = sourceCount;
        if (count)
            std::memcpy(cards, source, count);
    }

    // Removes every card whose value is `value`.
    void RemoveValue(BYTE value)
    {
        BYTE kept = 0;
        for (BYTE i = 0; i < count; ++i)
        {
            if (ValueOf(cards[i]) != value)
                cards[kept++] = cards[i];
        }
        count = kept;
    }

    // Removes the first card equal to `card`; false when it is not held.
    bool RemoveCard(LandCard card)
    {
        for (BYTE i = 0; i < count; ++i)
        {
            if (cards[i] == card)
            {
                std::memmove(cards + i, cards + i + 1, static_cast<std::size_t>(count - i - 1));
                --count;
                return true;
            }
        }
        return false;
    }
};

// Rank that decides a comparison between two plays of one type.
BYTE KeyRank(LandCardType type, const LandCard* cards, BYTE count)
{
    switch (type)
    {
    case LAND_CARD_THREE_SINGLE:
    case LAND_CARD_THREE_PAIR:
    case LAND_CARD_FOUR_SINGLES:
    case LAND_CARD_FOUR_PAIRS:
    {
        // The first run of three (or four) equal ranks: the head of that block of GroupCards.
        const BYTE width = type == LAND_CARD_FOUR_SINGLES || type == LAND_CARD_FOUR_PAIRS ? 4 : 3;
        BYTE start = 0;
        while (start < count)
        {
            BYTE end = start + 1;
            while (end < count && Rank(cards[end]) == Rank(cards[start]))
                ++end;
            if (end - start == width)
                return Rank(cards[start]);
            start = end;
        }
        return 0;
    }
    default:
        return count ? Rank(cards[0]) : 0;
    }
}

// True when the blocks of `count` groups of `size` cards descend one rank at a time from a top
// below the 2.
bool IsSequence(const BYTE* block, BYTE count, BYTE size)
{
    const BYTE first = Rank(block[0]);
    if (first >= kRankTwo)
        return false;
    for (BYTE i = 1; i < count; ++i)
    {
        if (Rank(block[i * size]) + i != first)
            return false;
    }
    return true;
}

// Classification of a play in any order that keeps equal ranks adjacent, sorted into a copy.
LandCardType ClassifySorted(const LandCardPlay& play)
{
    LandCard copy[LAND_MAX_CARDS];
    std::memcpy(copy, play.cards, play.count);
    SortCards(copy, play.count);
    return CGameLogic::ClassifyCards(play.count, copy);
}

// The previous play as the searches read it.
struct Previous
{
    const LandCard* cards = nullptr;
    BYTE count = 0;
    LandCardType type = LAND_CARD_ERROR;
    BYTE key = 0;      // key rank by type (KeyRank)
    BYTE threeKey = 0; // rank of the first three in the given order (FirstThreeRank)
};

// Rank of the first three adjacent cards of one rank in the play as given (0 when there is none).
BYTE FirstThreeRank(const Previous& previous)
{
    for (BYTE i = 0; i + 2 < previous.count; ++i)
    {
        const BYTE rank = Rank(previous.cards[i]);
        if (Rank(previous.cards[i + 1]) == rank && Rank(previous.cards[i + 2]) == rank)
            return rank;
    }
    return 0;
}

// The lowest rank group: the lead play.
bool ScanLead(const Hand& w, LandCardPlay& out)
{
    if (w.count == 0)
        return false;
    const BYTE rank = Rank(w.cards[w.count - 1]);
    for (int i = w.count - 1; i >= 0 && Rank(w.cards[i]) == rank; --i)
        out.cards[out.count++] = w.cards[i];
    return true;
}

// A single, pair or three from the lowest group above `key`, true groups before split ones.
bool ScanGroupOf(const Hand& w, BYTE length, BYTE key, bool splitFours, LandCardPlay& out)
{
    LandCardGroups groups;
    CGameLogic::GroupCards(groups, w.cards, w.count);
    struct Block
    {
        const BYTE* cards;
        BYTE count;
        BYTE size;
        bool use;
    };
    const Block blocks[] = {
        {groups.singleCards, groups.singleCount, 1, length == 1},
        {groups.pairCards, groups.pairCount, 2, length <= 2},
        {groups.threeCards, groups.threeCount, 3, true},
        {groups.fourCards, groups.fourCount, 4, splitFours},
    };
    for (const Block& block : blocks)
    {
        if (!block.use)
            continue;
        for (int i = block.count - 1; i >= 0; --i)
        {
            const BYTE* group = block.cards + i * block.size;
            if (Rank(group[0]) > key)
            {
                std::memcpy(out.cards, group, length);
                out.count = length;
                return true;
            }
        }
    }
    return false;
}

// Takes `width` adjacent cards of rank `rank` at the first place at or after q that holds that
// rank; advances q past them.
bool TakeRun(const Hand& w, BYTE& q, BYTE rank, BYTE width, LandCardPlay& out)
{
    while (q < w.count && Rank(w.cards[q]) > rank)
        ++q;
    if (q + width > w.count)
        return false;
    for (BYTE i = 0; i < width; ++i)
    {
        if (Rank(w.cards[q + i]) != rank)
            return false;
    }
    std::memcpy(out.cards + out.count, w.cards + q, width);
    out.count += width;
    q += width;
    return true;
}

// Straights (width 1) and pair straights (width 2) of `length` cards above `key`, lowest first.
bool ScanSequence(const Hand& w, BYTE length, BYTE width, BYTE key, LandCardPlay& out)
{
    if (length == 0 || w.count < length)
        return false;
    for (int p = w.count - length; p >= 0; --p)
    {
        const BYTE top = Rank(w.cards[p]);
        if (top >= kRankTwo)
            return false;
        if (top <= key)
            continue;
        out.count = 0;
        BYTE q = static_cast<BYTE>(p);
        for (BYTE j = 0; j < length / width; ++j)
        {
            if (!TakeRun(w, q, static_cast<BYTE>(top - j), width, out))
                break;
        }
        if (out.count == length)
            return true;
    }
    out.count = 0;
    return false;
}

// Adds the wings of a three play from the cards the threes left.
void AddWings(const Hand& rest, LandCardType type, BYTE length, LandCardPlay& out)
{
    LandCardGroups groups;
    CGameLogic::GroupCards(groups, rest.cards, rest.count);
    if (type == LAND_CARD_THREE_SINGLE)
    {
        // Single cards: true singles first, then cards out of pairs, threes and fours, lowest first.
        const struct
        {
            const BYTE* cards;
            int count;
        } blocks[] = {{groups.singleCards, groups.singleCount},
                      {groups.pairCards, groups.pairCount * 2},
                      {groups.threeCards, groups.threeCount * 3},
                      {groups.fourCards, groups.fourCount * 4}};
        for (const auto& block : blocks)
        {
            for (int i = block.count - 1; i >= 0 && out.count < length; --i)
                out.cards[out.count++] = block.cards[i];
        }
    }
    else if (type == LAND_CARD_THREE_PAIR)
    {
        // Pairs: true pairs first, then the first two cards of threes and of fours, lowest first.
        const struct
        {
            const BYTE* cards;
            int count;
            int size;
        } blocks[] = {{groups.pairCards, groups.pairCount, 2},
                      {groups.threeCards, groups.threeCount, 3},
                      {groups.fourCards, groups.fourCount, 4}};
        for (const auto& block : blocks)
        {
            for (int i = block.count - 1; i >= 0 && out.count + 2 <= length; --i)
            {
                out.cards[out.count++] = block.cards[i * block.size];
                out.cards[out.count++] = block.cards[i * block.size + 1];
            }
        }
    }
}

// Three straights, and threes with single or pair wings.
bool ScanThrees(const Hand& w, const Previous& previous, LandCardPlay& out)
{
    const BYTE length = previous.count;
    const BYTE perThree = previous.type == LAND_CARD_THREE_STRAIGHT ? 3
                          : previous.type == LAND_CARD_THREE_SINGLE ? 4
                                                                    : 5;
    const BYTE threes = length / perThree;
    const BYTE key = previous.threeKey;
    if (threes == 0 || w.count < threes * 3)
        return false;
    for (int p = w.count - threes * 3; p >= 0; --p)
    {
        const BYTE top = Rank(w.cards[p]);
        if (threes > 1 && top >= kRankTwo)
            return false;
        if (top <= key)
            continue;
        out.count = 0;
        BYTE q = static_cast<BYTE>(p);
        bool taken[LAND_MAX_CARDS] = {};
        BYTE j = 0;
        for (; j < threes; ++j)
        {
            if (!TakeRun(w, q, static_cast<BYTE>(top - j), 3, out))
                break;
            taken[q - 3] = taken[q - 2] = taken[q - 1] = true;
        }
        if (j < threes)
            continue;
        Hand rest;
        for (BYTE i = 0; i < w.count; ++i)
        {
            if (!taken[i])
                rest.cards[rest.count++] = w.cards[i];
        }
        AddWings(rest, previous.type, length, out);
        if (out.count == length)
            return true;
    }
    out.count = 0;
    return false;
}

// The scan for a play of the previous play's type on a sorted working hand.
bool ScanSameType(const Hand& w, const Previous& previous, bool splitFours, LandCardPlay& out)
{
    out = {};
    const BYTE key = previous.key;
    switch (previous.type)
    {
    case LAND_CARD_ERROR:
        return ScanLead(w, out);
    case LAND_CARD_SINGLE:
    case LAND_CARD_PAIR:
    case LAND_CARD_THREE:
        return ScanGroupOf(w, previous.count, key, splitFours, out);
    case LAND_CARD_STRAIGHT:
        return ScanSequence(w, previous.count, 1, key, out);
    case LAND_CARD_PAIR_STRAIGHT:
        return ScanSequence(w, previous.count, 2, key, out);
    case LAND_CARD_THREE_STRAIGHT:
    case LAND_CARD_THREE_SINGLE:
    case LAND_CARD_THREE_PAIR:
        return ScanThrees(w, previous, out);
    default:
        return false; // fours with wings, bombs and the rocket are answered by bombs only
    }
}

// The lowest four above the previous bomb (if it is one), else the rocket.
bool ScanBomb(const Hand& w, const Previous& previous, LandCardPlay& out)
{
    out = {};
    if (previous.type == LAND_CARD_ROCKET)
        return false;
    const BYTE floor = previous.type == LAND_CARD_BOMB ? previous.key : 0;
    if (w.count >= 4)
    {
        for (int p = w.count - 4; p >= 0; --p)
        {
            const BYTE rank = Rank(w.cards[p]);
            if (rank == Rank(w.cards[p + 3]) && rank > floor)
            {
                std::memcpy(out.cards, w.cards + p, 4);
                out.count = 4;
                return true;
            }
        }
    }
    if (w.count >= 2 && w.cards[0] == LAND_BIG_JOKER && w.cards[1] == LAND_SMALL_JOKER)
    {
        out.cards[0] = LAND_BIG_JOKER;
        out.cards[1] = LAND_SMALL_JOKER;
        out.count = 2;
        return true;
    }
    return false;
}

// Multiset of the values of a play, four bits per value: equal keys mean SameCards is true.
std::uint64_t ValueKey(const LandCard* cards, BYTE count)
{
    std::uint64_t key = 0;
    for (BYTE i = 0; i < count; ++i)
        key += std::uint64_t{1} << (4 * ValueOf(cards[i]));
    return key;
}

// The hint list under construction: a bounded array that only takes plays that beat the previous
// play (any play when there is none).
class HintList
{
public:
    HintList(LandCardPlay* out, std::size_t capacity, const Previous& previous)
        : m_out(out), m_capacity(out ? capacity : 0), m_previous(previous), m_previousKey(previous.key)
    {
    }

    [[nodiscard]] bool IsFull() const { return m_count >= m_capacity; }
    [[nodiscard]] std::size_t Count() const { return m_count; }

    // Adds a play; a play that does not beat the previous one is left out.
    void Add(const LandCardPlay& play)
    {
        LandCard sorted[LAND_MAX_CARDS];
        std::memcpy(sorted, play.cards, play.count);
        SortCards(sorted, play.count);
        Add(play, sorted, CGameLogic::ClassifyCards(play.count, sorted));
    }

    // Adds a play whose sorted copy and type the caller already has.
    void Add(const LandCardPlay& play, const LandCard* sorted, LandCardType type)
    {
        if (IsFull())
            return;
        if (m_previous.type != LAND_CARD_ERROR && !BeatsPrevious(sorted, play.count, type))
            return;
        if (m_count < LAND_MAX_HINTS)
            m_keys[m_count] = ValueKey(play.cards, play.count);
        m_out[m_count++] = play;
    }

    // True when a listed play holds the same values as `play` (CGameLogic::SameCards).
    [[nodiscard]] bool Holds(const LandCardPlay& play) const
    {
        const std::uint64_t key = ValueKey(play.cards, play.count);
        for (std::size_t i = 0; i < m_count; ++i)
        {
            const std::uint64_t listed =
                i < LAND_MAX_HINTS ? m_keys[i] : ValueKey(m_out[i].cards, m_out[i].count);
            if (listed == key && m_out[i].count == play.count)
                return true;
        }
        return false;
    }

private:
    // CGameLogic::Beats with the previous play's type and key rank worked out once.
    [[nodiscard]] bool BeatsPrevious(const LandCard* sorted, BYTE count, LandCardType type) const
    {
        if (type == LAND_CARD_ERROR)
            return false;
        if (type == LAND_CARD_ROCKET)
            return true;
        if (m_previous.type == LAND_CARD_ROCKET)
            return false;
        if (m_previous.type == LAND_CARD_BOMB)
            return type == LAND_CARD_BOMB && KeyRank(type, sorted, count) > m_previousKey;
        if (type == LAND_CARD_BOMB)
            return true;
        return type == m_previous.type && count == m_previous.count &&
               KeyRank(type, sorted, count) > m_previousKey;
    }

    LandCardPlay* m_out;                  // the caller's records (borrowed)
    std::size_t m_capacity;               // records the caller provided
    std::size_t m_count = 0;              // records written
    const Previous& m_previous;           // the play to beat
    BYTE m_previousKey;                   // its key rank
    std::uint64_t m_keys[LAND_MAX_HINTS]; // value keys of the first records (written before read)
};

// Same-type plays of a three with wings: every wing variant of every three choice.
void EnumerateWingPlays(Hand w, const Previous& previous, HintList& list)
{
    for (;;)
    {
        const Hand saved = w;
        LandCardPlay play;
        while (!list.IsFull() && ScanSameType(w, previous, true, play))
        {
            if (!list.Holds(play))
            {
                LandCard sorted[LAND_MAX_CARDS];
                std::memcpy(sorted, play.cards, play.count);
                SortCards(sorted, play.count);
                const LandCardType type = CGameLogic::ClassifyCards(play.count, sorted);
                if (type != LAND_CARD_BOMB)
                    list.Add(play, sorted, type);
            }
            // Taking the last wing away makes the next scan choose another one.
            if (!w.RemoveCard(play.cards[play.count - 1]))
            {
                assert(!"a found play holds a card the hand does not");
                LogInternalFault("wing enumeration could not remove a found card");
                return;
            }
        }
        if (list.IsFull())
            return;
        w = saved;
        // Break the lowest three (a four counts) and search again.
        int q = w.count - 1;
        while (q >= 2 && !(ValueOf(w.cards[q]) == ValueOf(w.cards[q - 1]) &&
                           ValueOf(w.cards[q]) == ValueOf(w.cards[q - 2])))
            --q;
        if (q < 2)
            return;
        std::memmove(w.cards + q, w.cards + q + 1, static_cast<std::size_t>(w.count - q - 1));
        --w.count;
    }
}

// Reads the hand and the previous play; false when either is not an array of cards.
bool Prepare(const LandCard* hand, BYTE handCount, const LandCard* previous, BYTE previousCount, Hand& w,
             Previous& prev)
{
    if (!AreCards(hand, handCount) || !AreCards(previous, previousCount))
        return false;
    w.Assign(hand, handCount);
    SortCards(w.cards, w.count);
    prev.cards = previous;
    prev.count = previousCount;
    prev.type = CGameLogic::ClassifyCards(previousCount, previous);
    prev.key = KeyRank(prev.type, previous, previousCount);
    prev.threeKey = FirstThreeRank(prev);
    return true;
}

} // namespace gamelogic
} // namespace

using namespace gamelogic;

BYTE CGameLogic::RankOf(LandCard card)
{
    return Rank(card);
}

void CGameLogic::GroupCards(LandCardGroups& out, const LandCard* cards, BYTE count)
{
    std::memset(&out, 0, sizeof(out));
    if (count > LAND_MAX_CARDS || (count && !cards))
        return;
    BYTE start = 0;
    while (start < count)
    {
        const BYTE rank = Rank(cards[start]);
        BYTE end = start + 1;
        while (end < count && Rank(cards[end]) == rank)
            ++end;
        const BYTE run = end - start;
        BYTE* block = nullptr;
        BYTE* groupCount = nullptr;
        switch (run)
        {
        case 1:
            block = out.singleCards;
            groupCount = &out.singleCount;
            break;
        case 2:
            block = out.pairCards;
            groupCount = &out.pairCount;
            break;
        case 3:
            block = out.threeCards;
            groupCount = &out.threeCount;
            break;
        case 4:
            block = out.fourCards;
            groupCount = &out.fourCount;
            break;
        default:
            break; // more than four of a rank cannot come from one deck
        }
        if (block)
        {
            // At most 20 cards in all, so a block of 20 bytes always has room.
            std::memcpy(block + *groupCount * run, cards + start, run);
            ++*groupCount;
        }
        start = end;
    }
}

LandCardType CGameLogic::ClassifyCards(BYTE count, const LandCard* cards)
{
    if (count == 0 || !AreCards(cards, count))
        return LAND_CARD_ERROR;
    const BYTE n = count;
    if (n == 1)
        return LAND_CARD_SINGLE;
    if (n == 2)
    {
        if (cards[0] == LAND_BIG_JOKER && cards[1] == LAND_SMALL_JOKER)
            return LAND_CARD_ROCKET;
        if (Rank(cards[0]) == Rank(cards[1]))
            return LAND_CARD_PAIR;
        return LAND_CARD_ERROR;
    }

    LandCardGroups g;
    GroupCards(g, cards, count);
    if (g.fourCount > 0)
    {
        if (g.fourCount == 1)
        {
            if (n == 4)
                return LAND_CARD_BOMB;
            if (g.singleCount == 2 && n == 6)
                return LAND_CARD_FOUR_SINGLES;
            if (g.pairCount == 2 && n == 8)
                return LAND_CARD_FOUR_PAIRS;
            return LAND_CARD_ERROR;
        }
        if (g.fourCount == 2 && n == 8)
            return LAND_CARD_FOUR_PAIRS;
        return LAND_CARD_ERROR;
    }
    if (g.threeCount > 0)
    {
        const BYTE t = g.threeCount;
        if (t == 1 && n == 3)
            return LAND_CARD_THREE;
        if (t >= 2 && !IsSequence(g.threeCards, t, 3))
            return LAND_CARD_ERROR;
        if (3 * t == n)
            return LAND_CARD_THREE_STRAIGHT;
        if (4 * t == n)
            return LAND_CARD_THREE_SINGLE;
        if (5 * t == n && g.pairCount == t)
            return LAND_CARD_THREE_PAIR;
        return LAND_CARD_ERROR;
    }
    if (g.pairCount >= 3)
    {
        if (!IsSequence(g.pairCards, g.pairCount, 2))
            return LAND_CARD_ERROR;
        return 2 * g.pairCount == n ? LAND_CARD_PAIR_STRAIGHT : LAND_CARD_ERROR;
    }
    if (g.singleCount >= 5 && g.singleCount == n && IsSequence(g.singleCards, g.singleCount, 1))
        return LAND_CARD_STRAIGHT;
    return LAND_CARD_ERROR;
}

void CGameLogic::ArrangeCards(LandCard* cards, BYTE count, ArrangeMode mode)
{
    if (count > LAND_MAX_CARDS || (count && !cards))
        return;
    SortCards(cards, count);
    if (mode != ArrangeMode::Count)
        return;
    LandCardGroups g;
    GroupCards(g, cards, count);
    const BYTE grouped = g.fourCount * 4 + g.threeCount * 3 + g.pairCount * 2 + g.singleCount;
    if (grouped != count)
        return; // a rank held more than four times: keep every card in rank order instead
    BYTE at = 0;
    const auto put = [&](const BYTE* block, BYTE size)
    {
        std::memcpy(cards + at, block, size);
        at += size;
    };
    put(g.fourCards, g.fourCount * 4);
    put(g.threeCards, g.threeCount * 3);
    put(g.pairCards, g.pairCount * 2);
    put(g.singleCards, g.singleCount);
}

bool CGameLogic::DropCards(const LandCard* remove, BYTE removeCount, LandCard* hand, BYTE handCount)
{
    if (handCount > LAND_MAX_CARDS || removeCount > handCount || !AreCards(remove, removeCount) ||
        (handCount && !hand))
        return false;
    bool matched[LAND_MAX_CARDS] = {};
    for (BYTE r = 0; r < removeCount; ++r)
    {
        BYTE i = 0;
        while (i < handCount && (matched[i] || hand[i] != remove[r]))
            ++i;
        if (i == handCount)
            return false;
        matched[i] = true;
    }
    BYTE kept = 0;
    for (BYTE i = 0; i < handCount; ++i)
    {
        if (!matched[i])
            hand[kept++] = hand[i];
    }
    return true;
}

bool CGameLogic::Beats(const LandCard* previous, BYTE previousCount, const LandCard* next, BYTE nextCount)
{
    const LandCardType nextType = ClassifyCards(nextCount, next);
    if (nextType == LAND_CARD_ERROR)
        return false;
    if (nextType == LAND_CARD_ROCKET)
        return true;
    const LandCardType previousType = ClassifyCards(previousCount, previous);
    if (previousType == LAND_CARD_ROCKET)
        return false;
    if (previousType == LAND_CARD_BOMB)
        return nextType == LAND_CARD_BOMB &&
               KeyRank(nextType, next, nextCount) > KeyRank(previousType, previous, previousCount);
    if (nextType == LAND_CARD_BOMB)
        return true;
    return nextType == previousType && nextCount == previousCount &&
           KeyRank(nextType, next, nextCount) > KeyRank(previousType, previous, previousCount);
}

bool CGameLogic::SameCards(const LandCard* a, BYTE aCount, const LandCard* b, BYTE bCount)
{
    if (aCount != bCount || !AreCards(a, aCount) || !AreCards(b, bCount))
        return false;
    LandCard sa[LAND_MAX_CARDS];
    LandCard sb[LAND_MAX_CARDS];
    if (aCount)
    {
        std::memcpy(sa, a, aCount);
        std::memcpy(sb, b, bCount);
    }
    SortCards(sa, aCount);
    SortCards(sb, bCount);
    for (BYTE i = 0; i < aCount; ++i)
    {
        if (ValueOf(sa[i]) != ValueOf(sb[i]))
            return false;
    }
    return true;
}

bool CGameLogic::FindSameTypePlay(const LandCard* hand, BYTE handCount, const LandCard* previous,
                                  BYTE previousCount, LandCardPlay& out)
{
    out = {};
    Hand w;
    Previous prev;
    if (!Prepare(hand, handCount, previous, previousCount, w, prev))
        return false;
    return ScanSameType(w, prev, true, out);
}

bool CGameLogic::FindBombPlay(const LandCard* hand, BYTE handCount, const LandCard* previous,
                              BYTE previousCount, LandCardPlay& out)
{
    out = {};
    Hand w;
    Previous prev;
    if (!Prepare(hand, handCount, previous, previousCount, w, prev))
        return false;
    return ScanBomb(w, prev, out);
}

bool CGameLogic::HasBeatingPlay(const LandCard* hand, BYTE handCount, const LandCard* previous,
                                BYTE previousCount, LandCardPlay& out)
{
    out = {};
    Hand w;
    Previous prev;
    if (!Prepare(hand, handCount, previous, previousCount, w, prev))
        return false;
    if (ScanSameType(w, prev, false, out))
    {
        HintList check(&out, 1, prev);
        check.Add(out);
        if (check.Count() == 1)
            return true;
        // The first wing choice made no legal play; another choice may still make one.
        LandCardPlay found;
        HintList variants(&found, 1, prev);
        EnumerateWingPlays(w, prev, variants);
        if (variants.Count() == 1)
        {
            out = found;
            return true;
        }
    }
    return ScanBomb(w, prev, out);
}

bool CGameLogic::BreaksBomb(const LandCard* play, BYTE playCount, const LandCardGroups& handGroups,
                            bool handHasRocket)
{
    if (playCount > LAND_MAX_CARDS || (playCount && !play))
        return false;
    const BYTE fours = handGroups.fourCount <= 5 ? handGroups.fourCount : 5;
    for (BYTE i = 0; i < playCount; ++i)
    {
        for (BYTE f = 0; f < fours; ++f)
        {
            if (ValueOf(play[i]) == ValueOf(handGroups.fourCards[f * 4]))
                return true;
        }
        if (handHasRocket && (play[i] == LAND_SMALL_JOKER || play[i] == LAND_BIG_JOKER))
            return true;
    }
    return false;
}

std::size_t CGameLogic::FindBeatingPlays(const LandCard* hand, BYTE handCount, const LandCard* previous,
                                         BYTE previousCount, LandCardPlay* out, std::size_t capacity)
{
    Hand whole;
    Previous prev;
    if (!Prepare(hand, handCount, previous, previousCount, whole, prev))
        return 0;
    HintList list(out, capacity, prev);

    // Plays of the previous play's type (or the rank groups for a lead), lowest first.
    if (prev.type <= LAND_CARD_THREE_STRAIGHT && whole.count >= prev.count)
    {
        Hand w = whole;
        LandCardPlay play;
        while (w.count > 0 && !list.IsFull() && ScanSameType(w, prev, true, play))
        {
            list.Add(play);
            const BYTE before = w.count;
            w.RemoveValue(ValueOf(play.cards[play.count - 1]));
            if (w.count == before)
            {
                assert(!"a found play holds a card the hand does not");
                LogInternalFault("hint search could not remove a found rank");
                break;
            }
        }
    }
    else if ((prev.type == LAND_CARD_THREE_SINGLE || prev.type == LAND_CARD_THREE_PAIR) &&
             whole.count >= prev.count)
    {
        EnumerateWingPlays(whole, prev, list);
    }

    // Bombs in ascending rank, then the rocket.
    {
        Hand w = whole;
        LandCardPlay play;
        while (!list.IsFull() && ScanBomb(w, prev, play))
        {
            list.Add(play);
            w.RemoveValue(ValueOf(play.cards[play.count - 1]));
        }
    }

    // Plays that break a bomb (or split the rocket) sink behind the others.
    const std::size_t n = list.Count();
    LandCardGroups handGroups;
    GroupCards(handGroups, hand, handCount);
    const bool handHasRocket =
        whole.count >= 2 && whole.cards[0] == LAND_BIG_JOKER && whole.cards[1] == LAND_SMALL_JOKER;
    std::size_t cursor = 0;
    for (std::size_t step = 0; step < n; ++step)
    {
        const LandCardPlay entry = out[cursor];
        if (ClassifySorted(entry) != LAND_CARD_BOMB &&
            BreaksBomb(entry.cards, entry.count, handGroups, handHasRocket))
        {
            std::memmove(out + cursor, out + cursor + 1, (n - cursor - 1) * sizeof(LandCardPlay));
            out[n - 1] = entry;
            cursor = 0;
        }
        else
        {
            ++cursor;
        }
    }
    return n;
}
