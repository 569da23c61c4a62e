// Frame object 9: the button bar.
#include "frame/ButtonForm.h"

#include "frame/NameTables.h"
#include "gui/Plessor.h"
#include "widgets/GVNButton.h"

namespace TXR
{

// Loads the button bar's layout, wires its task buttons and passes later calls for visibility,
// position and size variant on to the bar. ButtonForm owns the bar; the GUI manager holds a plain
// pointer to it from Register until this destructor removes it, so the manager must outlive the
// bar.
ButtonBar::~ButtonBar()
{
    if (m_registered && m_gui)
        m_gui->RemoveControl(this);
}

void ButtonBar::Register()
{
    if (!m_gui || m_registered)
        return;
    m_gui->AddControl(this, GetLayer() == 0 ? 9u : static_cast<unsigned>(GetLayer()));
    m_registered = true;
}

bool ButtonForm::Load(std::function<void()> taskNotice, bool watcher)
{
    if (m_bar)
        return false;
    // Kept local until the end, so a failed load leaves m_bar null and Load can be tried again.
    auto bar = std::make_unique<ButtonBar>(m_gui);
    if (!bar->LoadFromXml("Skin/ButtonBar.xml"))
    {
        if (Skorv* engine = SkorvCreate(ENGINE_VERSION))
        {
            engine->WriteLog("%s", Gbk("按钮栏初始化失败，请检查XML文件"));
            engine->Release();
        }
        return false;
    }
    bar->Register();
    bar->SetVisible(bar->IsVisible());
    // 任务 in each variant of the bar.
    for (const char* name : {"TB_Mission", "TB_Mission_Small"})
    {
        // A layout may lack either variant; a missing button is skipped.
        auto* mission = dynamic_cast<GVNButton*>(bar->FindByName(name));
        if (!mission)
            continue;
        if (taskNotice)
            mission->m_evClick.BindGuarded(nullptr, [taskNotice](float, float) { taskNotice(); });
        if (watcher)
            mission->SetEnabled(false);
    }
    // Disabled for everyone, not just for a looker-on.
    for (const char* name : {"TB_Daojv", "TB_Daojv_Small"})
        if (GVNControl* c = bar->FindByName(name))
            c->SetEnabled(false);
    m_bar = std::move(bar);
    return true;
}

GVNControl* ButtonForm::GetControl(const char* name)
{
    return m_bar && name ? m_bar->FindByName(name) : nullptr;
}

void ButtonForm::Show(bool show)
{
    if (m_bar)
        m_bar->SetVisible(show);
}

bool ButtonForm::IsVisible()
{
    return m_bar && m_bar->IsVisible();
}

void ButtonForm::MoveTo(int x, int y)
{
    if (m_bar)
        m_bar->SetPosition(x, y);
}

// Both bars belong to one form, so switching shows one and hides the other.
void ButtonForm::SetSmallBar(bool small)
{
    if (!m_bar)
        return;
    if (GVNControl* big = m_bar->FindByName("GUI_BigBar"))
        big->SetVisible(!small);
    if (GVNControl* s = m_bar->FindByName("GUI_SmallBar"))
        s->SetVisible(small);
}

} // namespace TXR
