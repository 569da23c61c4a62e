// The player's actions on the table: which selections may be played, the hint cycle, trustee, and
// the voices, marks, effects and reactions of each kind of play.
#include "games/land/client/tests/ClientFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace
{

using namespace clienttest;
using land_client::LandTable;

class LandTableTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        Seat(USER_SEATED);
        FreeScene();
    }

    // The own seat holds `hand` and acts: leading when table is empty, else following chair 2's
    // play `table`.
    void OwnTurn(const std::string& hand, const std::string& table)
    {
        Deal("3 4 5 6 7 8 9 10 J Q K A 2 3 4 5 6", 2);
        BeginPlay(2);
        LandTable& t = m_view->Table();
        const std::vector<LandCard> cards = landtest::Cards(hand);
        t.SetSeatHand(cards.data(), 0, static_cast<BYTE>(cards.size()));
        if (table.empty())
        {
            Played(2, "3", 2); // chair 2 wins the trick at once and leads again...
            t.m_turnOwnerSeat = 0; // ...then the own seat leads
            t.m_currentSeat = 0;
            t.m_myTurn = true;
            t.ShowPlayButtons(false);
        }
        else
        {
            Played(2, table, 0);
        }
    }

    void Raise(const std::string& cards)
    {
        const std::vector<LandCard> c = landtest::Cards(cards);
        m_view->Table().GetHandStrip(0)->RaiseCards(c.data(), static_cast<BYTE>(c.size()));
        m_view->Table().UpdateOutCardButton();
    }

    std::vector<std::string> Voices(std::size_t from) const
    {
        std::vector<std::string> out;
        for (std::size_t i = from; i < m_soundLog.loaded.size(); ++i)
            out.push_back(m_soundLog.loaded[i]);
        return out;
    }
};

struct SelectionCase
{
    const char* hand;
    const char* table; // empty: leading
    const char* raised;
    bool playable;
};

class SelectionTest : public LandTableTest, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(SelectionTest, OnlyAPlayThatTheRulesAllowIsSentElseTheAgainstRuleMarkShows)
{
    const SelectionCase& c = GetParam();
    OwnTurn(c.hand, c.table);
    LandTable& t = m_view->Table();
    Raise(c.raised);
    EXPECT_EQ(t.GetButton(GamePlayView::BtnOutCard).IsEnabled(), c.playable);
    const std::size_t sent = m_host.SentGame(land::LAND_C_OUT_CARDS).size();
    m_effects.log.clear();
    t.PlayCards(false); // as the right button does, whatever the button's state
    if (c.playable)
    {
        ASSERT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), sent + 1);
        const std::vector<BYTE> body = m_host.SentGame(land::LAND_C_OUT_CARDS).back().body;
        const std::vector<LandCard> sorted = landtest::Sorted(c.raised);
        ASSERT_EQ(body.size(), sorted.size() + 1);
        EXPECT_EQ(landtest::Names(body.data() + 1, body[0]), landtest::Names(sorted.data(), sorted.size()));
        EXPECT_FALSE(t.GetButton(GamePlayView::BtnOutCard).IsVisible());
    }
    else
    {
        EXPECT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), sent);
        EXPECT_EQ(m_effects.log, std::vector<std::string>{"mark 0"});
        const std::vector<LandCard> sorted = landtest::Sorted(c.raised);
        EXPECT_EQ(Raised(), landtest::Names(sorted.data(), sorted.size())); // the selection stays
    }
}

INSTANTIATE_TEST_SUITE_P(
    Selections, SelectionTest,
    ::testing::Values(SelectionCase{"3 4 5 6 7 9 9 K", "", "3 4 5 6 7", true},       // a straight, sent by rank
                      SelectionCase{"3 4 5 6 7 9 9 K", "", "3 4 6", false},           // no type
                      SelectionCase{"4 4 9 K", "5 5", "4 4", false},                  // a lower pair
                      SelectionCase{"4 4 9 K", "5 5", "9 K", false},                  // no type against a pair
                      SelectionCase{"8 8 8 8 K", "5 5", "8 8 8 8", true},             // a bomb over a pair
                      SelectionCase{"sj bj 3", "2 2 2 2", "sj bj", true},             // the rocket over a bomb
                      SelectionCase{"6 6 6 3 9", "5 5 5 4", "6 6 6 3", true},         // a higher three with one
                      SelectionCase{"6 6 6 3 9", "5 5 5 4", "6 6 6 3 9", false}));    // the wrong count

