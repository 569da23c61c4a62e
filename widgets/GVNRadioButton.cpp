// Radio group: check boxes of which exactly one is selected.
#include "widgets/GVNRadioButton.h"

#include "engine/EngineMessages.h"
#include "gui/XmlElement.h"

#include <algorithm>
#include <iterator>

// Groups check boxes so that choosing one clears the others. m_items owns the boxes and gives each
// its index, while m_children holds plain pointers to the same boxes for the container's work;
// they are not registered as named children, which would give them a second owner. A left press
// goes from HandleMessage to OnItemClick, which lets the box react, clears the others through
// SelectBox and then fires the group's own press. m_selected points into m_items, so the two are
// reset together.
GVNRadioButton::GVNRadioButton() = default;

GVNRadioButton::~GVNRadioButton()
{
    GVNRadioButton::FreeResources();
}

bool GVNRadioButton::Create(int x, int y, int w, int spacing, const char* caption, EngineTexture itemTexture,
                            const char* face, int size, int value, bool bold, bool italic, bool antialias)
{
    // Drops earlier items before setting up again; CreateSimple keeps them.
    FreeResources();
    SetPosition(x, y);
    m_width = w;
    m_spacing = spacing;
    m_itemTexture = itemTexture;
    if (Plessor* gui = CreateGUI())
        m_itemFont = gui->GetFont(face, size, bold, italic, antialias);
    m_value = value;
    m_caption = caption ? caption : "";
    return true;
}

bool GVNRadioButton::Create(const CreateParams& p)
{
    // Works on a copy because p is const and its array may be filled to the last byte; the forced
    // NUL then ends the name.
    char face[sizeof p.face];
    std::copy(std::begin(p.face), std::end(p.face), face);
    face[sizeof face - 1] = '\0';
    return Create(p.x, p.y, p.w, p.spacing, p.caption, p.itemTexture, face, p.size, p.value, p.bold, p.italic,
                  p.antialias);
}

bool GVNRadioButton::CreateSimple(int x, int y, int w, int spacing, EngineTexture itemTexture)
{
    SetPosition(x, y);
    m_width = w;
    m_spacing = spacing;
    m_itemTexture = itemTexture;
    return true;
}

bool GVNRadioButton::LoadFromElement(XmlElement* e)
{
    if (!e || e->GetType() != 11)
        return false;
    if (!e->GetInt("Left", &m_x) || !e->GetInt("Top", &m_y) || !e->GetInt("Width", &m_width))
        return false;
    for (XmlElement* child = e->FirstChild(); child; child = e->NextChild())
    {
        if (child->GetType() != 7)
            continue;
        auto box = std::make_unique<GVNCheckBox>();
        if (box->LoadFromElement(child))
            AddItemBox(box.release());
    }
    return true;
}

bool GVNRadioButton::AddItem(int x, int y, EngineTexture t, bool checked)
{
    auto box = std::make_unique<GVNCheckBox>();
    if (!box->Create(x, y, t ? t : m_itemTexture))
        return false;
    box->SetFontObject(m_itemFont.font);
    box->SetCheck(checked);
    // Pointers are taken before the move below empties box. The move changes the owner, not the
    // address, so they stay valid.
    if (checked)
        m_selected = box.get();
    AddChild(box.get());
    // The index is the count before the push: 0, 1, 2. Three items with spacing 20 make the height
    // 60.
    m_items.push_back({static_cast<int>(m_items.size()), std::move(box)});
    m_height = static_cast<int>(m_items.size()) * m_spacing;
    return true;
}

// Takes ownership of box. Unlike AddItem, it leaves m_height and m_selected as they are.
void GVNRadioButton::AddItemBox(GVNCheckBox* box)
{
    if (!box)
        return;
    AddChild(box);
    m_items.push_back({static_cast<int>(m_items.size()), std::unique_ptr<GVNCheckBox>(box)});
}

GVNCheckBox* GVNRadioButton::GetItem(int index) const
{
    for (const Item& item : m_items)
        if (item.index == index)
            return item.box.get();
    return nullptr;
}

void GVNRadioButton::SetItemText(int index, const char* text)
{
    if (GVNCheckBox* box = GetItem(index))
        box->SetCaption(text);
}

void GVNRadioButton::EnableItem(int index, bool enabled)
{
    if (GVNCheckBox* box = GetItem(index))
        box->SetEnabled(enabled);
}

void GVNRadioButton::SetSelected(int index)
{
    for (const Item& item : m_items)
    {
        item.box->SetCheck(item.index == index);
        if (item.index == index)
            m_selected = item.box.get();
    }
}

// Does not check box itself; OnItemClick passes it the press beforehand. Null clears every check
// box in the group and makes GetSelected return -1.
void GVNRadioButton::SelectBox(GVNCheckBox* box)
{
    m_selected = box;
    for (GVNControl* child : std::vector<GVNControl*>(m_children))
        if (child != box)
            if (auto* other = dynamic_cast<GVNCheckBox*>(child))
                other->SetCheck(false);
}

int GVNRadioButton::GetSelected() const
{
    for (const Item& item : m_items)
        if (item.box.get() == m_selected)
            return item.index;
    return -1;
}

void GVNRadioButton::SetCaption(const char* text)
{
    if (text)
        m_caption = text;
}

void GVNRadioButton::FreeResources()
{
    // The plain pointers go before m_items deletes the boxes, so the base call finds no deleted
    // box in m_children.
    m_children.clear();
    m_selected = nullptr;
    m_items.clear();
    m_caption.clear();
    GVNWinContainer::FreeResources();
}

void GVNRadioButton::SetEnabled(bool enabled)
{
    GVNWinContainer::SetEnabled(enabled);
    // Overrides earlier EnableItem calls: enabling the group also enables an item that was
    // disabled on its own.
    for (GVNControl* child : m_children)
        child->SetEnabled(enabled);
}

bool GVNRadioButton::OnItemClick(float x, float y)
{
    const std::vector<GVNControl*> children(m_children);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        auto* box = dynamic_cast<GVNCheckBox*>(*it);
        // A box that is already checked is passed over, so pressing the selected item neither
        // clears it nor fires the event again.
        if (!box || !box->HitTest(x, y) || !box->IsEnabled() || box->GetCheck())
            continue;
        box->OnLButtonDown(x, y);
        SelectBox(box);
        // Comes after SelectBox, so a listener that calls GetSelected gets the new index.
        GVNWinContainer::OnLButtonDown(x, y);
        return true;
    }
    return false;
}

bool GVNRadioButton::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    // While the group is visible and enabled, a left press ends here even if it hits no box; other
    // input goes to the container.
    if (msg == WM_LBUTTONDOWN && m_visible && m_enabled)
    {
        m_lastInput = nullptr;
        return OnItemClick(x, y);
    }
    return GVNWinContainer::HandleMessage(msg, wParam, lParam, x, y);
}
