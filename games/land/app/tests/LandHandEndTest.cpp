// The table at the end of a hand in the running land program, in both layouts: the last play's
// rocket still flying never covers 开始, the next deal starts without the last hand's effects, the
// own ready clock shows whole beside the result form, and the other seats' face-up cards and their
// card-count badges stay in their own areas, clear of the header and of a match room's open panel.
#include "games/land/app/tests/LandRun.h"

#include "frame/CGameApp.h"
#include "frame/FrameRecords.h"
#include "frame/FrameRuntime.h"
#include "frame/match/forms/MatchFrame.h"
#include "frame/match/forms/MatchPanels.h"
#include "frame/seats/AvataForms.h"
#include "frame/seats/CMagicEmotion.h"
#include "games/land/client/MyAni.h"
#include "games/land/logic/tests/CardText.h"
#include "games/land/resource/ResCenter.h"
#include "games/land/table/GamePlayView.h"
#include "gui/SpriteAnimation.h"
#include "room/userdata/UserData.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using land_client::GameClientView;
using land_client::MyAni;
using land_run::Bytes;
using land_run::LandRun;
using land_run::OnDesktops;
using land_run::SeatPlayers;
using land_run::Step;
using land_run::Do;
using land_run::Frames;
using land_run::Until;

// The play under way: the own chair is the landlord with 20 cards, chair `current` is to lead; the
// header shows the base score and the multiple.
void PlayScene(LandRun& run, WORD current, const char* rightHand = "3 4 5 6 7 8 9 10 J Q K A 2 3 4 5 6",
               int baseScore = 1, int multiple = 1)
{
    land::tagLandScenePlay s{};
    s.landlordChair = 0;
    s.multiple = static_cast<WORD>(multiple);
    s.baseScore = baseScore;
    s.tableChair = land::LAND_NO_CHAIR;
    s.currentChair = current;
    const std::vector<LandCard> own = landtest::Cards("3 3 4 4 6 6 7 7 9 9 10 10 Q Q K K 2 2 A A");
    std::copy(own.begin(), own.end(), s.cards[0]);
    const std::vector<LandCard> right = landtest::Cards(rightHand);
    std::copy(right.begin(), right.end(), s.cards[1]);
    s.cardCount[0] = 20;
    s.cardCount[1] = static_cast<BYTE>(right.size());
    s.cardCount[2] = 17;
    s.readyTime = 30;
    s.stepTime = 30;
    s.trusteeDelay = 3;
    Bytes body;
    ASSERT_TRUE(land::EncodeScene(land::LandScene{s}, body));
    run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_GAME_STATUS, {land::LAND_STATUS_PLAY, 0});
    run.Server(land::MAIN_FRAME, land::SUB_FRAME_SCENE, body);
}

void Played(LandRun& run, WORD chair, const char* cards, WORD next)
{
    land::tagLandOutCards r{};
    const std::vector<LandCard> c = landtest::Cards(cards);
    r.count = static_cast<BYTE>(c.size());
    std::copy(c.begin(), c.end(), r.cards);
    r.chair = chair;
    r.nextChair = next;
    Bytes body;
    ASSERT_TRUE(land::EncodeOutCards(r, body));
    run.Server(land::MAIN_GAME, land::LAND_S_OUT_CARDS, body);
}

// The hand ends with chair 1 out of cards (or, given `right`, with every seat still holding
// cards, as when a player leaves); the others show the cards they kept.
void GameEnd(LandRun& run, const char* own, const char* left, const char* right = "")
{
    land::tagLandGameEnd end{};
    end.score[0] = -2;
    end.score[1] = 1;
    end.score[2] = 1;
    end.resultSign[0] = -1;
    end.resultSign[1] = 1;
    end.resultSign[2] = 1;
    end.springTimes = 1;
    const std::vector<LandCard> mine = landtest::Cards(own);
    const std::vector<LandCard> theirs = landtest::Cards(left);
    const std::vector<LandCard> winner = landtest::Cards(right);
    end.remainCount[0] = static_cast<BYTE>(mine.size());
    end.remainCount[1] = static_cast<BYTE>(winner.size());
    end.remainCount[2] = static_cast<BYTE>(theirs.size());
    std::copy(mine.begin(), mine.end(), end.remainCards);
    std::copy(winner.begin(), winner.end(), end.remainCards + mine.size());
    std::copy(theirs.begin(), theirs.end(), end.remainCards + mine.size() + winner.size());
    Bytes body;
    ASSERT_TRUE(land::EncodeGameEnd(end, body));
    run.Server(land::MAIN_GAME, land::LAND_S_GAME_END, body);
}

