// What the X11 desktop tells about itself and about other programs' windows, read through the
// X connection Qt opened. Elsewhere (Wayland, offscreen) each answer says what that desktop does.
#pragma once

#include <QRect>

#include <sys/types.h>

#include <vector>

#if LAND_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform
{

#if LAND_HAVE_XCB
// The X connection of the application (null off X11 or before the application object).
xcb_connection_t* X11Connection();
// The root window of the connection's first screen (XCB_WINDOW_NONE without one).
xcb_window_t X11Root(xcb_connection_t* connection);
#endif

// True where a window's transparent pixels show what lies under it: on X11 only while a
// compositing manager holds the screen's _NET_WM_CM_Sn selection (without one they come out
// black); other platforms compose (Wayland) or draw into memory (offscreen).
bool DesktopComposesWindows();

// The outer rectangles (frames included, in the desktop's logical pixels) of the visible
// top-level windows of the direct child processes of `parent`, as the desktop's window list
// (or the root window's children, without a window manager) names them through _NET_WM_PID.
// Empty off X11.
std::vector<QRect> WindowsOfChildProcesses(pid_t parent);

// The process that started `pid` (0 when unknown).
pid_t ParentProcessOf(pid_t pid);

} // namespace platform
