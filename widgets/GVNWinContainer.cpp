// Container control: children, registry, routing, moving.
#include "widgets/GVNWinContainer.h"

#include "gui/Plessor.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>

// Keeps two lists of child controls: a z-order list of borrowed pointers that drives drawing,
// updating, id searches and message routing, and a registry of unique_ptrs that decides lifetime
// and serves name searches. A control may be in either or both, so destroying a registered one
// first unlinks it from the z-order list. Drawing walks from the front, so later children cover
// earlier ones; messages and id searches start at the back, so the topmost child comes first. The
// destructor names its own class's FreeResources because a derived override can no longer be
// reached at that point.
GVNWinContainer::~GVNWinContainer()
{
    GVNWinContainer::FreeResources();
}

void GVNWinContainer::AddChild(GVNControl* c)
{
    if (!c || std::find(m_children.begin(), m_children.end(), c) != m_children.end())
        return;
    m_children.push_back(c);
    c->SetParent(this);
    c->UpdatePosition();
    // This pass includes c itself. It walks a copy, so a position update that changes the list
    // cannot invalidate the iteration.
    for (GVNControl* child : std::vector<GVNControl*>(m_children))
        child->UpdatePosition();
}

void GVNWinContainer::AddChildBottom(GVNControl* c)
{
    if (!c || std::find(m_children.begin(), m_children.end(), c) != m_children.end())
        return;
    m_children.insert(m_children.begin(), c);
    c->SetParent(this);
    c->UpdatePosition();
    for (GVNControl* child : std::vector<GVNControl*>(m_children))
        child->UpdatePosition();
}

void GVNWinContainer::RemoveChild(GVNControl* c)
{
    const auto it = std::find(m_children.begin(), m_children.end(), c);
    if (it == m_children.end())
        return;
    c->SetParent(nullptr);
    m_children.erase(it);
    // Both remembered pointers must go with the child; they are borrowed and would dangle once the
    // caller deletes it.
    if (m_lastInput == c)
        m_lastInput = nullptr;
    if (m_focusChild == c)
        m_focusChild = nullptr;
}

void GVNWinContainer::RemoveChildById(int id, bool destroy)
{
    for (GVNControl* child : m_children)
    {
        GVNControl* found = child->FindById(id);
        if (!found)
            continue;
        if (found == child)
        {
            RemoveChild(child);
            if (destroy)
                DestroyNamedChild(child);
        }
        else if (auto* inner = dynamic_cast<GVNWinContainer*>(child))
        {
            // The control sits deeper: its own container removes it.
            inner->RemoveChildById(id, destroy);
        }
        // Stops at the first child whose subtree holds the id. The return is also what makes the
        // removal above sound: RemoveChild has changed the list this loop walks, so it must not
        // advance again.
        return;
    }
}

void GVNWinContainer::BringChildToTop(GVNControl* c)
{
    if (!c || m_children.empty() || m_children.back() == c)
        return;
    if (std::find(m_children.begin(), m_children.end(), c) == m_children.end())
        return;
    // Removing and re-adding puts c at the back of the list, which is the top. It also drops c as
    // focus or last input child and updates the position of every child.
    RemoveChild(c);
    AddChild(c);
}

void GVNWinContainer::AddNamedChild(GVNControl* c, const char* name)
{
    if (!c || IsRegistered(c))
        return;
    // Ownership passes to the entry here. The empty braces zero the name buffer, which is one byte
    // longer than the cut, so the copied bytes stay terminated.
    NamedChild entry{std::unique_ptr<GVNControl>(c), {}};
    if (name)
    {
        const std::size_t n = platform::GbkCutLength(name, kMaxNameLength);
        std::memcpy(entry.name, name, n);
    }
    m_registry.push_back(std::move(entry));
}

bool GVNWinContainer::IsRegistered(const GVNControl* c) const
{
    return std::any_of(m_registry.begin(), m_registry.end(),
                       [c](const NamedChild& e) { return e.control.get() == c; });
}

bool GVNWinContainer::DestroyNamedChild(GVNControl* c)
{
    const auto it = std::find_if(m_registry.begin(), m_registry.end(),
                                 [c](const NamedChild& e) { return e.control.get() == c; });
    if (it == m_registry.end())
        return false;
    // Unlinks the control first, so the z-order, focus and last input pointers do not outlive it.
    RemoveChild(c);
    // The entry leaves the registry before the control dies, so a destructor that calls back into
    // this container no longer finds it there.
    std::unique_ptr<GVNControl> doomed = std::move(it->control);
    m_registry.erase(it);
    doomed.reset();
    return true;
}

