// The engine's window, event and clock facilities behind one small interface.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine
{

// A rectangle in screen or client pixels; right and bottom edges outside.
struct PixelRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    [[nodiscard]] int Width() const { return right - left; }
    [[nodiscard]] int Height() const { return bottom - top; }
};

// What the engine asks of its window when it creates it.
struct WindowDesc
{
    const char* title = ""; // UTF-8 or ASCII caption
    PixelRect rect;         // outer rectangle in screen pixels (client area for bare windows)
    int clientWidth = 800;  // view size
    int clientHeight = 600;
    bool windowed = true;      // false: full screen at the view size
    bool framed = false;       // system frame and caption
    bool child = false;        // child of a parent window at 0,0
    std::uintptr_t parent = 0; // native parent window, 0 for none
};

// One translated window message.
struct WindowMessage
{
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

enum class CursorShape
{
    Arrow,  // the system arrow
    Hidden, // no cursor over the client area
    File,   // the cursor loaded by LoadCursorFile
    Hand,   // the system's pointing hand, over something that opens a page
};

// Window, input devices, clock and shell. All calls on the window thread unless noted.
class IPlatformBackend
{
public:
    IPlatformBackend() = default;
    IPlatformBackend(const IPlatformBackend&) = delete;
    IPlatformBackend& operator=(const IPlatformBackend&) = delete;
    virtual ~IPlatformBackend() = default;

    // ---- Window ----
    [[nodiscard]] virtual bool CreateWindow(const WindowDesc& desc) = 0;
    virtual void DestroyWindow() = 0;
    [[nodiscard]] virtual bool HasWindow() const = 0;
    // Shows and raises (true) or hides (false) the window.
    virtual void ShowWindow(bool show) = 0;
    virtual void MinimizeWindow() = 0;
    virtual void SetTitle(const char* title) = 0;
    // Icon by resource name or decimal id; unknown names keep the standard icon.
    virtual void SetIcon(const char* name) = 0;
    // Moves the window so its client area starts at (x, y) in screen pixels and has w x h.
    virtual void MoveWindow(int x, int y, int w, int h) = 0;
    virtual void SetFullscreen(bool fullscreen, int w, int h) = 0;
    // The usable desktop rectangle (without panels).
    [[nodiscard]] virtual PixelRect GetWorkArea() = 0;
    // Asks the desktop for the user's attention (the taskbar entry flashes or the window manager
    // marks the window urgent) until the window gets the focus.
    virtual void FlashWindow() = 0;
    // Client pixel -> screen pixel of the engine window, and back.
    virtual void ClientToScreen(int& x, int& y) = 0;
    virtual void ScreenToClient(int& x, int& y) = 0;

    // ---- Input devices ----
    // The cursor in screen pixels.
    virtual void GetGlobalMouse(int& x, int& y) = 0;
    // The cursor lies over the client area and the engine window is the one under it.
    [[nodiscard]] virtual bool IsMouseOverWindow() = 0;
    // Moves the cursor to a client point.
    virtual void WarpMouse(int x, int y) = 0;
    virtual void SetMouseCapture(bool captured) = 0;
    // Loads a cursor from an image file; false when it cannot be read.
    virtual bool LoadCursorFile(const char* path) = 0;
    virtual void SetCursorShape(CursorShape shape) = 0;
    // Lock keys that are on, as EIF_CAPSLOCK / EIF_SCROLLLOCK / EIF_NUMLOCK bits.
    [[nodiscard]] virtual int GetLockKeys() = 0;

    // ---- Events ----
    // Appends every waiting desktop event, translated into window messages, in arrival order.
    virtual void PollMessages(std::vector<WindowMessage>& out) = 0;

    // ---- Clock ----
    // Any thread. Milliseconds of a monotonic clock.
    [[nodiscard]] virtual std::uint64_t NowMs() = 0;
    // Gives the processor away for about ms milliseconds (0: just yield).
    virtual void SleepMs(int ms) = 0;

    // ---- Shell and system ----
    // Starts the desktop's video system, before any window; false with the reason when the
    // display or its driver cannot be used. Later calls answer at once.
    [[nodiscard]] virtual bool StartVideo(std::string& error) = 0;
    // A modal error box without owner (UTF-8 texts); false when none could be shown.
    virtual bool ShowErrorBox(const char* caption, const char* text) = 0;
    // Ends the process at once with the exit code, after flushing buffered output.
    virtual void ExitProcess(int code) = 0;
    // Opens an http(s) link in the desktop's browser; the engine has checked the scheme.
    virtual bool OpenUrl(const char* url) = 0;
    // -1 mains power, 0-100 battery percentage, -2 unknown.
    [[nodiscard]] virtual int ReadPowerLevel() = 0;
    // The native window for a render backend of the same family (null for none).
    [[nodiscard]] virtual void* NativeWindow() = 0;
};

} // namespace engine
