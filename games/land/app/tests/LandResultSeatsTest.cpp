// The hand's result beside the seats in the running land program (the real frame and forms): the
// result form leaves every seat's name, level and score rows clear on each desktop; in a match room
// the seats' scores take the hand's result at once, as the result form shows it, until the room's
// own numbers come; and the match panel names no elimination score of 0.
#include "games/land/app/tests/LandRun.h"

#include "frame/FrameRecords.h"
#include "frame/FrameRuntime.h"
#include "frame/match/forms/MatchForms.h"
#include "frame/match/forms/MatchFrame.h"
#include "games/land/client/GameResult.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"
#include "room/userdata/UserData.h"

#include <string>

namespace
{

using land_client::GameClientView;
using land_run::Bytes;
using land_run::Do;
using land_run::LandRun;
using land_run::OnDesktops;
using land_run::Until;

std::string Utf8(const char* gbk)
{
    return platform::GbkToUtf8(gbk ? gbk : "").value_or("?");
}

bool Meets(GVNControl& a, GVNControl& b)
{
    return a.GetAbsX() < b.GetAbsX() + b.GetWidth() && b.GetAbsX() < a.GetAbsX() + a.GetWidth() &&
           a.GetAbsY() < b.GetAbsY() + b.GetHeight() && b.GetAbsY() < a.GetAbsY() + a.GetHeight();
}

// The table plays (the free scene's times, the status of play).
void Playing(LandRun& run)
{
    run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_GAME_BEGIN);
    land::tagLandSceneFree free{};
    free.baseScore = 1;
    free.readyTime = 30;
    free.stepTime = 30;
    free.trusteeDelay = 3;
    Bytes body;
    ASSERT_TRUE(land::EncodeScene(land::LandScene{free}, body));
    run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_GAME_STATUS, {land::LAND_STATUS_PLAY, 0});
    run.Server(land::MAIN_FRAME, land::SUB_FRAME_SCENE, body);
}

// The hand ends with these scores by chair (no beans move).
void EndTheHand(LandRun& run, const int (&score)[3])
{
    land::tagLandGameEnd end{};
    for (int c = 0; c < 3; ++c)
    {
        end.score[c] = score[c];
        end.resultSign[c] = score[c] > 0 ? 1 : score[c] < 0 ? -1 : 0;
    }
    Bytes b;
    ASSERT_TRUE(land::EncodeGameEnd(end, b));
    run.Server(land::MAIN_GAME, land::LAND_S_GAME_END, b);
}

// The room's numbers for a user (IPC_SUB_USER_STATS): beans and score.
Bytes Stats(DWORD userId, std::int64_t beans, std::int64_t score)
{
    Bytes b;
    platform::ByteWriter w(b);
    w.WriteU32LE(userId);
    w.WriteZeros(4);
    w.WriteI64LE(beans);
    w.WriteI64LE(score);
    w.WriteZeros(5 * 4 + 4);
    return b;
}

// A match room's table as the local match room seats it (its seats show the match score): the own
// player (id 10) in chair 0, then two computer players, with these scores.
void SeatAMatchTable(LandRun& run, const std::int64_t (&scores)[3])
{
    Bytes mode(258, 0);
    mode[1] = 0x60; // room kind 6 in the top four bits: a match room
    run.Room(TXR::IPC_MAIN_ROOM, TXR::IPC_SUB_ROOM_MODE, mode);
    run.Room(TXR::IPC_MAIN_ROOM, TXR::IPC_SUB_ROOM_SEAT, frame_test::SeatRecord(10, 0, 0, 3, 0x41));
    const char* const names[3] = {"player", "robot-a", "robot-b"};
    for (WORD chair = 0; chair < 3; ++chair)
        run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
                 frame_test::UserRecord({.id = DWORD(10 + chair), .chair = chair, .status = USER_PLAYING,
                                         .nick = names[chair], .score = scores[chair], .beans = 980}));
    run.Room(TXR::IPC_MAIN_COMMAND, TXR::IPC_SUB_FRAME_START, {0});
}

