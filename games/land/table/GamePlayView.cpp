// The table scene: building, layout, per-game state, the deal animation, buttons, clocks and drawing.
#include "games/land/table/GamePlayView.h"

#include "games/land/protocol/LandProtocol.h"
#include "games/land/resource/ResCenter.h"
#include "games/land/resource/SoundManager.h"
#include "games/land/table/TableHost.h"
#include "engine/EngineMessages.h"
#include "gui/Plessor.h"
#include "gui/SpriteAnimation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
namespace playview
{

// DealStep shows a card once more than this much frame time has gathered and carries the rest
// over, so 51 cards take about 2.6 seconds at ordinary frame rates.
constexpr float kDealInterval = 0.05f; // at most one dealt card per frame, at least this far apart
// Three hands of 17 cards. The landlord's three bottom cards are not part of the deal animation;
// TakeBottomCards adds them afterwards.
constexpr BYTE kDealCards = 51;
constexpr int kBombFrames = 12;
constexpr float kBombStep = 0.2f; // the bomb advances by this much per frame, whatever the frame time
constexpr float kBombX = 400;
constexpr float kBombY = 150;
// A face-up side hand's column steps by this much, or less (down to the height of a card's rank in
// its corner) where its box would otherwise take so many columns that they cover the ranks.
constexpr int kShownStep = 23;

// Layout key prefix of a view seat.
const char* SeatPrefix(WORD seat)
{
    // View seats run 0 own, 1 right, 2 left, and the order here must match that. Layout keys are
    // put together from it, so seat 1 with "%sClock" reads "RightClock". The modulo keeps the
    // index inside the table for any seat value.
    static const char* const kPrefixes[3] = {"My", "Right", "Left"};
    return kPrefixes[seat % 3];
}

} // namespace playview
} // namespace

using namespace playview;

// Texture names in the order of the Button values: CreateButtons uses one index for both this
// table and m_buttons, so a new button has to be inserted at the same place in both. The position
// keys in ApplyLayout are separate names, for example Btn_Kick is placed by "BtnDoubleScore".
const char* const GamePlayView::kButtonNames[kButtonCount] = {
    "Btn_Start",   "Btn_CallLand0",  "Btn_CallLand1",   "Btn_CallLand2", "Btn_NotCall", "Btn_Kick",
    "Btn_NotKick", "Btn_Pull",       "Btn_NotPull",     "Btn_OutCard",   "Btn_Pass",    "Btn_Prompt",
    "Btn_AutoPlayOn", "Btn_AutoPlayOff", "Btn_CountSort", "Btn_LastTurn",
};

GamePlayView::GamePlayView(const TableServices& services) : m_services(services)
{
    // The seat forms exist from construction on. Init and SetSeatLayout use them without a null
    // test, unlike the strips, which exist between Init and Release.
    for (auto& form : m_userForm)
        form = std::make_unique<UserForm>(services);
}

GamePlayView::~GamePlayView()
{
    // Release goes first because it takes the view out of the GUI manager and its strips out of
    // the child list before they are destroyed. The children left after that are members of this
    // object, so they are detached while still alive.
    Release();
    ClearChildren();
}

// ---- Helpers ----

WORD GamePlayView::OwnChair() const
{
    // Without a frame the own chair is LAND_NO_SEAT, and the conversions between chairs and view
    // seats below work from that value.
    return m_services.frame ? m_services.frame->GetMeChairID() : LAND_NO_SEAT;
}

WORD GamePlayView::ChairOf(WORD seat) const
{
    return LandChairTable::ViewToChair(seat, OwnChair());
}

int GamePlayView::Random() const
{
    // A negative number from the service is negated so that callers can take a modulo: -7 becomes
    // 7, and 7 % 4 + 1 in SeatPassed picks "pass4", where -7 would have given "pass-2".
    const int r = m_services.random ? m_services.random() : std::rand();
    return r < 0 ? -r : r;
}

void GamePlayView::PlayVoice(WORD chair, const char* name)
{
    if (m_services.sounds)
        m_services.sounds->Play(chair, name);
}

// Shows cards on a strip in the given order without touching the caller's array. A null strip is
// ignored. The strip gets all its cards lowered, so a selection in the own hand is gone after
// this.
void GamePlayView::ShowCards(CardControl* strip, const BYTE* cards, BYTE count, ArrangeMode mode)
{
    if (!strip)
        return;
    // The sort works in place, so it runs on a copy. DealStep depends on that: it passes the first
    // n entries of m_handCards again and again, and sorting the array itself would change which
    // cards those are. A null array with a count goes on as that many 0 bytes.
    BYTE copy[LAND_MAX_CARDS] = {};
    // The limit comes before the copy, which would otherwise run past the end of the local array.
    count = std::min<BYTE>(count, LAND_MAX_CARDS);
    if (cards && count)
        std::memcpy(copy, cards, count);
    CGameLogic::ArrangeCards(copy, count, mode);
    strip->SetCards(copy, count);
}

// Returns what ShowCardCount last worked out. That method skips seat 0, since the own hand has no
// count badge.
void GamePlayView::GetHandCountPos(WORD seat, int* x, int* y) const
{
    *x = m_handCountPos[seat % 3][0];
    *y = m_handCountPos[seat % 3][1];
}

// The box is x, y, width, height as SetSeatLayout read it. A width or height of 0 means that the
// layout gives no box, and the side hand then stands as one column at its anchor.
void GamePlayView::GetShownBox(WORD seat, int* x, int* y, int* w, int* h) const
{
    const int* box = m_shownBox[seat % 3];
    *x = box[0];
    *y = box[1];
    *w = box[2];
    *h = box[3];
}

void GamePlayView::GetClockPos(WORD seat, int* x, int* y) const
{
    // The own clock has a place of its own while the ready timer runs. The test uses m_clockTimer,
    // which StartTurn sets, so the position follows the last timer started.
    if (seat == 0 && m_clockTimer == land::LAND_TIMER_READY)
    {
        *x = m_readyClockPos[0];
        *y = m_readyClockPos[1];
        return;
    }
    *x = m_clockPos[seat % 3][0];
    *y = m_clockPos[seat % 3][1];
}

void GamePlayView::GetReadyPos(WORD seat, int* x, int* y) const
{
    *x = m_readyPos[seat % 3][0];
    *y = m_readyPos[seat % 3][1];
}

// ---- Building and layout ----

