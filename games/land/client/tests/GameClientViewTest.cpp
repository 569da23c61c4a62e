// The game's event object: records refused by size, the time-out and trustee paths, multiples,
// the settlement, the close request, lookers-on, the server's record of the own play, and the
// result and option forms.
#include "games/land/client/tests/ClientFixture.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace
{

using namespace clienttest;
using land_client::LandTable;

// A hand that cannot beat a single 2 without a bomb, and one that can follow anything small.
constexpr const char* kWeakHand = "3 3 4 5 6 7 8 9 10 J Q K A 4 5 6 7";

class GameClientViewTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        Seat(USER_SEATED);
        FreeScene();
    }

    std::vector<std::string> ChatSince(std::size_t from) const
    {
        return std::vector<std::string>(m_host.chat.begin() + static_cast<long>(from), m_host.chat.end());
    }
};

TEST_F(GameClientViewTest, RecordsOfAWrongSizeAreRefusedAndChangeNothing)
{
    Deal(kWeakHand, 1);
    const BYTE status = m_view->GetStatus();
    const std::size_t sent = m_host.sent.size();
    const std::vector<std::uint8_t> junk(3, 0x7F);
    for (WORD sub : {land::LAND_S_DEAL, land::LAND_S_CALL, land::LAND_S_PLAY_BEGIN, land::LAND_S_OUT_CARDS,
                     land::LAND_S_PASS, land::LAND_S_GAME_END, land::LAND_S_LANDLORD, land::LAND_S_TRUSTEE})
    {
        SCOPED_TRACE(sub);
        EXPECT_FALSE(Record(sub, junk));
        EXPECT_EQ(m_view->GetStatus(), status);
        EXPECT_EQ(m_view->Table().m_handCount[0], 17);
    }
    EXPECT_FALSE(m_view->OnScenePacket(land::LAND_STATUS_PLAY, false, junk.data(), 3));
    EXPECT_EQ(m_host.sent.size(), sent);
    EXPECT_TRUE(Record(9999, junk)); // not a record of the game: ignored
}

TEST_F(GameClientViewTest, StatusFollowsTheRecordsAndIsMirroredToTheFrame)
{
    Deal(kWeakHand, 0);
    EXPECT_EQ(m_host.gameState, land::LAND_STATUS_CALL);
    BeginPlay(0);
    EXPECT_EQ(m_host.gameState, land::LAND_STATUS_PLAY);
    EXPECT_EQ(m_view->Table().m_handCount[0], 20); // the bottom cards joined the landlord's hand
    EXPECT_TRUE(m_view->Table().GetButton(GamePlayView::BtnOutCard).IsVisible());
    EXPECT_FALSE(m_view->Table().GetButton(GamePlayView::BtnPass).IsVisible()); // leading
    EXPECT_TRUE(m_view->Table().m_myTurn);
}

// Time-outs while following a play that the own hand cannot beat: the player passes and the
// count runs up to the limit, which switches to trustee.
struct TimeoutCase
{
    BYTE limit;                     // 0: the default (no record)
    std::vector<std::string> lines; // chat lines of the successive time-outs
};

class TimeoutTest : public GameClientViewTest, public ::testing::WithParamInterface<TimeoutCase>
{
};

TEST_P(TimeoutTest, PlayTimeOutsCountToTheLimitThenSwitchToTrustee)
{
    const TimeoutCase& c = GetParam();
    if (c.limit)
    {
        ASSERT_TRUE(Record(land::LAND_S_TIMEOUT_LIMIT, {c.limit}));
    }
    Deal(kWeakHand, 1);
    BeginPlay(1);
    LandTable& t = m_view->Table();
    for (std::size_t i = 0; i < c.lines.size(); ++i)
    {
        SCOPED_TRACE(i);
        Played(1, "2", 0); // chair 1 leads a 2 each time; the own seat cannot beat it
        ASSERT_TRUE(t.GetButton(GamePlayView::BtnOutCard).IsVisible());
        const std::size_t chat = m_host.chat.size();
        const std::size_t passes = m_host.SentGame(land::LAND_C_PASS).size();
        RunTimer(land::LAND_TIMER_PLAY);
        EXPECT_EQ(m_host.SentGame(land::LAND_C_PASS).size(), passes + 1);
        const std::vector<std::string> lines = ChatSince(chat);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.lines[i]);
        const bool last = i + 1 == c.lines.size();
        EXPECT_EQ(t.m_trustee[0], last);
        EXPECT_EQ(t.GetButton(GamePlayView::BtnAutoPlayOff).IsVisible(), last) << "the button matches the flag";
        EXPECT_EQ(t.GetButton(GamePlayView::BtnAutoPlayOn).IsVisible(), !last);
        EXPECT_EQ(t.m_timeoutCount, last ? 0 : static_cast<int>(i + 1));
    }
    EXPECT_FALSE(t.m_trusteeByChoice);
    EXPECT_TRUE(m_host.SentGame(land::LAND_C_OUT_CARDS).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TimeoutTest,
    ::testing::Values(TimeoutCase{0, {"您超时切换为托管状态。"}},
                      TimeoutCase{3,
                                  {"你已经超时1次，连续3次超时将自动切换到托管状态。",
                                   "你已经超时2次，连续3次超时将自动切换到托管状态。", "您超时切换为托管状态。"}}));

TEST_F(GameClientViewTest, TimeOutPlaysTheWholeHandWhenItBeatsTheTableAndCountsNothing)
{
    Deal(kWeakHand, 1);
    BeginPlay(1);
    LandTable& t = m_view->Table();
    const BYTE pair[2] = {0x3D, 0x2D}; // the own hand down to a pair of kings
    t.SetSeatHand(pair, 0, 2);
    Played(1, "Q Q", 0);
    RunTimer(land::LAND_TIMER_PLAY);
    ASSERT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), 1u);
    EXPECT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS)[0].body.size(), 3u);
    EXPECT_EQ(t.m_timeoutCount, 0);
    EXPECT_FALSE(t.m_trustee[0]);
}

