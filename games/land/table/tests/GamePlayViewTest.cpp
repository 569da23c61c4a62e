// Table scene: deal animation, buttons, turns and clocks, plays and passes, the previous trick, the
// smart selection of a dragged range, layout failures and what the scene draws where.
#include "games/land/table/GamePlayView.h"

#include "games/land/logic/tests/CardText.h"
#include "games/land/protocol/LandProtocol.h"
#include "games/land/table/tests/TableSceneFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using landtest::Cards;
using landtest::Names;
using landtest::Sorted;
using namespace tabletest;

// A scene whose play hooks log what reached them.
class LoggingScene : public GamePlayView
{
public:
    using GamePlayView::GamePlayView;
    // Entries stand in call order, and the tests compare either the whole list or its last entry,
    // so the wording of each entry is part of the expectations.
    std::vector<std::string> log;

    // Logs the seat, then the card names in the order received, so a test also sees how the cards
    // were arranged. A play by seat 0 of two nines over another play reads "effects 0 9 9 beats".
    void PlayEffects(const BYTE* cards, WORD seat, BYTE count, bool beats) override
    {
        log.push_back("effects " + std::to_string(seat) + " " + Names(cards, count) + (beats ? " beats" : ""));
    }
    // This override and the next only log and do not call the base class, so the scene's own
    // button update and play sending never run in tests that use this scene.
    void UpdateOutCardButton() override { log.push_back("update"); }
    void PlayCards(bool automatic) override { log.push_back(automatic ? "play auto" : "play"); }
};

using Quads = std::vector<std::vector<EngineVertex>>;

// Quads of a w x h size (within half a pixel), top-left corners in drawing order.
std::vector<std::pair<int, int>> Corners(const Quads& quads, int w, int h)
{
    // Quads are told apart by size alone: a test finds the clock or a badge by asking for its
    // width and height, so two pictures of equal size end up in the same list.
    std::vector<std::pair<int, int>> out;
    for (const auto& q : quads)
    {
        // Points 0 and 2 are taken as opposite corners of the quad. The half-pixel tolerance
        // absorbs float rounding, and lround then gives whole pixels that can be compared exactly.
        if (std::fabs(q[2].x - q[0].x - static_cast<float>(w)) < 0.5f &&
            std::fabs(q[2].y - q[0].y - static_cast<float>(h)) < 0.5f)
            out.emplace_back(static_cast<int>(std::lround(q[0].x)), static_cast<int>(std::lround(q[0].y)));
    }
    return out;
}

// Adds to the shared fixture a scene with logging hooks and a way to capture one drawn frame as a
// list of quads.
class GamePlayViewTest : public TableSceneTest
{
protected:
    // Takes the scene through Init, the seat layout and the reset before a test sees it. Tests
    // compare the whole log afterwards, so these three calls must leave no entries in it.
    std::unique_ptr<LoggingScene> MakeLoggingScene()
    {
        auto scene = std::make_unique<LoggingScene>(m_services);
        scene->Init(false);
        scene->SetSeatLayout();
        scene->ResetGame();
        return scene;
    }
    // Renders one frame between the engine's begin and end calls and returns the quads recorded
    // there. Each call starts a new recording, so a test can draw, change the state and draw
    // again.
    Quads Draw(GamePlayView& scene)
    {
        m_engine.BeginScene();
        scene.Render(1, 1);
        return m_engine.EndSceneQuads();
    }
    std::vector<std::string> SoundsLoaded() const { return m_soundLog.loaded; }
};