TEST_F(LandTableTest, PromptWalksTheCandidatesAndStartsAgainWhenTheTableChanges)
{
    OwnTurn("4 9 K", "3");
    LandTable& t = m_view->Table();
    t.Prompt(false, false);
    EXPECT_EQ(Raised(), "4");
    t.Prompt(false, false);
    EXPECT_EQ(Raised(), "9");
    t.Prompt(false, false);
    EXPECT_EQ(Raised(), "K");
    t.Prompt(false, false);
    EXPECT_EQ(Raised(), "4"); // wraps around
    t.Prompt(true, false);
    EXPECT_EQ(Raised(), "4"); // restart
    EXPECT_EQ(t.GetPromptCount(), 3u);

    // Nothing beats the table: the hint passes for the player.
    t.SetSeatOutCards(landtest::Cards("bj").data(), 2, 1);
    t.m_timeoutCount = 2;
    t.Prompt(false, false);
    EXPECT_EQ(m_host.SentGame(land::LAND_C_PASS).size(), 1u);
    EXPECT_EQ(t.m_timeoutCount, 0);
}

TEST_F(LandTableTest, TrusteeButtonSendsTheRecordAndWritesTheNotice)
{
    OwnTurn("4 9 K", "3");
    LandTable& t = m_view->Table();
    t.GetButton(GamePlayView::BtnAutoPlayOn).m_evLButtonUp.Fire();
    EXPECT_TRUE(t.m_trustee[0]);
    EXPECT_TRUE(t.m_trusteeByChoice);
    EXPECT_TRUE(t.GetButton(GamePlayView::BtnAutoPlayOff).IsVisible());
    EXPECT_EQ(m_host.chat.back(), "您使用托管功能, 程序进入自动代打状态!");
    ASSERT_EQ(m_host.SentGame(land::LAND_C_TRUSTEE).size(), 1u);
    EXPECT_EQ(m_host.SentGame(land::LAND_C_TRUSTEE)[0].body, (std::vector<BYTE>{0, 0, 1, 0}));
    t.GetButton(GamePlayView::BtnAutoPlayOff).m_evLButtonUp.Fire();
    EXPECT_FALSE(t.m_trustee[0]);
    EXPECT_EQ(m_host.chat.back(), "您取消托管功能。");
    EXPECT_EQ(m_host.SentGame(land::LAND_C_TRUSTEE)[1].body, (std::vector<BYTE>{0, 0, 0, 0}));
}

TEST_F(LandTableTest, NoLargerMarkShowsOnlyWhenNothingBeatsTheTable)
{
    OwnTurn("4 9 K", "2");
    EXPECT_EQ(m_effects.log.back(), "mark 1"); // shown when the turn came
    m_effects.log.clear();
    OwnTurn("4 9 K", "3");
    EXPECT_TRUE(m_effects.log.empty() || m_effects.log.back() != "mark 1");
}

// Voice, mark and reactions of each kind of play, played by the right seat (chair 1, a farmer;
// chair 2 is the landlord).
struct EffectCase
{
    const char* cards;
    const char* voice; // file name of the first voice
    int mark;          // -1: none
    bool reactions;
};

class PlayEffectTest : public LandTableTest, public ::testing::WithParamInterface<EffectCase>
{
};