TEST_F(GameClientViewTest, TrusteeActsAtTheTrusteeMomentNotBefore)
{
    Deal(kWeakHand, 1);
    BeginPlay(1);
    LandTable& t = m_view->Table();
    t.ToggleTrustee(false); // by the button: it plays the first hint when following
    Played(1, "3", 0);
    const std::size_t plays = m_host.SentGame(land::LAND_C_OUT_CARDS).size();
    // Step time 30, trustee delay 3: ticks at 29 and 28 s do nothing, 27 s plays.
    for (int tick = 0; tick < 2; ++tick)
    {
        m_clock.Advance(std::chrono::milliseconds(1000));
        FireDueTimers();
    }
    EXPECT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), plays);
    m_clock.Advance(std::chrono::milliseconds(1000));
    FireDueTimers();
    ASSERT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), plays + 1);
    EXPECT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS).back().body, (std::vector<BYTE>{1, 0x38})); // the lowest single that breaks no pair
}

TEST_F(GameClientViewTest, CallTimeOutSwitchesToTrusteeAndDeclines)
{
    Deal(kWeakHand, 0);
    RunTimer(land::LAND_TIMER_DEAL);
    LandTable& t = m_view->Table();
    ASSERT_TRUE(t.GetButton(GamePlayView::BtnNotCall).IsVisible());
    RunTimer(land::LAND_TIMER_CALL);
    EXPECT_TRUE(t.m_trustee[0]);
    ASSERT_EQ(m_host.SentGame(land::LAND_C_CALL).size(), 1u);
    EXPECT_EQ(m_host.SentGame(land::LAND_C_CALL)[0].body, std::vector<BYTE>{255});
    // Before the play begins trustee may be switched off but not on again.
    EXPECT_FALSE(t.GetButton(GamePlayView::BtnAutoPlayOn).IsVisible());
    EXPECT_TRUE(t.GetButton(GamePlayView::BtnAutoPlayOff).IsVisible());
    EXPECT_FALSE(t.GetButton(GamePlayView::BtnAutoPlayOn).IsEnabled());
    EXPECT_TRUE(t.GetButton(GamePlayView::BtnAutoPlayOff).IsEnabled());
}

// A match moves the player to his next table as soon as the hand's end has been on show, which
// may come before the game's own ready clock runs out (the same five seconds): the frame stands
// him up (game state 1, the clocks stopped) and the next table deals. The trustee that a time-out
// switched on in the last hand ends with that deal; the next table opened on 托管中 at its first
// call without a click.
TEST_F(GameClientViewTest, TheNextTablesDealAfterAStandUpEndsTheLastHandsTrustee)
{
    m_host.serverMode = 6;
    Deal(kWeakHand, 0);
    RunTimer(land::LAND_TIMER_DEAL);
    RunTimer(land::LAND_TIMER_CALL); // the call's clock runs out: trustee on
    LandTable& t = m_view->Table();
    ASSERT_TRUE(t.m_trustee[0]);
    land::tagLandGameEnd end{};
    end.resultSign[0] = -1;
    end.resultSign[1] = 1;
    end.resultSign[2] = -1;
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(land::EncodeGameEnd(end, body));
    ASSERT_TRUE(Record(land::LAND_S_GAME_END, body));
    // Stood up before the ready clock's end, as the frame does it.
    m_host.gameState = 1;
    m_view->OnResetTable();
    ASSERT_TRUE(t.m_trustee[0]) << "the stand-up alone leaves the flag";
    Deal(kWeakHand, 1);
    EXPECT_FALSE(t.m_trustee[0]) << "the next table's game opened on trustee";
    EXPECT_FALSE(t.GetButton(GamePlayView::BtnAutoPlayOff).IsVisible());
    EXPECT_TRUE(t.GetButton(GamePlayView::BtnAutoPlayOn).IsVisible());
    EXPECT_EQ(m_host.gameState, land::LAND_STATUS_CALL);
}

TEST_F(GameClientViewTest, BombsDoubleTheMultipleAndTheBombMultiple)
{
    Deal(kWeakHand, 1);
    BeginPlay(1);
    LandTable& t = m_view->Table();
    const int before = t.m_scoreTime;
    Played(1, "9 9 9 9", 2);
    EXPECT_EQ(t.m_scoreTime, before * 2);
    EXPECT_EQ(t.m_bombTimes, 2);
    Played(2, "sj bj", 0);
    EXPECT_EQ(t.m_scoreTime, before * 4);
    EXPECT_EQ(t.m_bombTimes, 4);
    EXPECT_NE(std::find(m_effects.log.begin(), m_effects.log.end(), "effect 0"), m_effects.log.end());
    EXPECT_NE(std::find(m_effects.log.begin(), m_effects.log.end(), "effect 1"), m_effects.log.end());
}