// Three hands of 17 cards make 51 cards, so one card a frame must take exactly 51 frames.
TEST_F(GamePlayViewTest, DealShowsOneCardPerFrameEvenOnSlowFrames)
{
    SeatUsers();
    auto scene = MakeScene();
    // Only the own seat gets card faces. The other two seats have just a count, which is enough
    // for their back stacks and number badges.
    const std::vector<LandCard> own = Sorted("3 3 4 5 6 7 8 9 10 J Q K A 2 2 sj bj");
    std::copy(own.begin(), own.end(), scene->m_handCards[0]);
    for (WORD seat = 0; seat < 3; ++seat)
        scene->m_handCount[seat] = 17;
    scene->StartDeal(1);
    EXPECT_EQ(scene->m_currentSeat, 1);
    int frames = 0;
    // The limit of 100 frames ends the test if the deal never finishes; a correct deal needs 51.
    while (scene->m_dealing && frames < 100)
    {
        // Every step reports a long frame of 0.2 s. A deal that turned elapsed time into cards
        // could put down several at once here and would miss the frame count below.
        scene->DealStep(0.2f);
        ++frames;
        if (frames == 4)
        {
            // Four cards over three seats leave one hand with two. That is the own hand, although
            // StartDeal was given seat 1, so the seat passed there is the current seat and not the
            // first to receive a card.
            EXPECT_EQ(scene->GetHandStrip(0)->m_count, 2) << "the fourth card dealt is the own second";
            EXPECT_EQ(scene->GetCardBack(1)->m_count, 1);
        }
    }
    EXPECT_EQ(frames, 51);
    EXPECT_EQ(scene->GetHandStrip(0)->m_count, 17);
    EXPECT_EQ(scene->GetCardBack(2)->m_count, 17);
    EXPECT_EQ(scene->GetCardNumber(2)->GetNumber(), 17);
    // The sound is requested once for each card dealt, for hidden hands as well as the own one.
    EXPECT_EQ(std::count(m_soundLog.loaded.begin(), m_soundLog.loaded.end(), "Data/Sound/SendCard.ogg"), 51);
}

TEST_F(GamePlayViewTest, CallButtonsByHighestScore)
{
    auto scene = MakeScene();
    // Packs a button's state into two letters: "ve" is visible and enabled, "vd" is visible but
    // disabled, and a leading "-" means hidden.
    const auto state = [&](GamePlayView::Button b)
    {
        GVNButton& button = scene->GetButton(b);
        return std::string(button.IsVisible() ? "v" : "-") + (button.IsEnabled() ? "e" : "d");
    };
    struct Row
    {
        BYTE highest;
        const char* calls; // score 1, 2, 3, then no call
    };
    // A highest call of 2 leaves only 3 and the no-call button open, while 255 and 0 leave all
    // four open. The rows share one scene, so the row after 2 also shows that disabled buttons are
    // enabled again, and 4 comes last to hide buttons that were showing.
    const Row rows[] = {{2, "vd vd ve ve"}, {255, "ve ve ve ve"}, {0, "ve ve ve ve"}, {4, "-e -e -e -e"}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.highest);
        scene->ShowCallButtons(r.highest);
        // For 4 only visibility matters, so this row leaves the loop step before the state strings
        // are compared.
        if (r.highest == 4)
        {
            EXPECT_FALSE(scene->GetButton(GamePlayView::BtnCallLand0).IsVisible());
            EXPECT_FALSE(scene->GetButton(GamePlayView::BtnNotCall).IsVisible());
            continue;
        }
        EXPECT_EQ(state(GamePlayView::BtnCallLand0) + " " + state(GamePlayView::BtnCallLand1) + " " +
                      state(GamePlayView::BtnCallLand2) + " " + state(GamePlayView::BtnNotCall),
                  r.calls);
    }
}

TEST_F(GamePlayViewTest, PlayButtonsCloseUpWhenLeading)
{
    auto scene = MakeScene();
    scene->ShowPlayButtons(true);
    EXPECT_TRUE(scene->GetButton(GamePlayView::BtnPass).IsVisible());
    EXPECT_EQ(scene->GetButton(GamePlayView::BtnPrompt).GetX(), 390);
    EXPECT_EQ(scene->GetButton(GamePlayView::BtnOutCard).GetX(), 480);
    // No card is raised yet, so the play button is shown but cannot be pressed.
    EXPECT_FALSE(scene->GetButton(GamePlayView::BtnOutCard).IsEnabled());
    scene->ShowPlayButtons(false);
    EXPECT_FALSE(scene->GetButton(GamePlayView::BtnPass).IsVisible());
    // Without the pass button the other two move left. The bases 300 and 300 + 90 lie one column
    // of 90 pixels left of 390 and 480, and the half button width with its small offset is added
    // to them.
    EXPECT_EQ(scene->GetButton(GamePlayView::BtnPrompt).GetX(), 300 + kButtonW / 2 + 20);
    EXPECT_EQ(scene->GetButton(GamePlayView::BtnOutCard).GetX(), 300 + 90 + kButtonW / 2 + 10);
    m_frame.watcher = true;
    // The previous call left the prompt button visible. Hiding everything first means that a
    // visible button afterwards could only come from the call made as a looker-on.
    scene->HideAllButtons();
    scene->ShowPlayButtons(true);
    EXPECT_FALSE(scene->GetButton(GamePlayView::BtnPrompt).IsVisible()) << "lookers-on get no buttons";
}

