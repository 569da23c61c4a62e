// What the frame asks of the desktop: message boxes and the usable size of the screen.
#pragma once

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

} // namespace TXR
