// Properties of the hint searches on seeded random deals: every listed play is a legal hand of the
// player's cards that beats the play it answers, and the yes/no search agrees with the list.
#include "games/land/logic/GameLogic.h"
#include "games/land/logic/tests/CardText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{

std::vector<LandCard> Deck()
{
    std::vector<LandCard> deck;
    for (int suit = 0; suit < 4; ++suit)
    {
        for (int value = 1; value <= 13; ++value)
            deck.push_back(static_cast<LandCard>(suit * 16 + value));
    }
    deck.push_back(LAND_SMALL_JOKER);
    deck.push_back(LAND_BIG_JOKER);
    return deck;
}

std::vector<LandCard> SortedCopy(const LandCard* cards, std::size_t count)
{
    std::vector<LandCard> sorted(cards, cards + count);
    CGameLogic::ArrangeCards(sorted.data(), static_cast<BYTE>(count));
    return sorted;
}

bool IsSubsetOf(const LandCardPlay& play, const std::vector<LandCard>& hand)
{
    std::vector<LandCard> copy = hand;
    return CGameLogic::DropCards(play.cards, play.count, copy.data(), static_cast<BYTE>(copy.size()));
}

// A random legal play of `type` out of `pool` (sorted), or an empty vector when none was found.
std::vector<LandCard> RandomPlay(std::mt19937& random, const std::vector<LandCard>& pool, LandCardType type)
{
    const std::size_t sizes[] = {0, 1, 2, 3, 5, 6, 6, 4, 5, 6, 8, 4, 2};
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        // Draw subsets biased to the type's size: grow a run of equal or consecutive ranks.
        std::vector<LandCard> shuffled = pool;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::size_t size = sizes[type];
        if (type == LAND_CARD_STRAIGHT)
            size = std::uniform_int_distribution<std::size_t>(5, 12)(random);
        else if (type == LAND_CARD_PAIR_STRAIGHT)
            size = 2 * std::uniform_int_distribution<std::size_t>(3, 8)(random);
        else if (type == LAND_CARD_THREE_STRAIGHT)
            size = 3 * std::uniform_int_distribution<std::size_t>(2, 5)(random);
        else if (type == LAND_CARD_THREE_SINGLE)
            size = 4 * std::uniform_int_distribution<std::size_t>(1, 4)(random);
        else if (type == LAND_CARD_THREE_PAIR)
            size = 5 * std::uniform_int_distribution<std::size_t>(1, 3)(random);
        if (size > pool.size())
            continue;
        // Pick a random anchor rank and prefer cards close to it so that runs form often.
        const BYTE anchor = CGameLogic::RankOf(shuffled[0]);
        std::stable_sort(
            shuffled.begin(), shuffled.end(),
            [&](LandCard a, LandCard b)
            { return std::abs(CGameLogic::RankOf(a) - anchor) < std::abs(CGameLogic::RankOf(b) - anchor); });
        std::vector<LandCard> play(shuffled.begin(), shuffled.begin() + static_cast<long>(size));
        // Mix in a few far cards for the wings.
        if (size >= 4 && std::uniform_int_distribution<int>(0, 1)(random))
            std::swap(play.back(),
                      shuffled[std::uniform_int_distribution<std::size_t>(size, pool.size() - 1)(random)]);
        CGameLogic::ArrangeCards(play.data(), static_cast<BYTE>(play.size()));
        if (CGameLogic::ClassifyCards(static_cast<BYTE>(play.size()), play.data()) == type)
            return play;
    }
    return {};
}

// Checks every property of the searches for one hand and previous play; false on the first fault.
void CheckHints(const std::vector<LandCard>& hand, const std::vector<LandCard>& previous)
{
    const LandCardType previousType =
        CGameLogic::ClassifyCards(static_cast<BYTE>(previous.size()), previous.data());
    const std::string context =
        landtest::Names(hand.data(), hand.size()) + " | " + landtest::Names(previous.data(), previous.size());
    LandCardPlay list[LAND_MAX_HINTS];
    const std::size_t n =
        CGameLogic::FindBeatingPlays(hand.data(), static_cast<BYTE>(hand.size()), previous.data(),
                                     static_cast<BYTE>(previous.size()), list, LAND_MAX_HINTS);
    ASSERT_LT(n, LAND_MAX_HINTS) << context; // a full list would mean the capacity decided the result
    for (std::size_t i = 0; i < n; ++i)
    {
        const LandCardPlay& play = list[i];
        const auto sorted = SortedCopy(play.cards, play.count);
        const std::string entry = landtest::Names(play.cards, play.count);
        ASSERT_NE(CGameLogic::ClassifyCards(play.count, sorted.data()), LAND_CARD_ERROR)
            << context << " -> " << entry;
        ASSERT_TRUE(IsSubsetOf(play, hand)) << context << " -> " << entry;
        if (previousType != LAND_CARD_ERROR)
        {
            ASSERT_TRUE(CGameLogic::Beats(previous.data(), static_cast<BYTE>(previous.size()), sorted.data(),
                                          play.count))
                << context << " -> " << entry;
        }
    }

    LandCardPlay found;
    const bool has = CGameLogic::HasBeatingPlay(hand.data(), static_cast<BYTE>(hand.size()), previous.data(),
                                                static_cast<BYTE>(previous.size()), found);
    ASSERT_EQ(has, n > 0) << context;
    if (has)
    {
        ASSERT_TRUE(IsSubsetOf(found, hand)) << context;
        const auto sorted = SortedCopy(found.cards, found.count);
        if (previousType != LAND_CARD_ERROR)
        {
            ASSERT_TRUE(CGameLogic::Beats(previous.data(), static_cast<BYTE>(previous.size()), sorted.data(),
                                          found.count))
                << context << " -> " << landtest::Names(found.cards, found.count);
        }
    }
}

