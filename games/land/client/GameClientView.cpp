/*
 * Turns what the server, the frame and the player's clocks report into changes on a three-player
 * card table, and answers for the own seat when a clock runs out. Records name chairs, which are
 * the server's numbering, while the table works with seats counted from the own player, so
 * handlers convert through SeatOf before they index anything. OnScenePacket builds the table from
 * one snapshot, after which OnGamePacket moves it on record by record: deal, call, landlord and
 * doubling, play, end. Both leave their phase in the game status, which OnGameTimer checks before
 * it acts. The result and option forms exist only between OnInit and Shutdown, hence the null
 * checks around them.
 */
#include "games/land/client/GameClientView.h"

#include "games/land/client/LandText.h"
#include "games/land/protocol/LandProtocol.h"
#include "games/land/resource/ResCenter.h"
#include "games/land/resource/SoundManager.h"
#include "games/land/table/LandChairTable.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace land_client
{

using namespace land;

namespace
{

constexpr BYTE kLandStatusBelowPlaying = 4; // user status above this: playing

// The host goes in under the name frame. The effects are not part of this bundle: LandTable takes
// them, and the host once more, as separate constructor arguments.
TableServices MakeTableServices(const ClientServices& s)
{
    TableServices t;
    t.resources = s.resources;
    t.frame = s.host;
    t.roles = s.roles;
    t.chairs = s.chairs;
    t.sounds = s.sounds;
    t.random = s.random;
    return t;
}

} // namespace

// The table exists from construction on, so the methods use m_table without a check. The result
// and option forms wait for OnInit, because they are built after the layout is loaded.
GameClientView::GameClientView(const ClientServices& services)
    : m_services(services),
      m_table(std::make_unique<LandTable>(MakeTableServices(services), services.host, services.effects))
{
}

GameClientView::~GameClientView() = default;

// ---- Helpers ----

WORD GameClientView::OwnChair() const
{
    // Without a host chair 0 counts as the own one, so chair and seat conversion still works.
    return m_services.host ? m_services.host->GetMeChairID() : 0;
}

// Seat 0 is the own player, seat 1 the right neighbour and seat 2 the left one. With own chair 2,
// chair 0 sits at seat 1. A record may carry a chair that is no player's, so callers check the
// result against 2 before they use it as an index.
WORD GameClientView::SeatOf(WORD chair) const
{
    return LandChairTable::ChairToView(chair, OwnChair());
}

bool GameClientView::IsWatcher() const
{
    return m_services.host && m_services.host->IsWatcher();
}

bool GameClientView::IsMatchRoom() const
{
    return m_services.host && m_services.host->GetServerMode() == 6;
}

// The genre is a set of bits, so this can hold together with IsMatchRoom. Code that means a plain
// queue room has to test both, as OnResetTable does.
bool GameClientView::IsQueueRoom() const
{
    return m_services.host && (m_services.host->GetGameGenre() & 0x40) != 0;
}

// The status is kept twice. OnGameTimer reads the host's value and falls back on m_status when
// there is no host, and the frame may change the host's value by itself.
void GameClientView::SetStatus(BYTE status)
{
    m_status = status;
    if (m_services.host)
        m_services.host->SetGameState(status);
}

// Takes UTF-8 and hands the host GBK. A line that is already GBK, such as one formatted from a
// Gbk() string, goes straight to AddChatLine, or it would be converted twice.
void GameClientView::Chat(const char* utf8)
{
    if (m_services.host)
        m_services.host->AddChatLine(Gbk(utf8).c_str());
}

// In a match room the stored value already contains the base score: value 2 at base score 10 is
// kept as 20. So m_baseScore must be set before this call, and code that works on from m_scoreTime
// has to divide the base score out first, as HandleOutCards does.
void GameClientView::SetScoreTime(int value)
{
    LandTable& t = *m_table;
    t.m_scoreTime = IsMatchRoom() ? value * t.m_baseScore : value;
    t.ShowScoreTime();
}

// A match room has its base score inside the score time (see SetScoreTime), so the shown base is 1
// here, and the number on the table is left for LAND_F_MATCH_INFO to set.
void GameClientView::BaseScoreStep()
{
    LandTable& t = *m_table;
    if (IsMatchRoom())
    {
        t.m_shownBaseScore = 1;
        return;
    }
    t.m_shownBaseScore = t.m_baseScore;
    t.ShowBaseScoreNumber(t.m_baseScore);
}

void GameClientView::SetHandFaces(bool shown)
{
    if (CardControlFrm* own = m_table->GetHandStrip(0))
        own->m_faceShown = shown;
}

// A looker-on sees the faces only with permission and cannot pick cards. HandleDeal and
// HandleLandlord call this after ResetStrips, so that these flags are the ones that hold for the
// new strip state.
void GameClientView::UpdateHandFlags()
{
    CardControlFrm* own = m_table->GetHandStrip(0);
    if (!own)
        return;
    if (IsWatcher())
    {
        own->m_faceShown = m_services.host && m_services.host->IsWatchPermitted();
        own->m_selectable = false;
    }
    else
    {
        own->m_faceShown = true;
        own->m_selectable = true;
    }
}

// Takes a seat, not a chair. The role is cleared only where one is set, but the running animation
// is stopped in either case.
void GameClientView::StopSeatRoles(WORD seat)
{
    if (seat > 2)
        return;
    if (m_table->GetUserForm(seat).GetRole() != UserForm::RoleNone)
        m_table->GetUserForm(seat).SetRole(UserForm::RoleNone);
    if (m_services.roles)
        m_services.roles->StopRole(seat, IRoleAnimations::kNoFollowUp);
}

// Reads m_landlordSeat, so the caller must set that first. The avatar form is hidden for each seat
// that gets a role; HandleGameEnd undoes the pair with StopSeatRoles and ShowSeatAvatar.
void GameClientView::GiveSeatRoles()
{
    LandTable& t = *m_table;
    for (WORD seat = 0; seat < 3; ++seat)
    {
        if (m_services.host)
            m_services.host->ShowSeatAvatar(seat, false);
        const tagUserData* user = m_services.chairs ? m_services.chairs->GetUser(LandChairTable::ViewToChair(seat, OwnChair())) : nullptr;
        // A seat whose user is not known gets the male figure.
        const bool male = !user || user->gender == 1;
        const bool landlord = seat == t.m_landlordSeat;
        const int role = landlord ? (male ? UserForm::RoleLandlordMale : UserForm::RoleLandlordFemale)
                                  : (male ? UserForm::RoleFarmerMale : UserForm::RoleFarmerFemale);
        t.GetUserForm(seat).SetRole(role);
    }
}

void GameClientView::FillSeatPanel(WORD chair, const char* levelText)
{
    const WORD seat = SeatOf(chair);
    if (seat > 2 || !m_services.chairs)
        return;
    UserForm& panel = m_table->GetUserForm(seat);
    const tagUserData* user = m_services.chairs->GetUser(chair);
    // Declared outside the branch because user may point at it until SetUser has read it at the
    // end of the method.
    tagUserData withResult;
    // Until the room sends new numbers, the last hand's result is added on a copy, so the user
    // record itself stays as the room gave it. A score of 100 with a result of -20 shows as 80.
    if (user && chair < 3 && (m_resultScore[chair] != 0 || m_resultBeans[chair] != 0))
    {
        withResult = *user;
        withResult.score += m_resultScore[chair];
        withResult.beans += m_resultBeans[chair];
        user = &withResult;
    }
    // A match room's panel goes without the level text, whatever the caller passes.
    panel.SetUser(IsMatchRoom() ? nullptr : levelText, user);
    panel.SetVisible(true);
    if (seat == 1)
        SideSeatLabels();
}

// Must run before a panel is filled from numbers that already hold the hand's result, otherwise
// that result is counted twice. Chairs past 2 are ignored, so callers need no check of their own.
void GameClientView::ForgetResult(WORD chair)
{
    if (chair < 3)
        m_resultScore[chair] = m_resultBeans[chair] = 0;
}

// True when the open chat box overlaps at least one of the right seat's three labels. A closed box
// covers nothing; an open box whose place is unknown counts as covering.
bool GameClientView::ChatCoversRightLabels()
{
    if (!m_services.host || !m_services.host->IsChatVisible())
        return false;
    // The box stands at the layout's place for it (beside the result or at home); without that
    // place it stands where the frame put it, over the right seat's panel.
    int x = 0, y = 0, w = 0, h = 0;
    ResCenter* res = m_services.resources;
    // GetRect fills width and height before x and y, so the order of these arguments matters.
    if (!res || !res->GetRect(m_chatBesideResult ? "ResultChat" : "ChatBox", &w, &h, &x, &y) || w <= 0 || h <= 0)
        return true;
    UserForm& panel = m_table->GetUserForm(1);
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (GVNControl* label : {static_cast<GVNControl*>(&panel.NameLabel()), static_cast<GVNControl*>(&panel.LevelLabel()),
                              static_cast<GVNControl*>(&panel.ScoreLabel())})
    {
        const float lx = label->GetAbsX();
        const float ly = label->GetAbsY();
        // Plain rectangle overlap in which touching edges do not count: a box from x 900 with
        // width 200 ends at 1100, and a label that starts at 1100 is free of it.
        if (lx < float(x + w) && float(x) < lx + float(label->GetWidth()) && ly < float(y + h) &&
            float(y) < ly + float(label->GetHeight()))
            return true;
    }
    return false;
}

void GameClientView::SideSeatLabels()
{
    // The right seat's name, level and score hide only while the open chat box lies over them
    // (the box is see-through: the texts would run through its lines). An empty right chair
    // leaves the panel alone.
    const WORD own = OwnChair();
    if (!m_services.chairs || own > 2)
        return;
    // The right neighbour's chair wraps round: own chair 2 gives chair 0.
    if (m_services.chairs->GetUser(static_cast<WORD>((own + 1) % 3)))
        m_table->GetUserForm(1).ShowInfoLabels(!ChatCoversRightLabels());
}

// The result form calls this through the handler set in OnInit. Showing the form closes an open
// chat box and notes that in m_chatSetAside; hiding it opens the box again only if this method had
// closed it.
void GameClientView::OnResultVisibility(bool shown)
{
    if (!m_services.host)
        return;
    if (shown)
    {
        // A match room's open side panel would cover the players' names of the result (the
        // small table's result reaches into its corner): it slides out, its open button stays.
        if (IsMatchRoom() && m_result)
        {
            int x = 0, y = 0, w = 0, h = 0;
            m_result->GetNamesBox(&x, &y, &w, &h);
            if (w > 0 && h > 0)
                m_services.host->CloseMatchPanelOver(x, y, w, h);
        }
        // With the chat already closed the flag stays as it is, so hiding the form later does not
        // open a box the player had shut.
        if (!m_services.host->IsChatVisible())
            return;
        m_services.host->ShowChat(false);
        SideSeatLabels();
        m_chatSetAside = true;
        return;
    }
    // The box goes home before it may be shown again, so that it reopens at its usual place.
    PlaceChat(false);
    // The exchange comes first in the condition so that the flag is cleared whichever way this
    // goes. A flag left set would open the chat after some later result.
    if (!std::exchange(m_chatSetAside, false) || m_services.host->IsChatVisible())
        return;
    m_services.host->ShowChat(true);
    SideSeatLabels();
}

// The landlord answers with the Pull pair and a farmer with the Kick pair, so m_landlordSeat must
// be known by now. Does nothing for a looker-on or when another chair is to act, which lets
// callers pass the next chair untested.
void GameClientView::ShowDoubleButtons(WORD actingChair)
{
    if (IsWatcher() || actingChair != OwnChair())
        return;
    LandTable& t = *m_table;
    const bool landlord = t.m_landlordSeat == 0;
    t.GetButton(landlord ? GamePlayView::BtnPull : GamePlayView::BtnKick).SetVisible(true);
    t.GetButton(landlord ? GamePlayView::BtnNotPull : GamePlayView::BtnNotKick).SetVisible(true);
    t.GetButton(landlord ? GamePlayView::BtnPull : GamePlayView::BtnKick).SetEnabled(true);
    t.GetButton(landlord ? GamePlayView::BtnNotPull : GamePlayView::BtnNotKick).SetEnabled(true);
}

// ---- Start-up, layout, frame ----

bool GameClientView::OnInit(bool smallScreen)
{
    ResCenter* res = m_services.resources;
    // The resources must be attached and the layout loaded before the table and the forms below
    // are set up from them. Where attachResources is off, the caller has them ready.
    if (res && m_services.attachResources)
    {
        (void)res->AttachPack();
        (void)res->LoadLayout(false);
    }
    m_table->Init(false);
    m_table->ResetGame();
    m_result = std::make_unique<GameResult>(m_services.host, res, m_services.chairs);
    m_result->SetVisibilityHandler([this](bool shown) { OnResultVisibility(shown); });
    m_options = std::make_unique<OptionForm>(m_services.host, res, m_services.sounds);
    m_options->Build();
    (void)m_options->LoadValues();
    if (m_services.host)
    {
        m_services.host->SetCloseConfirmText(
            Gbk("亲爱的玩家，您将强退出游戏，系统机器人将帮你继续打牌，是否强退出游戏.").c_str());
        m_services.host->ShowUserList(true);
        m_services.host->SetMenuColours({0xFF002396, 0xFFD1F8FF, 0xB30E54E2, 0xFFA67357});
    }
    // The frame starts in the small layout where the large window does not fit the screen.
    if (smallScreen)
    {
        // OnLayout ends with FitChat and PlaceButtonBar itself, so only the other branch calls
        // them.
        OnLayout(true);
    }
    else
    {
        FitChat();
        PlaceButtonBar();
    }
    return true;
}

void GameClientView::OnFrame(float, float, float)
{
    if (m_services.sounds)
        m_services.sounds->Update();
    // The marquee strip runs along the top of the view; where the result form's picture (below its
    // clear top rows, from the title ribbon down) reaches up to it, as on the small table, the strip
    // stands aside while the form shows, so its lines never cross the title.
    if (m_services.host)
    {
        constexpr int kClearTopRows = 6;
        // The top edge moves down six rows and the height shrinks by the same six, so the bottom
        // edge stays: y 10 with height 400 becomes 16 and 394, both ending at 410. With the form
        // hidden, the empty rectangle below withdraws the request. It is renewed each frame, so it
        // follows the form when a new layout moves it.
        if (m_result && m_result->IsVisible())
            m_services.host->KeepMarqueeClearOf(static_cast<int>(m_result->GetAbsX()),
                                                static_cast<int>(m_result->GetAbsY()) + kClearTopRows,
                                                m_result->GetWidth(), m_result->GetHeight() - kClearTopRows);
        else
            m_services.host->KeepMarqueeClearOf(0, 0, 0, 0);
    }
}

void GameClientView::OnRender()
{
    // The hook runs on the second render, not the first. The counter stands behind the && and so
    // advances only while a hook is set.
    if (m_firstFrameHook && ++m_renders == 2)
    {
        // The hook is taken out and the member cleared before the call, so it runs once even if it
        // leads back here. A moved-from std::function has no defined content, which is why it is
        // set to null explicitly.
        const auto hook = std::move(m_firstFrameHook);
        m_firstFrameHook = nullptr;
        hook();
    }
    if (m_renderHook)
        m_renderHook();
}

void GameClientView::OnLayout(bool small)
{
    m_table->ApplyLayout(small);
    if (m_options)
    {
        m_options->Relayout();
        (void)m_options->LoadValues();
    }
    // The index is the seat: own, right, left.
    static const char* const kPanels[3] = {"UserFormC", "UserFormR", "UserFormL"};
    for (WORD seat = 0; seat < 3; ++seat)
    {
        int x = 0;
        int y = 0;
        if (m_services.resources)
            (void)m_services.resources->GetPos(kPanels[seat], &x, &y);
        // Without resources the panel goes to 0, 0.
        m_table->GetUserForm(seat).SetPosition(x, y);
    }
    if (m_result)
        m_result->Relayout(small);
    if (m_services.effects)
        m_services.effects->ApplyLayout();
    // The frame has put the chat box at the new layout's place.
    m_chatBesideResult = false;
    // The flag had to be cleared first: FitChat picks its rectangle by it, and PlaceChat(true)
    // returns at once when it is already set, which would leave the box at home under the result
    // form.
    FitChat();
    if (m_result && m_result->IsVisible() && m_services.host && m_services.host->IsChatVisible())
        PlaceChat(true);
    SideSeatLabels();
    PlaceButtonBar();
}

// Moves the chat box between its home and its place beside the result, and does nothing when it is
// there already. Both places must be in the layout; if one is missing, the box and the flag stay
// as they are, so the flag keeps telling where the box stands.
void GameClientView::PlaceChat(bool besideResult)
{
    ResCenter* res = m_services.resources;
    if (besideResult == m_chatBesideResult || !m_services.host || !res)
        return;
    int x = 0;
    int y = 0;
    int homeX = 0;
    int homeY = 0;
    if (!res->GetPos("ResultChat", &x, &y) || !res->GetPos("ChatBox", &homeX, &homeY))
        return;
    m_services.host->MoveChat(besideResult ? x : homeX, besideResult ? y : homeY);
    // Set before FitChat, which chooses the rectangle for the height by this flag.
    m_chatBesideResult = besideResult;
    FitChat();
}

void GameClientView::FitChat()
{
    // The box takes the height of the layout's place where it stands (lower than the whole box
    // where the table has no room for it).
    int x = 0, y = 0, w = 0, h = 0;
    ResCenter* res = m_services.resources;
    // Only the height is used here; the position is PlaceChat's work.
    if (m_services.host && res && res->GetRect(m_chatBesideResult ? "ResultChat" : "ChatBox", &w, &h, &x, &y))
        m_services.host->SizeChat(h);
}

void GameClientView::PlaceButtonBar()
{
    // The frame's button bar lies on the table: the layout puts it where the raised hand never
    // reaches, so it covers no selected card's rank and suit.
    int x = 0;
    int y = 0;
    if (m_services.host && m_services.resources && m_services.resources->GetPos("ButtonBar", &x, &y))
        m_services.host->MoveButtonBar(x, y);
}

// The forms go first, then the table gives up what it holds. m_table itself stays allocated, so a
// late call still finds an object, while m_result and m_options are null from here on.
void GameClientView::Shutdown()
{
    m_result.reset();
    m_options.reset();
    m_table->Release();
}

// The result form gets the message first, but the table gets it as well: neither answer is looked
// at, so one cannot keep a message from the other.
void GameClientView::DeliverMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_result)
        (void)m_result->HandleMessage(msg, wParam, lParam, -1, -1);
    (void)m_table->HandleMessage(msg, wParam, lParam, -1, -1);
}

