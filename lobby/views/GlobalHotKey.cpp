// The boss key grabbed on the X11 root window.
#include "lobby/views/GlobalHotKey.h"

#include "lobby/views/BossKey.h"
#include "platform/Log.h"
#include "platform/qt/X11Desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>

#if LAND_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <memory>

namespace lobbyviews
{

namespace
{

#if LAND_HAVE_XCB
xcb_connection_t* Connection()
{
    return platform::X11Connection();
}

xcb_window_t Root(xcb_connection_t* connection)
{
    return platform::X11Root(connection);
}

// The first key code whose keyboard mapping holds `keysym`; 0 when none does.
std::uint8_t KeycodeOf(xcb_connection_t* connection, std::uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    // The reply is malloc'ed by xcb, hence free as the deleter; it is null when the request fails.
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count)),
            nullptr),
        &std::free);
    if (!mapping || mapping->keysyms_per_keycode == 0)
        return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    // The symbols lie flat, keysyms_per_keycode of them for each key code in turn, so the division
    // finds the key: with first 8 and 7 symbols per key, index 37 gives 8 + 5 = 13. A symbol in
    // any column counts, shifted ones too.
    for (int i = 0; i < length; ++i)
        if (symbols[i] == keysym)
            return static_cast<std::uint8_t>(first + i / mapping->keysyms_per_keycode);
    return 0;
}

// The lock modifiers the key must work under too: none, Caps Lock, Num Lock (Mod2), both.
constexpr std::uint16_t kLocks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
#endif

} // namespace

// The filter stays installed for the object's whole life and lets everything pass while m_keycode
// is 0. The application object has to exist already: without one no filter is installed and no
// press would arrive.
CGlobalHotKey::CGlobalHotKey(std::function<void()> pressed) : m_pressed(std::move(pressed))
{
    if (auto* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

CGlobalHotKey::~CGlobalHotKey()
{
    Unregister();
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool CGlobalHotKey::Available()
{
#if LAND_HAVE_XCB
    return Connection() != nullptr;
#else
    return false;
#endif
}

bool CGlobalHotKey::Register(std::uint16_t word)
{
    // The old key goes first, so a failure further down leaves no key registered rather than the
    // former one.
    Unregister();
#if LAND_HAVE_XCB
    xcb_connection_t* connection = Connection();
    const std::uint32_t keysym = BossKeySym(word);
    if (!connection || keysym == 0)
        return false;
    const xcb_window_t root = Root(connection);
    const std::uint8_t keycode = KeycodeOf(connection, keysym);
    if (root == XCB_WINDOW_NONE || keycode == 0)
        return false;
    std::uint16_t modifiers = 0;
    if (word & kBossShift)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (word & kBossControl)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (word & kBossAlt)
        modifiers |= XCB_MOD_MASK_1;
    // Every grab is checked: another program holding the key refuses it (BadAccess).
    bool refused = false;
    // A grab matches its modifier state exactly, so each lock combination needs a grab of its own.
    // The check waits for the server's answer, so a refusal is known before returning.
    for (const std::uint16_t locks : kLocks)
    {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 0, root, modifiers | locks, keycode,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie))
        {
            refused = true;
            std::free(error);
        }
    }
    if (refused)
    {
        // All or nothing: the combinations that were granted are given back too. Ungrabbing a
        // refused one has no effect, because an ungrab touches only this client's own grabs.
        for (const std::uint16_t locks : kLocks)
            (void)xcb_ungrab_key(connection, keycode, root, modifiers | locks);
        xcb_flush(connection);
        LAND_LOG(platform::LogLevel::Info, "lobby", "the boss key %04x is held by another program", word);
        return false;
    }
    // Set only once all the grabs stand; Unregister and the event filter rely on these two values
    // matching what the server holds.
    m_keycode = keycode;
    m_modifiers = modifiers;
    m_down = false;
    return true;
#else
    (void)word;
    return false;
#endif
}

void CGlobalHotKey::Unregister()
{
#if LAND_HAVE_XCB
    if (m_keycode == 0)
        return;
    if (xcb_connection_t* connection = Connection())
    {
        const xcb_window_t root = Root(connection);
        for (const std::uint16_t locks : kLocks)
            (void)xcb_ungrab_key(connection, m_keycode, root, m_modifiers | locks);
        // xcb buffers requests; without the flush the key could stay grabbed until something else
        // is sent.
        xcb_flush(connection);
    }
#endif
    m_keycode = 0;
    m_modifiers = 0;
    m_down = false;
}

bool CGlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
#if LAND_HAVE_XCB
    if (m_keycode == 0 || eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // Locks and mouse buttons are dropped before comparing: Ctrl+Alt with Num Lock on is 0x1C, and
    // masked with 0x0D it leaves 0x0C, the value Register stored.
    const std::uint16_t held = key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    // A release is matched by key code alone, since Ctrl, Shift or Alt may be let go before the
    // key itself.
    if (key->detail != m_keycode || (type == XCB_KEY_PRESS && held != m_modifiers))
        return false;
    if (type == XCB_KEY_RELEASE)
    {
        // Only the release of our own press is ours; any other goes on to its window.
        const bool ours = m_down;
        m_down = false;
        return ours;
    }
    // A held key repeats its press: it counts once until it is let go.
    if (!m_down)
    {
        // Set before the callback, so that a repeat delivered while the callback runs an event
        // loop does not call it again.
        m_down = true;
        if (m_pressed)
            m_pressed();
    }
    return true;
#else
    (void)eventType;
    (void)message;
    return false;
#endif
}

} // namespace lobbyviews