// The texels of the scene as last drawn inside a view rectangle.
std::vector<DWORD> Texels(LandRun& run, int x, int y, int w, int h)
{
    std::vector<DWORD> out;
    auto* engine = static_cast<Skorv_Impl*>(run.Engine());
    std::vector<DWORD> screen;
    int sw = 0;
    int sh = 0;
    if (!engine || !engine->ReadScreen(screen, sw, sh))
        return out;
    const int top = y + run.Caption();
    for (int row = std::max(top, 0); row < std::min(top + h, sh); ++row)
        for (int col = std::max(x, 0); col < std::min(x + w, sw); ++col)
            out.push_back(screen[static_cast<std::size_t>(row) * sw + col]);
    return out;
}

class HandEndOnScreen : public OnDesktops
{
};

// A rocket ends the hand: the result form and 开始 come up while its flame still flies down and
// bursts over the button's place. The flame is drawn right above and right below 开始 during the
// flight, and 开始 is drawn the same at every moment of the flight as after it: the flame passes
// around it.
TEST_P(HandEndOnScreen, ARocketEndingTheHandNeverCoversTheStartButton)
{
    LandRun run(Desktop());
    SeatPlayers(run);
    PlayScene(run, 1, "sj bj");
    run.Then("scene", Until([](GameClientView& v) { return v.GetStatus() == land::LAND_STATUS_PLAY; }));
    run.Then("rocket and end", Do([&run]
                                  {
                                      Played(run, 1, "sj bj", 2);
                                      GameEnd(run, "3 3 4 4 6 6 7 7 9 9 10 10 Q Q K K 2 2 A A", "5 5 8 8 J J");
                                  }));
    int x = 0, y = 0, w = 0, h = 0;
    run.Then("start shown", Until([&](GameClientView& v)
                                  {
                                      GVNButton& start = v.Table().GetButton(GamePlayView::BtnStart);
                                      if (!start.IsVisible() || !v.Result() || !v.Result()->IsVisible())
                                          return false;
                                      x = static_cast<int>(start.GetAbsX());
                                      y = static_cast<int>(start.GetAbsY());
                                      w = start.GetWidth();
                                      h = start.GetHeight();
                                      return true;
                                  }));
    // Every second frame while the rocket flies (from the first frame drawn with 开始), then once
    // it has gone.
    run.Then("drawn", Frames(1));
    // The bands of the button's width just above and just below it.
    constexpr int kBand = 24;
    std::vector<std::vector<DWORD>> during;
    std::vector<std::vector<DWORD>> above;
    std::vector<std::vector<DWORD>> below;
    int flying = 0;
    run.Then("flight", Until([&, n = 0](GameClientView&) mutable
                             {
                                 if (MyAni::Instance()->Effects().empty())
                                     return true;
                                 ++flying;
                                 if (n++ % 2 == 0)
                                 {
                                     during.push_back(Texels(run, x, y, w, h));
                                     above.push_back(Texels(run, x, y - kBand, w, kBand));
                                     below.push_back(Texels(run, x, y + h, w, kBand));
                                 }
                                 return false;
                             }));
    run.Then("settled", Frames(3));
    std::vector<DWORD> after;
    std::vector<DWORD> afterAbove;
    std::vector<DWORD> afterBelow;
    run.Then("after", Do([&]
                         {
                             after = Texels(run, x, y, w, h);
                             afterAbove = Texels(run, x, y - kBand, w, kBand);
                             afterBelow = Texels(run, x, y + h, w, kBand);
                             run.SavePicture("land_rocket_after_" + std::to_string(GetParam().second));
                         }));
    EXPECT_TRUE(run.Run());
    EXPECT_GT(flying, 10) << "the rocket was still flying when the result came up";
    ASSERT_FALSE(after.empty());
    for (std::size_t k = 0; k < during.size(); ++k)
    {
        ASSERT_EQ(during[k].size(), after.size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < after.size(); ++i)
            changed += during[k][i] != after[i];
        EXPECT_EQ(changed, 0u) << "picture " << k << " of the flight: the rocket covers " << changed << " of the "
                               << after.size() << " pixels of 开始 at " << x << "," << y;
    }
    // Pictures of the flight with the flame in a band: none would mean it was not drawn at all.
    const auto flamed = [](const std::vector<std::vector<DWORD>>& pictures, const std::vector<DWORD>& settled)
    { return std::count_if(pictures.begin(), pictures.end(), [&](const auto& p) { return p != settled; }); };
    EXPECT_GT(flamed(above, afterAbove), 0) << "the flame never passed just above 开始";
    EXPECT_GT(flamed(below, afterBelow), 0) << "the flame never passed just below 开始";
}