void GamePlayView::Init(bool smallLayout)
{
    ResCenter* res = m_services.resources;
    (void)Create(0, 0, 0, 0, true);
    SetVisible(true);

    // The three lookups give 0 or null without a resource centre, so Init still builds every
    // object and the drawing code tests the sprites before it uses them.
    const auto texture = [res](const char* name) -> EngineTexture { return res ? res->FindTexture(name) : 0; };
    const auto sprite = [res](const char* name) -> SkorvSprite* { return res ? res->FindSprite(name) : nullptr; };
    const auto animation = [res](const char* name) -> SpriteAnimation*
    { return res ? res->FindAnimation(name) : nullptr; };

    (void)m_titleImage.CreateWithTexture(0, 0, texture("Img_BigTitle"));
    m_titleImage.SetVisible(true);
    AddChild(&m_titleImage);
    (void)m_backCardBackground.CreateWithTexture(0, 0, texture("Img_BigBackCardBg"));
    m_backCardBackground.SetVisible(true);
    AddChild(&m_backCardBackground);

    m_smallCardTex = texture("Img_SmallCard");
    m_midCardTex = texture("Img_MidCard");
    m_bigCardTex = texture("Img_BigCard");
    m_backCardTex = texture("Img_BackCard");

    // Each seat gets a hand strip and a stack of backs, of which one is visible at a time: the own
    // seat shows the strip, the side seats the stack until ResetStrips(true) swaps them.
    for (WORD seat = 0; seat < 3; ++seat)
    {
        m_userForm[seat]->Init(seat);
        AddChild(m_userForm[seat].get());
        m_cardBack[seat] = std::make_unique<CardControlBG>(m_backCardTex);
        m_handStrip[seat] = std::make_unique<CardControlFrm>(seat == 0 ? m_bigCardTex : m_midCardTex);
        if (seat != 0)
            m_handStrip[seat]->SetVisible(false);
        m_cardBack[seat]->SetVisible(seat != 0);
        // CardControlFrm has two bases, and the child list holds its GVNForm part. Release passes
        // the same pointer to RemoveChild.
        AddChild(static_cast<GVNForm*>(m_handStrip[seat].get()));
        AddChild(m_cardBack[seat].get());
        // The strips of played cards, like the bottom strip below, are plain CardControl objects
        // and no children of the form. The container therefore neither updates nor draws them;
        // Tick and Render do that by hand.
        m_outStrip[seat] = std::make_unique<CardControl>(m_midCardTex);
    }
    m_bottomStrip = std::make_unique<CardControl>(m_midCardTex);
    m_bottomStrip->m_faceShown = false;

    // Needs the hand strips, back stacks and played-card strips of all seats to exist, since it
    // uses them without testing each one.
    ResetStrips(false);

    m_clock = std::make_unique<ClockDisplay>(sprite("Spr_ClockBack"), animation("Ani_ClockNumber"));
    m_background = sprite("Spr_BigBack.jpg");
    m_trusteeMark = sprite("Spr_AutoPlay");
    m_readyMark = sprite("Spr_Ready");
    // The index is the SeatMark value that Render gets from ShownSeatMark, so this order and the
    // enumeration have to change together.
    static const char* const kMarks[7] = {"Spr_CallLand1", "Spr_CallLand2",       "Spr_CallLand3", "Spr_NotCall",
                                          "Spr_DoubleScore", "Spr_NotDoubleScore", "Spr_Pass"};
    for (int i = 0; i < 7; ++i)
        m_actionMark[i] = sprite(kMarks[i]);
    m_baseScoreLabel = sprite("Spr_BaseScore");
    m_baseScoreNumber = std::make_unique<NumberDisplay>(animation("Ani_BaseScoreNum"), NumberDisplay::Align::Left);
    m_timesLabel = sprite("Spr_Times");
    m_timesNumber = std::make_unique<NumberDisplay>(animation("Ani_BaseScoreNum"), NumberDisplay::Align::Left);
    m_cardCountBadge = sprite("Spr_CardCount");
    for (auto& number : m_cardNumber)
        number = std::make_unique<NumberDisplay>(animation("Ani_CardNumber"), NumberDisplay::Align::Centre);

    CreateButtons();

    // The animation is made ready on its first frame but stays unseen, because Tick and Render
    // look at m_bombShowing, which PlayBombPicture sets.
    m_bombAnimation = std::make_unique<SpriteAnimation>(texture("Img_Bomb"), kBombFrames, 2.0f, 0, 0, 250, 236);
    m_bombAnimation->Play();
    m_bombAnimation->SetFrame(0);

    // The manager keeps a plain pointer to this view, so m_added records that Release has to take
    // it out again.
    if (Plessor* gui = CreateGUI())
    {
        gui->AddControl(this, 0);
        m_added = true;
    }
    // Comes last, because it sizes and places the images, strips, numbers and buttons made above.
    // The anchors of the strips are not set here but by SetSeatLayout.
    ApplyLayout(smallLayout);
}

void GamePlayView::CreateButtons()
{
    ResCenter* res = m_services.resources;
    for (int b = 0; b < kButtonCount; ++b)
    {
        GVNButton& button = m_buttons[b];
        // A button without its texture is still added and bound, so that every Button value stays
        // usable as an index and a missing picture costs no more than the picture.
        const EngineTexture tex = res ? res->FindTexture(kButtonNames[b]) : 0;
        if (tex)
            (void)button.CreateWithTexture(0, 0, tex, 4);
        AddChild(&button);
        button.SetVisible(false);
    }
    // These start disabled and are enabled by the course of the game. SetTrusteeButtons, for
    // instance, enables one of the two auto-play buttons, and ResetGame disables that pair and the
    // sort button again.
    for (Button b : {BtnOutCard, BtnAutoPlayOn, BtnAutoPlayOff, BtnCountSort, BtnLastTurn})
        m_buttons[b].SetEnabled(false);

    // Handlers hang on the release of the left button. BtnLastTurn also has one for the press,
    // which makes it a hold-to-look button.
    const auto bind = [this](Button b, auto handler) { m_buttons[b].m_evLButtonUp.BindGuarded(this, handler); };
    bind(BtnStart, [this](float, float) { StartGame(); });
    // The call buttons count from 0 but the scores from 1: button i calls i + 1. ShowCallButtons
    // uses the same rule to decide which ones are enabled.
    bind(BtnCallLand0, [this](float, float) { OnCallScore(1); });
    bind(BtnCallLand1, [this](float, float) { OnCallScore(2); });
    bind(BtnCallLand2, [this](float, float) { OnCallScore(3); });
    bind(BtnNotCall, [this](float, float) { OnNoCall(); });
    // Kick and pull share their handlers, as do the two refusals. Which of the pair is shown
    // depends on whose step it is, not on what the click does.
    bind(BtnKick, [this](float, float) { OnDouble(); });
    bind(BtnPull, [this](float, float) { OnDouble(); });
    bind(BtnNotKick, [this](float, float) { OnNoDouble(); });
    bind(BtnNotPull, [this](float, float) { OnNoDouble(); });
    bind(BtnOutCard, [this](float, float) { PlayCards(false); });
    bind(BtnPass, [this](float, float) { Pass(); });
    bind(BtnPrompt, [this](float, float) {
        Prompt(false, false);
        UpdateOutCardButton();
    });
    bind(BtnAutoPlayOn, [this](float, float) { ToggleTrustee(false); });
    bind(BtnAutoPlayOff, [this](float, float) { ToggleTrustee(false); });
    bind(BtnCountSort, [this](float, float) { ToggleSortMode(); });
    bind(BtnLastTurn, [this](float, float) { ShowCurrentTurn(); });
    // The press puts the previous round on the table and the release brings the current one back.
    // If the pointer has left the button by then, the release reaches OnLButtonUp through
    // HandleMessage, which restores the table as well.
    m_buttons[BtnLastTurn].m_evLButtonDown.BindGuarded(this, [this](float, float) { ShowLastTurn(); });
}

void GamePlayView::PlaceButton(Button b, const char* key, int dx)
{
    // Without a resource centre the button lands at dx, 0.
    int x = 0;
    int y = 0;
    if (m_services.resources)
        (void)m_services.resources->GetPos(key, &x, &y);
    m_buttons[b].SetPosition(x + dx, y);
}

