// The warning box: the game's one message box, drawn inside the game view.
#pragma once

#include "widgets/GVNForm.h"

#include <functional>

class GVNButton;
class GVNImage;
class GVNLabel;
class Plessor;

namespace TXR
{

// What the box's buttons do besides hiding it; each may be empty.
struct WarningActions
{
    std::function<void()> quit;    // kernel Close and the exit flag
    std::function<void()> useProp; // channel message 4/9 with the pending prop
    std::function<void()> openShop;
    std::function<void()> noTips; // prop confirmations stop
};

// A text, an icon whose frame shows the style and up to four buttons. Loaded from
// "Skin/WarningForm.xml"; registered with the GUI manager by Load and taken out by the destructor.
// Main thread only.
class CWaringForm final : public GVNForm
{
public:
    // Eight arrangements of the buttons; see Arrange.
    static constexpr int kStyleCount = 8;

    CWaringForm(Plessor* gui, WarningActions actions);
    ~CWaringForm() override;

    // Loads the layout, registers the box (layer 8 when the layout gives 0) and hides it. False
    // when the file fails or a child is missing (GUI_ICON, GUI_TEXT, GUI_OK, GUI_CANCEL,
    // GUI_CLOSE, GUI_NOTIPS); the failure goes to the engine log.
    [[nodiscard]] bool Load();
    // Sets the text and arranges the buttons; does not show the box.
    void ShowText(const char* text, int style, int subtype);
    // Icon frame = style, then the buttons of that style (7: by the prop result kind subtype);
    // other styles change only the icon.
    void Arrange(int style, int subtype);
    // On top of its layer, visible, and the system cursor shown.
    void Show();
    void Hide() { SetVisible(false); }
    [[nodiscard]] const char* GetText() const;
    [[nodiscard]] GVNButton* Ok() const { return m_ok; }
    [[nodiscard]] GVNButton* Cancel() const { return m_cancel; }
    [[nodiscard]] GVNButton* CloseButton() const { return m_close; }
    [[nodiscard]] GVNButton* NoTips() const { return m_noTips; }
    [[nodiscard]] GVNImage* Icon() const { return m_icon; }

private:
    enum class Action
    {
        Dismiss,
        Quit,
        UseProp,
        Shop,
        NoTips,
    };
    void Bind(GVNButton* button, Action action);
    void Run(Action action);

    Plessor* m_gui;            // the GUI manager, borrowed
    WarningActions m_actions;  // what the buttons do
    bool m_registered = false; // added to the GUI manager
    GVNImage* m_icon = nullptr;     // children, owned by the form's registry
    GVNButton* m_ok = nullptr;
    GVNButton* m_cancel = nullptr;
    GVNButton* m_close = nullptr;
    GVNButton* m_noTips = nullptr;
    GVNLabel* m_text = nullptr;
};

} // namespace TXR