struct Box
{
    int x = 0, y = 0, w = 0, h = 0;
};

bool Meets(const Box& a, const Box& b)
{
    return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
           b.y < a.y + a.h;
}

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << b.x << "," << b.y << " " << b.w << "x" << b.h;
}

Box Of(GVNControl& c)
{
    return {static_cast<int>(c.GetAbsX()), static_cast<int>(c.GetAbsY()), c.GetWidth(), c.GetHeight()};
}

Box StripBox(const BaseControl* strip)
{
    return strip && strip->m_count ? Box{strip->m_stripLeft, strip->m_stripTop, strip->m_stripWidth, strip->m_stripHeight}
                                   : Box{};
}

// A side seat's card-count badge where it is drawn (its picture's hot spot at the seat's badge
// point); nothing while the seat holds no cards.
Box CountBadge(GamePlayView& t, WORD seat)
{
    SkorvSprite* badge = ResCenter::Instance()->FindSprite("Spr_CardCount");
    if (!badge || t.m_handCount[seat] == 0)
        return {};
    int x = 0;
    int y = 0;
    t.GetHandCountPos(seat, &x, &y);
    float hotX = 0;
    float hotY = 0;
    badge->GetAnchor(&hotX, &hotY);
    return {x - static_cast<int>(hotX), y - static_cast<int>(hotY), static_cast<int>(badge->GetWidth()),
            static_cast<int>(badge->GetHeight())};
}

// A line of the table's header: its label at the layout's point, then the value's digits.
Box HeaderLine(const char* place, const char* label, int value)
{
    ResCenter* res = ResCenter::Instance();
    SkorvSprite* picture = res->FindSprite(label);
    SpriteAnimation* digits = res->FindAnimation("Ani_BaseScoreNum");
    if (!picture || !digits)
        return {};
    int x = 0;
    int y = 0;
    EXPECT_TRUE(res->GetPos(place, &x, &y)) << place;
    const auto width = static_cast<int>(picture->GetWidth() + digits->GetWidth() * static_cast<float>(std::to_string(value).size()));
    return {x, y, width, static_cast<int>(picture->GetHeight())};
}

// The table's 斗地主 logo at the layout's point, the size of its picture.
Box Logo(bool small)
{
    ResCenter* res = ResCenter::Instance();
    Skorv* engine = Skorv_Impl::Instance();
    const EngineTexture title = res->FindTexture(small ? "Img_SmallTitle" : "Img_BigTitle");
    int x = 0;
    int y = 0;
    if (!engine || !title || !res->GetPos("TitleImg", &x, &y))
        return {};
    return {x, y, engine->GetTextureWidth(title, true), engine->GetTextureHeight(title, true)};
}

// The own clock's background where it is drawn.
Box OwnClock(GameClientView& v)
{
    ClockDisplay* clock = v.Table().GetClock();
    if (!clock)
        return {};
    int x = 0;
    int y = 0;
    v.Table().GetClockPos(0, &x, &y);
    return {static_cast<int>(static_cast<float>(x) - clock->m_x), static_cast<int>(static_cast<float>(y) - clock->m_y),
            static_cast<int>(clock->m_backWidth), static_cast<int>(clock->m_backHeight)};
}