// Switches between the big and the small table. It changes pictures, card sizes and the places of
// labels and buttons; SetSeatLayout places everything that belongs to a seat and has to run after
// it, because it reads its positions from the layout loaded here.
void GamePlayView::ApplyLayout(bool smallLayout)
{
    // The layout is loaded before anything else, as all the GetPos and GetRect calls below read
    // from it.
    ResCenter* res = m_services.resources;
    if (res)
        (void)res->LoadLayout(smallLayout);
    const auto texture = [res](const char* name) -> EngineTexture { return res ? res->FindTexture(name) : 0; };
    m_background = res ? res->FindSprite(smallLayout ? "Spr_SmallBack.jpg" : "Spr_BigBack.jpg") : nullptr;
    // The pictures of the two layouts differ in size: each image takes its new picture's size
    // (keeping the old size would frame the smaller picture outside its texture).
    if (const EngineTexture t = texture(smallLayout ? "Img_SmallTitle" : "Img_BigTitle"))
        (void)m_titleImage.CreateWithTexture(0, 0, t);
    if (const EngineTexture t = texture(smallLayout ? "Img_SmallBackCardBg" : "Img_BigBackCardBg"))
        (void)m_backCardBackground.CreateWithTexture(0, 0, t);
    // The own hand is one card size above the table in both layouts: big over middle in the big
    // one, middle over small in the small one.
    const EngineTexture handTex = smallLayout ? m_midCardTex : m_bigCardTex;
    const EngineTexture tableTex = smallLayout ? m_smallCardTex : m_midCardTex;
    for (WORD seat = 0; seat < 3; ++seat)
    {
        // The other seats' hands, shown face up after the last play, take the table's cards:
        // their column steps by little more than a card's corner.
        if (m_handStrip[seat])
            m_handStrip[seat]->SetCardTexture(seat == 0 ? handTex : tableTex);
        if (m_outStrip[seat])
            m_outStrip[seat]->SetCardTexture(tableTex);
    }
    if (m_bottomStrip)
    {
        m_bottomStrip->SetCardTexture(tableTex);
        int w = 0, h = 0, x = 0, y = 0;
        if (res)
            (void)res->GetRect("BackCard", &w, &h, &x, &y);
        // The bottom cards step by the width of the "BackCard" rectangle, which GetRect returns
        // before its height and position. The position is not used here; SetSeatLayout reads it as
        // the anchor of the strip.
        m_bottomStrip->m_stepX = w;
        m_bottomStrip->m_stepY = 0;
        m_bottomStrip->m_raise = 0;
        m_bottomStrip->m_scale = 1.0f;
        m_bottomStrip->m_cardWidth = m_bottomStrip->m_imageWidth;
        m_bottomStrip->m_cardHeight = m_bottomStrip->m_imageHeight;
        m_bottomStrip->Layout();
    }

    int x = 0, y = 0, w = 0, h = 0;
    if (res)
        (void)res->GetPos("TitleImg", &x, &y);
    m_titleImage.SetPosition(x, y);
    if (res)
        (void)res->GetPos("BackCardBG", &x, &y);
    m_backCardBackground.SetPosition(x, y);
    if (res)
        (void)res->GetPos("BaseScore", &m_baseScorePos[0], &m_baseScorePos[1]);
    if (m_baseScoreNumber)
    {
        // The number starts where its label ends: a label at x 100 that is 40 wide puts it at 140.
        // Without the label sprite it takes the label's own place.
        m_baseScoreNumber->m_x = static_cast<float>(m_baseScorePos[0]) + (m_baseScoreLabel ? m_baseScoreLabel->GetWidth() : 0);
        m_baseScoreNumber->m_y = static_cast<float>(m_baseScorePos[1]);
    }
    if (res)
        (void)res->GetPos("ScoreTime", &m_scoreTimePos[0], &m_scoreTimePos[1]);
    if (m_timesNumber)
    {
        m_timesNumber->m_x = static_cast<float>(m_scoreTimePos[0]) + (m_timesLabel ? m_timesLabel->GetWidth() : 0);
        m_timesNumber->m_y = static_cast<float>(m_scoreTimePos[1]);
    }
    PlaceButton(BtnCallLand0, "BtnCallLand0");
    PlaceButton(BtnCallLand1, "BtnCallLand1");
    PlaceButton(BtnCallLand2, "BtnCallLand2");
    PlaceButton(BtnNotCall, "BtnNotCall");
    // Kick and pull share one spot, and so do their refusals, so showing both pairs at once would
    // make them cover each other.
    PlaceButton(BtnKick, "BtnDoubleScore");
    PlaceButton(BtnPull, "BtnDoubleScore");
    PlaceButton(BtnNotKick, "BtnNotDouble");
    PlaceButton(BtnNotPull, "BtnNotDouble");
    if (res)
        (void)res->GetRect("BtnPassCard", &w, &h, &x, &y);
    // The row of play buttons is kept as a start point and a slot width because ShowPlayButtons
    // moves the three buttons again for each turn. With x 300 and width 90 the slots lie at 300,
    // 390 and 480.
    m_passBtnX = x;
    m_passBtnY = y;
    m_passBtnW = w;
    m_buttons[BtnPass].SetPosition(x, y);
    m_buttons[BtnOutCard].SetPosition(x + w, y);
    m_buttons[BtnPrompt].SetPosition(x + 2 * w, y);
    PlaceButton(BtnAutoPlayOn, "BtnAutoPlay");
    PlaceButton(BtnAutoPlayOff, "BtnAutoPlay");
    PlaceButton(BtnCountSort, "BtnSortCard");
    PlaceButton(BtnLastTurn, "BtnLastTurn");
    PlaceButton(BtnStart, "BtnStart");
}

// Places everything that belongs to a seat: bubbles, avatars, hands, played cards, marks and
// clocks. It runs on message 1286 and can be repeated at any time during a game, since it keeps
// the cards and takes the counts from m_handCount.
void GamePlayView::SetSeatLayout()
{
    ResCenter* res = m_services.resources;
    ITableFrame* frame = m_services.frame;
    // Both values are cleared first, because x and y are reused for many keys: a key that is not
    // found then gives 0, 0 and not the position of the key before it.
    const auto pos = [res](const char* key, int* x, int* y)
    {
        *x = 0;
        *y = 0;
        if (res)
            (void)res->GetPos(key, x, y);
    };
    int x = 0, y = 0;
    if (frame)
    {
        frame->SwapAvatarSeats(false);
        pos("Bubble0", &x, &y);
        frame->SetBubblePos(0, x, y);
        frame->SetBubbleStyle(0, 0);
        pos("Bubble2", &x, &y);
        frame->SetBubblePos(2, x, y);
        frame->SetBubbleStyle(2, 2);
        pos("Mirelle1", &x, &y);
        frame->MoveAvatarSeat(1, x, y);
        pos("Mirelle2", &x, &y);
        frame->MoveAvatarSeat(2, x, y);
        pos("Bubble1", &x, &y);
        frame->SetBubblePos(1, x, y);
        frame->SetBubbleStyle(1, 1);
    }

    // A strip computes its rectangle in Layout alone, so a new anchor or alignment has no effect
    // until that call at the end. Null strips are passed over, which lets this run after Release.
    const auto anchor = [](BaseControl* strip, int ax, int ay, int alignH, int alignV)
    {
        if (!strip)
            return;
        strip->m_anchorX = ax;
        strip->m_anchorY = ay;
        strip->m_alignH = alignH;
        strip->m_alignV = alignV;
        strip->Layout();
    };
    pos("MyHandCard", &x, &y);
    // Centred across and bottom-aligned: the own hand grows evenly to both sides, and its lower
    // edge stays at the anchor whatever the card size.
    anchor(m_handStrip[0].get(), x, y, 1, 2);
    pos("RightHandCard", &x, &y);
    // The side anchors are also stored, because PlaceSideHand moves the anchor of the strip into
    // the box when the hands are shown and needs the original to put it back.
    m_handAnchor[1][0] = x;
    m_handAnchor[1][1] = y;
    anchor(m_cardBack[1].get(), x, y, 1, 1);
    pos("LeftHandCard", &x, &y);
    m_handAnchor[2][0] = x;
    m_handAnchor[2][1] = y;
    anchor(m_cardBack[2].get(), x, y, 1, 1);
    for (WORD seat = 1; seat < 3; ++seat)
    {
        int* box = m_shownBox[seat];
        box[0] = box[1] = box[2] = box[3] = 0;
        // GetRect fills width and height before x and y, while the box is stored as x, y, width,
        // height; hence the mixed order of the arguments.
        if (res)
            (void)res->GetRect(seat == 1 ? "RightShownCards" : "LeftShownCards", &box[2], &box[3], &box[0], &box[1]);
        // Needs both the stored anchor and the box of the seat, so it follows them.
        PlaceSideHand(seat, m_handsRevealed);
    }
    pos("MyOutCard", &x, &y);
    anchor(m_outStrip[0].get(), x, y, 1, 2);
    pos("RightOutCard", &x, &y);
    // The right seat's cards end at their anchor and the left seat's start at theirs, so longer
    // plays on both sides grow towards the middle of the table.
    anchor(m_outStrip[1].get(), x, y, 2, 1);
    pos("LeftOutCard", &x, &y);
    anchor(m_outStrip[2].get(), x, y, 0, 1);

    char key[64];
    for (WORD seat = 0; seat < 3; ++seat)
    {
        // The badge position is derived from the strip or stack as laid out above, so the count
        // has to be shown again after they move.
        ShowCardCount(seat, m_handCount[seat]);
        std::snprintf(key, sizeof key, "%sAutoPlay", SeatPrefix(seat));
        pos(key, &m_trusteePos[seat][0], &m_trusteePos[seat][1]);
        std::snprintf(key, sizeof key, "%sDoubleFlag", SeatPrefix(seat));
        pos(key, &m_doubleFlagPos[seat][0], &m_doubleFlagPos[seat][1]);
        std::snprintf(key, sizeof key, "%sReady", SeatPrefix(seat));
        pos(key, &m_readyPos[seat][0], &m_readyPos[seat][1]);
        std::snprintf(key, sizeof key, "%sClock", SeatPrefix(seat));
        pos(key, &m_clockPos[seat][0], &m_clockPos[seat][1]);
        m_userForm[seat]->ApplySeatLayout(false);
    }
    // The separate place of the ready clock is optional in a layout. The fallback copies the
    // normal own clock, so it has to come after the loop that fills m_clockPos.
    if (!res || !res->GetPos("MyReadyClock", &m_readyClockPos[0], &m_readyClockPos[1]))
    {
        m_readyClockPos[0] = m_clockPos[0][0];
        m_readyClockPos[1] = m_clockPos[0][1];
    }
    pos("BackCard", &x, &y);
    anchor(m_bottomStrip.get(), x, y, 1, 0);
}