void GVNWinContainer::FreeResources()
{
    // The borrowed pointers are dropped before any control is deleted. Children that are in this
    // list but not in the registry are forgotten here, not deleted.
    m_children.clear();
    m_lastInput = nullptr;
    m_focusChild = nullptr;
    // Front first; each child deletes its own children in turn.
    std::vector<NamedChild> doomed = std::move(m_registry);
    m_registry.clear();
    for (NamedChild& e : doomed)
        e.control.reset();
}

void GVNWinContainer::Render(float, float)
{
    if (!m_visible)
        return;
    // Children get a scale of 1 whatever scale was passed in.
    for (GVNControl* child : std::vector<GVNControl*>(m_children))
        child->Render(1.0f, 1.0f);
}

void GVNWinContainer::Update()
{
    for (GVNControl* child : std::vector<GVNControl*>(m_children))
        child->Update();
}

GVNControl* GVNWinContainer::FindById(int id)
{
    if (id == m_id)
        return this;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if (GVNControl* found = (*it)->FindById(id))
            return found;
    return nullptr;
}

GVNControl* GVNWinContainer::FindByName(const char* name)
{
    if (!name)
        return nullptr;
    for (NamedChild& e : m_registry)
    {
        if (std::strcmp(e.name, name) == 0)
            return e.control.get();
        // Depth first: a match deep under an early entry wins over a direct match on a later one.
        if (GVNControl* found = e.control->FindByName(name))
            return found;
    }
    return nullptr;
}

void GVNWinContainer::MoveBy(float dx, float dy)
{
    if (dx == 0 && dy == 0)
        return;
    ShiftBy(dx, dy);
    float mx = 0;
    float my = 0;
    if (m_engine)
        m_engine->GetMousePosition(&mx, &my);
    if (HitTest(mx, my))
    {
        // The sum is cut toward zero: 10 moved by 2.7 gives 12.
        m_x = static_cast<int>(static_cast<float>(m_x) + dx);
        m_y = static_cast<int>(static_cast<float>(m_y) + dy);
    }
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        (*it)->MoveBy(dx, dy);
}

void GVNWinContainer::KillChildFocus(GVNControl* c)
{
    if (c == m_focusChild)
        m_focusChild = nullptr;
}

void GVNWinContainer::UpdateChildPositions()
{
    const std::vector<GVNControl*> children(m_children);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        (*it)->UpdatePosition();
}

void GVNWinContainer::SetX(int x)
{
    GVNControl::SetX(x);
    UpdateChildPositions();
}

void GVNWinContainer::SetY(int y)
{
    GVNControl::SetY(y);
    UpdateChildPositions();
}

void GVNWinContainer::SetPosition(int x, int y)
{
    GVNControl::SetPosition(x, y);
    UpdateChildPositions();
}

void GVNWinContainer::UpdatePosition()
{
    GVNControl::UpdatePosition();
    UpdateChildPositions();
}

bool GVNWinContainer::OfferToChildren(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    // The copy keeps the walk valid while handlers add or remove children; a child added meanwhile
    // does not get this message.
    const std::vector<GVNControl*> children(m_children);
    // A handler may delete this container (a dialog closed by its own button): stop touching it then.
    const std::weak_ptr<void> alive = GetLifeToken();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        // A handler earlier in this walk may have taken the child out.
        if (std::find(m_children.begin(), m_children.end(), *it) == m_children.end())
            continue;
        const bool taken = (*it)->HandleMessage(msg, wParam, lParam, x, y);
        if (alive.expired())
            return true; // the message led to this container's end: it was handled
        if (taken)
        {
            m_lastInput = *it;
            return true;
        }
    }
    return false;
}

bool GVNWinContainer::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y)
{
    // Cleared before the visibility test, so a hidden container does not keep reporting the taker
    // of an earlier message.
    m_lastInput = nullptr;
    if (!m_visible)
        return false;
    return OfferToChildren(msg, wParam, lParam, x, y);
}

void GVNWinContainer::BringControlToTop(GVNControl* c)
{
    if (!c)
        return;
    GVNControl* parent = c->GetParent();
    // The cast gives null both for no parent and for a parent that is not a container; the manager
    // is asked only in the first case.
    if (auto* container = dynamic_cast<GVNWinContainer*>(parent))
        container->BringChildToTop(c);
    else if (!parent)
    {
        if (Plessor* gui = CreateGUI())
            gui->BringToTop(c);
    }
}
