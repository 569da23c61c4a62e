// What the frame asks of the desktop: message boxes and the usable size of the screen.
#pragma once

#include <string>

struct SDL_Window;

namespace TXR
{

// A modal error box with the frame's caption where a display exists; else the text goes to the
// log and to stderr. UTF-8 text.
void ShowFrameMessage(const char* utf8Text);
// The usable part of the desktop (without panels) in pixels; 0, 0 when it cannot be had.
struct DesktopSize
{
    int width = 0;
    int height = 0;
};
[[nodiscard]] DesktopSize UsableDesktop();

// The start-up picture's file in the program folder: bitmap 103 of the frame library.
inline constexpr const char* kSplashPicture = "Skin/Frame/103.png";

// The top-left corner of a picture of w x h centred in a work area whose right and bottom edges
// are given: (right - w) / 2, or 0 when the right edge lies left of w; the same for y.
struct SplashPlace
{
    int x = 0;
    int y = 0;
};
[[nodiscard]] SplashPlace PlaceSplash(int workRight, int workBottom, int width, int height);

// The start-up picture while the game loads: a window without title or frame, as large as the
// picture, kept above the others and out of the taskbar, centred in the usable desktop. Main
// thread.
class SplashWindow
{
public:
    SplashWindow() = default;
    ~SplashWindow();
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    // Shows the picture at `path` and paints it at once. False, and no window, when the picture
    // cannot be read or the desktop gives no window.
    bool Show(const std::string& path);
    // Hides the window and frees the picture; nothing when none is shown.
    void Close();
    [[nodiscard]] bool IsShown() const { return m_window != nullptr; }
    // The window, for tests (null when none is shown).
    [[nodiscard]] SDL_Window* Window() const { return m_window; }

private:
    SDL_Window* m_window = nullptr; // the splash window
    bool m_video = false;           // this window holds a reference on SDL's video subsystem
};

} // namespace TXR
