// The computer player's choices on small hands.
#include "localserver/referee/LandRobot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace localserver;

namespace
{

// One decision of the robot, which sits on chair 0 in all cases. `opponentCards` is given to both
// other chairs, a partner included.
struct PlayCase
{
    const char* name;
    std::vector<BYTE> hand;
    WORD landlord;
    WORD tableChair; // 0xFFFF: the robot (chair 0) leads
    std::vector<BYTE> table;
    BYTE opponentCards;         // cards left to each other chair
    std::vector<BYTE> expected; // empty: pass
};

} // namespace

TEST(LandRobot, PlaysFollowTheSimpleStrategy)
{
    // The two bomb cases differ only in the opponents' cards. Nothing but the four 8s beats the 2:
    // with 17 cards left the robot passes, with 3, within the limit of 4, it spends them. In the
    // partner case chair 2 is the landlord, so chairs 0 and 1 are both farmers.
    const PlayCase cases[] = {
        {"leads the lowest single", {0x01, 0x0D, 0x05, 0x03}, 0, 0xFFFF, {}, 17, {0x03}},
        {"leads the whole hand when it is one play", {0x15, 0x05}, 0, 0xFFFF, {}, 17, {0x15, 0x05}},
        {"follows with the smallest beating single", {0x0D, 0x09, 0x07, 0x03}, 0, 1, {0x06}, 17, {0x07}},
        {"keeps a bomb when nothing is at stake", {0x08, 0x18, 0x28, 0x38, 0x03}, 0, 1, {0x02}, 17, {}},
        {"bombs when an opponent is close to going out",
         {0x08, 0x18, 0x28, 0x38, 0x03},
         0,
         1,
         {0x02},
         3,
         {0x38, 0x28, 0x18, 0x08}},
        {"lets a partner's play stand", {0x0D, 0x09, 0x03}, 2, 1, {0x06}, 17, {}},
        {"beats the landlord as a farmer", {0x0D, 0x09, 0x03}, 1, 1, {0x06}, 17, {0x09}},
        {"passes when nothing beats", {0x05, 0x04}, 0, 1, {0x0D, 0x1D}, 17, {}},
    };
    for (const PlayCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        LandPlayView view;
        view.hand = c.hand.data();
        view.handCount = static_cast<BYTE>(c.hand.size());
        view.chair = 0;
        view.landlordChair = c.landlord;
        view.tableChair = c.tableChair;
        view.tableCards = c.table.data();
        view.tableCount = static_cast<BYTE>(c.table.size());
        view.cardCounts[0] = view.handCount;
        view.cardCounts[1] = c.opponentCards;
        view.cardCounts[2] = c.opponentCards;
        LandCardPlay play{};
        const bool plays = CLandRobot::ChoosePlay(view, play);
        ASSERT_EQ(plays, !c.expected.empty());
        // A pass compares as an empty list, because ChoosePlay clears the play before it decides.
        // Expected cards are listed highest first.
        EXPECT_EQ(std::vector<BYTE>(play.cards, play.cards + play.count), c.expected);
    }
}

TEST(LandRobot, CallsOnHandStrength)
{
    // Ranks 3 to 9 without a bomb score 0, below the 6 needed for a call of 1.
    const std::vector<BYTE> weak = {0x03, 0x14, 0x25, 0x36, 0x07, 0x18, 0x29};
    // The jokers give 7, three 2s give 6 and two aces give 2: 15 in all, above the 12 for a call
    // of 3 and the 10 for a double.
    const std::vector<BYTE> strong = {0x4F, 0x4E, 0x02, 0x12, 0x22, 0x01, 0x11, 0x03};
    EXPECT_EQ(CLandRobot::ChooseCall(weak.data(), 7, 0, false), 255);
    EXPECT_EQ(CLandRobot::ChooseCall(weak.data(), 7, 0, true), 1) << "the last caller must call";
    EXPECT_EQ(CLandRobot::ChooseCall(strong.data(), 8, 0, false), 3);
    EXPECT_EQ(CLandRobot::ChooseCall(strong.data(), 8, 3, false), 255) << "nothing above 3";
    EXPECT_TRUE(CLandRobot::ChooseDouble(strong.data(), 8));
    EXPECT_FALSE(CLandRobot::ChooseDouble(weak.data(), 7));
}
