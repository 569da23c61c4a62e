// Timings of the card rules: ClassifyCards on random legal plays, and the hint list on the worst
// 20-card hands a seeded search finds against each kind of previous play.
#include "games/land/logic/GameLogic.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{

using Cards = std::vector<LandCard>;

// Builds card sets from ranks, filters them through CGameLogic and times two of its entry points.
// RandomLegalPlay fills a table of plays for BM_ClassifyCards. For the hint list, main turns each
// entry of kCases into a previous play, lets WorstHand look for a slow hand by timing
// FindBeatingPlays through Cost, and registers a BM_HintList run with the result. These searches
// finish before the first benchmark runs, so startup is slow whatever filter is given.
Cards Deck()
{
    Cards deck;
    for (int suit = 0; suit < 4; ++suit)
    {
        // The value sits in the low four bits and the suit above them: suit 2 with value 11 is 2 *
        // 16 + 11 = 43. With the jokers this makes 4 * 13 + 2 = 54 cards.
        for (int value = 1; value <= 13; ++value)
            deck.push_back(static_cast<LandCard>(suit * 16 + value));
    }
    deck.push_back(LAND_SMALL_JOKER);
    deck.push_back(LAND_BIG_JOKER);
    return deck;
}

std::string Names(const Cards& cards)
{
    static const char* const names[] = {"?", "A", "2", "3",  "4", "5", "6",
                                        "7", "8", "9", "10", "J", "Q", "K"};
    std::string out;
    for (LandCard card : cards)
    {
        if (!out.empty())
            out += ' ';
        // The jokers are tested before the table lookup, which covers just the suited values: 43 &
        // 0x0F = 11 prints as J.
        out += card == LAND_SMALL_JOKER ? "sj" : card == LAND_BIG_JOKER ? "bj" : names[card & 0x0F];
    }
    return out;
}

// Cards of the given ranks (3..15 for 3..2, 16 and 17 for the jokers), the next free suit each time.
Cards FromRanks(const std::vector<int>& ranks)
{
    // Cards handed out so far per rank; suits go down from 3 to 0. A rank below 16 may appear at
    // most four times, since a fifth would make the suit negative.
    std::array<int, 18> used{};
    Cards cards;
    for (int rank : ranks)
    {
        if (rank == 16)
            cards.push_back(LAND_SMALL_JOKER);
        else if (rank == 17)
            cards.push_back(LAND_BIG_JOKER);
        else
        {
            // Ranks 14 and 15 wrap to the values 1 and 2, ace and deuce, which rank above the
            // king. The first card of rank 14 is 3 * 16 + 1 = 49.
            const int value = rank <= 13 ? rank : rank - 13;
            cards.push_back(static_cast<LandCard>((3 - used[rank]++) * 16 + value));
        }
    }
    CGameLogic::ArrangeCards(cards.data(), static_cast<BYTE>(cards.size()));
    return cards;
}

// ---- ClassifyCards --------------------------------------------------------------------------------

