/*
 * Builds and runs the settlement form shown after a hand. The constructor creates the widgets from
 * the resources, and PlaceElements puts them at the layout's places. Fill then turns a per-chair
 * record into rows by seat, chooses the background and buttons for the room, and shows the form.
 * Labels and buttons are child controls, while digits, captions, stamps and the tip are drawn by
 * hand in Render from offsets that PlaceElements stored. A note or continue tip has to be set
 * after Fill, which clears both. Clicks leave through the host as posted messages or direct calls,
 * and changes of visibility go to the handler.
 */
#include "games/land/client/GameResult.h"

#include "games/land/client/LandText.h"
#include "games/land/resource/ResCenter.h"
#include "games/land/table/LandChairTable.h"
#include "gui/Plessor.h"
#include "gui/SkorvSprite.h"
#include "gui/SpriteAnimation.h"
#include "platform/Text.h"

#include <cstdio>
#include <string>

namespace land_client
{

namespace
{

// 1284 comes in and closes the form. 1287 goes out when a visible form is closed, and 1289 when
// the continue button is clicked.
constexpr UINT kMsgHideResult = 1284;
constexpr UINT kMsgShowMultiple = 1287;
constexpr UINT kMsgContinue = 1289;

} // namespace

// Host, resources and chairs may each be null: every use is guarded, and without resources the
// form exists but has no pictures or layout places.
GameResult::GameResult(ILandHost* host, ResCenter* resources, LandChairTable* chairs)
    : m_host(host), m_resources(resources), m_chairs(chairs)
{
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    if (m_resources)
        (void)m_resources->GetRect("ResultForm", &w, &h, &x, &y);
    // The height of the layout's "ResultForm" entry serves as the distance between two player
    // rows, not as the height of the form.
    m_rowHeight = h;
    const EngineTexture background = m_resources ? m_resources->FindTexture("Img_GameOver_BK") : 0;
    // Without a usable background picture the form is still created, empty and 0 x 0, so that the
    // children and the GUI manager have a control to work with.
    if (!background || !CreateWithTexture(x, y, background))
        (void)Create(x, y, 0, 0, false);
    // No visibility handler can be set yet, so this first hide tells nobody.
    SetVisible(false);
    if (m_resources)
    {
        m_farmerBackground = m_resources->FindTexture("Img_GameOver_Farmer_BK");
        m_landlordTexture = m_resources->FindTexture("Img_GameOver_Land_BK");
        if (m_farmerBackground)
            (void)SetBackgroundTexture(m_farmerBackground);
        m_winStamp = m_resources->FindSprite("Spr_Win");
        m_loseStamp = m_resources->FindSprite("Spr_Lose");
        m_continueTipSprite = m_resources->FindSprite("Spr_ContinueTips.png");
        m_costIcon = m_resources->FindSprite("Spr_Xiaohao.png");
        m_timesCaption = m_resources->FindSprite("Spr_TotalTimes");
        m_bombsCaption = m_resources->FindSprite("Spr_Bombs");
        m_springsCaption = m_resources->FindSprite("Spr_Springs");
    }
    const SpriteAnimation* digits = m_resources ? m_resources->FindAnimation("Ani_ResultNumber") : nullptr;
    // The displays are made even when the digit animation is missing, because PlaceElements, Fill
    // and Render use them without a null check.
    for (int k = 0; k < 3; ++k)
    {
        m_score[k] = std::make_unique<NumberDisplay>(digits, NumberDisplay::Align::Centre);
        m_beans[k] = std::make_unique<NumberDisplay>(digits, NumberDisplay::Align::Centre);
        m_double[k] = std::make_unique<NumberDisplay>(digits, NumberDisplay::Align::Centre);
    }
    m_total = std::make_unique<NumberDisplay>(digits, NumberDisplay::Align::Left);
    m_spring = std::make_unique<NumberDisplay>(digits, NumberDisplay::Align::Left);
    m_bomb = std::make_unique<NumberDisplay>(digits, NumberDisplay::Align::Left);

    const auto makeButton = [this](GVNButton& button, const char* texture)
    {
        const EngineTexture tex = m_resources ? m_resources->FindTexture(texture) : 0;
        if (tex)
            (void)button.CreateWithTexture(0, 0, tex, 4);
    };
    makeButton(m_continue, "Btn_ContinueGame");
    makeButton(m_quit, "Btn_QuitGame");
    makeButton(m_report, "Btn_TipOff");
    // Close runs first, so a visible form posts 1287 before 1289 and the report dialog is gone
    // before the game continues.
    m_continue.m_evLButtonUp.BindGuarded(this, [this](float, float) {
        Close();
        if (m_host)
            m_host->PostGameMessage(kMsgContinue);
    });
    // Hides the form directly instead of through Close, so quitting posts no 1287.
    m_quit.m_evLButtonUp.BindGuarded(this, [this](float, float) {
        SetVisible(false);
        if (m_host)
            m_host->ConfirmExit();
    });
    m_report.m_evLButtonUp.BindGuarded(this, [this](float, float) {
        if (m_host)
            m_host->ShowReportDialog(true);
    });
    // Stays hidden until Fill finds a room that offers it or ShowContinueTip asks for it.
    m_continue.SetVisible(false);
    AddChild(&m_continue);
    AddChild(&m_quit);
    // The report button is one of the form's children, so it is drawn and clicked with it.
    AddChild(&m_report);

    Font_Desc font;
    int nameW = 0;
    int nameH = 0;
    int nameX = 0;
    int nameY = 0;
    if (m_resources)
        (void)m_resources->GetRect("ResultUserName", &nameW, &nameH, &nameX, &nameY);
    font.size = nameH - 2;
    font.bold = true;
    const std::string placeholder = Gbk("名字是啊");
    for (int k = 0; k < 3; ++k)
    {
        // Row 0 is the player's own seat and gets its own colour; the other two rows share one.
        font.color = k == 0 ? 0xFFE54A26 : 0xFF6D4507;
        (void)m_names[k].Create(0, 0, nameW, nameH, font, placeholder.c_str(), true);
        AddChild(&m_names[k]);
    }
    int costW = 0;
    int costH = 0;
    int costX = 0;
    int costY = 0;
    if (m_resources)
        (void)m_resources->GetRect("ResultBean", &costW, &costH, &costX, &costY);
    font.color = 0xFF6D4507;
    // Only a starting text: Fill replaces it with the bare number of beans charged.
    const std::string costText = FormatCost(20);
    (void)m_cost.Create(0, 0, costW, costH, font, costText.c_str(), true);
    AddChild(&m_cost);
    int reasonW = 0;
    int reasonH = 0;
    int reasonX = 0;
    int reasonY = 0;
    if (m_resources)
        (void)m_resources->GetRect("ResultReason", &reasonW, &reasonH, &reasonX, &reasonY);
    for (int k = 0; k < 3; ++k)
    {
        font.color = k == 0 ? 0xFFFFF001 : 0xFFFFFFFF;
        (void)m_reasons[k].Create(0, 0, reasonW, reasonH, font, "", true);
        AddChild(&m_reasons[k]);
    }
    font.color = 0xFFB8260F;
    (void)m_note.Create(0, 0, reasonW, reasonH, font, "", true);
    AddChild(&m_note);
    // Has to follow the creation of the number displays, which it dereferences.
    PlaceElements();
    if (m_host && m_host->GetServerMode() == 6)
    {
        m_continue.SetVisible(false);
        m_quit.SetVisible(false);
    }
    // m_added records that the manager really took the form, so the destructor removes it only in
    // that case.
    if (Plessor* gui = CreateGUI())
    {
        gui->AddControl(this, 4);
        m_added = true;
    }
}

GameResult::~GameResult()
{
    if (m_added)
    {
        if (Plessor* gui = CreateGUI())
            gui->RemoveControl(this);
    }
}

std::string GameResult::FormatCost(int beans)
{
    char text[260];
    std::snprintf(text, sizeof text, "%s%d%s", Gbk("本局消耗").c_str(), beans, Gbk("金豆").c_str());
    return text;
}

// Turns the layout's view coordinates into offsets from the form's corner: with the form at x =
// 100, an element at x = 130 gets offset 30. A name the layout lacks gives offset 0, 0. It reads
// the form's current position, so the form must be moved before this is called.
void GameResult::PlaceElements()
{
    const int formX = GetX();
    const int formY = GetY();
    const auto pos = [this, formX, formY](const char* name, int* out)
    {
        int x = 0;
        int y = 0;
        if (m_resources && m_resources->GetPos(name, &x, &y))
        {
            out[0] = x - formX;
            out[1] = y - formY;
        }
        else
        {
            out[0] = 0;
            out[1] = 0;
        }
    };
    pos("ResultTimes", m_timesPos);
    pos("ResultBombs", m_bombsPos);
    pos("ResultSprings", m_springsPos);
    pos("ResultWinLose", m_stampPos);
    pos("ContinueTips", m_tipPos);
    pos("CostBean", m_costIconPos);
    int p[2];
    // Each row repeats the first one's places, shifted down by the row height: with a first row at
    // y = 50 and a height of 40, the rows stand at 50, 90 and 130, and the note below them at 170.
    for (int k = 0; k < 3; ++k)
    {
        pos("ResultUserScore", p);
        m_score[k]->m_x = static_cast<float>(p[0]);
        m_score[k]->m_y = static_cast<float>(p[1] + k * m_rowHeight);
        pos("ResultUserScoreEx", p);
        m_beans[k]->m_x = static_cast<float>(p[0]);
        m_beans[k]->m_y = static_cast<float>(p[1] + k * m_rowHeight);
        pos("ResultDoubleTime", p);
        m_double[k]->m_x = static_cast<float>(p[0]);
        m_double[k]->m_y = static_cast<float>(p[1] + k * m_rowHeight);
        pos("ResultUserName", p);
        m_names[k].SetPosition(p[0], p[1] + k * m_rowHeight);
        pos("ResultReason", p);
        m_reasons[k].SetPosition(p[0], p[1] + k * m_rowHeight);
    }
    // The note takes the place of a fourth row's name, clear of the rows and the multiples.
    int nameAt[2];
    pos("ResultUserName", nameAt);
    pos("ResultReason", p);
    m_note.SetPosition(p[0], nameAt[1] + 3 * m_rowHeight);
    pos("ResultSumTime", p);
    m_total->m_x = static_cast<float>(p[0]);
    m_total->m_y = static_cast<float>(p[1]);
    pos("ResultSpringTime", p);
    m_spring->m_x = static_cast<float>(p[0]);
    m_spring->m_y = static_cast<float>(p[1]);
    pos("ResultBombTime", p);
    m_bomb->m_x = static_cast<float>(p[0]);
    m_bomb->m_y = static_cast<float>(p[1]);
    pos("BtnContinueGame", p);
    m_continue.SetPosition(p[0], p[1]);
    pos("BtnQuitGame", p);
    m_quit.SetPosition(p[0], p[1]);
    pos("BtnTipOff", p);
    m_report.SetPosition(p[0], p[1]);
    pos("ResultBean", p);
    m_cost.SetPosition(p[0], p[1]);
}

// The height runs from the top of the first name to the bottom of the third, so the gaps between
// the rows are included.
void GameResult::GetNamesBox(int* x, int* y, int* w, int* h) const
{
    const GVNControl& first = m_names[0];
    const GVNControl& last = m_names[2];
    *x = static_cast<int>(first.GetAbsX());
    *y = static_cast<int>(first.GetAbsY());
    *w = first.GetWidth();
    *h = static_cast<int>(last.GetAbsY()) + last.GetHeight() - *y;
}

void GameResult::Relayout(bool small)
{
    // Textures are looked up again only when the table size changes. m_small starts false, so a
    // first call for the large table keeps the constructor's pictures.
    if (m_resources && small != m_small)
    {
        // The small table has no room for the large form between its side seats' name rows: it
        // takes its own, narrower pictures (the large ones where the resources lack them).
        const auto picture = [this, small](const char* name)
        {
            const std::string smallName = std::string(name) + "_Small";
            const EngineTexture narrow = small ? m_resources->FindTexture(smallName.c_str()) : 0;
            return narrow ? narrow : m_resources->FindTexture(name);
        };
        m_farmerBackground = picture("Img_GameOver_Farmer_BK");
        m_landlordTexture = picture("Img_GameOver_Land_BK");
        m_small = small;
        // Keeps the side chosen by the last Fill, so a size change while the form is up doesn't
        // swap the winner's picture.
        const EngineTexture background = m_landlordBackground ? m_landlordTexture : m_farmerBackground;
        if (background)
            (void)SetBackgroundTexture(background);
    }
    int x = 0;
    int y = 0;
    if (m_resources)
        (void)m_resources->GetPos("ResultForm", &x, &y);
    // The move comes before PlaceElements, which computes its offsets from the new corner.
    SetPosition(x, y);
    PlaceElements();
}

void GameResult::SetNames()
{
    if (!m_chairs || !m_host)
        return;
    const WORD own = m_host->GetMeChairID();
    for (WORD chair = 0; chair < 3; ++chair)
    {
        const tagUserData* user = m_chairs->GetUser(chair);
        const WORD seat = LandChairTable::ChairToView(chair, own);
        if (!user || seat > 2)
            continue;
        // One byte longer than the nickname field, which leaves room for a terminator after a name
        // that fills it.
        char name[sizeof user->nickname + 1];
        CopyField(name, sizeof name, user->nickname, sizeof user->nickname);
        m_names[seat].SetText(name);
    }
}

// The record is indexed by chair and the rows by seat as seen from the own chair, so each chair is
// converted first. SetLandlordSeat must have been called before, as the background depends on it.
void GameResult::Fill(const LandResultInfo* info)
{
    if (!info)
        return;
    const WORD own = m_host ? m_host->GetMeChairID() : 0;
    m_genre = m_host ? m_host->GetGameGenre() : 0;
    m_endKind = info->endKind;
    // An own chair outside 0 to 2 gives result 0, for which Render draws neither stamp.
    m_ownResult = own < 3 ? info->resultSign[own] : 0;
    const bool ownIsLandlord = m_landlordSeat == 0;
    // Picks the landlord's picture when the landlord's side won, judged from the own result. A
    // landlord with +1 gets it, and so does a farmer with -1, since his loss is the landlord's
    // win. A result of 0 counts as not won: the farmers' picture for a landlord, the landlord's
    // for a farmer.
    m_landlordBackground = ownIsLandlord ? m_ownResult > 0 : m_ownResult <= 0;
    const EngineTexture background = m_landlordBackground ? m_landlordTexture : m_farmerBackground;
    if (background)
        (void)SetBackgroundTexture(background);
    // Tests each chair instead of the sum, because gains and losses such as 20, -10, -10 add up to
    // 0.
    m_beansMoved = info->beans[0] != 0 || info->beans[1] != 0 || info->beans[2] != 0;
    for (WORD chair = 0; chair < 3; ++chair)
    {
        const tagUserData* user = m_chairs ? m_chairs->GetUser(chair) : nullptr;
        const WORD seat = LandChairTable::ChairToView(chair, own);
        if (seat > 2)
            continue;
        // A chair given up during the game has nobody on it now, yet its player's beans and
        // score moved: his row keeps the name it got at the deal and shows what moved.
        if (user)
        {
            char name[sizeof user->nickname + 1];
            CopyField(name, sizeof name, user->nickname, sizeof user->nickname);
            m_names[seat].SetText(name);
        }
        m_score[seat]->SetNumber(info->score[chair], true);
        m_beans[seat]->SetNumber(info->beans[chair], true);
        m_double[seat]->SetNumber(info->doubleFactor[chair], false, true);
    }
    m_total->SetNumber(info->totalMultiple, false, true);
    m_spring->SetNumber(info->springMultiple, false, true);
    m_bomb->SetNumber(info->bombMultiple, false, true);
    std::snprintf(m_costText, sizeof m_costText, "%d", info->beansCharged);
    m_cost.SetText(m_costText);
    // The same genre bit decides in Render whether the cost icon is drawn, so number and icon
    // appear together.
    m_cost.SetVisible((m_genre & 0x10) != 0);
    const bool watcher = m_host && m_host->IsWatcher();
    if (watcher)
    {
        m_report.SetVisible(false);
        m_continue.SetVisible(false);
    }
    else
    {
        m_continue.SetVisible((m_genre & 0x40) != 0);
    }
    m_continueTip = false;
    for (GVNLabel& reason : m_reasons)
        reason.SetText("");
    m_note.SetText("");
    // Comes after the choices made by genre and watcher, so that in this server mode no button is
    // left showing whatever they decided.
    if (m_host && m_host->GetServerMode() == 6)
    {
        m_continue.SetVisible(false);
        m_quit.SetVisible(false);
        m_report.SetVisible(false);
    }
    // Shown last, so the visibility handler runs when the rows and buttons already hold the new
    // result.
    SetVisible(true);
}

void GameResult::SetVisible(bool visible)
{
    // The old state must be read before the base class changes it; the handler is called
    // afterwards, so it finds the form in its new state.
    const bool changed = visible != IsVisible();
    GVNForm::SetVisible(visible);
    if (changed && m_onVisibility)
        m_onVisibility(visible);
}

void GameResult::ShowNote(const std::string& text)
{
    m_note.SetText(std::string(platform::GbkCut(text, 255)).c_str());
}

// Shows the continue button even in a room whose genre doesn't offer it; the next Fill decides
// again.
void GameResult::ShowContinueTip()
{
    m_continueTip = true;
    m_continue.SetVisible(true);
}

// Can be called repeatedly: 1287 is posted only on the change from shown to hidden, while the
// report dialog is told to hide each time.
void GameResult::Close()
{
    if (IsVisible())
    {
        SetVisible(false);
        if (m_host)
            m_host->PostGameMessage(kMsgShowMultiple);
    }
    if (m_host)
        m_host->ShowReportDialog(false);
}

bool GameResult::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    if (msg == kMsgHideResult)
    {
        Close();
        return true;
    }
    return GVNForm::HandleMessage(msg, wParam, lParam, x, y);
}

