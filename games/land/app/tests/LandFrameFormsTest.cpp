// The frame's own forms inside the running land program (the real frame, not a fake host): the
// settlement lines reach the chat box, 聊天 shows and hides it, 举报 opens the report dialog whose
// submission reaches the channel, and a picture shows the chat box open with a speech bubble; in a
// match room the seats' texts keep clear of the match tab's open button, and the open chat box
// leaves the right seat's texts shown; the left seat's name rows show beside his avatar; in a flag
// room a seat shows the room's flag level.
#include "games/land/app/tests/LandRun.h"

#include "frame/CGameApp.h"
#include "frame/CTitleBar.h"
#include "frame/FrameRecords.h"
#include "frame/FrameRuntime.h"
#include "frame/chat/CMurmelo.h"
#include "frame/match/forms/MatchFrame.h"
#include "frame/match/forms/MatchPanels.h"
#include "frame/match/forms/ReportForms.h"
#include "frame/seats/AvataForms.h"
#include "frame/seats/CMagicEmotion.h"
#include "games/land/logic/tests/CardText.h"
#include "games/land/client/GameResult.h"
#include "games/land/table/GamePlayView.h"
#include "gui/SpriteAnimation.h"
#include "platform/Text.h"
#include "room/userdata/UserData.h"

#include <algorithm>
#include <cstring>
#include <filesystem>


namespace
{

using land_client::GameClientView;
using land_run::Bytes;
using land_run::LandRun;
using land_run::OnDesktops;
using land_run::Step;
using land_run::Do;
using land_run::Frames;
using land_run::Until;

TXR::ChatForm* ChatBox()
{
    return gApp ? dynamic_cast<TXR::ChatForm*>(gApp->GetFrameObject(TXR::FRAME_OBJ_CHAT)) : nullptr;
}

// Every text of the chat box's rows, joined.
std::u16string ChatText()
{
    std::u16string all;
    TXR::ChatForm* chat = ChatBox();
    if (!chat || !chat->Box() || !chat->Box()->Lines().Lines())
        return all;
    for (const auto& row : chat->Box()->Lines().Lines()->Rows())
        all += row.text;
    return all;
}

GVNControl* BarButton(const char* big, const char* small)
{
    auto* bar = gApp ? static_cast<TXR::IButtonBar*>(gApp->GetFrameObject(TXR::FRAME_OBJ_BUTTON_BAR)) : nullptr;
    if (!bar)
        return nullptr;
    GVNControl* b = bar->GetControl(big);
    return b && b->IsVisible() && b->GetParent() && b->GetParent()->IsVisible() ? b : bar->GetControl(small);
}

TXR::IndictForm* Report()
{
    return gApp ? dynamic_cast<TXR::IndictForm*>(gApp->GetFrameObject(TXR::FRAME_OBJ_INDICT)) : nullptr;
}

// The players seated and the game begun: the report dialog takes the table's players.
void SeatPlayersAndBegin(LandRun& run)
{
    land_run::SeatPlayers(run);
    run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_GAME_BEGIN);
}

// The table is playing and the server sends this scene.
void SceneWhilePlaying(LandRun& run, const land::LandScene& scene)
{
    Bytes body;
    ASSERT_TRUE(land::EncodeScene(scene, body));
    run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_GAME_STATUS, {land::LAND_STATUS_PLAY, 0});
    run.Server(land::MAIN_FRAME, land::SUB_FRAME_SCENE, body);
}

// The table is playing, with the free scene's times (30 s steps, 3 s trustee delay).
void FreeSceneWhilePlaying(LandRun& run)
{
    land::tagLandSceneFree free{};
    free.baseScore = 1;
    free.readyTime = 30;
    free.stepTime = 30;
    free.trusteeDelay = 3;
    SceneWhilePlaying(run, land::LandScene{free});
}

// The hand ends with the own seat (chair 0) winning 2 points and 20 beans from the other two.
void EndGameTheOwnSeatWins(LandRun& run)
{
    land::tagLandGameEnd end{};
    end.score[0] = 2;
    end.score[1] = -1;
    end.score[2] = -1;
    end.beans[0] = 20;
    end.beans[1] = -10;
    end.beans[2] = -10;
    end.resultSign[0] = 1;
    end.resultSign[1] = -1;
    end.resultSign[2] = -1;
    Bytes b;
    ASSERT_TRUE(land::EncodeGameEnd(end, b));
    run.Server(land::MAIN_GAME, land::LAND_S_GAME_END, b);
}

TEST(LandFrameFormsTest, ChatBoxReportDialogAndSettlementLinesInTheRunningGame)
{
    LandRun run;
    SeatPlayersAndBegin(run);
    FreeSceneWhilePlaying(run);

    // 聊天 shows the chat box and hides it again.
    const auto chatButton = [](GameClientView&) { return BarButton("TB_Chat", "TB_Chat_SMALL"); };
    run.Then("chat", land_run::ClickControl(run, chatButton));
    run.Then("chat shown", Until([](GameClientView&) { return ChatBox() && ChatBox()->IsVisible(); }));
    run.Then("chat again", land_run::ClickControl(run, chatButton));
    run.Then("chat hidden", Until([](GameClientView&) { return ChatBox() && !ChatBox()->IsVisible(); }));

    // The game ends: the settlement lines are in the chat box, the result form is up.
    run.Then("game end", Do([&run] { EndGameTheOwnSeatWins(run); }));
    run.Then("settlement in the chat box",
             Until([](GameClientView&) { return ChatText().find(u"本局成绩统计") != std::u16string::npos; }));

    // 举报 on the result form opens the report dialog; a ticked player and 提交 send the report.
    run.Then("report", land_run::ClickControl(run, [](GameClientView& v) -> GVNControl*
                                              { return v.Result() ? &v.Result()->ReportButton() : nullptr; }));
    run.Then("dialog", Until([](GameClientView&) { return Report() && Report()->IsVisible(); }));
    run.Then("tick", land_run::ClickControl(run, [](GameClientView&) -> GVNControl*
                                            { return Report()->Form()->FindByName("CheckBox1"); }));
    run.Then("submit", land_run::ClickControl(run, [](GameClientView&) -> GVNControl*
                                              { return Report()->Form()->FindByName("BtnSubmit"); }));
    run.Then("report sent", land_run::ExpectSent(run, land::MAIN_FRAME, TXR::SUB_FRAME_REPORT));

    // A player speaks: a bubble at his seat, over the table with the chat box open.
    run.Then("open chat", Do([] { ChatBox()->Show(true); }));
    run.Then("speak", Do([&run]
                         { run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_CHAT, frame_test::ChatPayload(11, 0, "\xC4\xE3\xBA\xC3")); }));
    run.Then("settle", Until([n = 0](GameClientView&) mutable { return ++n > 20; }));
    run.Then("picture", Do([&run] { run.SavePicture("land_chat_bubble"); }));
    EXPECT_TRUE(run.Run());
}

// The match room's sliding tab form, when the frame made one.
TXR::TabFormUI* MatchTab()
{
    TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
    return runtime && runtime->Match() ? runtime->Match()->Tab() : nullptr;
}

