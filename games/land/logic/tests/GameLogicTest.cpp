// The card rules against a table of worked examples, plus their refusals of bad input.
#include "games/land/logic/GameLogic.h"
#include "games/land/logic/tests/CardText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using landtest::Cards;
using landtest::Names;
using landtest::Sorted;

namespace
{

// Sorts the text before classifying, because ClassifyCards expects sorted cards. A table row may
// therefore list its cards in whatever order reads best, such as "sj bj" for the rocket.
LandCardType Classify(const std::string& text)
{
    const std::vector<LandCard> cards = Sorted(text);
    return CGameLogic::ClassifyCards(static_cast<BYTE>(cards.size()), cards.data());
}

// Sorts both plays first, as Beats is given them in sorted order throughout these tests. An empty
// text becomes a play of count 0, which stands for no previous play.
bool BeatsText(const std::string& previous, const std::string& next)
{
    const auto p = Sorted(previous);
    const auto n = Sorted(next);
    return CGameLogic::Beats(p.data(), static_cast<BYTE>(p.size()), n.data(), static_cast<BYTE>(n.size()));
}

// Runs the list search on a hand in the order given and returns the hints as rank names, keeping
// their order because the tables compare it too. The capacity both sizes the buffer and limits the
// search.
std::vector<std::string> Hints(const std::vector<LandCard>& hand, const std::string& previous,
                               std::size_t capacity = LAND_MAX_HINTS)
{
    const auto prev = Sorted(previous);
    std::vector<LandCardPlay> out(capacity);
    const std::size_t n =
        CGameLogic::FindBeatingPlays(hand.data(), static_cast<BYTE>(hand.size()), prev.data(),
                                     static_cast<BYTE>(prev.size()), out.data(), capacity);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i)
        names.push_back(Names(out[i].cards, out[i].count));
    return names;
}

// Sorts the hand and uses the default capacity, which is what the table tests need.
std::vector<std::string> Hints(const std::string& hand, const std::string& previous)
{
    return Hints(Sorted(hand), previous);
}

} // namespace

// The low four bits hold the value with A as 1 and 2 as 2, yet both rank above K: 0x01 gives 14
// and 0x32 gives 15. The suit in the high bits has no effect, so 0x2D is simply a K with rank 13.
TEST(GameLogic, RanksOrderCardsFromThreeToBigJoker)
{
    const struct
    {
        LandCard card;
        BYTE rank;
    } rows[] = {{0x01, 14}, {0x32, 15}, {0x4E, 16}, {0x4F, 17}, {0x13, 3}, {0x2D, 13}, {0x0A, 10}};
    for (const auto& row : rows)
        EXPECT_EQ(CGameLogic::RankOf(row.card), row.rank) << std::hex << int(row.card);
}

// Rows come in near pairs that mark the edges of each type. Runs stop at A, so "Q Q K K A A" is
// legal and "K K A A 2 2" is not. Single wings may form a pair: "K K K A A A 3 3" is two threes
// with two wings, 4 * 2 = 8 cards. Pair wings must be real pairs, so "3 3 4 5" fails there.
TEST(GameLogic, ClassifiesTheRuleTable)
{
    const struct
    {
        const char* cards;
        LandCardType type;
    } rows[] = {
        {"", LAND_CARD_ERROR},
        {"bj", LAND_CARD_SINGLE},
        {"7 7", LAND_CARD_PAIR},
        {"7 8", LAND_CARD_ERROR},
        {"9 9 9", LAND_CARD_THREE},
        {"7 6 5 4 3", LAND_CARD_STRAIGHT},
        {"A K Q J 10", LAND_CARD_STRAIGHT},
        {"2 A K Q J", LAND_CARD_ERROR},
        {"A K Q J 10 9 8 7 6 5 4 3", LAND_CARD_STRAIGHT},
        {"3 4 5 6", LAND_CARD_ERROR},
        {"3 3 4 4 5 5", LAND_CARD_PAIR_STRAIGHT},
        {"Q Q K K A A", LAND_CARD_PAIR_STRAIGHT},
        {"K K A A 2 2", LAND_CARD_ERROR},
        {"3 3 4 4", LAND_CARD_ERROR}, // two pairs
        {"3 3 4 4 6 6", LAND_CARD_ERROR},
        {"3 3 3 4 4 4", LAND_CARD_THREE_STRAIGHT},
        {"3 3 3 4 4 4 5 5 5 6 6 6", LAND_CARD_THREE_STRAIGHT},
        {"3 3 3 4 4 4 5 5 5 7 7 7", LAND_CARD_ERROR},
        {"K K K A A A 2 2 2", LAND_CARD_ERROR},
        {"2 2 2 3", LAND_CARD_THREE_SINGLE},
        {"K K K A A A 3 4", LAND_CARD_THREE_SINGLE},
        {"K K K A A A 3 3", LAND_CARD_THREE_SINGLE},
        {"K K K A A A sj bj", LAND_CARD_THREE_SINGLE},
        {"2 2 2 A A A 3 4", LAND_CARD_ERROR},
        {"5 5 5 3 3", LAND_CARD_THREE_PAIR},
        {"K K K A A A 3 3 4 4", LAND_CARD_THREE_PAIR},
        {"K K K A A A 3 3 4 5", LAND_CARD_ERROR},
        {"5 5 5 5", LAND_CARD_BOMB},
        {"5 5 5 5 3 3", LAND_CARD_ERROR}, // a four with one pair
        {"5 5 5 5 3 4", LAND_CARD_FOUR_SINGLES},
        {"5 5 5 5 sj bj", LAND_CARD_FOUR_SINGLES},
        {"5 5 5 5 3 3 4 4", LAND_CARD_FOUR_PAIRS},
        {"5 5 5 5 6 6 6 6", LAND_CARD_FOUR_PAIRS},
        {"5 5 5 5 6 6 6 3", LAND_CARD_ERROR},
        {"sj bj", LAND_CARD_ROCKET},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Classify(row.cards), row.type) << row.cards;
}