// The multiple's display follows the own seat's kick and the landlord's pull over it, as the
// result's factor counts them, and every bomb after them.
TEST_F(GameClientViewTest, TheShownMultipleFollowsTheKickThePullAndTheBombs)
{
    Deal(kWeakHand, 0);
    RunTimer(land::LAND_TIMER_DEAL);
    LandlordAsksTheOwnSeatToKick(); // chair 2 is the landlord, the own chair 0 a farmer
    LandTable& t = m_view->Table();
    EXPECT_EQ(t.ShownMultiple(), 1);
    const auto doubleStep = [this](WORD chair, bool doubled, WORD next)
    {
        land::tagLandLandlord l{};
        l.landlordChair = 2;
        l.doubleChair = chair;
        l.nextChair = next;
        l.doubled = doubled ? 1 : 0;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeLandlord(l, body));
        ASSERT_TRUE(Record(land::LAND_S_LANDLORD, body));
    };
    doubleStep(0, true, 1); // the own kick
    EXPECT_EQ(t.ShownMultiple(), 2);
    doubleStep(1, false, 2); // the other farmer does not kick: nothing changes for this seat
    EXPECT_EQ(t.ShownMultiple(), 2);
    doubleStep(2, true, 2); // the landlord pulls
    EXPECT_EQ(t.ShownMultiple(), 4);
    PlayBegins(2);
    EXPECT_EQ(t.ShownMultiple(), 4);
    Played(1, "9 9 9 9", 2);
    EXPECT_EQ(t.ShownMultiple(), 8);
    Played(2, "sj bj", 0);
    EXPECT_EQ(t.ShownMultiple(), 16);

    land::tagLandGameEnd end{};
    end.resultSign[0] = 1;
    end.resultSign[1] = 1;
    end.resultSign[2] = -1;
    end.springTimes = 1;
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(land::EncodeGameEnd(end, body));
    ASSERT_TRUE(Record(land::LAND_S_GAME_END, body));
    land_client::GameResult& r = *m_view->Result();
    EXPECT_EQ(r.DoubleDisplay(0)->GetNumber(), 4);
    EXPECT_EQ(r.TotalDisplay()->GetNumber() * r.DoubleDisplay(0)->GetNumber(), 16);
}

TEST_F(GameClientViewTest, GameEndFillsTheResultWithFactorsAndPrintsSignedSettlement)
{
    Deal(kWeakHand, 1);
    BeginPlay(1); // chair 1 (right seat) is the landlord
    LandTable& t = m_view->Table();
    t.m_doubled[1] = true; // the landlord pulled
    t.m_doubled[0] = true; // the own seat (a farmer) kicked
    land::tagLandGameEnd end{};
    end.score[0] = -12;
    end.score[1] = 24;
    end.score[2] = -12;
    end.resultSign[0] = -1;
    end.resultSign[1] = 1;
    end.resultSign[2] = -1;
    end.springTimes = 2;
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(land::EncodeGameEnd(end, body));
    const std::size_t chat = m_host.chat.size();
    ASSERT_TRUE(Record(land::LAND_S_GAME_END, body));

    land_client::GameResult& r = *m_view->Result();
    EXPECT_TRUE(r.IsVisible());
    EXPECT_EQ(r.DoubleDisplay(0)->GetNumber(), 4); // the kicking farmer
    EXPECT_EQ(r.DoubleDisplay(1)->GetNumber(), 4); // the landlord
    EXPECT_EQ(r.DoubleDisplay(2)->GetNumber(), 1);
    EXPECT_EQ(r.ScoreDisplay(0)->GetNumber(), -12);
    EXPECT_EQ(r.TotalDisplay()->GetNumber(), t.m_scoreTime * 2);
    EXPECT_EQ(r.GetOwnResult(), -1);
    EXPECT_TRUE(r.LandlordBackground()); // the landlord's side won
    const std::vector<std::string> lines = ChatSince(chat);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "本局成绩统计：");
    EXPECT_EQ(lines[1], "me : -12 积分");
    EXPECT_EQ(lines[2], "right : 24 积分");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(m_host.gameState, land::LAND_STATUS_FREE);
    EXPECT_TRUE(m_host.timers.count(land::LAND_TIMER_READY));
    EXPECT_TRUE(t.GetButton(GamePlayView::BtnStart).IsVisible());
}

// A player gives his chair up during the game: the frame takes him off the table and a computer
// player the game never sees finishes the chair. His beans and score still move, and the result
// and the chat's summary show them under his name; the reward of a task paid with the game shows
// under the own row until the next result.
TEST_F(GameClientViewTest, AChairGivenUpShowsWhatMovedUnderItsPlayersNameAndARewardShowsUnderTheOwnRow)
{
    m_host.genre = 0x40; // a bean room
    Seat();
    Deal(kWeakHand, 1);
    BeginPlay(1);
    m_view->OnUserGone(&m_players[2], 2, false);
    m_host.users[2] = nullptr;
    land::tagLandGameEnd end{};
    const int moved[3] = {3, -6, 3};
    for (WORD c = 0; c < 3; ++c)
    {
        end.score[c] = moved[c];
        end.beans[c] = moved[c];
        end.resultSign[c] = moved[c] > 0 ? 1 : -1;
    }
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(land::EncodeGameEnd(end, body));
    const std::size_t chat = m_host.chat.size();
    ASSERT_TRUE(Record(land::LAND_S_GAME_END, body));

    land_client::GameResult& r = *m_view->Result();
    ASSERT_TRUE(r.IsVisible());
    const WORD left = LandChairTable::ChairToView(2, 0);
    EXPECT_STREQ(r.NameLabel(left).GetText(), "left");
    EXPECT_EQ(r.ScoreDisplay(left)->GetNumber(), 3);
    EXPECT_EQ(r.BeanDisplay(left)->GetNumber(), 3);
    EXPECT_EQ(r.DoubleDisplay(left)->GetNumber(), 1);
    int sum = 0;
    for (int row = 0; row < 3; ++row)
        sum += r.BeanDisplay(row)->GetNumber();
    EXPECT_EQ(sum, 0) << "the rows sum as the beans moved";
    const std::vector<std::string> lines = ChatSince(chat);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "left : 3 金豆  3 积分"), lines.end());

    EXPECT_STREQ(r.NoteLabel().GetText(), "");
    const std::string note = platform::Utf8ToGbk("完成任务“新手上路”，奖励200豆").value();
    EXPECT_TRUE(m_view->OnGamePacket(land::LAND_F_TASK_REWARD, note.data(), static_cast<WORD>(note.size())));
    EXPECT_EQ(r.NoteLabel().GetText(), note);
    EXPECT_FALSE(m_view->OnGamePacket(land::LAND_F_TASK_REWARD, nullptr, 0)) << "an empty line is refused";
    EXPECT_EQ(r.NoteLabel().GetText(), note);
    ASSERT_TRUE(Record(land::LAND_S_GAME_END, body));
    EXPECT_STREQ(r.NoteLabel().GetText(), "") << "the next result has no note of its own";
}