// Whether two controls' rectangles on the view share a pixel.
bool Meets(GVNControl& a, GVNControl& b)
{
    return a.GetAbsX() < b.GetAbsX() + b.GetWidth() && b.GetAbsX() < a.GetAbsX() + a.GetWidth() &&
           a.GetAbsY() < b.GetAbsY() + b.GetHeight() && b.GetAbsY() < a.GetAbsY() + a.GetHeight();
}

// A match room: a few seconds after start the frame's sliding tab goes out to the left edge and
// leaves its open button there. The seats' texts stand clear of it, so the left player's name
// shows whole; in both layouts (the large one on 1280 x 800, the small one on 1024 x 768).
class MatchRoomSeatTexts : public OnDesktops
{
protected:
    // The match room's table: the own player, then two computer players with the names the
    // match gives them, with this status; then the game starts.
    static void SeatAtTheMatchTable(LandRun& run, BYTE status) { land_run::SeatMatchPlayers(run, status); }
};

// The match's boxes (diploma, end, over, elimination, waiting, queue, report) stand in the middle
// of the view and wholly inside it, in the small layout as in the large one; the match's own ones
// never where the open tab form stands (the diploma would hide the ranking's score column).
TEST_P(MatchRoomSeatTexts, TheMatchBoxesStandInTheMiddleOfTheView)
{
    LandRun run(Desktop());
    SeatAtTheMatchTable(run, USER_PLAYING);
    run.Then("boxes", Until([](GameClientView&)
                            {
                                TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
                                TXR::MatchFrame* match = runtime ? runtime->Match() : nullptr;
                                Skorv* engine = Skorv_Impl::Instance();
                                if (!match || !engine)
                                    return false;
                                const int width = engine->GetIntState(ES_VIEW_WIDTH);
                                const int height = engine->GetIntState(ES_VIEW_HEIGHT);
                                int tabRight = 0, tabTop = 0, tabBottom = 0;
                                EXPECT_TRUE(match->OpenTabBox(tabRight, tabTop, tabBottom));
                                using Kind = TXR::MatchPanelUI::Kind;
                                const std::pair<const char*, GVNControl*> boxes[] = {
                                    {"diploma", match->Diploma() ? match->Diploma()->Form() : nullptr},
                                    {"report", match->Indict() ? match->Indict()->Form() : nullptr},
                                    {"queue", match->Queue()},
                                    {"end", match->Panel(Kind::End)},
                                    {"elimination", match->Panel(Kind::Eliminate)},
                                    {"over", match->Panel(Kind::Over)},
                                    {"waiting", match->Panel(Kind::Wait)}};
                                for (const auto& [name, box] : boxes)
                                {
                                    SCOPED_TRACE(name);
                                    EXPECT_NE(box, nullptr);
                                    if (!box)
                                        continue;
                                    const float left = box->GetAbsX();
                                    const float top = box->GetAbsY();
                                    // The match's own boxes stand clear of the open tab form (its
                                    // ranking columns stay readable): one that would meet it,
                                    // centred, stands right beside it.
                                    const bool own = std::string(name) != "report" && std::string(name) != "queue";
                                    const bool meetsTab = left < static_cast<float>(tabRight) &&
                                                          top < static_cast<float>(tabBottom) &&
                                                          static_cast<float>(tabTop) < top + static_cast<float>(box->GetHeight());
                                    if (own)
                                        EXPECT_FALSE(meetsTab) << "at " << left << ", " << top << " over the open tab form";
                                    if (!own || left != static_cast<float>(tabRight))
                                        EXPECT_NEAR(left + static_cast<float>(box->GetWidth()) / 2, static_cast<float>(width) / 2, 1.0f)
                                            << "at " << left << ", " << top << " on a view " << width << " wide";
                                    EXPECT_GE(left, 0.0f);
                                    EXPECT_GE(top, 0.0f);
                                    EXPECT_LE(left + static_cast<float>(box->GetWidth()), static_cast<float>(width));
                                    EXPECT_LE(top + static_cast<float>(box->GetHeight()), static_cast<float>(height));
                                }
                                return true;
                            }));
    EXPECT_TRUE(run.Run());
}

TEST_P(MatchRoomSeatTexts, StandClearOfTheTabHandle)
{
    LandRun run(Desktop());
    SeatAtTheMatchTable(run, USER_PLAYING);

    run.Then("the tab goes out", Until([](GameClientView&)
                                       {
                                           TXR::TabFormUI* tab = MatchTab();
                                           return tab && tab->Slide().IsCollapsed() &&
                                                  tab->Slide().IsOpenButtonVisible();
                                       }));
    run.Then("seat texts", Until([](GameClientView& view)
                                 {
                                     GVNControl* open = MatchTab()->FindByName("OpenBtn");
                                     EXPECT_NE(open, nullptr);
                                     if (!open)
                                         return true;
                                     EXPECT_TRUE(open->IsVisible());
                                     land_client::LandTable& table = view.Table();
                                     for (WORD seat = 0; seat < 3; ++seat)
                                     {
                                         SCOPED_TRACE(seat);
                                         UserForm& panel = table.GetUserForm(seat);
                                         EXPECT_TRUE(panel.IsVisible());
                                         for (GVNLabel* label :
                                              {&panel.NameLabel(), &panel.ScoreLabel(), &panel.BeanLabel()})
                                         {
                                             EXPECT_TRUE(label->IsVisible());
                                             EXPECT_FALSE(Meets(*label, *open))
                                                 << "a label at " << label->GetAbsX() << ", " << label->GetAbsY()
                                                 << " lies under the open button at " << open->GetAbsX() << ", "
                                                 << open->GetAbsY();
                                         }
                                     }
                                     return true;
                                 }));
    // The picture shows the table at rest: the tab's slide has ended, its form stands wholly left
    // of the view, and a frame was drawn since.
    run.Then("tab at rest", Until([](GameClientView&)
                                  {
                                      TXR::TabFormUI* tab = MatchTab();
                                      return tab->Slide().GetMotion() == TXR::TabSlide::Motion::None &&
                                             tab->Slide().IsCollapsed() &&
                                             tab->GetAbsX() + static_cast<float>(tab->GetWidth()) <= 0.0f;
                                  }));
    run.Then("drawn at rest", Until([n = 0](GameClientView&) mutable { return ++n > 2; }));
    run.Then("picture", Do([&run, this]
                           { run.SavePicture("land_match_tab_handle_" + std::to_string(GetParam().second)); }));
    EXPECT_TRUE(run.Run());
}