void GameClientView::OnHelp()
{
    if (m_services.host)
        m_services.host->OpenPage(1);
}

void GameClientView::OnShop()
{
    if (m_services.host)
        m_services.host->OpenPage(3);
}

// Closes the chat on every press, also on the one that hides the options, since chat box and
// option form are not shown together. OnChatButton does the reverse.
void GameClientView::OnSettingButton()
{
    m_chatSetAside = false; // the player's own choice: the chat box stays as it is left
    if (m_services.host)
        m_services.host->ShowChat(false);
    PlaceChat(false);
    SideSeatLabels();
    if (m_options)
        m_options->SetVisible(!m_options->IsVisible());
}

void GameClientView::OnChatButton()
{
    m_chatSetAside = false; // the player's own choice: the chat box stays as it is left
    if (m_options)
        m_options->SetVisible(false);
    if (!m_services.host)
        return;
    // The order differs on purpose of place: when closing, the box is hidden and then sent home;
    // when opening, it is placed first, so that it does not appear at the old spot and jump.
    if (m_services.host->IsChatVisible())
    {
        m_services.host->ShowChat(false);
        PlaceChat(false);
    }
    else
    {
        // Opened over the result form: the box stands clear of its buttons and tip.
        PlaceChat(m_result && m_result->IsVisible());
        m_services.host->ShowChat(true);
    }
    SideSeatLabels();
}

