// The GUI manager: ten layers of controls, message dispatch, focus, font cache, resource manager.
#pragma once

#include "engine/MessageFilter.h"
#include "gui/EngineRef.h"
#include "gui/Plessor.h"

#include <array>
#include <memory>
#include <vector>

// Also the engine's message filter: a Plessor handed to the engine's ES_MESSAGE_FILTER slot is
// found as this filter, which offers each message to the controls (ProcessMessage).
class PlessorImpl final : public Plessor, public IMessageFilter
{
public:
    static constexpr int kLayers = 10;

    PlessorImpl();
    ~PlessorImpl();
    PlessorImpl(const PlessorImpl&) = delete;
    PlessorImpl& operator=(const PlessorImpl&) = delete;

    GVNControl* GetControl(int id) override;
    void Cleanup() override;
    void AddControl(GVNControl* control, unsigned layer) override;
    void RemoveControlById(int id) override;
    void RemoveControl(GVNControl* control) override;
    bool ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // IMessageFilter: the same as ProcessMessage.
    bool FilterMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        return ProcessMessage(msg, wParam, lParam);
    }
    void Update() override;
    void Render() override;
    void BringToTop(GVNControl* control) override;
    void SetFocus(GVNControl* control) override { m_focus = control; }
    bool IsFocus(GVNControl* control) override { return m_focus && control == m_focus; }
    void KillFocus() override { m_focus = nullptr; }
    GVNControl* GetFocus() override { return m_focus; }
    void SetMouseOffset(float x, float y) override;
    void GetMouseOffset(float* x, float* y) override;
    bool IsHandled() override { return m_handled; }
    void SetHandled(bool handled) override { m_handled = handled; }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() override { return m_enabled; }
    Font_Info GetFont(const char* face, int size, bool bold, bool italic, bool antialias) override;
    void LoadResourceScript(const char* scriptName) override;
    ResManager* GetResourceManager() override { return m_resources.get(); }

    // The list of one layer, bottom first (for tests and checks).
    [[nodiscard]] const std::vector<GVNControl*>& GetLayerList(int layer) const
    {
        return m_layers[static_cast<std::size_t>(layer)];
    }
    [[nodiscard]] bool AreLayersEmpty() const;
    [[nodiscard]] float GetMouseX() const { return m_mouseX; }
    [[nodiscard]] float GetMouseY() const { return m_mouseY; }

private:
    // Marks a control as gone for the walks in progress (it may be deleted by its owner next).
    void Forget(GVNControl* control);
    // Whether a walk must skip the control (removed after the walk took its snapshot).
    [[nodiscard]] bool IsForgotten(GVNControl* control) const;
    template <typename Fn> void Walk(bool topFirst, Fn&& fn);

    std::vector<Font_Info> m_fonts;                         // font cache in creation order; owns the fonts
    std::array<std::vector<GVNControl*>, kLayers> m_layers; // layer lists, end = top; not owned
    GVNControl* m_focus = nullptr;                          // manager-level focus control
    std::unique_ptr<ResManager> m_resources;                // built by the first LoadResourceScript
    float m_mouseX = 0;                                     // pointer position of the last WM_MOUSEMOVE
    float m_mouseY = 0;
    float m_offsetX = 0; // added to message coordinates
    float m_offsetY = 0;
    bool m_handled = false;               // a control took the last message
    bool m_enabled = true;                // false stops ProcessMessage and Render
    int m_walkDepth = 0;                  // walks in progress (nested through handlers)
    std::vector<GVNControl*> m_forgotten; // removed while a walk was in progress
    std::vector<std::unique_ptr<std::vector<GVNControl*>>> m_snapshots; // layer copies, one per walk depth
    EngineRef m_engine;                                                 // the manager's engine reference
};