// The open chat box stands clear of the right seat: its name, level and score show. A player who
// comes to the right chair while the box is open (a new round's computer player) shows the same
// way, and closing the box leaves them shown.
TEST_P(MatchRoomSeatTexts, TheOpenChatBoxLeavesTheRightSeatsTextsShown)
{
    LandRun run(Desktop());
    SeatAtTheMatchTable(run, USER_SEATED);

    const auto chatButton = [](GameClientView&) { return BarButton("TB_Chat", "TB_Chat_SMALL"); };
    // The right seat's texts show and lie clear of the box; the other seats' texts show too.
    const auto checkCovered = [](GameClientView& view)
    {
        GVNControl* box = ChatBox() ? ChatBox()->Box() : nullptr;
        EXPECT_NE(box, nullptr);
        if (!box)
            return true;
        UserForm& right = view.Table().GetUserForm(1);
        // A match room gives no level: that line stays hidden, empty.
        EXPECT_TRUE(right.NameLabel().IsVisible());
        EXPECT_TRUE(right.ScoreLabel().IsVisible());
        for (GVNLabel* label : {&right.NameLabel(), &right.LevelLabel(), &right.ScoreLabel()})
        {
            EXPECT_FALSE(Meets(*label, *box))
                << "a label at " << label->GetAbsX() << ", " << label->GetAbsY() << " ("
                << label->GetWidth() << " x " << label->GetHeight() << ") lies under the chat box at "
                << box->GetAbsX() << ", " << box->GetAbsY() << " (" << box->GetWidth() << " x "
                << box->GetHeight() << ")";
        }
        for (WORD seat : {WORD{0}, WORD{2}})
        {
            SCOPED_TRACE(seat);
            EXPECT_TRUE(view.Table().GetUserForm(seat).NameLabel().IsVisible());
            EXPECT_TRUE(view.Table().GetUserForm(seat).ScoreLabel().IsVisible());
        }
        return true;
    };
    run.Then("seated",
             Until([](GameClientView& view) { return view.Table().GetUserForm(1).NameLabel().IsVisible(); }));
    run.Then("open chat", land_run::ClickControl(run, chatButton));
    run.Then("chat shown", Until([](GameClientView&) { return ChatBox() && ChatBox()->IsVisible(); }));
    run.Then("shown", Until(checkCovered));
    // "电脑替补1": the computer player that takes a leaver's place.
    static const std::string kSubstitute = "\xB5\xE7\xC4\xD4\xCC\xE6\xB2\xB9\x31";
    run.Then("another comes", Do(
                                  [&run]
                                  {
                                      run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
                                               frame_test::UserRecord({.id = 0xF1801000u,
                                                                       .chair = 1,
                                                                       .status = USER_SEATED,
                                                                       .nick = kSubstitute.c_str()}));
                                  }));
    run.Then("he sits", Until([](GameClientView& view)
                              { return view.Table().GetUserForm(1).NameLabel().GetText() == kSubstitute; }));
    run.Then("shown again", Until(checkCovered));
    run.Then(
        "picture",
        Do([&run, this] { run.SavePicture("land_match_chat_open_" + std::to_string(GetParam().second)); }));
    run.Then("close chat", land_run::ClickControl(run, chatButton));
    run.Then("right seat named", Until(
                                     [](GameClientView& view)
                                     {
                                         UserForm& right = view.Table().GetUserForm(1);
                                         return !ChatBox()->IsVisible() && right.NameLabel().IsVisible() &&
                                                right.ScoreLabel().IsVisible();
                                     }));
    EXPECT_TRUE(run.Run());
}

// What the window showed at its last frame, pixel by pixel (window pixels, the title bar included).
struct Shot
{
    int width = 0;
    int height = 0;
    std::vector<DWORD> texels;
};

Shot TakeShot(LandRun& run, const std::string& name)
{
    Shot shot;
    Skorv* engine = run.Engine();
    if (!engine)
        return shot;
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / (name + ".bmp");
    engine->SaveScreenshot(file.string().c_str());
    const EngineTexture tex = engine->LoadTexture(file.string().c_str());
    std::filesystem::remove(file);
    if (!tex)
        return shot;
    shot.width = engine->GetTextureWidth(tex, true);
    shot.height = engine->GetTextureHeight(tex, true);
    const int stride = engine->GetTextureWidth(tex, false);
    if (const DWORD* texels = engine->LockTexture(tex, true))
    {
        shot.texels.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
        for (int y = 0; y < shot.height; ++y)
            std::copy_n(texels + static_cast<std::ptrdiff_t>(y) * stride, shot.width,
                        shot.texels.begin() + static_cast<std::ptrdiff_t>(y) * shot.width);
        engine->UnlockTexture(tex);
    }
    engine->FreeTexture(tex);
    return shot;
}

// The pixels where two pictures of the same window differ: what one drawing added or took away.
struct Footprint
{
    std::string what;
    int width = 0;
    std::vector<bool> set;
    int count = 0;
    int left = 0, top = 0, right = -1, bottom = -1; // bounding box, inclusive

    // `ignore`: pixels left out (those that change by themselves).
    static Footprint Between(std::string what, const Shot& a, const Shot& b,
                             const Footprint* ignore = nullptr)
    {
        Footprint f;
        f.what = std::move(what);
        if (a.texels.empty() || a.width != b.width || a.height != b.height)
            return f;
        f.width = a.width;
        f.set.assign(a.texels.size(), false);
        for (std::size_t i = 0; i < a.texels.size(); ++i)
        {
            if (a.texels[i] == b.texels[i] || (ignore && i < ignore->set.size() && ignore->set[i]))
                continue;
            const int x = static_cast<int>(i % static_cast<std::size_t>(a.width));
            const int y = static_cast<int>(i / static_cast<std::size_t>(a.width));
            f.set[i] = true;
            if (f.count++ == 0)
            {
                f.left = f.right = x;
                f.top = f.bottom = y;
            }
            f.left = std::min(f.left, x);
            f.right = std::max(f.right, x);
            f.top = std::min(f.top, y);
            f.bottom = std::max(f.bottom, y);
        }
        return f;
    }
    [[nodiscard]] std::string Box() const
    {
        return what + " (" + std::to_string(count) + " px) at x " + std::to_string(left) + ".." +
               std::to_string(right) + ", y " + std::to_string(top) + ".." + std::to_string(bottom);
    }
    // Pixels of the footprint inside the rectangle (right and bottom edges excluded).
    [[nodiscard]] int Within(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (std::size_t i = 0; i < set.size(); ++i)
        {
            const int x = static_cast<int>(i % static_cast<std::size_t>(width));
            const int y = static_cast<int>(i / static_cast<std::size_t>(width));
            n += set[i] && x >= x0 && x < x1 && y >= y0 && y < y1 ? 1 : 0;
        }
        return n;
    }
    // Pixels both footprints hold.
    [[nodiscard]] int Shared(const Footprint& o) const
    {
        if (set.size() != o.set.size())
            return 0;
        int n = 0;
        for (std::size_t i = 0; i < set.size(); ++i)
            n += set[i] && o.set[i] ? 1 : 0;
        return n;
    }
};

