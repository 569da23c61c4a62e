// Split search and smart selection: the worked examples, the helpers around them, and the property
// that every suggestion is a legal play of the hand that beats the play on the table.
#include "games/land/table/LandHandAnalysis.h"

#include "games/land/logic/GameLogic.h"
#include "games/land/logic/tests/CardText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{

using landtest::Cards;
using landtest::Names;
using landtest::Sorted;
using CardList = std::vector<LandCard>;

// The hand cards named by `names`, each taken once (first match in the hand).
CardList Pick(const CardList& hand, const std::string& names)
{
    // Works on a copy and removes each card taken, so "5 5" yields two different fives and the
    // caller's hand stays whole.
    CardList left = hand;
    CardList picked;
    for (LandCard wanted : Cards(names))
    {
        // Only ranks are compared, because the names in the examples say nothing about which suit
        // is meant.
        const auto it = std::find_if(left.begin(), left.end(), [wanted](LandCard c)
                                     { return CGameLogic::RankOf(c) == CGameLogic::RankOf(wanted); });
        if (it == left.end())
        {
            // ADD_FAILURE is used because a fatal assertion cannot return from a function with a
            // result. The cards picked so far are returned and the test goes on as failed.
            ADD_FAILURE() << "no " << names << " in the hand";
            return picked;
        }
        picked.push_back(*it);
        left.erase(it);
    }
    return picked;
}

// Runs a request and returns the suggestion as sorted rank names ("" for none, "refused" for false).
std::string Suggest(LandHandAnalysis& analysis, const CardList& hand, const CardList& selected,
                    const LandPlayKey& shape)
{
    // A false answer and an empty suggestion are different results: the first becomes "refused",
    // the second an empty string, and the examples rely on telling them apart.
    if (!analysis.SmartSelect(hand.data(), static_cast<BYTE>(hand.size()), selected.data(),
                              static_cast<BYTE>(selected.size()), shape))
        return "refused";
    LandCard out[LAND_MAX_CARDS];
    // A suggestion is held by the analysis as ranks, so it is turned into real cards of this hand
    // before it can be named.
    const BYTE n = BuildSuggestedCards(hand.data(), static_cast<BYTE>(hand.size()), analysis.GetSuggestion(), out);
    return Names(out, n);
}

// Puts the expected text into the same order as a suggestion, so an example may list its cards in
// any order: "3 4 5" and "5 4 3" compare equal.
std::string SortedNames(const std::string& text)
{
    const CardList cards = Sorted(text);
    return Names(cards.data(), cards.size());
}

// One worked case, written as rank names so that it can be read without knowing the card bytes.
struct Example
{
    const char* name;
    const char* previous; // "" when leading
    const char* hand;
    const char* selected;
    const char* expected; // "" for an empty suggestion, "refused" for a false answer
};

class SmartSelectExamples : public ::testing::TestWithParam<Example>
{
};

// Turns the previous play into its shape, picks the selected cards out of the hand and compares
// the suggestion by rank names, so the suits chosen do not matter.
TEST_P(SmartSelectExamples, SuggestsThePlay)
{
    const Example& e = GetParam();
    const CardList hand = Sorted(e.hand);
    const CardList previous = Sorted(e.previous);
    const LandPlayKey shape = DescribePlay(previous.data(), static_cast<BYTE>(previous.size()));
    LandHandAnalysis analysis;
    // The word "refused" is not a list of cards and must not go through the card parser.
    const std::string expected =
        std::string(e.expected) == "refused" ? "refused" : SortedNames(e.expected);
    EXPECT_EQ(Suggest(analysis, hand, Pick(hand, e.selected), shape), expected);
}