// The texels of the clock's background picture that are drawn (alpha at least one half).
int OpaqueClockTexels()
{
    SkorvSprite* back = ResCenter::Instance()->FindSprite("Spr_ClockBack");
    Skorv* engine = Skorv_Impl::Instance();
    if (!back || !engine || !back->GetTexture())
        return 0;
    float sx = 0, sy = 0, sw = 0, sh = 0;
    back->GetSourceRect(&sx, &sy, &sw, &sh);
    const EngineTexture tex = back->GetTexture();
    const int stride = engine->GetTextureWidth(tex, false);
    const DWORD* texels = engine->LockTexture(tex, true);
    if (!texels)
        return 0;
    int n = 0;
    for (int y = static_cast<int>(sy); y < static_cast<int>(sy + sh); ++y)
        for (int x = static_cast<int>(sx); x < static_cast<int>(sx + sw); ++x)
            n += (texels[static_cast<std::size_t>(y) * stride + x] >> 24) >= 0x80 ? 1 : 0;
    engine->UnlockTexture(tex);
    return n;
}

// At the end of a hand the own ready clock is drawn whole where the player sees it: taking it
// away from the picture changes as many pixels as its background picture has, so nothing drawn
// above it (the own avatar form, which shows again between hands, or a frame form) hides any of
// it.
TEST_P(HandEndOnScreen, TheReadyClockIsDrawnWholeAtTheHandEnd)
{
    LandRun run(Desktop());
    SeatPlayers(run);
    PlayScene(run, 1);
    run.Then("scene", Until([](GameClientView& v) { return v.GetStatus() == land::LAND_STATUS_PLAY; }));
    run.Then("end", Do([&run] { GameEnd(run, "3 3 4 4 6 6 7 7 9 9 10 10 Q Q K K 2 2 A A", "5 5 8 8 J J"); }));
    Box clock;
    run.Then("ready clock", Until([&clock](GameClientView& v)
                                  {
                                      GamePlayView& t = v.Table();
                                      if (!v.Result() || !v.Result()->IsVisible() || !t.GetClock() ||
                                          !t.GetClock()->m_running || t.m_currentSeat != 0)
                                          return false;
                                      clock = OwnClock(v);
                                      return true;
                                  }));
    run.Then("drawn", Frames(2));
    std::vector<DWORD> with;
    std::vector<DWORD> without;
    int opaque = 0;
    run.Then("with the clock", Do([&]
                                  {
                                      with = Texels(run, clock.x, clock.y, clock.w, clock.h);
                                      opaque = OpaqueClockTexels();
                                  }));
    run.Then("clock away", [](GameClientView& v)
             {
                 v.Table().GetClock()->m_running = 0;
                 return true;
             });
    run.Then("drawn without", Frames(2));
    run.Then("without the clock", Do([&] { without = Texels(run, clock.x, clock.y, clock.w, clock.h); }));
    run.Then("clock back", [](GameClientView& v)
             {
                 v.Table().GetClock()->m_running = 1;
                 return true;
             });
    EXPECT_TRUE(run.Run());
    ASSERT_GT(opaque, 0) << "the clock has a background picture";
    ASSERT_EQ(with.size(), without.size());
    ASSERT_FALSE(with.empty()) << "the clock at " << clock << " lies in the window";
    int shown = 0;
    for (std::size_t i = 0; i < with.size(); ++i)
        shown += with[i] != without[i] ? 1 : 0;
    // A few of its pixels may happen to match the table under them.
    EXPECT_GE(shown * 10, opaque * 9) << "the clock at " << clock << " shows " << shown << " of its " << opaque
                                      << " pixels";
}

