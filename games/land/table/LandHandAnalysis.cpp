// The split search over rank counts, the lead and follow requests, and the card helpers around them.
#include "games/land/table/LandHandAnalysis.h"

#include "games/land/logic/GameLogic.h"

#include <algorithm>
#include <cstring>

namespace
{
namespace handanalysis
{

constexpr int kIndexTwo = 12;        // the 2: no chain reaches it
constexpr int kIndexSmallJoker = 13;
constexpr int kIndexBigJoker = 14;
constexpr int kIndexCount = 15;
constexpr std::uint32_t kLeafCost = 7; // search steps charged for judging one complete split

constexpr bool IsWingable(BYTE kind)
{
    return kind == static_cast<BYTE>(LandGroupKind::Single) || kind == static_cast<BYTE>(LandGroupKind::Pair);
}

// Rank index of a deck card, -1 for anything else.
int IndexOf(LandCard card)
{
    if (!IsLandCard(card))
        return -1;
    if (card == LAND_SMALL_JOKER)
        return kIndexSmallJoker;
    if (card == LAND_BIG_JOKER)
        return kIndexBigJoker;
    const int value = card & 0x0F;
    if (value == 1)
        return 11;
    if (value == 2)
        return kIndexTwo;
    return value - 3;
}

// Length of the run of indexes from i upwards held at least `least` times, stopping before the 2.
int RunLength(const LandRankCounts& c, int i, int least)
{
    int n = 0;
    while (i + n < kIndexTwo && c.n[i + n] >= least)
        ++n;
    return n;
}

// Subtracts size cards at each of number indexes from start and describes the group (kind by size
// and number as the search names them).
void MakeGroup(LandRankCounts& c, LandHandGroup* g, int size, int start, int number)
{
    if (g)
    {
        std::memset(g, 0, sizeof *g);
        int k = 0;
        for (int r = start; r < start + number; ++r)
        {
            for (int j = 0; j < size; ++j)
                g->ranks[k++] = static_cast<BYTE>(r + 3);
        }
        g->count = static_cast<BYTE>(size * number);
        LandGroupKind kind = LandGroupKind::None;
        switch (size)
        {
        case 1:
            kind = number >= 5 ? LandGroupKind::Straight : number == 2 ? LandGroupKind::Rocket : LandGroupKind::Single;
            break;
        case 2:
            kind = number < 3 ? LandGroupKind::Pair : LandGroupKind::PairStraight;
            break;
        case 3:
            kind = number == 1 ? LandGroupKind::Three : LandGroupKind::ThreeStraight;
            break;
        default:
            kind = LandGroupKind::Bomb;
            break;
        }
        g->kind = static_cast<BYTE>(kind);
    }
    for (int r = start; r < start + number; ++r)
        c.n[r] = static_cast<signed char>(c.n[r] - size);
}

void Restore(LandRankCounts& c, int size, int start, int number)
{
    for (int r = start; r < start + number; ++r)
        c.n[r] = static_cast<signed char>(c.n[r] + size);
}

// True when the group holds every selected rank at least as often as it was selected.
bool Holds(const LandHandGroup& g, const LandRankCounts& selected)
{
    int have[kIndexCount] = {};
    for (int k = 0; k < g.count; ++k)
    {
        const int r = g.ranks[k] - 3;
        if (r >= 0 && r < kIndexCount)
            ++have[r];
    }
    for (int r = 0; r < kIndexCount; ++r)
    {
        if (have[r] < selected.n[r])
            return false;
    }
    return true;
}

bool IsThreeTwos(const LandHandGroup& g)
{
    return g.count == 3 && g.ranks[0] == 15;
}

void AppendRanks(LandHandGroup& g, int index, int times)
{
    for (int j = 0; j < times && g.count < LAND_MAX_CARDS; ++j)
        g.ranks[g.count++] = static_cast<BYTE>(index + 3);
}

// Whether some group of some split of hand can hold every selected card: one rank, the rocket, a
// chain through all selected ranks, or a three (chain) whose wings take the selected ranks outside
// it. May answer true for a selection no split holds; never false for one that a split holds.
bool CanHoldSelection(const LandRankCounts& hand, const LandRankCounts& sel)
{
    int lo = kIndexCount;
    int hi = -1;
    int ranks = 0;
    for (int r = 0; r < kIndexCount; ++r)
    {
        if (sel.n[r] <= 0)
            continue;
        if (sel.n[r] > hand.n[r])
            return false;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        ++ranks;
    }
    if (ranks <= 1)
        return true;
    if (lo == kIndexSmallJoker && hi == kIndexBigJoker)
        return true;
    // Chains of width 1, 2 and 3 (at least 5, 3 and 2 ranks long) through lo..hi.
    static constexpr int kShortest[4] = {0, 5, 3, 2};
    for (int width = 1; width <= 3; ++width)
    {
        if (hi >= kIndexTwo)
            break;
        bool fits = true;
        for (int r = lo; r <= hi && fits; ++r)
            fits = hand.n[r] >= width && sel.n[r] <= width;
        if (!fits)
            continue;
        int a = lo;
        int b = hi;
        while (a > 0 && hand.n[a - 1] >= width)
            --a;
        while (b + 1 < kIndexTwo && hand.n[b + 1] >= width)
            ++b;
        if (b - a + 1 >= kShortest[width])
            return true;
    }
    // A three or three chain t0..t1 with single or pair wings.
    for (int t0 = 0; t0 < kIndexSmallJoker; ++t0)
    {
        for (int t1 = t0; t1 < kIndexSmallJoker && hand.n[t1] >= 3; ++t1)
        {
            if (t1 > t0 && t1 >= kIndexTwo)
                break;
            const int n = t1 - t0 + 1;
            for (int w = 1; w <= 2; ++w)
            {
                int outsideSelected = 0;
                int available = 0;
                bool fits = true;
                for (int r = 0; r < kIndexCount && fits; ++r)
                {
                    const bool inThree = r >= t0 && r <= t1;
                    if (inThree)
                    {
                        fits = sel.n[r] <= 3;
                        continue;
                    }
                    if (sel.n[r] > 0)
                    {
                        ++outsideSelected;
                        fits = sel.n[r] <= w;
                    }
                    if (hand.n[r] >= w)
                        ++available;
                }
                if (fits && outsideSelected <= n && available >= n)
                    return true;
            }
        }
    }
    return false;
}

} // namespace handanalysis
} // namespace