TEST_F(GamePlayViewTest, TurnsStartTimersAndTheClock)
{
    SeatUsers();
    auto scene = MakeLoggingScene();
    const std::vector<LandCard> played = Sorted("9 9");
    scene->SetSeatOutCards(played.data(), 1, 2);
    // Drops what the setup wrote to the frame's log. The scene's own log is not cleared, so the
    // comparison with a single "update" also shows that laying out the nines logged nothing.
    m_frame.log.clear();
    scene->StartTurn(1, land::LAND_TIMER_PLAY, 15);
    // Starting the seat's turn moves its two nines from the table to the previous trick and leaves
    // its place on the table empty.
    EXPECT_EQ(scene->m_lastTurnCount[1], 2) << "the previous trick is kept";
    EXPECT_EQ(scene->m_outCount[1], 0);
    EXPECT_TRUE(scene->GetClock()->m_running);
    EXPECT_EQ(scene->GetClock()->m_seconds, 15);
    // The entry holds the seat, the timer id and the time in milliseconds: 15 seconds become
    // 15000.
    EXPECT_EQ(m_frame.log.back(), "timer 1 5 15000 down");
    EXPECT_EQ(scene->log, (std::vector<std::string>{"update"}));

    // The timer itself still starts, as the log entry shows; only the clock picture is left out.
    scene->StartTurn(1, land::LAND_TIMER_QUEUE, 10);
    EXPECT_FALSE(scene->GetClock()->m_running) << "the queue timer shows no clock";
    EXPECT_EQ(m_frame.log.back(), "timer 1 9 10000 down");
    m_frame.genre = 0x40;
    scene->StartTurn(0, land::LAND_TIMER_READY, 10);
    EXPECT_FALSE(scene->GetClock()->m_running) << "no ready clock in queue rooms";
    // With the genre set back, the zero seconds are now what keeps the clock off.
    m_frame.genre = 0x01;
    scene->StartTurn(0, land::LAND_TIMER_READY, 0);
    EXPECT_FALSE(scene->GetClock()->m_running);
    // A turn without a seat still runs its clock. LAND_NO_SEAT is the largest WORD, so it appears
    // as 65535 in the log and must never be used as an array index.
    scene->StartTurn(LAND_NO_SEAT, land::LAND_TIMER_CALL, 5);
    EXPECT_TRUE(scene->GetClock()->m_running);
    EXPECT_EQ(m_frame.log.back(), "timer 65535 2 5000 down");
    // The clock is stopped with the id of the timer that started it.
    scene->StopClock(land::LAND_TIMER_CALL);
    EXPECT_FALSE(scene->GetClock()->m_running);
}

