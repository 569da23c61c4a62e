// Smart selection timings: hand-built rich hands and the hands of a seeded search that cost the
// most search nodes, each as a lead and against the shapes that make the follow search work hardest.
#include "games/land/logic/GameLogic.h"
#include "games/land/table/LandHandAnalysis.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{

using CardList = std::vector<LandCard>;

struct Case
{
    std::string name;
    CardList hand;
    CardList selected;
    LandPlayKey shape;
};

CardList Deck()
{
    CardList deck;
    for (int suit = 0; suit < 4; ++suit)
    {
        for (int value = 1; value <= 13; ++value)
            deck.push_back(static_cast<LandCard>(suit * 16 + value));
    }
    deck.push_back(LAND_SMALL_JOKER);
    deck.push_back(LAND_BIG_JOKER);
    return deck;
}

// Cards of the given values (3..13, 1 for A, 2), suits taken in turn.
CardList Of(std::initializer_list<int> values)
{
    int suit[16] = {};
    CardList cards;
    for (int v : values)
        cards.push_back(static_cast<LandCard>((suit[v]++ % 4) * 16 + v));
    CGameLogic::ArrangeCards(cards.data(), static_cast<BYTE>(cards.size()));
    return cards;
}

std::uint32_t Nodes(LandHandAnalysis& a, const Case& c)
{
    (void)a.SmartSelect(c.hand.data(), static_cast<BYTE>(c.hand.size()), c.selected.data(),
                        static_cast<BYTE>(c.selected.size()), c.shape);
    return a.GetNodeCount();
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    const LandPlayKey lead{};
    const LandPlayKey planeSingles{4, 3, 2, 1, 0}; // 333444 with two single wings
    const LandPlayKey single{3, 1, 1, 0, 0};
    const CardList pairs = Of({3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12});
    const CardList threes = Of({3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9});
    const CardList mixed = Of({3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 8, 9, 10, 11, 12, 13});
    cases.push_back({"pair chain lead", pairs, {pairs[18], pairs[19]}, lead});
    cases.push_back({"three chain lead", threes, {threes[19], threes[18]}, lead});
    cases.push_back({"mixed lead", mixed, {mixed[19], mixed[17]}, lead});
    cases.push_back({"three chain vs plane", threes, {threes[0]}, planeSingles});
    cases.push_back({"mixed vs single", mixed, {mixed[5]}, single});

    // The seeded search: the random 20-card hands whose lead split visits the most nodes.
    std::mt19937 random(7);
    CardList deck = Deck();
    LandHandAnalysis analysis;
    std::vector<std::pair<std::uint32_t, Case>> found;
    for (int round = 0; round < 3000; ++round)
    {
        std::shuffle(deck.begin(), deck.end(), random);
        CardList hand(deck.begin(), deck.begin() + 20);
        CGameLogic::ArrangeCards(hand.data(), 20);
        Case c{"random lead", hand, {hand[19], hand[18]}, lead};
        found.emplace_back(Nodes(analysis, c), c);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int i = 0; i < 3; ++i)
    {
        found[static_cast<std::size_t>(i)].second.name = "worst random lead " + std::to_string(i + 1);
        cases.push_back(found[static_cast<std::size_t>(i)].second);
    }
    return cases;
}

void BM_SmartSelect(benchmark::State& state)
{
    static const std::vector<Case> cases = Cases();
    const Case& c = cases[static_cast<std::size_t>(state.range(0))];
    LandHandAnalysis analysis;
    for (auto _ : state)
    {
        bool ok = analysis.SmartSelect(c.hand.data(), static_cast<BYTE>(c.hand.size()), c.selected.data(),
                                       static_cast<BYTE>(c.selected.size()), c.shape);
        benchmark::DoNotOptimize(ok);
    }
    state.SetLabel(c.name + ", nodes " + std::to_string(analysis.GetNodeCount()));
}
BENCHMARK(BM_SmartSelect)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

} // namespace