// Calls the classifier directly, since the Classify helper would sort the jokers and hide the
// difference.
TEST(GameLogic, RecognisesTheRocketOnlyInSortedOrder)
{
    const LandCard unsorted[] = {LAND_SMALL_JOKER, LAND_BIG_JOKER};
    const LandCard sorted[] = {LAND_BIG_JOKER, LAND_SMALL_JOKER};
    EXPECT_EQ(CGameLogic::ClassifyCards(2, unsorted), LAND_CARD_ERROR);
    EXPECT_EQ(CGameLogic::ClassifyCards(2, sorted), LAND_CARD_ROCKET);
}

TEST(GameLogic, RefusesBytesThatAreNoCards)
{
    const LandCard faceDown[] = {0x05, 0x00};
    // The low four bits are 14 here, one past the K at 13, and neither byte is a joker.
    const LandCard nonsense[] = {0x0E, 0x1E};
    // These are 21 different valid cards, so only their number can cause the refusal.
    const LandCard twentyOne[21] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                    0x0C, 0x0D, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    EXPECT_EQ(CGameLogic::ClassifyCards(2, faceDown), LAND_CARD_ERROR);
    EXPECT_EQ(CGameLogic::ClassifyCards(1, faceDown + 1), LAND_CARD_ERROR);
    EXPECT_EQ(CGameLogic::ClassifyCards(2, nonsense), LAND_CARD_ERROR);
    EXPECT_EQ(CGameLogic::ClassifyCards(21, twentyOne), LAND_CARD_ERROR);
    EXPECT_EQ(CGameLogic::ClassifyCards(3, nullptr), LAND_CARD_ERROR);

    const LandCard hand[] = {0x05, 0x00, 0x03};
    const LandCard single[] = {0x04};
    LandCardPlay play;
    LandCardPlay list[4];
    EXPECT_FALSE(CGameLogic::FindSameTypePlay(hand, 3, single, 1, play));
    EXPECT_FALSE(CGameLogic::HasBeatingPlay(hand, 3, single, 1, play));
    EXPECT_EQ(CGameLogic::FindBeatingPlays(hand, 3, single, 1, list, 4), 0u);
    EXPECT_EQ(CGameLogic::FindBeatingPlays(twentyOne, 21, single, 1, list, 4), 0u);
    const LandCard zero[] = {0x00};
    // The zero byte does occur in this hand, so a plain byte comparison would find and remove it.
    // DropCards must refuse it anyway and leave the hand as it was.
    LandCard held[] = {0x05, 0x00, 0x03};
    EXPECT_FALSE(CGameLogic::DropCards(zero, 1, held, 3));
    EXPECT_EQ(held[1], 0x00);
}

