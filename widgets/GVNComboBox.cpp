// Combo box: a drop button over a list box of text items.
#include "widgets/GVNComboBox.h"

#include "engine/EngineMessages.h"
#include "gui/XmlElement.h"
#include "widgets/FontDesc.h"
#include "widgets/GVNButton.h"
#include "widgets/WidgetSupport.h"

#include <memory>

// Joins a drop button and a list box into one control and keeps its own copy of the item texts.
// Releasing the button runs OnDropClick, which shows or hides the list; HandleMessage offers input
// to the button first, then to the open list, and closes the list on a left press. The parts have
// to exist before items are added, since AddItem needs the list. The list works with ids from 1,
// while the text map has keys from 0.
GVNComboBox::GVNComboBox() = default;

GVNComboBox::~GVNComboBox()
{
    ClearItems();
}

bool GVNComboBox::CreateFromParts(int x, int y, GVNButton* button, GVNListbox* list)
{
    // Checked before anything is stored or bound, so after a refusal the caller still owns both
    // parts.
    if (!button || !list)
        return false;
    SetPosition(x, y);
    m_button = button;
    m_list = list;
    button->m_evLButtonUp.Bind(this, &GVNComboBox::OnDropClick);
    list->SetVisible(false);
    AddNamedChild(button, "");
    AddNamedChild(list, "");
    AddChild(button);
    AddChild(list);
    return true;
}

bool GVNComboBox::Create(int x, int y, int w, int h, EngineTexture buttonTexture, EngineTexture listFrame,
                         int, int, int)
{
    // The button is created first because its height becomes the top of the list, which then opens
    // directly below it. Both pointers are non-null, so CreateFromParts accepts them and the
    // released parts are not lost.
    auto button = std::make_unique<GVNButton>();
    auto list = std::make_unique<GVNListbox>();
    (void)button->CreateWithTexture(0, 0, buttonTexture, 4);
    (void)list->CreateWithTexture(0, button->GetHeight(), w, h, listFrame);
    return CreateFromParts(x, y, button.release(), list.release());
}

bool GVNComboBox::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 14)
        return false;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y))
        return false;
    // Colours are read before the children, because the button takes m_selectColor and each item
    // takes m_itemColor while the loop runs.
    if (!widgets::ReadColor(e, "TextColor", &m_itemColor))
        m_itemColor = 0xFF2A1010;
    if (!widgets::ReadColor(e, "SelectColor", &m_selectColor))
        m_selectColor = 0xFFFFFFFF;
    for (XmlElement* child = e->FirstChild(); child; child = e->NextChild())
    {
        switch (child->GetType())
        {
        case 3:
        {
            if (m_button)
                DestroyNamedChild(m_button);
            // Cleared before loading, so a child that fails to load leaves null here and not a
            // pointer to the destroyed button. The failure does not stop the loop, and the combo
            // box still loads.
            m_button = nullptr;
            auto button = std::make_unique<GVNButton>();
            button->m_evLButtonUp.Bind(this, &GVNComboBox::OnDropClick);
            if (!button->LoadFromElement(child))
                break;
            button->SetHoverTextColor(m_selectColor);
            m_button = button.release();
            AddNamedChild(m_button, child->GetString("Name"));
            AddChild(m_button);
            break;
        }
        case 13:
        {
            if (m_list)
                DestroyNamedChild(m_list);
            m_list = nullptr;
            auto list = std::make_unique<GVNListbox>();
            list->SetVisible(false);
            if (!list->LoadFromElement(child))
                break;
            m_list = list.release();
            AddNamedChild(m_list, child->GetString("Name"));
            AddChild(m_list);
            break;
        }
        case 16:
            // Takes effect only if a list was loaded by an earlier child, so the list element has
            // to come before its items.
            AddItem(child->GetString("Text"), m_itemColor);
            break;
        default:
            break;
        }
    }
    return true;
}

void GVNComboBox::AddItem(const char* text, DWORD color)
{
    if (!text || !m_list)
        return;
    for (const auto& [key, existing] : m_itemTexts)
        if (existing == text)
            return;
    m_itemTexts[m_itemCount] = text;
    ++m_itemCount;
    Font_Desc font;
    font.size = 12;
    font.color = color;
    // The count has already been raised, so the first item has key 0 and id 1, the second key 1
    // and id 2.
    m_list->AddItem(text, font, 16, m_itemCount);
}

void GVNComboBox::OnDropClick()
{
    if (m_list)
        m_list->SetVisible(!m_list->IsVisible());
}

void GVNComboBox::ShowList(bool show)
{
    if (m_list)
        m_list->SetVisible(show);
}

bool GVNComboBox::IsListVisible() const
{
    return m_list && m_list->IsVisible();
}

bool GVNComboBox::HitList(float x, float y) const
{
    return m_list && m_list->HitTest(x, y);
}

void GVNComboBox::SetListPos(int x, int y)
{
    if (m_list)
        m_list->SetPosition(x, y);
}

int GVNComboBox::GetListHeight() const
{
    return m_list ? m_list->GetHeight() : 0;
}

int GVNComboBox::GetSelectedId() const
{
    return m_list ? m_list->GetSelectedId() : 0;
}

const char* GVNComboBox::GetSelectedText() const
{
    const int id = GetSelectedId();
    // With nothing picked the id is 0, and the search for key -1 finds no entry.
    const auto it = m_itemTexts.find(id - 1);
    return it == m_itemTexts.end() ? nullptr : it->second.c_str();
}

void GVNComboBox::ClearItems()
{
    // The parts belong to the registry that FreeResources empties, so the plain pointers are
    // dropped first. Afterwards AddItem does nothing until new parts are set.
    m_button = nullptr;
    m_list = nullptr;
    FreeResources();
    m_itemTexts.clear();
    m_itemCount = 0;
}

bool GVNComboBox::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    m_lastInput = nullptr;
    if (!m_visible || !m_button || !m_list)
        return false;
    if (m_button->HandleMessage(msg, wParam, lParam, x, y))
        return true;
    if (!m_list->IsVisible())
        return false;
    (void)m_list->HandleMessage(msg, wParam, lParam, x, y);
    if (msg != WM_LBUTTONDOWN)
        return false;
    if (m_list->HitTest(x, y))
    {
        // A handler run by the press may destroy this combo box. The token shows that without
        // touching a member, and the message then counts as handled.
        const std::weak_ptr<void> alive = GetLifeToken();
        GVNWinContainer::OnLButtonDown(x, y);
        if (alive.expired())
            return true;
    }
    // Reached by a press inside or outside the list: either one closes it and is consumed.
    GVNWinContainer::OnLButtonUp(x, y);
    m_list->SetVisible(false);
    return true;
}
