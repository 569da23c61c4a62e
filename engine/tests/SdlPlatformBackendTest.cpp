// SDL events translated into window messages, code page 936 text, and links handed to the
// desktop opener as one argument (dummy video driver).
#include "engine/sdl/SdlPlatformBackend.h"
#include "engine/EngineMessages.h"

#include <SDL.h>
#include <gtest/gtest.h>

// Xlib's macros after the test framework's headers, which use some of their names.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace engine
{
namespace
{

// Runs a real backend on SDL's dummy video driver. A test fills in an SDL_Event by hand, Translate
// puts it through SDL's own queue and PollMessages, and the test compares the resulting window
// messages. The message counts are exact only because SetUp leaves the queue empty.
class SdlPlatformBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SDL reads the driver name from the environment when its video part starts, so this has
        // to come before CreateWindow. The 1 replaces a value that is already set.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        WindowDesc desc;
        desc.title = "\xB6\xB7\xB5\xD8\xD6\xF7"; // the game's title in code page 936
        desc.rect = {0, 0, 320, 200};
        desc.clientWidth = 320;
        desc.clientHeight = 200;
        ASSERT_TRUE(m_backend.CreateWindow(desc)) << SDL_GetError();
        // Events queued while the window was being made would otherwise be counted with the first
        // event of a test, so they are polled into a vector that is thrown away.
        std::vector<WindowMessage> drain;
        m_backend.PollMessages(drain);
    }

    // Sends one event through the queue and returns all messages it became, in order. The event is
    // a copy, so a caller can change its own and send it again.
    std::vector<WindowMessage> Translate(SDL_Event event)
    {
        // SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a
        // negative value on an error.
        EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        std::vector<WindowMessage> out;
        m_backend.PollMessages(out);
        return out;
    }

    // Builds a key event that agrees with itself: the scancode is looked up from the keycode, and
    // the pressed state follows from the event type. The fields not set here stay zero.
    static SDL_Event Key(Uint32 type, SDL_Keycode key, Uint16 mod = 0, Uint8 repeat = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.mod = mod;
        e.key.repeat = repeat;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        return e;
    }

    SdlPlatformBackend m_backend;
};

TEST_F(SdlPlatformBackendTest, TitleIsShownAsUtf8)
{
    SDL_Window* window = static_cast<SDL_Window*>(m_backend.NativeWindow());
    ASSERT_NE(window, nullptr);
    // Each two-byte character of the title becomes three UTF-8 bytes, so six bytes go in and nine
    // come out. The next check takes the first character the other way.
    EXPECT_STREQ(SDL_GetWindowTitle(window), "\xE6\x96\x97\xE5\x9C\xB0\xE4\xB8\xBB");
    EXPECT_EQ(Utf8ToCp936("\xE6\x96\x97"), "\xB6\xB7");
}

TEST_F(SdlPlatformBackendTest, MouseEvents)
{
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 12;
    move.motion.y = 34;
    auto out = Translate(move);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg, WM_MOUSEMOVE);
    EXPECT_EQ(GET_X_LPARAM(out[0].lParam), 12);
    EXPECT_EQ(GET_Y_LPARAM(out[0].lParam), 34);

    struct Row
    {
        Uint32 type;
        Uint8 button;
        Uint8 clicks;
        UINT msg;
    };
    // The order of the rows matters, because the check after the loop depends on which buttons
    // they leave pressed. A click count of 2 selects the double-click message in place of the
    // plain press.
    const Row rows[] = {
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, WM_LBUTTONDOWN},
        {SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, WM_LBUTTONUP},
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 515},
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, WM_RBUTTONDOWN},
        {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 2, WM_MBUTTONDBLCLK},
        {SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, WM_MBUTTONUP},
    };
    for (const Row& row : rows)
    {
        SDL_Event e{};
        e.type = row.type;
        e.button.button = row.button;
        e.button.clicks = row.clicks;
        // A negative coordinate shows that the sign survives the packing: -3 is stored as 0xFFFD
        // in the low word of lParam and must be read back as a signed 16-bit value.
        e.button.x = -3;
        e.button.y = 7;
        out = Translate(e);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].msg, row.msg);
        EXPECT_EQ(GET_X_LPARAM(out[0].lParam), -3);
    }
    // The left button went down again in the third row and the right one in the fourth, and
    // neither was released. The last message, the release of the middle button, must therefore
    // still report both.
    EXPECT_EQ(out[0].wParam & (MK_LBUTTON | MK_RBUTTON), MK_LBUTTON | MK_RBUTTON) << "buttons still held";
}