// Walks one scene through refused and accepted plays in sequence. Each step builds on the counts
// left by the one before, so the steps cannot be reordered without new numbers.
TEST_F(GamePlayViewTest, PlaysOfKnownAndHiddenHands)
{
    SeatUsers();
    auto scene = MakeLoggingScene();
    const std::vector<LandCard> hand = Sorted("3 4 5 6 7 9 9 K K K");
    scene->SetSeatHand(hand.data(), 0, static_cast<BYTE>(hand.size()));
    // Seat 1 gets a count but no faces, which is what a hidden hand looks like. It also owns the
    // turn with one five on the table, so there is a play to go over.
    scene->m_handCount[1] = 2;
    scene->m_turnOwnerSeat = 1;
    scene->m_outCount[1] = 1;
    scene->m_outCards[1][0] = 0x05;

    // A hidden hand with fewer cards than played: nothing changes.
    const std::vector<LandCard> three = Sorted("8 8 8");
    // Three cards out of a hand of two would take the count below zero, so the call must return
    // before it touches the hand or reaches the effects hook.
    scene->SeatPlayed(three.data(), 1, 3);
    EXPECT_EQ(scene->m_handCount[1], 2);
    EXPECT_TRUE(scene->log.empty());

    // The own play of cards not in the hand changes nothing either.
    const std::vector<LandCard> missing = Sorted("A");
    scene->SeatPlayed(missing.data(), 0, 1);
    EXPECT_EQ(scene->m_handCount[0], 10);

    // The own play over the right seat's card.
    const std::vector<LandCard> nines = {hand[3], hand[4]};
    // The sorted hand is K K K 9 9 7 6 5 4 3, so indexes 3 and 4 are the nines. An accepted play
    // shortens the stored hand and its strip from 10 to 8, fills the table strip, makes seat 0 the
    // turn owner and calls the effects once.
    scene->SeatPlayed(nines.data(), 0, 2);
    EXPECT_EQ(scene->m_handCount[0], 8);
    EXPECT_EQ(scene->GetHandStrip(0)->m_count, 8);
    EXPECT_EQ(scene->GetOutStrip(0)->m_count, 2);
    EXPECT_EQ(scene->m_turnOwnerSeat, 0);
    EXPECT_EQ(scene->log, (std::vector<std::string>{"effects 0 9 9 beats"}));

    // The hidden hand plays one card: its count and badge follow.
    const std::vector<LandCard> king = Cards("K/0");
    // No king was ever stored for seat 1. Faces of a hidden hand are unknown, so the play is taken
    // as long as the count allows it.
    scene->SeatPlayed(king.data(), 1, 1);
    EXPECT_EQ(scene->m_handCount[1], 1);
    EXPECT_EQ(scene->GetCardNumber(1)->GetNumber(), 1);
    EXPECT_EQ(scene->GetCardBack(1)->m_count, 1);

    // A rocket sent small joker first still reaches the effects in rank order.
    scene->m_handCount[2] = 5;
    // The array is const, so the rank order seen by the effects hook has to come from an arranged
    // copy and not from sorting the caller's cards.
    const BYTE rocket[2] = {0x4E, 0x4F};
    scene->SeatPlayed(rocket, 2, 2);
    EXPECT_EQ(scene->log.back(), "effects 2 bj sj beats");

    // More than 20 cards and seats of 3 and above are refused.
    std::vector<LandCard> many(21, 0x03);
    // A hand holds at most 20 cards, the landlord's 17 plus 3 bottom cards, so 21 would run past
    // the stored arrays. Seat 5 would do the same with the seat index.
    scene->SetSeatHand(many.data(), 0, 21);
    scene->SetSeatOutCards(many.data(), 0, 21);
    scene->SeatPlayed(many.data(), 5, 1);
    EXPECT_EQ(scene->m_handCount[0], 8);
}

TEST_F(GamePlayViewTest, BottomCardsOnceAndPassesWithVoices)
{
    SeatUsers();
    auto scene = MakeScene();
    // These are 17 cards, so the three bottom cards bring the hand to exactly the limit of 20.
    const std::vector<LandCard> hand = Sorted("3 4 5 6 7 8 9 10 J Q K A 2 3 4 5 6");
    scene->SetSeatHand(hand.data(), 2, 17);
    // The small joker comes before the big one here. Finding 0x4F at index 0 afterwards shows that
    // the whole hand is arranged again once the bottom cards are added.
    const BYTE bottom[3] = {0x4E, 0x4F, 0x01};
    scene->TakeBottomCards(2, bottom);
    EXPECT_EQ(scene->m_handCount[2], 20);
    EXPECT_EQ(scene->m_handCards[2][0], 0x4F) << "arranged by rank";
    EXPECT_EQ(scene->m_turnOwnerSeat, 2);
    // Moving the turn to another seat makes a repeated call visible: if it took effect it would
    // hand the turn back to seat 2.
    scene->m_turnOwnerSeat = 1;
    scene->TakeBottomCards(2, bottom);
    EXPECT_EQ(scene->m_turnOwnerSeat, 1) << "a second time does nothing";
    // There is no seat to give the cards to, so the call has to return without indexing the seat
    // arrays.
    scene->TakeBottomCards(LAND_NO_SEAT, bottom);

    scene->SeatPassed(2);
    EXPECT_EQ(scene->m_seatMark[2], static_cast<int>(SeatMark::Pass));
    EXPECT_EQ(m_soundLog.loaded.back(), "Data/Sound/girl/pass1.ogg") << "chair 2 is a woman";
    // The voice folder depends on the user in the chair, and clearing the chair takes that user
    // away.
    m_chairs.Set(2, nullptr, nullptr);
    scene->SeatPassed(2);
    EXPECT_EQ(m_soundLog.loaded.back(), "Data/Sound/girl/pass1.ogg") << "an empty chair has no voice";
}