// A random legal play of a random type, built from rank counts and kept only when it classifies.
Cards RandomLegalPlay(std::mt19937& random, LandCardType type)
{
    for (;;)
    {
        std::vector<int> ranks;
        const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        // Goes down from `top`, `width` cards per rank: run(2, 3, 7) gives 7 7 6 6 5 5.
        const auto run = [&](int width, int length, int top)
        {
            for (int j = 0; j < length; ++j)
                ranks.insert(ranks.end(), width, top - j);
        };
        // Single extras may be jokers, but wider groups stop at rank 15 because there is one card
        // of each joker. A draw may repeat a rank already in use; the checks after the switch deal
        // with that.
        const auto extras = [&](int count, int width)
        {
            for (int i = 0; i < count; ++i)
                ranks.insert(ranks.end(), width, pick(3, width == 1 ? 17 : 15));
        };
        switch (type)
        {
        case LAND_CARD_SINGLE:
            extras(1, 1);
            break;
        case LAND_CARD_PAIR:
            extras(1, 2);
            break;
        case LAND_CARD_THREE:
            extras(1, 3);
            break;
        case LAND_CARD_STRAIGHT:
        {
            // A top of at least 2 + n keeps the lowest rank at 3 or above, and the limit of 14
            // keeps deuces out of runs. For n = 5 the top is 7 to 14; for n = 12 it can only be
            // 14.
            const int n = pick(5, 12);
            run(1, n, pick(2 + n, 14));
            break;
        }
        case LAND_CARD_PAIR_STRAIGHT:
        {
            // The limits on n keep a play within 20 cards: 10 * 2 = 20 here, then 6 * 3 = 18, 5 *
            // (3 + 1) = 20 and 4 * (3 + 2) = 20 in the cases below.
            const int n = pick(3, 10);
            run(2, n, pick(2 + n, 14));
            break;
        }
        case LAND_CARD_THREE_STRAIGHT:
        {
            const int n = pick(2, 6);
            run(3, n, pick(2 + n, 14));
            break;
        }
        case LAND_CARD_THREE_SINGLE:
        {
            const int n = pick(1, 5);
            run(3, n, pick(2 + n, 14));
            extras(n, 1);
            break;
        }
        case LAND_CARD_THREE_PAIR:
        {
            const int n = pick(1, 4);
            run(3, n, pick(2 + n, 14));
            extras(n, 2);
            break;
        }
        case LAND_CARD_FOUR_SINGLES:
            run(4, 1, pick(3, 15));
            extras(2, 1);
            break;
        case LAND_CARD_FOUR_PAIRS:
            run(4, 1, pick(3, 15));
            extras(2, 2);
            break;
        case LAND_CARD_BOMB:
            run(4, 1, pick(3, 15));
            break;
        default:
            ranks = {17, 16};
            break;
        }
        // Sets that no single deck can supply are dropped before FromRanks, which would run out of
        // suits on a fifth card of a rank.
        std::array<int, 18> counts{};
        bool fits = true;
        for (int rank : ranks)
            fits &= ++counts[rank] <= (rank >= 16 ? 1 : 4);
        if (!fits)
            continue;
        Cards cards = FromRanks(ranks);
        // Extras can turn the set into another type: 5 5 5 with a drawn 5 is four of a kind. Such
        // a set is thrown away and drawn again.
        if (CGameLogic::ClassifyCards(static_cast<BYTE>(cards.size()), cards.data()) == type)
            return cards;
    }
}

void BM_ClassifyCards(benchmark::State& state)
{
    std::mt19937 random(12);
    std::vector<Cards> plays;
    // Building the plays ahead keeps the rejected draws out of the timing. The types take turns,
    // so each of the 12 values gets 341 or 342 plays.
    for (int i = 0; i < 4096; ++i)
        plays.push_back(RandomLegalPlay(random, static_cast<LandCardType>(1 + i % 12)));
    std::size_t i = 0;
    for (auto _ : state)
    {
        // The table size is a power of two, so the mask wraps the index from 4095 back to 0.
        const Cards& play = plays[i++ & 4095];
        benchmark::DoNotOptimize(CGameLogic::ClassifyCards(static_cast<BYTE>(play.size()), play.data()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyCards);

// ---- Hint list on the worst hands ----------------------------------------------------------------

struct Case
{
    const char* name;
    std::vector<int> previous; // ranks of the previous play
};

// An empty list means there is no play to beat. No list holds a rank more than four times or a
// joker twice, as FromRanks needs, and the longest has 16 cards, which leaves 38 for the hand.
const Case kCases[] = {
    {"lead", {}},
    {"single", {3}},
    {"pair", {3, 3}},
    {"three", {3, 3, 3}},
    {"straight5", {7, 6, 5, 4, 3}},
    {"straight8", {10, 9, 8, 7, 6, 5, 4, 3}},
    {"pair_straight3", {5, 5, 4, 4, 3, 3}},
    {"three_straight2", {4, 4, 4, 3, 3, 3}},
    {"three_single1", {3, 3, 3, 16}},
    {"three_single2", {4, 4, 4, 3, 3, 3, 17, 16}},
    {"three_single3", {5, 5, 5, 4, 4, 4, 3, 3, 3, 17, 16, 15}},
    {"three_single4", {6, 6, 6, 5, 5, 5, 4, 4, 4, 3, 3, 3, 17, 16, 15, 14}},
    {"three_pair1", {3, 3, 3, 15, 15}},
    {"three_pair2", {4, 4, 4, 3, 3, 3, 15, 15, 14, 14}},
    {"three_pair3", {5, 5, 5, 4, 4, 4, 3, 3, 3, 15, 15, 14, 14, 13, 13}},
    {"four_singles", {3, 3, 3, 3, 4, 5}},
    {"four_pairs", {3, 3, 3, 3, 4, 4, 5, 5}},
    {"bomb", {3, 3, 3, 3}},
    {"rocket", {17, 16}},
};

// Returns the number of plays found; `out` needs room for LAND_MAX_HINTS entries.
std::size_t Hints(const Cards& hand, const Cards& previous, LandCardPlay* out)
{
    return CGameLogic::FindBeatingPlays(hand.data(), static_cast<BYTE>(hand.size()), previous.data(),
                                        static_cast<BYTE>(previous.size()), out, LAND_MAX_HINTS);
}

// Shortest of a few timed runs, in nanoseconds.
double Cost(const Cards& hand, const Cards& previous)
{
    LandCardPlay out[LAND_MAX_HINTS];
    double best = 1e18;
    for (int rep = 0; rep < 3; ++rep)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Hints(hand, previous, out));
        const auto end = std::chrono::steady_clock::now();
        // Interruptions lengthen a run, so the minimum is nearest to the real cost and one hiccup
        // does not make a hand look slow.
        best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count());
    }
    return best;
}

