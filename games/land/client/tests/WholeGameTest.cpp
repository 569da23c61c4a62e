// Whole games without a window or a network: the game's event object on the recording engine, its
// seat on trustee, against the local server's referee that plays the other two chairs and checks
// every record the game sends.
#include "games/land/client/tests/ClientFixture.h"
#include "localserver/referee/LandReferee.h"

#include <gtest/gtest.h>

namespace
{

using namespace clienttest;
using localserver::CLandReferee;
using localserver::RefereeVerdict;

class WholeGameTest : public ClientTest,
                      public localserver::IRefereeSink,
                      public ::testing::WithParamInterface<bool>
{
protected:
    struct Pending
    {
        WORD main;
        WORD sub;
        std::vector<std::uint8_t> body;
    };

    void SendToChair(WORD chair, WORD main, WORD sub, const std::vector<std::uint8_t>& body) override
    {
        if (chair == 0)
            m_toClient.push_back({main, sub, body});
    }
    void OnGameEnd(const localserver::LandGameResult&) override { ++m_gamesEnded; }

    // Hands every queued record to its side until both queues are empty.
    void Pump()
    {
        for (int guard = 0; guard < 10000; ++guard)
        {
            if (!m_toClient.empty())
            {
                const Pending p = m_toClient.front();
                m_toClient.pop_front();
                if (p.main == land::MAIN_GAME)
                {
                    EXPECT_TRUE(m_view->OnGamePacket(p.sub, p.body.data(), static_cast<WORD>(p.body.size())))
                        << "record " << p.sub;
                }
                else if (p.main == land::MAIN_FRAME && p.sub == 100 && !p.body.empty())
                {
                    m_sceneStatus = p.body[0];
                }
                else if (p.main == land::MAIN_FRAME && p.sub == land::SUB_FRAME_SCENE)
                {
                    EXPECT_TRUE(m_view->OnScenePacket(m_sceneStatus, false, p.body.data(),
                                                      static_cast<WORD>(p.body.size())));
                }
                PumpMessages();
                continue;
            }
            if (m_forwarded < m_host.sent.size())
            {
                const SentRecord r = m_host.sent[m_forwarded++];
                if (r.main == land::MAIN_GAME)
                {
                    const RefereeVerdict v = m_referee.OnClientRecord(0, r.sub, r.body.data(), r.body.size());
                    EXPECT_NE(v, RefereeVerdict::Illegal) << "sub " << r.sub;
                    EXPECT_NE(v, RefereeVerdict::Malformed) << "sub " << r.sub;
                    m_illegal += v == RefereeVerdict::Illegal || v == RefereeVerdict::Malformed;
                }
                else if (r.main == land::MAIN_FRAME && r.sub == land::SUB_FRAME_READY && !m_referee.IsPlaying())
                {
                    m_players[0].status = USER_READY;
                    EXPECT_TRUE(m_referee.StartGame());
                }
                continue;
            }
            return;
        }
        ADD_FAILURE() << "the records never settle";
    }

    // Advances the clock to the next thing that happens on either side. False when nothing is due.
    bool Step()
    {
        std::uint64_t next = m_referee.NextDeadlineMs();
        for (const auto& [id, t] : m_host.timers)
            next = std::min<std::uint64_t>(next, t.dueMs);
        if (next == UINT64_MAX)
            return false;
        if (next > m_clock.NowMs())
            m_clock.Advance(std::chrono::milliseconds(next - m_clock.NowMs()));
        // The game's own clock acts first when both run out together, as a server that gives the
        // player the whole step would see it.
        FireDueTimers();
        Pump();
        (void)m_referee.Tick();
        Pump();
        return true;
    }

    // Plays until the result form shows; false when that takes more than the move bound.
    bool PlayToResult()
    {
        for (int step = 0; step < 5000; ++step)
        {
            if (m_view->Result()->IsVisible() && !m_referee.IsPlaying())
                return true;
            if (!Step())
                return false;
            // With the parameter set the player takes trustee over with the button once the play
            // begins: the automatic player then follows with the first hint instead of passing.
            land_client::LandTable& t = m_view->Table();
            if (m_referee.GetStatus() == land::LAND_STATUS_PLAY && m_toClient.empty())
                EXPECT_EQ(t.m_handCount[0], m_referee.GetHandCount(0)); // the own hand never drifts
            if (GetParam() && m_host.gameState == land::LAND_STATUS_PLAY && !t.m_trusteeByChoice &&
                t.GetButton(GamePlayView::BtnAutoPlayOff).IsVisible())
            {
                t.GetButton(GamePlayView::BtnAutoPlayOff).m_evLButtonUp.Fire();
                t.GetButton(GamePlayView::BtnAutoPlayOn).m_evLButtonUp.Fire();
                EXPECT_TRUE(t.m_trusteeByChoice);
                Pump();
            }
        }
        return false;
    }

    localserver::RefereeSettings Settings()
    {
        localserver::RefereeSettings s;
        s.readySeconds = 10;
        return s;
    }

    std::deque<Pending> m_toClient;
    std::size_t m_forwarded = 0;
    BYTE m_sceneStatus = 0;
    int m_gamesEnded = 0;
    int m_illegal = 0;
    CLandReferee m_referee{*this, m_clock, Settings(), 20261214};
};

TEST_P(WholeGameTest, TrusteeSeatPlaysWholeGamesToTheResultAndStartsTheNextAfterContinue)
{
    m_referee.SetSeatControl(1, localserver::SeatControl::Robot);
    m_referee.SetSeatControl(2, localserver::SeatControl::Robot);
    Seat(USER_SEATED);
    m_referee.SendSceneTo(0);
    Pump();
    EXPECT_EQ(m_view->GetStatus(), land::LAND_STATUS_FREE);
    ASSERT_TRUE(m_host.timers.count(land::LAND_TIMER_READY)); // the ready clock runs

    for (int game = 1; game <= 3; ++game)
    {
        SCOPED_TRACE("game " + std::to_string(game));
        if (game == 1)
        {
            // The ready clock runs out: the game gets ready by itself.
            RunTimer(land::LAND_TIMER_READY);
            Pump();
        }
        else
        {
            // The player continues from the result form.
            m_view->Result()->ContinueButton().m_evLButtonUp.Fire();
            PumpMessages();
            Pump();
            EXPECT_FALSE(m_view->Result()->IsVisible());
        }
        ASSERT_TRUE(m_referee.IsPlaying());
        ASSERT_TRUE(PlayToResult());
        EXPECT_EQ(m_gamesEnded, game);
        EXPECT_EQ(m_view->GetStatus(), land::LAND_STATUS_FREE);
        // The own seat went to trustee on its first time-out and played every move after it.
        EXPECT_FALSE(m_host.SentGame(land::LAND_C_TRUSTEE).empty());
        EXPECT_TRUE(m_host.timers.count(land::LAND_TIMER_READY)); // the next ready clock
    }
    EXPECT_EQ(m_illegal, 0);
    if (GetParam())
        EXPECT_GE(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), 3u); // the hint plays
    else
        EXPECT_GE(m_host.SentGame(land::LAND_C_PASS).size(), 3u); // following: pass unless all goes out
}

INSTANTIATE_TEST_SUITE_P(Trustee, WholeGameTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "ByButton" : "ByTimeOut"; });

} // namespace
