// The GUI manager interface and its exports: ten layers of drawn controls, focus, fonts, resources.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>

class GfxFont;
class GVNControl;
class ResManager;

// A glyph font handed out by Plessor::GetFont, passed by value across deliverables. The font
// belongs to the manager's cache (until Plessor::Cleanup); receivers never delete it.
struct Font_Info
{
    GfxFont* font;  // the shared glyph font
    char face[260]; // face name as requested, NUL-terminated (code page 936)
    int size;       // pixel height of the characters
    bool bold;
    bool italic;
    bool antialias; // 65 grey levels instead of 1 bit
};

// The process's GUI manager, obtained from CreateGUI. Single-threaded: every operation runs on
// the engine window thread. Controls added to it are borrowed; their owners remove them before
// destroying them. The slot order is fixed.
class Plessor
{
public:
    // Control by id (0 gives null), searched through containers, layers 0-9 in insertion order.
    [[nodiscard]] virtual GVNControl* GetControl(int id) = 0;
    // Frees the cached fonts and the resource manager and gives back the engine reference.
    virtual void Cleanup() = 0;
    // Adds a top-level control at the top of a layer (above 9 counts as 9).
    virtual void AddControl(GVNControl* control, unsigned layer) = 0;
    // Takes the first top-level control with that id out of its layer (0 does nothing).
    virtual void RemoveControlById(int id) = 0;
    // Takes the control out of the list of its layer (not deleted).
    virtual void RemoveControl(GVNControl* control) = 0;
    // Offers a window message to the controls, topmost first; true when one took it.
    virtual bool ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual void Update() = 0;
    virtual void Render() = 0;
    // Moves the control to the top of its layer.
    virtual void BringToTop(GVNControl* control) = 0;
    // The manager-level focus control; nobody is told of changes.
    virtual void SetFocus(GVNControl* control) = 0;
    [[nodiscard]] virtual bool IsFocus(GVNControl* control) = 0;
    virtual void KillFocus() = 0;
    [[nodiscard]] virtual GVNControl* GetFocus() = 0;
    // Offset added to message coordinates; see GetMouseOffset.
    virtual void SetMouseOffset(float x, float y) = 0;
    virtual void GetMouseOffset(float* x, float* y) = 0;
    // Whether a control took the last message; SetHandled lets a widget claim one.
    [[nodiscard]] virtual bool IsHandled() = 0;
    virtual void SetHandled(bool handled) = 0;
    // False switches all drawing and input off; see IsEnabled.
    virtual void SetEnabled(bool enabled) = 0;
    [[nodiscard]] virtual bool IsEnabled() = 0;
    // The cached font of that face, size and style (made on first request).
    [[nodiscard]] virtual Font_Info GetFont(const char* face, int size, bool bold, bool italic,
                                            bool antialias) = 0;
    // First call builds the resource manager from the script; later calls add further scripts.
    virtual void LoadResourceScript(const char* scriptName) = 0;
    // The resource manager, null before the first LoadResourceScript.
    [[nodiscard]] virtual ResManager* GetResourceManager() = 0;

protected:
    ~Plessor() = default; // destroyed only by ReleaseGUI
};

extern "C"
{
    // The process-wide GUI manager, made on the first call (and the first after ReleaseGUI).
    // Adds no reference; call it as often as needed.
    Plessor* CreateGUI();
    // Destroys the manager (call Plessor::Cleanup first). Controls still added are not told.
    void ReleaseGUI();
}

static_assert(offsetof(Font_Info, face) == sizeof(void*) && offsetof(Font_Info, size) == sizeof(void*) + 260);