// Ends the wait for a new table. The queue clock is stopped first, because its expiry in
// OnGameTimer would send a new queue request after the cancel below. The host's timer and the
// table's clock are separate and both have to stop.
bool GameClientView::OnCloseQuery()
{
    if (m_services.host)
        (void)m_services.host->StopGameTimer(LAND_TIMER_QUEUE);
    m_table->StopClock(LAND_TIMER_QUEUE);
    if (m_services.sounds)
        m_services.sounds->StopCountDown();
    if (m_services.host && m_services.host->IsQueueFormVisible())
    {
        (void)m_services.host->SendServer(MAIN_FRAME, SUB_FRAME_QUEUE_CANCEL);
        m_services.host->HideQueueForm();
    }
    return false;
}

// ---- Table reset and scenes ----

void GameClientView::OnResetTable()
{
    LandTable& t = *m_table;
    for (WORD chair = 0; chair < 3; ++chair)
        ForgetResult(chair);
    if (m_result)
    {
        // A queue room keeps the last result on show while the player waits for his next table;
        // a match room has its own boxes for that wait (the end of the table, the wait for the
        // next one), which take the result's place rather than stand over it.
        if (IsQueueRoom())
        {
            if (!IsMatchRoom())
                m_result->SetVisible(true);
        }
        else if (m_result->IsVisible())
            m_result->SetVisible(false);
    }
    t.StopAllClocks();
    // The player leaves the table (a match moves him to another): the last hand's bomb picture
    // and effects end with it, not over the empty table until the next deal.
    t.StopBombPicture();
    t.StopPlayEffects();
    // With value 1 the score time falls back to the plain base score in a match room and to 1
    // elsewhere.
    SetScoreTime(1);
    BaseScoreStep();
    for (WORD chair = 0; chair < 3; ++chair)
    {
        if (m_services.chairs)
            m_services.chairs->Set(chair, nullptr, nullptr);
        // The chair entry above is cleared in any case; only the table's panels need a valid seat.
        const WORD seat = SeatOf(chair);
        if (seat > 2)
            continue;
        t.GetUserForm(seat).SetUser(nullptr, nullptr);
        t.GetUserForm(seat).SetVisible(false);
        StopSeatRoles(seat);
    }
    for (WORD seat = 0; seat < 3; ++seat)
    {
        if (m_services.host)
            m_services.host->ShowSeatAvatar(seat, true);
    }
    t.HideAllButtons();
    const tagUserData* own = m_services.host ? m_services.host->GetOwnUser() : nullptr;
    // Only a player without a seat in a plain queue room is sent on to the next queue. A trustee
    // player gets the tip to continue instead of a clock, so he is not queued again on his own;
    // for the others the 10-second clock ends in OnGameTimer, which sends the queue request.
    if (IsQueueRoom() && !IsMatchRoom() && own && own->status < USER_SEATED)
    {
        if (t.m_trustee[0])
        {
            if (m_result)
                m_result->ShowContinueTip();
        }
        else
        {
            t.StartTurn(0, LAND_TIMER_QUEUE, 10);
        }
    }
}

// Sets the row of helper buttons for a scene: usable while cards are played, shown but greyed
// before that. A looker-on gets neither trustee button. Call it before TrusteeFromScene, which
// adjusts the trustee button further.
void GameClientView::TurnButtonsForScene(bool enabled)
{
    LandTable& t = *m_table;
    if (IsWatcher())
    {
        t.GetButton(GamePlayView::BtnAutoPlayOn).SetVisible(false);
        t.GetButton(GamePlayView::BtnAutoPlayOff).SetVisible(false);
    }
    else
    {
        t.GetButton(GamePlayView::BtnAutoPlayOn).SetVisible(true);
        t.GetButton(GamePlayView::BtnAutoPlayOn).SetEnabled(enabled);
    }
    for (GamePlayView::Button b : {GamePlayView::BtnCountSort, GamePlayView::BtnLastTurn})
    {
        t.GetButton(b).SetVisible(true);
        t.GetButton(b).SetEnabled(enabled);
    }
}

void GameClientView::TrusteeFromScene(const BYTE trustee[3], bool disableOn)
{
    LandTable& t = *m_table;
    for (WORD chair = 0; chair < 3; ++chair)
    {
        const WORD seat = SeatOf(chair);
        if (seat > 2)
            continue;
        if (seat == 0 && !IsWatcher())
        {
            t.RestoreOwnTrustee(trustee[chair] != 0);
            // Done after the restore, so that the greyed state is the one that holds.
            // HandlePlayBegin enables the button once play starts.
            if (disableOn)
                t.GetButton(GamePlayView::BtnAutoPlayOn).SetEnabled(false);
        }
        else
        {
            // For the other seats, and for the seat a looker-on watches, only the flag is kept, as
            // there are no own buttons to move.
            t.m_trustee[seat] = trustee[chair] != 0;
        }
    }
}