// Destroys what Init built per seat and leaves the GUI manager. A second call finds null pointers
// and m_added false and does nothing, which lets the destructor call it again.
void GamePlayView::Release()
{
    for (WORD seat = 0; seat < 3; ++seat)
    {
        // The form is taken out of the child list before it is destroyed, or the list would keep a
        // pointer to freed memory.
        if (m_handStrip[seat])
            RemoveChild(static_cast<GVNForm*>(m_handStrip[seat].get()));
        if (m_cardBack[seat])
            RemoveChild(m_cardBack[seat].get());
        m_handStrip[seat].reset();
        m_outStrip[seat].reset();
        m_cardNumber[seat].reset();
        m_cardBack[seat].reset();
    }
    m_bottomStrip.reset();
    m_clock.reset();
    m_timesNumber.reset();
    m_baseScoreNumber.reset();
    m_bombAnimation.reset();
    if (m_added)
    {
        if (Plessor* gui = CreateGUI())
            gui->RemoveControl(this);
        m_added = false;
    }
}

// ---- Game flow ----

void GamePlayView::PlayBombPicture()
{
    if (!m_bombAnimation)
        return;
    m_bombAnimation->Play();
    m_bombShowing = true;
}

void GamePlayView::StopBombPicture()
{
    m_bombShowing = false;
    if (m_bombAnimation)
    {
        // Back to the first frame, so that the next bomb does not start from the last picture of
        // this one.
        m_bombAnimation->SetFrame(0);
        m_bombAnimation->Stop();
    }
}

void GamePlayView::ResetGame()
{
    StopBombPicture();
    StopPlayEffects();
    m_dealTimer = 0;
    m_showingLastTurn = false;
    m_dealing = false;
    m_dealtCount = 0;
    // In server mode 6 the base score moves into the multiplier. With a base of 50, other modes
    // show base 50 and times 1, while this mode keeps base 1 and starts the times at 50, so the
    // product is the same.
    const bool match = m_services.frame && m_services.frame->GetServerMode() == 6;
    if (match)
    {
        m_shownBaseScore = 1;
    }
    else
    {
        m_shownBaseScore = m_baseScore;
        if (m_baseScoreNumber)
            m_baseScoreNumber->SetNumber(m_baseScore);
    }
    m_bombTimes = 1;
    if (m_bottomStrip)
    {
        m_bottomStrip->SetCards(nullptr, 0);
        m_bottomStrip->m_faceShown = false;
    }
    for (WORD seat = 0; seat < 3; ++seat)
    {
        if (m_cardBack[seat])
        {
            m_cardBack[seat]->m_count = 0;
            m_cardBack[seat]->Layout();
        }
        if (m_handStrip[seat])
            m_handStrip[seat]->SetCards(nullptr, 0);
        if (m_outStrip[seat])
            m_outStrip[seat]->SetCards(nullptr, 0);
        m_seatMark[seat] = static_cast<int>(SeatMark::None);
    }
    m_sortMode = 0;
    m_buttons[BtnAutoPlayOn].SetEnabled(false);
    m_buttons[BtnAutoPlayOff].SetEnabled(false);
    m_buttons[BtnCountSort].SetEnabled(false);
    std::memset(m_doubled, 0, sizeof m_doubled);
    // Hands, played cards and the saved previous round are cleared along with their counts, so no
    // bytes of the last game can show up when a count grows again.
    std::memset(m_handCards, 0, sizeof m_handCards);
    std::memset(m_handCount, 0, sizeof m_handCount);
    std::memset(m_outCards, 0, sizeof m_outCards);
    std::memset(m_outCount, 0, sizeof m_outCount);
    std::memset(m_lastTurnCards, 0, sizeof m_lastTurnCards);
    std::memset(m_lastTurnCount, 0, sizeof m_lastTurnCount);
    // LAND_NO_SEAT fails the "less than 3" tests elsewhere: Render draws no clock, and the first
    // play is not taken for one that beats another.
    m_currentSeat = LAND_NO_SEAT;
    m_landlordSeat = LAND_NO_SEAT;
    m_turnOwnerSeat = LAND_NO_SEAT;
    m_currentChair = LAND_NO_SEAT;
    m_timeoutCount = 0;
    m_scoreTime = match ? m_baseScore : 1;
    if (m_timesNumber)
        m_timesNumber->SetNumber(m_scoreTime);
    // Brings the side seats back from shown hands to backs and clears m_handsRevealed, on which
    // the badge position and the columns depend.
    ResetStrips(false);
}

void GamePlayView::ResetStrips(bool reveal)
{
    if (!m_handStrip[0])
        return;
    // Stored before the strips change, since ShowCardCount and SetSeatHand read it later to choose
    // between the box and the plain column.
    m_handsRevealed = reveal;
    if (!reveal)
    {
        CardControlFrm& own = *m_handStrip[0];
        // The own hand is spread 5 pixels wider than the played cards: a spacing of 20 gives steps
        // of 25 here and 20 in the played-card strips below.
        own.m_stepX = m_handSpacing + 5;
        own.m_stepY = 0;
        own.m_raise = 20;
        own.m_selectable = true;
        own.m_faceShown = true;
        own.Layout();
        for (WORD seat = 1; seat < 3; ++seat)
        {
            CardControlFrm& strip = *m_handStrip[seat];
            strip.SetVisible(false);
            strip.m_horizontal = false;
            // This flag does more than choose the picture: SeatPlayed reads it to tell whether the
            // cards of the seat are known, or whether just their number may be reduced.
            strip.m_faceShown = false;
            strip.m_stepX = 0;
            strip.m_stepY = 2;
            strip.m_raise = 0;
            PlaceSideHand(seat, false);
            CardControlBG& back = *m_cardBack[seat];
            back.m_horizontal = false;
            back.m_stepX = 0;
            back.m_stepY = 3;
            back.m_raise = 0;
            back.Layout();
            back.SetVisible(true);
        }
        for (auto& out : m_outStrip)
        {
            out->m_stepX = m_handSpacing;
            out->m_stepY = 0;
            out->m_raise = 0;
            out->Layout();
        }
        return;
    }
    // Showing the hands changes the side seats; the own strip keeps its geometry. The strips
    // already run in columns from the earlier ResetStrips(false).
    for (WORD seat = 1; seat < 3; ++seat)
    {
        CardControlFrm& strip = *m_handStrip[seat];
        strip.m_stepX = 0;
        strip.m_stepY = kShownStep;
        strip.m_raise = 0;
        strip.m_scale = 1.0f;
        // The card size is restored before PlaceSideHand, which works out its columns from it.
        strip.m_cardWidth = strip.m_imageWidth;
        strip.m_cardHeight = strip.m_imageHeight;
        PlaceSideHand(seat, true);
        strip.SetVisible(true);
        m_cardBack[seat]->SetVisible(false);
    }
    for (auto& strip : m_handStrip)
        strip->m_faceShown = true;
}

