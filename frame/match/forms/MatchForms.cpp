// The match information panel and the diploma dialog.
#include "frame/match/forms/MatchForms.h"

#include "engine/Skorv.h"
#include "frame/NameTables.h"
#include "frame/match/DiplomaRecord.h"
#include "gui/Plessor.h"
#include "gui/ResManager.h"
#include "gui/SpriteAnimation.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNImage.h"
#include "widgets/GVNLabel.h"

#include <cstdio>
#include <string>

namespace TXR
{

namespace
{

// Returns a private copy because DrawDigits changes the current frame, which would otherwise
// disturb other users of the shared animation. The result is null without a GUI, a resource
// manager or an animation of that name.
std::unique_ptr<SpriteAnimation> CopyAnimation(Plessor* gui, const char* name)
{
    ResManager* resources = gui ? gui->GetResourceManager() : nullptr;
    SpriteAnimation* found = resources ? resources->FindAnimation(name) : nullptr;
    return found ? std::make_unique<SpriteAnimation>(*found) : nullptr;
}

void DrawDigits(SpriteAnimation* glyphs, const DigitNumber& number, float x, float y)
{
    if (!glyphs)
        return;
    // The number's own offset shifts the whole row once, then each glyph moves on by one width.
    // With offset 0, width 10 and x 100, three glyphs land at 100, 110 and 120.
    float at = x + number.OffsetX();
    for (int glyph : number.DrawOrder())
    {
        glyphs->SetFrame(glyph);
        glyphs->Draw(at, y);
        at += number.GlyphWidth();
    }
}

// The match clock line ("参赛人数: N 已经开赛: H时 M分 S秒") as the panel shows it: when it is wider
// than its box, the players and the clock go on a line each, so the wrap never cuts the clock in
// two nor pushes its end past the box.
std::string ClockLines(const std::string& text, GVNLabel& box)
{
    // The key includes the space in front of the clock part, so the position found is that of the
    // space itself.
    static const std::string clock = std::string(" ") + Gbk("已经开赛");
    const std::size_t at = text.find(clock); // a space is never a trail byte in code page 936
    // Text without the clock part, or exactly as wide as the box or narrower, is returned
    // unchanged.
    if (at == std::string::npos || box.GetTextWidth(text.c_str()) <= box.GetWidth())
        return text;
    std::string lines = text;
    // The space is overwritten by the line break, so the length stays the same and the second line
    // does not begin with a blank.
    lines[at] = '\n';
    return lines;
}

} // namespace

MatchInfoUI::MatchInfoUI(Plessor* gui, MatchBoard& board) : m_gui(gui), m_board(board) {}

MatchInfoUI::~MatchInfoUI()
{
    // The form leaves the GUI manager only if Load got as far as adding it; a failed Load leaves
    // nothing to remove.
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

MatchBoard::Glyphs MatchInfoUI::GlyphsOf(Plessor* gui)
{
    // Each copy lives just long enough to give its width. An animation that is not found leaves
    // that width at the default of Glyphs.
    MatchBoard::Glyphs glyphs;
    if (auto a = CopyAnimation(gui, "Ani_MatchNum"))
        glyphs.matchNumWidth = a->GetWidth();
    if (auto a = CopyAnimation(gui, "Ani_RankNum"))
        glyphs.rankNumWidth = a->GetWidth();
    if (auto a = CopyAnimation(gui, "Ani_DigNum"))
        glyphs.digNumWidth = a->GetWidth();
    return glyphs;
}

bool MatchInfoUI::Load()
{
    if (!LoadFromXml("Skin/MatchInfo.xml"))
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("比赛信息初始化失败，请检查XML文件"));
        return false;
    }
    if (m_gui)
    {
        m_gui->AddControl(this, GetLayer() == 0 ? 9u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
    // Controls and digit animations are optional: a missing one leaves a null pointer, which
    // Refresh and Render check, and Load still succeeds.
    m_matchDigits = CopyAnimation(m_gui, "Ani_MatchNum");
    m_rankDigits = CopyAnimation(m_gui, "Ani_RankNum");
    m_final = dynamic_cast<GVNImage*>(FindByName("CJuBtn"));
    m_preliminary = dynamic_cast<GVNImage*>(FindByName("JSaiBtn"));
    m_calculateType = dynamic_cast<GVNLabel*>(FindByName("CalculateType"));
    m_scoreBean = dynamic_cast<GVNLabel*>(FindByName("ScoreBean"));
    m_eliminateScore = dynamic_cast<GVNLabel*>(FindByName("EliminateScore"));
    m_playingTime = dynamic_cast<GVNLabel*>(FindByName("PlayingTime"));
    // Fills the labels from the board at once, so the panel does not keep the layout's texts until
    // the next change.
    Refresh();
    return true;
}

// Copies the board's current state into the controls. The digit rows are not touched here, because
// Render reads their numbers from the board on every draw.
void MatchInfoUI::Refresh()
{
    if (m_final)
        m_final->SetVisible(m_board.IsFinalImageShown());
    if (m_preliminary)
        m_preliminary->SetVisible(m_board.IsPreliminaryImageShown());
    if (m_scoreBean)
        m_scoreBean->SetText(m_board.ScoreBeanText().c_str());
    if (m_eliminateScore)
        m_eliminateScore->SetText(m_board.EliminateScoreText().c_str());
    // The label is passed along because the wrap is decided by its own text measure and width.
    if (m_playingTime)
        m_playingTime->SetText(ClockLines(m_board.PlayingTimeText(), *m_playingTime).c_str());
}

void MatchInfoUI::Render(float scaleX, float scaleY)
{
    if (!IsVisible())
        return;
    // The form draws first so that the digits lie on top of its controls.
    GVNForm::Render(scaleX, scaleY);
    // The digit rows stand at fixed places in the panel; the two rank numbers meet at the separator.
    DrawDigits(m_matchDigits.get(), m_board.GameNumber(), GetAbsX() + kGameNumberX, GetAbsY() + kGameNumberY);
    if (m_rankDigits)
    {
        // The meeting point lies 20 left of the panel's centre. The own rank is moved left by its
        // full width to end there, and the remaining count starts there. In a panel 200 wide at x
        // 0 that point is 80; two own glyphs of width 10 start at 60, before any offset of the
        // number.
        const float middle = GetAbsX() + static_cast<float>(GetWidth()) / 2 - 20;
        const DigitNumber& own = m_board.OwnRank();
        DrawDigits(m_rankDigits.get(), own, middle - own.GlyphWidth() * static_cast<float>(own.GlyphCount()),
                   GetAbsY() + kRankY);
        DrawDigits(m_rankDigits.get(), m_board.RemainingDigits(), middle, GetAbsY() + kRankY);
    }
}

DiplomaUI::DiplomaUI(Plessor* gui) : m_gui(gui) {}

DiplomaUI::~DiplomaUI()
{
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

bool DiplomaUI::Load()
{
    if (!LoadFromXml("Skin/DiplomaUI.xml"))
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("奖状框初始化失败，请检查XML文件"));
        return false;
    }
    // Both pages have a close button of their own, and either one closes the whole dialog.
    for (const char* name : {"ZClose", "JClose"})
        if (auto* button = dynamic_cast<GVNButton*>(FindByName(name)))
            button->m_evLButtonUp.BindGuarded(this, [this](float, float) { Close(); });
    // Prize labels are numbered from 0 without gaps, as the first missing name ends the search.
    // They start hidden and Fill shows those that have a text.
    for (int k = 0;; ++k)
    {
        char name[32];
        std::snprintf(name, sizeof name, "JPrize%d", k);
        GVNControl* prize = FindByName(name);
        if (!prize)
            break;
        prize->SetVisible(false);
    }
    if (m_gui)
    {
        m_gui->AddControl(this, GetLayer() == 0 ? 9u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
    return true;
}

void DiplomaUI::SetLabel(const char* name, const std::string& text)
{
    // A name that is missing or belongs to another kind of control gives null here, so the call
    // does nothing.
    if (auto* label = dynamic_cast<GVNLabel*>(FindByName(name)))
        label->SetText(text.c_str());
}

void DiplomaUI::Show(const char* name, bool visible)
{
    if (GVNControl* control = FindByName(name))
        control->SetVisible(visible);
}

void DiplomaUI::Close()
{
    // Both pages are hidden along with the dialog, so neither is left visible inside it when it
    // closes.
    Show("GUI_Jzhuang", false);
    Show("GUI_Zshu", false);
    SetVisible(false);
}

bool DiplomaUI::Fill(const void* data, std::size_t size, const char* ownName, bool matchRoom)
{
    // The two images depend only on the room type and are switched before the record is read, so
    // they change even when reading fails.
    Show("ZhangZLImg", !matchRoom);
    Show("ZhangYLImg", matchRoom);
    const auto diploma = ReadDiploma(data, size);
    if (!diploma)
        return false;
    const std::string name = ownName ? ownName : "";
    if (diploma->kind == static_cast<WORD>(DiplomaKind::Award))
    {
        SetLabel("JName", name);
        SetLabel("JTime", diploma->date);
        SetLabel("JContent", diploma->content);
        // The prize heading also shows for an incomplete record, even if no prize could be read
        // from it.
        Show("JPrize", !diploma->prizes.empty() || !diploma->complete);
        for (std::size_t k = 0; k < diploma->prizes.size(); ++k)
        {
            char label[32];
            // The name is built the same way as in Load, so prize 0 goes to JPrize0. A prize
            // beyond the layout's labels is dropped by SetLabel and Show.
            std::snprintf(label, sizeof label, "JPrize%zu", k);
            SetLabel(label, diploma->prizes[k]);
            Show(label, true);
        }
        // An incomplete award keeps the texts filled in so far, but returns before its page is
        // chosen or the dialog is made visible.
        if (!diploma->complete)
            return false;
        Show("GUI_Jzhuang", true);
        Show("GUI_Zshu", false);
    }
    else if (diploma->kind == static_cast<WORD>(DiplomaKind::Certificate))
    {
        SetLabel("ZName", name);
        SetLabel("ZTime", diploma->date);
        SetLabel("ZContent", diploma->content);
        Show("GUI_Jzhuang", false);
        Show("GUI_Zshu", true);
    }
    else
        return true;
    // Reached only for a complete award or a certificate. Any other kind returns true above,
    // leaving the pages and the dialog's visibility as they were.
    SetVisible(true);
    return true;
}

} // namespace TXR