// Rebuilds the whole table from one snapshot when the player enters or returns. DecodeScene picks
// the layout by the game status and yields one of four alternatives; a packet that does not decode
// changes nothing and returns false.
bool GameClientView::OnScenePacket(BYTE gameStatus, bool, const void* data, WORD size)
{
    LandScene scene;
    if (!DecodeScene(gameStatus, data, size, scene))
        return false;
    LandTable& t = *m_table;
    SetStatus(gameStatus);
    if (m_services.sounds)
        m_services.sounds->PlayMusic();
    const WORD own = OwnChair();
    if (const auto* free = std::get_if<tagLandSceneFree>(&scene))
    {
        t.m_baseScore = free->baseScore;
        m_readyTime = free->readyTime;
        m_stepTime = free->stepTime;
        m_trusteeDelay = free->trusteeDelay;
        const tagUserData* ownUser = m_services.host ? m_services.host->GetOwnUser() : nullptr;
        // A player who has already reported ready gets no second ready clock or start button.
        if (!ownUser || ownUser->status < USER_READY)
        {
            t.StartTurn(0, LAND_TIMER_READY, m_readyTime);
            t.ShowStartState();
        }
        TurnButtonsForScene(false);
        BaseScoreStep();
        SetScoreTime(1);
        UpdateHandFlags();
        return true;
    }
    if (const auto* call = std::get_if<tagLandSceneCall>(&scene))
    {
        m_readyTime = call->readyTime;
        m_stepTime = call->stepTime;
        m_trusteeDelay = call->trusteeDelay;
        if (!IsWatcher() && call->currentChair == own)
            t.ShowCallButtons(call->highest);
        TurnButtonsForScene(false);
        TrusteeFromScene(call->trustee, true);
        t.m_baseScore = call->baseScore;
        BaseScoreStep();
        SetScoreTime(1);
        for (WORD chair = 0; chair < 3; ++chair)
            t.SetSeatHand(call->cards[chair], SeatOf(chair), 17);
        if (CardControl* bottom = t.GetBottomStrip())
        {
            // Three zero cards without faces hold the place of the bottom cards until
            // HandleLandlord brings the real ones.
            const BYTE none[3] = {};
            bottom->SetCards(none, 3);
            bottom->m_faceShown = false;
        }
        t.StartTurn(SeatOf(call->currentChair), LAND_TIMER_CALL, m_stepTime);
        UpdateHandFlags();
        return true;
    }
    if (const auto* dbl = std::get_if<tagLandSceneDouble>(&scene))
    {
        m_readyTime = dbl->readyTime;
        m_stepTime = dbl->stepTime;
        m_trusteeDelay = dbl->trusteeDelay;
        TurnButtonsForScene(false);
        TrusteeFromScene(dbl->trustee, true);
        // The landlord's seat has to be set before GiveSeatRoles and ShowDoubleButtons, which both
        // read it.
        t.m_landlordSeat = SeatOf(dbl->landlordChair);
        t.m_turnOwnerSeat = t.m_landlordSeat;
        GiveSeatRoles();
        t.m_baseScore = dbl->baseScore;
        BaseScoreStep();
        SetScoreTime(1);
        for (WORD chair = 0; chair < 3; ++chair)
        {
            // ShowDoubleStep is given the chair, while SetSeatHand and m_doubled work with the
            // seat.
            t.ShowDoubleStep(chair, dbl->doubled[chair]);
            t.SetSeatHand(dbl->cards[chair], SeatOf(chair), dbl->cardCount[chair]);
            const WORD seat = SeatOf(chair);
            if (seat < 3)
                t.m_doubled[seat] = dbl->doubled[chair] != 0;
        }
        if (CardControl* bottom = t.GetBottomStrip())
        {
            bottom->SetCards(dbl->bottomCards, 3);
            bottom->m_faceShown = true;
        }
        const WORD landlord = dbl->landlordChair;
        // The landlord is asked to double only after a farmer has done so. With landlord chair 0,
        // doubled {0,1,0} gives true and he gets his turn; {1,0,0} gives false, because his own
        // entry does not count.
        bool farmerDoubled = false;
        for (WORD chair = 0; chair < 3; ++chair)
            farmerDoubled = farmerDoubled || (chair != landlord && dbl->doubled[chair]);
        if (dbl->currentChair == landlord && !farmerDoubled)
            return true;
        ShowDoubleButtons(dbl->currentChair);
        t.StartTurn(SeatOf(dbl->currentChair), LAND_TIMER_DOUBLE, m_stepTime);
        UpdateHandFlags();
        return true;
    }
    if (const auto* play = std::get_if<tagLandScenePlay>(&scene))
    {
        m_readyTime = play->readyTime;
        m_stepTime = play->stepTime;
        m_trusteeDelay = play->trusteeDelay;
        t.m_baseScore = play->baseScore;
        BaseScoreStep();
        // SetScoreTime multiplies by the base score again in a match room: multiple 2, match
        // factor 3 and base score 10 give 60. m_baseScore was set just above for that reason.
        SetScoreTime(IsMatchRoom() ? play->multiple * play->matchFactor : play->multiple);
        t.m_landlordSeat = SeatOf(play->landlordChair);
        GiveSeatRoles();
        for (WORD chair = 0; chair < 3; ++chair)
            t.SetSeatHand(play->cards[chair], SeatOf(chair), play->cardCount[chair]);
        if (CardControl* bottom = t.GetBottomStrip())
        {
            bottom->SetCards(play->bottomCards, 3);
            bottom->m_faceShown = true;
        }
        // The seat whose cards lie on the table. It must be known before ShowPlayButtons below,
        // which is told whether there is another seat's play to answer.
        t.m_turnOwnerSeat = SeatOf(play->tableChair);
        t.SetSeatOutCards(play->tableCards, t.m_turnOwnerSeat, play->tableCount);
        for (WORD chair = 0; chair < 3; ++chair)
        {
            const WORD seat = SeatOf(chair);
            if (seat < 3)
                t.m_doubled[seat] = play->doubled[chair] != 0;
            t.ShowDoubleStep(chair, play->doubled[chair]);
        }
        t.m_myTurn = SeatOf(play->currentChair) == 0;
        if (!IsWatcher() && play->currentChair == own)
            t.ShowPlayButtons(t.m_turnOwnerSeat != 0);
        TurnButtonsForScene(true);
        TrusteeFromScene(play->trustee, false);
        t.StartTurn(SeatOf(play->currentChair), LAND_TIMER_PLAY, m_stepTime);
        UpdateHandFlags();
        return true;
    }
    return true;
}

// ---- Server records ----

bool GameClientView::OnGamePacket(WORD sub, const void* data, WORD size)
{
    // Only a refused record returns false. An ignored one, like an unknown sub further down,
    // counts as handled and leaves the table alone.
    switch (CheckGamePacket(sub, data, size))
    {
    case GamePacketCheck::Refused:
        return false;
    case GamePacketCheck::Ignored:
        return true;
    case GamePacketCheck::Accepted:
        break;
    }
    LandTable& t = *m_table;
    switch (sub)
    {
    case LAND_S_TRUSTEE:
    {
        tagLandTrustee r{};
        if (!DecodeTrustee(data, size, r))
            return false;
        const WORD seat = SeatOf(r.chair);
        // The own seat's switch also moves its buttons: the server turns trustee on when its
        // clock runs out on the seat, before the game's own clock would have.
        if (seat == 0 && !IsWatcher())
            t.SetOwnTrustee(r.trustee != 0);
        else if (seat < 3)
            t.m_trustee[seat] = r.trustee != 0;
        return true;
    }
    case LAND_S_DEAL:
        return HandleDeal(data, size);
    case LAND_S_CALL:
        return HandleCall(data, size);
    case LAND_S_PLAY_BEGIN:
        return HandlePlayBegin(data, size);
    case LAND_S_LANDLORD:
        return HandleLandlord(data, size);
    case LAND_S_OUT_CARDS:
        return HandleOutCards(data, size);
    case LAND_S_PASS:
        return HandlePass(data, size);
    case LAND_S_GAME_END:
        return HandleGameEnd(data, size);
    case LAND_S_REPLACE_HAND:
    {
        tagLandReplaceHand r{};
        if (!DecodeReplaceHand(data, size, r))
            return false;
        // The record is taken as the own seat's hand, and its faces are switched on at once.
        t.SetSeatHand(r.cards, 0, r.count);
        SetHandFaces(true);
        return true;
    }
    case LAND_S_TIMEOUT_LIMIT:
    {
        BYTE limit = 0;
        if (!DecodeTimeoutLimit(data, size, limit))
            return false;
        // The number of missed turns after which the play clock in OnGameTimer switches the seat
        // to trustee.
        m_timeoutLimit = limit;
        return true;
    }
    case LAND_S_PLAY_FLAG:
    {
        tagLandPlayFlag r{};
        if (!DecodePlayFlag(data, size, r))
            return false;
        SetHandFaces(r.showFaces != 0);
        return true;
    }
    case LAND_S_CLOSE:
        if (m_services.host)
            m_services.host->CloseApp();
        return true;
    case LAND_F_MATCH_REFRESH:
        ++m_matchRefreshes;
        // The match ended for the player (the elimination or the diploma shows), or his table
        // did (the match's end-of-table box takes the result's place): nothing of the last
        // hand's effects stays on the table.
        t.StopBombPicture();
        t.StopPlayEffects();
        if (m_result)
            m_result->Close();
        if (m_services.host)
        {
            m_services.host->ShowReportDialog(false);
            // The table is cleared only outside a hand: a refresh that arrives during a running
            // one must not wipe its cards.
            if (m_services.host->GetGameState() < LAND_STATUS_CALL)
                t.ResetGame();
        }
        return true;
    case LAND_F_MATCH_INFO:
        // Takes the place of the base score number, which BaseScoreStep does not touch in a match
        // room.
        if (m_services.host && m_services.host->GetMatchState() > 0)
            t.ShowBaseScoreNumber(m_services.host->GetMatchState());
        return true;
    case LAND_F_TASK_REWARD:
        // The reward comes with the game's result: the result says so under the player's row.
        if (m_result)
            m_result->ShowNote(std::string(static_cast<const char*>(data), size));
        return true;
    default:
        return true;
    }
}

