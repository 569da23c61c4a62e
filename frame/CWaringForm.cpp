// The warning box.
#include "frame/CWaringForm.h"

#include "frame/NameTables.h"
#include "gui/Plessor.h"
#include "gui/SpriteAnimation.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNImage.h"
#include "widgets/GVNLabel.h"

namespace TXR
{

// Drives the box from its layout file to a button click. Load looks up the children and gives the
// buttons their first actions, and it has to return true before the rest is used. ShowText then
// sets the text and lets Arrange choose the buttons and their actions for a style, and Show makes
// the result visible. A click reaches Run through the handler set by Bind, and Run calls the
// matching function in m_actions.
CWaringForm::CWaringForm(Plessor* gui, WarningActions actions) : m_gui(gui), m_actions(std::move(actions)) {}

CWaringForm::~CWaringForm()
{
    // A box whose layout failed was not added, so there is nothing to take out. One that failed
    // later, on a missing child, was added and is removed here.
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

bool CWaringForm::Load()
{
    if (!LoadFromXml("Skin/WarningForm.xml"))
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("提示框WaringForm初始化失败，请检查xml"));
        return false;
    }
    if (m_gui)
    {
        m_gui->AddControl(this, GetLayer() == 0 ? 8u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
    m_icon = dynamic_cast<GVNImage*>(FindByName("GUI_ICON"));
    m_text = dynamic_cast<GVNLabel*>(FindByName("GUI_TEXT"));
    m_ok = dynamic_cast<GVNButton*>(FindByName("GUI_OK"));
    m_cancel = dynamic_cast<GVNButton*>(FindByName("GUI_CANCEL"));
    m_close = dynamic_cast<GVNButton*>(FindByName("GUI_CLOSE"));
    m_noTips = dynamic_cast<GVNButton*>(FindByName("GUI_NOTIPS"));
    // The cast gives null for a missing name and also for a control of another type, so a GUI_OK
    // that is not a button fails here too.
    if (!m_icon || !m_text || !m_ok || !m_cancel || !m_close || !m_noTips)
    {
        if (m_engine)
            m_engine->WriteLog("%s", Gbk("提示框WaringForm初始化失败，请检查xml"));
        return false;
    }
    // The starting set is that of style 0: OK quits, Cancel dismisses, the other two are hidden.
    Bind(m_ok, Action::Quit);
    Bind(m_cancel, Action::Dismiss);
    Bind(m_close, Action::Dismiss);
    Bind(m_noTips, Action::NoTips);
    m_close->SetVisible(false);
    m_noTips->SetVisible(false);
    Hide();
    return true;
}

void CWaringForm::Bind(GVNButton* button, Action action)
{
    // The action is captured by value, so the handler does not depend on the style that was set
    // when it was bound.
    button->m_evClick.BindGuarded(this, [this, action](float, float) { Run(action); });
}

void CWaringForm::Run(Action action)
{
    // Hide first: an action may end the game or show the box again with a new text.
    if (action != Action::Quit)
        Hide();
    const auto call = [](const std::function<void()>& fn)
    {
        // Calling an empty std::function throws, so an action that was not supplied does nothing.
        if (fn)
            fn();
    };
    switch (action)
    {
    case Action::Dismiss:
        break;
    case Action::Quit:
        call(m_actions.quit);
        break;
    case Action::UseProp:
        call(m_actions.useProp);
        break;
    case Action::Shop:
        call(m_actions.openShop);
        break;
    case Action::NoTips:
        call(m_actions.noTips);
        break;
    }
}

void CWaringForm::ShowText(const char* text, int style, int subtype)
{
    if (m_text)
        m_text->SetText(text ? text : "");
    Arrange(style, subtype);
}

const char* CWaringForm::GetText() const
{
    return m_text ? m_text->GetText() : "";
}

void CWaringForm::Arrange(int style, int subtype)
{
    if (!m_ok)
        return;
    // The buttons are arranged even when the icon has no animation.
    if (m_icon && m_icon->GetAnimation())
        m_icon->GetAnimation()->SetFrame(style);
    // Which buttons show and what OK, Cancel and Close do, by style.
    const auto set = [](GVNButton* b, bool shown) { b->SetVisible(shown); };
    switch (style)
    {
    case 0:
        set(m_ok, true);
        Bind(m_ok, Action::Quit);
        set(m_cancel, true);
        set(m_close, false);
        set(m_noTips, false);
        break;
    case 1:
    case 2:
        set(m_ok, false);
        set(m_cancel, false);
        set(m_close, true);
        // Both styles show Close alone: with 1 it only hides the box, with 2 it ends the game.
        Bind(m_close, style == 1 ? Action::Dismiss : Action::Quit);
        set(m_noTips, false);
        break;
    case 3:
    case 4:
    case 5:
        set(m_ok, true);
        Bind(m_ok, Action::Dismiss);
        set(m_cancel, style != 5);
        // In style 4 OK stays in the game and Cancel leaves it, the reverse of style 0.
        if (style == 4)
            Bind(m_cancel, Action::Quit);
        set(m_close, false);
        set(m_noTips, false);
        break;
    // The one style that shows the NoTips button, whose action is bound once, in Load.
    case 6:
        set(m_ok, true);
        Bind(m_ok, Action::UseProp);
        set(m_cancel, true);
        set(m_close, false);
        set(m_noTips, true);
        break;
    case 7:
        set(m_close, false);
        set(m_noTips, false);
        switch (subtype)
        {
        case 0:
            set(m_ok, true);
            Bind(m_ok, Action::Shop);
            set(m_cancel, true);
            Bind(m_cancel, Action::Dismiss);
            break;
        case 1:
        case 2:
        case 3:
            set(m_ok, true);
            Bind(m_ok, Action::Dismiss);
            set(m_cancel, false);
            break;
        case 4:
            set(m_ok, true);
            Bind(m_ok, Action::Dismiss);
            set(m_cancel, true);
            Bind(m_cancel, Action::Dismiss);
            break;
        // Another subtype leaves OK and Cancel as the last arrangement set them.
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void CWaringForm::Show()
{
    if (m_gui && m_registered)
        m_gui->BringToTop(this);
    SetVisible(true);
    // The buttons need a visible pointer. Hide does not set this state back.
    if (m_engine)
        m_engine->SetBoolState(ES_HIDE_CURSOR, false);
}

} // namespace TXR