using namespace handanalysis;

// ---- Card helpers ----

LandPlayKey DescribePlay(const LandCard* cards, BYTE count)
{
    LandPlayKey key{};
    if (!cards || count == 0 || count > LAND_MAX_CARDS)
        return key;
    LandCard sorted[LAND_MAX_CARDS];
    std::memcpy(sorted, cards, count);
    CGameLogic::ArrangeCards(sorted, count, ArrangeMode::Rank);
    const LandCardType type = CGameLogic::ClassifyCards(count, sorted);
    LandCard byCount[LAND_MAX_CARDS];
    std::memcpy(byCount, sorted, count);
    CGameLogic::ArrangeCards(byCount, count, ArrangeMode::Count);
    const auto set = [&key](BYTE rank, BYTE width, BYTE groups, BYTE attachment)
    {
        key = LandPlayKey{rank, width, groups, attachment, 0};
    };
    const BYTE top = CGameLogic::RankOf(sorted[0]);
    switch (type)
    {
    case LAND_CARD_SINGLE:
        set(top, 1, 1, 0);
        break;
    case LAND_CARD_PAIR:
        set(top, 2, 1, 0);
        break;
    case LAND_CARD_THREE:
        set(top, 3, 1, 0);
        break;
    case LAND_CARD_STRAIGHT:
        set(top, 1, count, 0);
        break;
    case LAND_CARD_PAIR_STRAIGHT:
        set(top, 2, static_cast<BYTE>(count / 2), 0);
        break;
    case LAND_CARD_THREE_STRAIGHT:
        set(top, 3, static_cast<BYTE>(count / 3), 0);
        break;
    case LAND_CARD_THREE_SINGLE:
        set(CGameLogic::RankOf(byCount[0]), 3, static_cast<BYTE>(count == 4 ? 1 : count / 4), 1);
        break;
    case LAND_CARD_THREE_PAIR:
        set(CGameLogic::RankOf(byCount[0]), 3, static_cast<BYTE>(count == 5 ? 1 : count / 5), 2);
        break;
    case LAND_CARD_FOUR_SINGLES:
        if (count == 6)
            set(CGameLogic::RankOf(byCount[0]), 4, 1, 1);
        break;
    case LAND_CARD_FOUR_PAIRS:
        if (count == 8)
            set(CGameLogic::RankOf(byCount[0]), 4, 1, 2);
        break;
    case LAND_CARD_BOMB:
        set(top, 4, 1, 0);
        break;
    case LAND_CARD_ROCKET:
        set(16, 1, 2, 0);
        break;
    default:
        break;
    }
    return key;
}