// Starts a hand: ends what is left of the last one, stores 17 cards for each seat, runs the
// dealing show and starts a timer. The calling does not begin here but in OnGameTimer, when that
// timer ends.
bool GameClientView::HandleDeal(const void* data, WORD size)
{
    tagLandDeal r{};
    if (!DecodeDeal(data, size, r))
        return false;
    LandTable& t = *m_table;
    // A new game: the last hand's bomb picture and effects end (in a match the next round's deal
    // comes without the start button that resets the table).
    t.StopBombPicture();
    t.StopPlayEffects();
    if (m_result && m_result->IsVisible())
        m_result->SetVisible(false);
    for (GamePlayView::Button b : {GamePlayView::BtnCountSort, GamePlayView::BtnLastTurn})
        t.GetButton(b).SetVisible(true);
    if (!t.m_trustee[0] && !IsWatcher())
        t.GetButton(GamePlayView::BtnAutoPlayOn).SetVisible(true);
    // A deal outside a game starts a new one: the trustee of the last hand ends. The frame sets
    // the state to 1 when the own user leaves his table, as a match does between tables, and that
    // move may come before the ready clock that would have cleared it (the match's hand-end show
    // and the game's ready clock run the same five seconds): such a deal starts a game too.
    if (m_result && m_services.host && m_services.host->GetGameState() < LAND_STATUS_CALL)
    {
        t.ClearTrustee();
        t.GetButton(GamePlayView::BtnAutoPlayOff).SetVisible(false);
        t.GetButton(GamePlayView::BtnAutoPlayOff).SetEnabled(false);
        t.GetButton(GamePlayView::BtnAutoPlayOn).SetVisible(!IsWatcher());
        t.GetButton(GamePlayView::BtnAutoPlayOn).SetEnabled(false);
        // Fixes the names at the deal. HandleGameEnd falls back on them for a player who has left
        // before the end.
        m_result->SetNames();
    }
    // Must come after the test above, which asks whether the state was still below the calling
    // phase.
    SetStatus(LAND_STATUS_CALL);
    for (int& mark : t.m_seatMark)
        mark = static_cast<int>(SeatMark::None);
    t.m_timeoutCount = 0;
    if (m_services.sounds)
        m_services.sounds->Play(SoundManager::kNoChair, "Orvantis");
    for (WORD chair = 0; chair < 3; ++chair)
    {
        const WORD seat = SeatOf(chair);
        if (seat > 2)
            continue;
        // The whole array is cleared first, so the places after the 17th card hold zeros and
        // nothing of the last hand.
        std::memset(t.m_handCards[seat], 0, LAND_MAX_CARDS);
        std::memcpy(t.m_handCards[seat], r.cards[chair], 17);
        if (seat == 0)
            CGameLogic::ArrangeCards(t.m_handCards[seat], 17, static_cast<ArrangeMode>(t.m_sortMode));
        t.m_handCount[seat] = 17;
        t.SetSeatOutCards(nullptr, seat, 0);
    }
    if (CardControl* bottom = t.GetBottomStrip())
    {
        bottom->m_faceShown = false;
        bottom->SetCards(r.bottomCards, 3);
    }
    SetScoreTime(1);
    BaseScoreStep();
    // Uses the hands and counts stored above, so it has to follow the loop.
    t.StartDeal(SeatOf(r.firstChair));
    t.ResetStrips(false);
    for (WORD seat = 1; seat < 3 && m_services.host; ++seat)
        m_services.host->ShowSeatAvatar(seat, true);
    UpdateHandFlags();
    t.StopAllClocks();
    // Comes after StopAllClocks so that it is not stopped with the rest. The timer carries the
    // first caller's chair; after 3000 ms the LAND_TIMER_DEAL case ends the dealing and gives that
    // chair the call.
    if (m_services.host)
        (void)m_services.host->StartGameTimer(r.firstChair, LAND_TIMER_DEAL, 3000, true);
    return true;
}

bool GameClientView::HandleCall(const void* data, WORD size)
{
    tagLandCall r{};
    if (!DecodeCall(data, size, r))
        return false;
    LandTable& t = *m_table;
    if (r.nextChair == OwnChair() && !IsWatcher())
    {
        t.ShowCallButtons(r.highest);
        // With 255 as the highest call the player may not decline. The call clock looks at this
        // disabled button and calls 1 for him instead of passing.
        if (r.highest == 255)
            t.GetButton(GamePlayView::BtnNotCall).SetEnabled(false);
    }
    else
    {
        // Not our turn to call: this also takes the buttons away when the server called for us
        // after our clock ran out, which would otherwise stay under the play buttons.
        t.ShowCallButtons(100);
    }
    const WORD seat = SeatOf(r.chair);
    if (seat < 3)
    {
        // The marks for the calls are 0 to 2, one below the score: a call of 3 sets mark 2.
        // Anything outside 1 to 3 is a refusal and leaves the score time alone. The score time
        // follows the highest call so far.
        if (r.score >= 1 && r.score <= 3)
        {
            t.m_seatMark[seat] = r.score - 1;
            SetScoreTime(r.highest);
        }
        else
        {
            t.m_seatMark[seat] = static_cast<int>(SeatMark::NoCall);
        }
    }
    t.StartTurn(SeatOf(r.nextChair), LAND_TIMER_CALL, m_stepTime);
    UpdateHandFlags();
    return true;
}

// Covers the buttons of both the calling and the doubling, so it may be called whichever of the
// two has just ended. It hides them only; ShowDoubleButtons enables its own again.
void GameClientView::HideStepButtons()
{
    LandTable& t = *m_table;
    for (GamePlayView::Button b : {GamePlayView::BtnCallLand0, GamePlayView::BtnCallLand1, GamePlayView::BtnCallLand2,
                                   GamePlayView::BtnNotCall, GamePlayView::BtnKick, GamePlayView::BtnNotKick,
                                   GamePlayView::BtnPull, GamePlayView::BtnNotPull})
        t.GetButton(b).SetVisible(false);
}

// Ends the doubling and gives the first turn. Clocks, step buttons and seat marks of the earlier
// phases go before the play buttons and the play clock are set up, or they would be cleared along
// with them.
bool GameClientView::HandlePlayBegin(const void* data, WORD size)
{
    tagLandPlayBegin r{};
    if (!DecodePlayBegin(data, size, r))
        return false;
    LandTable& t = *m_table;
    // Starts at 1 and doubles with each bomb or rocket. The result form shows it apart from the
    // total multiple.
    t.m_bombTimes = 1;
    for (GamePlayView::Button b : {GamePlayView::BtnAutoPlayOn, GamePlayView::BtnAutoPlayOff,
                                   GamePlayView::BtnLastTurn, GamePlayView::BtnCountSort})
        t.GetButton(b).SetEnabled(true);
    SetStatus(LAND_STATUS_PLAY);
    // The shown trustee button is the one that matches the flag, whichever path set it.
    if (!IsWatcher())
        t.ShowTrusteeButtons();
    t.StopAllClocks();
    // A doubling step that the server ended by its own clock leaves no buttons behind.
    HideStepButtons();
    for (int& mark : t.m_seatMark)
        mark = static_cast<int>(SeatMark::None);
    if (r.firstChair == OwnChair())
        t.ShowPlayButtons(false);
    // The cards may have changed since the last analysis, as the landlord has taken the bottom
    // cards, so it starts afresh.
    t.m_handAnalysis = LandHandAnalysis();
    const WORD seat = SeatOf(r.firstChair);
    t.m_myTurn = seat == 0;
    t.StartTurn(seat, LAND_TIMER_PLAY, m_stepTime);
    if (m_services.sounds)
        m_services.sounds->SetEffectVolume(100);
    if (m_services.host)
        m_services.host->FlashGameWindow();
    return true;
}