TEST_P(PlayEffectTest, EachKindOfPlayHasItsVoiceMarkAndReactions)
{
    const EffectCase& c = GetParam();
    Deal("3 4 5 6 7 8 9 10 J Q K A 2 3 4 5 6", 2);
    BeginPlay(2);
    LandTable& t = m_view->Table();
    const std::vector<LandCard> cards = landtest::Cards(c.cards);
    t.m_handCount[1] = 17;
    m_effects.log.clear();
    m_roles.log.clear();
    const std::size_t sounds = m_soundLog.loaded.size();
    t.PlayEffects(cards.data(), 1, static_cast<BYTE>(cards.size()), false);
    const std::vector<std::string> voices = Voices(sounds);
    ASSERT_FALSE(voices.empty());
    EXPECT_EQ(voices[0], std::string("Data/Sound/boy/") + c.voice + ".ogg");
    bool marked = false;
    for (const std::string& e : m_effects.log)
        marked = marked || e == "mark " + std::to_string(c.mark);
    EXPECT_EQ(marked, c.mark >= 0);
    int reactions = 0;
    for (const std::string& r : m_roles.log)
        reactions += r.rfind("play ", 0) == 0;
    EXPECT_EQ(reactions > 0, c.reactions);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PlayEffectTest,
    ::testing::Values(EffectCase{"9", "9", -1, false}, EffectCase{"bj", "17", -1, true},
                      EffectCase{"5 5", "d5", -1, false}, EffectCase{"2 2", "d15", -1, true},
                      EffectCase{"7 7 7", "3z", -1, false}, EffectCase{"3 4 5 6 7", "singleline", 2, false},
                      EffectCase{"10 J Q K A", "singleline", 2, true},
                      EffectCase{"3 3 4 4 5 5", "doubleline", 3, true},
                      EffectCase{"3 3 3 4 4 4", "plane", 4, true}, EffectCase{"3 3 3 4", "3d1", -1, false},
                      EffectCase{"2 2 2 4", "3d1", -1, true}, EffectCase{"3 3 3 4 4", "3d2", -1, false},
                      EffectCase{"3 3 3 4 4 4 7 8", "planewing", 5, true},
                      EffectCase{"9 9 9 9 3 4", "4d2", -1, false}, EffectCase{"9 9 9 9", "bomb", -1, true},
                      EffectCase{"sj bj", "rocket", -1, true}));

TEST_F(LandTableTest, APlayThatLeavesOneCardAddsTheFollowUpVoice)
{
    Deal("3 4 5 6 7 8 9 10 J Q K A 2 3 4 5 6", 2);
    BeginPlay(2);
    LandTable& t = m_view->Table();
    t.m_handCount[1] = 1;
    const std::size_t entries = m_sounds.GetEntries().size();
    const std::vector<LandCard> nine = landtest::Cards("9");
    t.PlayEffects(nine.data(), 1, 1, false);
    ASSERT_GT(m_sounds.GetEntries().size(), entries);
    EXPECT_STREQ(m_sounds.GetEntries().back().chained, "boy/1card");
}

// Whether the table draws the bomb picture: a 250 x 236 frame at (400, 150).
bool BombPictureDrawn(LandTable& table, RecordingEngine& engine)
{
    engine.BeginScene();
    table.Render(1, 1);
    for (const auto& q : engine.EndSceneQuads())
        if (q[0].x == 400 && q[0].y == 150 && q[2].x - q[0].x == 250 && q[2].y - q[0].y == 236)
            return true;
    return false;
}

TEST_F(LandTableTest, EveryBombPicturePlaysThroughAndEndsAndANewGameClearsIt)
{
    Deal("3 4 5 6 7 8 9 10 J Q K A 2 3 4 5 6", 2);
    BeginPlay(2);
    LandTable& t = m_view->Table();
    // Bomb after bomb (as in a final after earlier rounds): each plays its frames and goes.
    for (const char* bomb : {"9 9 9 9", "J J J J", "2 2 2 2"})
    {
        SCOPED_TRACE(bomb);
        const std::vector<LandCard> cards = landtest::Cards(bomb);
        t.PlayEffects(cards.data(), 1, 4, true);
        ASSERT_TRUE(BombPictureDrawn(t, m_engine));
        std::set<std::pair<int, int>> framesSeen; // texture points of the frames drawn
        int ticks = 0;
        for (; t.m_bombShowing && ticks < 300; ++ticks)
        {
            t.Tick(1.0f / 30, 0, 0);
            m_engine.BeginScene();
            t.Render(1, 1);
            for (const auto& q : m_engine.EndSceneQuads())
                if (q[0].x == 400 && q[0].y == 150 && q[2].x - q[0].x == 250)
                    framesSeen.insert({int(q[0].tx * 1000), int(q[0].ty * 1000)});
        }
        EXPECT_LT(ticks, 300) << "the picture never ended";
        EXPECT_GE(framesSeen.size(), 10u) << "the picture did not play";
        EXPECT_FALSE(BombPictureDrawn(t, m_engine));
    }
    // A bomb still playing when the next game starts goes with the old game.
    const std::vector<LandCard> cards = landtest::Cards("5 5 5 5");
    t.PlayEffects(cards.data(), 1, 4, true);
    t.Tick(1.0f / 30, 0, 0);
    ASSERT_TRUE(BombPictureDrawn(t, m_engine));
    t.ResetGame();
    EXPECT_FALSE(BombPictureDrawn(t, m_engine));
    t.Tick(1.0f / 30, 0, 0);
    EXPECT_FALSE(BombPictureDrawn(t, m_engine));
}

} // namespace
