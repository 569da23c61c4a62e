// Widget base: positions, focus, engine messages and layout loading.
#include "gui/GVNControl.h"

#include "gui/Plessor.h"
#include "gui/XmlDocument.h"

// Gives controls their place in a tree of parents and routes focus and layout loading. Position
// setters change the offset from the parent, and UpdatePosition turns it into the cached absolute
// position that HitTest and ToLocal read. Focus requests climb to the root, which alone talks to
// the GUI manager. The loading, drawing and message operations here are empty defaults for
// subclasses to replace.
bool GVNControl::LoadFromElement(XmlElement*)
{
    return false;
}

bool GVNControl::CreateCustomChild(XmlElement*)
{
    return false;
}

void GVNControl::Render(float, float) {}

bool GVNControl::HandleMessage(UINT, WPARAM, LPARAM, float, float)
{
    return false;
}

void GVNControl::SetX(int x)
{
    m_x = x;
    UpdatePosition();
}

void GVNControl::SetY(int y)
{
    m_y = y;
    UpdatePosition();
}

void GVNControl::SetPosition(int x, int y)
{
    m_x = x;
    m_y = y;
    UpdatePosition();
}

void GVNControl::UpdatePosition()
{
    // Starts afresh and sums relative offsets: x 10 in a parent at 100 under a root at 5 gives
    // 115. A parent's MoveBy shift is not picked up, because only m_x and m_y are read.
    m_absX = static_cast<float>(m_x);
    m_absY = static_cast<float>(m_y);
    for (const GVNControl* p = m_parent; p; p = p->m_parent)
    {
        m_absX += static_cast<float>(p->m_x);
        m_absY += static_cast<float>(p->m_y);
    }
}

void GVNControl::SetLayer(int layer)
{
    if (m_parent)
        m_parent->SetLayer(layer);
    m_layer = layer;
}

int GVNControl::GetLayer() const
{
    const GVNControl* c = this;
    while (c->m_parent)
        c = c->m_parent;
    return c->m_layer;
}

GVNControl* GVNControl::GetRoot()
{
    GVNControl* c = this;
    while (c->m_parent)
        c = c->m_parent;
    return c;
}

bool GVNControl::HitTest(float x, float y) const
{
    return m_absX <= x && x < m_absX + static_cast<float>(m_width) && m_absY <= y &&
           y < m_absY + static_cast<float>(m_height);
}

void GVNControl::ToLocal(float* x, float* y) const
{
    if (x)
        *x -= m_absX;
    if (y)
        *y -= m_absY;
}

void GVNControl::ToScreen(float* x, float* y) const
{
    // After ShiftBy this no longer undoes ToLocal, which subtracts the shifted absolute position.
    for (const GVNControl* c = this; c; c = c->m_parent)
    {
        if (x)
            *x += static_cast<float>(c->m_x);
        if (y)
            *y += static_cast<float>(c->m_y);
    }
}

void GVNControl::SetFocus()
{
    // The child's event fires before its parent's, and the manager is told last.
    m_evSetFocus.Fire();
    if (m_parent)
    {
        m_parent->SetChildFocus(this);
        m_parent->SetFocus();
    }
    else if (Plessor* gui = CreateGUI())
    {
        gui->SetFocus(this);
    }
}

bool GVNControl::HasFocus()
{
    // Each parent up the chain must name its child as focused, and the root must be the manager's
    // focus.
    if (m_parent)
        return m_parent->HasFocus() && m_parent->IsChildFocused(this);
    Plessor* gui = CreateGUI();
    return gui && gui->IsFocus(this);
}

void GVNControl::KillFocus()
{
    m_evKillFocus.Fire();
    if (m_parent)
        m_parent->KillChildFocus(this);
    else if (Plessor* gui = CreateGUI())
        gui->KillFocus();
}

bool GVNControl::PostEngineMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!m_engine)
        return false;
    HWND window = m_engine->GetWindowState(ES_WINDOW_HANDLE);
    // An lParam of 0x12345 arrives as 0x2345.
    return SkorvPostMessage(window, msg, wParam, static_cast<LPARAM>(lParam & 0xFFFF));
}

bool GVNControl::LoadFromXml(const char* fileName)
{
    if (!m_engine || !fileName)
        return false;
    const char* path = m_engine->ResolvePath(fileName);
    if (!path)
        return false;
    XmlDocument doc;
    bool ok = false;
    if (doc.Load(path))
        ok = LoadFromElement(doc.GetRoot());
    doc.Clear();
    return ok;
}