// The match panel open against the left seat as the window draws it: the left player is the
// landlord with 20 cards (the tallest pile and its count badge) and a straight of his lies on the
// table. Each part of the seat (pile, count badge, plays, name rows) is found by taking it away
// and comparing the pictures, the panel by opening it over the bare table: the open panel draws
// no pixel over any of them, nor inside his avatar form (which holds his level badge), in both
// layouts.
TEST_P(MatchRoomSeatTexts, TheOpenPanelDrawsNothingOverTheLeftSeat)
{
    LandRun run(Desktop());
    SeatAtTheMatchTable(run, USER_PLAYING);
    constexpr WORD kLeftChair = 2; // the own chair is 0: chair 2 sits on the left
    const std::vector<LandCard> leftHand = landtest::Cards("3 3 4 4 5 5 6 6 7 7 8 8 9 9 10 10 J J Q Q");
    const std::vector<LandCard> straight = landtest::Cards("3 4 5 6 7 8 9 10 J Q K A");
    run.Then("scene",
             Do(
                 [&]
                 {
                     land::tagLandScenePlay s{};
                     s.landlordChair = kLeftChair;
                     s.multiple = 1;
                     s.baseScore = 1;
                     s.tableChair = kLeftChair;
                     s.currentChair = 1; // the right player answers the straight
                     const std::vector<LandCard> own = landtest::Cards("3 4 5 6 7 8 9 10 J Q K A 2 3 4 5 6");
                     std::copy(own.begin(), own.end(), s.cards[0]);
                     std::copy(own.begin(), own.end(), s.cards[1]);
                     std::copy(leftHand.begin(), leftHand.end(), s.cards[kLeftChair]);
                     s.cardCount[0] = 17;
                     s.cardCount[1] = 17;
                     s.cardCount[kLeftChair] = 20;
                     s.tableCount = static_cast<BYTE>(straight.size());
                     std::copy(straight.begin(), straight.end(), s.tableCards);
                     s.readyTime = 30;
                     s.stepTime = 30;
                     s.trusteeDelay = 3;
                     SceneWhilePlaying(run, land::LandScene{s});
                 }));
    run.Then("dealt", Until(
                          [](GameClientView& view)
                          {
                              CardControlBG* pile = view.Table().GetCardBack(2);
                              CardControl* out = view.Table().GetOutStrip(2);
                              return pile && pile->m_count == 20 && out && out->m_count == 12;
                          }));
    // The right player's running clock would change its digits between any two pictures.
    run.Then("clock stopped", [](GameClientView& view)
             {
                 view.Table().StopAllClocks();
                 return true;
             });
    run.Then("the panel goes out", Until(
                                       [](GameClientView&)
                                       {
                                           TXR::TabFormUI* tab = MatchTab();
                                           return tab && tab->Slide().IsCollapsed() &&
                                                  tab->Slide().IsOpenButtonVisible();
                                       }));
    run.Then("drawn", Frames(2));

    // Each part of the left seat, taken away one after the other.
    std::vector<Shot> shots;
    std::vector<std::string> parts;
    const auto shoot = [&run, &shots](const std::string& name)
    { return Do([&run, &shots, name] { shots.push_back(TakeShot(run, name)); }); };
    const auto takeAway = [&](const std::string& part, std::function<void(GameClientView&)> act)
    {
        parts.push_back(part);
        run.Then("without " + part,
                 [act](GameClientView& view)
                 {
                     act(view);
                     return true;
                 });
        run.Then("drawn without " + part, Frames(2));
        run.Then("shot without " + part, shoot("seat" + std::to_string(parts.size())));
    };
    // Pixels that change by themselves (an idle figure) say nothing of either.
    run.Then("still", shoot("still"));
    run.Then("a second later", Frames(40));
    run.Then("shot of the table", shoot("seat0"));
    takeAway("his pile", [](GameClientView& v) { v.Table().GetCardBack(2)->SetVisible(false); });
    takeAway("his card count badge", [](GameClientView& v) { v.Table().SetSeatHand(nullptr, 2, 0); });
    takeAway("his played cards", [](GameClientView& v) { v.Table().GetOutStrip(2)->SetCards(nullptr, 0); });
    takeAway("his name, level, score and beans",
             [](GameClientView& v) { v.Table().GetUserForm(2).SetVisible(false); });
    // The seat's avatar form with its level badge: it draws inside its rectangle.
    struct Rect
    {
        int left = 0, top = 0, right = 0, bottom = 0;
    } avatar;
    takeAway("his avatar form",
             [&avatar, &run](GameClientView&)
             {
                 auto* seats =
                     gApp ? dynamic_cast<TXR::AvataForms*>(gApp->GetFrameObject(TXR::FRAME_OBJ_AVATARS))
                          : nullptr;
                 ASSERT_NE(seats, nullptr);
                 ASSERT_NE(seats->Form(2), nullptr) << "the left seat has its avatar form";
                 GVNControl& form = *seats->Form(2);
                 avatar = {static_cast<int>(form.GetAbsX()), static_cast<int>(form.GetAbsY()) + run.Caption(),
                           static_cast<int>(form.GetAbsX()) + form.GetWidth(),
                           static_cast<int>(form.GetAbsY()) + run.Caption() + form.GetHeight()};
                 form.SetVisible(false);
             });
    run.Then("open",
             land_run::ClickControl(run, [](GameClientView&) { return MatchTab()->FindByName("OpenBtn"); }));
    run.Then("slid in", Until([](GameClientView&)
                              { return MatchTab()->Slide().GetMotion() == TXR::TabSlide::Motion::SlidIn; }));
    run.Then("drawn open", Frames(2));
    run.Then("shot open", shoot("panel"));
    // The seat back under the open panel, for the picture.
    run.Then("seat back",
             [&](GameClientView& view)
             {
                 GamePlayView& table = view.Table();
                 BYTE hand[20];
                 std::copy(leftHand.begin(), leftHand.end(), hand);
                 table.SetSeatHand(hand, 2, 20);
                 table.GetCardBack(2)->SetVisible(true);
                 BYTE played[20];
                 std::copy(straight.begin(), straight.end(), played);
                 table.GetOutStrip(2)->SetCards(played, static_cast<BYTE>(straight.size()));
                 table.GetUserForm(2).SetVisible(true);
                 if (auto* seats =
                         dynamic_cast<TXR::AvataForms*>(gApp->GetFrameObject(TXR::FRAME_OBJ_AVATARS)))
                     if (seats->Form(2))
                         seats->Form(2)->SetVisible(true);
                 return true;
             });
    run.Then("drawn with the seat", Frames(2));
    run.Then("picture",
             Do([&run] { run.SavePicture("land_match_panel_open_" + std::to_string(GetParam().second)); }));
    ASSERT_TRUE(run.Run());

    ASSERT_EQ(shots.size(), parts.size() + 3);
    const Footprint moving = Footprint::Between("", shots[0], shots[1]);
    const Footprint panel =
        Footprint::Between("the open panel", shots[parts.size() + 1], shots.back(), &moving);
    ASSERT_GT(panel.count, 1000) << "the panel draws";
    for (std::size_t k = 0; k < parts.size(); ++k)
    {
        const Footprint part = Footprint::Between(parts[k], shots[k + 1], shots[k + 2], &moving);
        if (k + 1 < parts.size())
            EXPECT_GT(part.count, 0) << parts[k] << " is drawn";
        EXPECT_EQ(panel.Shared(part), 0) << panel.Box() << " covers " << part.Box();
    }
    EXPECT_EQ(panel.Within(avatar.left, avatar.top, avatar.right, avatar.bottom), 0)
        << panel.Box() << " covers his avatar form (its level badge) at x " << avatar.left << ".."
        << avatar.right << ", y " << avatar.top << ".." << avatar.bottom;
}

