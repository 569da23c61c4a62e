#include "frame/match/MatchBoard.h"

#include "frame/FrameRecords.h"
#include "frame/GameFrame.h"
#include "frame/match/TabSlide.h"
#include "frame/match/UserRankBook.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace TXR;
using Bytes = std::vector<std::uint8_t>;

std::string Utf8(const std::string& gbk)
{
    return platform::GbkToUtf8(gbk).value_or("?");
}

struct Sink final : IMatchSink, IRankTable
{
    std::vector<std::string> events;
    DWORD own = 5;
    void SendServer(WORD main, WORD sub) override
    {
        events.push_back("server " + std::to_string(main) + "/" + std::to_string(sub));
    }
    void SendChannel(WORD main, WORD sub) override
    {
        events.push_back("channel " + std::to_string(main) + "/" + std::to_string(sub));
    }
    void GameEvent(WORD sub) override { events.push_back("game " + std::to_string(sub)); }
    void StartGameTimer(WORD chair, WORD id, UINT ms) override
    {
        events.push_back("timer " + std::to_string(chair) + " " + std::to_string(id) + " " +
                         std::to_string(ms));
    }
    void HideQueue() override { events.push_back("hide queue"); }
    void ShowDiploma(const void*, std::size_t size) override
    {
        events.push_back("diploma " + std::to_string(size));
    }
    std::optional<DWORD> OwnUserId() override { return own; }
    WORD ChairCount() override { return 3; }
    std::optional<DWORD> UserOnChair(WORD chair) override
    {
        return chair == 0 ? std::optional<DWORD>(own) : std::nullopt;
    }
    std::vector<std::string> Take() { return std::exchange(events, {}); }
};

Bytes State(BYTE flags, WORD game, int base, int eliminate, int beans)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU8(flags);
    w.WriteU16LE(0);
    w.WriteU16LE(game);
    w.WriteI32LE(base);
    w.WriteI32LE(eliminate);
    w.WriteI32LE(beans);
    w.WriteU32LE(0);
    return out;
}

Bytes Info(DWORD seconds, DWORD players, DWORD remaining)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(seconds);
    w.WriteU32LE(players);
    w.WriteU32LE(remaining);
    w.WriteU32LE(0);
    return out;
}

class MatchBoardTest : public ::testing::Test
{
protected:
    MatchBoardTest()
    {
        for (MatchPanel* p : {&board.eliminate, &board.end, &board.over, &board.wait})
            p->exists = true;
        board.Attach(&notice, &ranking, &rankText);
        ranking.Attach(&board);
    }
    bool SendState(const Bytes& b) { return board.OnMatchState(b.data(), b.size()); }
    bool SendInfo(const Bytes& b) { return board.OnMatchInfo(b.data(), b.size()); }

    Sink sink;
    match::MyAni notice{{true, true, true, true, true}, 1024, nullptr};
    UserRankBook ranking{sink};
    RankText rankText{nullptr};
    MatchBoard board{sink, {20, 16, 24}};
};

TEST_F(MatchBoardTest, FirstPreliminaryGameStartsTheMatch)
{
    ASSERT_TRUE(SendState(State(0, 1, 10, 300, 50)));
    EXPECT_EQ(board.GetState(), MatchBoard::State::Running);
    EXPECT_EQ(board.GetStage(), MatchBoard::Stage::Preliminary);
    EXPECT_TRUE(board.IsPreliminaryImageShown());
    EXPECT_FALSE(board.IsFinalImageShown());
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"server 101/1102", "server 101/911", "game 303"}));
    EXPECT_EQ(Utf8(board.ScoreBeanText()), "当前底分:  10    金豆基数:  50");
    EXPECT_EQ(Utf8(board.EliminateScoreText()), "淘汰分数:  300");
    EXPECT_EQ(board.GameNumber().DrawOrder(), (std::vector<int>{1}));
    EXPECT_FLOAT_EQ(board.GameNumber().OffsetX(), -10.0f);
    EXPECT_EQ(Utf8(notice.LabelAt(match::MyAni::GameStart).text), "比赛预赛第1局比赛开始");
    // A non-zero elimination score shows notice 3 over the start notice.
    EXPECT_TRUE(notice.LabelAt(match::MyAni::EliminateScore).visible);
    EXPECT_FALSE(notice.LabelAt(match::MyAni::GameStart).visible);

    // Game end in the preliminary stage leaves the result alone; once the match stands the player
    // up he is asked to wait for a table, also past the match end panel shown before.
    board.OnGameEnd();
    EXPECT_FALSE(board.wait.visible);
    board.OnMatchEnd(nullptr, 0);
    board.OnOwnStandUp();
    EXPECT_TRUE(board.wait.visible);
    board.OnGameBegin();
    EXPECT_FALSE(board.wait.visible);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"hide queue"}));
    // A stand-up without a game's end before (or the next game begun) asks nothing.
    board.OnOwnStandUp();
    EXPECT_FALSE(board.wait.visible);
    board.OnGameEnd();
    board.OnGameBegin();
    board.OnOwnStandUp();
    EXPECT_FALSE(board.wait.visible);
    sink.Take();

    // A table's end with its count takes the result's place (the game is told to clear it), and
    // the wait comes after it, once its OK has closed it, not beneath it.
    board.OnGameEnd();
    const std::uint8_t count[] = {1, 6, 0};
    board.OnMatchEnd(count, sizeof count);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"game 302"}));
    board.OnOwnStandUp();
    EXPECT_TRUE(board.IsEndPanelDrawn());
    EXPECT_FALSE(board.wait.visible);
    board.OnEndClosed();
    EXPECT_FALSE(board.end.visible);
    EXPECT_TRUE(board.wait.visible);
    // The next game takes both away; its OK without a wait held back shows none.
    board.OnGameBegin();
    board.OnMatchEnd(count, sizeof count);
    board.OnEndClosed();
    EXPECT_FALSE(board.wait.visible);
}

