// The game's event object on the recording engine with a fake frame: every record sent, chat line,
// timer and form message is kept; timers run on a manual clock.
#pragma once

#include "games/land/client/tests/FakeLandHost.h"
#include "games/land/logic/tests/CardText.h"
#include "games/land/table/tests/TableSceneFixture.h"
#include "platform/Clock.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace clienttest
{

class ClientTest : public tabletest::TableSceneTest
{
protected:
    void SetUp() override
    {
        tabletest::TableSceneTest::SetUp();
        land_client::ClientServices s;
        s.resources = &m_center;
        s.sounds = &m_sounds;
        s.chairs = &m_chairs;
        s.host = &m_host;
        s.roles = &m_roles;
        s.effects = &m_effects;
        s.random = [] { return 0; };
        s.attachResources = false;
        m_view = std::make_unique<land_client::GameClientView>(s);
        ASSERT_TRUE(m_view->OnInit(false));
    }

    void TearDown() override
    {
        if (m_view)
            m_view->Shutdown();
        m_view.reset();
        tabletest::TableSceneTest::TearDown();
    }

    // Three users at the table through the frame's arrivals; the own chair is 0.
    void Seat(BYTE status = USER_PLAYING)
    {
        for (WORD chair = 0; chair < 3; ++chair)
        {
            m_players[chair] = tabletest::MakeUser(chair == 0 ? "me" : chair == 1 ? "right" : "left",
                                                   static_cast<BYTE>(chair == 2 ? 0 : 1), status);
            m_host.users[chair] = &m_players[chair];
            m_view->OnUserCome(&m_players[chair], chair, false, m_host.genre, "L1");
        }
        m_host.ownUser = &m_players[0];
    }

    // Delivers the posted form messages as the GUI manager would.
    void PumpMessages() { clienttest::PumpMessages(m_host, *m_view); }

    // Fires every timer tick that is due by the clock, earliest first.
    void FireDueTimers() { clienttest::FireDueTimers(m_host, *m_view, m_clock); }

    // Runs one timer of the view until its last tick (or until it is gone).
    void RunTimer(UINT id)
    {
        for (int guard = 0; guard < 100 && m_host.timers.count(id); ++guard)
        {
            m_clock.Advance(std::chrono::milliseconds(m_host.timers[id].dueMs - m_clock.NowMs()));
            FireDueTimers();
        }
    }

    bool Record(WORD sub, const std::vector<std::uint8_t>& body)
    {
        const bool ok = m_view->OnGamePacket(sub, body.data(), static_cast<WORD>(body.size()));
        PumpMessages();
        return ok;
    }

    // The free scene with the given clocks.
    void FreeScene(BYTE ready = 10, BYTE step = 30, BYTE trusteeDelay = 3, int baseScore = 2)
    {
        land::tagLandSceneFree free{};
        free.baseScore = baseScore;
        free.readyTime = ready;
        free.stepTime = step;
        free.trusteeDelay = trusteeDelay;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeScene(land::LandScene{free}, body));
        ASSERT_TRUE(m_view->OnScenePacket(land::LAND_STATUS_FREE, false, body.data(), static_cast<WORD>(body.size())));
    }

    // Deals: the own chair (0) gets `own` (17 cards), chair 1 and 2 get other cards.
    void Deal(const std::string& own, WORD firstChair = 0)
    {
        land::tagLandDeal deal{};
        deal.firstChair = firstChair;
        const std::vector<LandCard> cards = landtest::Cards(own);
        std::copy(cards.begin(), cards.end(), deal.cards[0]);
        deal.bottomCards[0] = 0x01;
        deal.bottomCards[1] = 0x02;
        deal.bottomCards[2] = 0x03;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeDeal(deal, body));
        ASSERT_TRUE(Record(land::LAND_S_DEAL, body));
    }

    // Chair 2 is announced as the landlord with the bottom cards 0x31..0x33, and the own seat (a
    // farmer) is asked to kick first.
    void LandlordAsksTheOwnSeatToKick(BYTE finalScore = 1)
    {
        land::tagLandLandlord l{};
        l.landlordChair = 2;
        l.doubleChair = 0;
        l.nextChair = 0;
        l.bottomCards[0] = 0x31;
        l.bottomCards[1] = 0x32;
        l.bottomCards[2] = 0x33;
        l.decided = 1;
        l.scoreChair = 2;
        l.finalScore = finalScore;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeLandlord(l, body));
        ASSERT_TRUE(Record(land::LAND_S_LANDLORD, body));
    }

    // The landlord is announced with the bottom cards (no double stage) and the play begins with him.
    void BeginPlay(WORD landlordChair, BYTE bottom0 = 0x31, BYTE bottom1 = 0x32, BYTE bottom2 = 0x33)
    {
        land::tagLandLandlord l{};
        l.landlordChair = landlordChair;
        l.doubleChair = landlordChair;
        l.nextChair = landlordChair;
        l.bottomCards[0] = bottom0;
        l.bottomCards[1] = bottom1;
        l.bottomCards[2] = bottom2;
        l.decided = 1;
        l.scoreChair = landlordChair;
        l.finalScore = 1;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeLandlord(l, body));
        ASSERT_TRUE(Record(land::LAND_S_LANDLORD, body));
        PlayBegins(landlordChair);
    }

    void PlayBegins(WORD firstChair)
    {
        land::tagLandPlayBegin b{};
        b.firstChair = firstChair;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodePlayBegin(b, body));
        ASSERT_TRUE(Record(land::LAND_S_PLAY_BEGIN, body));
    }

    // A chair's play on the table.
    void Played(WORD chair, const std::string& cards, WORD nextChair)
    {
        land::tagLandOutCards r{};
        const std::vector<LandCard> c = landtest::Cards(cards);
        r.count = static_cast<BYTE>(c.size());
        std::copy(c.begin(), c.end(), r.cards);
        r.chair = chair;
        r.nextChair = nextChair;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeOutCards(r, body));
        ASSERT_TRUE(Record(land::LAND_S_OUT_CARDS, body));
    }

    // Raised cards of the own hand, as rank names.
    std::string Raised()
    {
        BYTE cards[LAND_MAX_CARDS];
        const BYTE n = m_view->Table().GetHandStrip(0)->GetRaisedCards(cards, LAND_MAX_CARDS);
        return landtest::Names(cards, n);
    }

    platform::ManualClock m_clock;
    FakeHost m_host{m_clock};
    FakeEffects m_effects;
    tagUserData m_players[3] = {};
    std::unique_ptr<land_client::GameClientView> m_view;
};

} // namespace clienttest
