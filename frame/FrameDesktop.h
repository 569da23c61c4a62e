// What the frame asks of the desktop: message boxes and the screen's height.
#pragma once

namespace TXR
{

// A modal error box with the frame's caption where a display exists; else the text goes to the
// log and to stderr. UTF-8 text.
void ShowFrameMessage(const char* utf8Text);
// The desktop's height in pixels, 0 when it cannot be had.
[[nodiscard]] int DesktopHeight();

} // namespace TXR