TEST_F(GameClientViewTest, TheServersRecordOfTheOwnPlayIsAppliedOnlyWhenItDiffers)
{
    Deal(kWeakHand, 0);
    BeginPlay(0, 0x3B, 0x3C, 0x31); // J, Q, A join the hand
    LandTable& t = m_view->Table();
    const std::vector<LandCard> three = landtest::Cards("3");
    t.GetHandStrip(0)->RaiseCards(three.data(), 1);
    t.PlayCards(false);
    ASSERT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), 1u);
    EXPECT_EQ(t.m_handCount[0], 19);
    Played(0, "3", 1); // the echo as sent: nothing changes
    EXPECT_EQ(t.m_handCount[0], 19);
    EXPECT_EQ(t.m_outCount[0], 1);

    // The server took another card than the one sent: the hand follows the server.
    Played(2, "5", 0);
    const std::vector<LandCard> six = landtest::Cards("6");
    t.GetHandStrip(0)->RaiseCards(six.data(), 1);
    t.PlayCards(false);
    EXPECT_EQ(t.m_handCount[0], 18);
    Played(0, "8", 1);
    EXPECT_EQ(t.m_handCount[0], 18);
    EXPECT_EQ(landtest::Names(t.m_outCards[0], t.m_outCount[0]), "8");
    bool hasSix = false;
    bool hasEight = false;
    for (BYTE i = 0; i < t.m_handCount[0]; ++i)
    {
        hasSix = hasSix || CGameLogic::RankOf(t.m_handCards[0][i]) == 6;
        hasEight = hasEight || CGameLogic::RankOf(t.m_handCards[0][i]) == 8;
    }
    EXPECT_TRUE(hasSix);
    EXPECT_FALSE(hasEight);
}

TEST_F(GameClientViewTest, ACallTheServerMadeForTheOwnSeatTakesTheCallButtonsAway)
{
    Deal(kWeakHand, 0);
    RunTimer(land::LAND_TIMER_DEAL);
    LandTable& t = m_view->Table();
    ASSERT_TRUE(t.GetButton(GamePlayView::BtnNotCall).IsVisible());
    land::tagLandCall call{};
    call.chair = 0; // the server declined for the seat when its clock ran out
    call.nextChair = 1;
    call.score = land::LAND_CALL_NONE;
    call.highest = 0;
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(land::EncodeCall(call, body));
    ASSERT_TRUE(Record(land::LAND_S_CALL, body));
    for (GamePlayView::Button b : {GamePlayView::BtnNotCall, GamePlayView::BtnCallLand0, GamePlayView::BtnCallLand1,
                                   GamePlayView::BtnCallLand2})
        EXPECT_FALSE(t.GetButton(b).IsVisible()) << b;
    EXPECT_TRUE(m_host.SentGame(land::LAND_C_CALL).empty());
}

TEST_F(GameClientViewTest, AMoveTheServerMadeForTheOwnSeatEndsItsTurn)
{
    Deal(kWeakHand, 1);
    BeginPlay(1);
    LandTable& t = m_view->Table();
    Played(1, "3", 0);
    ASSERT_TRUE(t.GetButton(GamePlayView::BtnOutCard).IsVisible());
    Played(0, "4", 2); // the server played for the seat
    EXPECT_FALSE(t.GetButton(GamePlayView::BtnOutCard).IsVisible());
    EXPECT_EQ(t.m_handCount[0], 16);
    EXPECT_EQ(landtest::Names(t.m_outCards[0], t.m_outCount[0]), "4");

    Played(2, "5", 1);
    Played(1, "6", 0);
    ASSERT_TRUE(t.GetButton(GamePlayView::BtnPass).IsVisible());
    land::tagLandPass pass{};
    pass.chair = 0;
    pass.nextChair = 2;
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(land::EncodePass(pass, body));
    ASSERT_TRUE(Record(land::LAND_S_PASS, body)); // the server passed for the seat
    EXPECT_FALSE(t.GetButton(GamePlayView::BtnPass).IsVisible());
    EXPECT_EQ(t.m_seatMark[0], static_cast<int>(SeatMark::Pass));
    EXPECT_TRUE(m_host.SentGame(land::LAND_C_PASS).empty());
    EXPECT_TRUE(m_host.SentGame(land::LAND_C_OUT_CARDS).empty());
}

TEST_F(GameClientViewTest, LookerOnGetsNoButtonsAndNoAutomaticActionsButHearsTheCountDown)
{
    m_host.watcher = true;
    Deal(kWeakHand, 1);
    BeginPlay(1);
    Played(1, "3", 0);
    LandTable& t = m_view->Table();
    for (int b = GamePlayView::BtnCallLand0; b <= GamePlayView::BtnAutoPlayOff; ++b)
        EXPECT_FALSE(t.GetButton(static_cast<GamePlayView::Button>(b)).IsVisible()) << "button " << b;
    EXPECT_FALSE(t.GetHandStrip(0)->m_selectable);
    const std::size_t sounds = m_soundLog.loaded.size();
    RunTimer(land::LAND_TIMER_PLAY);
    EXPECT_TRUE(m_host.SentGame(land::LAND_C_PASS).empty());
    EXPECT_TRUE(m_host.SentGame(land::LAND_C_OUT_CARDS).empty());
    int countDowns = 0;
    for (std::size_t i = sounds; i < m_soundLog.loaded.size(); ++i)
        countDowns += m_soundLog.loaded[i].find("CountDown") != std::string::npos;
    EXPECT_EQ(countDowns, 6); // the ticks at 5 s and below, down to 0
}