// The left player's name and level while his avatar shows in its form, before the role figures:
// after everyone sits down and while they call. The rows are found by hiding the seat's panel
// and comparing the pictures, once with his avatar form shown and once with it hidden: whatever
// else is drawn, nothing above the rows (his avatar least of all) takes a pixel of theirs.
class LeftSeatRows : public OnDesktops
{
};

TEST_P(LeftSeatRows, ShowBesideHisAvatarBeforeTheFigures)
{
    LandRun run(Desktop());
    land_run::SeatPlayers(run, USER_SEATED);
    constexpr WORD kLeft = 2; // the own chair is 0: chair 2 sits on the left
    const auto avatarForm = []() -> GVNControl*
    {
        auto* seats = gApp ? dynamic_cast<TXR::AvataForms*>(gApp->GetFrameObject(TXR::FRAME_OBJ_AVATARS)) : nullptr;
        return seats ? seats->Form(kLeft) : nullptr;
    };
    struct Phase
    {
        std::string name;
        std::vector<Shot> shots; // still, a moment later, all, no rows, no avatar, neither
        int nameX = 0, nameY = 0, nameW = 0, nameH = 0;
        int levelX = 0, levelY = 0, levelW = 0, levelH = 0;
    };
    std::vector<Phase> phases;
    const auto shoot = [&](const std::string& phase)
    {
        const std::size_t k = phases.size();
        phases.push_back(Phase{phase, {}});
        const auto shot = [&run, &phases, k]
        { return Do([&run, &phases, k] { phases[k].shots.push_back(TakeShot(run, "rows")); }); };
        run.Then(phase + ": shown", Until([&run, &phases, &avatarForm, k](GameClientView& v)
                                          {
                                              UserForm& panel = v.Table().GetUserForm(kLeft);
                                              GVNControl* form = avatarForm();
                                              if (!panel.NameLabel().IsVisible() || !panel.LevelLabel().IsVisible() ||
                                                  !form || !form->IsVisible())
                                                  return false;
                                              // A running clock changes its digits between pictures.
                                              v.Table().StopAllClocks();
                                              Phase& p = phases[k];
                                              const int caption = run.Caption();
                                              GVNLabel& name = panel.NameLabel();
                                              GVNLabel& level = panel.LevelLabel();
                                              p.nameX = static_cast<int>(name.GetAbsX());
                                              p.nameY = static_cast<int>(name.GetAbsY()) + caption;
                                              p.nameW = name.GetWidth();
                                              p.nameH = name.GetHeight();
                                              p.levelX = static_cast<int>(level.GetAbsX());
                                              p.levelY = static_cast<int>(level.GetAbsY()) + caption;
                                              p.levelW = level.GetWidth();
                                              p.levelH = level.GetHeight();
                                              return true;
                                          }));
        run.Then(phase + ": drawn", Frames(2));
        run.Then(phase + ": still", shot());
        run.Then(phase + ": a moment later", Frames(40));
        run.Then(phase + ": all", shot());
        const auto show = [&, phase](const std::string& what, bool rows, bool avatar)
        {
            run.Then(phase + ": " + what, [rows, avatar, &avatarForm](GameClientView& v)
                     {
                         v.Table().GetUserForm(kLeft).SetVisible(rows);
                         avatarForm()->SetVisible(avatar);
                         return true;
                     });
            run.Then(phase + ": drawn " + what, Frames(2));
            run.Then(phase + ": shot " + what, shot());
        };
        show("no rows", false, true);
        show("no avatar", true, false);
        show("neither", false, false);
        run.Then(phase + ": back", [&avatarForm](GameClientView& v)
                 {
                     v.Table().GetUserForm(kLeft).SetVisible(true);
                     avatarForm()->SetVisible(true);
                     return true;
                 });
    };
    run.Then("seated", Until([](GameClientView& v) { return v.Table().GetUserForm(kLeft).NameLabel().IsVisible(); }));
    shoot("seated");
    run.Then("call scene", Do([&run]
                              {
                                  land::tagLandSceneCall s{};
                                  s.highest = 255;
                                  s.baseScore = 1;
                                  s.currentChair = kLeft;
                                  s.readyTime = 30;
                                  s.stepTime = 30;
                                  s.trusteeDelay = 3;
                                  const std::vector<LandCard> hand = landtest::Cards("3 4 5 6 7 8 9 10 J Q K A 2 3 4 5 6");
                                  for (auto& cards : s.cards)
                                      std::copy(hand.begin(), hand.end(), cards);
                                  Bytes body;
                                  ASSERT_TRUE(land::EncodeScene(land::LandScene{s}, body));
                                  run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_GAME_STATUS, {land::LAND_STATUS_CALL, 0});
                                  run.Server(land::MAIN_FRAME, land::SUB_FRAME_SCENE, body);
                              }));
    run.Then("calling", Until([](GameClientView& v) { return v.GetStatus() == land::LAND_STATUS_CALL; }));
    shoot("calling");
    run.Then("drawn back", Frames(2));
    run.Then("picture", Do([&run, this] { run.SavePicture("land_left_seat_rows_" + std::to_string(GetParam().second)); }));
    ASSERT_TRUE(run.Run());

    for (const Phase& p : phases)
    {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(p.shots.size(), 5u);
        const Footprint moving = Footprint::Between("", p.shots[0], p.shots[1]);
        const Footprint covered = Footprint::Between("the rows beside his avatar", p.shots[1], p.shots[2], &moving);
        const Footprint bare = Footprint::Between("the rows alone", p.shots[3], p.shots[4], &moving);
        const Footprint avatar = Footprint::Between("his avatar form", p.shots[1], p.shots[3], &moving);
        EXPECT_GT(avatar.count, 0) << "his avatar is drawn";
        // Each row's text draws inside its label.
        EXPECT_GT(bare.Within(p.nameX, p.nameY, p.nameX + p.nameW, p.nameY + p.nameH), 0) << bare.Box();
        EXPECT_GT(bare.Within(p.levelX, p.levelY, p.levelX + p.levelW, p.levelY + p.levelH), 0) << bare.Box();
        EXPECT_EQ(covered.count, bare.count) << covered.Box() << "; " << bare.Box();
        EXPECT_EQ(covered.Shared(bare), bare.count) << covered.Box() << "; " << bare.Box();
        EXPECT_EQ(avatar.Shared(bare), 0) << avatar.Box() << " over " << bare.Box();
    }
}