TEST_F(SdlPlatformBackendTest, WheelTurnsBecomeMultiplesOf120)
{
    struct Row
    {
        float turned;
        Uint32 direction;
        int delta;
    };
    // One notch is 120, so -2 gives -240. A flipped direction negates the result, which turns 1
    // into -120.
    for (const Row row : {Row{1, SDL_MOUSEWHEEL_NORMAL, 120}, Row{-2, SDL_MOUSEWHEEL_NORMAL, -240},
                          Row{0.5f, SDL_MOUSEWHEEL_NORMAL, 60}, Row{1, SDL_MOUSEWHEEL_FLIPPED, -120}})
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.preciseY = row.turned;
        // The cast cuts 0.5 down to 0, so the expected delta of 60 can only come from preciseY.
        e.wheel.y = static_cast<Sint32>(row.turned);
        e.wheel.direction = row.direction;
        const auto out = Translate(e);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].msg, WM_MOUSEWHEEL);
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(out[0].wParam), row.delta);
    }
}

TEST_F(SdlPlatformBackendTest, KeysAndTheirCharacters)
{
    // A letter key gives the key message alone, since its character arrives separately as an SDL
    // text event. The virtual key is the upper-case letter although SDL's keycode is the
    // lower-case one.
    auto out = Translate(Key(SDL_KEYDOWN, SDLK_a));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg, WM_KEYDOWN);
    EXPECT_EQ(out[0].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(out[0].lParam & KF_REPEAT_BIT, 0);

    out = Translate(Key(SDL_KEYDOWN, SDLK_a, 0, 1));
    EXPECT_NE(out[0].lParam & KF_REPEAT_BIT, 0) << "auto-repeat";
    out = Translate(Key(SDL_KEYUP, SDLK_a));
    EXPECT_EQ(out[0].msg, WM_KEYUP);
    EXPECT_NE(out[0].lParam & KF_UP_BIT, 0);

    out = Translate(Key(SDL_KEYDOWN, SDLK_x, KMOD_LALT));
    EXPECT_EQ(out[0].msg, WM_SYSKEYDOWN) << "Alt makes the system variants";
    out = Translate(Key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT));
    EXPECT_EQ(out[0].msg, WM_SYSKEYDOWN);
    EXPECT_EQ(out[0].wParam, static_cast<WPARAM>(VK_RETURN));
    EXPECT_EQ(out.size(), 1u) << "no character with Alt";

    // SDL sends no text event for Backspace or for Ctrl with a letter, so the key press itself has
    // to yield the character: 8 for Backspace, and 3 for Ctrl+C because C is the third letter. The
    // size is asserted first because out[1] is read.
    out = Translate(Key(SDL_KEYDOWN, SDLK_BACKSPACE));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].msg, WM_CHAR);
    EXPECT_EQ(out[1].wParam, 8u);
    out = Translate(Key(SDL_KEYDOWN, SDLK_c, KMOD_LCTRL));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].wParam, 3u) << "Ctrl+C";

    // The right Shift key maps to the common VK_SHIFT, keypad digits count up from VK_NUMPAD0, and
    // a key without a counterpart gives 0.
    EXPECT_EQ(VirtualKeyOf(SDLK_F4, SDL_SCANCODE_F4), VK_F4);
    EXPECT_EQ(VirtualKeyOf(SDLK_KP_3, SDL_SCANCODE_KP_3), VK_NUMPAD0 + 3);
    EXPECT_EQ(VirtualKeyOf(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT), VK_SHIFT);
    EXPECT_EQ(VirtualKeyOf(SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE), VK_OEM_7);
    EXPECT_EQ(VirtualKeyOf(SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP), 0);
}

