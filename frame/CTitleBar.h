// The title bar drawn at the top of the game view, and the switch between the two layouts.
#pragma once

#include "widgets/GVNForm.h"

#include <functional>
#include <string>

class Plessor;
class XmlDocument;

namespace TXR
{

// What the title bar's buttons and layout switch reach outside the bar; each may be empty.
struct TitleActions
{
    std::function<void()> openShop;
    std::function<void()> help;
    std::function<void()> setting;
    std::function<bool()> closeQuery;                 // the game's OnCloseQuery
    std::function<void()> closeApp;                   // kernel Close and exit flag
    std::function<void(const char*)> confirmLeave;    // the utility frame's ConfirmLeave
    std::function<void()> minimise;                   // the engine window minimised
    std::function<void(bool small)> layoutChanged;    // the game's OnLayout
    std::function<void(bool small)> buttonBarSmall;   // the button bar's SetSmallBar
    std::function<void(XmlDocument& resolution)> moveForms; // other forms follow the layout
    std::function<void()> taskNotice;
    std::function<bool()> isWatcher;
    std::function<bool()> bigLayoutFits; // the big layout's window fits the usable desktop now
};

// Loaded from "Skin/TitleBar.xml": children of types 1 (image), 2 (label) and 3 (button), each
// under its name with the next frame control id. Registers itself with the GUI manager (layer 9
// when the layout gives 0); the destructor takes it out. Main thread only.
class CTitleBar final : public GVNForm
{
public:
    static constexpr int kSmallWidth = 800;
    static constexpr int kSmallHeight = 600;
    static constexpr int kBigWidth = 1024;
    static constexpr int kBigHeight = 738;
    static constexpr int kBarHeight = 32; // the bar's height in its layout, before it is loaded

    CTitleBar(Plessor* gui, TitleActions actions);
    ~CTitleBar() override;

    // Loads the layout, sets the engine's caption height, binds the buttons and applies the
    // start layout. False when the file, its root or any child fails. The layout buttons work
    // on a small screen only, and the big layout is offered only where its window fits.
    [[nodiscard]] bool Load(bool smallScreen, bool startSmallLayout);
    // Resizes the engine view (the engine keeps the window inside the work area) and moves the
    // forms to the resolution file's places.
    void SwitchLayout(bool small);
    [[nodiscard]] bool LoadFromElement(XmlElement* e) override;

    void SetTitleText(const char* text);
    // The close confirmation; see GetCloseText. Cut to 259 bytes.
    void SetCloseText(const char* text);
    [[nodiscard]] const char* GetCloseText() const { return m_closeText.c_str(); }
    [[nodiscard]] GVNControl* MaxButton() const { return m_max; }
    [[nodiscard]] GVNControl* MidButton() const { return m_mid; }
    [[nodiscard]] GVNControl* TitleLabel() const { return m_label; }
    // The running id given to frame controls loaded from layouts.
    [[nodiscard]] static int NextControlId();

private:
    void OnClose();
    void OnMax();
    void OnMid();
    void BindClick(const char* name, std::function<void()> fn);
    void MoveChild(const char* name, XmlElement* root);

    Plessor* m_gui;             // the GUI manager, borrowed
    TitleActions m_actions;     // what the buttons reach
    bool m_registered = false;  // added to the GUI manager
    GVNControl* m_max = nullptr; // TB_Max, TB_Mid, TB_Label (owned by the registry)
    GVNControl* m_mid = nullptr;
    GVNControl* m_label = nullptr;
    std::string m_closeText;    // confirmation for the close button, at most 259 bytes
};

} // namespace TXR
