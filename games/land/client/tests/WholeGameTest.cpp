// Whole games without a window or a network: the game's event object on the recording engine, its
// seat on trustee (taken by a time-out or by the button), against the local server's referee that
// plays the other two chairs and checks every record the game sends.
#include "games/land/client/tests/ClientFixture.h"
#include "games/land/client/tests/HeadlessGame.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{

using namespace clienttest;

// (trustee taken with the button, referee seed)
class WholeGameTest : public ClientTest, public ::testing::WithParamInterface<std::tuple<bool, std::uint32_t>>
{
};

TEST_P(WholeGameTest, TrusteeSeatPlaysWholeGamesToTheResultAndStartsTheNextAfterContinue)
{
    const bool byButton = std::get<0>(GetParam());
    Seat(USER_SEATED);
    localserver::RefereeSettings settings;
    settings.readySeconds = 10;
    HeadlessGame game(*m_view, m_host, m_clock, settings, std::get<1>(GetParam()), &m_players[0]);
    game.Referee().SendSceneTo(0);
    ASSERT_TRUE(game.Pump());
    EXPECT_EQ(m_view->GetStatus(), land::LAND_STATUS_FREE);
    EXPECT_EQ(m_view->GetReadyTime(), 10);
    ASSERT_TRUE(m_host.timers.count(land::LAND_TIMER_READY)); // the ready clock runs

    land_client::LandTable& t = m_view->Table();
    const auto afterStep = [&]
    {
        if (game.Referee().GetStatus() == land::LAND_STATUS_PLAY && game.Settled())
        {
            EXPECT_EQ(t.m_handCount[0], game.Referee().GetHandCount(0)); // the own hand never drifts
        }
        // With the button the player also calls three when asked, so the seat leads as the
        // landlord; and takes trustee over once the play begins: the automatic player then
        // follows with the first hint instead of passing.
        if (byButton && t.GetButton(GamePlayView::BtnCallLand2).IsVisible() &&
            t.GetButton(GamePlayView::BtnCallLand2).IsEnabled())
        {
            t.GetButton(GamePlayView::BtnCallLand2).m_evLButtonUp.Fire();
            (void)game.Pump();
        }
        if (byButton && m_host.gameState == land::LAND_STATUS_PLAY && !t.m_trusteeByChoice &&
            t.GetButton(GamePlayView::BtnAutoPlayOff).IsVisible())
        {
            t.GetButton(GamePlayView::BtnAutoPlayOff).m_evLButtonUp.Fire();
            t.GetButton(GamePlayView::BtnAutoPlayOn).m_evLButtonUp.Fire();
            EXPECT_TRUE(t.m_trusteeByChoice);
            (void)game.Pump();
        }
    };

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE("game " + std::to_string(round));
        if (round == 1)
        {
            // The ready clock runs out: the game gets ready by itself.
            RunTimer(land::LAND_TIMER_READY);
        }
        else
        {
            // The player continues from the result form.
            m_view->Result()->ContinueButton().m_evLButtonUp.Fire();
            PumpMessages();
            EXPECT_FALSE(m_view->Result()->IsVisible());
        }
        ASSERT_TRUE(game.Pump());
        ASSERT_TRUE(game.Referee().IsPlaying());
        ASSERT_TRUE(game.PlayToResult(afterStep));
        EXPECT_EQ(game.gamesEnded, round);
        EXPECT_EQ(m_view->GetStatus(), land::LAND_STATUS_FREE);
        // The own seat went to trustee on its first time-out.
        EXPECT_FALSE(m_host.SentGame(land::LAND_C_TRUSTEE).empty());
        EXPECT_TRUE(m_host.timers.count(land::LAND_TIMER_READY)); // the next ready clock
    }
    EXPECT_EQ(game.badMoves, 0);
    EXPECT_EQ(game.refusedRecords, 0);
    if (byButton)
    {
        EXPECT_GE(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), 3u); // the hint plays
        EXPECT_GE(m_host.SentGame(land::LAND_C_CALL).size(), 1u); // a robot that calls three first ends the calling
    }
    else
        EXPECT_GE(m_host.SentGame(land::LAND_C_PASS).size(), 3u); // following: pass unless all goes out
}