TEST_F(SdlPlatformBackendTest, TextBecomesAsciiOrDoubleByteCharacters)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "a\xE6\x96\x97\xF0\x9F\x98\x80"); // a, 斗, and an emoji without a GBK code
    const auto out = Translate(e);
    // Three characters go in and two messages come out: the one that code page 936 cannot express
    // is left out, not replaced by a substitute.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].msg, 258u);
    EXPECT_EQ(out[0].wParam, static_cast<WPARAM>('a'));
    // A double-byte character arrives as a single message with a number of its own, not as two
    // single-byte ones.
    EXPECT_EQ(out[1].msg, 646u);
    EXPECT_EQ(out[1].wParam, 0xB6B7u) << "lead byte << 8 | trail byte";
}

TEST_F(SdlPlatformBackendTest, WindowEventsAndQuit)
{
    SDL_Window* window = static_cast<SDL_Window*>(m_backend.NativeWindow());
    // One window event and the exact messages expected for it, in order. An event may stand for
    // more than one message, as minimising does.
    struct Row
    {
        Uint8 event;
        std::vector<std::pair<UINT, WPARAM>> messages;
    };
    // MAKELONG puts WA_INACTIVE, which is 0, in the low word and the flag in the high word, so the
    // expected wParam is 0x10000.
    const Row rows[] = {
        {SDL_WINDOWEVENT_FOCUS_GAINED, {{WM_ACTIVATE, WA_ACTIVE}}},
        {SDL_WINDOWEVENT_FOCUS_LOST, {{WM_ACTIVATE, WA_INACTIVE}}},
        // Minimised: inactive with the minimised flag, and nothing of it shows.
        {SDL_WINDOWEVENT_MINIMIZED, {{WM_ACTIVATE, MAKELONG(WA_INACTIVE, 1)}, {WM_SIZE, SIZE_MINIMIZED}}},
        {SDL_WINDOWEVENT_RESTORED, {{WM_SIZE, SIZE_RESTORED}}},
        {SDL_WINDOWEVENT_MAXIMIZED, {{WM_SIZE, SIZE_MAXIMIZED}}},
        {SDL_WINDOWEVENT_HIDDEN, {{WM_SHOWWINDOW, 0}}},
        {SDL_WINDOWEVENT_SHOWN, {{WM_SHOWWINDOW, 1}}},
        {SDL_WINDOWEVENT_EXPOSED, {{WM_PAINT, 0}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(static_cast<int>(row.event));
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = row.event;
        // The backend filters window events by this ID, so it has to be the ID of the backend's
        // own window for the messages to appear.
        e.window.windowID = SDL_GetWindowID(window);
        const auto out = Translate(e);
        // This must stop the test on a mismatch, because the loop below uses the size of out to
        // index row.messages.
        ASSERT_EQ(out.size(), row.messages.size());
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_EQ(out[i].msg, row.messages[i].first);
            EXPECT_EQ(out[i].wParam, row.messages[i].second);
        }
        // The same event of another window of the process (the frame's start-up picture) is not
        // the engine's.
        e.window.windowID = SDL_GetWindowID(window) + 1;
        EXPECT_TRUE(Translate(e).empty());
    }
    // SDL_QUIT belongs to no particular window. It comes out as the system command that a window's
    // close button sends, so both ways of closing look the same to the receiver.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    const auto out = Translate(quit);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].msg, WM_SYSCOMMAND);
    EXPECT_EQ(out[0].wParam, SC_CLOSE);
}

// On an X server (the test command starts one): a click on the game's window while another
// program's window has the focus (the lobby's help page) comes right behind the focus the desktop
// gives the window for it. The window takes the click as well: 帮助 pressed there acts.
TEST(SdlPlatformOnX11, TheClickThatFocusesTheWindowReachesIt)
{
    // An unset variable and an empty one are treated alike: the test is skipped, not failed.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no X server";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    SdlPlatformBackend backend;
    WindowDesc desc;
    desc.title = "click";
    desc.rect = {0, 0, 320, 200};
    desc.clientWidth = 320;
    desc.clientHeight = 200;
    desc.windowed = true;
    desc.framed = true;
    ASSERT_TRUE(backend.CreateWindow(desc)) << SDL_GetError();
    backend.ShowWindow(true);
    auto* window = static_cast<SDL_Window*>(backend.NativeWindow());
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo looks at the version the caller was built with before filling in the
    // structure, so it has to be set first.
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* x = info.info.x11.display;
    const ::Window w = info.info.x11.window;
    std::vector<WindowMessage> out;
    // Twenty rounds of 10 ms give the new window about 200 ms to settle. What they collect is
    // cleared, so that it cannot be mistaken for the click sent below.
    for (int i = 0; i < 20; ++i) // the window's first events
    {
        backend.PollMessages(out);
        SDL_Delay(10);
    }
    out.clear();

    // The desktop focuses the window at the press and hands the press on: both arrive together.
    XEvent focus{};
    // Mode and detail describe a plain change of focus from an unrelated window, not one caused by
    // a grab.
    focus.xfocus.type = FocusIn;
    focus.xfocus.display = x;
    focus.xfocus.window = w;
    focus.xfocus.mode = NotifyNormal;
    focus.xfocus.detail = NotifyNonlinear;
    XEvent press{};
    press.xbutton.type = ButtonPress;
    press.xbutton.display = x;
    press.xbutton.window = w;
    press.xbutton.root = DefaultRootWindow(x);
    press.xbutton.x = 40;
    press.xbutton.y = 30;
    press.xbutton.button = Button1;
    press.xbutton.same_screen = True;
    XEvent release = press;
    release.xbutton.type = ButtonRelease;
    // X reports the buttons as they were just before the event, so the release carries the first
    // button as held while the press has no button in its state.
    release.xbutton.state = Button1Mask;
    ASSERT_NE(XSendEvent(x, w, False, FocusChangeMask, &focus), 0);
    ASSERT_NE(XSendEvent(x, w, False, ButtonPressMask, &press), 0);
    ASSERT_NE(XSendEvent(x, w, False, ButtonReleaseMask, &release), 0);
    // Sends the buffered requests and waits until the server has handled them. False keeps the
    // events that are already queued; True would throw away the very ones under test.
    XSync(x, False);
    bool down = false;
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) // five seconds at most
    {
        backend.PollMessages(out);
        for (const WindowMessage& m : out)
        {
            // Both flags keep their value between rounds, because press and release may turn up in
            // different polls. The loop ends at the release, and by then the press must have been
            // seen.
            down = down || m.msg == WM_LBUTTONDOWN;
            up = up || m.msg == WM_LBUTTONUP;
        }
        out.clear();
        if (!up)
            SDL_Delay(10);
    }
    EXPECT_TRUE(up) << "the release did not come";
    EXPECT_TRUE(down) << "the press that focused the window was dropped";
    backend.DestroyWindow();
}

