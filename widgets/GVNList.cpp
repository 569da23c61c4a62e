// One row of a multi-column list: label cells, a background and a selection highlight.
#include "widgets/GVNList.h"

#include "engine/EngineMessages.h"
#include "gui/SkorvSprite.h"
#include "widgets/GVNLabel.h"

#include <memory>

namespace
{
// Sent to every control when a chat face was picked; rows drop their selection on it.
constexpr UINT kMsgFacePicked = WM_USER + 201;
} // namespace

// Lays out one list row as label cells and draws them between a borrowed background and a
// translucent highlight. Create makes the cells with zero width; SetColumn then places and widens
// them, pushing later cells along. GetCell finds cells by id, so a column number stays valid after
// another column is removed. A press selects the row; the face-picked message or
// SetSelected(false) clears it. The highlight's colour and blend mode are set once here, since
// Render writes only the corner positions.
GVNList::GVNList()
{
    for (EngineVertex& v : m_highlight.v)
    {
        v.color = 0x7D6487B8;
        v.z = 0;
    }
    m_highlight.tex = 0;
    m_highlight.blend = 3;
}

GVNList::~GVNList() = default;

bool GVNList::Create(int x, int y, int, int h, int w, int columns, Font_Desc font)
{
    SetPosition(x, y);
    m_height = h;
    m_width = w;
    m_columnCount = columns;
    // The bound keeps ids within 0xFFFF0000 to 0xFFFFFFFF; cell 65,536 would wrap round to id 0.
    for (int c = 0; c < columns && c < 65536; ++c)
    {
        auto cell = std::make_unique<GVNLabel>();
        (void)cell->Create(x, 0, 0, h, font, "", true);
        cell->SetId(static_cast<int>(kCellIdBase + static_cast<unsigned>(c)));
        GVNLabel* raw = cell.release();
        // Registration makes the row the owner; AddChild puts the cell in m_children, which
        // GetCell and Render walk.
        AddNamedChild(raw, "");
        AddChild(raw);
    }
    return true;
}

GVNLabel* GVNList::GetCell(int c) const
{
    if (c < 0 || c >= 65536)
        return nullptr;
    const int id = static_cast<int>(kCellIdBase + static_cast<unsigned>(c));
    for (GVNControl* child : m_children)
        if (child->GetId() == id)
            return dynamic_cast<GVNLabel*>(child);
    return nullptr;
}

void GVNList::SetColumnX(int c, int x)
{
    if (GVNLabel* cell = GetCell(c))
        cell->SetX(x);
}

void GVNList::SetColumn(int c, int x, int w)
{
    GVNLabel* cell = GetCell(c);
    if (!cell)
        return;
    cell->SetX(x);
    // Taken before SetSize replaces the old width. Going from 50 to 80 moves later cells right by
    // 30; a change in x alone does not move them.
    const int change = w - cell->GetWidth();
    cell->SetSize(w, cell->GetHeight());
    for (int later = c + 1; later < m_columnCount; ++later)
        if (GVNLabel* next = GetCell(later))
            next->SetX(next->GetX() + change);
}

void GVNList::RemoveColumn(int c)
{
    GVNLabel* cell = GetCell(c);
    if (!cell)
        return;
    const int width = cell->GetWidth();
    // m_columnCount and the other ids stay as they are, so the removed number becomes a gap for
    // which GetCell returns null.
    for (int later = c + 1; later < m_columnCount; ++later)
        if (GVNLabel* next = GetCell(later))
            next->SetX(next->GetX() - width);
    RemoveChild(cell);
    if (!DestroyNamedChild(cell))
        delete cell; // a cell that is not registered has no other owner
}

void GVNList::SetCellText(int c, const char* text)
{
    if (GVNLabel* cell = GetCell(c))
        cell->SetText(text);
}

void GVNList::ShowCell(int c, bool visible)
{
    if (GVNLabel* cell = GetCell(c))
        cell->SetVisible(visible);
}

void GVNList::SetSelected(bool selected)
{
    m_selected = selected;
    if (selected)
        SetFocus();
    else
        KillFocus();
}

void GVNList::Render(float scaleX, float scaleY)
{
    if (m_background)
        m_background->Draw(m_absX, m_absY);
    // Walks a copy, so a child that changes m_children while drawing does not break the loop.
    for (GVNControl* child : std::vector<GVNControl*>(m_children))
        child->Render(scaleX, scaleY);
    if (m_selected && m_engine)
    {
        const float x1 = m_absX;
        const float y1 = m_absY;
        const float x2 = m_absX + static_cast<float>(m_width);
        const float y2 = m_absY + static_cast<float>(m_height);
        const float xs[4] = {x1, x2, x2, x1};
        const float ys[4] = {y1, y1, y2, y2};
        for (int i = 0; i < 4; ++i)
        {
            m_highlight.v[i].x = xs[i];
            m_highlight.v[i].y = ys[i];
        }
        m_engine->DrawQuad(&m_highlight);
    }
}

bool GVNList::HandleMessage(UINT msg, WPARAM, LPARAM, float x, float y)
{
    m_lastInput = nullptr;
    // Comes before the hit test, so the row reacts wherever the pointer is.
    if (msg == kMsgFacePicked)
        m_selected = false;
    if (!HitTest(x, y))
        return false;
    if (msg == WM_LBUTTONDOWN)
    {
        OnLButtonDown(x, y);
        // Set after the handler, so the row ends up selected whatever the handler did. A left
        // press still returns false, unlike a right one, and so counts as unhandled.
        m_selected = true;
        return false;
    }
    if (msg == WM_RBUTTONDOWN)
    {
        OnRButtonDown(x, y);
        m_selected = true;
        return true;
    }
    return false;
}