// The hand ends with every seat still holding cards (the own seat, the landlord, and the left one
// 20), the side seats' shown face up from one card to twenty, the header showing a base score of
// three digits and a multiple of two: the ready clock counts under the result form and shows
// whole, clear of the hand and the buttons; each side seat's face-up cards and its card-count
// badge stay in the view and clear of the result form, which stays until 开始, of the 斗地主 logo,
// of every seat's avatar form shown, of the own hand, clock, buttons, of the header's base score
// and multiple lines and of the other side's cards and badge.
TEST_P(HandEndOnScreen, TheReadyClockAndTheFaceUpHandsStayClearOfEachOther)
{
    LandRun run(Desktop());
    SeatPlayers(run);
    PlayScene(run, 1, "3 4 5 6 7 8 9 10 J Q K A 2 3 4 5 6", 200, 48);
    const char* const twenty = "3 3 4 4 6 6 7 7 9 9 10 10 Q Q K K 2 2 A A";
    run.Then("scene", Until([](GameClientView& v) { return v.GetStatus() == land::LAND_STATUS_PLAY; }));
    run.Then("end", Do([&run, twenty] { GameEnd(run, twenty, twenty, "3 5 7 9 J K"); }));
    run.Then("result", Until([](GameClientView& v)
                             {
                                 return v.Result() && v.Result()->IsVisible() &&
                                        v.Table().GetButton(GamePlayView::BtnStart).IsVisible();
                             }));
    run.Then("checked", Until([this, twenty](GameClientView& v)
                              {
                                  GamePlayView& t = v.Table();
                                  const int viewW = GetParam().first >= 1280 ? 1024 : 800;
                                  const int viewH = GetParam().first >= 1280 ? 736 : 600;
                                  const Box view{0, 0, viewW, viewH};
                                  const Box clock = OwnClock(v);
                                  const Box result = Of(*v.Result());
                                  const Box hand = StripBox(t.GetHandStrip(0));
                                  EXPECT_TRUE(t.GetClock() && t.GetClock()->m_running && t.m_currentSeat == 0)
                                      << "the ready clock counts on the own seat";
                                  EXPECT_EQ(t.GetHandStrip(0)->m_count, 20);
                                  EXPECT_FALSE(Meets(clock, result)) << "the result form at " << result
                                                                     << " covers the clock at " << clock;
                                  EXPECT_FALSE(Meets(clock, hand)) << "the clock at " << clock << " over the hand at " << hand;
                                  std::vector<std::pair<std::string, Box>> own = {{"the own hand", hand}, {"the own clock", clock}};
                                  for (const GamePlayView::Button b :
                                       {GamePlayView::BtnStart, GamePlayView::BtnCountSort, GamePlayView::BtnLastTurn,
                                        GamePlayView::BtnAutoPlayOn})
                                  {
                                      GVNButton& button = t.GetButton(b);
                                      own.emplace_back("button " + std::to_string(b), Of(button));
                                      EXPECT_FALSE(Meets(clock, Of(button)))
                                          << "the clock at " << clock << " meets button " << b << " at " << Of(button);
                                  }
                                  TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
                                  if (GVNControl* magic = runtime && runtime->Magic() ? runtime->Magic()->OpenButton() : nullptr)
                                      own.emplace_back("the magic-emotion button", Of(*magic));
                                  own.emplace_back("the result form", result);
                                  const Box logo = Logo(GetParam().first < 1280);
                                  EXPECT_GT(logo.w, 0) << "the logo's picture";
                                  own.emplace_back("the logo", logo);
                                  EXPECT_EQ(t.m_shownBaseScore, 200);
                                  EXPECT_EQ(t.ShownMultiple(), 48);
                                  own.emplace_back("the base score line", HeaderLine("BaseScore", "Spr_BaseScore", t.m_shownBaseScore));
                                  own.emplace_back("the multiple line", HeaderLine("ScoreTime", "Spr_Times", t.ShownMultiple()));
                                  auto* avatars = gApp ? dynamic_cast<TXR::AvataForms*>(gApp->GetFrameObject(TXR::FRAME_OBJ_AVATARS))
                                                       : nullptr;
                                  EXPECT_NE(avatars, nullptr);
                                  for (int seat = 0; avatars && seat < 3; ++seat)
                                      if (GVNControl* form = avatars->Form(seat); form && form->IsVisible())
                                          own.emplace_back("the avatar form of seat " + std::to_string(seat), Of(*form));
                                  std::vector<BYTE> cards;
                                  for (const LandCard c : landtest::Cards(twenty))
                                      cards.push_back(c);
                                  for (BYTE n = 1; n <= 20; ++n)
                                  {
                                      for (WORD seat = 1; seat < 3; ++seat)
                                          t.SetSeatHand(cards.data(), seat, n);
                                      // Each card shows its rank, which fills about the top quarter and
                                      // a third of the width of its face.
                                      for (WORD seat = 1; seat < 3; ++seat)
                                      {
                                          const CardControlFrm& strip = *t.GetHandStrip(seat);
                                          SCOPED_TRACE(testing::Message() << "seat " << seat << ", " << int(n) << " cards");
                                          if (strip.LineCount() > 1)
                                              EXPECT_GE(strip.LineStepUsed() * 10, strip.m_cardWidth * 3)
                                                  << "columns " << strip.LineStepUsed() << " apart cover the ranks";
                                          if (n > 1 && strip.m_perLine != 1)
                                              EXPECT_GE(strip.m_stepY * 25, strip.m_cardHeight * 6)
                                                  << "cards " << strip.m_stepY << " apart in a column cover the ranks";
                                      }
                                      const std::pair<std::string, Box> shown[] = {
                                          {"the right seat's face-up cards", StripBox(t.GetHandStrip(1))},
                                          {"the right seat's card count", CountBadge(t, 1)},
                                          {"the left seat's face-up cards", StripBox(t.GetHandStrip(2))},
                                          {"the left seat's card count", CountBadge(t, 2)}};
                                      for (std::size_t i = 0; i < std::size(shown); ++i)
                                      {
                                          const auto& [name, side] = shown[i];
                                          SCOPED_TRACE(testing::Message() << int(n) << " cards: " << name << " at " << side);
                                          EXPECT_GT(side.w, 0) << "not drawn";
                                          EXPECT_TRUE(side.x >= 0 && side.y >= 0 && side.x + side.w <= view.w &&
                                                      side.y + side.h <= view.h)
                                              << "out of the view";
                                          for (const auto& [what, box] : own)
                                              EXPECT_FALSE(Meets(side, box)) << "over " << what << " at " << box;
                                          for (std::size_t k = i + 1; k < std::size(shown); ++k)
                                              EXPECT_FALSE(Meets(side, shown[k].second))
                                                  << "over " << shown[k].first << " at " << shown[k].second;
                                      }
                                  }
                                  for (WORD seat = 1; seat < 3; ++seat)
                                      t.SetSeatHand(cards.data(), seat, 20);
                                  return true;
                              }));
    run.Then("drawn", Frames(2));
    run.Then("picture", Do([&run, this] { run.SavePicture("land_hand_end_" + std::to_string(GetParam().second)); }));
    EXPECT_TRUE(run.Run());
}