// A preliminary record without an elimination score (0: the match puts out the lower half of each
// round by its own rule) shows no score at all, as the final does, and raises no notice; a signed
// score other than 0 is shown as it is.
TEST_F(MatchBoardTest, APreliminaryWithoutAnEliminationScoreShowsNone)
{
    struct Case
    {
        const char* name;
        WORD game;
        int eliminate;
        const char* text;
        bool notice;
    };
    const Case cases[] = {
        {"first game, none", 1, 0, "淘汰分数:  无", false},
        {"a later game, none", 2, 0, "淘汰分数:  无", false},
        {"a score below 0", 3, -20, "淘汰分数:  -20", true},
        {"a score", 4, 120, "淘汰分数:  120", true},
        {"none again", 5, 0, "淘汰分数:  无", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        notice.HideAll();
        ASSERT_TRUE(SendState(State(0, c.game, 1, c.eliminate, 0)));
        EXPECT_EQ(board.GetStage(), MatchBoard::Stage::Preliminary);
        EXPECT_EQ(Utf8(board.EliminateScoreText()), c.text);
        EXPECT_EQ(notice.LabelAt(match::MyAni::EliminateScore).visible, c.notice);
    }
}

TEST_F(MatchBoardTest, FinalHeatTextsAndTheRankingDrop)
{
    const Bytes list = []
    {
        Bytes out;
        platform::ByteWriter w(out);
        w.WriteU16LE(1);
        w.WriteU16LE(2);
        for (auto [id, state] : {std::pair<DWORD, BYTE>{5, 1}, {9, 0}})
        {
            w.WriteU16LE(12 + 1);
            w.WriteU32LE(id);
            w.WriteU16LE(static_cast<WORD>(id));
            w.WriteU8(state);
            w.WriteU32LE(100);
            w.WriteU8(1);
            w.WriteBytes("n", 1);
        }
        return out;
    }();
    ASSERT_TRUE(ranking.OnRankList(list.data(), list.size()));
    struct Case
    {
        const char* name;
        BYTE flags;
        std::size_t standingsAfter;
        const char* text;
    };
    const Case cases[] = {
        {"heat 2 leaves the ranking alone", 5, 2, "比赛决赛第2轮第1局比赛开始"},
        {"heat 1 drops the players that are out", 3, 1, "比赛决赛第1轮第1局比赛开始"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SendState(State(c.flags, 1, 10, 0, 50)));
        EXPECT_EQ(ranking.Standings().size(), c.standingsAfter);
        EXPECT_EQ(Utf8(notice.LabelAt(match::MyAni::GameStart).text), c.text);
        EXPECT_TRUE(notice.LabelAt(match::MyAni::GameStart).visible);
        EXPECT_EQ(Utf8(board.EliminateScoreText()), "淘汰分数:  无");
        EXPECT_EQ(board.GetStage(), MatchBoard::Stage::Final);
        EXPECT_TRUE(board.IsFinalImageShown());
    }
    // The final stage leaves the start state to the preliminary game 1.
    EXPECT_EQ(board.GetState(), MatchBoard::State::NotStarted);
    board.OnGameEnd();
    board.OnOwnStandUp();
    EXPECT_FALSE(board.wait.visible);
}

TEST_F(MatchBoardTest, MatchClock)
{
    ASSERT_TRUE(SendInfo(Info(3725, 120, 80)));
    EXPECT_EQ(Utf8(board.PlayingTimeText()), "参赛人数: 120 已经开赛: 1时 2分 5秒");
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"timer 99 65438 1000"}));
    EXPECT_EQ(rankText.Total(), 80);
    EXPECT_EQ(board.RemainingDigits().DrawOrder(), (std::vector<int>{10, 8, 0}));
    EXPECT_TRUE(board.TickClock());
    EXPECT_EQ(board.Clock(), 3726u);
    EXPECT_EQ(Utf8(board.PlayingTimeText()), "参赛人数: 120 已经开赛: 1时 2分 6秒");

    // A second notice changes the remaining players only.
    ASSERT_TRUE(SendInfo(Info(10, 999, 40)));
    EXPECT_EQ(board.Clock(), 3726u);
    EXPECT_EQ(board.Players(), 120u);
    EXPECT_EQ(board.Remaining(), 40u);
    EXPECT_TRUE(sink.Take().empty());

    Bytes shortInfo = Info(1, 1, 1);
    shortInfo.resize(15);
    EXPECT_FALSE(SendInfo(shortInfo));

    board.EndMatch();
    EXPECT_FALSE(board.TickClock());
    EXPECT_EQ(Utf8(board.PlayingTimeText()), "参赛人数: 120 比赛已结束") << "a stopped clock reads as over";
    // The ended match's records change nothing more.
    EXPECT_FALSE(SendInfo(Info(3800, 120, 40)));
    EXPECT_FALSE(SendState(State(0, 2, 1, 1, 1)));
    EXPECT_FALSE(SendState(State(3, 1, 1, 1, 1)));
    EXPECT_EQ(board.GetState(), MatchBoard::State::Ended);
    EXPECT_EQ(board.Remaining(), 40u);
}