TEST_F(GameClientViewTest, CloseQueryCancelsTheQueueOnceAndAlwaysAsksTheFrame)
{
    m_host.queueVisible = true;
    EXPECT_FALSE(m_view->OnCloseQuery());
    EXPECT_FALSE(m_view->OnCloseQuery());
    int cancels = 0;
    for (const SentRecord& r : m_host.sent)
        cancels += r.main == land::MAIN_FRAME && r.sub == land::SUB_FRAME_QUEUE_CANCEL;
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(m_host.queueVisible);
}

TEST_F(GameClientViewTest, ReadyTimeOutGetsReadyUnlessOnTrustee)
{
    RunTimer(land::LAND_TIMER_READY);
    ASSERT_FALSE(m_host.sent.empty());
    EXPECT_EQ(m_host.sent.back().sub, land::SUB_FRAME_READY);

    m_host.sent.clear();
    m_view->Table().m_trustee[0] = true;
    m_view->Table().StartTurn(0, land::LAND_TIMER_READY, 10);
    RunTimer(land::LAND_TIMER_READY);
    for (const SentRecord& r : m_host.sent)
        ADD_FAILURE() << "sent " << r.main << "/" << r.sub;
    // The player is away: the game leaves and says why (the room shows it once the game is gone).
    EXPECT_EQ(m_host.calls.back(), "leave not started");
}

// The player's buttons shown in each phase of a game, for the own seat.
std::string VisibleButtons(LandTable& t)
{
    static const char* const kNames[GamePlayView::kButtonCount] = {
        "start", "call1", "call2", "call3", "nocall", "kick", "nokick", "pull", "nopull",
        "out",   "pass",  "hint",  "autoon", "autooff", "sort", "last"};
    std::string out;
    for (int b = 0; b < GamePlayView::kButtonCount; ++b)
    {
        if (t.GetButton(static_cast<GamePlayView::Button>(b)).IsVisible())
            out += (out.empty() ? "" : " ") + std::string(kNames[b]);
    }
    return out;
}

TEST_F(GameClientViewTest, ButtonsOfEachPhase)
{
    LandTable& t = m_view->Table();
    EXPECT_EQ(VisibleButtons(t), "start autoon sort last");
    EXPECT_FALSE(t.GetButton(GamePlayView::BtnAutoPlayOn).IsEnabled());
    t.GetButton(GamePlayView::BtnStart).m_evLButtonUp.Fire();
    EXPECT_EQ(VisibleButtons(t), "autoon sort last");

    Deal(kWeakHand, 0);
    RunTimer(land::LAND_TIMER_DEAL);
    EXPECT_EQ(VisibleButtons(t), "call1 call2 call3 nocall autoon sort last");
    t.GetButton(GamePlayView::BtnCallLand0).m_evLButtonUp.Fire();
    EXPECT_EQ(VisibleButtons(t), "autoon sort last");
    EXPECT_EQ(m_host.SentGame(land::LAND_C_CALL).back().body, std::vector<BYTE>{1});

    LandlordAsksTheOwnSeatToKick(2);
    EXPECT_EQ(VisibleButtons(t), "kick nokick autoon sort last");
    EXPECT_EQ(t.m_scoreTime, 2);

    // The kick clock runs out: decline and trustee.
    RunTimer(land::LAND_TIMER_DOUBLE);
    EXPECT_EQ(m_host.SentGame(land::LAND_C_DOUBLE).back().body, std::vector<BYTE>{0});
    EXPECT_TRUE(t.m_trustee[0]);
    EXPECT_EQ(VisibleButtons(t), "autooff sort last");
    t.GetButton(GamePlayView::BtnAutoPlayOff).m_evLButtonUp.Fire();

    PlayBegins(2);
    EXPECT_TRUE(t.GetButton(GamePlayView::BtnAutoPlayOn).IsEnabled());
    Played(2, "3", 0);
    EXPECT_EQ(VisibleButtons(t), "out pass hint autoon sort last");
    t.GetButton(GamePlayView::BtnPass).m_evLButtonUp.Fire();
    EXPECT_EQ(VisibleButtons(t), "autoon sort last");
    EXPECT_EQ(m_host.SentGame(land::LAND_C_PASS).size(), 1u);
}

TEST_F(GameClientViewTest, PlaySceneRestoresTheTableForTheReturningPlayer)
{
    land::tagLandScenePlay scene{};
    scene.landlordChair = 0;
    scene.multiple = 6;
    scene.baseScore = 5;
    scene.tableChair = 2;
    scene.currentChair = 0;
    const std::vector<LandCard> own = landtest::Cards("3 4 5 K K");
    std::copy(own.begin(), own.end(), scene.cards[0]);
    scene.cardCount[0] = 5;
    scene.cardCount[1] = 7;
    scene.cardCount[2] = 9;
    const std::vector<LandCard> table = landtest::Cards("Q Q");
    std::copy(table.begin(), table.end(), scene.tableCards);
    scene.tableCount = 2;
    scene.trustee[0] = 1;
    scene.readyTime = 15;
    scene.stepTime = 20;
    scene.trusteeDelay = 2;
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(land::EncodeScene(land::LandScene{scene}, body));
    m_view->Table().HideAllButtons(); // a game started in the middle of a game
    ASSERT_TRUE(m_view->OnScenePacket(land::LAND_STATUS_PLAY, false, body.data(), static_cast<WORD>(body.size())));
    LandTable& t = m_view->Table();
    EXPECT_EQ(m_host.gameState, land::LAND_STATUS_PLAY);
    EXPECT_EQ(m_view->GetStepTime(), 20);
    EXPECT_EQ(t.m_scoreTime, 6);
    EXPECT_EQ(t.m_landlordSeat, 0);
    EXPECT_EQ(t.m_turnOwnerSeat, 2);
    EXPECT_EQ(t.m_handCount[0], 5);
    EXPECT_EQ(t.m_handCount[2], 9);
    EXPECT_EQ(landtest::Names(t.m_outCards[2], t.m_outCount[2]), "Q Q");
    EXPECT_TRUE(t.m_trustee[0]);
    EXPECT_EQ(VisibleButtons(t), "out pass hint autooff sort last");
    // Trustee not taken with the button: at the trustee moment (step 20 s, delay 2 s) the seat
    // passes on another seat's play, as the whole hand cannot go out.
    m_clock.Advance(std::chrono::milliseconds(1000));
    FireDueTimers();
    EXPECT_TRUE(m_host.SentGame(land::LAND_C_PASS).empty());
    m_clock.Advance(std::chrono::milliseconds(1000));
    FireDueTimers();
    EXPECT_EQ(m_host.SentGame(land::LAND_C_PASS).size(), 1u);
    EXPECT_TRUE(m_host.SentGame(land::LAND_C_OUT_CARDS).empty());
}