// The match room's side panel, when the frame made one.
TXR::TabFormUI* MatchTab()
{
    TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
    return runtime && runtime->Match() ? runtime->Match()->Tab() : nullptr;
}

// A match room whose player opened the side panel during the hand: when the hand ends with both
// side seats holding cards, neither the open panel nor, closed, its open button at the left edge
// lies over their face-up cards or card-count badges. On the large table they stand below the
// panel, which stays open; on the small one, where the left seat's cards take the panel's place
// beside the result form, the panel slides out and leaves its open button.
TEST_P(HandEndOnScreen, TheOpenMatchPanelLeavesTheFaceUpHandsShown)
{
    LandRun run(Desktop());
    SeatMatchPlayers(run);
    const char* const twenty = "3 3 4 4 6 6 7 7 9 9 10 10 Q Q K K 2 2 A A";
    run.Then("the panel goes out", Until([](GameClientView&)
                                         {
                                             TXR::TabFormUI* tab = MatchTab();
                                             return tab && tab->Slide().IsCollapsed() && tab->Slide().IsOpenButtonVisible();
                                         }));
    run.Then("open", land_run::ClickControl(run, [](GameClientView&) { return MatchTab()->FindByName("OpenBtn"); }));
    run.Then("slid in", Until([](GameClientView&) { return MatchTab()->Slide().GetMotion() == TXR::TabSlide::Motion::SlidIn; }));
    // The panel where it stands open: the form and its close button.
    Box panel;
    run.Then("panel", Do([&panel]
                         {
                             TXR::TabFormUI* tab = MatchTab();
                             GVNControl* close = tab->FindByName("CloseBtn");
                             ASSERT_NE(close, nullptr);
                             const Box form = Of(*tab);
                             const Box button = Of(*close);
                             panel = {std::min(form.x, button.x), std::min(form.y, button.y),
                                      std::max(form.x + form.w, button.x + button.w) - std::min(form.x, button.x),
                                      std::max(form.y + form.h, button.y + button.h) - std::min(form.y, button.y)};
                         }));
    run.Then("play", Do([&run] { PlayScene(run, 1); }));
    run.Then("scene", Until([](GameClientView& v) { return v.GetStatus() == land::LAND_STATUS_PLAY; }));
    run.Then("end", Do([&run, twenty] { GameEnd(run, twenty, twenty, "3 5 7 9 J K"); }));
    run.Then("result", Until([](GameClientView& v) { return v.Result() && v.Result()->IsVisible(); }));
    run.Then("panel at rest", Until([](GameClientView&)
                                    {
                                        const TXR::TabSlide::Motion m = MatchTab()->Slide().GetMotion();
                                        return m != TXR::TabSlide::Motion::SlidingIn && m != TXR::TabSlide::Motion::SlidingOut;
                                    }));
    run.Then("drawn", Frames(2));
    run.Then("checked", Until([&panel](GameClientView& v)
                              {
                                  GamePlayView& t = v.Table();
                                  TXR::TabFormUI* tab = MatchTab();
                                  const bool open = !tab->Slide().IsCollapsed();
                                  EXPECT_GT(panel.w, 200) << "the open panel at " << panel;
                                  if (GetParam().first >= 1280)
                                      EXPECT_TRUE(open) << "the large table has room below the open panel";
                                  GVNControl* handle = tab->FindByName("OpenBtn");
                                  EXPECT_NE(handle, nullptr);
                                  if (!handle)
                                      return true;
                                  EXPECT_EQ(handle->IsVisible(), !open);
                                  const Box cover = open ? panel : Of(*handle);
                                  const char* const what = open ? "the open panel" : "the panel's open button";
                                  const std::pair<std::string, Box> shown[] = {
                                      {"the right seat's face-up cards", StripBox(t.GetHandStrip(1))},
                                      {"the right seat's card count", CountBadge(t, 1)},
                                      {"the left seat's face-up cards", StripBox(t.GetHandStrip(2))},
                                      {"the left seat's card count", CountBadge(t, 2)}};
                                  for (const auto& [name, box] : shown)
                                  {
                                      EXPECT_GT(box.w, 0) << name << " not drawn";
                                      EXPECT_FALSE(Meets(box, cover)) << what << " at " << cover << " lies over " << name << " at " << box;
                                  }
                                  return true;
                              }));
    run.Then("picture", Do([&run] { run.SavePicture("land_match_hand_end_" + std::to_string(GetParam().second)); }));
    EXPECT_TRUE(run.Run());
}