// Places a side hand, hidden as one centred column at its anchor, or shown as several columns
// inside its box. It has to be repeated when the number of cards changes, as SetSeatHand does,
// because the split into columns depends on m_count.
void GamePlayView::PlaceSideHand(WORD seat, bool revealed)
{
    if (seat < 1 || seat > 2 || !m_handStrip[seat])
        return;
    CardControlFrm& strip = *m_handStrip[seat];
    const int* box = m_shownBox[seat];
    // Starts from a single column, so that a hand going back to hidden keeps nothing of its box
    // layout.
    strip.m_perLine = 0;
    strip.m_lineStep = 0;
    strip.m_lineSpan = 0;
    strip.m_anchorX = m_handAnchor[seat][0];
    strip.m_anchorY = m_handAnchor[seat][1];
    strip.m_alignH = BaseControl::AlignCentre;
    strip.m_alignV = BaseControl::AlignCentre;
    if (revealed && box[2] > 0 && box[3] > 0)
    {
        // The seat's card-count badge takes the box's top; the cards start below it. As many
        // cards in a column as the rest of the box is high (one at least), the columns a card and
        // a little apart or closer where the box is narrower. A card's rank fills about the top
        // quarter and the left third of its face: where the columns would stand closer than that,
        // the column steps shorten (down to that height) so that fewer, wider columns hold them.
        const int top = box[1] + CardCountBadgeHeight();
        const int height = box[1] + box[3] - top;
        // Five sixteenths of the width and six twenty-fifths of the height, both rounded up. A
        // card of 60 x 80 has a corner of 19 x 20 pixels.
        const int cornerWidth = (strip.m_cardWidth * 5 + 15) / 16;
        const int cornerHeight = (strip.m_cardHeight * 6 + 24) / 25;
        const int shortest = std::max(1, cornerHeight);
        int step = kShownStep;
        int perLine = 1;
        // Example: cards of 60 x 80, 20 of them, a box 100 wide with 200 left in height. Step 23
        // gives 6 per column and 4 columns, only 40 / 3 = 13 apart where the corner needs 19. At
        // step 20 there are 7 per column and 3 columns, 20 apart, and the loop ends.
        for (;; --step)
        {
            perLine = std::max(1, (height - strip.m_cardHeight) / step + 1);
            const int lines = (strip.m_count + perLine - 1) / perLine;
            // The order of the tests matters: fewer than two columns ends the loop before the
            // division by lines - 1. The lower limit, at least 1, keeps the step from reaching 0,
            // so the loop ends even where the columns do not fit.
            if (lines < 2 || step <= shortest || (box[2] - strip.m_cardWidth) / (lines - 1) >= cornerWidth)
                break;
        }
        strip.m_stepY = step;
        strip.m_perLine = perLine;
        // A card's width and 4 pixels is the widest distance between columns; the span makes
        // Layout move them closer when the box is narrower.
        strip.m_lineStep = strip.m_cardWidth + 4;
        strip.m_lineSpan = box[2];
        strip.m_anchorX = box[0] + box[2] / 2;
        strip.m_anchorY = top;
        strip.m_alignV = BaseControl::AlignStart;
    }
    strip.Layout();
}

int GamePlayView::CardCountBadgeHeight() const
{
    // Without the sprite the height is 0, and the cards of a shown hand start right at the top of
    // the box.
    return m_cardCountBadge ? static_cast<int>(m_cardCountBadge->GetHeight()) : 0;
}

// Empties the table and starts the deal animation. The hands in m_handCards stay, because DealStep
// shows them card by card. The number of dealt cards and the timer are not set here: ResetGame and
// FinishDeal leave them at 0.
void GamePlayView::StartDeal(WORD seat)
{
    for (WORD s = 0; s < 3; ++s)
    {
        if (m_handStrip[s])
            m_handStrip[s]->SetCards(nullptr, 0);
        if (m_outStrip[s])
            m_outStrip[s]->SetCards(nullptr, 0);
        if (m_cardBack[s])
        {
            m_cardBack[s]->m_count = 0;
            m_cardBack[s]->Layout();
        }
        ShowCardCount(s, 0);
        m_seatMark[s] = static_cast<int>(SeatMark::None);
    }
    m_currentSeat = seat;
    m_dealing = true;
    m_buttons[BtnLastTurn].SetEnabled(false);
    m_buttons[BtnCountSort].SetEnabled(false);
    if (m_services.frame && m_services.frame->IsWatcher())
    {
        m_buttons[BtnAutoPlayOn].SetVisible(false);
        m_buttons[BtnAutoPlayOff].SetVisible(false);
    }
}

void GamePlayView::DealStep(float dt)
{
    if (!m_dealing || m_dealtCount >= kDealCards)
        return;
    m_dealTimer += dt;
    if (!(m_dealTimer > kDealInterval))
        return;
    // Subtracting the interval instead of clearing the timer keeps the deal even: with frames of
    // 0.016 the fourth one reaches 0.064, shows a card and carries 0.014 into the next wait.
    m_dealTimer -= kDealInterval;
    // Cards go round the seats from seat 0, whichever seat the deal was started for. Count 0 is
    // seat 0's first card, count 4 seat 1's second, and count 50, the last, seat 2's seventeenth.
    const WORD seat = static_cast<WORD>(m_dealtCount % 3);
    const BYTE n = static_cast<BYTE>(m_dealtCount / 3 + 1);
    ShowCards(m_handStrip[seat].get(), m_handCards[seat], n, static_cast<ArrangeMode>(m_sortMode));
    if (m_cardBack[seat])
    {
        m_cardBack[seat]->m_count = n;
        m_cardBack[seat]->Layout();
    }
    ShowCardCount(seat, n);
    ++m_dealtCount;
    PlayVoice(SoundManager::kNoChair, "SendCard");
    if (m_dealtCount >= kDealCards)
        FinishDeal(true);
}

// Ends the animation, at its last card or early from BeginCalling. With showHands the strips,
// stacks and badges jump to the full counts in m_handCount, so a deal that was cut short still
// ends with complete hands.
void GamePlayView::FinishDeal(bool showHands)
{
    m_dealTimer = 0;
    m_dealing = false;
    m_dealtCount = 0;
    if (!showHands)
        return;
    for (WORD seat = 0; seat < 3; ++seat)
    {
        ShowCards(m_handStrip[seat].get(), m_handCards[seat], m_handCount[seat],
                  seat == 0 ? static_cast<ArrangeMode>(m_sortMode) : ArrangeMode::Rank);
        if (m_cardBack[seat])
        {
            m_cardBack[seat]->m_count = m_handCount[seat];
            m_cardBack[seat]->Layout();
        }
        ShowCardCount(seat, m_handCount[seat]);
    }
}

void GamePlayView::BeginCalling(WORD seat)
{
    m_currentSeat = seat;
    m_currentChair = ChairOf(seat);
    // The calling may start while cards are still being dealt; the rest of the animation is
    // skipped so that the player calls with the whole hand in view.
    if (m_dealing)
        FinishDeal(true);
    if (seat == 0 && !(m_services.frame && m_services.frame->IsWatcher()))
    {
        // With 0 as the highest call, all three scores are enabled. Watchers do not get here, so
        // they see no call buttons.
        ShowCallButtons(0);
        m_buttons[BtnNotCall].SetVisible(true);
        if (m_services.frame)
            m_services.frame->FlashGameWindow();
    }
}

void GamePlayView::TakeBottomCards(WORD seat, const BYTE bottom[3])
{
    // A hand that is already full is left alone, so a repeated call cannot add the bottom cards
    // twice. The fixed offset below expects the first 17 entries to hold the dealt hand.
    if (seat > 2 || !bottom || m_handCount[seat] >= LAND_MAX_CARDS)
        return;
    // The bottom cards become cards 18 to 20 of the hand.
    std::memcpy(m_handCards[seat] + (LAND_MAX_CARDS - 3), bottom, 3);
    m_handCount[seat] = LAND_MAX_CARDS;
    CGameLogic::ArrangeCards(m_handCards[seat], LAND_MAX_CARDS,
                             seat == 0 ? static_cast<ArrangeMode>(m_sortMode) : ArrangeMode::Rank);
    if (m_handStrip[seat])
        m_handStrip[seat]->SetCards(m_handCards[seat], LAND_MAX_CARDS);
    ShowCardCount(seat, LAND_MAX_CARDS);
    // The seat that takes the bottom cards leads. Being its own turn owner, it has nothing to beat
    // with its first play.
    m_turnOwnerSeat = seat;
}