// True when some subset of the hand beats the previous play.
bool AnySubsetBeats(const std::vector<LandCard>& hand, const std::vector<LandCard>& previous)
{
    const unsigned subsets = 1u << hand.size();
    std::vector<LandCard> play;
    for (unsigned mask = 1; mask < subsets; ++mask)
    {
        play.clear();
        for (std::size_t i = 0; i < hand.size(); ++i)
        {
            if (mask & (1u << i))
                play.push_back(hand[i]); // hand is sorted, so is the subset
        }
        if (CGameLogic::Beats(previous.data(), static_cast<BYTE>(previous.size()), play.data(),
                              static_cast<BYTE>(play.size())))
            return true;
    }
    return false;
}

} // namespace

TEST(HintProperty, EveryListedPlayIsLegalHeldAndBeatsThePrevious)
{
    std::mt19937 random(1041);
    const std::vector<LandCard> deck = Deck();
    int checked = 0;
    for (int round = 0; round < 1500; ++round)
    {
        std::vector<LandCard> shuffled = deck;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        const std::size_t handSize = std::uniform_int_distribution<std::size_t>(1, 20)(random);
        std::vector<LandCard> hand(shuffled.begin(), shuffled.begin() + static_cast<long>(handSize));
        std::vector<LandCard> pool(shuffled.begin() + static_cast<long>(handSize), shuffled.end());
        // Display order as the table scene passes it: by rank, or by group size on odd rounds.
        CGameLogic::ArrangeCards(hand.data(), static_cast<BYTE>(handSize),
                                 round % 2 ? ArrangeMode::Count : ArrangeMode::Rank);
        const auto type = static_cast<LandCardType>(round % 13);
        std::vector<LandCard> previous;
        if (type != LAND_CARD_ERROR)
        {
            previous = RandomPlay(random, pool, type);
            if (previous.empty())
                continue;
        }
        CheckHints(hand, previous);
        if (HasFatalFailure())
            return;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

TEST(HintProperty, FindsABeatingPlayWheneverOneExistsForRunsGroupsAndBombs)
{
    // Singles, pairs, threes, straights, pair straights, three straights, bombs and the rocket are
    // searched exhaustively; brute force over every subset of small hands must agree.
    std::mt19937 random(8106);
    const std::vector<LandCard> deck = Deck();
    const LandCardType types[] = {LAND_CARD_SINGLE,   LAND_CARD_PAIR,          LAND_CARD_THREE,
                                  LAND_CARD_STRAIGHT, LAND_CARD_PAIR_STRAIGHT, LAND_CARD_THREE_STRAIGHT,
                                  LAND_CARD_BOMB,     LAND_CARD_ROCKET};
    int checked = 0;
    int beatable = 0;
    for (int round = 0; round < 480; ++round)
    {
        std::vector<LandCard> shuffled = deck;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // Draw from a narrow band of ranks so that runs and groups are common.
        const int low = std::uniform_int_distribution<int>(3, 10)(random);
        std::vector<LandCard> band;
        std::vector<LandCard> pool;
        for (LandCard card : shuffled)
        {
            const int rank = CGameLogic::RankOf(card);
            (rank >= low && rank < low + 6 && band.size() < 11 ? band : pool).push_back(card);
        }
        CGameLogic::ArrangeCards(band.data(), static_cast<BYTE>(band.size()));
        const LandCardType type = types[round % 8];
        const std::vector<LandCard> previous = RandomPlay(random, pool, type);
        if (previous.empty())
            continue;
        LandCardPlay found;
        const bool has =
            CGameLogic::HasBeatingPlay(band.data(), static_cast<BYTE>(band.size()), previous.data(),
                                       static_cast<BYTE>(previous.size()), found);
        const bool exists = AnySubsetBeats(band, previous);
        beatable += exists;
        EXPECT_EQ(has, exists) << landtest::Names(band.data(), band.size()) << " | "
                               << landtest::Names(previous.data(), previous.size());
        ++checked;
    }
    EXPECT_GT(checked, 300);
    // Both answers occur often enough to matter.
    EXPECT_GT(beatable, 60);
    EXPECT_GT(checked - beatable, 60);
}
