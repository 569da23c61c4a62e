// A game's beans when a loser pays no more than he holds: what each loser pays, how the winners
// share it, and that rounding neither makes nor loses a bean.
#include "localserver/server/GameBeans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

using namespace localserver;

// Checks SettleGameBeans in two ways: a table of worked games pins exact results, and 20000
// generated games test the rules that hold whatever the amounts. Both pass one entry per chair for
// what the cards gave and what is held, and read back the signed change. The generated games
// balance to 0, so only the table covers wins and losses that differ.
TEST(GameBeansTest, LosersPayWhatTheyHoldAndWinnersShareItByWhatTheCardsGaveThem)
{
    struct Case
    {
        const char* name;
        std::array<int, 3> won;
        std::array<std::int64_t, 3> held;
        std::array<int, 3> moved;
    };
    // The expected shares give a leftover bean to the larger fraction, and to the lower chair on a
    // tie: 10 beans for wins of 8 and 16 make 3.33 and 6.67, so 3 and 7.
    const Case cases[] = {
        {"everybody can pay", {-20, 10, 10}, {20, 0, 0}, {-20, 10, 10}},
        {"a broke landlord pays nothing and nobody gains", {-20, 10, 10}, {0, 500, 500}, {0, 0, 0}},
        {"a landlord paying part: the odd bean goes to the lower chair", {-20, 10, 10}, {7, 0, 0}, {-7, 4, 3}},
        {"a kicked farmer's larger win takes the larger share", {-24, 8, 16}, {10, 0, 0}, {-10, 3, 7}},
        {"one broke farmer: the landlord gets the other's payment", {20, -10, -10}, {0, 0, 1000}, {10, 0, -10}},
        {"two farmers paying part", {24, -8, -16}, {0, 3, 5}, {8, -3, -5}},
        {"beans below 0 hold none", {-10, 5, 5}, {-5, 0, 0}, {0, 0, 0}},
        {"a drawn game moves nothing", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"winners never get more than the cards gave", {-10, 3, 3}, {100, 0, 0}, {-6, 3, 3}},
        {"losers never pay more than the winners get", {-4, 5, 5}, {100, 0, 0}, {-4, 2, 2}},
        {"large amounts do not overflow", {-2'000'000'000, 1'000'000'000, 1'000'000'000},
         {1'999'999'999, 0, 0}, {-1'999'999'999, 1'000'000'000, 999'999'999}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettleGameBeans(c.won, c.held), c.moved);
    }
}

// Over many games: the beans sum to 0, nobody's side changes, no loser pays past what he holds
// and no winner gets past what the cards gave him.
TEST(GameBeansTest, NoBeanIsMadeOrLostWhateverThePlayersHold)
{
    // The fixed seed repeats the same games on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int game = 0; game < 20000; ++game)
    {
        const int landlord = static_cast<int>(random() % 3);
        const bool landlordWon = random() % 2 != 0;
        std::array<int, 3> won{};
        for (int c = 0; c < 3; ++c)
            if (c != landlord)
            {
                const int amount = static_cast<int>(1 + random() % 96);
                won[c] = landlordWon ? -amount : amount;
                // Keeps the game balanced: farmers at 10 and 16 leave the landlord at -26.
                won[landlord] -= won[c];
            }
        std::array<std::int64_t, 3> held{};
        // Holdings run from -10 to 109, so debts, empty purses and part payments all come up.
        for (auto& h : held)
            h = static_cast<std::int64_t>(random() % 120) - 10;
        const std::array<int, 3> moved = SettleGameBeans(won, held);
        SCOPED_TRACE(testing::Message() << "won " << won[0] << " " << won[1] << " " << won[2] << ", held " << held[0]
                                        << " " << held[1] << " " << held[2]);
        EXPECT_EQ(moved[0] + moved[1] + moved[2], 0);
        for (int c = 0; c < 3; ++c)
        {
            if (won[c] >= 0)
            {
                EXPECT_GE(moved[c], 0);
                EXPECT_LE(moved[c], won[c]);
            }
            else
            {
                EXPECT_LE(moved[c], 0);
                EXPECT_GE(moved[c], won[c]);
                // A debt must not grow: a loser holding 7 may drop to 0, one at -5 stays there.
                EXPECT_GE(held[c] + moved[c], std::min<std::int64_t>(held[c], 0));
                // Loss 20 with 7 held pays 7; with -5 held, 0.
                EXPECT_EQ(moved[c], -std::min<std::int64_t>(-won[c], std::max<std::int64_t>(held[c], 0)))
                    << "a loser pays all he can of his loss";
            }
        }
    }
}
