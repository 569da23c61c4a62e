// The match panels, the notice form, the queue form and the tab form.
#include "frame/match/forms/MatchPanels.h"

#include "engine/Skorv.h"
#include "frame/GameFrame.h"
#include "frame/NameTables.h"
#include "gui/Plessor.h"
#include "gui/ResManager.h"
#include "gui/SkorvSprite.h"
#include "gui/SpriteAnimation.h"
#include "gui/XmlElement.h"
#include "widgets/FontDesc.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNTabForm.h"

#include <numbers>

namespace TXR
{

namespace
{

// Call it after the layout is loaded, since the layer is read from the control: layer 3 is added
// as 3, an unset 0 as 9. The flag is set only when the control was really added, and the
// destructors rely on it to decide whether there is anything to remove.
void Register(Plessor* gui, GVNControl* control, bool& registered)
{
    if (!gui)
        return;
    gui->AddControl(control, control->GetLayer() == 0 ? 9u : static_cast<unsigned>(control->GetLayer()));
    registered = true;
}

// Draws the glyphs from left to right, starting at x plus the number's own offset. With glyphs 20
// wide and an offset of -30, three digits land at x - 30, x - 10 and x + 10. A missing animation
// draws nothing.
void DrawDigits(SpriteAnimation* glyphs, const DigitNumber& number, float x, float y)
{
    if (!glyphs)
        return;
    float at = x + number.OffsetX();
    for (int glyph : number.DrawOrder())
    {
        // The frame is state of the animation, so it has to be set before each draw; this is also
        // why a panel works on its own copy.
        glyphs->SetFrame(glyph);
        glyphs->Draw(at, y);
        at += number.GlyphWidth();
    }
}

} // namespace

// ---- Match panels ----

MatchPanelUI::MatchPanelUI(Plessor* gui, MatchBoard& board, Kind kind)
    : m_gui(gui), m_board(board), m_kind(kind)
{
}

// The GUI manager was given a raw pointer to this form, so it must be taken out before the form is
// gone. A panel whose load failed was never added and skips this.
MatchPanelUI::~MatchPanelUI()
{
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

// Picks the board's record that this form mirrors. Wait leaves the switch and shares the final
// return, so every path yields a valid reference.
MatchPanel& MatchPanelUI::Panel()
{
    switch (m_kind)
    {
    case Kind::Eliminate:
        return m_board.eliminate;
    case Kind::End:
        return m_board.end;
    case Kind::Over:
        return m_board.over;
    case Kind::Wait:
        break;
    }
    return m_board.wait;
}

// Returns false before registering if the layout fails. A missing button or digit animation does
// not fail the load; the panel then works without it.
bool MatchPanelUI::Load()
{
    // Indexed by the numeric value of Kind, so the order of these files and of the enumerators
    // must change together.
    static constexpr const char* kFiles[] = {"Skin/MatchEliminate.xml", "Skin/MatchEnd.xml",
                                             "Skin/MatchOver.xml", "Skin/WaitTableOK.xml"};
    if (!LoadFromXml(kFiles[static_cast<int>(m_kind)]))
        return false;
    Register(m_gui, this, m_registered);
    if (ResManager* resources = m_gui ? m_gui->GetResourceManager() : nullptr)
        if (SpriteAnimation* digits = resources->FindAnimation("Ani_DigNum"))
            m_digits = std::make_unique<SpriteAnimation>(*digits);
    if (m_kind == Kind::End)
        if (auto* ok = dynamic_cast<GVNButton*>(FindByName("MATCH_OK")))
            ok->m_evLButtonUp.BindGuarded(this,
                                          [this](float, float)
                                          {
                                              // The board must record the close first, because
                                              // Sync takes the visibility from it; the outside
                                              // callback comes last, when this panel is already up
                                              // to date.
                                              m_board.OnEndClosed();
                                              Sync();
                                              if (m_closed)
                                                  m_closed();
                                          });
    if (m_kind == Kind::Over)
        if (auto* next = dynamic_cast<GVNButton*>(FindByName("NEXT_GAME")))
        {
            // Kept so that Sync can set the button's state again later; it stays null for the
            // other kinds.
            m_next = next;
            next->SetVisible(true);
            next->m_evLButtonUp.BindGuarded(this,
                                            [this, next](float, float)
                                            {
                                                // The board decides whether another press is
                                                // allowed, so its answer is read after it has
                                                // handled this one.
                                                m_board.OnNextGame();
                                                next->SetEnabled(m_board.IsNextGameEnabled());
                                            });
        }
    // Done only after a successful load: the board learns that the panel exists and starts from
    // the visibility the layout gave it. Without the second line the next Sync would apply
    // whatever the record held before.
    Panel().exists = true;
    Panel().visible = IsVisible();
    return true;
}

void MatchPanelUI::Sync()
{
    // The board's record is the authority here; visibility set directly on the form is overwritten
    // at the next Sync.
    SetVisible(Panel().visible);
    // A new match asks for its next game anew.
    if (m_next)
        m_next->SetEnabled(m_board.IsNextGameEnabled());
}

// The form is drawn before the digits so that its background does not cover them. The digit
// positions are pixel offsets from the form's absolute corner, so they move with the panel; the
// over and waiting panels have no digits.
void MatchPanelUI::Render(float scaleX, float scaleY)
{
    if (!IsVisible())
        return;
    const float x = GetAbsX();
    const float y = GetAbsY();
    if (m_kind == Kind::End)
    {
        // Nothing at all until a count arrives.
        if (!m_board.IsEndPanelDrawn())
            return;
        GVNForm::Render(scaleX, scaleY);
        DrawDigits(m_digits.get(), m_board.EndScore(), x + 200, y + 40);
        DrawDigits(m_digits.get(), m_board.EndCount(), x + 220, y + 70);
        DrawDigits(m_digits.get(), m_board.EndRank(), x + 320, y + 40);
        return;
    }
    GVNForm::Render(scaleX, scaleY);
    if (m_kind == Kind::Eliminate)
        DrawDigits(m_digits.get(), m_board.EliminateRank(), x + 160, y + 55);
}

// ---- Notice form ----

namespace match
{

MyAniView::MyAniView(Plessor* gui) : m_gui(gui) {}

MyAniView::~MyAniView()
{
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

// Finds the labels first, because the notice logic is told at construction which of them exist and
// measures its texts through them. A missing label is allowed; its notice is simply not shown.
bool MyAniView::Load()
{
    if (!LoadFromXml("Skin/MyAni.xml"))
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("QueueUI初始化失败，请检查XML文件"));
        return false;
    }
    std::array<bool, MyAni::NoticeCount> present{};
    for (int i = 0; i < MyAni::NoticeCount; ++i)
    {
        m_labels[static_cast<std::size_t>(i)] = dynamic_cast<GVNLabel*>(FindByName(MyAni::kLabelNames[i]));
        present[static_cast<std::size_t>(i)] = m_labels[static_cast<std::size_t>(i)] != nullptr;
    }
    // The callback uses this view's labels, so the logic must not outlive the view; the view owns
    // it. A notice without a label measures 0 wide.
    m_notices = std::make_unique<MyAni>(present, GetWidth(),
                                        [this](int notice, const std::string& text)
                                        {
                                            GVNLabel* label = m_labels[static_cast<std::size_t>(notice)];
                                            return label ? label->GetTextWidth(text.c_str()) : 0;
                                        });
    // The layout's captions are the texts until the frame sets others.
    for (int i = 0; i < MyAni::NoticeCount; ++i)
        if (GVNLabel* label = m_labels[static_cast<std::size_t>(i)])
        {
            // Hidden until the logic says otherwise; Apply sets the visibility from then on.
            label->SetVisible(false);
            // Only the start notice's caption is handed to the logic; a null caption becomes an
            // empty text.
            if (i == MyAni::GameStart)
                m_notices->SetStartText(label->GetText() ? label->GetText() : "");
        }
    Register(m_gui, this, m_registered);
    return true;
}

// Does nothing until Load has created the logic; afterwards it advances the notices and copies the
// result to the labels in the same call.
void MyAniView::Update()
{
    if (!m_notices)
        return;
    m_notices->Update();
    Apply();
}

// Needs m_notices, which both callers check. Positions and visibility are written on every call,
// texts only when they differ.
void MyAniView::Apply()
{
    for (int i = 0; i < MyAni::NoticeCount; ++i)
    {
        GVNLabel* label = m_labels[static_cast<std::size_t>(i)];
        if (!label)
            continue;
        const MyAni::Label& state = m_notices->LabelAt(i);
        // An empty text leaves the layout's caption in place, and an equal one is not set again.
        if (!state.text.empty() && (!label->GetText() || state.text != label->GetText()))
            label->SetText(state.text.c_str());
        // The cast drops any fraction, so a height of 12.9 is placed at 12.
        label->SetPosition(state.x, static_cast<int>(state.y));
        label->SetVisible(state.visible);
    }
}

void MyAniView::Render(float scaleX, float scaleY)
{
    if (!IsVisible() || !m_engine)
        return;
    // Repeated here so that a notice changed since the last Update is already right in this frame.
    if (m_notices)
        Apply();
    // Limits drawing to the notice band, so labels outside it are cut off. The clip rectangle
    // belongs to the engine, not to this form, so it has to be set back straight after the
    // children are drawn.
    m_engine->SetClipRect(0, MyAni::kBandTop, GetWidth(), MyAni::kBandHeight);
    GVNForm::Render(scaleX, scaleY);
    m_engine->SetClipRect(0, 0, 0, 0);
}

} // namespace match

// ---- Queue form ----

QueueUI::QueueUI(Plessor* gui, IUtilityFrame* utility) : m_gui(gui), m_utility(utility) {}

QueueUI::~QueueUI()
{
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

// Takes the flag's place from the layout only when both Top and Left can be read; the local
// variables keep a half-read pair out of the members. It returns false in every case, even when
// the element was used.
bool QueueUI::CreateCustomChild(XmlElement* e)
{
    int top = 0;
    int left = 0;
    if (e && e->GetType() == 100 && e->GetInt("Top", &top) && e->GetInt("Left", &left))
    {
        m_flagX = left;
        m_flagY = top;
    }
    return false;
}

bool QueueUI::Load()
{
    if (!LoadFromXml("Skin/QueueUI.xml"))
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("QueueUI初始化失败，请检查XML文件"));
        return false;
    }
    if (ResManager* resources = m_gui ? m_gui->GetResourceManager() : nullptr)
        m_sprite = resources->FindSprite("QueueFlag.png");
    // Half the size puts the anchor in the middle, so a 64 x 48 sprite gets 32, 24. The flag then
    // turns about its centre, and the place from the layout marks that centre rather than a
    // corner.
    if (m_sprite)
        m_sprite->SetAnchor(m_sprite->GetWidth() / 2, m_sprite->GetHeight() / 2);
    Register(m_gui, this, m_registered);
    return true;
}