BYTE BuildSuggestedCards(const LandCard* hand, BYTE handCount, const LandHandSuggestion& suggestion,
                         LandCard out[LAND_MAX_CARDS])
{
    if (!hand || handCount > LAND_MAX_CARDS)
        return 0;
    LandCard left[LAND_MAX_CARDS];
    std::memcpy(left, hand, handCount);
    BYTE leftCount = handCount;
    BYTE n = 0;
    for (int k = 0; k < LAND_MAX_CARDS && n < LAND_MAX_CARDS; ++k)
    {
        const BYTE rank = suggestion.ranks[k];
        if (rank < 3)
            continue;
        if (rank == 16 || rank == 17)
        {
            out[n++] = rank == 16 ? LAND_SMALL_JOKER : LAND_BIG_JOKER;
            continue;
        }
        for (BYTE j = 0; j < leftCount; ++j)
        {
            if (IsLandCard(left[j]) && CGameLogic::RankOf(left[j]) == rank)
            {
                out[n++] = left[j];
                std::memmove(left + j, left + j + 1, static_cast<std::size_t>(leftCount - j - 1));
                --leftCount;
                break;
            }
        }
    }
    CGameLogic::ArrangeCards(out, n, ArrangeMode::Rank);
    return n;
}

bool LandHandAnalysis::KeepSelection(const LandCard* selected, BYTE n, LandCard* suggested, BYTE m)
{
    if (m == 0 || !suggested || (n && !selected))
        return false;
    for (BYTE i = 0; i < n; ++i)
    {
        const LandCard card = selected[i];
        if (std::find(suggested, suggested + m, card) != suggested + m)
            continue;
        bool placed = false;
        for (BYTE j = 0; j < m && !placed; ++j)
        {
            if (!IsLandCard(suggested[j]) || !IsLandCard(card) ||
                CGameLogic::RankOf(suggested[j]) != CGameLogic::RankOf(card))
                continue;
            if (std::find(selected, selected + i, suggested[j]) != selected + i)
                continue; // an earlier selected card holds this place
            suggested[j] = card;
            placed = true;
        }
        if (!placed)
            return false;
    }
    return true;
}

// ---- The analysis ----

void LandHandAnalysis::Reset()
{
    m_selected = LandRankCounts{};
    m_hasSelection = false;
    m_coverage = true;
    std::memset(m_best, 0, sizeof m_best);
    m_bestScore = kNoScore;
    m_bestCount = 0;
    std::memset(m_counters, 0, sizeof m_counters);
    m_suggestion = LandHandSuggestion{};
    m_pending = LandHandSuggestion{};
    m_hasPending = false;
    m_nodes = 0;
    m_nodesTotal = 0;
}

void LandHandAnalysis::CountRanks(LandRankCounts* out, const LandCard* cards, int n)
{
    *out = LandRankCounts{};
    for (int i = 0; cards && i < n; ++i)
    {
        const int r = IndexOf(cards[i]);
        if (r >= 0)
            ++out->n[r];
    }
}

bool LandHandAnalysis::SmartSelect(const LandCard* hand, BYTE handCount, const LandCard* selected,
                                   BYTE selectedCount, const LandPlayKey& shape)
{
    m_suggestion = LandHandSuggestion{};
    m_nodesTotal = 0;
    if (!hand || handCount > LAND_MAX_CARDS || selectedCount > LAND_MAX_CARDS || (selectedCount && !selected))
        return false;
    LandRankCounts counts;
    CountRanks(&counts, hand, handCount);
    CountRanks(&m_selected, selected, selectedCount);
    // A hand with a fifth card of a rank or a second joker of a kind comes from no deck; the
    // search below relies on at most four cards per rank.
    for (int r = 0; r < kIndexCount; ++r)
    {
        const int most = r >= kIndexSmallJoker ? 1 : 4;
        if (counts.n[r] > most || m_selected.n[r] > counts.n[r])
            return false;
    }
    m_hasSelection = std::any_of(m_selected.n, m_selected.n + kIndexCount, [](signed char v) { return v > 0; });
    m_coverage = true;
    if (shape.width == 0)
    {
        LeadRequest(counts);
        return true;
    }
    if (FollowRequest(counts, shape))
        return true;
    m_suggestion = LandHandSuggestion{};
    return false;
}