// The seat score label of a chair (the own chair is 0: chair 1 sits on the right, 2 on the left).
std::string SeatScore(GameClientView& view, WORD chair)
{
    GVNLabel& label = view.Table().GetUserForm(chair).ScoreLabel();
    return label.IsVisible() ? Utf8(label.GetText()) : "-";
}

// The result form over the table on each desktop: the side seats' name, level and score rows (and
// the own seat's) lie wholly outside it, in the small table of 1024 x 768 and 1366 x 768 as in the
// large one of 1280 x 800.
class ResultBesideSeats : public OnDesktops
{
};

TEST_P(ResultBesideSeats, TheResultFormCoversNoSeatsRows)
{
    LandRun run(Desktop());
    run.Room(TXR::IPC_MAIN_ROOM, TXR::IPC_SUB_ROOM_SEAT, frame_test::SeatRecord(10, 3, 0, 3, 0x01));
    // Names that fill their rows: the rows' rectangles are what the form must keep clear of.
    const char* const names[3] = {"OwnPlayerNameLong", "RightPlayerNameLong", "LeftPlayerNameLong"};
    for (WORD chair = 0; chair < 3; ++chair)
        run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
                 frame_test::UserRecord({.id = DWORD(10 + chair), .table = 3, .chair = chair,
                                         .status = USER_PLAYING, .nick = names[chair], .score = 1200}));
    run.Room(TXR::IPC_MAIN_COMMAND, TXR::IPC_SUB_FRAME_START, {0});
    Playing(run);
    run.Then("seated", Until([](GameClientView& v) { return v.Table().GetUserForm(1).NameLabel().IsVisible(); }));
    run.Then("hand ends", Do([&run] { EndTheHand(run, {2, -1, -1}); }));
    run.Then("result up", Until([](GameClientView& v) { return v.Result() && v.Result()->IsVisible(); }));
    run.Then("rows clear", Until(
                               [](GameClientView& v)
                               {
                                   land_client::GameResult& result = *v.Result();
                                   int shown = 0;
                                   for (WORD seat = 0; seat < 3; ++seat)
                                   {
                                       UserForm& panel = v.Table().GetUserForm(seat);
                                       const std::pair<const char*, GVNLabel*> rows[] = {
                                           {"name", &panel.NameLabel()},
                                           {"level", &panel.LevelLabel()},
                                           {"score", &panel.ScoreLabel()}};
                                       for (const auto& [what, label] : rows)
                                       {
                                           if (!label->IsVisible())
                                               continue;
                                           ++shown;
                                           EXPECT_FALSE(Meets(*label, result))
                                               << "seat " << seat << "'s " << what << " row at " << label->GetAbsX()
                                               << ", " << label->GetAbsY() << " (" << label->GetWidth()
                                               << " wide) lies under the result form from " << result.GetAbsX()
                                               << " to " << result.GetAbsX() + float(result.GetWidth());
                                       }
                                   }
                                   EXPECT_GE(shown, 6) << "each seat shows its name and score";
                                   // The form stays whole on the view.
                                   Skorv* engine = Skorv_Impl::Instance();
                                   EXPECT_GE(result.GetAbsX(), 0.0f);
                                   EXPECT_LE(result.GetAbsX() + float(result.GetWidth()),
                                             float(engine->GetIntState(ES_VIEW_WIDTH)));
                                   EXPECT_LE(result.GetAbsY() + float(result.GetHeight()),
                                             float(engine->GetIntState(ES_VIEW_HEIGHT)));
                                   return true;
                               }));
    run.Then("drawn", land_run::Frames(3));
    run.Then("picture", Do([&run, this]
                           {
                               run.SavePicture("land_result_seats_" + std::to_string(GetParam().first) + "x" +
                                               std::to_string(GetParam().second));
                           }));
    EXPECT_TRUE(run.Run());
}

INSTANTIATE_TEST_SUITE_P(Desktops, ResultBesideSeats,
                         ::testing::Values(std::pair{1280, 800}, std::pair{1024, 768}, std::pair{1366, 768}),
                         [](const auto& info)
                         { return std::to_string(info.param.first) + "x" + std::to_string(info.param.second); });