// ---- Trustee switched by the server ----

// The server turns a seat's trustee on when its own clock runs out on the seat, which happens
// before the game's clock ends (the game's clock starts when the record arrives). The flag, the
// trustee mark and the buttons must agree, and the shown button must switch trustee off.
enum class Stage
{
    Call,
    Double,
    Play
};

struct ServerTrusteeCase
{
    const char* name;
    Stage stage;
};

void PrintTo(const ServerTrusteeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerTrusteeTest : public GameClientViewTest, public ::testing::WithParamInterface<ServerTrusteeCase>
{
protected:
    void Reach(Stage stage)
    {
        Deal(kWeakHand, 0);
        RunTimer(land::LAND_TIMER_DEAL);
        if (stage == Stage::Call)
            return;
        if (stage == Stage::Play)
        {
            BeginPlay(1);
            return;
        }
        LandlordAsksTheOwnSeatToKick();
    }

    bool ServerTrustee(WORD chair, bool on)
    {
        land::tagLandTrustee r{};
        r.chair = chair;
        r.trustee = on ? 1 : 0;
        std::vector<std::uint8_t> body;
        return land::EncodeTrustee(r, body) && Record(land::LAND_S_TRUSTEE, body);
    }

    [[nodiscard]] std::vector<BYTE> LastTrusteeSent() const
    {
        const auto sent = m_host.SentGame(land::LAND_C_TRUSTEE);
        return sent.empty() ? std::vector<BYTE>{} : sent.back().body;
    }
};

TEST_P(ServerTrusteeTest, TheServersSwitchMovesTheFlagAndTheButtonsTogether)
{
    const ServerTrusteeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Reach(c.stage));
    LandTable& t = m_view->Table();
    const bool beforePlay = c.stage != Stage::Play;
    ASSERT_TRUE(ServerTrustee(0, true));
    EXPECT_TRUE(t.m_trustee[0]);
    EXPECT_FALSE(t.m_trusteeByChoice) << "the server's switch comes from its clock, not the button";
    GVNButton& on = t.GetButton(GamePlayView::BtnAutoPlayOn);
    GVNButton& off = t.GetButton(GamePlayView::BtnAutoPlayOff);
    EXPECT_FALSE(on.IsVisible());
    EXPECT_TRUE(off.IsVisible());
    EXPECT_TRUE(off.IsEnabled());

    // The trustee mark and the off button: the click switches trustee off.
    off.m_evLButtonUp.Fire();
    EXPECT_FALSE(t.m_trustee[0]);
    EXPECT_EQ(LastTrusteeSent(), (std::vector<BYTE>{0, 0, 0, 0}));
    EXPECT_TRUE(on.IsVisible());
    EXPECT_FALSE(off.IsVisible());
    EXPECT_EQ(on.IsEnabled(), !beforePlay) << "before the play trustee cannot be switched on again";

    // On again, then off, by the server: the buttons follow each time.
    ASSERT_TRUE(ServerTrustee(0, true));
    EXPECT_TRUE(off.IsVisible() && !on.IsVisible());
    ASSERT_TRUE(ServerTrustee(0, false));
    EXPECT_FALSE(t.m_trustee[0]);
    EXPECT_TRUE(on.IsVisible() && !off.IsVisible());
    EXPECT_EQ(on.IsEnabled(), !beforePlay);

    // Another chair's switch touches only that seat's flag.
    ASSERT_TRUE(ServerTrustee(1, true));
    EXPECT_TRUE(t.m_trustee[1]);
    EXPECT_TRUE(on.IsVisible() && !off.IsVisible());

    if (beforePlay)
    {
        // Trustee switched on by the server before the play, the play begins: the off button
        // shows and switches it off.
        ASSERT_TRUE(ServerTrustee(0, true));
        if (c.stage == Stage::Call)
            BeginPlay(1);
        else
            PlayBegins(2);
        EXPECT_TRUE(off.IsVisible() && off.IsEnabled());
        EXPECT_FALSE(on.IsVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, ServerTrusteeTest,
                         ::testing::Values(ServerTrusteeCase{"Call", Stage::Call}, ServerTrusteeCase{"Double", Stage::Double},
                                           ServerTrusteeCase{"Play", Stage::Play}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server answers the own button with the same switch: trustee stays the player's choice, and
// the seat plays the first hint on another seat's play.
TEST_F(ServerTrusteeTest, TheServersEchoOfTheButtonKeepsTheChoice)
{
    Deal(kWeakHand, 1);
    BeginPlay(1);
    LandTable& t = m_view->Table();
    t.GetButton(GamePlayView::BtnAutoPlayOn).m_evLButtonUp.Fire();
    ASSERT_TRUE(t.m_trusteeByChoice);
    ASSERT_TRUE(ServerTrustee(0, true));
    EXPECT_TRUE(t.m_trusteeByChoice);
    Played(1, "3", 0);
    m_clock.Advance(std::chrono::milliseconds(3000));
    FireDueTimers();
    EXPECT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), 1u);
    EXPECT_TRUE(m_host.SentGame(land::LAND_C_PASS).empty());
}

// Trustee switched by the server (its clock ran out on the seat) is told in the chat as the
// button's is, once: the echo of the player's own switch adds no second line.
TEST_F(ServerTrusteeTest, TheServersSwitchIsToldInTheChatOnce)
{
    Deal(kWeakHand, 1);
    BeginPlay(1);
    const std::string on = "您使用托管功能, 程序进入自动代打状态!";
    const std::string off = "您取消托管功能。";
    const auto told = [this](const std::string& line)
    { return std::count(m_host.chat.begin(), m_host.chat.end(), line); };
    ASSERT_TRUE(ServerTrustee(0, true));
    EXPECT_EQ(told(on), 1);
    ASSERT_TRUE(ServerTrustee(0, true)); // no change
    EXPECT_EQ(told(on), 1);
    ASSERT_TRUE(ServerTrustee(0, false));
    EXPECT_EQ(told(off), 1);

    // The button, then the server's answer to it: one line each way.
    LandTable& t = m_view->Table();
    t.GetButton(GamePlayView::BtnAutoPlayOn).m_evLButtonUp.Fire();
    ASSERT_TRUE(ServerTrustee(0, true));
    EXPECT_EQ(told(on), 2);
    t.GetButton(GamePlayView::BtnAutoPlayOff).m_evLButtonUp.Fire();
    ASSERT_TRUE(ServerTrustee(0, false));
    EXPECT_EQ(told(off), 2);
    // Another seat's switch says nothing to this player.
    ASSERT_TRUE(ServerTrustee(1, true));
    EXPECT_EQ(told(on), 2);
}

// Trustee from a time-out: on another seat's play the seat passes, but whenever it leads (at the
// play's start as the landlord, or when its play won the trick) it plays the first hint.
TEST_F(ServerTrusteeTest, ATimedOutTrusteeSeatPlaysWheneverItLeads)
{
    Deal(kWeakHand, 0);
    BeginPlay(0); // the own seat is the landlord and leads
    LandTable& t = m_view->Table();
    ASSERT_TRUE(ServerTrustee(0, true));
    ASSERT_FALSE(t.m_trusteeByChoice);
    const auto serverPlay = [this](WORD chair, const std::vector<BYTE>& cards, WORD next)
    {
        land::tagLandOutCards r{};
        r.count = static_cast<BYTE>(cards.size());
        std::copy(cards.begin(), cards.end(), r.cards);
        r.chair = chair;
        r.nextChair = next;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodeOutCards(r, body));
        ASSERT_TRUE(Record(land::LAND_S_OUT_CARDS, body));
    };
    const auto serverPass = [this](WORD chair, WORD next, bool newTrick)
    {
        land::tagLandPass r{};
        r.newTrick = newTrick ? 1 : 0;
        r.chair = chair;
        r.nextChair = next;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(land::EncodePass(r, body));
        ASSERT_TRUE(Record(land::LAND_S_PASS, body));
    };
    const auto trusteeMoment = [this]
    {
        m_clock.Advance(std::chrono::milliseconds(3000));
        FireDueTimers();
    };

    trusteeMoment();
    auto plays = m_host.SentGame(land::LAND_C_OUT_CARDS);
    ASSERT_EQ(plays.size(), 1u) << "the lead at the play's start";
    serverPlay(0, std::vector<BYTE>(plays[0].body.begin() + 1, plays[0].body.end()), 1);
    const BYTE afterFirst = t.m_handCount[0];
    EXPECT_LT(afterFirst, 20);

    // Both others pass: the trick is the seat's own, and it leads again.
    serverPass(1, 2, false);
    serverPass(2, 0, true);
    trusteeMoment();
    plays = m_host.SentGame(land::LAND_C_OUT_CARDS);
    ASSERT_EQ(plays.size(), 2u) << "the lead of the trick its play won";
    serverPlay(0, std::vector<BYTE>(plays[1].body.begin() + 1, plays[1].body.end()), 1);
    EXPECT_LT(t.m_handCount[0], afterFirst);

    // Chair 1 beats it with a 2 (the weak hand holds nothing above): the seat passes.
    serverPlay(1, landtest::Cards("2"), 2);
    serverPass(2, 0, false);
    trusteeMoment();
    EXPECT_EQ(m_host.SentGame(land::LAND_C_PASS).size(), 1u);
    EXPECT_EQ(m_host.SentGame(land::LAND_C_OUT_CARDS).size(), 2u);
}

// ---- Result form ----

struct ResultCase
{
    const char* name;
    WORD genre;
    WORD endKind;
    bool ownLandlord;
    int ownSign;
    bool landlordBackground;
    bool beanRow;
    bool scoreRow;
    bool continueShown;
};

class ResultFormTest : public ClientTest, public ::testing::WithParamInterface<ResultCase>
{
};

TEST_P(ResultFormTest, BackgroundStampAndRowsFollowTheRoomAndTheOutcome)
{
    const ResultCase& c = GetParam();
    m_host.genre = c.genre;
    Seat();
    land_client::GameResult& r = *m_view->Result();
    r.SetLandlordSeat(c.ownLandlord ? 0 : 1);
    land_client::LandResultInfo info;
    info.endKind = c.endKind;
    info.resultSign[0] = c.ownSign;
    info.score[0] = -12;
    info.doubleFactor[0] = 4;
    r.Fill(&info);
    EXPECT_TRUE(r.IsVisible());
    EXPECT_EQ(r.LandlordBackground(), c.landlordBackground);
    EXPECT_EQ(r.ShowsBeanRow(), c.beanRow);
    EXPECT_EQ(r.ShowsScoreRow(), c.scoreRow);
    EXPECT_EQ(r.ContinueButton().IsVisible(), c.continueShown);
    EXPECT_EQ(r.ScoreDisplay(0)->GetNumber(), -12);
    EXPECT_EQ(r.DoubleDisplay(0)->GetNumber(), 4);
    EXPECT_EQ(r.NameLabel(0).GetParent(), &r);
    EXPECT_EQ(r.ReportButton().GetParent(), &r); // the report button is drawn with the form
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ResultFormTest,
    ::testing::Values(ResultCase{"FarmersWinOwnFarmer", 0x01, 0, false, 1, false, false, true, false},
                      ResultCase{"LandlordWinsOwnLandlord", 0x01, 0, true, 1, true, false, true, false},
                      ResultCase{"LandlordLosesSpring", 0x01, 2, true, -1, false, false, true, false},
                      ResultCase{"QueueRoomEndKind1", 0x40, 1, false, -1, true, true, false, true},
                      ResultCase{"ScoreRoomEndKind2", 0x01, 2, false, 1, false, false, true, false}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(GameClientViewTest, ContinueInAQueueRoomHidesTheFormAndPostsItsMessages)
{
    m_host.genre = 0x40;
    land_client::GameResult& r = *m_view->Result();
    land_client::LandResultInfo info;
    r.Fill(&info);
    ASSERT_TRUE(r.ContinueButton().IsVisible());
    m_host.messages.clear();
    r.ContinueButton().m_evLButtonUp.Fire();
    EXPECT_FALSE(r.IsVisible());
    EXPECT_EQ(m_host.messages, (std::deque<UINT>{1287, 1289}));
    EXPECT_EQ(m_host.calls.back(), "report 0");
}

// ---- Option form ----

TEST_F(GameClientViewTest, OptionsRoundTripThroughTheSettings)
{
    land_client::OptionForm& o = *m_view->Options();
    EXPECT_TRUE(o.SoundBox().GetCheck());
    EXPECT_TRUE(o.MusicBox().GetCheck());
    EXPECT_FALSE(o.LookonBox().GetCheck());

    // Untick music and tick looking on, OK: stored and announced; reopening shows them.
    o.SetVisible(true);
    o.MusicBox().SetCheck(false);
    o.LookonBox().SetCheck(true);
    o.OkButton().m_evLButtonUp.Fire();
    EXPECT_FALSE(o.IsVisible());
    EXPECT_FALSE(m_host.musicOn);
    EXPECT_TRUE(m_host.soundOn);
    EXPECT_FALSE(m_sounds.IsMusicOn());
    EXPECT_EQ(m_host.calls.back(), "watch 1");
    ASSERT_TRUE(o.LoadValues());
    EXPECT_FALSE(o.MusicBox().GetCheck());
    EXPECT_TRUE(o.LookonBox().GetCheck());

    // Untick sound, Cancel: the box is ticked again and sound stays on.
    o.SoundBox().SetCheck(false);
    o.CancelButton().m_evLButtonUp.Fire();
    EXPECT_TRUE(o.SoundBox().GetCheck());
    EXPECT_TRUE(m_host.soundOn);
    EXPECT_TRUE(m_sounds.IsSoundOn());
}

} // namespace

namespace
{

// The chat box stands over the right seat's panel: 聊天 hides and shows that panel's texts, and
// with the right chair empty the left panel's texts stay as they are.
TEST_F(GameClientViewTest, TheChatBoxCoversOnlyTheRightSeatsTexts)
{
    GVNLabel& right = m_view->Table().GetUserForm(1).NameLabel();
    GVNLabel& left = m_view->Table().GetUserForm(2).NameLabel();
    ASSERT_TRUE(right.IsVisible());
    ASSERT_TRUE(left.IsVisible());
    m_view->OnChatButton();
    EXPECT_FALSE(right.IsVisible());
    EXPECT_TRUE(left.IsVisible());
    m_view->OnChatButton();
    EXPECT_TRUE(right.IsVisible());

    m_view->OnUserGone(&m_players[1], 1, false);
    m_view->OnChatButton();
    EXPECT_TRUE(left.IsVisible()) << "the left panel is not under the chat box";
    m_view->OnChatButton();
    EXPECT_TRUE(left.IsVisible());
}

// A state change carries no level text: a queue room refills the seat's panel without one.
TEST_F(GameClientViewTest, AStateChangeInAQueueRoomRefillsThePanelWithoutTheLevel)
{
    m_host.genre = 0x40;
    Seat(USER_SEATED);
    GVNLabel& level = m_view->Table().GetUserForm(1).LevelLabel();
    ASSERT_TRUE(level.IsVisible());
    m_players[1].status = USER_READY;
    m_view->OnUserState(&m_players[1], 1, false);
    EXPECT_FALSE(level.IsVisible());
    EXPECT_TRUE(m_view->Table().GetUserForm(1).NameLabel().IsVisible());
}

// The server's clock may end a step before the own one: the play's beginning takes the kick
// buttons away, and the landlord's announcement the call buttons.
TEST_F(GameClientViewTest, ButtonsOfAStepTheServerEndedDoNotStay)
{
    LandTable& t = m_view->Table();
    t.GetButton(GamePlayView::BtnStart).m_evLButtonUp.Fire();
    Deal(kWeakHand, 0);
    RunTimer(land::LAND_TIMER_DEAL);
    ASSERT_EQ(VisibleButtons(t), "call1 call2 call3 nocall autoon sort last");

    LandlordAsksTheOwnSeatToKick();
    EXPECT_EQ(VisibleButtons(t), "kick nokick autoon sort last") << "no call button is left";

    PlayBegins(2);
    EXPECT_EQ(VisibleButtons(t), "autoon sort last") << "no kick button is left";
}

// A result that moved beans fills the bean column in any room.
TEST_F(GameClientViewTest, TheBeanColumnShowsWhenBeansMoved)
{
    m_host.genre = 0x01; // a score room
    land::tagLandGameEnd end{};
    end.score[0] = 2;
    end.score[1] = -1;
    end.score[2] = -1;
    end.beans[0] = 6;
    end.beans[1] = -3;
    end.beans[2] = -3;
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(land::EncodeGameEnd(end, body));
    ASSERT_TRUE(Record(land::LAND_S_GAME_END, body));
    ASSERT_NE(m_view->Result(), nullptr);
    EXPECT_TRUE(m_view->Result()->ShowsBeanRow());
}

} // namespace
