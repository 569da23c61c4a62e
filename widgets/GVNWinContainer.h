// Container control: children in drawing order, an owning registry of named children, routing.
#pragma once

#include "gui/GVNControl.h"

#include <memory>
#include <vector>

// Inner node of a widget tree. The z-order list (drawing order, bottom first) borrows its
// controls; the registry owns its controls and deletes them in FreeResources. A layout child
// sits in both. Only derived classes are instantiated. Main thread only.
class GVNWinContainer : public GVNControl
{
public:
    static constexpr std::size_t kMaxNameLength = 127; // registry names are cut to this many bytes

    GVNWinContainer() = default;
    ~GVNWinContainer() override = 0;

    // ---- Children (z-order list, not owning) ----
    // Appends c on top unless it is already a child; sets its parent and updates positions.
    void AddChild(GVNControl* c);
    // As AddChild, but at the bottom.
    void AddChildBottom(GVNControl* c);
    // Takes c out of the z-order list and clears its parent; the registry keeps it.
    void RemoveChild(GVNControl* c);
    // Removes the control with that id found through the direct children, searching below them;
    // with destroy it is also dropped from its container's registry and deleted.
    void RemoveChildById(int id, bool destroy);
    // Empties the z-order list only.
    void ClearChildren() { m_children.clear(); }
    // Moves c to the top of the z-order list.
    void BringChildToTop(GVNControl* c);
    [[nodiscard]] const std::vector<GVNControl*>& GetChildren() const { return m_children; }
    // The child that took the last message, or null.
    [[nodiscard]] GVNControl* GetLastInputChild() const { return m_lastInput; }
    // Brings c to the top of its parent container, or of its manager layer when it has no parent.
    static void BringControlToTop(GVNControl* c);

    // ---- Registry (owning) ----
    // Adopts c under name (null: empty name) unless it is already registered; the container
    // deletes it in FreeResources.
    void AddNamedChild(GVNControl* c, const char* name);
    // Drops c from the registry and deletes it; false when c is not registered (nothing deleted).
    bool DestroyNamedChild(GVNControl* c);
    [[nodiscard]] bool IsRegistered(const GVNControl* c) const;

    // ---- GVNControl ----
    void FreeResources() override;
    void Render(float scaleX, float scaleY) override;
    void Update() override;
    void SetEnabled(bool enabled) override { GVNControl::SetEnabled(enabled); }
    void SetVisible(bool visible) override { GVNControl::SetVisible(visible); }
    [[nodiscard]] GVNControl* FindById(int id) override;
    [[nodiscard]] GVNControl* FindByName(const char* name) override;
    void MoveBy(float dx, float dy) override;
    [[nodiscard]] bool IsChildFocused(GVNControl* c) override { return c == m_focusChild; }
    void SetChildFocus(GVNControl* c) override { m_focusChild = c; }
    void KillChildFocus(GVNControl* c) override;
    void SetX(int x) override;
    void SetY(int y) override;
    void SetPosition(int x, int y) override;
    [[nodiscard]] bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y) override;
    void UpdatePosition() override;

protected:
    // Offers the message to the children, topmost first; the first taker becomes the last input child.
    bool OfferToChildren(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y);
    // Every child's UpdatePosition, last child first.
    void UpdateChildPositions();

    struct NamedChild
    {
        std::unique_ptr<GVNControl> control; // the owned child
        char name[kMaxNameLength + 1];       // zero-filled name
    };

    std::vector<GVNControl*> m_children; // z-order list, bottom first; not owned
    std::vector<NamedChild> m_registry;  // owned named children in adding order
    GVNControl* m_lastInput = nullptr;   // child that took the last message
    GVNControl* m_focusChild = nullptr;  // child holding the keyboard focus here
};