// A random 20-card hand from `pool`, drawn in rank clusters so that groups and runs are common.
Cards RandomHand(std::mt19937& random, const Cards& pool)
{
    Cards shuffled = pool;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    const int groupSize = std::uniform_int_distribution<int>(1, 4)(random);
    // A stable sort keeps the shuffled order inside each rank, so the suits picked below stay
    // random.
    std::stable_sort(shuffled.begin(), shuffled.end(),
                     [](LandCard a, LandCard b) { return CGameLogic::RankOf(a) < CGameLogic::RankOf(b); });
    // Take whole rank groups from random ranks, up to `groupSize` cards of each, until 20 cards.
    std::vector<Cards> byRank(18);
    for (LandCard card : shuffled)
        byRank[CGameLogic::RankOf(card)].push_back(card);
    std::vector<int> ranks;
    for (int rank = 3; rank <= 17; ++rank)
        ranks.push_back(rank);
    std::shuffle(ranks.begin(), ranks.end(), random);
    Cards hand;
    for (int rank : ranks)
    {
        for (int k = 0; k < groupSize && k < static_cast<int>(byRank[rank].size()) && hand.size() < 20; ++k)
            hand.push_back(byRank[rank][k]);
    }
    // The groups can fall short: with groupSize 1 they give at most 15 cards, one per rank.
    // `shuffled` is sorted by now, so the gap is filled from the low ranks up.
    for (LandCard card : shuffled)
    {
        if (hand.size() >= 20)
            break;
        if (std::find(hand.begin(), hand.end(), card) == hand.end())
            hand.push_back(card);
    }
    CGameLogic::ArrangeCards(hand.data(), static_cast<BYTE>(hand.size()));
    return hand;
}

// Random restarts, then swaps of one card in or out that keep the hand at 20 while it gets slower.
Cards WorstHand(const Case& c, const Cards& previous, std::mt19937& random)
{
    Cards pool = Deck();
    // A card already played cannot be in the hand. The erase relies on finding each card, which
    // holds because FromRanks deals distinct cards of this deck.
    for (LandCard card : previous)
        pool.erase(std::find(pool.begin(), pool.end(), card));
    Cards worst;
    double worstCost = -1;
    for (int i = 0; i < 600; ++i)
    {
        Cards hand = RandomHand(random, pool);
        const double cost = Cost(hand, previous);
        if (cost > worstCost)
        {
            worstCost = cost;
            worst = hand;
        }
    }
    // A swap is kept only if it measures slower than the best so far. `outside` has at least 38 -
    // 20 = 18 cards, so it is never empty. Since measured times decide, the same seed can end in
    // different hands.
    for (int i = 0; i < 1500; ++i)
    {
        Cards hand = worst;
        Cards outside;
        for (LandCard card : pool)
        {
            if (std::find(hand.begin(), hand.end(), card) == hand.end())
                outside.push_back(card);
        }
        hand[std::uniform_int_distribution<std::size_t>(0, hand.size() - 1)(random)] =
            outside[std::uniform_int_distribution<std::size_t>(0, outside.size() - 1)(random)];
        CGameLogic::ArrangeCards(hand.data(), static_cast<BYTE>(hand.size()));
        const double cost = Cost(hand, previous);
        if (cost > worstCost)
        {
            worstCost = cost;
            worst = hand;
        }
    }
    (void)c;
    return worst;
}

void BM_HintList(benchmark::State& state, Cards hand, Cards previous)
{
    LandCardPlay out[LAND_MAX_HINTS];
    std::size_t count = 0;
    for (auto _ : state)
    {
        count = Hints(hand, previous, out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["hints"] = static_cast<double>(count);
    state.SetLabel(Names(hand));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::mt19937 random(20);
    for (const Case& c : kCases)
    {
        const Cards previous = FromRanks(c.previous);
        const Cards hand = WorstHand(c, previous, random);
        // The benchmark runs after this loop has ended, so it holds its own copies of the hand and
        // the previous play.
        benchmark::RegisterBenchmark((std::string("BM_HintListWorst/") + c.name).c_str(), BM_HintList, hand,
                                     previous)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