// A lost preliminary hand in a match room whose player had the side panel open, the left player
// out of cards (nothing of his to make room for): the hand's result, the end of the table ("本局
// 结束", score, count, rank) and the wait for the next table ("请稍候，正在为您分配座位…") come one
// after the other, and none of them lies over another's content: the result's names stand clear
// of the open panel or its open button, the end of the table takes the result's place, and the
// wait comes once the end's OK is pressed, clear of the panel too.
class MatchBoxesOnScreen : public OnDesktops
{
};

TEST_P(MatchBoxesOnScreen, TheResultTheTablesEndAndTheWaitComeOneAfterTheOther)
{
    LandRun run(Desktop());
    SeatMatchPlayers(run);
    // The preliminary stage: the wait for the next table follows a hand's end.
    Bytes state(TXR::kMatchStateSize, 0);
    state[3] = 2; // the second game
    state[5] = 1; // base score 1
    run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_MATCH_STATE, state);
    run.Then("the panel goes out", Until([](GameClientView&)
                                         {
                                             TXR::TabFormUI* tab = MatchTab();
                                             return tab && tab->Slide().IsCollapsed() && tab->Slide().IsOpenButtonVisible();
                                         }));
    run.Then("open", land_run::ClickControl(run, [](GameClientView&) { return MatchTab()->FindByName("OpenBtn"); }));
    run.Then("slid in", Until([](GameClientView&) { return MatchTab()->Slide().GetMotion() == TXR::TabSlide::Motion::SlidIn; }));
    run.Then("play", Do([&run] { PlayScene(run, 1); }));
    run.Then("scene", Until([](GameClientView& v) { return v.GetStatus() == land::LAND_STATUS_PLAY; }));
    // The own seat loses; the left player went out, the right one keeps six cards.
    run.Then("end", Do([&run] { GameEnd(run, "3 3 4 4 6 6 7 7 9 9 10 10 Q Q K K 2 2 A A", "", "3 5 7 9 J K"); }));
    run.Then("result", Until([](GameClientView& v) { return v.Result() && v.Result()->IsVisible(); }));
    const auto atRest = [](GameClientView&)
    {
        const TXR::TabSlide::Motion m = MatchTab()->Slide().GetMotion();
        return m != TXR::TabSlide::Motion::SlidingIn && m != TXR::TabSlide::Motion::SlidingOut;
    };
    // What the panel covers now: the open form with its close button, or only its open button.
    const auto panelCover = []
    {
        TXR::TabFormUI* tab = MatchTab();
        if (tab->Slide().IsCollapsed())
        {
            GVNControl* handle = tab->FindByName("OpenBtn");
            return handle && handle->IsVisible() ? Of(*handle) : Box{};
        }
        int right = 0, top = 0, bottom = 0;
        EXPECT_TRUE(TXR::FrameRuntime::Peek()->Match()->OpenTabBox(right, top, bottom));
        return Box{0, top, right, bottom - top};
    };
    const auto panels = [] { return TXR::FrameRuntime::Peek()->Match(); };
    using Kind = TXR::MatchPanelUI::Kind;
    run.Then("panel at rest", Until(atRest));
    run.Then("drawn", Frames(2));
    run.Then("names clear", Until([&](GameClientView& v)
                                  {
                                      Box names;
                                      v.Result()->GetNamesBox(&names.x, &names.y, &names.w, &names.h);
                                      EXPECT_GT(names.w, 0);
                                      const Box cover = panelCover();
                                      EXPECT_FALSE(Meets(names, cover))
                                          << "the match panel at " << cover << " lies over the result's names at " << names;
                                      return true;
                                  }));
    run.Then("picture", Do([&run] { run.SavePicture("land_match_result_" + std::to_string(GetParam().first)); }));

    // The match ends the table (count 6), and stands the player up for his next one.
    run.Then("table's end", Do([&run]
                               {
                                   run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_MATCH_END, {1, 6, 0});
                                   run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_STATE,
                                            frame_test::StateRecord(10, USER_FREE));
                               }));
    run.Then("end shown", Until([&](GameClientView&) { return panels()->Panel(Kind::End)->IsVisible(); }));
    run.Then("drawn at the end", Frames(2));
    run.Then("one box", Until([&](GameClientView& v)
                              {
                                  EXPECT_FALSE(v.Result()->IsVisible()) << "the result stays under the table's end";
                                  EXPECT_FALSE(panels()->Panel(Kind::Wait)->IsVisible()) << "the wait shows with the table's end";
                                  const Box end = Of(*panels()->Panel(Kind::End));
                                  EXPECT_FALSE(Meets(end, panelCover())) << "the table's end at " << end;
                                  return true;
                              }));
    run.Then("end picture", Do([&run] { run.SavePicture("land_match_table_end_" + std::to_string(GetParam().first)); }));
    run.Then("ok", land_run::ClickControl(run, [&](GameClientView&) { return panels()->Panel(Kind::End)->FindByName("MATCH_OK"); }));
    run.Then("wait shown", Until([&](GameClientView&) { return panels()->Panel(Kind::Wait)->IsVisible(); }));
    run.Then("the wait alone", Until([&](GameClientView& v)
                                     {
                                         EXPECT_FALSE(panels()->Panel(Kind::End)->IsVisible());
                                         EXPECT_FALSE(v.Result()->IsVisible());
                                         const Box wait = Of(*panels()->Panel(Kind::Wait));
                                         EXPECT_FALSE(Meets(wait, panelCover())) << "the wait at " << wait;
                                         return true;
                                     }));
    run.Then("drawn with the wait", Frames(2));
    run.Then("wait picture", Do([&run] { run.SavePicture("land_match_wait_" + std::to_string(GetParam().first)); }));
    EXPECT_TRUE(run.Run());
}

INSTANTIATE_TEST_SUITE_P(Desktops, MatchBoxesOnScreen,
                         ::testing::Values(std::make_pair(1280, 800), std::make_pair(1024, 768), std::make_pair(1366, 768)),
                         [](const auto& info) { return std::to_string(info.param.first) + "x" + std::to_string(info.param.second); });

INSTANTIATE_TEST_SUITE_P(Desktops, HandEndOnScreen,
                         ::testing::Values(std::make_pair(1280, 800), std::make_pair(1024, 768)),
                         [](const auto& info) { return std::to_string(info.param.first) + "x" + std::to_string(info.param.second); });

} // namespace
