// The title bar and the layout switch.
#include "frame/CTitleBar.h"

#include "gui/Plessor.h"
#include "gui/XmlDocument.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "widgets/GVNButton.h"
#include "widgets/GVNImage.h"
#include "widgets/GVNLabel.h"
#include "widgets/WidgetSupport.h"

#include <string>

namespace TXR
{

// Builds the title bar from its layout file, wires its buttons to the TitleActions callbacks and
// switches the window between the small and the big layout. Load reads the children first, because
// buttons are bound by name, then registers the bar and applies the start layout through
// SwitchLayout. That resizes the engine view and moves the bar's buttons and the other forms to
// the places of a resolution file. OnMax and OnMid run the same switch on a click, tell the game
// and swap the two buttons.
int CTitleBar::NextControlId()
{
    static int next = 20000; // above the ids that layouts and forms give by hand
    // Raised before it is returned, so the first id is 20001.
    return ++next;
}

CTitleBar::CTitleBar(Plessor* gui, TitleActions actions) : m_gui(gui), m_actions(std::move(actions)) {}

CTitleBar::~CTitleBar()
{
    // Only a bar that Load added to the manager is taken out; a Load that failed early never got
    // that far.
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

bool CTitleBar::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != GVN_TYPE_FORM)
        return false;
    if (!e->GetInt("Top", &m_y) || !e->GetInt("Left", &m_x))
        return false;
    (void)e->GetInt("Layer", &m_layer);
    // Without a background the layout must give both Width and Height, or loading fails.
    if (!SetBackground(widgets::FindSprite(e->GetString("Command"))))
    {
        if (!e->GetInt("Width", &m_width) || !e->GetInt("Height", &m_height))
            return false;
    }
    widgets::ReadFlag(e, "Visible", &m_visible);
    UpdatePosition();
    // The walk's position is kept by e, not by the child, so NextChild is called on the parent.
    for (XmlElement* child = e->FirstChild(); child; child = e->NextChild())
    {
        std::unique_ptr<GVNControl> widget;
        switch (child->GetType())
        {
        case GVN_TYPE_IMAGE:
            widget = std::make_unique<GVNImage>();
            break;
        case GVN_TYPE_LABEL:
            widget = std::make_unique<GVNLabel>();
            break;
        case GVN_TYPE_BUTTON:
            widget = std::make_unique<GVNButton>();
            break;
        // Other types go to CreateCustomChild, whose result is ignored, so they cannot fail the
        // load. They also skip the id and Enable handling below.
        default:
            (void)CreateCustomChild(child);
            continue;
        }
        // The unique_ptr still owns the widget here, so a failed child is freed on return;
        // children added before it stay.
        if (!widget->LoadFromElement(child))
        {
            LAND_LOG(platform::LogLevel::Error, "frame", "title bar child %s failed to load",
                     child->GetString("Name") ? child->GetString("Name") : "(no name)");
            return false;
        }
        widget->SetId(NextControlId());
        int enabled = 1;
        if (child->GetInt("Enable", &enabled))
            widget->SetEnabled(enabled != 0);
        // The unique_ptr gives up ownership here; from now on the form holds the widget.
        GVNControl* raw = widget.release();
        AddNamedChild(raw, child->GetString("Name"));
        AddChild(raw);
    }
    return true;
}

void CTitleBar::BindClick(const char* name, std::function<void()> fn)
{
    // A name that is missing or is not a button, or an empty action, leaves the click unbound, so
    // a layout may omit buttons.
    auto* button = dynamic_cast<GVNButton*>(FindByName(name));
    if (!button || !fn)
        return;
    button->m_evClick.BindGuarded(this, [fn](float, float) { fn(); });
}