void QueueUI::Render(float scaleX, float scaleY)
{
    // The flag advances only while the form is visible, because the first test short-circuits, and
    // its answer also decides whether anything is drawn. Without the utility frame the player
    // counts as no watcher.
    if (!IsVisible() || !m_flag.Advance(m_utility && m_utility->IsWatcher()))
        return;
    GVNForm::Render(scaleX, scaleY);
    // The flag's angle is in degrees and is converted to radians here: 90 becomes about 1.57.
    if (m_sprite)
        m_sprite->DrawEx(GetAbsX() + static_cast<float>(m_flagX), GetAbsY() + static_cast<float>(m_flagY),
                         static_cast<float>(m_flag.Angle()) * std::numbers::pi_v<float> / 180.0f, 1.0f);
}

// ---- Rank text ----

RankTextUI::RankTextUI(Plessor* gui)
    : m_gui(gui), m_text([this](const std::string& text) { return m_label.GetTextWidth(text.c_str()); })
{
}

RankTextUI::~RankTextUI()
{
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

// The label must exist before the rank is set, since the rank text measures its width through that
// label. The text starts hidden, and the closing Sync applies this to the form.
void RankTextUI::Create()
{
    (void)GVNForm::Create(0, 0, 1024, 200, false);
    Font_Desc font;
    font.size = 18;
    font.bold = true;
    // Not centred in the label: the text's left edge is the rank text's x, which centres it.
    (void)m_label.Create(425, 140, 300, 20, font, Gbk("当前排名"), false);
    AddChild(&m_label);
    m_text.SetRank(0);
    if (m_gui)
    {
        // Added directly at layer 1 instead of through Register, which would turn an unset layer
        // into 9.
        m_gui->AddControl(this, 1);
        m_registered = true;
    }
    m_text.visible = false;
    Sync();
}

// The centre is updated before X is read, because X follows from it: a view 800 wide gives 400.
// Without an engine or a positive width, the last centre is kept.
void RankTextUI::Sync()
{
    // The middle of the view, which the layout switch changes (1024 or 800 pixels wide).
    if (m_engine && m_engine->GetIntState(ES_VIEW_WIDTH) > 0)
        m_text.SetCentre(m_engine->GetIntState(ES_VIEW_WIDTH) / 2);
    m_label.SetText(m_text.Text().c_str());
    m_label.SetPosition(m_text.X(), RankText::Y());
    SetVisible(m_text.visible);
}

// ---- Tab form ----

TabFormUI::TabFormUI(Plessor* gui, ITabHost& host, GVNForm* playersPage, GVNForm* matchPage)
    : m_gui(gui), m_host(host), m_playersPage(playersPage), m_matchPage(matchPage), m_rankText(gui)
{
}

TabFormUI::~TabFormUI()
{
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

// Builds in a fixed order: the controls are looked up, the rank text is created, the slide is made
// from both, and only then are the handlers bound that use the slide. Only a failed layout returns
// false; missing controls are reported to the slide and skipped.
bool TabFormUI::Load()
{
    if (!LoadFromXml("Skin/TabForm.xml"))
        return false;
    m_tabs = dynamic_cast<GVNTabForm*>(FindByName("GUI_TABFRM"));
    m_userButton = dynamic_cast<GVNButton*>(FindByName("UserBtn"));
    m_matchButton = dynamic_cast<GVNButton*>(FindByName("MatchBtn"));
    m_openButton = dynamic_cast<GVNButton*>(FindByName("OpenBtn"));
    m_closeButton = dynamic_cast<GVNButton*>(FindByName("CloseBtn"));
    m_rankText.Create();
    // Tells the slide which parts were found, so it can decide without touching the widgets
    // itself.
    TabSlide::Parts parts;
    parts.tabControl = m_tabs != nullptr;
    parts.userButton = m_userButton != nullptr;
    parts.matchButton = m_matchButton != nullptr;
    parts.openButton = m_openButton != nullptr;
    parts.closeButton = m_closeButton != nullptr;
    parts.playersPage = m_playersPage != nullptr;
    parts.matchPage = m_matchPage != nullptr;
    // The position and width are those of the freshly loaded layout, so this must run before Apply
    // moves the form.
    m_slide = std::make_unique<TabSlide>(m_host, m_rankText.Text(), parts, GetX(), GetWidth());
    // A tab needs the tab control, its button and its page; if one is missing, neither the tab nor
    // its click handler is set up. The match tab below follows the same rule.
    if (m_tabs && m_userButton && m_playersPage)
    {
        m_tabs->AddTab(m_playersPage, m_userButton, false);
        m_userButton->m_evLButtonUp.BindGuarded(this, [this](float, float)
                                                { m_tabs->SelectTabByButton(m_userButton); });
    }
    if (m_tabs && m_matchButton && m_matchPage)
    {
        m_tabs->AddTab(m_matchPage, m_matchButton, false);
        m_matchButton->m_evLButtonUp.BindGuarded(this, [this](float, float)
                                                 { m_tabs->SelectTabByButton(m_matchButton); });
    }
    if (m_openButton)
        m_openButton->m_evLButtonUp.BindGuarded(this,
                                                [this](float, float)
                                                {
                                                    m_slide->OnOpen();
                                                    Apply();
                                                });
    if (m_closeButton)
        m_closeButton->m_evLButtonUp.BindGuarded(this,
                                                 [this](float, float)
                                                 {
                                                     m_slide->OnClose();
                                                     Apply();
                                                 });
    Register(m_gui, this, m_registered);
    m_slide->Load();
    if (m_tabs)
    {
        // The first tab is selected as a fallback, then the match button, where the layout has
        // one, takes over the selection.
        m_tabs->SelectTab(0);
        if (m_matchButton)
            m_tabs->SelectTabByButton(m_matchButton);
    }
    Apply();
    return true;
}

// Copies the slide's state to the widgets, so every step that changes the slide has to be followed
// by this call. It needs the slide to exist.
void TabFormUI::Apply()
{
    SetVisible(m_slide->IsVisible());
    if (m_openButton)
        m_openButton->SetVisible(m_slide->IsOpenButtonVisible());
    if (m_closeButton)
        m_closeButton->SetVisible(m_slide->IsCloseButtonVisible());
    // The pages are separate forms, not children, so they do not follow the tab form by themselves
    // and are set to the same x. Nothing is moved while the slide rests.
    if (GetX() != m_slide->X())
    {
        SetX(m_slide->X());
        for (GVNForm* page : {m_playersPage, m_matchPage})
            if (page)
                page->SetX(m_slide->X());
    }
    m_rankText.Sync();
}

void TabFormUI::Update()
{
    GVNForm::Update();
    if (!m_slide)
        return;
    // When the match ends, the players' page with the final standings comes on show; the match
    // page stays a click away.
    const bool running = m_host.IsMatchRunning();
    // Fires only on the frame where the match stops: for running, running, stopped it acts on the
    // third frame and not again. The old value is overwritten just afterwards, so the test has to
    // come first.
    if (m_wasRunning && !running && m_tabs && m_userButton && m_playersPage)
        m_tabs->SelectTabByButton(m_userButton);
    m_wasRunning = running;
    // The slide moves one step per update, and Apply then shows it in the same frame.
    m_slide->Update();
    Apply();
}

// The children get the message first, so a click on the open or close button has already changed
// the slide when OnPointer sees it. For messages 512 and 514 the result is false even if a child
// took them; for the others the children's answer is returned. A hidden form takes nothing.
bool TabFormUI::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    if (!IsVisible())
        return false;
    const bool taken = GVNForm::HandleMessage(msg, wParam, lParam, x, y);
    if (msg != 512 && msg != 514)
        return taken;
    if (m_slide)
    {
        m_slide->OnPointer(msg);
        Apply();
    }
    return false;
}

} // namespace TXR