void LandHandAnalysis::Split(const LandRankCounts& counts, int left)
{
    // A selection that no group can hold makes every split invalid: nothing to search.
    if (m_coverage && m_hasSelection && !CanHoldSelection(counts, m_selected))
        return;
    LandRankCounts work = counts;
    LandHandGroup groups[LAND_MAX_CARDS];
    m_nodes = 0;
    Decompose(0, work, left, groups, 0, 0, 0, 0);
    m_nodesTotal += m_nodes;
}

void LandHandAnalysis::Decompose(int start, LandRankCounts& c, int left, LandHandGroup* groups, int ng, int threes,
                                 int wingable, int others)
{
    if (++m_nodes > kNodeCap)
        return;
    if (left <= 0)
    {
        m_nodes += kLeafCost; // a complete split costs several steps to judge
        EvaluateAndKeep(groups, ng);
        return;
    }
    // Wings can only take away single and pair groups, one per three, and the cards left make at
    // least one more group unless the threes so far have room for them as wings: when even that
    // cannot bring this branch below the best split's group count, no split below it is kept.
    if (m_bestScore < kNoScore)
    {
        const int bound = others + std::max(0, wingable - threes - left / 3) + (threes <= wingable ? 1 : 0);
        if (bound >= m_bestCount || ng >= LAND_MAX_CARDS)
            return;
    }
    if (ng >= LAND_MAX_CARDS)
        return;
    int i = start;
    while (i < kIndexCount && c.n[i] <= 0)
        ++i;
    if (i >= kIndexCount)
        return;

    // One option: make the group, recurse from `from`, undo.
    const auto branch = [&](int size, int at, int number, int from)
    {
        MakeGroup(c, &groups[ng], size, at, number);
        const BYTE kind = groups[ng].kind;
        const int addThrees = size == 3 ? number : 0;
        const int addWing = IsWingable(kind) ? 1 : 0;
        Decompose(from, c, left - size * number, groups, ng + 1, threes + addThrees, wingable + addWing,
                  others + 1 - addWing);
        Restore(c, size, at, number);
    };

    if (c.n[kIndexSmallJoker] == 1 && c.n[kIndexBigJoker] == 1)
        branch(1, kIndexSmallJoker, 2, 0);

    for (int k = i; k < kIndexCount; ++k)
    {
        if (c.n[k] == 4)
        {
            branch(4, k, 1, i);
            branch(3, k, 1, i);
            branch(2, k, 1, i);
            branch(1, k, 1, i);
            break;
        }
    }

    switch (c.n[i])
    {
    case 3:
        if (i < kIndexTwo)
        {
            for (int n = RunLength(c, i, 3); n >= 2; --n)
                branch(3, i, n, i);
        }
        branch(3, i, 1, i);
        branch(2, i, 1, i);
        branch(1, i, 1, i);
        break;
    case 2:
        if (i < 11)
        {
            for (int n = RunLength(c, i, 2); n >= 3; --n)
                branch(2, i, n, i);
        }
        branch(2, i, 1, i);
        branch(1, i, 1, i);
        break;
    case 1:
        if (i < 8)
        {
            for (int n = RunLength(c, i, 1); n >= 5; --n)
                branch(1, i, n, i);
        }
        branch(1, i, 1, i);
        break;
    default:
        break; // four: only the four's options above
    }
}