// The player who was put out goes on to the next match with the same game: its first records
// start the board afresh, whichever comes first, the progress (nobody out yet) or the
// preliminary's first game. Nothing of the last match shows: not its stage, game number,
// clock, ranks or panels, and the next match may be asked for again.
TEST_F(MatchBoardTest, ANewMatchAfterTheEndStartsTheBoardAfresh)
{
    for (const bool progressFirst : {true, false})
    {
        SCOPED_TRACE(progressFirst ? "progress first" : "stage first");
        // The last match: its final heat, then he is put out and asks for the next match.
        ASSERT_TRUE(SendState(State(0, 1, 10, 0, 50)));
        ASSERT_TRUE(SendInfo(Info(200, 6, 3)));
        ASSERT_TRUE(SendState(State(3, 2, 10, 0, 50)));
        const std::uint8_t count[] = {0, 2, 0};
        board.OnMatchEnd(count, sizeof count);
        Bytes out;
        platform::ByteWriter w(out);
        w.WriteU32LE(static_cast<DWORD>(-4));
        w.WriteU32LE(5);
        w.WriteU8(0);
        ASSERT_TRUE(board.OnMatchEliminate(out.data(), out.size()));
        board.OnNextGame();
        ASSERT_EQ(board.GetState(), MatchBoard::State::Ended);
        ASSERT_FALSE(board.IsNextGameEnabled());
        sink.Take();

        const Bytes info = Info(1, 6, 6);
        const Bytes stage = State(0, 1, 1, 0, 1);
        ASSERT_TRUE(progressFirst ? SendInfo(info) : SendState(stage));
        ASSERT_TRUE(progressFirst ? SendState(stage) : SendInfo(info));
        EXPECT_EQ(board.GetState(), MatchBoard::State::Running);
        EXPECT_EQ(board.GetStage(), MatchBoard::Stage::Preliminary);
        EXPECT_TRUE(board.IsPreliminaryImageShown());
        EXPECT_FALSE(board.IsFinalImageShown());
        EXPECT_EQ(board.GameNumber().Value(), 1);
        EXPECT_EQ(board.Clock(), 1u);
        EXPECT_EQ(board.Players(), 6u);
        EXPECT_EQ(board.Remaining(), 6u);
        EXPECT_EQ(Utf8(board.PlayingTimeText()), "参赛人数: 6 已经开赛: 0时 0分 1秒");
        EXPECT_EQ(Utf8(board.ScoreBeanText()), "当前底分:  1    金豆基数:  1");
        EXPECT_EQ(board.OwnRank().Value(), 0) << "no rank until the new standings come";
        EXPECT_EQ(board.EliminateRank().Value(), 0);
        EXPECT_EQ(board.EndCount().Value(), 0);
        EXPECT_EQ(rankText.Rank(), 0);
        EXPECT_EQ(rankText.Total(), 6);
        for (const MatchPanel* panel : {&board.eliminate, &board.end, &board.over, &board.wait})
            EXPECT_FALSE(panel->visible);
        EXPECT_TRUE(board.IsNextGameEnabled());
        EXPECT_TRUE(board.TickClock()) << "the clock runs again";
        const auto events = sink.Take();
        for (const char* expected : {"timer 99 65438 1000", "server 101/1102", "server 101/911"})
            EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end()) << expected;
        board.EndMatch();
    }
}

