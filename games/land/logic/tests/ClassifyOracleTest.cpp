// ClassifyCards against a second classifier written straight from the hand-type table: every rank
// multiset of up to 8 cards, and seeded random hands and near-legal plays of 9 to 20 cards.
#include "games/land/logic/GameLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace
{

// Held cards per rank; index 3..17 (3..K, A = 14, 2 = 15, small joker 16, big joker 17).
using RankCounts = std::array<int, 18>;

constexpr int kTopRank = 17;

// Sorted card bytes for a rank multiset: descending rank, within a rank suit 3 down to 0.
std::vector<LandCard> CardsOf(const RankCounts& counts)
{
    std::vector<LandCard> cards;
    for (int rank = kTopRank; rank >= 3; --rank)
    {
        for (int k = 0; k < counts[rank]; ++k)
        {
            if (rank == 17)
                cards.push_back(0x4F);
            else if (rank == 16)
                cards.push_back(0x4E);
            else
            {
                const int value = rank <= 13 ? rank : rank - 13;
                cards.push_back(static_cast<LandCard>((3 - k) * 16 + value));
            }
        }
    }
    return cards;
}

// True when the ranks held `width` times run without a gap from a top rank of at most A.
bool Runs(const RankCounts& counts, int width)
{
    std::vector<int> ranks;
    for (int rank = kTopRank; rank >= 3; --rank)
    {
        if (counts[rank] == width)
            ranks.push_back(rank);
    }
    if (ranks.empty() || ranks.front() > 14)
        return false;
    for (std::size_t i = 1; i < ranks.size(); ++i)
    {
        if (ranks[i] != ranks[i - 1] - 1)
            return false;
    }
    return true;
}

// The hand-type table read row by row; -1 when two rows match (the table would be ambiguous).
int OracleType(const RankCounts& counts)
{
    int n = 0, f = 0, t = 0, p = 0, s = 0;
    for (int rank = 3; rank <= kTopRank; ++rank)
    {
        n += counts[rank];
        f += counts[rank] == 4;
        t += counts[rank] == 3;
        p += counts[rank] == 2;
        s += counts[rank] == 1;
    }
    std::vector<int> matches;
    const auto row = [&](int type, bool condition)
    {
        if (condition)
            matches.push_back(type);
    };
    const bool threesRun = t == 1 || (t >= 2 && Runs(counts, 3));
    row(1, n == 1);
    row(2, n == 2 && p == 1);
    row(3, t == 1 && n == 3);
    row(4, f == 0 && t == 0 && p <= 2 && s >= 5 && s == n && Runs(counts, 1));
    row(5, f == 0 && t == 0 && p >= 3 && Runs(counts, 2) && 2 * p == n);
    row(6, f == 0 && t >= 2 && Runs(counts, 3) && 3 * t == n);
    row(7, f == 0 && t >= 1 && threesRun && 4 * t == n);
    row(8, f == 0 && t >= 1 && threesRun && 5 * t == n && p == t);
    row(9, f == 1 && s == 2 && n == 6);
    row(10, (f == 1 && p == 2 && n == 8) || (f == 2 && n == 8));
    row(11, f == 1 && n == 4);
    row(12, n == 2 && counts[16] == 1 && counts[17] == 1); // sorted: big joker first
    if (matches.empty())
        return 0;
    return matches.size() == 1 ? matches.front() : -1;
}

std::string Describe(const RankCounts& counts)
{
    std::string text;
    for (int rank = 3; rank <= kTopRank; ++rank)
    {
        for (int k = 0; k < counts[rank]; ++k)
            text += std::to_string(rank) + " ";
    }
    return text;
}

// Compares the two classifiers on one multiset; returns false (after reporting) on a mismatch.
bool Agrees(const RankCounts& counts)
{
    const std::vector<LandCard> cards = CardsOf(counts);
    const int expected = OracleType(counts);
    const int actual = CGameLogic::ClassifyCards(static_cast<BYTE>(cards.size()), cards.data());
    if (expected == actual)
        return true;
    ADD_FAILURE() << "ranks " << Describe(counts) << ": table says " << expected << ", ClassifyCards says "
                  << actual;
    return false;
}

// Visits every rank multiset of at most `left` more cards from rank `rank` upwards.
void EveryMultiset(RankCounts& counts, int rank, int left, long& visited, int& failures)
{
    if (failures > 10)
        return;
    if (rank > kTopRank)
    {
        ++visited;
        if (!Agrees(counts))
            ++failures;
        return;
    }
    const int most = std::min(left, rank >= 16 ? 1 : 4);
    for (int k = 0; k <= most; ++k)
    {
        counts[rank] = k;
        EveryMultiset(counts, rank + 1, left - k, visited, failures);
    }
    counts[rank] = 0;
}

} // namespace

TEST(ClassifyOracle, AgreesOnEveryRankMultisetOfUpToEightCards)
{
    RankCounts counts{};
    long visited = 0;
    int failures = 0;
    EveryMultiset(counts, 3, 8, visited, failures);
    EXPECT_EQ(failures, 0);
    EXPECT_GT(visited, 200000);
}

TEST(ClassifyOracle, AgreesOnRandomHandsOfNineToTwentyCards)
{
    std::mt19937 random(20261214);
    std::vector<int> deck; // ranks of the 54 cards
    for (int rank = 3; rank <= 15; ++rank)
        deck.insert(deck.end(), 4, rank);
    deck.push_back(16);
    deck.push_back(17);
    int failures = 0;
    for (int round = 0; round < 20000 && failures < 10; ++round)
    {
        std::shuffle(deck.begin(), deck.end(), random);
        const int n = std::uniform_int_distribution<int>(9, 20)(random);
        RankCounts counts{};
        for (int i = 0; i < n; ++i)
            ++counts[deck[i]];
        failures += !Agrees(counts);
    }
    EXPECT_EQ(failures, 0);
}

TEST(ClassifyOracle, AgreesOnRandomNearLegalPlaysOfNineToTwentyCards)
{
    // Runs of singles, pairs or threes with random extra cards: the shapes where the types live.
    std::mt19937 random(8104);
    int failures = 0;
    int legal = 0;
    for (int round = 0; round < 40000 && failures < 10; ++round)
    {
        RankCounts counts{};
        const int width = std::uniform_int_distribution<int>(1, 4)(random);
        const int length = std::uniform_int_distribution<int>(1, 12)(random);
        const int top = std::uniform_int_distribution<int>(3, 15)(random);
        int n = 0;
        for (int j = 0; j < length && top - j >= 3 && n + width <= 20; ++j)
        {
            counts[top - j] = width;
            n += width;
        }
        const int extras = std::uniform_int_distribution<int>(0, 6)(random);
        for (int e = 0; e < extras && n < 20; ++e)
        {
            const int rank = std::uniform_int_distribution<int>(3, 17)(random);
            if (counts[rank] < (rank >= 16 ? 1 : 4))
            {
                ++counts[rank];
                ++n;
            }
        }
        if (n < 9)
            continue;
        legal += OracleType(counts) > 0;
        failures += !Agrees(counts);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(legal, 1000); // the generator does reach the legal shapes
}
