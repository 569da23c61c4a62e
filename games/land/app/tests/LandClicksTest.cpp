// The running land program played with the mouse: SDL mouse events under the dummy video driver
// reach the engine's platform backend, and every table button pressed in its phase sends its
// record on the channel; the force-quit box takes its clicks too.
#include "games/land/app/tests/LandRun.h"

#include "frame/CWaringForm.h"
#include "frame/FrameRecords.h"
#include "frame/FrameRuntime.h"
#include "frame/seats/CMagicEmotion.h"
#include "frame/CTitleBar.h"
#include "games/land/logic/tests/CardText.h"
#include "games/land/table/GamePlayView.h"
#include "room/userdata/UserData.h"
#include "widgets/GVNWinContainer.h"

#include <algorithm>

namespace
{

using land_client::GameClientView;
using land_run::Bytes;
using land_run::LandRun;
using land_run::OnDesktops;
using land_run::SeatPlayers;
using land_run::Step;
using land_run::Do;
using land_run::Frames;
using land_run::Until;

// Long enough that no turn runs out while a test clicks. The test of the call time-out sets its
// own, shorter time.
constexpr BYTE kStepSeconds = 30;

// Puts the program into a phase without playing up to it. The status record goes first, as the
// phases have scene records of different shapes. The body is encoded before either is sent: if
// that fails, ASSERT_TRUE leaves with the program untouched.
void Scene(LandRun& run, BYTE status, const land::LandScene& scene)
{
    Bytes body;
    ASSERT_TRUE(land::EncodeScene(scene, body));
    run.Server(land::MAIN_FRAME, TXR::SUB_FRAME_GAME_STATUS, {status, 0});
    run.Server(land::MAIN_FRAME, land::SUB_FRAME_SCENE, body);
}

// A template, because the call, double and play scenes and the deal record are different types
// that share the cards[chair] rows. The own text must not name more cards than a row holds, as the
// copy does not check.
template <typename Record> void Hands(Record& r, const char* own)
{
    const std::vector<LandCard> cards = landtest::Cards(own);
    std::copy(cards.begin(), cards.end(), r.cards[0]);
    // Both other chairs get the same 17 cards. The tests look at the own hand alone, so these need
    // not make up a real pack.
    const std::vector<LandCard> others = landtest::Cards("3 4 5 6 7 8 9 10 J Q K A 2 3 4 5 6");
    std::copy(others.begin(), others.end(), r.cards[1]);
    std::copy(others.begin(), others.end(), r.cards[2]);
}

// Seventeen cards, a hand before the bottom cards are added. It holds singles above 3, so 提示 finds
// an answer to the single 3 that PlayScene puts on the table.
constexpr const char* kOwnHand = "3 3 3 4 5 6 7 8 9 10 J Q K A 2 2 sj";

// The braces set the fields not named here to zero, so trustee and similar marks start off; the
// other scenes rely on the same.
land::tagLandSceneFree FreeScene()
{
    land::tagLandSceneFree s{};
    s.baseScore = 1;
    s.readyTime = 30;
    s.stepTime = kStepSeconds;
    s.trusteeDelay = 3;
    return s;
}

// It is the own seat's turn to call and nobody has called yet: 255 is also the byte that 不叫 sends,
// so as the highest call it leaves 1分, 2分 and 3分 open.
land::tagLandSceneCall CallScene()
{
    land::tagLandSceneCall s{};
    s.highest = 255;
    s.baseScore = 1;
    s.currentChair = 0;
    Hands(s, kOwnHand);
    s.readyTime = 30;
    s.stepTime = kStepSeconds;
    s.trusteeDelay = 3;
    return s;
}

// The own chair acts in both uses. With landlord 1 it is a farmer and may kick; with landlord 0
// and farmerDoubled 1 it is the landlord answering chair 1, and may pull.
land::tagLandSceneDouble DoubleScene(WORD landlord, BYTE farmerDoubled)
{
    land::tagLandSceneDouble s{};
    s.landlordChair = landlord;
    s.baseScore = 1;
    s.currentChair = 0;
    s.doubled[1] = farmerDoubled;
    Hands(s, kOwnHand);
    // The counts are 17 for the landlord as well: Hands fills 17 cards a chair, and a larger count
    // would take in cards that were not set.
    s.cardCount[0] = 17;
    s.cardCount[1] = 17;
    s.cardCount[2] = 17;
    s.readyTime = 30;
    s.stepTime = kStepSeconds;
    s.trusteeDelay = 3;
    return s;
}

// The own chair is the landlord; `current` acts; `tableChair` has a single 3 on the table (the own
// chair: the player leads).
land::tagLandScenePlay PlayScene(WORD current, WORD tableChair)
{
    // PlayScene(0, 0) has the player lead, PlayScene(0, 1) has him follow chair 1's single 3, and
    // PlayScene(1, 1) has him watch while chair 1 acts.
    land::tagLandScenePlay s{};
    s.landlordChair = 0;
    s.multiple = 1;
    s.baseScore = 1;
    s.tableChair = tableChair;
    s.currentChair = current;
    Hands(s, kOwnHand);
    s.cardCount[0] = 17;
    s.cardCount[1] = 17;
    s.cardCount[2] = 17;
    if (tableChair != 0)
    {
        // Set only when another chair owns the table. With tableChair 0 the count stays zero from
        // the braces above, and there is nothing to beat.
        s.tableCount = 1;
        s.tableCards[0] = landtest::Cards("3")[0];
    }
    s.readyTime = 30;
    s.stepTime = kStepSeconds;
    s.trusteeDelay = 3;
    return s;
}

// How many cards of the own hand stand raised.
BYTE Raised(GameClientView& view)
{
    // Room for the largest hand, the landlord's 20. The cards themselves are dropped; the callers
    // want the number.
    BYTE cards[20];
    return view.Table().GetHandStrip(0)->GetRaisedCards(cards, sizeof cards);
}

// The whole body is compared, whatever its length: a call is one byte, a trustee record four. The
// body is captured by value, since the step runs long after this function has returned.
Step ExpectByte(LandRun& run, WORD sub, Bytes body)
{
    return land_run::ExpectSent(run, land::MAIN_GAME, sub, [body](const Bytes& got) { EXPECT_EQ(got, body); });
}

// Both layouts: the large one on a 1280 x 800 desktop, the small one on 1024 x 768.
class LandClicksOnScreen : public OnDesktops
{
};

// The steps are queued first and carried out in order by Run at the end. Scenes sent inside Do
// therefore arrive between the clicks, while a scene sent directly, like the first one, is there
// before any step. A new scene comes before each group of buttons, so one phase does not depend on
// how the last one ended.
TEST_P(LandClicksOnScreen, EveryTableButtonSendsItsRecordWhenClicked)
{
    LandRun run(Desktop());
    SeatPlayers(run, USER_SEATED);
    Scene(run, land::LAND_STATUS_FREE, FreeScene());

    // 开始: the ready signal.
    run.Then("start", land_run::ClickButton(run, GamePlayView::BtnStart));
    // Sent on the frame's main number and not the game's, which is why ExpectByte does not serve
    // here.
    run.Then("ready sent", land_run::ExpectSent(run, land::MAIN_FRAME, land::SUB_FRAME_READY));

    // 1分, 2分, 3分 and 不叫, each in a call scene of its own.
    struct Call
    {
        // The button to press and the byte that its record must carry; 不叫 goes out as 255.
        GamePlayView::Button button;
        BYTE score;
    };
    for (const Call c : {Call{GamePlayView::BtnCallLand0, 1}, Call{GamePlayView::BtnCallLand1, 2},
                         Call{GamePlayView::BtnCallLand2, 3}, Call{GamePlayView::BtnNotCall, 255}})
    {
        // The scene is sent anew for each call, since a call made uses up the turn and takes the
        // buttons away.
        run.Then("call scene", Do([&run] { Scene(run, land::LAND_STATUS_CALL, CallScene()); }));
        run.Then("call button", land_run::ClickButton(run, c.button));
        run.Then("call sent", ExpectByte(run, land::LAND_C_CALL, {c.score}));
    }

    // 踢/不踢 as a farmer, 拉/不拉 as the landlord after a farmer kicked.
    struct Double
    {
        // The first two fields go to DoubleScene and decide which pair of buttons appears; the
        // last is the expected byte, 1 for doubling and 0 for declining.
        WORD landlord;
        BYTE farmerDoubled;
        GamePlayView::Button button;
        BYTE doubled;
    };
    for (const Double d : {Double{1, 0, GamePlayView::BtnKick, 1}, Double{1, 0, GamePlayView::BtnNotKick, 0},
                           Double{0, 1, GamePlayView::BtnPull, 1}, Double{0, 1, GamePlayView::BtnNotPull, 0}})
    {
        // d is captured by value because the loop is over by the time Run carries the step out.
        run.Then("double scene", Do([&run, d] { Scene(run, land::LAND_STATUS_DOUBLE, DoubleScene(d.landlord, d.farmerDoubled)); }));
        run.Then("double button", land_run::ClickButton(run, d.button));
        run.Then("double sent", ExpectByte(run, land::LAND_C_DOUBLE, {d.doubled}));
    }

    // 不出 on another seat's single 3.
    run.Then("follow scene", Do([&run] { Scene(run, land::LAND_STATUS_PLAY, PlayScene(0, 1)); }));
    // 不出 needs another chair's cards on the table, which PlayScene(0, 1) provides; a player who
    // leads has nothing to pass on.
    run.Then("pass", land_run::ClickButton(run, GamePlayView::BtnPass));
    run.Then("pass sent", land_run::ExpectSent(run, land::MAIN_GAME, land::LAND_C_PASS));

    // 提示 raises a play that beats it, 出牌 sends it.
    run.Then("follow scene again", Do([&run] { Scene(run, land::LAND_STATUS_PLAY, PlayScene(0, 1)); }));
    run.Then("prompt", land_run::ClickButton(run, GamePlayView::BtnPrompt));
    // Waits for the hint to raise its cards, as 出牌 plays what stands raised at the time of the
    // press.
    run.Then("hint raised", Until([](GameClientView& v) { return Raised(v) > 0; }));
    run.Then("out", land_run::ClickButton(run, GamePlayView::BtnOutCard));
    run.Then("hint sent", land_run::ExpectSent(run, land::MAIN_GAME, land::LAND_C_OUT_CARDS,
                                               [](const Bytes& b)
                                               {
                                                   // The body is a count followed by the cards, so one
                                                   // card makes two bytes, the first of them 1.
                                                   ASSERT_EQ(b.size(), 2u) << "a single beats the single 3";
                                                   EXPECT_EQ(b[0], 1);
                                               }));

    // Leading: a click on the last card of the hand raises it, 出牌 plays it.
    run.Then("lead scene", Do([&run] { Scene(run, land::LAND_STATUS_PLAY, PlayScene(0, 0)); }));
    // Filled in when the click point is worked out and read when the record arrives, both inside
    // Run, so it is captured by reference and must live until Run returns.
    BYTE chosen = 0;
    run.Then("card", land_run::ClickAt(run,
                                       [&chosen](GameClientView& v) -> std::optional<std::pair<int, int>>
                                       {
                                           // No point is given until 出牌 is on show and the strip
                                           // has its full 17 cards again: the hint sent just
                                           // before may have left the hand shorter, and the last
                                           // card would then be another one.
                                           CardControlFrm* hand = v.Table().GetHandStrip(0);
                                           if (!v.Table().GetButton(GamePlayView::BtnOutCard).IsVisible() || !hand ||
                                               hand->GetSlots().size() != 17)
                                               return std::nullopt;
                                           // The card in the last slot is noted at the moment of
                                           // the click, so the record can be checked against the
                                           // very card that was under the pointer.
                                           chosen = hand->GetSlots().back().card;
                                           return std::make_pair(hand->m_stripLeft + hand->m_stripWidth - 8,
                                                                 hand->m_stripTop + hand->m_stripHeight / 2);
                                       }));
    // Exactly one: a click that took a neighbour along would play something other than the
    // expected single.
    run.Then("card raised", Until([](GameClientView& v) { return Raised(v) == 1; }));
    run.Then("play", land_run::ClickButton(run, GamePlayView::BtnOutCard));
    run.Then("play sent", land_run::ExpectSent(run, land::MAIN_GAME, land::LAND_C_OUT_CARDS,
                                               [&chosen](const Bytes& b) { EXPECT_EQ(b, (Bytes{1, chosen})); }));

    // 托管 on and off, 理牌 and 上一轮 while another seat plays.
    run.Then("watch scene", Do([&run] { Scene(run, land::LAND_STATUS_PLAY, PlayScene(1, 1)); }));
    // Chair 1 is acting in this scene, so switching trustee on sends just the switch and does not
    // make the program play for the own seat at once.
    run.Then("trustee on", land_run::ClickButton(run, GamePlayView::BtnAutoPlayOn));
    // The body has four bytes and the third is the switch, 1 for on here and 0 for off below.
    run.Then("trustee on sent", ExpectByte(run, land::LAND_C_TRUSTEE, {0, 0, 1, 0}));
    run.Then("trustee off", land_run::ClickButton(run, GamePlayView::BtnAutoPlayOff));
    run.Then("trustee off sent", ExpectByte(run, land::LAND_C_TRUSTEE, {0, 0, 0, 0}));
    BYTE sortBefore = 0;
    // The mode is read inside a step, after the scenes before it have arrived, and not while the
    // steps are being queued.
    run.Then("sort mode", Until([&sortBefore](GameClientView& v) { sortBefore = v.Table().m_sortMode; return true; }));
    run.Then("sort", land_run::ClickButton(run, GamePlayView::BtnCountSort));
    // Any mode other than the noted one passes; the test does not fix the order in which 理牌 goes
    // through them.
    run.Then("sorted", Until([&sortBefore](GameClientView& v) { return v.Table().m_sortMode != sortBefore; }));
    // 上一轮 shows the previous trick while it is held.
    int lastX = 0;
    // Set by the pointing step and used by the press and the release, so both happen at the same
    // window position.
    int lastY = 0;
    bool shownWhileHeld = false;
    // ClickButton would press and release in one go, so the pointer, the press and the release are
    // separate steps here and the table can be looked at between them. Mouse events count from the
    // window's top, hence the caption added to y.
    run.Then("last turn pointed", [&](GameClientView& v)
             {
                 GVNButton& b = v.Table().GetButton(GamePlayView::BtnLastTurn);
                 if (!b.IsVisible() || !b.IsEnabled())
                     return false;
                 lastX = static_cast<int>(b.GetAbsX()) + b.GetWidth() / 2;
                 lastY = static_cast<int>(b.GetAbsY()) + b.GetHeight() / 2 + run.Caption();
                 LandRun::PushMotion(lastX, lastY);
                 return true;
             });
    run.Then("last turn down", Do([&] { LandRun::PushButton(true, lastX, lastY); }));
    // The counter passes on its second call, which gives the program a frame to take in the press
    // before the flag is read.
    run.Then("a frame", Until([n = 0](GameClientView&) mutable { return ++n > 1; }));
    // The flag is read before the release is pushed, in the same step, so it tells the state with
    // the button still down. It is judged after the run.
    run.Then("last turn held", [&](GameClientView& v)
             {
                 shownWhileHeld = v.Table().m_showingLastTurn;
                 LandRun::PushButton(false, lastX, lastY);
                 return true;
             });
    // Waits until the table is back in the present trick, so that the steps on the title bar do
    // not begin with the old one on show.
    run.Then("last turn up", Until([](GameClientView& v) { return !v.Table().m_showingLastTurn; }));

    // The force-quit box: 取消 keeps the game, 确定 closes it.
    const auto warning = [] { return TXR::FrameRuntime::Peek()->Warning(); };
    // The control is looked up when the step runs, through the running frame, and not when the
    // step is queued.
    const auto closeButton = [](GameClientView&) -> GVNControl*
    { return TXR::FrameRuntime::Peek()->TitleBar()->FindByName("TB_Close"); };
    // User 10 is the own player. He is set to playing first, since the steps below expect closing
    // to bring up the warning box and not to end the game at once.
    run.Then("playing", Do([&run] { run.Room(TXR::IPC_MAIN_TABLEUSER, TXR::IPC_SUB_USER_STATE, frame_test::StateRecord(10, USER_PLAYING)); }));
    run.Then("close", land_run::ClickControl(run, closeButton));
    run.Then("cancel", land_run::ClickControl(run, [&](GameClientView&) -> GVNControl* { return warning()->Cancel(); }));
    // The second press on the close button waits until the box has gone, so it meets the same
    // state as the first.
    run.Then("box gone", Until([&](GameClientView&) { return !warning()->IsVisible(); }));
    run.Then("close again", land_run::ClickControl(run, closeButton));
    // This has to be the last step, as 确定 closes the game and leaves no table for further clicks.
    run.Then("ok", land_run::ClickControl(run, [&](GameClientView&) -> GVNControl* { return warning()->Ok(); }));

    EXPECT_TRUE(run.Run());
    // Read after Run, because the flag gets its value inside a step.
    EXPECT_TRUE(shownWhileHeld) << "上一轮 did not show the previous trick while held";
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(run.messages.empty()) << run.messages.front();
}

// The lambda turns the pair into the test name's ending, for example 1280x800, so a failure names
// its desktop.
INSTANTIATE_TEST_SUITE_P(Desktops, LandClicksOnScreen,
                         ::testing::Values(std::make_pair(1280, 800), std::make_pair(1024, 768)),
                         [](const auto& info) { return std::to_string(info.param.first) + "x" + std::to_string(info.param.second); });

// ---- The window's layout on the desktop ----

// The variant of the frame's button bar that the layout shows.
GVNWinContainer* ShownBar()
{
    // Without the application there is no bar to ask for, and the callers get a null pointer.
    auto* bar = gApp ? static_cast<TXR::IButtonBar*>(gApp->GetFrameObject(TXR::FRAME_OBJ_BUTTON_BAR)) : nullptr;
    if (!bar)
        return nullptr;
    for (const char* variant : {"GUI_BigBar", "GUI_SmallBar"})
    {
        // dynamic_cast gives null for a control of another kind as well as for a missing one, so
        // the check below covers both.
        auto* form = dynamic_cast<GVNWinContainer*>(bar->GetControl(variant));
        // The parent is asked too, since a form may be marked visible itself while the panel that
        // holds it is hidden.
        if (form && form->IsVisible() && form->GetParent() && form->GetParent()->IsVisible())
            return form;
    }
    return nullptr;
}

// The visible buttons of the bar's shown variant.
std::vector<GVNControl*> BarButtons()
{
    // With no bar on show the list is empty. The callers check the list's size or that it is not
    // empty, so a missing bar fails there and does not pass for a bar without faults.
    std::vector<GVNControl*> out;
    if (GVNWinContainer* form = ShownBar())
        for (GVNControl* c : form->GetChildren())
            if (c->IsVisible())
                out.push_back(c);
    return out;
}

// Whether the window's client area lies inside the work area.
bool Inside(const engine::PixelRect& w, const engine::PixelRect& area)
{
    // Equal edges count as inside, so a window that fills the work area exactly passes.
    return w.left >= area.left && w.top >= area.top && w.right <= area.right && w.bottom <= area.bottom;
}

// Gives the place and then the size, for example 0,0 1280x800.
std::string Describe(const engine::PixelRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" +
           std::to_string(r.Height());
}

// A fixture of its own, so these tests form a separate suite with its own instances and names.
class LandLayoutOnScreen : public OnDesktops
{
};

// The title bar's layout button, pressed where it is drawn, leaves the whole window on the
// desktop (the big layout is not offered where its window does not fit), and every button of
// the button bar in the layout shows whole, 任务 among them.
TEST_P(LandLayoutOnScreen, TheWindowAndItsButtonBarStayWholeOnTheDesktop)
{
    // The window is measured twice with the same check, before and after the press on the layout
    // button, so a failure tells whether the first placing or the change of layout moved it off
    // the desktop.
    LandRun run(Desktop());
    SeatPlayers(run, USER_SEATED);
    const engine::PixelRect area = WorkArea();
    // Passes on the fourth call, giving the window a few frames to be placed before it is
    // measured.
    run.Then("shown", Until([n = 0](GameClientView&) mutable { return ++n > 3; }));
    run.Then("placed inside", Until([&run, area](GameClientView&)
                                    {
                                        // EXPECT does not stop the step and the step returns true
                                        // either way, so a misplaced window is reported and the
                                        // layout button is still tried.
                                        EXPECT_TRUE(Inside(run.Platform()->windowRect, area))
                                            << Describe(run.Platform()->windowRect);
                                        return true;
                                    }));
    // The layout button on show, clicked at its place whether or not it is enabled.
    run.Then("layout button", land_run::ClickAt(run, [](GameClientView&) -> std::optional<std::pair<int, int>>
                                                {
                                                    TXR::CTitleBar* bar = TXR::FrameRuntime::Peek()->TitleBar();
                                                    // The title bar shows either the button for the
                                                    // large layout or the one for the middle layout. If
                                                    // the first is not visible the second is taken,
                                                    // without asking whether it is on show.
                                                    GVNControl* b = bar->MaxButton()->IsVisible() ? bar->MaxButton()
                                                                                                 : bar->MidButton();
                                                    return std::make_pair(static_cast<int>(b->GetAbsX()) + b->GetWidth() / 2,
                                                                          static_cast<int>(b->GetAbsY()) + b->GetHeight() / 2);
                                                }));
    // Gives a change of layout some frames to take effect before the second measuring.
    run.Then("settled", Until([n = 0](GameClientView&) mutable { return ++n > 3; }));
    run.Then("still inside", Until([&run, area](GameClientView&)
                                   {
                                       // The window rectangle is compared with the work area taken
                                       // at the start of the test, both in desktop coordinates.
                                       // What follows is measured inside the view.
                                       EXPECT_TRUE(Inside(run.Platform()->windowRect, area))
                                           << "the window stands at " << Describe(run.Platform()->windowRect)
                                           << " on a desktop of " << Describe(area);
                                       Skorv* engine = run.Engine();
                                       const int viewW = engine->GetIntState(ES_VIEW_WIDTH);
                                       const int viewH = engine->GetIntState(ES_VIEW_HEIGHT) - run.Caption();
                                       const std::vector<GVNControl*> buttons = BarButtons();
                                       // Six is the number in both layouts. The count catches a
                                       // button that is missing, which the loop over the visible
                                       // ones below could not notice.
                                       EXPECT_EQ(buttons.size(), 6u) << "任务 道具 聊天 商城 设置 帮助";
                                       GVNWinContainer* shown = ShownBar();
                                       // The large and the small variant name the button
                                       // differently, and either name will do.
                                       EXPECT_TRUE(shown && (shown->FindByName("TB_Mission") ||
                                                             shown->FindByName("TB_Mission_Small")))
                                           << "the bar of this layout has no 任务";
                                       for (GVNControl* b : buttons)
                                       {
                                           SCOPED_TRACE(testing::Message() << "a button at " << b->GetAbsX() << "," << b->GetAbsY());
                                           // The positions are compared as floats, without
                                           // rounding, so a button that hangs out by part of a
                                           // pixel fails too.
                                           EXPECT_GE(b->GetAbsX(), 0.0f);
                                           EXPECT_GE(b->GetAbsY(), 0.0f);
                                           EXPECT_LE(b->GetAbsX() + static_cast<float>(b->GetWidth()), static_cast<float>(viewW));
                                           EXPECT_LE(b->GetAbsY() + static_cast<float>(b->GetHeight()), static_cast<float>(viewH));
                                       }
                                       return true;
                                   }));
    // The desktop's height, 800 or 768, keeps the pictures of the two instances apart.
    run.Then("picture", Do([&run, this] { run.SavePicture("land_layout_" + std::to_string(GetParam().second)); }));
    EXPECT_TRUE(run.Run());
}

// Raised cards stand clear of every control over the table's lower part: the button bar, the
// magic-emotion button, the table's side buttons and the own clock. The landlord's hand of 20 is the widest, so
// its first, middle and last cards are raised.
TEST_P(LandLayoutOnScreen, RaisedCardsStandClearOfTheButtons)
{
    LandRun run(Desktop());
    SeatPlayers(run, USER_PLAYING);
    // PlayScene fills 17 cards and a count of 17; both are replaced for the own chair below, the
    // cards by 20 new ones and the count to match. With the count left at 17 the strip would not
    // reach the 20 slots the clicks wait for.
    land::tagLandScenePlay scene = PlayScene(0, 0);
    const std::vector<LandCard> landlord = landtest::Cards("3 3 4 4 6 6 7 7 9 9 10 10 Q Q K K 2 2 sj bj");
    std::copy(landlord.begin(), landlord.end(), scene.cards[0]);
    scene.cardCount[0] = 20;
    Scene(run, land::LAND_STATUS_PLAY, scene);
    // The loop variable is captured by value in the click's lambda, since the three clicks are
    // made after the loop has ended.
    for (const int k : {0, 10, 19})
        run.Then("card " + std::to_string(k),
                 land_run::ClickAt(run, [k](GameClientView& v) -> std::optional<std::pair<int, int>>
                                   {
                                       // The click waits for the strip to show the full hand of
                                       // 20, as slots 10 and 19 are used by number further on.
                                       CardControlFrm* hand = v.Table().GetHandStrip(0);
                                       if (!v.Table().GetButton(GamePlayView::BtnOutCard).IsVisible() || !hand ||
                                           hand->GetSlots().size() != 20)
                                           return std::nullopt;
                                       // The last card shows whole; the others show a step of it.
                                       const int x = hand->m_stripLeft + k * hand->m_stepX +
                                                     (k == 19 ? hand->m_cardWidth / 2 : 4);
                                       // With a step of 30 and a card width of 100 the three
                                       // clicks land 4, 304 and 620 pixels from the strip's left
                                       // edge, 10 pixels above its foot.
                                       return std::make_pair(x, hand->m_stripTop + hand->m_stripHeight - 10);
                                   }));
    // A click may raise the cards that go with the clicked one; the clicked ones stand raised.
    run.Then("raised", Until([](GameClientView& v)
                             {
                                 // Other slots may be raised as well without failing this; the
                                 // check that follows covers whichever are.
                                 const auto& slots = v.Table().GetHandStrip(0)->GetSlots();
                                 return slots[0].raised && slots[10].raised && slots[19].raised;
                             }));
    run.Then("clear of the buttons", Until([](GameClientView& v)
                                           {
                                               // The controls that could lie over the hand are
                                               // gathered first, and then each raised card is held
                                               // against each of them.
                                               CardControlFrm* hand = v.Table().GetHandStrip(0);
                                               std::vector<GVNControl*> controls = BarButtons();
                                               EXPECT_FALSE(controls.empty());
                                               TXR::FrameRuntime* runtime = TXR::FrameRuntime::Peek();
                                               // The magic-emotion button is reached through the
                                               // running frame. A missing one is reported below,
                                               // and the remaining controls are still checked.
                                               GVNControl* magic = runtime && runtime->Magic() ? runtime->Magic()->OpenButton() : nullptr;
                                               EXPECT_NE(magic, nullptr);
                                               if (magic && magic->IsVisible())
                                                   controls.push_back(magic);
                                               // Hidden ones are passed over, so of the two trustee
                                               // buttons the one on show is what matters.
                                               for (const GamePlayView::Button b :
                                                    {GamePlayView::BtnCountSort, GamePlayView::BtnLastTurn, GamePlayView::BtnAutoPlayOn,
                                                     GamePlayView::BtnAutoPlayOff})
                                                   if (GVNButton& button = v.Table().GetButton(b); button.IsVisible())
                                                       controls.push_back(&button);
                                               const int count = static_cast<int>(hand->GetSlots().size());
                                               for (int k = 0; k < count; ++k)
                                               {
                                                   // Lowered cards are skipped: the test is about the
                                                   // strip's upper part, which a card enters when it is
                                                   // raised.
                                                   if (!hand->GetSlots()[k].raised)
                                                       continue;
                                                   // What shows of the card: a step, or the whole last card.
                                                   const int left = hand->m_stripLeft + k * hand->m_stepX;
                                                   // Only what shows of the card counts. With a step of
                                                   // 30 a covered card is checked 30 wide, the last one
                                                   // over its full width.
                                                   const int width = k == count - 1 ? hand->m_cardWidth : hand->m_stepX;
                                                   const int top = hand->m_stripTop;
                                                   for (GVNControl* c : controls)
                                                   {
                                                       const int cx = static_cast<int>(c->GetAbsX());
                                                       const int cy = static_cast<int>(c->GetAbsY());
                                                       // Two rectangles meet when each begins before the
                                                       // other ends, across and down. The strict
                                                       // comparisons let them touch at an edge.
                                                       const bool meets = left < cx + c->GetWidth() && cx < left + width &&
                                                                          top < cy + c->GetHeight() && cy < top + hand->m_cardHeight;
                                                       EXPECT_FALSE(meets) << "raised card " << k << " at " << left << "," << top << " "
                                                                           << width << "x" << hand->m_cardHeight
                                                                           << " lies under a control at " << cx << "," << cy << " "
                                                                           << c->GetWidth() << "x" << c->GetHeight();
                                                   }
                                               }
                                               // The own turn's clock stands clear of the whole hand, its first
                                               // card's corner (rank and suit) among it.
                                               ClockDisplay* clock = v.Table().GetClock();
                                               // The own chair acts in this scene, so its clock
                                               // must be running; a stopped clock would make the
                                               // check of its place worthless.
                                               EXPECT_TRUE(clock && clock->m_running);
                                               if (clock)
                                               {
                                                   int x = 0;
                                                   int y = 0;
                                                   v.Table().GetClockPos(0, &x, &y);
                                                   // GetClockPos gives the point the clock is set to,
                                                   // and m_x and m_y are the distance back to its
                                                   // background's corner: a point at x 600 with an m_x
                                                   // of 40 puts the left edge at 560.
                                                   const float left = static_cast<float>(x) - clock->m_x;
                                                   const float top = static_cast<float>(y) - clock->m_y;
                                                   // Here the whole strip counts, from its top where
                                                   // raised cards stand, and not just the cards that
                                                   // are raised now.
                                                   const bool meets = left < hand->m_stripLeft + hand->m_stripWidth &&
                                                                      hand->m_stripLeft < left + clock->m_backWidth &&
                                                                      top < hand->m_stripTop + hand->m_stripHeight &&
                                                                      hand->m_stripTop < top + clock->m_backHeight;
                                                   EXPECT_FALSE(meets) << "the clock at " << left << "," << top << " "
                                                                       << clock->m_backWidth << "x" << clock->m_backHeight
                                                                       << " over the hand at " << hand->m_stripLeft << ","
                                                                       << hand->m_stripTop;
                                               }
                                               return true;
                                           }));
    run.Then("drawn", Until([n = 0](GameClientView&) mutable { return ++n > 2; }));
    run.Then("picture", Do([&run, this] { run.SavePicture("land_raised_card_" + std::to_string(GetParam().second)); }));
    EXPECT_TRUE(run.Run());
}

// The texels of a picture the run saved, inside a view rectangle (window = view + caption).
std::vector<DWORD> PictureTexels(LandRun& run, const std::string& png, int x, int y, int w, int h)
{
    // An empty result stands for a missing engine, picture or texture, and the caller must check
    // for it. The rectangle has to lie inside the picture, as the loop reads it without clipping.
    std::vector<DWORD> out;
    Skorv* engine = run.Engine();
    const EngineTexture tex = engine && !png.empty() ? engine->LoadTexture(png.c_str()) : 0;
    if (!tex)
        return out;
    const int pitch = engine->GetTextureWidth(tex, false);
    if (const DWORD* texels = engine->LockTexture(tex, true))
    {
        // With y 500, a caption of 30 and h 40 the rows 530 to 569 are read. They are stored row
        // by row, so two results for the same rectangle can be compared index by index.
        for (int row = y + run.Caption(); row < y + run.Caption() + h; ++row)
            for (int col = x; col < x + w; ++col)
                out.push_back(texels[row * pitch + col]);
        engine->UnlockTexture(tex);
    }
    // The texture was loaded for this call alone and is freed again, also when the lock failed.
    engine->FreeTexture(tex);
    return out;
}

// After a hand played under trustee the trustee mark stays on the table with 开始: the button
// must stay in sight, drawn as without the mark, or the player, who has 30 seconds to start
// before the game leaves the table for him, cannot see it.
TEST_P(LandLayoutOnScreen, TheStartButtonStaysInSightUnderTheTrusteeMark)
{
    // Two pictures of the same rectangle are compared, one before the trustee mark is set and one
    // after. The order of the steps matters: the plain picture has to be taken while the mark is
    // still off.
    LandRun run(Desktop());
    SeatPlayers(run, USER_SEATED);
    Scene(run, land::LAND_STATUS_FREE, FreeScene());
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<DWORD> plain, marked;
    run.Then("start shown", Until([&](GameClientView& v)
                                  {
                                      GVNButton& start = v.Table().GetButton(GamePlayView::BtnStart);
                                      if (!start.IsVisible())
                                          return false;
                                      // The button's place is noted once and used for both
                                      // pictures, so the same pixels are compared even if the
                                      // button should move.
                                      x = static_cast<int>(start.GetAbsX());
                                      y = static_cast<int>(start.GetAbsY());
                                      w = start.GetWidth();
                                      h = start.GetHeight();
                                      return true;
                                  }));
    // A few frames pass before each picture, so that it shows the state just set and not the one
    // before it.
    run.Then("drawn", Until([n = 0](GameClientView&) mutable { return ++n > 2; }));
    run.Then("plain", Do([&] { plain = PictureTexels(run, run.SavePicture("land_start_plain"), x, y, w, h); }));
    run.Then("trustee on", Until([](GameClientView& v)
                                 {
                                     // Set directly on the table, with no record and no click, so
                                     // the mark is the one thing that changes between the
                                     // pictures.
                                     v.Table().m_trustee[0] = true;
                                     return true;
                                 }));
    run.Then("drawn again", Until([n = 0](GameClientView&) mutable { return ++n > 2; }));
    run.Then("marked", Do([&]
                          {
                              marked = PictureTexels(run, run.SavePicture("land_start_trustee_" + std::to_string(GetParam().second)),
                                                     x, y, w, h);
                          }));
    EXPECT_TRUE(run.Run());
    // Two empty results would be equal and the comparison would pass with nothing compared, so the
    // plain one must hold pixels.
    ASSERT_FALSE(plain.empty());
    // Equal sizes keep the index of the loop below inside both lists.
    ASSERT_EQ(plain.size(), marked.size());
    std::size_t changed = 0;
    // The comparison gives 0 or 1, so the sum is the number of pixels that differ. A single one
    // fails the test.
    for (std::size_t i = 0; i < plain.size(); ++i)
        changed += plain[i] != marked[i];
    EXPECT_EQ(changed, 0u) << "the trustee mark covers " << changed << " of the " << plain.size()
                           << " pixels of 开始 at " << x << "," << y;
}

// Every card of the own hand takes a click wherever it shows, at the left end too, where the own
// seat's panel, figure and avatar stand near the hand: a press on the visible part of each card
// of every hand from 1 card to 20 (on a 17-card and a 20-card hand high on its face and low),
// pressed and released in one frame, raises that card and no other.
TEST_P(LandLayoutOnScreen, EveryCardOfTheHandTakesAClickWhereItShows)
{
    // One run covers the 20 hand sizes. With one press a card that makes 210, and the second press
    // on the cards of the 17 and 20 card hands adds 37, so 247 presses are made and checked.
    LandRun run(Desktop());
    SeatPlayers(run, USER_PLAYING);
    // Misses are collected and reported after the run, so one press that goes wrong does not hide
    // the others.
    std::vector<std::string> missed;
    int px = 0;
    int py = 0;
    for (int n = 1; n <= 20; ++n)
    {
        run.Then("scene of " + std::to_string(n), Do([&run, n]
                                                      {
                                                          // The same 20 cards are sent for each size and the
                                                          // count says how many of them are held, so a hand of
                                                          // n is the first n of this list.
                                                          land::tagLandScenePlay scene = PlayScene(0, 0);
                                                          const std::vector<LandCard> hand =
                                                              landtest::Cards("3 3 4 4 5 6 6 7 7 9 9 10 10 Q Q K K 2 2 sj");
                                                          std::copy(hand.begin(), hand.end(), scene.cards[0]);
                                                          scene.cardCount[0] = static_cast<BYTE>(n);
                                                          Scene(run, land::LAND_STATUS_PLAY, scene);
                                                      }));
        // The sizes go up by one, so the number of slots tells that the new scene has arrived and
        // the strip of the last one is gone.
        run.Then("hand of " + std::to_string(n), Until([n](GameClientView& v)
                                                       {
                                                           CardControlFrm* hand = v.Table().GetHandStrip(0);
                                                           return v.Table().GetButton(GamePlayView::BtnOutCard).IsVisible() &&
                                                                  hand && static_cast<int>(hand->GetSlots().size()) == n;
                                                       }));
        run.Then("drawn", Frames(2));
        // Each card gets four steps per press: point, click, wait and check. The check also lowers
        // the hand, so the presses do not depend on one another.
        for (int k = 0; k < n; ++k)
            for (const int quarter : n == 17 || n == 20 ? std::vector<int>{1, 3} : std::vector<int>{2})
            {
                // The pointer goes there, then press and release come in one frame, as a
                // desktop click usually does.
                run.Then("point", [&run, k, n, quarter, &px, &py](GameClientView& v)
                         {
                             // The place is taken from the strip when the step runs, since the
                             // step between cards may differ from one hand size to another.
                             const CardControlFrm& hand = *v.Table().GetHandStrip(0);
                             // What shows of a lowered card: a step of it, the last one whole.
                             const int shown = k == n - 1 ? hand.m_cardWidth : hand.m_stepX;
                             // The middle of the visible part: with a step of 30, card 2 is
                             // pressed 75 pixels from the strip's left edge.
                             px = hand.m_stripLeft + k * hand.m_stepX + shown / 2;
                             // The card's top lies m_raise below the strip's top while it is
                             // lowered. On a card 120 high the quarters 1, 2 and 3 are 30, 60 and
                             // 90 pixels down from there.
                             py = hand.m_stripTop + hand.m_raise + hand.m_cardHeight * quarter / 4 + run.Caption();
                             LandRun::PushMotion(px, py);
                             return true;
                         });
                // px and py are captured by reference, because they get their values in the step
                // before, when Run is already under way.
                run.Then("click", Do([&px, &py]
                                     {
                                         LandRun::PushButton(true, px, py);
                                         LandRun::PushButton(false, px, py);
                                     }));
                // Gives the program frames to take in both events before the slots are read.
                run.Then("handled", Frames(2));
                run.Then("checked", Until([&missed, k, n, quarter](GameClientView& v)
                                          {
                                              CardControlFrm& hand = *v.Table().GetHandStrip(0);
                                              std::string raised;
                                              // Collects the raised slots as text, for example " 3
                                              // 4" when a neighbour came up as well.
                                              for (std::size_t i = 0; i < hand.GetSlots().size(); ++i)
                                                  if (hand.GetSlots()[i].raised)
                                                      raised += " " + std::to_string(i);
                                              // The text must be exactly the one slot pressed, so
                                              // nothing raised, a wrong card and an additional
                                              // card are all misses.
                                              if (raised != " " + std::to_string(k))
                                                  missed.push_back(std::to_string(n) + " cards, card " + std::to_string(k) +
                                                                   (quarter == 1 ? " high" : quarter == 3 ? " low" : "") + " at x " +
                                                                   std::to_string(hand.m_stripLeft + k * hand.m_stepX) +
                                                                   ": raised [" + raised + " ]");
                                              // Lowers the whole hand again. Without it the next
                                              // check would find this card still raised beside its
                                              // own.
                                              hand.RaiseCards(nullptr, 0);
                                              return true;
                                          }));
            }
    }
    run.Then("picture", Do([&run, this] { run.SavePicture("land_every_card_" + std::to_string(GetParam().second)); }));
    EXPECT_TRUE(run.Run());
    // Each miss becomes a failure of its own, naming the hand size, the card, the height of the
    // press and what was raised in its place.
    for (const std::string& m : missed)
        ADD_FAILURE() << "a press on " << m;
}

// A parameterised suite needs an instantiation of its own; the one for the click tests does not
// reach this fixture.
INSTANTIATE_TEST_SUITE_P(Desktops, LandLayoutOnScreen,
                         ::testing::Values(std::make_pair(1280, 800), std::make_pair(1024, 768)),
                         [](const auto& info) { return std::to_string(info.param.first) + "x" + std::to_string(info.param.second); });

} // namespace