TEST_F(MatchBoardTest, EliminationPanelOrDiplomaThenTheClosingSteps)
{
    Bytes list;
    platform::ByteWriter w(list);
    w.WriteU16LE(0);
    w.WriteU16LE(1);
    w.WriteU16LE(13);
    w.WriteU32LE(5);
    w.WriteU16LE(3);
    w.WriteU8(1);
    w.WriteU32LE(50);
    w.WriteU8(1);
    w.WriteBytes("m", 1);
    ASSERT_TRUE(ranking.OnRankList(list.data(), list.size()));
    board.end.visible = true;
    sink.Take();
    for (BYTE kind : {0, 1})
    {
        SCOPED_TRACE(kind);
        Bytes e;
        platform::ByteWriter w(e);
        w.WriteU32LE(777);
        w.WriteU32LE(12);
        w.WriteU8(kind);
        w.WriteBytes("diploma", 7);
        ASSERT_TRUE(board.OnMatchEliminate(e.data(), e.size()));
        EXPECT_EQ(board.eliminate.visible, kind == 0);
        EXPECT_EQ(board.EliminateRank().Value(), 12);
        EXPECT_EQ(board.OwnRank().Value(), 12);
        EXPECT_EQ(rankText.Rank(), 12);
        // Put out: "出局"; ranked by the final: still shown with the score.
        EXPECT_EQ(ranking.Standings().at(5).state, kind == 1 ? 1 : 0);
        EXPECT_EQ(ranking.Standings().at(5).score, 777u);
        EXPECT_FALSE(board.end.visible);
        EXPECT_TRUE(board.over.visible);
        EXPECT_EQ(board.GetState(), MatchBoard::State::Ended);
        std::vector<std::string> expected;
        if (kind == 1)
            expected.push_back("diploma 7");
        expected.push_back("game 302");
        EXPECT_EQ(sink.Take(), expected);
        board.eliminate.Hide();
    }
    // A record too short for the rank: the wait form goes, the ranks stay, the match ends.
    board.wait.visible = true;
    board.over.visible = false;
    board.end.visible = true;
    EXPECT_TRUE(board.OnMatchEliminate("12345678", 8));
    EXPECT_FALSE(board.wait.visible);
    EXPECT_FALSE(board.eliminate.visible);
    EXPECT_FALSE(board.end.visible);
    EXPECT_TRUE(board.over.visible);
    EXPECT_EQ(board.EliminateRank().Value(), 12);
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"game 302"});
}

TEST_F(MatchBoardTest, MatchEndPanelDrawsOnlyWithACount)
{
    board.OnMatchEnd(nullptr, 0);
    EXPECT_TRUE(board.end.visible);
    EXPECT_FALSE(board.IsEndPanelDrawn());
    const std::uint8_t end[] = {0, 4, 0};
    board.OnMatchEnd(end, sizeof end);
    EXPECT_TRUE(board.IsEndPanelDrawn());
    EXPECT_EQ(board.EndCount().Value(), 4);
    board.OnDiploma();
    EXPECT_FALSE(board.end.visible);
}

TEST_F(MatchBoardTest, PromotionNoticeAndNextGame)
{
    const std::string tips = "晋级";
    Bytes n = {1, static_cast<std::uint8_t>(tips.size())};
    n.insert(n.end(), tips.begin(), tips.end());
    board.wait.visible = true;
    ASSERT_TRUE(board.OnMatchNotice(n.data(), n.size()));
    EXPECT_FALSE(board.wait.visible);
    EXPECT_EQ(Utf8(notice.LabelAt(match::MyAni::PromotionTips).text), tips);
    EXPECT_TRUE(notice.LabelAt(match::MyAni::PromotionTips).visible);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"game 302"}));
    n[1] = 200; // the length runs past the packet
    EXPECT_FALSE(board.OnMatchNotice(n.data(), n.size()));

    board.OnNextGame();
    board.OnNextGame();
    EXPECT_FALSE(board.IsNextGameEnabled());
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"channel 4/51"}));
}

TEST_F(MatchBoardTest, RankingNoticeRefreshesAndCloses)
{
    board.wait.visible = true;
    board.OnMatchRank();
    EXPECT_FALSE(board.wait.visible);
    EXPECT_TRUE(board.over.visible);
    EXPECT_EQ(board.GetState(), MatchBoard::State::Ended);
    EXPECT_EQ(sink.Take(), (std::vector<std::string>{"game 302"}));
}

} // namespace