// For threes and fours with wings the key is the rank of the group, not of the wings: "5 5 5 3"
// beats "4 4 4 K" although K is the highest card. An equal key does not beat, as "4 4 4 3" against
// "4 4 4 K" shows. With no previous play a single beats nothing, but a bomb or the rocket still
// does.
TEST(GameLogic, BeatsComparesTypeCountAndKeyRank)
{
    const struct
    {
        const char* previous;
        const char* next;
        bool beats;
    } rows[] = {
        {"3 3 3 3", "4 4 4 4", true},
        {"4 4 4 4", "3 3 3 3", false},
        {"2 2 2 2", "sj bj", true},
        {"sj bj", "2 2 2 2", false},
        {"3", "4 4", false},
        {"4 4 4 K", "5 5 5 3", true},
        {"4 4 4 K", "4 4 4 3", false},
        {"4 4 4 4 K Q", "5 5 5 5 3 4", true},
        {"7 6 5 4 3", "8 7 6 5 4", true},
        {"7 6 5 4 3", "9 8 7 6 5 4", false}, // longer straight
        {"A K Q J 10 9 8 7 6 5 4 3", "3 3 3 3", true},
        {"K", "2", true},
        {"2", "sj", true},
        {"sj", "bj", true},
        {"", "3", false},
        {"", "3 3 3 3", true},
        {"", "sj bj", true},
        {"3", "4 5", false}, // no legal play
    };
    for (const auto& row : rows)
        EXPECT_EQ(BeatsText(row.previous, row.next), row.beats) << row.previous << " | " << row.next;
}

// On success the kept cards close up at the front in their old order. The array is not cleared
// behind them, so the caller has to track the new count.
TEST(GameLogic, DropCardsRemovesExactBytesOrNothing)
{
    LandCard hand[] = {0x03, 0x05, 0x07};
    const LandCard five[] = {0x05};
    ASSERT_TRUE(CGameLogic::DropCards(five, 1, hand, 3));
    EXPECT_EQ(hand[0], 0x03);
    EXPECT_EQ(hand[1], 0x07);
    EXPECT_EQ(hand[2], 0x07); // left as it was; the caller lowers its count

    LandCard again[] = {0x03, 0x05, 0x07};
    const LandCard missing[] = {0x15};
    // Only one 0x05 is held, so asking for it twice must fail: each dropped byte needs its own
    // card in the hand.
    const LandCard twice[] = {0x05, 0x05};
    const LandCard tooMany[] = {0x03, 0x05, 0x07, 0x08};
    EXPECT_FALSE(CGameLogic::DropCards(missing, 1, again, 3));
    EXPECT_FALSE(CGameLogic::DropCards(twice, 2, again, 3));
    EXPECT_FALSE(CGameLogic::DropCards(tooMany, 4, again, 3));
    // Both twice and tooMany contain cards that are held. A version that removed cards before it
    // had found them all would show up as a changed hand here.
    EXPECT_EQ(again[0], 0x03);
    EXPECT_EQ(again[1], 0x05);
    EXPECT_EQ(again[2], 0x07);
}

// Count mode puts larger groups first and orders groups of equal size by rank: the three 5s lead,
// then K K, then the singles from bj down to 3. The second call starts from the result of the
// first.
TEST(GameLogic, ArrangesByRankOrByGroupSize)
{
    std::vector<LandCard> cards = Cards("3 K 5/0 5/2 bj K A 5/1 2");
    CGameLogic::ArrangeCards(cards.data(), static_cast<BYTE>(cards.size()));
    EXPECT_EQ(Names(cards.data(), cards.size()), "bj 2 A K K 5 5 5 3");
    EXPECT_EQ(cards[5], 0x25); // ties by descending byte
    EXPECT_EQ(cards[7], 0x05);
    CGameLogic::ArrangeCards(cards.data(), static_cast<BYTE>(cards.size()), ArrangeMode::Count);
    EXPECT_EQ(Names(cards.data(), cards.size()), "5 5 5 K K bj 2 A 3");
}

// The two hands differ in suits and in card order but hold the same ranks. The jokers share
// neither rank nor byte, so they must not count as the same card, and unequal counts never match.
TEST(GameLogic, SameCardsIgnoresSuitsButTellsJokersApart)
{
    const auto a = Cards("5/0 5/1 K/3");
    const auto b = Cards("K/0 5/3 5/2");
    EXPECT_TRUE(CGameLogic::SameCards(a.data(), 3, b.data(), 3));
    const LandCard small[] = {LAND_SMALL_JOKER};
    const LandCard big[] = {LAND_BIG_JOKER};
    EXPECT_FALSE(CGameLogic::SameCards(small, 1, big, 1));
    EXPECT_FALSE(CGameLogic::SameCards(a.data(), 3, b.data(), 2));
}