// A flag room (game genre 128) whose seat record carries the room's bit flags (auto-seat, speed
// check, settings locked) at the word a flag level was once read from: read through the real
// frame, the flag counts of a player show on his seat, but no flag level and so no big flag.
TEST(LandFrameFormsTest, AFlagRoomsSeatShowsNoFlagLevelForTheRoomsBitFlags)
{
    LandRun run;
    // Auto-seat, speed check and settings locked, as the room writes them.
    run.Room(TXR::IPC_MAIN_ROOM, TXR::IPC_SUB_ROOM_SEAT, frame_test::SeatRecord(10, 3, 0, 3, 128, 0x01 | 0x02 | 0x10));
    for (WORD chair = 0; chair < 3; ++chair)
        run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_ENTER,
                 frame_test::UserRecord({.id = DWORD(10 + chair), .table = 3, .chair = chair, .status = USER_SEATED,
                                         .nick = chair == 0 ? "Me" : chair == 1 ? "Bo" : "Al"}));
    run.Room(TXR::IPC_MAIN_COMMAND, TXR::IPC_SUB_FRAME_START, {0});
    land::tagLandFlagCount flags{};
    flags.chair = 1;
    std::strcpy(flags.text, "Captain Bo");
    flags.flagCount = 5;
    flags.smallFlagCount = 2;
    Bytes record;
    ASSERT_TRUE(land::EncodeFlagCount(flags, record));
    run.Then("seated", Until([](GameClientView& view) { return view.Table().GetUserForm(1).NameLabel().IsVisible(); }));
    run.Then("flag counts", Do([&run, &record] { run.Server(land::MAIN_FRAME, land::SUB_FRAME_FLAG_COUNT, record); }));
    run.Then("shown", Until(
                          [](GameClientView& view)
                          {
                              UserForm& seat = view.Table().GetUserForm(1); // chair 1 sits on the right
                              if (seat.NameLabel().GetText() != std::string("Captain Bo"))
                                  return false;
                              EXPECT_NE(seat.BigFlag(), nullptr) << "the skin has the big flag";
                              EXPECT_EQ(seat.GetFlagLevel(), 0) << "the bit flags are no flag level: no flag drawn";
                              // No record of the room names its flag: the count stands alone.
                              EXPECT_EQ(seat.ScoreLabel().GetText(), std::string("\xA3\xBA" "5"));
                              EXPECT_EQ(seat.LevelLabel().GetText(), std::string("\xD0\xA1  \xC6\xEC\xA3\xBA" "2"));
                              return true;
                          }));
    int frames = 0;
    run.Then("drawn", Until([&frames](GameClientView&) { return ++frames > 2; }));
    run.Then("picture", Do([&run] { run.SavePicture("land_flag_room"); }));
    EXPECT_TRUE(run.Run());
}

// The open chat box stands over the right part of the result form in either layout (its report
// button, its tip): while the form shows, the box is put aside so nothing of the form is covered,
// and it comes back when the form goes.
class ResultAndChat : public MatchRoomSeatTexts
{
};

TEST_P(ResultAndChat, TheOpenChatBoxCoversNothingOfTheResult)
{
    LandRun run(Desktop());
    SeatPlayersAndBegin(run);
    FreeSceneWhilePlaying(run);
    const auto chatButton = [](GameClientView&) { return BarButton("TB_Chat", "TB_Chat_SMALL"); };
    run.Then("chat", land_run::ClickControl(run, chatButton));
    run.Then("chat shown", Until([](GameClientView&) { return ChatBox() && ChatBox()->IsVisible(); }));
    run.Then("game end", Do([&run] { EndGameTheOwnSeatWins(run); }));
    run.Then("result up", Until([](GameClientView& v) { return v.Result() && v.Result()->IsVisible(); }));
    run.Then("nothing covered", Until([](GameClientView& v)
                                      {
                                          GVNControl* box = ChatBox() ? ChatBox()->Box() : nullptr;
                                          EXPECT_NE(box, nullptr);
                                          if (!box)
                                              return true;
                                          land_client::GameResult& result = *v.Result();
                                          EXPECT_TRUE(result.ReportButton().IsVisible());
                                          for (GVNControl* c : {static_cast<GVNControl*>(&result.ReportButton()),
                                                                static_cast<GVNControl*>(&result.QuitButton()),
                                                                static_cast<GVNControl*>(&result)})
                                          {
                                              if (c->IsVisible())
                                              {
                                                  EXPECT_FALSE(box->IsVisible() && Meets(*box, *c))
                                                      << "the chat box at " << box->GetAbsX() << ", "
                                                      << box->GetAbsY() << " over a control at " << c->GetAbsX()
                                                      << ", " << c->GetAbsY();
                                              }
                                          }
                                          return true;
                                      }));
    run.Then("drawn", Until([n = 0](GameClientView&) mutable { return ++n > 2; }));
    const std::string picture = "land_result_chat_" + std::to_string(GetParam().second);
    run.Then("picture", Do([&run, picture] { run.SavePicture(picture); }));
    // The form goes as the next deal or a refresh takes it away.
    run.Then("close", Until([](GameClientView& v)
                            {
                                v.Result()->Close();
                                return true;
                            }));
    run.Then("chat back", Until([](GameClientView& v)
                                { return !v.Result()->IsVisible() && ChatBox() && ChatBox()->IsVisible(); }));
    EXPECT_TRUE(run.Run());
}

