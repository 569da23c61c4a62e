// The X11 desktop's compositor and the windows of child processes.
#include "platform/qt/X11Desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace platform
{

#if LAND_HAVE_XCB
namespace
{

// Owns an xcb reply. The library hands replies over as malloc'ed memory, so the deleter is free,
// and a null reply frees nothing. Being held this way, a reply is released on the early returns
// and `continue`s below too.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Asks with only_if_exists set to 1, so a name no client has interned gives XCB_ATOM_NONE instead
// of creating an atom. Callers read that as "nobody uses this here".
xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit values of a window's property (at most `most`).
std::vector<std::uint32_t> Cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type, std::uint32_t most)
{
    // Stays empty for a missing property, a failed request, an element format other than 32 bits,
    // or a type other than `type`, for which the server sends no value bytes. Callers can't tell
    // these cases apart.
    std::vector<std::uint32_t> out;
    if (property == XCB_ATOM_NONE)
        return out;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, most), nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return out;
    // The length comes in bytes: 16 bytes give 4 values. They are copied out because the reply's
    // memory is freed on return.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    out.assign(values, values + count);
    return out;
}

} // namespace

xcb_connection_t* X11Connection()
{
    // The cast fails for a plain QCoreApplication, which has no display. The connection stays Qt's
    // own, so callers must not close it.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t X11Root(xcb_connection_t* connection)
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}
#endif

bool DesktopComposesWindows()
{
#if LAND_HAVE_XCB
    if (xcb_connection_t* connection = X11Connection())
    {
        const xcb_atom_t selection = Atom(connection, "_NET_WM_CM_S0");
        // A missing atom means no compositing manager ever claimed the selection, so its owner
        // need not be asked for.
        if (selection == XCB_ATOM_NONE)
            return false;
        const Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr),
            &std::free);
        return owner && owner->owner != XCB_WINDOW_NONE;
    }
#endif
    // Reached without an X connection. The xcb platform still answers false here, for instance in
    // a build without LAND_HAVE_XCB.
    return QGuiApplication::platformName() != QLatin1String("xcb");
}

pid_t ParentProcessOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // pid (name) state ppid ...: the name may hold spaces and parentheses, the last ')' ends it.
    const std::size_t close = text.rfind(')');
    // Also covers a process that has gone: the file doesn't open, `text` stays empty and no ')' is
    // found.
    if (close == std::string::npos || close + 4 > text.size())
        return 0;
    // In "42 (a b) S 17 ..." the last ')' is at 7, so the number starts at 11 and strtol stops at
    // the blank after 17.
    const char* rest = text.c_str() + close + 4; // past ") S "
    return static_cast<pid_t>(std::strtol(rest, nullptr, 10));
}

std::vector<QRect> WindowsOfChildProcesses(pid_t parent)
{
    std::vector<QRect> out;
#if LAND_HAVE_XCB
    xcb_connection_t* connection = X11Connection();
    const xcb_window_t root = connection ? X11Root(connection) : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    if (root == XCB_WINDOW_NONE)
        return out;
    std::vector<std::uint32_t> windows =
        Cardinals(connection, root, Atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096);
    // The list is empty when no window manager keeps it, and the root's direct children stand in.
    if (windows.empty())
    {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr),
                                                 &std::free);
        if (tree)
        {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    const xcb_atom_t pidAtom = Atom(connection, "_NET_WM_PID");
    const xcb_atom_t typeAtom = Atom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normalType = Atom(connection, "_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t extentsAtom = Atom(connection, "_NET_FRAME_EXTENTS");
    const QScreen* screen = QGuiApplication::primaryScreen();
    // X reports device pixels while callers get logical ones. The primary screen's ratio is
    // applied to every window, whichever screen it is on.
    const qreal ratio = screen && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    for (const xcb_window_t window : windows)
    {
        const std::vector<std::uint32_t> pid = Cardinals(connection, window, pidAtom, XCB_ATOM_CARDINAL, 1);
        // Windows that don't state a process are dropped, as are grandchildren, since only the
        // direct parent is compared.
        if (pid.empty() || pid[0] == 0 || ParentProcessOf(static_cast<pid_t>(pid[0])) != parent)
            continue;
        // Only main windows: a program's tool windows and pop-ups (a movie over the desktop, a
        // tip) say another type.
        const std::vector<std::uint32_t> types = Cardinals(connection, window, typeAtom, XCB_ATOM_ATOM, 16);
        // A window that states no type passes as a main window. One that lists several passes if
        // the normal type is among them.
        if (!types.empty() && std::find(types.begin(), types.end(), normalType) == types.end())
            continue;
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
            &std::free);
        // Viewable means the window and all its ancestors are mapped. The reply is null if the
        // window closed since the list was read, which skips it as well.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
        // The geometry's own x and y are relative to the parent, which may be a window manager's
        // frame, so the origin is translated to root coordinates.
        const Reply<xcb_translate_coordinates_reply_t> place(
            xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0),
                                            nullptr),
            &std::free);
        if (!geometry || !place)
            continue;
        QRect rect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        const std::vector<std::uint32_t> extents = Cardinals(connection, window, extentsAtom, XCB_ATOM_CARDINAL, 4);
        // A client area at (100, 150) of 800x600 with extents 2, 2, 30, 4 becomes (98, 120) of
        // 804x634. At ratio 2 that is returned as (49, 60) of 402x317. Without the property the
        // client area alone counts.
        if (extents.size() == 4) // left, right, top, bottom
            rect.adjust(-static_cast<int>(extents[0]), -static_cast<int>(extents[2]), static_cast<int>(extents[1]),
                        static_cast<int>(extents[3]));
        out.push_back(QRectF(QPointF(rect.topLeft()) / ratio, QSizeF(rect.size()) / ratio).toRect());
    }
#else
    (void)parent;
#endif
    return out;
}

} // namespace platform