void LandHandAnalysis::EvaluateAndKeep(const LandHandGroup* in, int ng)
{
    LandHandGroup g[LAND_MAX_CARDS];
    std::memcpy(g, in, sizeof(LandHandGroup) * static_cast<std::size_t>(ng));

    // 1. Wings: each three or three chain takes as many single (else pair) groups of other ranks
    // as it holds threes. Wings are of different ranks, so that the play stays legal.
    int removed = 0;
    for (int t = 0; t < ng; ++t)
    {
        const BYTE kind = g[t].kind;
        if (g[t].count == 0 ||
            (kind != static_cast<BYTE>(LandGroupKind::Three) && kind != static_cast<BYTE>(LandGroupKind::ThreeStraight)))
            continue;
        const int n = g[t].count / 3;
        const auto outside = [&](const LandHandGroup& w)
        {
            for (int k = 0; k < g[t].count; ++k)
            {
                if (g[t].ranks[k] == w.ranks[0])
                    return false;
            }
            return true;
        };
        int singles[LAND_MAX_CARDS];
        int pairs[LAND_MAX_CARDS];
        int ns = 0;
        int np = 0;
        bool singleRank[kIndexCount] = {};
        bool pairRank[kIndexCount] = {};
        for (int w = 0; w < ng; ++w)
        {
            if (w == t || g[w].count == 0 || !outside(g[w]))
                continue;
            const int r = g[w].ranks[0] - 3;
            if (g[w].kind == static_cast<BYTE>(LandGroupKind::Single) && g[w].count == 1 && !singleRank[r])
            {
                singleRank[r] = true;
                singles[ns++] = w;
            }
            else if (g[w].kind == static_cast<BYTE>(LandGroupKind::Pair) && !pairRank[r])
            {
                pairRank[r] = true;
                pairs[np++] = w;
            }
        }
        const int* take = nullptr;
        if (ns >= n)
        {
            int singleMarks = 0;
            int pairMarks = 0;
            for (int k = 0; k < n; ++k)
                singleMarks += g[singles[k]].mark;
            for (int k = 0; np >= n && k < n; ++k)
                pairMarks += g[pairs[k]].mark;
            take = np >= n && pairMarks > singleMarks ? pairs : singles;
        }
        else if (np >= n)
        {
            take = pairs;
        }
        if (!take)
            continue;
        const bool withPairs = take == pairs;
        for (int k = 0; k < n; ++k)
        {
            LandHandGroup& w = g[take[k]];
            for (int j = 0; j < w.count && g[t].count < LAND_MAX_CARDS; ++j)
                g[t].ranks[g[t].count++] = w.ranks[j];
            w = LandHandGroup{};
            ++removed;
        }
        const bool chain = kind == static_cast<BYTE>(LandGroupKind::ThreeStraight);
        g[t].kind = static_cast<BYTE>(chain ? (withPairs ? LandGroupKind::ThreeStraightPairs
                                                         : LandGroupKind::ThreeStraightSingles)
                                            : (withPairs ? LandGroupKind::ThreePair : LandGroupKind::ThreeSingle));
    }

    // 2. Compaction: holes below the new count take the first groups found from the new count on.
    const int count = ng - removed;
    int from = count;
    for (int p = 0; p < count; ++p)
    {
        if (g[p].count != 0)
            continue;
        while (from < ng && g[from].count == 0)
            ++from;
        if (from >= ng)
            break;
        g[p] = g[from];
        g[from] = LandHandGroup{};
        ++from;
    }
    BYTE counters[6] = {};
    for (int p = 0; p < count; ++p)
    {
        const BYTE kind = g[p].kind;
        if (kind == static_cast<BYTE>(LandGroupKind::Rocket) || kind == static_cast<BYTE>(LandGroupKind::Bomb))
            ++counters[5];
        else if (g[p].mark < 2 && kind >= 3 && kind <= 7 && g[p].count >= 1 && g[p].count <= 5)
            ++counters[g[p].count - 1];
    }

    // 3. Score: the marks of the groups; groups made by the search carry none.
    int score = 0;
    for (int p = 0; p < count; ++p)
        score += g[p].mark;

    // 4. The selection must lie inside one group; the other groups are marked.
    if (m_coverage && m_hasSelection)
    {
        bool any = false;
        for (int p = 0; p < count; ++p)
        {
            if (Holds(g[p], m_selected))
                any = true;
            else
                g[p].mark = 100;
        }
        if (!any)
            return;
    }

    if (score < m_bestScore || (score == m_bestScore && count < m_bestCount))
    {
        std::memset(m_best, 0, sizeof m_best);
        std::memcpy(m_best, g, sizeof(LandHandGroup) * static_cast<std::size_t>(count));
        m_bestScore = score;
        m_bestCount = count;
        std::memcpy(m_counters, counters, sizeof counters);
    }
}