// The chat box opened after the result form came up (the player's own choice, so it shows with
// the form): it stands clear of the form's buttons and tip in either layout, and 举报 takes its
// click.
TEST_P(ResultAndChat, AChatBoxOpenedOverTheResultLeavesItsButtonsAndTipClear)
{
    LandRun run(Desktop());
    SeatPlayersAndBegin(run);
    FreeSceneWhilePlaying(run);
    run.Then("game end", Do([&run] { EndGameTheOwnSeatWins(run); }));
    run.Then("result up", Until([](GameClientView& v) { return v.Result() && v.Result()->IsVisible(); }));
    const auto chatButton = [](GameClientView&) { return BarButton("TB_Chat", "TB_Chat_SMALL"); };
    run.Then("chat", land_run::ClickControl(run, chatButton));
    run.Then("chat shown", Until([](GameClientView&) { return ChatBox() && ChatBox()->IsVisible(); }));
    run.Then("nothing covered", Until([](GameClientView& v)
                                      {
                                          GVNControl* box = ChatBox()->Box();
                                          land_client::GameResult& result = *v.Result();
                                          EXPECT_TRUE(result.IsVisible()) << "the result form stays";
                                          for (GVNControl* c : {static_cast<GVNControl*>(&result.ReportButton()),
                                                                static_cast<GVNControl*>(&result.QuitButton()),
                                                                static_cast<GVNControl*>(&result.ContinueButton())})
                                          {
                                              EXPECT_FALSE(Meets(*box, *c))
                                                  << "the chat box at " << box->GetAbsX() << ", " << box->GetAbsY()
                                                  << " over a button at " << c->GetAbsX() << ", " << c->GetAbsY();
                                          }
                                          float x = 0, y = 0, w = 0, h = 0;
                                          result.GetTipRect(&x, &y, &w, &h);
                                          EXPECT_GT(w, 0.0f);
                                          const bool tipCovered = x < box->GetAbsX() + static_cast<float>(box->GetWidth()) &&
                                                                  box->GetAbsX() < x + w &&
                                                                  y < box->GetAbsY() + static_cast<float>(box->GetHeight()) &&
                                                                  box->GetAbsY() < y + h;
                                          EXPECT_FALSE(tipCovered) << "the tip at " << x << ", " << y;
                                          // The right seat's texts hide only where the box lies over them.
                                          UserForm& right = v.Table().GetUserForm(1);
                                          for (GVNLabel* label : {&right.NameLabel(), &right.LevelLabel()})
                                              EXPECT_EQ(label->IsVisible(), !Meets(*label, *box))
                                                  << "a label at " << label->GetAbsX() << ", " << label->GetAbsY()
                                                  << " with the chat box at " << box->GetAbsX() << ", " << box->GetAbsY();
                                          return true;
                                      }));
    run.Then("drawn", Until([n = 0](GameClientView&) mutable { return ++n > 2; }));
    // Put aside over the table's lower right, the box stands over the magic-emotion button there:
    // drawn after it (a higher layer) and taking its clicks.
    run.Then("chat box over the magic button", Do(
                                                   []
                                                   {
                                                       TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
                                                       GVNControl* magic = runtime && runtime->Magic() ? runtime->Magic()->OpenButton() : nullptr;
                                                       ASSERT_NE(magic, nullptr);
                                                       GVNControl* box = ChatBox()->Box();
                                                       if (magic->IsVisible() && Meets(*box, *magic))
                                                           EXPECT_GT(box->GetLayer(), magic->GetLayer())
                                                               << "the magic button at " << magic->GetAbsX() << ", "
                                                               << magic->GetAbsY() << " is drawn over the chat box";
                                                   }));
    const std::string picture = "land_result_chat_after_" + std::to_string(GetParam().second);
    run.Then("picture", Do([&run, picture] { run.SavePicture(picture); }));
    run.Then("report", land_run::ClickControl(run, [](GameClientView& v) -> GVNControl*
                                              { return v.Result() ? &v.Result()->ReportButton() : nullptr; }));
    run.Then("dialog", Until([](GameClientView&) { return Report() && Report()->IsVisible(); }));
    // Closed, the chat box goes back to its own place for the next hand.
    run.Then("chat closed", land_run::ClickControl(run, chatButton));
    run.Then("form closed", Until([](GameClientView& v)
                                  {
                                      v.Result()->Close();
                                      return true;
                                  }));
    run.Then("chat again", land_run::ClickControl(run, chatButton));
    run.Then("at its place", Until([](GameClientView& v)
                                   {
                                       if (!ChatBox()->IsVisible())
                                           return false;
                                       UserForm& right = v.Table().GetUserForm(1);
                                       EXPECT_FALSE(Meets(right.NameLabel(), *ChatBox()->Box()))
                                           << "the chat box stands at " << ChatBox()->Box()->GetAbsX() << ", "
                                           << ChatBox()->Box()->GetAbsY();
                                       EXPECT_TRUE(right.NameLabel().IsVisible());
                                       return true;
                                   }));
    EXPECT_TRUE(run.Run());
}

// The room's task records as the server writes them: the list with one task (play two games,
// reward 200 beans) and its progress (one game played).
std::string Gbk(const char* utf8)
{
    return platform::Utf8ToGbk(utf8).value_or("");
}

Bytes TaskList()
{
    const std::string texts[5] = {Gbk("新手任务"), Gbk("新手上路"), Gbk("完成2局游戏"),
                                  Gbk("再玩%d局"), Gbk("200豆")};
    Bytes body = {1, 0, 0, 0, static_cast<std::uint8_t>(texts[0].size()), static_cast<std::uint8_t>(texts[1].size()), 0,
                  static_cast<std::uint8_t>(texts[2].size()), static_cast<std::uint8_t>(texts[3].size()),
                  static_cast<std::uint8_t>(texts[4].size()), 0, 0};
    for (const std::string& t : texts)
        body.insert(body.end(), t.begin(), t.end());
    body.insert(body.end(), {3, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0}); // goal: games played, 2
    Bytes list = {1, 0, 1, 0, static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)};
    list.insert(list.end(), body.begin(), body.end());
    return list;
}

Bytes TaskProgress()
{
    return {10, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0};
}

TXR::Marquee* MarqueeStrip()
{
    TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
    return runtime && runtime->Match() ? runtime->Match()->MarqueeForm() : nullptr;
}

// The text the marquee strip shows now (empty when it shows nothing).
std::string MarqueeShows()
{
    TXR::Marquee* marquee = MarqueeStrip();
    if (!marquee || !marquee->IsVisible() || !marquee->Queue().IsBusy() || !marquee->Queue().View().item)
        return std::string();
    return marquee->Queue().View().item->text;
}

class TaskButtons : public OnDesktops
{
};

// 任务 in the title bar and in the button bar shows the task notice in the marquee strip: the
// running task's line once the room has handed the tasks over, "您当前没有任务信息." without any;
// the strip lies whole inside the view of either layout.
TEST_P(TaskButtons, ShowTheRunningTaskOrThatThereIsNone)
{
    struct Case
    {
        bool tasks;
        bool titleBar;
        const char* shown;
    };
    for (const Case& c : {Case{false, true, "您当前没有任务信息."}, Case{false, false, "您当前没有任务信息."},
                          Case{true, true, "任务:新手上路 局数(1/2) 奖励:200豆"},
                          Case{true, false, "任务:新手上路 局数(1/2) 奖励:200豆"}})
    {
        SCOPED_TRACE(testing::Message() << c.shown << (c.titleBar ? " title bar" : " button bar"));
        LandRun run(Desktop());
        land_run::SeatPlayers(run, USER_SEATED);
        if (c.tasks)
        {
            run.Room(TXR::IPC_MAIN_TASK, TXR::IPC_SUB_TASK_LIST, TaskList());
            run.Room(TXR::IPC_MAIN_TASK, TXR::IPC_SUB_TASK_PROGRESS, TaskProgress());
            // The line comes with the tasks and goes by once.
            run.Then("task line shown", Until([](GameClientView&) { return !MarqueeShows().empty(); }));
        }
        run.Then("nothing on show", Until([](GameClientView&) { return MarqueeShows().empty(); }));
        run.Then("任务", land_run::ClickControl(run, [&c](GameClientView&) -> GVNControl* {
                     if (c.titleBar)
                         return TXR::FrameRuntime::Peek()->TitleBar()->FindByName("TB_Task");
                     return BarButton("TB_Mission", "TB_Mission_Small");
                 }));
        const std::string expected = Gbk(c.shown);
        run.Then("the notice", Until([expected](GameClientView&) { return MarqueeShows() == expected; }));
        run.Then("the strip inside the view", Do([&run] {
                     const TXR::Marquee* strip = MarqueeStrip();
                     const int viewWidth = run.Engine()->GetIntState(ES_VIEW_WIDTH);
                     EXPECT_GE(strip->GetAbsX(), 0.0f);
                     EXPECT_LE(strip->GetAbsX() + static_cast<float>(strip->GetWidth()), static_cast<float>(viewWidth))
                         << "the strip's right end is cut in a view " << viewWidth << " wide";
                 }));
        run.Then("picture", Do([&run, &c] {
                     if (c.tasks && !c.titleBar)
                         run.SavePicture("land_task_notice_" + std::to_string(GetParam().second));
                 }));
        EXPECT_TRUE(run.Run());
    }
}