// The order of hints is part of the contract. Against "4" the first hand offers its loose 7, then
// a 5 out of the pair, a 9 out of the three, the whole bomb, and last a K that would break the
// bomb. With a loose 5 available, the rocket comes before its separate jokers; in "3 sj bj", where
// no other single beats the 4, the jokers come first.
TEST(GameLogic, ListsHintsInTheRulesOrder)
{
    const struct
    {
        const char* hand;
        const char* previous;
        std::vector<std::string> hints;
    } rows[] = {
        {"3 5 5 7 9 9 9 K K K K", "4", {"7", "5", "9", "K K K K", "K"}},
        {"3 5 5 7 9 9 9 K K K K sj bj", "4", {"7", "5", "9", "K K K K", "bj sj", "sj", "bj", "K"}},
        {"3 5 5 7 9 9 9 K K K K sj bj",
         "",
         {"3", "5 5", "7", "9 9 9", "K K K K", "bj", "K K K K", "bj sj", "sj"}},
        {"3 sj bj", "4", {"sj", "bj", "bj sj"}},
        {"3 5 sj bj", "4", {"5", "bj sj", "sj", "bj"}},
        {"3 4 5 6 7 8 9", "7 6 5 4 3", {"8 7 6 5 4", "9 8 7 6 5"}},
        {"3 3 4 4 5 5 6 6 7 7", "5 5 4 4 3 3", {"6 6 5 5 4 4", "7 7 6 6 5 5"}},
        {"3 4 4 4 6 6 7 9 9 9 K", "5 5 5 3", {"9 9 9 3", "9 9 9 7", "9 9 9 K", "9 9 9 6", "9 9 9 4"}},
        {"3 4 4 4 6 6 7 9 9 9 K", "5 5 5 3 3", {"9 9 9 6 6", "9 9 9 4 4"}},
        {"4 4 4 4 6", "3 3 3 5", {"4 4 4 4", "4 4 4 6"}},
        {"3 6 6 6 7 7 7 8 9 9 K K K K",
         "J 10 5 5 5 4 4 4",
         {"7 7 7 6 6 6 3 8", "7 7 7 6 6 6 3 9", "K K K K", "7 7 7 6 6 6 3 K"}},
        {"3 5 5 7 9 9 9 K K K K sj bj", "sj bj", {}},
        {"3 5 5 7 9 9 9 Q Q Q Q K K K K sj bj", "J J J J 4 3", {"Q Q Q Q", "K K K K", "bj sj"}},
        {"3 5 5 7 9 9 9 Q Q Q Q K K K K", "J J J J", {"Q Q Q Q", "K K K K"}},
        {"5 5 5 5", "3 3 3 K", {"5 5 5 5"}},
        {"5 5 5", "3 3 3 K", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Hints(row.hand, row.previous), row.hints) << row.hand << " | " << row.previous;
}

// Suits matter when a group is split, and the rank names used by the table tests cannot show them.
// Index 3 is the wing, right after the three 9s. A wing comes from the low end of its group, so
// that the two uses of a pair differ.
TEST(GameLogic, HintsTakeTheLowerSuitOutOfAPairAsAWing)
{
    const auto hand = Sorted("3 4 4 4 6 6 7 9 9 9 K");
    const auto prev = Sorted("5 5 5 3");
    LandCardPlay out[LAND_MAX_HINTS];
    const std::size_t n = CGameLogic::FindBeatingPlays(hand.data(), 11, prev.data(), 4, out, LAND_MAX_HINTS);
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(out[3].cards[3], 0x26); // 6 6 is 0x36 0x26 in sorted order
    EXPECT_EQ(out[4].cards[3], 0x14); // 4 4 4 is 0x34 0x24 0x14
    // A single out of a pair is the higher suit.
    const auto pairs = Sorted("3 5 5");
    const auto four = Sorted("4");
    LandCardPlay play;
    ASSERT_TRUE(CGameLogic::FindSameTypePlay(pairs.data(), 3, four.data(), 1, play));
    EXPECT_EQ(play.count, 1);
    EXPECT_EQ(play.cards[0], 0x35);
}

// The previous play is three running threes with three wings, 12 cards. Taking the last three as
// wings gives four threes in 12 cards, but that type needs four cards for each three, here 16.
TEST(GameLogic, HintsLeaveOutWingPlaysThatAreNoLegalHand)
{
    // The only wings left are the 5 5 5, which would make four threes that do not run.
    EXPECT_EQ(Hints("9 9 9 8 8 8 7 7 7 5 5 5", "K Q J 5 5 5 4 4 4 3 3 3"), std::vector<std::string>{});
    // Three consecutive wings make a straight of four threes: a different hand type.
    EXPECT_EQ(Hints("9 9 9 8 8 8 7 7 7 6 6 6", "K Q J 5 5 5 4 4 4 3 3 3"), std::vector<std::string>{});

    const auto hand = Sorted("9 9 9 8 8 8 7 7 7 5 5 5");
    const auto prev = Sorted("K Q J 5 5 5 4 4 4 3 3 3");
    LandCardPlay play;
    // The yes/no search must agree with the empty list above and not report a play that
    // ClassifyCards would reject.
    EXPECT_FALSE(CGameLogic::HasBeatingPlay(hand.data(), 12, prev.data(), 12, play));
}

// The answer needs four running threes and four wings, 16 cards. Q J 10 9 with 6 K K K holds five
// threes, which would need 20 cards, so the search has to go on to another choice of wings.
TEST(GameLogic, HasBeatingPlayTriesOtherWingsWhenTheFirstAreIllegal)
{
    // The first wings (6 and the three Ks) would make five running threes; 6 K K 5 is legal.
    const auto hand = Sorted("K K K Q Q Q J J J 10 10 10 9 9 9 5 5 5 5 6");
    const auto prev = Sorted("8 8 8 7 7 7 6 6 6 5 5 5 3 4 J Q");
    ASSERT_EQ(CGameLogic::ClassifyCards(16, prev.data()), LAND_CARD_THREE_SINGLE);
    LandCardPlay play;
    ASSERT_TRUE(CGameLogic::HasBeatingPlay(hand.data(), 20, prev.data(), 16, play));
    // The play lists its group before its wings, while Beats needs sorted cards, so a copy is
    // sorted first. Checking with Beats accepts whichever legal wings the search settles on.
    std::vector<LandCard> sorted(play.cards, play.cards + play.count);
    CGameLogic::ArrangeCards(sorted.data(), play.count);
    EXPECT_TRUE(CGameLogic::Beats(prev.data(), 16, sorted.data(), play.count))
        << Names(play.cards, play.count);
}

// When the only higher cards of the wanted type sit inside a four, the whole bomb is the answer:
// "3 9 9 9 9" against "5" gives 9 9 9 9, not a single 9. A loose 6 is preferred to the bomb when
// there is one.
TEST(GameLogic, HasBeatingPlaySplitsNoFourForGroups)
{
    const struct
    {
        const char* hand;
        const char* previous;
        const char* play; // empty: nothing beats
    } rows[] = {
        {"3 9 9 9 9", "5", "9 9 9 9"},
        {"3 4 4 4 4 9 9 9 9", "5 5 5", "4 4 4 4"},
        {"3 6 9 9 9 9", "5", "6"},
        {"3 4", "5", ""},
        {"3 4 sj bj", "2 2 2 2", "bj sj"},
        {"3 4 4 4 4", "sj bj", ""},
        {"3 3 4 5", "", "3 3"},
    };
    for (const auto& row : rows)
    {
        const auto hand = Sorted(row.hand);
        const auto prev = Sorted(row.previous);
        LandCardPlay play;
        const bool found = CGameLogic::HasBeatingPlay(hand.data(), static_cast<BYTE>(hand.size()),
                                                      prev.data(), static_cast<BYTE>(prev.size()), play);
        EXPECT_EQ(found ? Names(play.cards, play.count) : "", row.play) << row.hand << " | " << row.previous;
    }
}

// The 3s are skipped as lower than the 5s, and the 7s are taken before the rocket, which is used
// only when no four is high enough.
TEST(GameLogic, FindBombPlayTakesTheLowestBombAboveThePrevious)
{
    const auto hand = Sorted("3 3 3 3 7 7 7 7 sj bj");
    const auto bomb = Sorted("5 5 5 5");
    const auto rocket = Sorted("sj bj");
    LandCardPlay play;
    ASSERT_TRUE(CGameLogic::FindBombPlay(hand.data(), 10, bomb.data(), 4, play));
    EXPECT_EQ(Names(play.cards, play.count), "7 7 7 7");
    EXPECT_EQ(play.cards[0], 0x37); // in sorted order
    EXPECT_FALSE(CGameLogic::FindBombPlay(hand.data(), 10, rocket.data(), 2, play));
    // The play still held four cards from the call before, so a failed search must reset the
    // count.
    EXPECT_EQ(play.count, 0);
    const auto jokers = Sorted("sj bj 4");
    ASSERT_TRUE(CGameLogic::FindBombPlay(jokers.data(), 3, bomb.data(), 4, play));
    EXPECT_EQ(Names(play.cards, play.count), "bj sj");
}

// The groups hold both jokers in every call, so the last argument alone decides whether playing
// one joker counts as breaking the rocket. Fours are checked whatever its value, as the K with
// false shows.
TEST(GameLogic, BreaksBombLooksAtFoursAndTheRocket)
{
    const auto hand = Sorted("K K K K 5 sj bj");
    LandCardGroups groups;
    CGameLogic::GroupCards(groups, hand.data(), 7);
    ASSERT_EQ(groups.fourCount, 1);
    const auto king = Cards("K/0");
    const auto five = Cards("5");
    const LandCard joker[] = {LAND_SMALL_JOKER};
    EXPECT_TRUE(CGameLogic::BreaksBomb(king.data(), 1, groups, false));
    EXPECT_FALSE(CGameLogic::BreaksBomb(five.data(), 1, groups, true));
    EXPECT_TRUE(CGameLogic::BreaksBomb(joker, 1, groups, true));
    EXPECT_FALSE(CGameLogic::BreaksBomb(joker, 1, groups, false));
}

TEST(GameLogic, HintListNeverOverrunsItsCapacity)
{
    const auto hand = Sorted("3 4 5 6 7 8 9 10 J Q K A 2 sj bj");
    // A play never holds 0xEE cards, so a changed count reveals a write past the capacity. The
    // buffer is longer than the capacity passed, which keeps such a write inside the array.
    const LandCardPlay guard = {0xEE, {0xEE}};
    LandCardPlay out[4] = {{}, {}, guard, guard};
    const auto prev = Sorted("");
    EXPECT_EQ(CGameLogic::FindBeatingPlays(hand.data(), 15, prev.data(), 0, out, 2), 2u);
    EXPECT_EQ(out[2].count, 0xEE);
    EXPECT_EQ(out[3].count, 0xEE);
    // A null list is refused even with a capacity above 0.
    EXPECT_EQ(CGameLogic::FindBeatingPlays(hand.data(), 15, prev.data(), 0, nullptr, 5), 0u);
    // The whole lead list of that hand: every card alone, then the rocket.
    EXPECT_EQ(Hints(hand, "").size(), 16u);

    // The wing enumeration stops at the capacity as well.
    const auto wings = Sorted("3 4 4 4 6 6 7 9 9 9 K");
    const auto three = Sorted("5 5 5 3");
    LandCardPlay two[3] = {{}, {}, guard};
    // Without the limit this hand yields five hints. The two kept must be the first two of that
    // order, wings 3 and 7.
    EXPECT_EQ(CGameLogic::FindBeatingPlays(wings.data(), 11, three.data(), 4, two, 2), 2u);
    EXPECT_EQ(Names(two[1].cards, two[1].count), "9 9 9 7");
    EXPECT_EQ(two[2].count, 0xEE);
}

// The jokers go in as two singles, not as a pair, which with the 5 makes three. Each block keeps
// the order of the sorted input, so its cards can be copied into a play without sorting again.
TEST(GameLogic, GroupCardsKeepsInputOrderWithinBlocks)
{
    const auto hand = Sorted("bj sj 2 2 A A A K K K K 5");
    LandCardGroups g;
    CGameLogic::GroupCards(g, hand.data(), static_cast<BYTE>(hand.size()));
    EXPECT_EQ(g.fourCount, 1);
    EXPECT_EQ(g.threeCount, 1);
    EXPECT_EQ(g.pairCount, 1);
    EXPECT_EQ(g.singleCount, 3);
    EXPECT_EQ(Names(g.singleCards, 3), "bj sj 5");
    EXPECT_EQ(Names(g.threeCards, 3), "A A A");
}