TEST_F(GamePlayViewTest, LastTrickWhileTheButtonIsHeld)
{
    SeatUsers();
    auto scene = MakeScene();
    const std::vector<LandCard> first = Sorted("6 6");
    scene->SetSeatOutCards(first.data(), 2, 2);
    // Starting the turn is what turns the sixes into the previous trick. Without it the jacks
    // would simply replace them and there would be nothing to show while the button is held.
    scene->StartTurn(2, land::LAND_TIMER_PLAY, 10);
    const std::vector<LandCard> second = Sorted("J J");
    scene->SetSeatOutCards(second.data(), 2, 2);
    GVNButton& last = scene->GetButton(GamePlayView::BtnLastTurn);
    // The button must be visible and enabled before it can take the press below.
    last.SetVisible(true);
    last.SetEnabled(true);
    // The press goes 5 pixels inside the button's corner, so a button without its real size would
    // be missed and the later checks would mislead.
    ASSERT_EQ(last.GetWidth(), kButtonW);
    const int bx = last.GetX() + 5;
    const int by = last.GetY() + 5;
    Down(bx, by);
    EXPECT_TRUE(scene->m_showingLastTurn);
    EXPECT_EQ(scene->GetOutStrip(2)->GetSlots()[0].card, first[0]);
    // Released somewhere else on the table: the current trick again.
    Up(100, 100);
    EXPECT_FALSE(scene->m_showingLastTurn);
    EXPECT_EQ(scene->GetOutStrip(2)->GetSlots()[0].card, second[0]);
}

TEST_F(GamePlayViewTest, DraggedRangeIsCompletedToAPlay)
{
    SeatUsers();
    auto scene = MakeLoggingScene();
    const std::vector<LandCard> hand = Sorted("3 4 5 6 7 9 9 K K K");
    scene->SetSeatHand(hand.data(), 0, static_cast<BYTE>(hand.size()));
    // The turn owner is the own seat, which means leading: the selection may be completed to any
    // kind of play.
    scene->m_myTurn = true;
    scene->m_turnOwnerSeat = 0;
    CardControlFrm* own = scene->GetHandStrip(0);
    // Drag over the 5 and the 6 (sorted descending: K K K 9 9 7 6 5 4 3 -> indexes 7 and 6).
    const float y = static_cast<float>(own->m_stripTop + own->m_raise + 40);
    // Aims 3 pixels into card i. The cards overlap by the strip's step, so a point close to the
    // left edge hits card i and not its neighbour on top.
    const auto cardX = [&](int i) { return own->m_stripLeft + i * own->m_stepX + 3; };
    Down(cardX(6), static_cast<int>(y));
    // The strip is put into dragging directly between press and release, so the range runs from
    // index 6 to index 7.
    own->BeginDrag(static_cast<float>(cardX(6)), y);
    Up(cardX(7), static_cast<int>(y));
    BYTE raised[20];
    // The drag alone raises just the 6 and the 5. The message handled next is what completes them
    // to a play.
    ASSERT_EQ(own->GetRaisedCards(raised), 2);
    ASSERT_TRUE(scene->HandleMessage(LAND_MSG_RANGE_SELECTED, 1, 1, 0, 0));
    const BYTE n = own->GetRaisedCards(raised);
    EXPECT_EQ(Names(raised, n), "7 6 5 4 3");
    EXPECT_EQ(scene->log.back(), "update");

    // Following a pair of 8s with one 9 selected: the pair of 9s.
    own->RaiseCards(nullptr, 0);
    const std::vector<LandCard> pair = Sorted("8 8");
    scene->SetSeatOutCards(pair.data(), 1, 2);
    // Another seat now owns the turn with its pair on the table, so the selection is completed to
    // an answer of the same shape. The card raised next, hand[3], is the first of the two nines.
    scene->m_turnOwnerSeat = 1;
    own->RaiseCards(&hand[3], 1);
    (void)scene->HandleMessage(LAND_MSG_RANGE_SELECTED, 1, 1, 0, 0);
    EXPECT_EQ(own->GetRaisedCards(raised), 2);
    EXPECT_EQ(Names(raised, 2), "9 9");
}