// A match room sends the seats' new match scores only when it moves the players on, after the
// hand's end has been on show: the seats show the scores with the hand's result at once, beside
// the result form; the room's numbers, when they come, stand as they are (nothing added twice),
// and a seat refilled on a state change keeps the result.
TEST(LandResultSeats, AMatchSeatsScoreFollowsTheHandsResult)
{
    LandRun run;
    SeatAMatchTable(run, {12, 30, -5});
    Playing(run);
    run.Then("seated", Until([](GameClientView& v) { return SeatScore(v, 0) == "积分：12"; }));
    run.Then("hand ends", Do([&run] { EndTheHand(run, {-1, 2, -1}); }));
    run.Then("result up", Until([](GameClientView& v) { return v.Result() && v.Result()->IsVisible(); }));
    run.Then("seats follow", Until(
                                 [](GameClientView& v)
                                 {
                                     EXPECT_EQ(SeatScore(v, 0), "积分：11");
                                     EXPECT_EQ(SeatScore(v, 1), "积分：32");
                                     EXPECT_EQ(SeatScore(v, 2), "积分：-6");
                                     return true;
                                 }));
    run.Then("a state change", Do([&run]
                                  {
                                      run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_STATE,
                                               frame_test::StateRecord(12, USER_SEATED));
                                  }));
    run.Then("the room's numbers", Do([&run]
                                      {
                                          run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_STATS, Stats(11, 980, 32));
                                          run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_STATS, Stats(10, 980, 11));
                                      }));
    run.Then("stand as they are", Until(
                                      [](GameClientView& v)
                                      {
                                          EXPECT_EQ(SeatScore(v, 0), "积分：11");
                                          EXPECT_EQ(SeatScore(v, 1), "积分：32");
                                          EXPECT_EQ(SeatScore(v, 2), "积分：-6") << "refilled on its state change";
                                          return true;
                                      }));
    run.Then("drawn", land_run::Frames(3));
    run.Then("picture", Do([&run] { run.SavePicture("land_match_seat_scores"); }));
    EXPECT_TRUE(run.Run());
}

// The match panel's elimination line: a preliminary without an elimination score (0: the lower
// half goes out) names none; the final names none either.
TEST(LandResultSeats, TheMatchPanelNamesNoEliminationScoreOfNone)
{
    LandRun run;
    SeatAMatchTable(run, {0, 0, 0});
    const auto state = [](BYTE flags, WORD game, int eliminate)
    {
        Bytes b;
        platform::ByteWriter w(b);
        w.WriteU8(flags);
        w.WriteU16LE(0);
        w.WriteU16LE(game);
        w.WriteI32LE(1);
        w.WriteI32LE(eliminate);
        w.WriteI32LE(0);
        w.WriteU32LE(0);
        return b;
    };
    const auto line = []() -> std::string
    {
        TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
        TXR::MatchFrame* match = runtime ? runtime->Match() : nullptr;
        auto* label = match && match->Info() ? dynamic_cast<GVNLabel*>(match->Info()->FindByName("EliminateScore"))
                                             : nullptr;
        return label ? Utf8(label->GetText()) : std::string("(no label)");
    };
    run.Then("preliminary", Do([&run, &state] { run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_MATCH_STATE, state(0, 1, 0)); }));
    run.Then("none named", Until([&line](GameClientView&) { return line() != "" && line() != "(no label)"; }));
    run.Then("not 0", Until(
                          [&line](GameClientView&)
                          {
                              EXPECT_EQ(line(), "淘汰分数:  无");
                              return true;
                          }));
    run.Then("a score", Do([&run, &state] { run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_MATCH_STATE, state(0, 2, 150)); }));
    run.Then("named", Until([&line](GameClientView&) { return line() == "淘汰分数:  150"; }));
    run.Then("final", Do([&run, &state] { run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_MATCH_STATE, state(3, 1, 0)); }));
    run.Then("none in the final", Until([&line](GameClientView&) { return line() == "淘汰分数:  无"; }));
    EXPECT_TRUE(run.Run());
}

} // namespace