// One record serves two events. With decided at 0 it reports a chair's answer to the doubling;
// otherwise, when the bottom cards are filled in, it names the landlord. Both end in the same
// question: who has to answer next, if anyone.
bool GameClientView::HandleLandlord(const void* data, WORD size)
{
    tagLandLandlord r{};
    if (!DecodeLandlord(data, size, r))
        return false;
    LandTable& t = *m_table;
    SetStatus(LAND_STATUS_DOUBLE);
    // The calling is over, and a double step may have been ended by the server's clock.
    HideStepButtons();
    const WORD own = OwnChair();
    if (r.nextChair == own && !IsWatcher() && m_services.host)
        m_services.host->FlashGameWindow();
    t.m_currentSeat = SeatOf(r.nextChair);
    if (r.decided == 0)
    {
        t.ShowDoubleStep(r.doubleChair, r.doubled);
    }
    else if (r.bottomCards[0] != 0)
    {
        t.ResetStrips(false);
        UpdateHandFlags(); // a looker-on never picks cards, also when no double step follows
        // The dealing show must be over before the three bottom cards are added to a hand that it
        // might still be laying out.
        t.FinishDeal(true);
        // GiveSeatRoles and TakeBottomCards below depend on this seat.
        t.m_landlordSeat = SeatOf(r.landlordChair);
        GiveSeatRoles();
        if (CardControl* bottom = t.GetBottomStrip())
        {
            bottom->SetCards(r.bottomCards, 3);
            bottom->m_faceShown = true;
        }
        t.TakeBottomCards(t.m_landlordSeat, r.bottomCards);
        const WORD scoreSeat = SeatOf(r.scoreChair);
        if (r.finalScore >= 1 && r.finalScore <= 3)
        {
            SetScoreTime(r.finalScore);
            if (scoreSeat < 3)
                t.m_seatMark[scoreSeat] = r.finalScore - 1;
        }
        else if (scoreSeat < 3)
        {
            t.m_seatMark[scoreSeat] = static_cast<int>(SeatMark::NoCall);
        }
    }
    if (r.doubled && m_services.effects)
        m_services.effects->PlayEffect(ILandEffects::EffectDouble);
    const WORD landlordSeat = t.m_landlordSeat;
    // The same rule as in the double scene: when the turn reaches the landlord and no farmer has
    // doubled, there is nothing for him to answer and the step ends without buttons or clock.
    bool farmerDoubled = false;
    for (WORD seat = 0; seat < 3; ++seat)
        farmerDoubled = farmerDoubled || (seat != landlordSeat && t.m_doubled[seat]);
    if (r.nextChair == r.landlordChair && !farmerDoubled)
        return true;
    // The landlord answers last, so a record about his own answer starts no further turn.
    if (r.doubleChair != r.landlordChair)
    {
        ShowDoubleButtons(r.nextChair);
        t.StartTurn(SeatOf(r.nextChair), LAND_TIMER_DOUBLE, m_stepTime);
    }
    UpdateHandFlags();
    return true;
}

// Shows a play, raises the multiple for a bomb and hands on the turn. A play that nobody answers,
// where the next chair is the same one, takes its own path with a pause before the next turn.
bool GameClientView::HandleOutCards(const void* data, WORD size)
{
    tagLandOutCards r{};
    if (!DecodeOutCards(data, size, r))
        return false;
    LandTable& t = *m_table;
    const WORD own = OwnChair();
    const WORD seat = SeatOf(r.chair);
    if (seat > 2)
        return true;
    // The own play may already lie on the table from the player's click, so the server's copy only
    // confirms it. A looker-on has played nothing himself and sees each chair's cards as another
    // player's.
    if (IsWatcher() || r.chair != own)
        t.SeatPlayed(r.cards, seat, r.count);
    else
        (void)t.ConfirmOwnPlay(r.cards, r.count);
    const WORD nextSeat = SeatOf(r.nextChair);
    t.m_myTurn = nextSeat == 0;
    // The turn has come back to the seat that owns it, so the marks of the finished round go.
    if (nextSeat == t.m_turnOwnerSeat && nextSeat < 3)
    {
        for (int& mark : t.m_seatMark)
            mark = static_cast<int>(SeatMark::None);
    }
    // The cards are arranged by rank on a copy before they are classified; the record's own order
    // stays untouched.
    BYTE sorted[LAND_MAX_CARDS] = {};
    std::memcpy(sorted, r.cards, r.count);
    CGameLogic::ArrangeCards(sorted, r.count, ArrangeMode::Rank);
    const LandCardType type = CGameLogic::ClassifyCards(r.count, sorted);
    if (type == LAND_CARD_BOMB || type == LAND_CARD_ROCKET)
    {
        // In a match room the base score is divided out first, because SetScoreTime multiplies it
        // in again: at base score 10 a score time of 20 gives 2, doubled 4, and is stored as 40.
        // Without the division it would become 400. The test of m_baseScore also keeps a zero out
        // of the division.
        SetScoreTime((IsMatchRoom() && t.m_baseScore ? t.m_scoreTime / t.m_baseScore : t.m_scoreTime) * 2);
        t.m_bombTimes *= 2;
    }
    if (r.nextChair == r.chair)
    {
        for (WORD other = 0; other < 3; ++other)
        {
            if (other == seat)
                continue;
            // The others' cards are saved for the last-turn view before the next call clears them
            // from the table.
            std::memcpy(t.m_lastTurnCards[other], t.m_outCards[other], LAND_MAX_CARDS);
            t.m_lastTurnCount[other] = t.m_outCount[other];
            t.SetSeatOutCards(nullptr, other, 0);
            t.m_seatMark[other] = static_cast<int>(SeatMark::Pass);
        }
        // The pause case of OnGameTimer reads this to tell whether the own seat is the one that
        // goes on.
        t.m_currentSeat = seat;
        // No play clock yet: the play stays in view during the pause, and the LAND_TIMER_PAUSE
        // case then starts the own turn.
        if (m_services.host)
            (void)m_services.host->StartGameTimer(r.chair, LAND_TIMER_PAUSE, 3000, false);
        if (r.chair == own && !IsWatcher())
            t.ShowPlayButtons(false);
        return true;
    }
    if (r.nextChair == own && !IsWatcher())
    {
        (void)t.ShowNoLargerMark();
        t.ShowPlayButtons(true);
        if (m_services.host)
            m_services.host->FlashGameWindow();
    }
    if (r.nextChair != LAND_NO_CHAIR && nextSeat < 3)
    {
        // With a single card left there is nothing to choose, so the own turn is cut to 3 seconds.
        const int seconds = (nextSeat == 0 && t.m_handCount[0] == 1) ? 3 : m_stepTime;
        t.StartTurn(nextSeat, LAND_TIMER_PLAY, seconds);
    }
    for (BYTE count : t.m_handCount)
    {
        // A seat without cards has finished the hand, so nobody is left to act.
        if (count == 0)
            t.m_currentSeat = LAND_NO_SEAT;
    }
    return true;
}

bool GameClientView::HandlePass(const void* data, WORD size)
{
    tagLandPass r{};
    if (!DecodePass(data, size, r))
        return false;
    LandTable& t = *m_table;
    const WORD own = OwnChair();
    // As with a play, only the own chair of a real player may have acted here already; the others
    // are simply shown as passing.
    if (r.chair != own || IsWatcher())
        t.SeatPassed(SeatOf(r.chair));
    else
        t.ServerPassed();
    const WORD nextSeat = SeatOf(r.nextChair);
    t.m_myTurn = nextSeat == 0;
    if (r.nextChair == own && !IsWatcher())
    {
        (void)t.ShowNoLargerMark();
        // On a new trick there is nothing to beat, so the buttons come up for a free lead.
        t.ShowPlayButtons(r.newTrick == 0);
        if (m_services.host)
            m_services.host->FlashGameWindow();
    }
    if (r.nextChair != LAND_NO_CHAIR && nextSeat < 3)
    {
        const int seconds = (nextSeat == 0 && t.m_handCount[0] == 1) ? 3 : m_stepTime;
        t.StartTurn(nextSeat, LAND_TIMER_PLAY, seconds);
    }
    return true;
}