bool CTitleBar::Load(bool smallScreen, bool startSmallLayout)
{
    if (!LoadFromXml("Skin/TitleBar.xml"))
        return false;
    // Possible only after loading, since the layout decides the bar's height.
    if (m_engine)
        m_engine->SetIntState(ES_CAPTION_HEIGHT, GetHeight());
    BindClick("TB_Shop", m_actions.openShop);
    BindClick("TB_Help", m_actions.help);
    BindClick("TB_Setting", m_actions.setting);
    BindClick("TB_Close", [this] { OnClose(); });
    BindClick("TB_Min", m_actions.minimise);
    BindClick("TB_Mid", [this] { OnMid(); });
    BindClick("TB_Max", [this] { OnMax(); });
    BindClick("TB_Task", m_actions.taskNotice);
    m_mid = FindByName("TB_Mid");
    m_max = FindByName("TB_Max");
    m_label = FindByName("TB_Label");
    // Asked once, while loading: a later change of the watcher state does not change the button.
    if (GVNControl* task = FindByName("TB_Task"); task && m_actions.isWatcher && m_actions.isWatcher())
        task->SetEnabled(false);
    SetTitleText("");
    if (m_gui)
    {
        m_gui->AddControl(this, GetLayer() == 0 ? 9u : static_cast<unsigned>(GetLayer()));
        m_registered = true;
    }
    if (!smallScreen)
    {
        if (m_max)
            m_max->SetEnabled(false);
        if (m_mid)
            m_mid->SetEnabled(false);
    }
    // A window larger than the desktop would leave part of the table, and the button that undoes
    // the switch, out of reach.
    else if (m_max && m_actions.bigLayoutFits && !m_actions.bigLayoutFits())
        m_max->SetEnabled(false);
    GVNControl* small = FindByName("GUI_Small");
    GVNControl* big = FindByName("GUI_Big");
    // SwitchLayout sets these two again, but it returns before that when the resolution file
    // cannot be read, so the start state is set here.
    if (small)
        small->SetVisible(startSmallLayout);
    if (big)
        big->SetVisible(!startSmallLayout);
    // The visible button is the one that leads to the other layout: TB_Max in the small layout,
    // TB_Mid in the big one.
    if (m_max)
        m_max->SetVisible(startSmallLayout);
    if (m_mid)
        m_mid->SetVisible(!startSmallLayout);
    SwitchLayout(startSmallLayout);
    return true;
}

void CTitleBar::SetTitleText(const char* text)
{
    if (auto* label = dynamic_cast<GVNLabel*>(m_label))
        label->SetText(text ? text : "");
}

void CTitleBar::SetCloseText(const char* text)
{
    m_closeText = platform::GbkCut(text ? text : "", 259);
}

// Looks for the element of root whose tag is the control's name. A control without an entry stays
// where it is; in an entry, a missing Left or Top counts as 0.
void CTitleBar::MoveChild(const char* name, XmlElement* root)
{
    GVNControl* child = FindByName(name);
    if (!child)
        return;
    for (XmlElement* e = root->FirstChild(); e; e = root->NextChild())
    {
        const char* value = e->GetNode() ? e->GetNode()->Value() : nullptr;
        if (value && std::string(value) == name)
        {
            int x = 0;
            int y = 0;
            (void)e->GetInt("Left", &x);
            (void)e->GetInt("Top", &y);
            child->SetPosition(x, y);
            return;
        }
    }
}

// With a bar 32 high the view becomes 800 by 632 or 1024 by 770. The resize comes before the file
// is read, so it holds even when the forms cannot be moved.
void CTitleBar::SwitchLayout(bool small)
{
    if (!m_engine)
        return;
    const std::string folder = m_engine->ResolvePath(nullptr) ? m_engine->ResolvePath(nullptr) : "";
    // The engine draws the view below the bar: the window holds both.
    if (small)
        m_engine->ResizeView(kSmallWidth, kSmallHeight + GetHeight());
    else
        m_engine->ResizeView(kBigWidth, kBigHeight + GetHeight());
    const std::string file = folder + (small ? "Skin/Resolution/800,600.sdk" : "Skin/Resolution/1024,738.sdk");
    XmlDocument doc;
    if (!doc.Load(file.c_str()))
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "resolution file %s cannot be read; forms stay where they are",
                 file.c_str());
        return;
    }
    if (GVNControl* c = FindByName("GUI_Small"))
        c->SetVisible(small);
    if (GVNControl* c = FindByName("GUI_Big"))
        c->SetVisible(!small);
    if (m_actions.buttonBarSmall)
        m_actions.buttonBarSmall(small);
    // The window buttons, and the page buttons that take the room the title leaves in each width.
    for (const char* name : {"TB_Min", "TB_Max", "TB_Mid", "TB_Close", "TB_Shop", "TB_Task", "TB_Help", "TB_Setting"})
        MoveChild(name, doc.GetRoot());
    // doc ends with this call, so moveForms must finish with it before returning.
    if (m_actions.moveForms)
        m_actions.moveForms(doc);
}

// A closeQuery that returns true closes at once. If it returns false or is empty, confirmLeave
// gets the stored text and decides.
void CTitleBar::OnClose()
{
    if (m_actions.closeQuery && m_actions.closeQuery())
    {
        if (m_actions.closeApp)
            m_actions.closeApp();
        return;
    }
    if (m_actions.confirmLeave)
        m_actions.confirmLeave(m_closeText.c_str());
}

void CTitleBar::OnMax()
{
    // The view has its new size before the game is told, so its layout handler can rely on it.
    SwitchLayout(false);
    if (m_actions.layoutChanged)
        m_actions.layoutChanged(false);
    if (m_max)
        m_max->SetVisible(false);
    if (m_mid)
        m_mid->SetVisible(true);
}

void CTitleBar::OnMid()
{
    SwitchLayout(true);
    if (m_actions.layoutChanged)
        m_actions.layoutChanged(true);
    if (m_max)
        m_max->SetVisible(true);
    if (m_mid)
        m_mid->SetVisible(false);
}

} // namespace TXR