// With ShowsScoreRow this splits the end kinds: 0 can show both beans and score, 1 only beans, 2
// only the score, and higher kinds neither. Beans also need a matching genre bit or a record that
// moved some.
bool GameResult::ShowsBeanRow() const
{
    // Bean rooms, and every room whose result moved beans.
    return m_endKind < 2 && ((m_genre & (0x02 | 0x10 | 0x40)) != 0 || m_beansMoved);
}

bool GameResult::ShowsScoreRow() const
{
    return m_endKind == 0 || m_endKind == 2;
}

void GameResult::GetTipRect(float* x, float* y, float* w, float* h) const
{
    *x = GetAbsX() + static_cast<float>(m_tipPos[0]);
    *y = GetAbsY() + static_cast<float>(m_tipPos[1]);
    *w = m_continueTipSprite ? m_continueTipSprite->GetWidth() : 0.0f;
    *h = m_continueTipSprite ? m_continueTipSprite->GetHeight() : 0.0f;
}

// Pictures the resources lack are null and are simply not drawn.
void GameResult::DrawAt(SkorvSprite* sprite, int x, int y)
{
    if (sprite)
        sprite->Draw(GetAbsX() + static_cast<float>(x), GetAbsY() + static_cast<float>(y));
}

void GameResult::Render(float scaleX, float scaleY)
{
    if (!IsVisible())
        return;
    // The base form goes first, so the stamps, captions and digits drawn below lie over it.
    GVNForm::Render(scaleX, scaleY);
    if (m_ownResult > 0)
        DrawAt(m_winStamp, m_stampPos[0], m_stampPos[1]);
    else if (m_ownResult < 0)
        DrawAt(m_loseStamp, m_stampPos[0], m_stampPos[1]);
    DrawAt(m_springsCaption, m_springsPos[0], m_springsPos[1]);
    DrawAt(m_bombsCaption, m_bombsPos[0], m_bombsPos[1]);
    DrawAt(m_timesCaption, m_timesPos[0], m_timesPos[1]);
    const float ox = GetAbsX();
    const float oy = GetAbsY();
    // The displays are not children of the form, so its absolute position is added to their stored
    // offsets at each draw.
    const auto draw = [ox, oy](NumberDisplay& d) { d.Render(ox + d.m_x, oy + d.m_y); };
    for (int k = 0; k < 3; ++k)
    {
        if (ShowsBeanRow())
            draw(*m_beans[k]);
        if (ShowsScoreRow())
            draw(*m_score[k]);
        draw(*m_double[k]);
    }
    draw(*m_total);
    draw(*m_bomb);
    draw(*m_spring);
    if (m_genre & 0x10)
        DrawAt(m_costIcon, m_costIconPos[0], m_costIconPos[1]);
    if (m_continueTip)
        DrawAt(m_continueTipSprite, m_tipPos[0], m_tipPos[1]);
}

} // namespace land_client