// Uses up the hand's state in a fixed order: the chat lines and the result form are filled first,
// from the landlord seat, the doubling flags and the multiples, and those are cleared only
// afterwards. Then the remaining cards are laid open and the wait for the next game begins.
bool GameClientView::HandleGameEnd(const void* data, WORD size)
{
    tagLandGameEnd r{};
    LandRemainingCards remaining{};
    if (!DecodeGameEnd(data, size, r, remaining))
        return false;
    LandTable& t = *m_table;
    SetStatus(LAND_STATUS_FREE);
    t.StopAllClocks();
    t.m_myTurn = false;

    const WORD genre = m_services.host ? m_services.host->GetGameGenre() : 0;
    if (m_services.host)
    {
        m_services.host->AddChatLine(Gbk("本局成绩统计：").c_str());
        for (WORD chair = 0; chair < 3; ++chair)
        {
            const tagUserData* user = m_services.chairs ? m_services.chairs->GetUser(chair) : nullptr;
            // One byte longer than the field, which may be full and without a closing zero. The
            // sizeof does not evaluate user, so it is fine that the pointer may be null here.
            char name[sizeof user->nickname + 1];
            if (user)
                CopyField(name, sizeof name, user->nickname, sizeof user->nickname);
            else if (const WORD seat = SeatOf(chair); m_result && seat < 3 && m_result->NameLabel(seat).GetText())
                // A chair given up during the game: its player's numbers under his name at the deal.
                std::snprintf(name, sizeof name, "%s", m_result->NameLabel(seat).GetText());
            else
                continue;
            char line[260];
            // The first matching bit decides, so a genre with both bits is reported as a queue
            // room.
            if (genre & 0x40)
                std::snprintf(line, sizeof line, "%s : %d %s  %d %s", name, r.beans[chair], Gbk("金豆").c_str(),
                              r.score[chair], Gbk("积分").c_str());
            else if (genre & 0x02)
                std::snprintf(line, sizeof line, "%s : %d %s  %d %s", name, r.beans[chair],
                              Gbk("开心果").c_str(), r.score[chair], Gbk("积分").c_str());
            else
                std::snprintf(line, sizeof line, "%s : %d %s", name, r.score[chair], Gbk("积分").c_str());
            m_services.host->AddChatLine(line);
        }
        m_services.host->AddChatLine("");
    }

    LandResultInfo info;
    info.endKind = r.endKind;
    info.beansCharged = r.cost;
    const WORD landlordChair = LandChairTable::ViewToChair(t.m_landlordSeat, OwnChair());
    for (WORD chair = 0; chair < 3; ++chair)
    {
        info.score[chair] = r.score[chair];
        info.beans[chair] = r.beans[chair];
        const WORD seat = SeatOf(chair);
        // Doubling multiplies per player: 2 for each one who doubled, 1 for the rest.
        info.doubleFactor[chair] = seat < 3 && t.m_doubled[seat] ? 2 : 1;
        info.resultSign[chair] = r.resultSign[chair];
    }
    // When the landlord doubled as well, each 2 becomes 4, his own included. With the landlord in
    // chair 0 and only chair 1 doubling against him, {2,2,1} turns into {4,4,1}.
    if (landlordChair < 3 && info.doubleFactor[landlordChair] == 2)
    {
        for (int& f : info.doubleFactor)
        {
            if (f == 2)
                f = 4;
        }
    }
    // A spring count of 0 means no extra factor: a score time of 4 stays 4, and with 2 it becomes
    // 8. In a match room the base score is already part of this number.
    info.totalMultiple = t.m_scoreTime * (r.springTimes > 0 ? r.springTimes : 1);
    info.bombMultiple = t.m_bombTimes;
    info.springMultiple = r.springTimes;
    info.stay = r.stay;
    if (m_result)
    {
        m_result->SetLandlordSeat(t.m_landlordSeat);
        m_result->Fill(&info);
    }
    // A match room leaves the seats' scores as they were until it moves the players on: the seats
    // take the hand's results at once, beside the result form.
    if (IsMatchRoom() && m_services.chairs)
        for (WORD chair = 0; chair < 3; ++chair)
            if (m_services.chairs->GetUser(chair))
            {
                // Kept until the room sends its own numbers; OnUserStats then drops it through
                // ForgetResult.
                m_resultScore[chair] += r.score[chair];
                m_resultBeans[chair] += r.beans[chair];
                FillSeatPanel(chair, m_services.chairs->GetLevelText(chair));
            }
    const WORD own = OwnChair();
    // A score of exactly 0 plays the winning sound.
    if (m_services.sounds)
        m_services.sounds->Play(SoundManager::kNoChair, own < 3 && r.score[own] < 0 ? "lose" : "win");

    // From here on the landlord is forgotten, so anything that needs the seat has to stand above
    // this line.
    t.m_landlordSeat = LAND_NO_SEAT;
    t.m_dealTimer = 0;
    t.m_dealing = false;
    t.m_dealtCount = 0;
    t.ResetStrips(true);
    for (WORD chair = 0; chair < 3; ++chair)
    {
        const WORD seat = SeatOf(chair);
        if (seat > 2)
            continue;
        t.SetSeatHand(remaining.cards[chair], seat, remaining.count[chair]);
        if (seat != 0)
            t.ShowCardCount(seat, remaining.count[chair]);
    }
    // A side seat's face-up cards take the place of its avatar form beside the result form: the
    // form comes back when the table is cleared for the next hand.
    for (WORD seat = 0; seat < 3; ++seat)
    {
        StopSeatRoles(seat);
        // The own avatar comes back in any case, a side one only if that player has no cards left
        // to show. The counts are those of the open hands set in the loop above.
        if (m_services.host)
            m_services.host->ShowSeatAvatar(seat, seat == 0 || t.m_handCount[seat] == 0);
        t.m_doubled[seat] = false;
    }
    // A match room's open side panel would cover a side seat's face-up cards where the table has
    // no other room for them (the small table's left strip): it slides out.
    for (WORD seat = 1; seat < 3 && IsMatchRoom() && m_services.host; ++seat)
    {
        int x = 0, y = 0, w = 0, h = 0;
        t.GetShownBox(seat, &x, &y, &w, &h);
        if (t.m_handCount[seat] && w > 0 && h > 0)
            m_services.host->CloseMatchPanelOver(x, y, w, h);
    }
    for (GamePlayView::Button b : {GamePlayView::BtnAutoPlayOff, GamePlayView::BtnAutoPlayOn,
                                   GamePlayView::BtnCountSort, GamePlayView::BtnLastTurn})
        t.GetButton(b).SetEnabled(false);
    if (!IsQueueRoom())
    {
        t.StartTurn(0, LAND_TIMER_READY, m_readyTime);
        t.ShowStartState();
        return true;
    }
    const tagUserData* ownUser = m_services.host ? m_services.host->GetOwnUser() : nullptr;
    // In a queue room only a player who still has his seat waits here for the next hand. One who
    // has lost it is handled by OnResetTable, which starts the queue clock.
    if (ownUser && ownUser->status >= USER_SEATED)
    {
        // With stay at 1 no ready clock runs. In a match room it is always 5 seconds, and its end
        // starts the game, which is why the start button is hidden below.
        if (r.stay != 1)
            t.StartTurn(0, LAND_TIMER_READY, IsMatchRoom() ? 5 : m_readyTime);
        t.ShowStartState();
        t.GetButton(GamePlayView::BtnStart).SetVisible(false);
    }
    return true;
}

bool GameClientView::OnFramePacket(WORD sub, const void* data, WORD size)
{
    if (sub != SUB_FRAME_FLAG_COUNT)
        return true;
    tagLandFlagCount r{};
    if (!DecodeFlagCount(data, size, r))
        return false;
    const WORD seat = SeatOf(r.chair);
    if (seat > 2)
        return false;
    // The whole genre is compared here, not one bit, so a genre with further bits set shows no
    // flags.
    if (m_services.host && m_services.host->GetGameGenre() == 128)
        m_table->GetUserForm(seat).SetFlagInfo(r.text, r.flagCount, r.smallFlagCount);
    return true;
}

// ---- Users ----

void GameClientView::OnUserCome(tagUserData* user, WORD chair, bool lookon, WORD, const char* levelText)
{
    // A looker-on takes none of the three seats, so he changes neither the chairs nor the panels.
    if (lookon)
        return;
    // A newcomer must not inherit the result of the player who sat here before, and FillSeatPanel
    // below would add it.
    ForgetResult(chair);
    if (m_services.chairs)
        m_services.chairs->Set(chair, user, levelText);
    FillSeatPanel(chair, levelText);
    // The own arrival is the moment to tell the host the player's choice about being watched.
    if (chair == OwnChair() && m_services.host && m_options)
        m_services.host->SetWatchOption(m_options->LookonBox().GetCheck());
}

void GameClientView::OnUserGone(tagUserData*, WORD chair, bool lookon)
{
    if (lookon)
        return;
    ForgetResult(chair);
    if (m_services.chairs)
        m_services.chairs->Set(chair, nullptr, nullptr);
    const WORD seat = SeatOf(chair);
    if (seat < 3)
        m_table->GetUserForm(seat).SetUser(nullptr, nullptr);
}