TEST_F(GamePlayViewTest, MissingLayoutIsReportedAndNothingBreaks)
{
    auto scene = MakeScene();
    // Earlier message boxes are dropped so that the single one expected below belongs to this
    // layout call.
    m_boxes.clear();
    scene->ApplyLayout(true); // there is no small layout file
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find(ResCenter::kSmallLayout), std::string::npos);
    EXPECT_NE(m_boxes[0].find("\xD4\xD8\xC8\xEB\xB4\xED\xCE\xF3"), std::string::npos) << "the load-error caption";
    scene->SetSeatLayout();
    // Both start at 1 so that a 0 afterwards proves the call wrote its output even without a
    // layout.
    int x = 1, y = 1;
    scene->GetClockPos(1, &x, &y);
    EXPECT_EQ(x, 0);
    (void)Draw(*scene);
}

TEST_F(GamePlayViewTest, DrawsCountsMarksAndCardsWhereTheLayoutPutsThem)
{
    SeatUsers();
    auto scene = MakeScene();
    for (WORD seat = 1; seat < 3; ++seat)
        scene->m_handCount[seat] = 17;
    // Brings the back stacks to their full 17 cards without stepping through the deal.
    scene->FinishDeal(true);
    const std::vector<LandCard> played = Sorted("Q Q");
    scene->SetSeatOutCards(played.data(), 1, 2);
    m_users[0].status = USER_READY;
    m_chairs.Set(0, &m_users[0], "1");
    scene->StartTurn(2, land::LAND_TIMER_PLAY, 12);
    scene->m_seatMark[2] = static_cast<int>(SeatMark::Pass);

    // One frame holds everything set up above; each check below picks its pictures out by size.
    const Quads quads = Draw(*scene);
    // Card-count badges above the right and left back stacks.
    int hx = 0, hy = 0;
    scene->GetHandCountPos(1, &hx, &hy);
    EXPECT_EQ(hx, 900);
    EXPECT_EQ(hy, scene->GetCardBack(1)->m_stripTop - 20);
    const auto badges = Corners(quads, kBadgeW, kBadgeH);
    // Only the two hidden hands have a badge. The right seat's comes first in drawing order.
    ASSERT_EQ(badges.size(), 2u);
    EXPECT_EQ(badges[0], std::make_pair(900, hy));
    // Back stacks: 17 backs per hidden hand.
    EXPECT_EQ(Corners(quads, kBackW, kBackH).size(), 34u);
    // The right seat's played cards end at its anchor (right alignment).
    const auto mids = Corners(quads, kMidW, kMidH);
    ASSERT_GE(mids.size(), 2u);
    // Aligned to the right, the second queen's left edge plus its width gives the anchor at 820,
    // so more cards would grow the row to the left.
    EXPECT_EQ(mids[1].first + kMidW, 820);
    // The own ready mark and the left seat's pass mark at their ready positions.
    EXPECT_EQ(Corners(quads, kReadyW, kReadyH), (std::vector<std::pair<int, int>>{{480, 470}}));
    EXPECT_EQ(Corners(quads, kPassW, kPassH), (std::vector<std::pair<int, int>>{{230, 300}}));
    // The clock at the left seat's clock position with two digits.
    EXPECT_EQ(Corners(quads, 45, 45), (std::vector<std::pair<int, int>>{{220, 250}}));
    // Twelve seconds need two digit pictures.
    EXPECT_EQ(Corners(quads, 11, 15).size(), 2u);

    // Match rooms show no ready mark.
    m_frame.serverMode = 6;
    EXPECT_TRUE(Corners(Draw(*scene), kReadyW, kReadyH).empty());
}

} // namespace

