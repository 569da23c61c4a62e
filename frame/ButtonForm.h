// Frame object 9: the button bar.
#pragma once

#include "frame/GameFrame.h"
#include "widgets/GVNForm.h"

#include <functional>
#include <memory>

class Plessor;

namespace TXR
{

// The bar form, loaded from "Skin/ButtonBar.xml"; the destructor takes it out of the GUI manager.
class ButtonBar final : public GVNForm
{
public:
    explicit ButtonBar(Plessor* gui) : m_gui(gui) {}
    ~ButtonBar() override;
    // Registers the bar (layer 9 when the layout gives 0).
    void Register();

private:
    Plessor* m_gui;            // the GUI manager, borrowed
    bool m_registered = false; // added to the GUI manager
};

// Owns its bar form. Main thread only.
class ButtonForm final : public IButtonBar
{
public:
    explicit ButtonForm(Plessor* gui) : m_gui(gui) {}
    ~ButtonForm() override = default;

    // Loads and registers the bar; false when it exists already or its layout fails (logged in
    // the engine log). taskNotice becomes the click of TB_Mission and TB_Mission_Small, which are
    // disabled for a looker-on.
    [[nodiscard]] bool Load(std::function<void()> taskNotice, bool watcher);

    unsigned GetType() override { return FRAME_OBJ_BUTTON_BAR; }
    GVNControl* GetControl(const char* name) override;
    void Show(bool show) override;
    bool IsVisible() override;
    void MoveTo(int x, int y) override;
    void SetSmallBar(bool small) override;
    [[nodiscard]] ButtonBar* Bar() const { return m_bar.get(); }

private:
    Plessor* m_gui;                  // the GUI manager, borrowed
    std::unique_ptr<ButtonBar> m_bar; // null until loaded
};

} // namespace TXR