// With nothing on the table the hand is split into groups and the group holding the selection is
// given. In 3 4 5 6 7 9 9 K K K a selected 9 brings K K K 9 9, since the pair serves as wings of
// the kings. A selection such as 3 and K, which no single group holds, is accepted but suggests
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Lead, SmartSelectExamples,
    ::testing::Values(
        Example{"StraightHoldsTheFive", "", "3 4 5 6 7 9 9 K K K", "5", "3 4 5 6 7"},
        Example{"NineGoesWithTheThree", "", "3 4 5 6 7 9 9 K K K", "9", "K K K 9 9"},
        Example{"KingTakesThePairAsWings", "", "3 4 5 6 7 9 9 K K K", "K", "K K K 9 9"},
        Example{"PlaneTakesTwoSingles", "", "3 3 3 4 4 4 8 9 Q Q", "3 4", "3 3 3 4 4 4 8 9"},
        Example{"FiveGivesTheBomb", "", "5 5 5 5 7 8", "5", "5 5 5 5"},
        Example{"SevenStaysAlone", "", "5 5 5 5 7 8", "7", "7"},
        Example{"ThreeGivesItsPair", "", "3 3 5 5 7 8 9 10 J K", "3", "3 3"},
        Example{"NineGivesTheStraight", "", "3 3 5 5 7 8 9 10 J K", "9", "7 8 9 10 J"},
        Example{"SelectionAcrossTwoGroupsGivesNothing", "", "3 3 5 5 7 8 9 10 J K", "3 K", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer keeps the shape on the table unless a bomb or the rocket is used. Over 3 4 5 6 7 with
// a 6 selected, both 5 to 9 and 6 to 10 would win, and the lower one is expected. When nothing
// that wins contains the selection, as with a 3 against an 8, the request is refused instead of
// giving an empty suggestion.
INSTANTIATE_TEST_SUITE_P(
    Follow, SmartSelectExamples,
    ::testing::Values(
        Example{"StraightFromTheSix", "3 4 5 6 7", "3 5 6 7 8 9 10 K K K", "6", "5 6 7 8 9"},
        Example{"StraightFromTheNine", "3 4 5 6 7", "3 5 6 7 8 9 10 K K K", "9", "5 6 7 8 9"},
        Example{"ThreeTakesTheOnlyFreeSingle", "4 4 4 3", "3 5 7 K K K", "K", "K K K 3"},
        Example{"SelectedWingIsKept", "4 4 4 3", "3 5 5 7 7 K K K", "K 7", "K K K 7"},
        Example{"HigherBombOverABomb", "5 5 5 5", "3 5 5 7 9 9 9 K K K K", "K", "K K K K"},
        Example{"FourGivesThreeWithLastWingTried", "4 4 4 3", "3 5 5 7 9 9 9 K K K K", "K", "K K K 9"},
        Example{"FourWithSinglesOnly", "4 4 4 3", "3 5 7 K K K K", "K", "K K K 7"},
        Example{"ThreeTwosWhenTheyAnswer", "4 4 4", "3 5 5 7 2 2 2 9", "2", "2 2 2"},
        Example{"BombWhenNoWindowFits", "A A", "3 5 K K K K", "K", "K K K K"},
        Example{"RocketOverAFourWithWings", "9 9 9 9 3 4", "3 5 sj bj", "sj", "sj bj"},
        Example{"NothingBeatsTheRocket", "sj bj", "3 5 K K K K", "K", "refused"},
        Example{"LowerBombRefused", "Q Q Q Q", "3 5 J J J J", "J", "refused"},
        Example{"SelectionOutsideEveryWindow", "8", "3 5 9", "3", "refused"}),
    [](const auto& info) { return std::string(info.param.name); });

// The key gives the top rank of the main part, the cards per group, the number of groups and the
// size of each wing. For 3 4 8 8 8 9 9 9 that is 9, 3, 2 and 1.
TEST(DescribePlay, ShapesOfEveryType)
{
    struct Row
    {
        const char* play;
        LandPlayKey key;
    };
    // Ranks go on after the king with 14 for the ace, 15 for the 2 and 16 for the small joker. The
    // rocket is keyed as two groups of one card from 16, and cards that form no play give all
    // zeros.
    const Row rows[] = {
        {"9", {9, 1, 1, 0, 0}},
        {"2 2", {15, 2, 1, 0, 0}},
        {"5 5 5", {5, 3, 1, 0, 0}},
        {"3 4 5 6 7 8", {8, 1, 6, 0, 0}},
        {"5 5 6 6 7 7", {7, 2, 3, 0, 0}},
        {"8 8 8 9 9 9", {9, 3, 2, 0, 0}},
        {"3 K K K", {13, 3, 1, 1, 0}},
        {"A A K K K", {13, 3, 1, 2, 0}},
        {"3 4 8 8 8 9 9 9", {9, 3, 2, 1, 0}},
        {"9 9 9 9 3 4", {9, 4, 1, 1, 0}},
        {"9 9 9 9 3 3 4 4", {9, 4, 1, 2, 0}},
        {"7 7 7 7", {7, 4, 1, 0, 0}},
        {"bj sj", {16, 1, 2, 0, 0}},
        {"3 5", {0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.play);
        // The cards are handed over without an arranging step, unlike the previous plays in the
        // examples above.
        const CardList cards = Cards(row.play);
        const LandPlayKey key = DescribePlay(cards.data(), static_cast<BYTE>(cards.size()));
        EXPECT_EQ(key.keyRank, row.key.keyRank);
        EXPECT_EQ(key.width, row.key.width);
        EXPECT_EQ(key.groups, row.key.groups);
        EXPECT_EQ(key.attachment, row.key.attachment);
        EXPECT_EQ(key.reserved, 0);
    }
}

// Works on cards and not only on ranks: the player's own cards have to stay raised, even when the
// suggestion names another suit of the same rank.
TEST(KeepSelection, SelectedCardsTakeThePlacesOfTheirRank)
{
    // The suggestion chose the first 5 of the hand; the player had selected the other one.
    CardList suggested = {0x35, 0x25, 0x24};
    const CardList selected = {0x15};
    // 0x15 replaces the first suggested five in its place, and the remaining cards stay where they
    // are.
    EXPECT_TRUE(LandHandAnalysis::KeepSelection(selected.data(), 1, suggested.data(), 3));
    EXPECT_EQ(suggested, (CardList{0x15, 0x25, 0x24}));

    // Two selected 5s cannot both replace the one suggested 5.
    suggested = {0x35, 0x24};
    const CardList two = {0x15, 0x05};
    // Each suggested card can be given up once only, so the second selected five finds no place
    // left.
    EXPECT_FALSE(LandHandAnalysis::KeepSelection(two.data(), 2, suggested.data(), 2));

    // A selected card whose rank the suggestion lacks, and an empty suggestion, fail.
    suggested = {0x35};
    const CardList other = {0x36};
    EXPECT_FALSE(LandHandAnalysis::KeepSelection(other.data(), 1, suggested.data(), 1));
    // With a count of 0 there is no place to put the selected card, so the array is not read.
    EXPECT_FALSE(LandHandAnalysis::KeepSelection(selected.data(), 1, suggested.data(), 0));
}

// Index 0 stands for rank 3 and index 14 for the big joker.
TEST(CountRanks, DeckCardsByIndexOthersIgnored)
{
    // 0x03 and 0x33 are both threes and give 2 at index 0. The king, ace, 2 and both jokers fill
    // indexes 10 to 14. 0x41, 0x00 and 0x1E are no cards of the deck and must not count anywhere.
    const CardList cards = {0x03, 0x0D, 0x01, 0x02, 0x4E, 0x4F, 0x41, 0x00, 0x1E, 0x33};
    LandRankCounts counts;
    LandHandAnalysis::CountRanks(&counts, cards.data(), static_cast<int>(cards.size()));
    const signed char expected[15] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    EXPECT_TRUE(std::equal(counts.n, counts.n + 15, expected));
}

// All these requests must be turned down before any search starts, because the analysis relies on
// at most 20 cards and at most four of a rank.
TEST(SmartSelect, RefusesInputNoDeckHolds)
{
    LandHandAnalysis analysis;
    // 0x05 appears twice, which makes five cards of one rank where a deck has four.
    const CardList five = {0x05, 0x15, 0x25, 0x35, 0x05};
    const CardList oneFive = {0x05};
    EXPECT_FALSE(analysis.SmartSelect(five.data(), 5, oneFive.data(), 1, LandPlayKey{}));
    EXPECT_FALSE(analysis.SmartSelect(nullptr, 0, nullptr, 0, LandPlayKey{}));
    CardList big(21, 0x03);
    EXPECT_FALSE(analysis.SmartSelect(big.data(), 21, oneFive.data(), 1, LandPlayKey{}));
    const CardList hand = Sorted("3 4 5");
    // The selection has to come from the hand; a nine is not among 3 4 5.
    const CardList notHeld = Cards("9");
    EXPECT_FALSE(analysis.SmartSelect(hand.data(), 3, notHeld.data(), 1, LandPlayKey{}));
}

TEST(SmartSelect, ShapesNoPlayHasAreRefused)
{
    // Found by fuzzing: a two-card "straight" and a single with pair wings made illegal plays.
    const CardList hand = Sorted("3 5 5 J J J J Q");
    // In order: a straight of two cards, a single with pair wings, a chain of two pairs, a chain
    // of two fours, and a three with zero groups. None of them is a play, so no answer can be
    // built on them.
    const LandPlayKey shapes[] = {
        {5, 1, 2, 0, 0}, {2, 1, 1, 2, 0}, {5, 2, 2, 0, 0}, {5, 4, 2, 0, 0}, {5, 3, 0, 1, 0},
    };
    LandHandAnalysis analysis;
    for (const LandPlayKey& shape : shapes)
    {
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.groups));
        // The hand holds four jacks, so a bomb would be at hand. The refusal shows that the shape
        // itself is judged and a bomb does not rescue a bad one.
        EXPECT_EQ(Suggest(analysis, hand, Pick(hand, "J"), shape), "refused");
    }
}

TEST(SmartSelect, WingsAreOfDifferentRanksSoTheLeadStaysLegal)
{
    // Three singles of 7 as wings of a three chain would not be a legal play.
    const CardList hand = Sorted("3 3 3 4 4 4 5 5 5 7 7 7");
    LandHandAnalysis analysis;
    const std::string got = Suggest(analysis, hand, Pick(hand, "3"), LandPlayKey{});
    const CardList cards = Cards(got);
    // An empty suggestion would leave nothing to classify, so it ends the test here.
    ASSERT_FALSE(cards.empty());
    // The cards are arranged again before they are classified, because the names were parsed back
    // from text.
    const CardList sorted = Sorted(got);
    EXPECT_NE(CGameLogic::ClassifyCards(static_cast<BYTE>(sorted.size()), sorted.data()), LAND_CARD_ERROR) << got;
}

// Deals seeded random hands and checks every suggestion against the card rules.
TEST(SmartSelectProperty, EverySuggestionIsALegalPlayThatBeatsTheTable)
{
    // The fixed seed makes a failing round repeatable with the same standard library. std::shuffle
    // may use the generator differently elsewhere, so other libraries can deal other hands.
    std::mt19937 random(20261214);
    CardList deck;
    // Four suits of 13 values plus the two jokers give the 54 cards; the suit sits in the high
    // four bits and the value in the low four.
    for (int suit = 0; suit < 4; ++suit)
    {
        for (int value = 1; value <= 13; ++value)
            deck.push_back(static_cast<LandCard>(suit * 16 + value));
    }
    deck.push_back(LAND_SMALL_JOKER);
    deck.push_back(LAND_BIG_JOKER);
    const char* const fixedPlays[] = {"",        "3",           "2",           "5 5",         "3 4 5 6 7",
                                      "3 3 3",   "3 3 3 4",     "3 3 3 4 4",   "3 3 4 4 5 5", "3 3 3 4 4 4 5 6",
                                      "5 5 5 5", "9 9 9 9 3 4", "3 3 3 4 4 4", "10 J Q K A"};
    LandHandAnalysis analysis;
    int suggestions = 0;
    for (int round = 0; round < 1000; ++round)
    {
        std::shuffle(deck.begin(), deck.end(), random);
        // Alternates between the hand of a farmer and that of a landlord holding the bottom cards.
        const BYTE handCount = static_cast<BYTE>(round % 2 ? 20 : 17);
        CardList hand(deck.begin(), deck.begin() + handCount);
        CGameLogic::ArrangeCards(hand.data(), handCount);
        // The previous play: a fixed shape, or a lead group of another hand.
        CardList previous = Sorted(fixedPlays[round % std::size(fixedPlays)]);
        if (round % 3 == 0)
        {
            // Starts at card 20, behind the largest possible own hand, so no card is in both
            // hands.
            CardList other(deck.begin() + 20, deck.begin() + 37);
            CGameLogic::ArrangeCards(other.data(), 17);
            LandCardPlay plays[LAND_MAX_HINTS];
            // Without a previous play the search returns leads. One of them, chosen at random,
            // replaces the fixed shape in every third round.
            const std::size_t n = CGameLogic::FindBeatingPlays(other.data(), 17, nullptr, 0, plays, LAND_MAX_HINTS);
            // Guards the modulo below against zero; with no plays found the fixed shape stays.
            if (n)
            {
                const LandCardPlay& p = plays[random() % n];
                previous.assign(p.cards, p.cards + p.count);
                // The shape and the rule checks below work on arranged cards, so the chosen play
                // is put in order first.
                CGameLogic::ArrangeCards(previous.data(), p.count);
            }
        }
        const LandPlayKey shape = DescribePlay(previous.data(), static_cast<BYTE>(previous.size()));
        // A drag over a run of the sorted hand.
        const int first = static_cast<int>(random() % handCount);
        // The drag covers one to four neighbouring cards and is cut at the end of the hand: with
        // 17 cards, a start at 15 and a length of 4 only two are selected.
        const int length = 1 + static_cast<int>(random() % 4);
        const CardList selected(hand.begin() + first, hand.begin() + std::min<int>(handCount, first + length));
        SCOPED_TRACE("hand " + Names(hand.data(), hand.size()) + " previous " +
                     Names(previous.data(), previous.size()) + " selected " + Names(selected.data(), selected.size()));
        // A refusal is a valid outcome for many random hands, so it is skipped and not counted as
        // a failure.
        if (!analysis.SmartSelect(hand.data(), handCount, selected.data(), static_cast<BYTE>(selected.size()), shape))
            continue;
        const LandHandSuggestion& s = analysis.GetSuggestion();
        if (s.count == 0)
            continue;
        // Counts the rounds that reach the checks below, for the lower limit at the end.
        ++suggestions;
        LandCard cards[LAND_MAX_CARDS];
        const BYTE n = BuildSuggestedCards(hand.data(), handCount, s, cards);
        // If a suggested rank were missing from the hand, fewer cards would be built than the
        // suggestion counts.
        ASSERT_EQ(n, s.count) << "every suggested rank comes from the hand";
        ASSERT_NE(CGameLogic::ClassifyCards(n, cards), LAND_CARD_ERROR) << Names(cards, n);
        if (!previous.empty())
        {
            // The play on the table goes first and the suggestion second; swapped, the check would
            // ask the opposite question. When leading there is nothing to beat and a legal play is
            // enough.
            EXPECT_TRUE(CGameLogic::Beats(previous.data(), static_cast<BYTE>(previous.size()), cards, n))
                << Names(cards, n);
        }
    }
    // Without this limit the test would also pass if every request were refused and no suggestion
    // were ever checked.
    EXPECT_GT(suggestions, 150);
}

} // namespace