void LandHandAnalysis::LeadRequest(const LandRankCounts& hand)
{
    m_bestScore = kNoScore;
    m_bestCount = 0;
    int left = 0;
    for (signed char v : hand.n)
        left += v;
    Split(hand, left);
    PickLeadGroup();
}

void LandHandAnalysis::PickLeadGroup()
{
    m_suggestion = LandHandSuggestion{};
    if (m_bestScore >= kNoScore)
        return;
    const LandHandGroup* chosen = nullptr;
    for (int p = 0; p < m_bestCount && !chosen; ++p)
    {
        const LandHandGroup& g = m_best[p];
        if (g.count == 0 || g.mark >= 100)
            continue;
        const bool small = g.kind == static_cast<BYTE>(LandGroupKind::Single) ||
                           g.kind == static_cast<BYTE>(LandGroupKind::Pair);
        if (small && m_counters[g.count - 1] == 0 && m_counters[5] == 0)
            continue;
        chosen = &g;
    }
    for (int p = 0; p < m_bestCount && !chosen; ++p)
    {
        const LandHandGroup& g = m_best[p];
        if (g.count == 0 || g.mark >= 100)
            continue;
        if (!chosen || g.ranks[0] < chosen->ranks[0])
            chosen = &g;
    }
    if (chosen)
        m_suggestion = *chosen;
}

bool LandHandAnalysis::JudgeRest(const LandRankCounts& rest, int left, const LandHandGroup& group)
{
    LandHandGroup saved[LAND_MAX_CARDS];
    std::memcpy(saved, m_best, sizeof saved);
    const int savedScore = m_bestScore;
    const int savedCount = m_bestCount;
    BYTE savedCounters[6];
    std::memcpy(savedCounters, m_counters, sizeof savedCounters);

    m_bestScore = kNoScore;
    m_bestCount = 0;
    Split(rest, left);
    int unmarked = 0;
    for (int p = 0; p < m_bestCount; ++p)
    {
        if (m_best[p].mark == 0)
            ++unmarked;
    }
    const int outside = m_bestScore < kNoScore ? m_bestCount - unmarked : 0;
    if (outside <= 1)
    {
        m_suggestion = group;
        return true;
    }
    if (savedScore < m_bestScore)
    {
        std::memcpy(m_best, saved, sizeof saved);
        m_bestScore = savedScore;
        m_bestCount = savedCount;
        std::memcpy(m_counters, savedCounters, sizeof savedCounters);
    }
    else
    {
        m_pending = group;
        m_hasPending = true;
    }
    return false;
}