// Takes played cards out of the hand, lays them on the table and starts the effects. Bad input, or
// cards that do not fit the hand, returns before anything changes, so hand, table and turn owner
// stay in step.
void GamePlayView::SeatPlayed(const BYTE* cards, WORD seat, BYTE count)
{
    if (seat > 2 || count > LAND_MAX_CARDS || (count && !cards))
        return;
    CardControlFrm* strip = m_handStrip[seat].get();
    if (strip && strip->m_faceShown)
    {
        if (m_handCount[seat] > LAND_MAX_CARDS)
            return;
        // The cards of a shown hand are known and have to be found in it; if DropCards refuses,
        // the play is dropped as a whole.
        if (!CGameLogic::DropCards(cards, count, m_handCards[seat], m_handCount[seat]))
            return;
        m_handCount[seat] = static_cast<BYTE>(m_handCount[seat] - count);
        // The freed tail is cleared, because whole arrays are copied elsewhere and old bytes would
        // travel with them.
        std::memset(m_handCards[seat] + m_handCount[seat], 0, LAND_MAX_CARDS - m_handCount[seat]);
        CGameLogic::ArrangeCards(m_handCards[seat], m_handCount[seat],
                                 seat == 0 ? static_cast<ArrangeMode>(m_sortMode) : ArrangeMode::Rank);
    }
    else
    {
        // For a face-down hand just the number is kept; which bytes remain in m_handCards does not
        // matter while they are drawn as backs.
        if (m_handCount[seat] < count)
            return;
        m_handCount[seat] = static_cast<BYTE>(m_handCount[seat] - count);
    }
    if (strip)
        strip->SetCards(m_handCards[seat], m_handCount[seat]);
    if (m_cardBack[seat])
    {
        m_cardBack[seat]->m_count = m_handCount[seat];
        m_cardBack[seat]->Layout();
    }
    ShowCardCount(seat, m_handCount[seat]);
    SetSeatOutCards(cards, seat, count);
    // Has to be worked out before the turn owner changes below. If seat 1 owns the turn with cards
    // on the table and seat 2 plays, this is true; when both others pass and seat 1 plays again,
    // it is false.
    const bool beats = m_turnOwnerSeat < 3 && seat != m_turnOwnerSeat && m_outCount[m_turnOwnerSeat] != 0;
    // The effects classify the play: they get it in rank order whatever order the server sent.
    BYTE sorted[LAND_MAX_CARDS] = {};
    if (count)
        std::memcpy(sorted, cards, count);
    CGameLogic::ArrangeCards(sorted, count, ArrangeMode::Rank);
    PlayEffects(sorted, seat, count, beats);
    m_turnOwnerSeat = seat;
}

void GamePlayView::SeatPassed(WORD seat)
{
    if (seat > 2)
        return;
    // Passing lowers whatever the player had raised in the own hand.
    if (seat == 0 && m_handStrip[0])
        m_handStrip[0]->RaiseCards(nullptr, 0);
    if (m_outStrip[seat])
        m_outStrip[seat]->SetCards(nullptr, 0);
    m_seatMark[seat] = static_cast<int>(SeatMark::Pass);
    char name[16];
    std::snprintf(name, sizeof name, "pass%d", Random() % 4 + 1);
    PlayVoice(ChairOf(seat), name);
}

void GamePlayView::SetSeatHand(const BYTE* cards, WORD seat, BYTE count)
{
    if (seat > 2 || count > LAND_MAX_CARDS || (count && !cards))
        return;
    // The whole array, zeros included, is stored further down, so a shorter hand leaves no cards
    // of a longer one behind it.
    BYTE copy[LAND_MAX_CARDS] = {};
    if (count)
        std::memcpy(copy, cards, count);
    CGameLogic::ArrangeCards(copy, count, seat == 0 ? static_cast<ArrangeMode>(m_sortMode) : ArrangeMode::Rank);
    if (m_handStrip[seat])
        m_handStrip[seat]->SetCards(copy, count);
    // A face-up side hand's columns depend on how many cards it holds.
    if (seat != 0 && m_handsRevealed)
        PlaceSideHand(seat, true);
    // Strip and stack are both updated, though one of them is visible, so that ResetStrips can
    // swap them without setting cards again.
    if (m_cardBack[seat])
    {
        m_cardBack[seat]->m_count = count;
        m_cardBack[seat]->Layout();
    }
    std::memcpy(m_handCards[seat], copy, sizeof copy);
    m_handCount[seat] = count;
    ShowCardCount(seat, count);
}

void GamePlayView::SetSeatOutCards(const BYTE* cards, WORD seat, BYTE count)
{
    if (seat > 2 || count > LAND_MAX_CARDS)
        return;
    BYTE copy[LAND_MAX_CARDS] = {};
    // Null cards or a count of 0 clear the seat's place on the table; StartTurn uses that.
    // SetSeatHand differs here: it rejects null cards with a count.
    if (cards && count)
    {
        std::memcpy(copy, cards, count);
        CGameLogic::ArrangeCards(copy, count, seat == 0 ? static_cast<ArrangeMode>(m_sortMode) : ArrangeMode::Rank);
    }
    else
    {
        count = 0;
    }
    if (m_outStrip[seat])
        m_outStrip[seat]->SetCards(copy, count);
    std::memcpy(m_outCards[seat], copy, sizeof copy);
    m_outCount[seat] = count;
}

// Sets the number on a side seat's badge and works out where the badge stands. The position is
// read from the laid-out strip or stack, so this has to follow their Layout.
void GamePlayView::ShowCardCount(WORD seat, BYTE count)
{
    if (seat == 0 || seat > 2)
        return;
    CardControlFrm* strip = m_handStrip[seat].get();
    const CardControlBG* back = m_cardBack[seat].get();
    const int* box = m_shownBox[seat];
    if (m_handsRevealed && box[2] > 0 && box[3] > 0)
    {
        // Face up in its box: the badge stands centred at the box's top, above the cards.
        float hotX = 0;
        float hotY = 0;
        if (m_cardCountBadge)
            m_cardCountBadge->GetAnchor(&hotX, &hotY);
        // The y of the sprite's anchor point is added so that the badge's top edge, not its
        // anchor, meets the top of the box.
        m_handCountPos[seat][0] = box[0] + box[2] / 2;
        m_handCountPos[seat][1] = box[1] + static_cast<int>(hotY);
    }
    else
    {
        int top = 0;
        // Measured from whichever of the two is visible, so the badge follows the top of the cards
        // as the hand gets shorter, 20 pixels above it.
        if (strip && strip->IsVisible())
            top = strip->m_stripTop;
        else if (back)
            top = back->m_stripTop;
        m_handCountPos[seat][0] = m_handAnchor[seat][0];
        m_handCountPos[seat][1] = top - 20;
    }
    if (m_cardNumber[seat])
        m_cardNumber[seat]->SetNumber(count);
}

void GamePlayView::ShowDoubleStep(WORD chair, BYTE doubled)
{
    if (chair > 2)
        return;
    const WORD seat = LandChairTable::ChairToView(chair, OwnChair());
    if (seat > 2)
        return;
    m_doubled[seat] = doubled != 0;
    // Decides between the landlord's pull and another seat's kick, for the mark and for the voice.
    // While no landlord is known every step counts as a kick.
    const bool byLandlord = m_landlordSeat < 3 && chair == ChairOf(m_landlordSeat);
    if (doubled)
    {
        if (m_services.resources)
            m_doubleMark[seat] = m_services.resources->FindSprite(byLandlord ? "Spr_PullMark" : "Spr_KickMark");
        PlayVoice(chair, byLandlord ? "la" : "ti");
    }
    else
    {
        PlayVoice(chair, byLandlord ? "bula" : "buti");
    }
    // The own kick, or the landlord's pull over it, doubles what the own seat plays for.
    ShowScoreTime();
}

void GamePlayView::ShowLastTurn()
{
    // Changes the strips alone. The current round stays in m_outCards, from which ShowCurrentTurn
    // restores it, and the flag keeps the seat marks of the current round from appearing beside
    // old cards.
    for (WORD seat = 0; seat < 3; ++seat)
    {
        if (m_outStrip[seat])
            m_outStrip[seat]->SetCards(m_lastTurnCards[seat], m_lastTurnCount[seat]);
    }
    m_showingLastTurn = true;
}

void GamePlayView::ShowCurrentTurn()
{
    for (WORD seat = 0; seat < 3; ++seat)
    {
        if (m_outStrip[seat])
            m_outStrip[seat]->SetCards(m_outCards[seat], m_outCount[seat]);
    }
    m_showingLastTurn = false;
}

int GamePlayView::ShownSeatMark(WORD seat) const
{
    // A result other than None can be used as an index into m_actionMark, as Render does.
    if (seat > 2 || m_showingLastTurn || m_seatMark[seat] < 0 || m_seatMark[seat] >= static_cast<int>(SeatMark::None))
        return static_cast<int>(SeatMark::None);
    return m_seatMark[seat];
}