// The question a close asks ("您将强退出游戏…", the warning box) lies a layer below the marquee
// strip, and the player may drag it anywhere. Where it stands clear of the strip both show; dragged
// over the strip it stays whole in front: the strip stands aside, its line held, and brings the
// line back once the box is answered.
TEST_P(TaskButtons, TheStripStandsBehindTheQuestionBox)
{
    LandRun run(Desktop());
    land_run::SeatPlayers(run, USER_SEATED);
    run.Then("任务", land_run::ClickControl(run, [](GameClientView&) -> GVNControl* {
                 return TXR::FrameRuntime::Peek()->TitleBar()->FindByName("TB_Task");
             }));
    const std::string notice = Gbk("您当前没有任务信息.");
    run.Then("the notice", Until([notice](GameClientView&) { return MarqueeShows() == notice; }));
    run.Then("the question", Do([] {
                 TXR::FrameRuntime* frame = TXR::FrameRuntime::Peek();
                 frame->SetWarning(Gbk("亲爱的玩家，您将强退出游戏，系统机器人将帮你继续打牌，是否强退出游戏.").c_str(), 0, 0);
                 frame->ShowWarning();
             }));
    run.Then("drawn", Frames(2));
    run.Then("clear of each other", [notice](GameClientView&) {
                 EXPECT_FALSE(MarqueeStrip()->IsStandingAside()) << "the box in its place does not meet the strip";
                 EXPECT_EQ(MarqueeShows(), notice);
                 return true;
             });
    run.Then("dragged over the strip", Do([] {
                 const TXR::Marquee* strip = MarqueeStrip();
                 TXR::FrameRuntime::Peek()->Warning()->SetPosition(static_cast<int>(strip->GetAbsX()) + 40,
                                                                   static_cast<int>(strip->GetAbsY()) + 10);
             }));
    run.Then("drawn again", Frames(2));
    run.Then("behind the box", [](GameClientView&) {
                 TXR::Marquee* strip = MarqueeStrip();
                 EXPECT_TRUE(TXR::FrameRuntime::Peek()->IsWarningVisible());
                 EXPECT_TRUE(strip->IsStandingAside());
                 EXPECT_FALSE(strip->IsVisible()) << "the strip draws over the question";
                 return true;
             });
    run.Then("picture", Do([&run] { run.SavePicture("land_question_over_strip_" + std::to_string(GetParam().second)); }));
    run.Then("answered", Do([] { TXR::FrameRuntime::Peek()->HideWarning(); }));
    run.Then("the notice again", Until([notice](GameClientView&) { return MarqueeShows() == notice; }));
    EXPECT_TRUE(run.Run());
}

// The reward of a task finished with the hand, as the room sends it: task 1, 200 beans.
Bytes TaskReward()
{
    Bytes r = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    const Bytes item = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0};
    r.insert(r.end(), item.begin(), item.end());
    return r;
}

// The task line that a finished task brings with the result ("豆200,  完成任务,现在赠送") runs in the
// marquee strip at the top of the view and never crosses the result form's title ribbon (84 to
// 516 across, 6 to 62 down in the form's picture). The large table's form stands below the strip,
// so the line shows with it. The small table has no row free of the strip for the form: the strip
// stands aside while the form shows and brings the line, still whole, once 开始 closes the form.
TEST_P(TaskButtons, TheTaskLineWithTheResultLeavesItsTitleClear)
{
    const bool small = GetParam().first < 1280;
    LandRun run(Desktop());
    SeatPlayersAndBegin(run);
    FreeSceneWhilePlaying(run);
    run.Then("game end", Do([&run] { EndGameTheOwnSeatWins(run); }));
    run.Then("result up", Until([](GameClientView& v) { return v.Result() && v.Result()->IsVisible(); }));
    run.Then("reward", Do([&run] { run.Room(TXR::IPC_MAIN_TASK, TXR::IPC_SUB_TASK_REWARD, TaskReward()); }));
    const std::string line = Gbk("豆200,  完成任务,现在赠送");
    if (small)
        run.Then("line queued", Until([line](GameClientView&) {
                     const TXR::Marquee* strip = MarqueeStrip();
                     return strip && !strip->Queue().Tasks().empty() && strip->Queue().Tasks().back().text == line;
                 }));
    else
        run.Then("task line shown", Until([line](GameClientView&) { return MarqueeShows() == line; }));
    run.Then("drawn", Frames(2));
    run.Then("clear of the title", [small](GameClientView& v) {
                 TXR::Marquee* strip = MarqueeStrip();
                 land_client::GameResult* result = v.Result();
                 EXPECT_TRUE(strip && result && result->IsVisible());
                 if (!strip || !result)
                     return true;
                 EXPECT_EQ(strip->IsStandingAside(), small);
                 if (!strip->IsVisible())
                     return true;
                 const float sx = strip->GetAbsX(), sy = strip->GetAbsY();
                 const float sw = static_cast<float>(strip->GetWidth()), sh = static_cast<float>(strip->GetHeight());
                 const float tx = result->GetAbsX() + 84, ty = result->GetAbsY() + 6, tw = 432, th = 56;
                 EXPECT_FALSE(sx < tx + tw && tx < sx + sw && sy < ty + th && ty < sy + sh)
                     << "the strip at " << sx << "," << sy << " " << sw << "x" << sh << " runs over the title at " << tx
                     << "," << ty << " " << tw << "x" << th;
                 return true;
             });
    run.Then("picture", Do([&run] { run.SavePicture("land_task_line_result_" + std::to_string(GetParam().second)); }));
    if (small)
    {
        run.Then("start", land_run::ClickButton(run, GamePlayView::BtnStart));
        run.Then("result closed", Until([](GameClientView& v) { return !v.Result() || !v.Result()->IsVisible(); }));
        run.Then("the line after it", Until([line](GameClientView&) { return MarqueeShows() == line; }));
    }
    EXPECT_TRUE(run.Run());
}

INSTANTIATE_TEST_SUITE_P(Desktops, TaskButtons,
                         ::testing::Values(std::make_pair(1280, 800), std::make_pair(1024, 768)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

INSTANTIATE_TEST_SUITE_P(Desktops, ResultAndChat,
                         ::testing::Values(std::make_pair(1280, 800), std::make_pair(1024, 768)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

INSTANTIATE_TEST_SUITE_P(Desktops, MatchRoomSeatTexts,
                         ::testing::Values(std::make_pair(1280, 800), std::make_pair(1024, 768)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

INSTANTIATE_TEST_SUITE_P(Desktops, LeftSeatRows,
                         ::testing::Values(std::make_pair(1280, 800), std::make_pair(1024, 768)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

} // namespace