namespace
{

TEST_F(GamePlayViewTest, DoubleStepsBombPictureSpacingAndSortMode)
{
    SeatUsers();
    auto scene = MakeScene();
    scene->m_landlordSeat = 1; // chair 1
    // Seats 1 and 2 both double, but only seat 1 is the landlord and the two use different sounds.
    // Seat 0 declines and gets a third one, and seat 7 does not exist.
    scene->ShowDoubleStep(1, 1);
    scene->ShowDoubleStep(2, 1);
    scene->ShowDoubleStep(0, 0);
    scene->ShowDoubleStep(7, 1);
    const std::vector<std::string> expected = {"Data/Sound/boy/la.ogg", "Data/Sound/girl/ti.ogg",
                                               "Data/Sound/boy/buti.ogg"};
    // The last three sounds are exactly those of the three real seats, so the call for seat 7
    // requested none.
    EXPECT_EQ(std::vector<std::string>(m_soundLog.loaded.end() - 3, m_soundLog.loaded.end()), expected);
    EXPECT_TRUE(scene->m_doubled[1]);
    EXPECT_TRUE(scene->m_doubled[2]);
    EXPECT_FALSE(scene->m_doubled[0]);

    // The bomb picture steps 0.2 s a frame whatever the frame time and stops on its last frame.
    scene->PlayBombPicture();
    EXPECT_TRUE(scene->m_bombShowing);
    int frames = 0;
    while (scene->m_bombShowing && frames < 100)
    {
        // A hundred frames of 0.001 s add up to 0.1 s, less than one step of 0.2 s, so the picture
        // could not finish within the limit if it followed the frame time.
        scene->Tick(0.001f, 0, 0);
        ++frames;
    }
    EXPECT_FALSE(scene->m_bombShowing);
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 100);

    // Message 1285 sets the own hand spacing.
    EXPECT_TRUE(scene->HandleMessage(1285, 33, 0, 0, 0));
    // The new spacing reaches the strip at once and is also kept in the scene.
    EXPECT_EQ(scene->GetHandStrip(0)->m_stepX, 33);
    EXPECT_EQ(scene->m_handSpacing, 33);

    // Sort mode: the strip shows the new order, the stored hand keeps its own.
    const std::vector<LandCard> hand = Sorted("3 3 3 9 K");
    scene->SetSeatHand(hand.data(), 0, 5);
    // The stored hand is K 9 3 3 3. The other order puts the largest group first, so the strip
    // starts with a three while the stored hand still starts with the king.
    scene->ToggleSortMode();
    EXPECT_EQ(scene->m_sortMode, 1);
    EXPECT_EQ(CGameLogic::RankOf(scene->GetHandStrip(0)->GetSlots()[0].card), 3) << "the three first";
    EXPECT_EQ(scene->m_handCards[0][0], hand[0]);
}

} // namespace

namespace
{

TEST_F(GamePlayViewTest, SmallLayoutSwitchesTheCardSizes)
{
    auto scene = MakeScene();
    EXPECT_EQ(scene->GetHandStrip(0)->m_cardWidth, kBigW);
    EXPECT_EQ(scene->GetOutStrip(1)->m_cardWidth, kMidW);
    // The file holds a single element; its w of 44 is the step expected of the bottom strip below.
    ASSERT_TRUE(m_folder.Write(ResCenter::kSmallLayout, "<BackCard x=\"400\" y=\"10\" w=\"44\"/>"));
    scene->ApplyLayout(true);
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // the empty list.
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
    EXPECT_EQ(scene->GetHandStrip(0)->m_cardWidth, kMidW) << "hands over the middle cards";
    EXPECT_EQ(scene->GetOutStrip(1)->m_cardWidth, 40) << "the table over the small cards";
    EXPECT_EQ(scene->GetHandStrip(2)->m_cardWidth, 40) << "the other seats' hands as the table";
    EXPECT_EQ(scene->GetBottomStrip()->m_stepX, 44);
    // Switching back has to restore the big and middle card sizes, not just leave the small ones
    // in place.
    scene->ApplyLayout(false);
    EXPECT_EQ(scene->GetHandStrip(0)->m_cardWidth, kBigW);
    EXPECT_EQ(scene->GetHandStrip(1)->m_cardWidth, kMidW) << "the other seats' hands as the table";
}

} // namespace
