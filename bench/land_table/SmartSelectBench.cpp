// Smart selection timings: hand-built rich hands and the hands of a seeded search that cost the
// most search nodes, each as a lead and against the shapes that make the follow search work hardest.
#include "games/land/logic/GameLogic.h"
#include "games/land/table/LandHandAnalysis.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{

using CardList = std::vector<LandCard>;

// One benchmark input: a hand, the cards dragged from it and the shape on the table. A shape with
// width 0 means a lead; the label text in Cases() tests exactly that.
struct Case
{
    std::string name;
    CardList hand;
    CardList selected;
    LandPlayKey shape;
};

// Builds the 54 cards as suit * 16 + value, so suit 2 with value 5 is 0x25, and then adds the two
// jokers, which lie outside that scheme.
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
    // Counts the copies handed out per value, so Of({3, 3, 3}) gives 0x03, 0x13 and 0x23. A fifth
    // copy would wrap to suit 0 and repeat a card, and values must stay below 16.
    int suit[16] = {};
    CardList cards;
    for (int v : values)
        cards.push_back(static_cast<LandCard>((suit[v]++ % 4) * 16 + v));
    // Indexes such as pairs[18] in Cases() refer to the order after this call, not to the order of
    // the list.
    CGameLogic::ArrangeCards(cards.data(), static_cast<BYTE>(cards.size()));
    return cards;
}

// Runs one selection for its search cost and drops the selection's result; the count is read
// straight after the call it belongs to.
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

    // The seeded search: the random 20-card hands, dragged selections and table shapes that take
    // the longest (best of two runs each).
    const LandPlayKey shapes[] = {lead,          single,        {3, 2, 1, 0, 0}, {3, 3, 1, 1, 0},
                                  {3, 3, 1, 2, 0}, planeSingles, {4, 3, 2, 2, 0}, {7, 1, 5, 0, 0},
                                  {5, 2, 3, 0, 0}, {3, 4, 1, 0, 0}};
    // The fixed seed repeats the same hands with the same standard library, but the ranking below
    // uses measured time, so the chosen three can differ between runs.
    std::mt19937 random(7);
    CardList deck = Deck();
    LandHandAnalysis analysis;
    std::vector<std::pair<double, Case>> found;
    for (int round = 0; round < 5000; ++round)
    {
        std::shuffle(deck.begin(), deck.end(), random);
        CardList hand(deck.begin(), deck.begin() + 20);
        CGameLogic::ArrangeCards(hand.data(), 20);
        const int first = static_cast<int>(random() % 20);
        const int length = 1 + static_cast<int>(random() % 4);
        // The end is clamped to the hand: first 18 with length 4 selects only cards 18 and 19. At
        // least one card is always selected.
        const CardList selected(hand.begin() + first, hand.begin() + std::min(20, first + length));
        Case c{"random", hand, selected, shapes[round % std::size(shapes)]};
        double best = 1e9;
        // Keeping the faster of two runs stops a single interruption from making a cheap hand look
        // costly.
        for (int run = 0; run < 2; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            (void)Nodes(analysis, c);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        found.emplace_back(best, c);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int i = 0; i < 3; ++i)
    {
        Case& c = found[static_cast<std::size_t>(i)].second;
        c.name = "worst random " + std::string(c.shape.width ? "follow " : "lead ") + std::to_string(i + 1);
        cases.push_back(c);
    }
    return cases;
}

void BM_SmartSelect(benchmark::State& state)
{
    // Static, so the 5000-round search runs once, before the first timing loop, and every case
    // index sees the same list.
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
// Indexes 0 to 4 are the hand-built cases and 5 to 7 the slowest random ones. The upper end must
// follow the size of Cases(), since the index is used unchecked.
BENCHMARK(BM_SmartSelect)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

} // namespace