void GamePlayView::ToggleSortMode()
{
    m_sortMode = m_sortMode ? 0 : 1;
    // During the deal just the mode changes, and the next card shown to the own seat picks it up.
    // Otherwise the hand is shown again at once, with every card lowered, while m_handCards keeps
    // its order.
    if (!m_dealing)
        ShowCards(m_handStrip[0].get(), m_handCards[0], m_handCount[0], static_cast<ArrangeMode>(m_sortMode));
}

// ---- Buttons and clocks ----

void GamePlayView::ShowCallButtons(BYTE highest)
{
    const Button calls[3] = {BtnCallLand0, BtnCallLand1, BtnCallLand2};
    // The argument is the highest score called so far, and just higher ones stay enabled: after 2
    // that is the third button, after 3 none, leaving the refusal. 255 enables all three, and any
    // other value above 3 hides the group; callers pass 100 for that.
    if (highest == 255)
    {
        for (Button b : calls)
        {
            m_buttons[b].SetEnabled(true);
            m_buttons[b].SetVisible(true);
        }
    }
    else if (highest <= 3)
    {
        for (int i = 0; i < 3; ++i)
        {
            m_buttons[calls[i]].SetVisible(true);
            m_buttons[calls[i]].SetEnabled(highest < i + 1);
        }
    }
    else
    {
        for (Button b : calls)
            m_buttons[b].SetVisible(false);
        m_buttons[BtnNotCall].SetVisible(false);
        return;
    }
    m_buttons[BtnNotCall].SetEnabled(true);
    m_buttons[BtnNotCall].SetVisible(true);
}

void GamePlayView::ShowPlayButtons(bool canPass)
{
    if (m_services.frame && m_services.frame->IsWatcher())
        return;
    GVNButton& out = m_buttons[BtnOutCard];
    out.SetVisible(true);
    // Starts disabled each turn until UpdateOutCardButton has looked at the raised cards.
    out.SetEnabled(false);
    m_buttons[BtnPrompt].SetVisible(true);
    m_buttons[BtnPass].SetVisible(canPass);
    // With a slot width of 90 from x 300, the row is pass 300, prompt 390 and play 480. Without
    // pass the other two move towards the middle: a play button 80 wide puts prompt at 360 and
    // play at 440.
    if (canPass)
    {
        m_buttons[BtnPass].SetPosition(m_passBtnX, m_passBtnY);
        m_buttons[BtnPrompt].SetPosition(m_passBtnX + m_passBtnW, m_passBtnY);
        out.SetPosition(m_passBtnX + 2 * m_passBtnW, m_passBtnY);
    }
    else
    {
        const int half = out.GetWidth() / 2;
        m_buttons[BtnPrompt].SetPosition(m_passBtnX + half + 20, m_passBtnY);
        out.SetPosition(m_passBtnX + m_passBtnW + half + 10, m_passBtnY);
    }
}

void GamePlayView::ShowStartState()
{
    if (m_services.frame && m_services.frame->IsWatcher())
        return;
    // The start button is left out in server mode 6.
    if (!(m_services.frame && m_services.frame->GetServerMode() == 6))
        m_buttons[BtnStart].SetVisible(true);
    ShowCallButtons(100);
    for (Button b : {BtnNotCall, BtnKick, BtnNotKick, BtnPull, BtnNotPull, BtnOutCard, BtnPass, BtnPrompt})
        m_buttons[b].SetVisible(false);
}

void GamePlayView::HideAllButtons()
{
    m_buttons[BtnStart].SetVisible(false);
    ShowCallButtons(100);
    for (Button b : {BtnNotCall, BtnOutCard, BtnPass, BtnPrompt, BtnLastTurn, BtnAutoPlayOn, BtnAutoPlayOff,
                     BtnCountSort, BtnKick, BtnNotKick, BtnPull, BtnNotPull})
        m_buttons[b].SetVisible(false);
}

void GamePlayView::SetTrusteeButtons(bool on)
{
    // The two buttons lie on the same spot, so they are switched together and one of them is
    // visible and enabled.
    m_buttons[BtnAutoPlayOff].SetVisible(on);
    m_buttons[BtnAutoPlayOff].SetEnabled(on);
    m_buttons[BtnAutoPlayOn].SetVisible(!on);
    m_buttons[BtnAutoPlayOn].SetEnabled(!on);
}

// Passes the turn to a seat: its last play moves to the saved round, its place on the table is
// cleared, and clock and frame timer start anew. A seat above 2 skips the card part but still
// starts the timer.
void GamePlayView::StartTurn(WORD seat, int timerId, int seconds)
{
    if (seat < 3)
    {
        // Saved before SetSeatOutCards empties the seat below. As this happens seat by seat, the
        // saved round is what each seat had on the table when its turn last began.
        m_lastTurnCount[seat] = m_outCount[seat];
        std::memcpy(m_lastTurnCards[seat], m_outCards[seat], LAND_MAX_CARDS);
        if (m_outCount[seat] == 0)
            std::memset(m_lastTurnCards[seat], 0, LAND_MAX_CARDS);
        SetSeatOutCards(nullptr, seat, 0);
        m_seatMark[seat] = static_cast<int>(SeatMark::None);
    }
    m_currentSeat = seat;
    m_clockTimer = timerId;
    if (timerId == land::LAND_TIMER_PLAY)
        UpdateOutCardButton();
    // Has to come before the new clock is set up, since StopClock clears m_running on the one
    // clock that all timers share.
    StopAllClocks();
    const WORD genre = m_services.frame ? m_services.frame->GetGameGenre() : 0;
    // The queue timer, and the ready timer when the 0x40 bit of the genre is set, run without a
    // visible clock. The frame timer below is started for them all the same.
    const bool queueReady = timerId == land::LAND_TIMER_READY && (genre & 0x40) != 0;
    if (timerId != land::LAND_TIMER_QUEUE && !queueReady && seconds > 0 && m_clock)
    {
        m_clock->m_seconds = seconds;
        m_clock->m_warningSeconds = 0;
        m_clock->m_soundOn = 0;
        m_clock->m_running = 1;
    }
    if (m_services.frame)
    {
        // Seconds become milliseconds, 30 giving 30000; zero and negative times become 0 so that
        // they do not turn into huge unsigned values.
        const UINT ms = seconds > 0 ? static_cast<UINT>(seconds) * 1000u : 0u;
        (void)m_services.frame->StartGameTimer(ChairOf(seat), static_cast<UINT>(timerId), ms, true);
    }
}

void GamePlayView::StopClock(int timerId)
{
    if (m_services.frame)
        (void)m_services.frame->StopGameTimer(static_cast<UINT>(timerId));
    if (m_clock)
        m_clock->m_running = 0;
    if (m_services.sounds)
        m_services.sounds->StopCountDown();
}

void GamePlayView::StopAllClocks()
{
    // The queue timer is not in this list, so it keeps running when a turn starts.
    for (int id : {land::LAND_TIMER_DEAL, land::LAND_TIMER_READY, land::LAND_TIMER_CALL, land::LAND_TIMER_DOUBLE, land::LAND_TIMER_PLAY,
                   land::LAND_TIMER_PAUSE})
        StopClock(id);
}

// ---- Smart selection ----

void GamePlayView::SmartSelect()
{
    CardControlFrm* own = m_handStrip[0].get();
    // Helps on the own turn and when somebody owns the round; LAND_NO_SEAT as turn owner ends it
    // here.
    if (!m_myTurn || !own || m_turnOwnerSeat > 2)
        return;
    BYTE selected[LAND_MAX_CARDS];
    const BYTE n = own->GetRaisedCards(selected, LAND_MAX_CARDS);
    LandPlayKey target{};
    // When the own seat leads there is no play to beat: the target stays empty and two raised
    // cards are needed to hint at a pattern. Otherwise the player must have raised fewer cards
    // than the play to beat, so 2 raised against 5 are completed and 5 are left alone.
    if (m_turnOwnerSeat == 0)
    {
        if (n < 2)
            return;
    }
    else
    {
        if (m_outCount[m_turnOwnerSeat] <= n)
            return;
        target = DescribePlay(m_outCards[m_turnOwnerSeat], m_outCount[m_turnOwnerSeat]);
    }
    if (!m_handAnalysis.SmartSelect(m_handCards[0], m_handCount[0], selected, n, target))
        return;
    BYTE suggested[LAND_MAX_CARDS];
    const BYTE m = BuildSuggestedCards(m_handCards[0], m_handCount[0], m_handAnalysis.GetSuggestion(), suggested);
    // RaiseCards lowers the whole hand first, so a suggestion that leaves out the player's own
    // choice would undo it. The suggestion is therefore taken when it is larger and KeepSelection
    // accepts it.
    if (n < m && LandHandAnalysis::KeepSelection(selected, n, suggested, m))
        own->RaiseCards(suggested, m);
}