TEST(SdlPlatformOpenUrlTest, LinkReachesTheOpenerAsOneArgumentWithoutAShell)
{
    const char* base = std::getenv("LAND_TEST_OUT");
    // The process ID keeps test runs that share the folder apart. Leftovers are removed first,
    // because mkfifo fails when the name already exists.
    const std::filesystem::path dir =
        std::filesystem::path(base ? base : "/tmp") / ("engine-opener-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "args").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string opener = (dir / "xdg-open").string();
    {
        // The inner block closes the stream, so the script is completely written before it is made
        // executable and started.
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << fifo << "'\n";
    }
    ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
    // Without O_NONBLOCK this open would wait for a writer, and none has been started yet. With
    // the reading end already open, the script does not have to wait for a reader either.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder goes to the front of PATH, so that its xdg-open is found before one installed on
    // the system.
    setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);

    SdlPlatformBackend backend;
    // The link holds characters that a shell would act on: a semicolon, a command substitution, an
    // ampersand and quotes. If a shell read it, touch would create the file "owned"; ${IFS} stands
    // in for the space.
    const std::string url = "http://example.com/a;$(touch${IFS}" + dir.string() + "/owned)&b='c'";
    ASSERT_TRUE(backend.OpenUrl(url.c_str()));
    setenv("PATH", oldPath.c_str(), 1);

    std::string got;
    pollfd p{fd, POLLIN, 0};
    // Each wait lasts ten seconds at most. When the script closes the pipe, poll reports that too
    // and read returns 0, which ends the loop. If nothing arrives, got stays empty and the
    // comparison below fails instead of the test hanging.
    while (poll(&p, 1, 10000) > 0)
    {
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    EXPECT_EQ(got, "1|" + url);
    EXPECT_FALSE(std::filesystem::exists(dir / "owned")) << "no shell ran the link";
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace engine
