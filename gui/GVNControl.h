// Base class of every drawn control: events, parent chain, positions, layer, focus and layout loading.
#pragma once

#include "gui/EngineRef.h"
#include "gui/GVNEvent.h"

class XmlElement;

// The GUI manager and container controls drive a control through its virtual operations (the
// slot order is fixed); the control reports input through its ten event members. A control owns
// neither its parent nor its children (containers own theirs). All calls run on the UI thread.
class GVNControl : public GVNEventTarget
{
public:
    GVNControl() = default;
    GVNControl(const GVNControl&) = delete;
    GVNControl& operator=(const GVNControl&) = delete;

    // ---- Loading and lifetime (slots 0-3) ----
    virtual ~GVNControl() = default;
    // Reads the control from a layout element; the base refuses.
    [[nodiscard]] virtual bool LoadFromElement(XmlElement* element);
    // Creates a child for an element whose Type a container does not know; the base refuses.
    [[nodiscard]] virtual bool CreateCustomChild(XmlElement* element);
    virtual void FreeResources() {}

    // ---- Drawing (slots 4-5) ----
    // Draws the control; the GUI manager passes 1.0, 1.0. The base draws nothing.
    virtual void Render(float scaleX, float scaleY);
    virtual void Update() {}

    // ---- Input events (slots 6-13): widgets call these from HandleMessage ----
    virtual void OnMouseEnter() { m_evMouseIn.Fire(); }
    virtual void OnMouseLeave() { m_evMouseOut.Fire(); }
    virtual void OnLButtonDown(float x, float y) { m_evLButtonDown.Fire(x, y); }
    virtual void OnLButtonUp(float, float) { m_evLButtonUp.Fire(); }
    virtual void OnRButtonDown(float, float) { m_evRButtonDown.Fire(); }
    virtual void OnEvent5(float, float) { m_evExtra5.Fire(); }
    virtual void OnEvent6(float, float) { m_evExtra6.Fire(); }
    virtual void OnEvent7(float, float) { m_evExtra7.Fire(); }

    // ---- State and lookup (slots 14-24) ----
    virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
    virtual void SetVisible(bool visible) { m_visible = visible; }
    [[nodiscard]] virtual GVNControl* FindByPointer(GVNControl* control)
    {
        return control == this ? this : nullptr;
    }
    [[nodiscard]] virtual GVNControl* FindById(int id) { return id == m_id ? this : nullptr; }
    [[nodiscard]] virtual GVNControl* FindByName(const char*) { return nullptr; }
    // Moves the absolute position only; the next UpdatePosition undoes it.
    virtual void MoveBy(float dx, float dy) { ShiftBy(dx, dy); }
    [[nodiscard]] virtual bool IsChildFocused(GVNControl*) { return false; }
    virtual void SetChildFocus(GVNControl*) {}
    virtual void KillChildFocus(GVNControl*) {}
    [[nodiscard]] virtual bool IsEnabled() { return m_enabled; }
    [[nodiscard]] virtual bool IsVisible() { return m_visible; }

    // ---- Position (slots 25-30) ----
    // Relative position setters; each runs UpdatePosition.
    virtual void SetX(int x);
    virtual void SetY(int y);
    virtual void SetPosition(int x, int y);
    [[nodiscard]] virtual int GetId() { return m_id; }
    // Offers a window message at the pointer position (x, y); true means taken.
    [[nodiscard]] virtual bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, float x, float y);
    // Absolute position = sum of the relative positions up the parent chain. Containers pass
    // it on to their children.
    virtual void UpdatePosition();

    // ---- Parent chain, id, layer ----
    // The containing control (borrowed), null for a top-level control; see GetParent.
    void SetParent(GVNControl* parent) { m_parent = parent; }
    [[nodiscard]] GVNControl* GetParent() const { return m_parent; }
    void SetId(int id) { m_id = id; }
    // Sets the layer of every parent up the chain, then its own.
    void SetLayer(int layer);
    // The layer of the topmost parent.
    [[nodiscard]] int GetLayer() const;
    [[nodiscard]] GVNControl* GetRoot();
    [[nodiscard]] int GetWidth() const { return m_width; }
    [[nodiscard]] int GetHeight() const { return m_height; }
    [[nodiscard]] int GetX() const { return m_x; }
    [[nodiscard]] int GetY() const { return m_y; }
    [[nodiscard]] float GetAbsX() const { return m_absX; }
    [[nodiscard]] float GetAbsY() const { return m_absY; }

    // ---- Geometry helpers ----
    // absX <= x < absX + width and absY <= y < absY + height.
    [[nodiscard]] bool HitTest(float x, float y) const;
    // View point to control point (subtracts the absolute position).
    void ToLocal(float* x, float* y) const;
    // Control point to view point: adds the relative positions of this control and its parents.
    void ToScreen(float* x, float* y) const;
    void ShiftBy(float dx, float dy)
    {
        m_absX += dx;
        m_absY += dy;
    }

    // ---- Focus ----
    // Fires the focus events up the chain and makes the root the manager's focus.
    void SetFocus();
    [[nodiscard]] bool HasFocus();
    void KillFocus();

    // Posts a message to the engine window; only the low 16 bits of lParam are passed.
    bool PostEngineMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Loads this control from a layout file resolved by the engine; the document dies before return.
    [[nodiscard]] bool LoadFromXml(const char* fileName);

    // ---- Events, bound by the owner ----
    GVNEvent m_evMouseIn;     // 0: the pointer moved onto the control
    GVNEvent m_evMouseOut;    // 1: the pointer left the control
    GVNEvent m_evLButtonDown; // 2: left button pressed, with the pointer position
    GVNEvent m_evLButtonUp;   // 3: left button released: the click event
    GVNEvent m_evRButtonDown; // 4: right button pressed
    GVNEvent m_evExtra5;      // 5: fired by OnEvent5
    GVNEvent m_evExtra6;      // 6: fired by OnEvent6
    GVNEvent m_evExtra7;      // 7: fired by OnEvent7
    GVNEvent m_evKillFocus;   // 8: the control lost the focus
    GVNEvent m_evSetFocus;    // 9: the control took the focus

protected:
    GVNControl* m_parent = nullptr; // containing control, null for a top-level control
    int m_id = 0;                   // 0 means none for the manager's lookups
    int m_x = 0;                    // position relative to the parent
    int m_y = 0;
    int m_width = 0; // size in pixels
    int m_height = 0;
    int m_layer = 0;  // manager layer 0-9; only the root's counts
    float m_absX = 0; // position in the view
    float m_absY = 0;
    bool m_enabled = true;
    bool m_visible = true;
    EngineRef m_engine; // engine reference held by every control
};