namespace
{

// 上一轮 held after the left seat passed this round: the out strips show the previous trick, and
// the 不出 of this round, drawn where those cards stand, is hidden until the button is let go.
TEST(LandClicksTest, HoldingTheLastTrickHidesThisRoundsPassMarks)
{
    // A plain TEST with the default options, since the marks do not depend on the desktop's size.
    LandRun run;
    SeatPlayers(run, USER_PLAYING);
    // Chair 1 has a single 3 on the table, chair 2 (the left seat) acts and passes to the player.
    Scene(run, land::LAND_STATUS_PLAY, PlayScene(2, 1));
    // The pass goes in as a record from the server, as it would in a game, so the mark and the
    // previous trick come about in the program's own way.
    run.Then("left seat passes", Do([&run] {
                 Bytes body;
                 ASSERT_TRUE(land::EncodePass(land::tagLandPass{0, 0, 2, 0}, body));
                 run.Server(land::MAIN_GAME, land::LAND_S_PASS, body);
             }));
    // Being constexpr, these can be used inside the lambdas below without being captured.
    constexpr int kPass = static_cast<int>(SeatMark::Pass);
    constexpr int kNone = static_cast<int>(SeatMark::None);
    // The mark has to be on show first; otherwise finding it hidden during the hold would prove
    // nothing.
    run.Then("pass mark", Until([](GameClientView& v) { return v.Table().ShownSeatMark(2) == kPass; }));
    int lastX = 0;
    int lastY = 0;
    int markWhileHeld = -1;
    // The press and the release are separate steps, as the mark has to be read between them. The
    // step is tried again until 上一轮 is enabled.
    run.Then("last turn pointed", [&](GameClientView& v)
             {
                 GVNButton& b = v.Table().GetButton(GamePlayView::BtnLastTurn);
                 if (!b.IsVisible() || !b.IsEnabled())
                     return false;
                 lastX = static_cast<int>(b.GetAbsX()) + b.GetWidth() / 2;
                 lastY = static_cast<int>(b.GetAbsY()) + b.GetHeight() / 2 + run.Caption();
                 LandRun::PushMotion(lastX, lastY);
                 return true;
             });
    run.Then("last turn down", Do([&] { LandRun::PushButton(true, lastX, lastY); }));
    // Waits for the table itself to say that it shows the previous trick, and then a frame more,
    // so the picture taken before the release has it drawn.
    run.Then("last trick shown", Until([](GameClientView& v) { return v.Table().m_showingLastTurn; }));
    run.Then("a frame drawn", Until([n = 0](GameClientView&) mutable { return ++n > 1; }));
    run.Then("last turn up", [&](GameClientView& v)
             {
                 (void)run.SavePicture("land_last_trick_held");
                 // Read before the release is pushed. The value is judged after the run, so a
                 // wrong mark does not leave the button held down.
                 markWhileHeld = v.Table().ShownSeatMark(2);
                 LandRun::PushButton(false, lastX, lastY);
                 return true;
             });
    run.Then("this round again", Until([](GameClientView& v) { return !v.Table().m_showingLastTurn; }));
    // The mark must come back, which shows that holding the button hid it and did not clear it
    // from this round.
    run.Then("pass mark back", Until([](GameClientView& v) { return v.Table().ShownSeatMark(2) == kPass; }));
    run.Then("a frame with the mark", Until([n = 0](GameClientView&) mutable { return ++n > 1; }));
    run.Then("picture", Do([&run] { (void)run.SavePicture("land_this_round"); }));
    EXPECT_TRUE(run.Run());
    EXPECT_EQ(markWhileHeld, kNone) << "this round's 不出 shows over the previous trick";
}

// The title strip's 设置 opens the game's settings form, the same one the button bar's 设置
// opens, and a second click closes it again.
TEST(LandClicksTest, TheTitleStripsSettingOpensTheGameSettings)
{
    LandRun run;
    SeatPlayers(run, USER_SEATED);
    Scene(run, land::LAND_STATUS_FREE, FreeScene());
    // The button is looked up afresh for each click, in the title bar and not in the button bar,
    // as the two have a 设置 each.
    const auto titleSetting = [](GameClientView&) -> GVNControl*
    { return TXR::FrameRuntime::Peek()->TitleBar()->FindByName("TB_Setting"); };
    // The form may not exist, so the pointer is tested before it is asked whether it is visible.
    const auto shown = [](GameClientView& v) { return v.Options() && v.Options()->IsVisible(); };
    // Demands that the form exists and is closed, so that the opening seen below comes from the
    // click.
    run.Then("closed at first", Until([&](GameClientView& v) { return v.Options() && !shown(v); }));
    run.Then("title 设置", land_run::ClickControl(run, titleSetting));
    run.Then("settings open", Until(shown));
    // Queued behind the wait for the open form; two clicks in quick succession could otherwise be
    // taken before the first had worked.
    run.Then("title 设置 again", land_run::ClickControl(run, titleSetting));
    // The same button has to close what it opened; no other control is touched between the two
    // clicks.
    run.Then("settings closed", Until([&](GameClientView& v) { return !shown(v); }));
    EXPECT_TRUE(run.Run());
}

// Trustee in the running program: a seat put on trustee leads with the first hint and, following
// another seat's play, passes; switched on with the button it follows with the first hint.
TEST(LandClicksTest, TrusteeLeadsAndFollowsWithoutClicks)
{
    LandRun run;
    SeatPlayers(run, USER_PLAYING);
    // Takes the scene by value and gives back the changed copy, with the own chair marked as
    // already on trustee when the scene arrives.
    const auto onTrustee = [](land::tagLandScenePlay s)
    {
        s.trustee[0] = 1;
        return s;
    };
    run.Then("lead on trustee", Do([&] { Scene(run, land::LAND_STATUS_PLAY, onTrustee(PlayScene(0, 0))); }));
    // A count and at least one card make two bytes or more. Which cards the first hint leads with
    // is left open.
    run.Then("lead sent", land_run::ExpectSent(run, land::MAIN_GAME, land::LAND_C_OUT_CARDS,
                                               [](const Bytes& b) { EXPECT_GE(b.size(), 2u); }));
    // The same table situation is used twice: here trustee is on when the scene arrives and the
    // seat passes, and further down it is switched on during the turn and the seat plays.
    run.Then("follow on trustee", Do([&] { Scene(run, land::LAND_STATUS_PLAY, onTrustee(PlayScene(0, 1))); }));
    run.Then("pass sent", land_run::ExpectSent(run, land::MAIN_GAME, land::LAND_C_PASS));
    // This scene comes without the trustee mark, so the seat is off trustee and the button for
    // switching it on is there to be pressed.
    run.Then("follow", Do([&] { Scene(run, land::LAND_STATUS_PLAY, PlayScene(0, 1)); }));
    run.Then("trustee button", land_run::ClickButton(run, GamePlayView::BtnAutoPlayOn));
    // Two bytes are a count and one card, the single that beats the 3 on the table.
    run.Then("hint sent", land_run::ExpectSent(run, land::MAIN_GAME, land::LAND_C_OUT_CARDS,
                                               [](const Bytes& b) { EXPECT_EQ(b.size(), 2u); }));
    EXPECT_TRUE(run.Run());
}

// A quick click, its press and release inside one frame (as a desktop click often is), raises
// the card under the pointer.
TEST(LandClicksTest, AQuickClickOnACardRaisesIt)
{
    // The press and the release are pushed by hand inside one step, so that both wait in the event
    // queue of the same frame.
    LandRun run;
    SeatPlayers(run, USER_PLAYING);
    Scene(run, land::LAND_STATUS_PLAY, PlayScene(0, 0));
    int x = 0;
    int y = 0;
    run.Then("point", [&](GameClientView& v)
             {
                 CardControlFrm* hand = v.Table().GetHandStrip(0);
                 // Until 出牌 and the 17 cards are there the step returns false and is called again,
                 // so the pointer is not sent to a strip that is still empty.
                 if (!v.Table().GetButton(GamePlayView::BtnOutCard).IsVisible() || hand->GetSlots().size() != 17)
                     return false;
                 x = hand->m_stripLeft + hand->m_stripWidth - 8;
                 y = hand->m_stripTop + hand->m_stripHeight / 2 + run.Caption();
                 // The pointer moves in a step before the press, so the program knows which card
                 // lies under it when the click arrives.
                 LandRun::PushMotion(x, y);
                 return true;
             });
    run.Then("click", Do([&]
                         {
                             LandRun::PushButton(true, x, y);
                             LandRun::PushButton(false, x, y);
                         }));
    // The click has to raise one card and leave it raised: a release that undid its own press
    // would keep the count at 0, and the wait would not end.
    run.Then("raised", Until([](GameClientView& v) { return Raised(v) == 1; }));
    EXPECT_TRUE(run.Run());
}

// The road of records: a call time-out puts the player on trustee; made landlord all the same, the
// seat leads with the first hint when the play begins.
TEST(LandClicksTest, ATimedOutCallerMadeLandlordLeadsOnTrustee)
{
    // No mouse event is pushed in this test: the records sent by the program come from its own
    // clocks and from trustee.
    LandRun run;
    SeatPlayers(run, USER_PLAYING);
    land::tagLandSceneFree free{};
    free.baseScore = 1;
    free.readyTime = 30;
    // Short times, so that the call runs out after a few seconds of stepped time. With
    // kStepSeconds the wait would be 30 seconds.
    free.stepTime = 2;
    free.trusteeDelay = 1;
    Scene(run, land::LAND_STATUS_FREE, free);
    land::tagLandDeal deal{};
    // The own chair calls first, so its call clock is the one that runs out. The deal arrives as a
    // record on a free table and not as a ready-made call scene, which takes the program through
    // its own change of phase.
    deal.firstChair = 0;
    Hands(deal, kOwnHand);
    const std::vector<LandCard> bottom = landtest::Cards("4 4 5");
    std::copy(bottom.begin(), bottom.end(), deal.bottomCards);
    Bytes body;
    ASSERT_TRUE(land::EncodeDeal(deal, body));
    run.Server(land::MAIN_GAME, land::LAND_S_DEAL, body);
    // Trustee is switched on first and the call follows; the steps expect the two records in that
    // order.
    run.Then("trustee sent", ExpectByte(run, land::LAND_C_TRUSTEE, {0, 0, 1, 0}));
    // 255 is the byte that 不叫 sends, so running out of time counts as not calling.
    run.Then("call time-out", ExpectByte(run, land::LAND_C_CALL, {255}));
    run.Then("landlord and play", Do([&run, bottom]
                                     {
                                         // The server's decision names chair 0 as landlord
                                         // although it did not call, with the same bottom cards as
                                         // in the deal. The play begins with a second record right
                                         // behind, in the order the phases have in a game.
                                         land::tagLandLandlord l{};
                                         l.landlordChair = 0;
                                         l.nextChair = 0;
                                         std::copy(bottom.begin(), bottom.end(), l.bottomCards);
                                         l.decided = 1;
                                         l.scoreChair = 0;
                                         l.finalScore = 1;
                                         Bytes b;
                                         ASSERT_TRUE(land::EncodeLandlord(l, b));
                                         run.Server(land::MAIN_GAME, land::LAND_S_LANDLORD, b);
                                         land::tagLandPlayBegin p{};
                                         p.firstChair = 0;
                                         Bytes begin;
                                         ASSERT_TRUE(land::EncodePlayBegin(p, begin));
                                         run.Server(land::MAIN_GAME, land::LAND_S_PLAY_BEGIN, begin);
                                     }));
    // The lead can only come from trustee, which must have lasted from the call through the
    // landlord record into the play. The number of cards is left open, as in the trustee test
    // above.
    run.Then("lead sent", land_run::ExpectSent(run, land::MAIN_GAME, land::LAND_C_OUT_CARDS,
                                               [](const Bytes& b) { EXPECT_GE(b.size(), 2u); }));
    EXPECT_TRUE(run.Run());
}

} // namespace