void GameClientView::OnUserStats(tagUserData* user, WORD chair, bool lookon, const char* levelText)
{
    if (lookon)
        return;
    // The room's numbers for the player: they hold the results already.
    ForgetResult(chair);
    if (m_services.chairs)
        m_services.chairs->Set(chair, user, levelText);
    FillSeatPanel(chair, levelText);
}

void GameClientView::OnUserState(tagUserData* user, WORD chair, bool lookon)
{
    // A state change carries no level text: the entry and, in queue rooms, the refilled panel
    // go without one.
    if (!lookon && m_services.chairs)
    {
        m_services.chairs->Set(chair, user, nullptr);
        if (IsQueueRoom())
            FillSeatPanel(chair, nullptr);
    }
    // For a looker-on the own chair is that of the player he watches, so that player's ready ends
    // the clock on show.
    if (user && user->status == USER_READY && IsWatcher() && chair == OwnChair())
        m_table->StopClock(LAND_TIMER_READY);
}

void GameClientView::OnWatchRightChanged(int, int, int)
{
    if (!IsWatcher() || !m_services.host)
        return;
    const tagUserData* watched = m_services.host->GetUserByChair(OwnChair());
    // Before play there is no hand to uncover, so a change of the right is left for
    // UpdateHandFlags, which reads it with the next scene or record.
    if (!watched || watched->status <= kLandStatusBelowPlaying)
        return;
    SetHandFaces(m_services.host->IsWatchPermitted());
}

// ---- Game timers ----

bool GameClientView::OnGameTimer(WORD chair, UINT id, int remainingMs, bool)
{
    LandTable& t = *m_table;
    // The host's value comes first because the frame can change it without going through
    // SetStatus.
    const BYTE status = m_services.host ? m_services.host->GetGameState() : m_status;
    const bool ownTurn = !IsWatcher() && chair == OwnChair();
    const bool last = remainingMs <= 0;
    // The trustee acts a short time into the turn instead of at its end. With a step of 30 seconds
    // and a delay of 2 this is true once 28000 ms or less remain. On the 3-second clock for a last
    // card it is then true at once.
    const bool trusteeMoment = t.m_trustee[0] && remainingMs <= (m_stepTime - m_trusteeDelay) * 1000;
    // Sounds in the last five seconds, and only if the game is still in the phase the clock
    // belongs to, so a clock left over from an earlier phase stays silent.
    const auto countDown = [&](BYTE wanted)
    {
        if (status == wanted && remainingMs <= 5000 && m_services.sounds)
            m_services.sounds->Play(SoundManager::kNoChair, "CountDown");
    };
    switch (static_cast<int>(id))
    {
    case LAND_TIMER_READY:
        countDown(LAND_STATUS_FREE);
        if (status != LAND_STATUS_FREE || !ownTurn || !last)
            return false;
        // A match goes on even for a trustee player. Elsewhere a trustee player is taken off the
        // table, since nobody is there to start the next game, and the others start by the clock.
        if (IsMatchRoom())
            t.StartGame();
        else if (t.m_trustee[0] && m_services.host)
            m_services.host->LeaveForNotStarting();
        else
            t.StartGame();
        return false;
    case LAND_TIMER_CALL:
    {
        countDown(LAND_STATUS_CALL);
        // The visible button stands for a call still awaited; HandleCall takes it away when the
        // turn has moved on.
        if (status != LAND_STATUS_CALL || !ownTurn || !t.GetButton(GamePlayView::BtnNotCall).IsVisible())
            return false;
        // Declines where that is allowed. When the decline button is disabled the player must
        // call, so the lowest call is made.
        const auto call = [&t]
        {
            if (!t.GetButton(GamePlayView::BtnNotCall).IsEnabled() && t.GetButton(GamePlayView::BtnCallLand0).IsEnabled())
                t.OnCallScore(1);
            else
                t.OnNoCall();
        };
        // Letting the clock run out switches the seat to trustee at once in this phase, while the
        // play phase below first counts the misses.
        if (last && !t.m_trustee[0])
        {
            t.ToggleTrustee(true);
            call();
        }
        else if (trusteeMoment)
        {
            call();
        }
        return false;
    }
    case LAND_TIMER_DOUBLE:
        countDown(LAND_STATUS_DOUBLE);
        if (status != LAND_STATUS_DOUBLE || !ownTurn ||
            !(t.GetButton(GamePlayView::BtnNotKick).IsVisible() || t.GetButton(GamePlayView::BtnNotPull).IsVisible()))
            return false;
        if (last && !t.m_trustee[0])
        {
            t.OnNoDouble();
            t.ToggleTrustee(true);
        }
        else if (trusteeMoment)
        {
            t.OnNoDouble();
        }
        return false;
    case LAND_TIMER_PLAY:
    {
        countDown(LAND_STATUS_PLAY);
        if (status != LAND_STATUS_PLAY || !ownTurn || !t.GetButton(GamePlayView::BtnOutCard).IsVisible())
            return false;
        if (!t.GetButton(GamePlayView::BtnOutCard).IsEnabled())
            t.UpdateOutCardButton();
        // Lets the table's prompt choose the cards and then plays them, just as the player would
        // with the two buttons.
        const auto hintPlay = [&t]
        {
            t.Prompt(true, true);
            t.PlayCards(true);
        };
        if (trusteeMoment)
        {
            // A trustee set by a timeout only passes on another seat's play, unless the whole hand
            // can go out in one play. One the player chose himself plays the prompted cards. On a
            // free lead both have to play.
            if (t.m_turnOwnerSeat != 0 && !t.m_trusteeByChoice && !t.CanPlayOutAll())
                t.Pass();
            else
                hintPlay();
            return false;
        }
        if (!last)
            return false;
        // Read before hintPlay, because the play changes the hand this looks at.
        const bool outAll = t.CanPlayOutAll();
        // With a free lead passing is not possible, so something is played. A play that empties
        // the hand ends the game and does not count as a missed turn.
        if (t.m_turnOwnerSeat == 0)
        {
            hintPlay();
            if (outAll)
                return false;
        }
        else if (outAll)
        {
            hintPlay();
            return false;
        }
        else
        {
            t.Pass();
        }
        ++t.m_timeoutCount;
        // With a limit of 2 the first miss shows the warning with count 1, and the second switches
        // to trustee and sets the count back to 0. HandleDeal also clears it.
        if (t.m_timeoutCount >= m_timeoutLimit)
        {
            Chat("您超时切换为托管状态。");
            t.ToggleTrustee(true);
            t.m_timeoutCount = 0;
        }
        else
        {
            char line[128];
            // The temporary GBK string lives until the end of this statement, so its pointer is
            // good for the whole call. The line is GBK already and therefore goes past Chat.
            std::snprintf(line, sizeof line, Gbk("你已经超时%d次，连续%d次超时将自动切换到托管状态。").c_str(),
                          t.m_timeoutCount, static_cast<int>(m_timeoutLimit));
            if (m_services.host)
                m_services.host->AddChatLine(line);
        }
        return false;
    }
    case LAND_TIMER_PAUSE:
        countDown(LAND_STATUS_PLAY);
        // Follows an own play that nobody answered: HandleOutCards has left the play buttons up
        // and the own seat in m_currentSeat. For the other seats nothing is started here.
        if (status != LAND_STATUS_PLAY || chair != OwnChair() || IsWatcher() ||
            !t.GetButton(GamePlayView::BtnOutCard).IsVisible() || t.m_currentSeat != 0)
            return false;
        t.StartTurn(0, LAND_TIMER_PLAY, t.m_handCount[0] == 1 ? 3 : m_stepTime);
        return false;
    case LAND_TIMER_DEAL:
    {
        if (status != LAND_STATUS_CALL || !last)
            return false;
        // The show may still be running when the timer ends; it is completed first, so that the
        // calling starts with full hands.
        if (t.m_dealing)
            t.FinishDeal(true);
        const WORD seat = SeatOf(chair);
        t.BeginCalling(seat);
        t.StartTurn(seat, LAND_TIMER_CALL, m_stepTime);
        return false;
    }
    case LAND_TIMER_QUEUE:
        // The clock may outlast the wait: once play has begun, the player must not be queued for
        // another table.
        if (status >= LAND_STATUS_PLAY || chair != OwnChair() || !last)
            return false;
        if (m_result && m_result->IsVisible())
            m_result->Close();
        // The last hand is cleared away before the request goes out and the queue form takes its
        // place.
        t.ResetGame();
        t.StopClock(LAND_TIMER_QUEUE);
        if (m_services.host)
        {
            (void)m_services.host->SendServer(MAIN_FRAME, SUB_FRAME_QUEUE);
            m_services.host->ShowQueueForm();
        }
        return false;
    default:
        return false;
    }
}

} // namespace land_client