// ---- Input, update and drawing ----

void GamePlayView::OnLButtonUp(float, float)
{
    if (m_showingLastTurn)
        ShowCurrentTurn();
}

void GamePlayView::OnRButtonDown(float, float)
{
    // A right click is a shortcut for the play button and works while that button is visible,
    // whether or not it is enabled.
    if (m_buttons[BtnOutCard].IsVisible())
        PlayCards(false);
}

bool GamePlayView::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    // The child controls see the message first. Whether one of them took it decides below if the
    // table reacts to a press or release itself.
    const bool taken = GVNForm::HandleMessage(msg, wParam, lParam, x, y);
    switch (msg)
    {
    case WM_LBUTTONDOWN:
        // The press starts a drag of the own hand at once: a quick click whose press and
        // release fall into one frame still raises the card (the strip's own frame poll sees
        // only the release then).
        if (!taken && m_handStrip[0])
            m_handStrip[0]->BeginDrag(x, y);
        return false;
    case WM_LBUTTONUP:
        // A release that a button or card has used must not end here, or EndDragAndNotify would
        // lower the raised cards because the pointer is outside the hand.
        if (taken)
            return false;
        // A release anywhere on the table ends a drag of the own hand, and the view of the
        // previous trick.
        if (m_handStrip[0])
            m_handStrip[0]->EndDragAndNotify(x, y);
        OnLButtonUp(x, y);
        return true;
    case WM_RBUTTONDOWN:
        if (!taken)
            OnRButtonDown(x, y);
        return true;
    case 1285:
        // The spacing is also kept in the view, because ResetStrips derives the steps of the own
        // hand and the played cards from it for the next game.
        m_handSpacing = static_cast<int>(wParam);
        if (m_handStrip[0])
        {
            m_handStrip[0]->m_stepX = static_cast<int>(wParam);
            m_handStrip[0]->m_stepY = 0;
            m_handStrip[0]->m_raise = 20;
        }
        return true;
    case 1286:
        SetSeatLayout();
        return true;
    case 1287:
        ShowScoreTime();
        return true;
    case LAND_MSG_RANGE_SELECTED:
        // Selection help runs first, as it may raise more cards; the play button is then judged on
        // the final selection.
        SmartSelect();
        UpdateOutCardButton();
        return true;
    case 1289:
        ContinueAfterGame();
        return true;
    case LAND_MSG_SELECTION_CHANGED:
        UpdateOutCardButton();
        return true;
    default:
        return true;
    }
}

void GamePlayView::Update()
{
    GVNWinContainer::Update();
    float dt = 0;
    float mx = 0;
    float my = 0;
    // Without an engine the frame time stays 0, and the deal and the clock stand still.
    if (GVNControl::m_engine)
    {
        dt = GVNControl::m_engine->GetFrameDelta();
        GVNControl::m_engine->GetMousePosition(&mx, &my);
    }
    Tick(dt, mx, my);
}

// One step of everything the container does not update itself. The hand strips are missing here
// because they are children and already had their step; a second one would handle their input
// twice.
void GamePlayView::Tick(float dt, float mx, float my)
{
    DealStep(dt);
    if (m_bombShowing && m_bombAnimation)
    {
        m_bombAnimation->Update(kBombStep);
        // A picture whose animation does not run would stay on the table for good: it ends.
        if (m_bombAnimation->GetFrame() == kBombFrames - 1 || !m_bombAnimation->IsPlaying())
            StopBombPicture();
    }
    for (auto& out : m_outStrip)
    {
        if (out)
            out->UpdateInput(dt, mx, my);
    }
    if (m_bottomStrip)
        m_bottomStrip->UpdateInput(dt, mx, my);
    if (m_clock)
        m_clock->Update(dt);
}

void GamePlayView::Render(float scaleX, float scaleY)
{
    // Later drawing covers earlier: background, bomb, then the child controls with the hands, and
    // last the played cards, marks, scores and clock. The bomb therefore passes behind the cards.
    if (m_background)
        m_background->Draw(0, 0);
    if (m_bombShowing && m_bombAnimation)
        m_bombAnimation->Draw(kBombX, kBombY);
    GVNForm::Render(scaleX, scaleY);

    const WORD genreMode = m_services.frame ? m_services.frame->GetServerMode() : 0;
    for (WORD seat = 0; seat < 3; ++seat)
    {
        if (seat != 0 && m_handCount[seat] != 0)
        {
            const auto x = static_cast<float>(m_handCountPos[seat][0]);
            const auto y = static_cast<float>(m_handCountPos[seat][1]);
            if (m_cardCountBadge)
                m_cardCountBadge->Draw(x, y);
            if (m_cardNumber[seat])
                m_cardNumber[seat]->Render(x, y);
        }
        if (m_outStrip[seat])
            m_outStrip[seat]->Render();
        const tagUserData* user = m_services.chairs ? m_services.chairs->GetUser(ChairOf(seat)) : nullptr;
        // Marks need a user on the chair, but the played cards and the badge are already drawn by
        // now, so they stay visible when the chair is empty.
        if (!user)
            continue;
        const auto rx = static_cast<float>(m_readyPos[seat][0]);
        const auto ry = static_cast<float>(m_readyPos[seat][1]);
        // The ready mark and the action marks share one position, and ready wins. In server mode 6
        // it is left out, so an action mark can show even for a user whose status is ready.
        if (user->status == USER_READY && genreMode != 6)
        {
            if (m_readyMark)
                m_readyMark->Draw(rx, ry);
        }
        else if (const int mark = ShownSeatMark(seat); mark != static_cast<int>(SeatMark::None) && m_actionMark[mark])
        {
            m_actionMark[mark]->Draw(rx, ry);
        }
        if (m_doubled[seat] && m_doubleMark[seat])
            m_doubleMark[seat]->Draw(static_cast<float>(m_doubleFlagPos[seat][0]),
                                     static_cast<float>(m_doubleFlagPos[seat][1]));
    }
    if (m_trustee[0] && m_trusteeMark && m_services.chairs && m_services.chairs->GetUser(OwnChair()))
        m_trusteeMark->Draw(static_cast<float>(m_trusteePos[0][0]), static_cast<float>(m_trusteePos[0][1]));
    if (m_bottomStrip)
        m_bottomStrip->Render();
    // The score line appears while the own chair is taken.
    if (m_services.frame && m_services.frame->GetUserByChair(OwnChair()))
    {
        if (m_baseScoreLabel)
            m_baseScoreLabel->Draw(static_cast<float>(m_baseScorePos[0]), static_cast<float>(m_baseScorePos[1]));
        if (m_baseScoreNumber)
            m_baseScoreNumber->Render(m_baseScoreNumber->m_x, m_baseScoreNumber->m_y);
        if (m_timesLabel)
            m_timesLabel->Draw(static_cast<float>(m_scoreTimePos[0]), static_cast<float>(m_scoreTimePos[1]));
        if (m_timesNumber)
            m_timesNumber->Render(m_timesNumber->m_x, m_timesNumber->m_y);
    }
    if (m_currentSeat < 3 && m_clock && m_clock->m_running)
    {
        int px = 0;
        int py = 0;
        GetClockPos(m_currentSeat, &px, &py);
        const auto cx = static_cast<float>(px);
        const auto cy = static_cast<float>(py);
        m_clock->DrawBackground(cx, cy);
        // The digits keep their own offset from the clock picture: with m_x 10 and m_x2 30, a
        // clock at 400 has its number at 420.
        m_clock->DrawNumber(m_clock->m_seconds, cx - m_clock->m_x + m_clock->m_x2, cy - m_clock->m_y + m_clock->m_y2);
    }
}