bool LandHandAnalysis::FollowRequest(const LandRankCounts& hand, const LandPlayKey& shape)
{
    m_bestScore = kNoScore;
    m_bestCount = 0;
    m_pending = LandHandSuggestion{};
    m_hasPending = false;

    const int s = shape.width;
    const int g = shape.groups;
    const int k = shape.keyRank;
    const int w = shape.attachment;
    // Only shapes that a play can have: wings go with threes (or a four), fours stand alone.
    if (k == 16 && g == 2 && s == 1)
        return false; // the rocket: nothing beats it
    if (s < 1 || s > 4 || g < 1 || g > LAND_MAX_CARDS || w > 2 || (w != 0 && s < 3) || (s == 4 && g != 1) ||
        (s == 1 && g > 1 && g < 5) || (s == 2 && g == 2))
        return false;
    const bool fourWithWings = s == 4 && w != 0;
    if (!fourWithWings)
    {
        int handLeft = 0;
        for (signed char v : hand.n)
            handLeft += v;
        for (int x = std::max(0, k - g - 1); x < kIndexCount; ++x)
        {
            // a. The hand holds the window; chains stay below the 2.
            if (g > 1 && x + g - 1 >= kIndexTwo)
                break;
            if (x + g - 1 >= kIndexCount)
                break;
            bool held = true;
            for (int r = x; r < x + g && held; ++r)
                held = hand.n[r] >= s;
            if (!held)
                continue;
            // b. The window must hold part of the selection.
            LandRankCounts h = hand;
            LandRankCounts sel = m_selected;
            if (m_hasSelection)
            {
                bool inside = false;
                for (int r = x; r < x + g; ++r)
                    inside = inside || sel.n[r] > 0;
                if (!inside)
                    continue;
            }
            for (int r = x; r < x + g; ++r)
                sel.n[r] = static_cast<signed char>(std::max(0, sel.n[r] - h.n[r]));
            LandHandGroup group;
            MakeGroup(h, &group, s, x, g);
            const int restLeft = handLeft - s * g;
            if (w == 0)
            {
                // c. No wings: the window must take the whole selection.
                if (std::any_of(sel.n, sel.n + kIndexCount, [](signed char v) { return v > 0; }))
                    continue;
                if (JudgeRest(h, restLeft, group))
                    return true;
                continue;
            }
            // d. Wings of w cards on g ranks outside the window.
            bool refused = false;
            for (int r = 0; r < kIndexCount && !refused; ++r)
            {
                const bool inWindow = r >= x && r < x + g;
                refused = (inWindow && sel.n[r] > 0) || (!inWindow && sel.n[r] > w);
            }
            if (refused)
                continue;
            int candidates[kIndexCount];
            int m = 0;
            for (int r = 0; r < kIndexCount; ++r)
            {
                if ((r < x || r >= x + g) && h.n[r] >= w)
                    candidates[m++] = r;
            }
            if (m < g)
                continue;
            int pick[LAND_MAX_CARDS];
            for (int j = 0; j < g; ++j)
                pick[j] = j;
            for (;;)
            {
                bool keeps = true;
                for (int r = 0; r < kIndexCount && keeps; ++r)
                {
                    if (sel.n[r] <= 0)
                        continue;
                    keeps = false;
                    for (int j = 0; j < g; ++j)
                        keeps = keeps || candidates[pick[j]] == r;
                }
                if (keeps)
                {
                    LandHandGroup withWings = group;
                    LandRankCounts rest = h;
                    for (int j = 0; j < g; ++j)
                    {
                        AppendRanks(withWings, candidates[pick[j]], w);
                        rest.n[candidates[pick[j]]] = static_cast<signed char>(rest.n[candidates[pick[j]]] - w);
                    }
                    withWings.kind = static_cast<BYTE>(w == 1 ? LandGroupKind::ThreeSingle : LandGroupKind::ThreePair);
                    if (JudgeRest(rest, restLeft - w * g, withWings))
                        return true;
                }
                // Next combination: move up the lowest pick that can move, pack the ones below.
                int j = 0;
                while (j < g && pick[j] + 1 >= (j + 1 < g ? pick[j + 1] : m))
                    ++j;
                if (j >= g)
                    break;
                ++pick[j];
                for (int l = 0; l < j; ++l)
                    pick[l] = l;
            }
        }
        if (m_hasPending && !IsThreeTwos(m_pending))
        {
            m_suggestion = m_pending;
            return true;
        }
    }
    return BombFallback(hand, shape);
}

// The bomb or the rocket when the selection is exactly its rank. Splitting the rest of the hand
// with the selection test could never accept it (the rest holds none of the selected rank), and
// without the test every split scores 0 and passes; so the bomb is offered whenever it beats.
bool LandHandAnalysis::BombFallback(const LandRankCounts& hand, const LandPlayKey& shape)
{
    m_suggestion = LandHandSuggestion{};
    int selectedRanks = 0;
    int rank = -1;
    for (int r = 0; r < kIndexCount; ++r)
    {
        if (m_selected.n[r] > 0)
        {
            ++selectedRanks;
            rank = r;
        }
    }
    const bool plainBomb = shape.width == 4 && shape.attachment == 0;
    const bool jokersOnly =
        selectedRanks > 0 &&
        std::all_of(m_selected.n, m_selected.n + kIndexSmallJoker, [](signed char v) { return v == 0; });
    if (selectedRanks == 1 && rank < kIndexSmallJoker && hand.n[rank] == 4 &&
        (!plainBomb || rank + 3 > shape.keyRank))
    {
        LandRankCounts h = hand;
        MakeGroup(h, &m_suggestion, 4, rank, 1);
        return true;
    }
    if (jokersOnly && hand.n[kIndexSmallJoker] == 1 && hand.n[kIndexBigJoker] == 1)
    {
        LandRankCounts h = hand;
        MakeGroup(h, &m_suggestion, 1, kIndexSmallJoker, 2);
        return true;
    }
    return false;
}