INSTANTIATE_TEST_SUITE_P(Trustee, WholeGameTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(20261214u, 7u, 99u)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, std::uint32_t>>& info)
                         {
                             return std::string(std::get<0>(info.param) ? "ByButton" : "ByTimeOut") + "Seed" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The kick step runs out on the server's clock before the game's (the player was in another
// window and the server's records reach the game a moment after they leave): the server puts the
// seat on trustee and declines for it. The game shows trustee with the off button, the flag agrees
// with the server's all the way to the result, and the game makes every move of its seat itself:
// following it passes (trustee from a time-out), leading it plays. Taken over with the button once
// the play begins (off, then on), the seat follows with the first hint.
// (taken over with the button, referee seed)
class ServerTimedOutDoublingTest : public ClientTest,
                                   public ::testing::WithParamInterface<std::tuple<bool, std::uint32_t>>
{
};

TEST_P(ServerTimedOutDoublingTest, TrusteeShowsWithItsOffButtonAndTheSeatPlaysItsOwnTurns)
{
    const bool takenOver = std::get<0>(GetParam());
    Seat(USER_SEATED);
    localserver::RefereeSettings settings;
    settings.readySeconds = 10;
    settings.doubling = true;
    HeadlessGame game(*m_view, m_host, m_clock, settings, std::get<1>(GetParam()), &m_players[0]);
    game.serverFirst = true;
    game.Referee().SendSceneTo(0);
    ASSERT_TRUE(game.Pump());
    RunTimer(land::LAND_TIMER_READY);
    ASSERT_TRUE(game.Pump());
    ASSERT_TRUE(game.Referee().IsPlaying());

    land_client::LandTable& t = m_view->Table();
    GVNButton& on = t.GetButton(GamePlayView::BtnAutoPlayOn);
    GVNButton& off = t.GetButton(GamePlayView::BtnAutoPlayOff);
    const auto doubleAsked = [&t]
    {
        for (GamePlayView::Button b : {GamePlayView::BtnKick, GamePlayView::BtnNotKick, GamePlayView::BtnPull,
                                       GamePlayView::BtnNotPull})
            if (t.GetButton(b).IsVisible())
                return true;
        return false;
    };

    // The player answers the calling himself (no call when he may), then leaves the kick or pull
    // step to its clock.
    for (int step = 0; step < 500 && !doubleAsked(); ++step)
    {
        ASSERT_NE(game.Referee().GetStatus(), land::LAND_STATUS_PLAY) << "the own seat was asked to double";
        ASSERT_TRUE(game.Step());
        GVNButton& noCall = t.GetButton(GamePlayView::BtnNotCall);
        if (noCall.IsVisible())
        {
            if (noCall.IsEnabled())
                noCall.m_evLButtonUp.Fire();
            else
                t.GetButton(GamePlayView::BtnCallLand0).m_evLButtonUp.Fire();
            ASSERT_TRUE(game.Pump());
        }
    }
    ASSERT_TRUE(doubleAsked());
    ASSERT_FALSE(t.m_trustee[0]);
    ASSERT_TRUE(m_host.SentGame(land::LAND_C_DOUBLE).empty());
    for (int step = 0; step < 50 && doubleAsked(); ++step)
        ASSERT_TRUE(game.Step());
    EXPECT_TRUE(m_host.SentGame(land::LAND_C_DOUBLE).empty()) << "the server's clock ran out first";
    EXPECT_TRUE(game.Referee().IsTrustee(0));
    EXPECT_TRUE(t.m_trustee[0]);
    EXPECT_FALSE(t.m_trusteeByChoice);
    EXPECT_TRUE(off.IsVisible()) << "the button reads 取消托管";
    EXPECT_TRUE(off.IsEnabled());
    EXPECT_FALSE(on.IsVisible());

    const std::size_t trusteeSent = m_host.SentGame(land::LAND_C_TRUSTEE).size();
    int mismatches = 0;
    const auto afterStep = [&]
    {
        if (!game.Settled() || !game.Referee().IsPlaying())
            return;
        // The flag, the server's flag and the shown button agree at every step.
        const bool agree = t.m_trustee[0] == game.Referee().IsTrustee(0) && off.IsVisible() == t.m_trustee[0] &&
                           on.IsVisible() == !t.m_trustee[0];
        mismatches += !agree;
        if (game.Referee().GetStatus() == land::LAND_STATUS_PLAY)
        {
            EXPECT_EQ(t.m_handCount[0], game.Referee().GetHandCount(0));
            if (takenOver && !t.m_trusteeByChoice && off.IsVisible() && off.IsEnabled())
            {
                off.m_evLButtonUp.Fire();
                ASSERT_TRUE(on.IsVisible() && on.IsEnabled());
                on.m_evLButtonUp.Fire();
                EXPECT_TRUE(t.m_trusteeByChoice);
                (void)game.Pump();
            }
        }
    };
    ASSERT_TRUE(game.PlayToResult(afterStep));
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(game.gamesEnded, 1);
    EXPECT_EQ(game.badMoves, 0);
    EXPECT_EQ(game.refusedRecords, 0);
    EXPECT_EQ(m_host.SentGame(land::LAND_C_TRUSTEE).size(), trusteeSent + (takenOver ? 2u : 0u))
        << "nothing switched trustee but the button";
    // Every play and pass of the seat came from the game, none from the server's clock.
    const std::size_t ownSent =
        m_host.SentGame(land::LAND_C_OUT_CARDS).size() + m_host.SentGame(land::LAND_C_PASS).size();
    EXPECT_GT(game.ownMoves, 0);
    EXPECT_EQ(static_cast<std::size_t>(game.ownMoves), ownSent);
    if (takenOver)
    {
        EXPECT_FALSE(m_host.SentGame(land::LAND_C_OUT_CARDS).empty()) << "the hint plays";
    }
}

INSTANTIATE_TEST_SUITE_P(KickTimeOut, ServerTimedOutDoublingTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(20261214u, 7u)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, std::uint32_t>>& info)
                         {
                             return std::string(std::get<0>(info.param) ? "TakenOver" : "LeftOn") + "Seed" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
