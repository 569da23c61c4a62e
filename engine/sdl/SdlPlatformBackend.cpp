// SDL2 window and events translated into the window messages the engine and the GUI read.
#include "engine/sdl/SdlPlatformBackend.h"

#include "engine/EngineMessages.h"
#include "engine/ImageCodec.h"
#include "engine/Skorv.h"
#include "platform/FileIo.h"

#include <SDL.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <vector>

// Runs one SDL window and turns what SDL reports into Windows-style messages. StartVideo comes
// first and CreateWindow calls it itself; after that the caller drains events through
// PollMessages, which hands each to Translate and appends the results to the caller's list.
// Translate leans on VirtualKeyOf for keys, on the code page 936 converters for typed text and on
// m_buttons for the mouse state. m_window, m_videoStarted and the two cursors are shared by the
// methods, and the window methods do nothing while no window exists. Programs started by OpenUrl
// are remembered and collected later during polling.
extern char** environ;

namespace engine
{

namespace
{

// Converts through iconv and returns what could be converted: bytes that do not fit the source
// encoding are dropped rather than failing the whole text. An unknown encoding pair gives an empty
// string, and so does empty input.
std::string Convert(const std::string& text, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // Four output bytes per input byte, plus four, leave room for both directions used here. Two
    // bytes of code page 936 get 12 bytes of room and usually need 3, so iconv does not stop
    // halfway for lack of space.
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0)
    {
        // iconv advances in and dst and lowers both counters as it goes, also when it stops at an
        // error. The loop therefore resumes where it stopped, with the text converted so far kept.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1))
        {
            // EILSEQ is a sequence that is invalid or has no counterpart, EINVAL one cut off at
            // the end of the text. After a skipped lead byte, its trailing bytes can fail too and
            // are then skipped one by one in the same way.
            if (errno == EILSEQ || errno == EINVAL)
            {
                // Skip a byte that does not convert.
                ++in;
                --inLeft;
                continue;
            }
            break;
        }
    }
    iconv_close(cd);
    // outLeft is the unused tail of the buffer. With 12 bytes of room and 3 written it is 9, and
    // the string shrinks to 3; without this step it would end in zero bytes.
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

std::string Cp936ToUtf8(const std::string& text)
{
    return Convert(text, "UTF-8", "CP936");
}
std::string Utf8ToCp936(const std::string& text)
{
    return Convert(text, "CP936", "UTF-8");
}

// Tries letters, digits and function keys by range, then the keypad by physical position, then the
// remaining keys by their layout-dependent key code. Translate sends no key message when the
// result is 0.
int VirtualKeyOf(int key, int scancode)
{
    // SDL reports letter keys in lower case, while virtual key codes are the upper-case letters:
    // 'a' is 97 and becomes 65, 'A'.
    if (key >= 'a' && key <= 'z')
        return key - 32;
    if (key >= '0' && key <= '9')
        return key;
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + (key - SDLK_F1);
    // The keypad is matched by scancode and before the key codes, so its digits stay distinct from
    // the top row whatever NumLock says. Its Enter key is the exception and shares VK_RETURN with
    // the main one.
    switch (scancode)
    {
    case SDL_SCANCODE_KP_0:
        return VK_NUMPAD0;
    case SDL_SCANCODE_KP_1:
        return VK_NUMPAD0 + 1;
    case SDL_SCANCODE_KP_2:
        return VK_NUMPAD0 + 2;
    case SDL_SCANCODE_KP_3:
        return VK_NUMPAD0 + 3;
    case SDL_SCANCODE_KP_4:
        return VK_NUMPAD0 + 4;
    case SDL_SCANCODE_KP_5:
        return VK_NUMPAD0 + 5;
    case SDL_SCANCODE_KP_6:
        return VK_NUMPAD0 + 6;
    case SDL_SCANCODE_KP_7:
        return VK_NUMPAD0 + 7;
    case SDL_SCANCODE_KP_8:
        return VK_NUMPAD0 + 8;
    case SDL_SCANCODE_KP_9:
        return VK_NUMPAD0 + 9;
    case SDL_SCANCODE_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS:
        return VK_ADD;
    case SDL_SCANCODE_KP_MINUS:
        return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD:
        return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE:
        return VK_DIVIDE;
    case SDL_SCANCODE_KP_ENTER:
        return VK_RETURN;
    default:
        break;
    }
    switch (key)
    {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
        return VK_RETURN;
    // Left and right Shift give the same code, as do the two Ctrl and the two Alt keys, so a
    // reader of the messages cannot tell the sides apart by virtual key.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_LGUI:
        return VK_LWIN;
    case SDLK_RGUI:
        return VK_RWIN;
    case SDLK_APPLICATION:
        return VK_APPS;
    case SDLK_NUMLOCKCLEAR:
        return VK_NUMLOCK;
    case SDLK_SCROLLLOCK:
        return VK_SCROLL;
    case SDLK_SEMICOLON:
        return VK_OEM_1;
    case SDLK_EQUALS:
        return VK_OEM_PLUS;
    case SDLK_COMMA:
        return VK_OEM_COMMA;
    case SDLK_MINUS:
        return VK_OEM_MINUS;
    case SDLK_PERIOD:
        return VK_OEM_PERIOD;
    case SDLK_SLASH:
        return VK_OEM_2;
    case SDLK_BACKQUOTE:
        return VK_OEM_3;
    case SDLK_LEFTBRACKET:
        return VK_OEM_4;
    case SDLK_BACKSLASH:
        return VK_OEM_5;
    case SDLK_RIGHTBRACKET:
        return VK_OEM_6;
    case SDLK_QUOTE:
        return VK_OEM_7;
    default:
        return 0;
    }
}

SdlPlatformBackend::SdlPlatformBackend() = default;

// The window and the cursors are SDL objects and go before the video subsystem that backs them.
// ReapChildren does not wait, so a browser opener that is still running does not hold up the
// shutdown. The subsystem is released just once, and only if this object started it.
SdlPlatformBackend::~SdlPlatformBackend()
{
    DestroyWindow();
    if (m_fileCursor != nullptr)
        SDL_FreeCursor(m_fileCursor);
    if (m_handCursor != nullptr)
        SDL_FreeCursor(m_handCursor);
    ReapChildren();
    if (m_videoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Starts video if need be and returns false when that or the window itself fails; the error text
// from StartVideo is not passed on. The size is that of the client area, without any frame.
bool SdlPlatformBackend::CreateWindow(const WindowDesc& desc)
{
    std::string error;
    if (!StartVideo(error))
        return false;
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    // A bare pop-up starts hidden and is shown by its owner; framed and full-screen windows show.
    if (desc.windowed && !desc.framed && !desc.child)
        flags |= SDL_WINDOW_HIDDEN;
    if (!desc.framed)
        flags |= SDL_WINDOW_BORDERLESS;
    if (!desc.windowed)
        flags |= SDL_WINDOW_FULLSCREEN;
    const std::string title = Cp936ToUtf8(desc.title ? desc.title : "");
    // A framed window is centred and its requested position ignored; only windows without a frame
    // take the left and top of desc.rect.
    const int x = desc.framed ? SDL_WINDOWPOS_CENTERED : desc.rect.left;
    const int y = desc.framed ? SDL_WINDOWPOS_CENTERED : desc.rect.top;
    m_window = SDL_CreateWindow(title.c_str(), x, y, desc.clientWidth, desc.clientHeight, flags);
    if (m_window == nullptr)
        return false;
    // SDL delivers typed characters as SDL_TEXTINPUT only while text input is on. Without this
    // call Translate would still send key messages but no printable WM_CHAR and no WM_IME_CHAR.
    SDL_StartTextInput();
    return true;
}

void SdlPlatformBackend::DestroyWindow()
{
    // A second call, such as the destructor's after an explicit one, ends here because the pointer
    // is cleared below. HasWindow turns false at the same moment, and Translate then ignores
    // window events still in the queue.
    if (m_window == nullptr)
        return;
    SDL_StopTextInput();
    SDL_DestroyWindow(m_window);
    m_window = nullptr;
}

void SdlPlatformBackend::ShowWindow(bool show)
{
    if (m_window == nullptr)
        return;
    if (show)
    {
        SDL_ShowWindow(m_window);
        // Showing alone may leave the window behind others; raising it also asks for the input
        // focus.
        SDL_RaiseWindow(m_window);
    }
    else
    {
        SDL_HideWindow(m_window);
    }
}

void SdlPlatformBackend::MinimizeWindow()
{
    if (m_window != nullptr)
        SDL_MinimizeWindow(m_window);
}

void SdlPlatformBackend::SetTitle(const char* title)
{
    if (m_window != nullptr)
        SDL_SetWindowTitle(m_window, Cp936ToUtf8(title ? title : "").c_str());
}

namespace
{

// Icon and cursor files go through the engine's own checked decoder, so a picture whose header
// claims more than the pixel budget is refused before anything is allocated for it.
constexpr std::size_t kMaxIconFileBytes = 16u << 20;

// Reads and decodes a picture into a new 32-bit surface, or returns null when reading, decoding or
// allocation fails. The caller owns the surface and must free it with SDL_FreeSurface.
SDL_Surface* LoadCheckedSurface(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (!platform::ReadFileCapped(path, bytes, kMaxIconFileBytes))
        return nullptr;
    std::vector<DWORD> texels;
    int width = 0;
    int height = 0;
    std::string error;
    if (!engine::DecodeImage(bytes.data(), bytes.size(), texels, width, height, error))
        return nullptr;
    // The decoded DWORDs are copied into this format unchanged: both hold alpha in the top byte,
    // then red, green and blue.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr)
        return nullptr;
    // Copied row by row because SDL may pad its rows: surface->pitch is in bytes and can exceed
    // width * 4, while the decoded rows follow each other without a gap.
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + std::size_t(y) * surface->pitch,
                    texels.data() + std::size_t(y) * width, std::size_t(width) * sizeof(DWORD));
    return surface;
}

} // namespace

void SdlPlatformBackend::SetIcon(const char* name)
{
    if (m_window == nullptr || name == nullptr || *name == '\0')
        return;
    // Program resources do not exist here: an icon is an image file of that name, or of that
    // name with ".png", in the working folder. Anything else keeps the standard icon.
    SDL_Surface* icon = LoadCheckedSurface(name);
    if (icon == nullptr)
        icon = LoadCheckedSurface(std::string(name) + ".png");
    if (icon != nullptr)
    {
        // SDL takes its own copy of the picture for the window, so the surface can be freed right
        // after.
        SDL_SetWindowIcon(m_window, icon);
        SDL_FreeSurface(icon);
    }
}

void SdlPlatformBackend::MoveWindow(int x, int y, int w, int h)
{
    if (m_window == nullptr)
        return;
    SDL_SetWindowSize(m_window, w, h);
    SDL_SetWindowPosition(m_window, x, y);
}

// Enters or leaves full screen. The size w by h matters only on entering; on leaving, both are
// ignored, and a caller that wants another window size sets it with MoveWindow.
void SdlPlatformBackend::SetFullscreen(bool fullscreen, int w, int h)
{
    if (m_window == nullptr)
        return;
    if (fullscreen)
    {
        SDL_DisplayMode mode{};
        // Starts from the window's present mode so that pixel format and refresh rate carry over
        // and only the size changes. The mode has to be set before the switch below, which uses
        // it. If the query fails, the switch still happens with the mode SDL already holds.
        if (SDL_GetWindowDisplayMode(m_window, &mode) == 0)
        {
            mode.w = w;
            mode.h = h;
            SDL_SetWindowDisplayMode(m_window, &mode);
        }
    }
    SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
}

PixelRect SdlPlatformBackend::GetWorkArea()
{
    // The work area can be asked for before any window exists, so video is started here when
    // needed. The flag records that reference for the destructor to release.
    if (!m_videoStarted && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        m_videoStarted = true;
    SDL_Rect r{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0)
        return {0, 0, 0, 0};
    // SDL gives a corner and a size, PixelRect wants edges: {0, 27, 1920, 1053} becomes {0, 27,
    // 1920, 1080}. When SDL cannot tell, the caller gets an all-zero rectangle.
    return {r.x, r.y, r.x + r.w, r.y + r.h};
}

void SdlPlatformBackend::FlashWindow()
{
    // On X11 this sets the urgency hint, which the window manager shows as a demand for attention
    // until the window is focused; a focused window is left alone.
    if (m_window != nullptr)
        (void)SDL_FlashWindow(m_window, SDL_FLASH_UNTIL_FOCUSED);
}

// Adds the position of the client area: with the window at (100, 50), the point (10, 20) becomes
// (110, 70). Without a window the point stays as it is. ScreenToClient is the exact inverse.
void SdlPlatformBackend::ClientToScreen(int& x, int& y)
{
    int wx = 0;
    int wy = 0;
    if (m_window != nullptr)
        SDL_GetWindowPosition(m_window, &wx, &wy);
    x += wx;
    y += wy;
}

void SdlPlatformBackend::ScreenToClient(int& x, int& y)
{
    int wx = 0;
    int wy = 0;
    if (m_window != nullptr)
        SDL_GetWindowPosition(m_window, &wx, &wy);
    x -= wx;
    y -= wy;
}

void SdlPlatformBackend::GetGlobalMouse(int& x, int& y)
{
    SDL_GetGlobalMouseState(&x, &y);
}

bool SdlPlatformBackend::IsMouseOverWindow()
{
    // The null test is needed because SDL_GetMouseFocus returns null when the mouse is over none
    // of the program's windows; without it, having no window would count as being under the mouse.
    return m_window != nullptr && SDL_GetMouseFocus() == m_window;
}

void SdlPlatformBackend::WarpMouse(int x, int y)
{
    if (m_window != nullptr)
        SDL_WarpMouseInWindow(m_window, x, y);
}

void SdlPlatformBackend::SetMouseCapture(bool captured)
{
    (void)SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE);
}

// Loads a cursor with its hot spot at the top left corner. It is only stored here; SetCursorShape
// with CursorShape::File puts it on the screen.
bool SdlPlatformBackend::LoadCursorFile(const char* path)
{
    SDL_Surface* image = path != nullptr ? LoadCheckedSurface(path) : nullptr;
    if (image == nullptr)
        return false;
    SDL_Cursor* cursor = SDL_CreateColorCursor(image, 0, 0);
    SDL_FreeSurface(image);
    if (cursor == nullptr)
        return false;
    // The old cursor is released only once the new one exists, so a missing or broken file leaves
    // the previous cursor usable.
    if (m_fileCursor != nullptr)
        SDL_FreeCursor(m_fileCursor);
    m_fileCursor = cursor;
    return true;
}

void SdlPlatformBackend::SetCursorShape(CursorShape shape)
{
    if (!m_videoStarted)
        return;
    switch (shape)
    {
    // Returns at once instead of breaking out, because the code after the switch makes the cursor
    // visible again for the other shapes.
    case CursorShape::Hidden:
        SDL_ShowCursor(SDL_DISABLE);
        return;
    case CursorShape::File:
        // With no cursor file loaded the present shape stays, but it is still made visible below.
        if (m_fileCursor != nullptr)
            SDL_SetCursor(m_fileCursor);
        break;
    case CursorShape::Hand:
        // The hand is made once and kept until the destructor. If the desktop has none, the
        // default arrow stands in, and the next request tries again.
        if (m_handCursor == nullptr)
            m_handCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        SDL_SetCursor(m_handCursor != nullptr ? m_handCursor : SDL_GetDefaultCursor());
        break;
    case CursorShape::Arrow:
        SDL_SetCursor(SDL_GetDefaultCursor());
        break;
    }
    SDL_ShowCursor(SDL_ENABLE);
}

int SdlPlatformBackend::GetLockKeys()
{
    const SDL_Keymod mods = SDL_GetModState();
    int bits = 0;
    if (mods & KMOD_CAPS)
        bits |= EIF_CAPSLOCK;
    if (mods & KMOD_NUM)
        bits |= EIF_NUMLOCK;
    if (mods & KMOD_SCROLL)
        bits |= EIF_SCROLLLOCK;
    return bits;
}

// Builds the low word Windows puts into mouse messages. The buttons come from m_buttons, which
// Translate keeps up to date; Shift and Ctrl are read from SDL at the moment of the call.
WPARAM SdlPlatformBackend::MouseKeyState() const
{
    WPARAM bits = m_buttons;
    const SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT)
        bits |= MK_SHIFT;
    if (mods & KMOD_CTRL)
        bits |= MK_CONTROL;
    return bits;
}

// Empties SDL's queue and appends to out without clearing it, so messages already there keep their
// place in front. One event can give no message, one, or two.
void SdlPlatformBackend::PollMessages(std::vector<WindowMessage>& out)
{
    if (!m_videoStarted)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0)
        Translate(event, out);
    // Polling is also where finished browser openers are collected, so they do not stay behind as
    // zombie processes until the program ends.
    if (!m_children.empty())
        ReapChildren();
}

void SdlPlatformBackend::Translate(const SDL_Event& event, std::vector<WindowMessage>& out)
{
    switch (event.type)
    {
    case SDL_QUIT:
        // A request to quit becomes the message of a click on the close box, which leaves the
        // decision to whoever handles it.
        out.push_back({WM_SYSCOMMAND, SC_CLOSE, 0});
        break;
    case SDL_WINDOWEVENT:
        // Other windows of the process (the frame's splash picture) are not the engine's.
        if (m_window == nullptr || event.window.windowID != SDL_GetWindowID(m_window))
            break;
        switch (event.window.event)
        {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.push_back({WM_ACTIVATE, WA_ACTIVE, 0});
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.push_back({WM_ACTIVATE, WA_INACTIVE, 0});
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // The high word of WM_ACTIVATE is nonzero for a minimized window, hence the 1.
            // Deactivation is sent first and the size change after it.
            out.push_back({WM_ACTIVATE, MAKELONG(WA_INACTIVE, 1), 0});
            out.push_back({WM_SIZE, SIZE_MINIMIZED, 0});
            break;
        case SDL_WINDOWEVENT_RESTORED:
            out.push_back({WM_SIZE, SIZE_RESTORED, 0});
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            out.push_back({WM_SIZE, SIZE_MAXIMIZED, 0});
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            out.push_back({WM_SHOWWINDOW, 0, 0});
            break;
        case SDL_WINDOWEVENT_SHOWN:
            out.push_back({WM_SHOWWINDOW, 1, 0});
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            out.push_back({WM_PAINT, 0, 0});
            break;
        default:
            break;
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
        // wParam tells the two cases apart: 0 when only the contents of render targets were lost,
        // 1 when the device was reset and the textures have to be made anew.
        out.push_back({WM_ENGINE_DEVICE_LOST, 0, 0});
        break;
    case SDL_RENDER_DEVICE_RESET:
        out.push_back({WM_ENGINE_DEVICE_LOST, 1, 0});
        break;
    case SDL_MOUSEMOTION:
        out.push_back({WM_MOUSEMOVE, MouseKeyState(), MakePointLParam(event.motion.x, event.motion.y)});
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // SDL counts the clicks in a row. The second press is sent as a double click in place of a
        // plain press; a third has clicks == 3 and is a plain press again.
        const bool twice = down && event.button.clicks == 2;
        UINT msg = 0;
        unsigned bit = 0;
        switch (event.button.button)
        {
        case SDL_BUTTON_LEFT:
            msg = down ? (twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
            bit = MK_LBUTTON;
            break;
        case SDL_BUTTON_RIGHT:
            msg = down ? (twice ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
            bit = MK_RBUTTON;
            break;
        case SDL_BUTTON_MIDDLE:
            msg = down ? (twice ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP;
            bit = MK_MBUTTON;
            break;
        default:
            return;
        }
        // m_buttons changes before MouseKeyState is called, so a press carries its own button bit
        // and a release no longer does, as in Windows.
        if (down)
            m_buttons |= bit;
        else
            m_buttons &= ~bit;
        out.push_back({msg, MouseKeyState(), MakePointLParam(event.button.x, event.button.y)});
        break;
    }
    case SDL_MOUSEWHEEL:
    {
        float turned = event.wheel.preciseY;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            turned = -turned;
        // WHEEL_DELTA is 120 per notch, so a quarter notch from a fine wheel gives 30. Movements
        // that round to 0 send nothing.
        const long delta = std::lround(turned * WHEEL_DELTA);
        if (delta == 0)
            break;
        int gx = 0;
        int gy = 0;
        // Wheel messages carry screen coordinates, unlike the other mouse messages here, which use
        // client coordinates.
        SDL_GetGlobalMouseState(&gx, &gy);
        // The turn goes into the high word as a signed 16-bit number: one notch towards the user
        // is -120, stored as 0xFF88. The cast to short and then WORD keeps the sign out of the key
        // bits in the low word.
        const WPARAM wParam =
            MAKELONG(static_cast<WORD>(MouseKeyState()), static_cast<WORD>(static_cast<short>(delta)));
        out.push_back({WM_MOUSEWHEEL, wParam, MakePointLParam(gx, gy)});
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        const int vk = VirtualKeyOf(event.key.keysym.sym, event.key.keysym.scancode);
        if (vk == 0)
            break;
        const bool down = event.type == SDL_KEYDOWN;
        // Alt itself is tested by key code as well, because the modifier state no longer contains
        // it when it is released. Its release is thus a WM_SYSKEYUP like its press.
        const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
        // The low word is the repeat count, here 1, and bits 16 to 23 hold the low byte of SDL's
        // scancode. The A key, scancode 4, starts as 0x00040001. These are SDL's numbers, not
        // those of a PC keyboard.
        LPARAM lParam = 1 | (static_cast<LPARAM>(event.key.keysym.scancode & 0xFF) << 16);
        if (alt)
            lParam |= KF_ALTDOWN_BIT;
        if (!down)
            lParam |= KF_REPEAT_BIT | KF_UP_BIT;
        else if (event.key.repeat != 0)
            lParam |= KF_REPEAT_BIT;
        const UINT msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        out.push_back({msg, static_cast<WPARAM>(vk), lParam});
        // The characters that key translation makes from keys rather than from text input.
        if (down && !alt)
        {
            int chr = 0;
            // Printable characters arrive separately as SDL_TEXTINPUT, and sending them here too
            // would double them. This adds Backspace, Tab, Enter and Escape, and Ctrl with a
            // letter as its control code: Ctrl+A is 65 - 65 + 1 = 1.
            if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE)
                chr = vk;
            else if ((event.key.keysym.mod & KMOD_CTRL) && vk >= 'A' && vk <= 'Z')
                chr = vk - 'A' + 1;
            if (chr != 0)
                out.push_back({WM_CHAR, static_cast<WPARAM>(chr), lParam});
        }
        break;
    }
    case SDL_TEXTINPUT:
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(event.text.text);
        // Splits the UTF-8 text into single characters. ASCII goes out as WM_CHAR, and a character
        // that takes two bytes in code page 936 as one WM_IME_CHAR.
        while (*p != 0)
        {
            if (*p < 0x80)
            {
                out.push_back({WM_CHAR, static_cast<WPARAM>(*p), 1});
                ++p;
                continue;
            }
            // The lead byte tells the length of the sequence; a stray continuation byte counts as
            // one. The loop below stops at the terminating zero, so a sequence cut short is not
            // read past its end. avail is at least 1, which keeps the outer loop moving.
            std::size_t len = (*p >= 0xF0) ? 4 : (*p >= 0xE0) ? 3 : (*p >= 0xC0) ? 2 : 1;
            std::size_t avail = 0;
            while (avail < len && p[avail] != 0)
                ++avail;
            const std::string gbk = Utf8ToCp936(std::string(reinterpret_cast<const char*>(p), avail));
            // The lead byte goes into the high half: 中 is E4 B8 AD in UTF-8 and D6 D0 in code page
            // 936, giving 0xD6D0. A character that does not convert to exactly two bytes sends
            // nothing.
            if (gbk.size() == 2)
            {
                const WPARAM code = (static_cast<WPARAM>(static_cast<unsigned char>(gbk[0])) << 8) |
                                    static_cast<unsigned char>(gbk[1]);
                out.push_back({WM_IME_CHAR, code, 1});
            }
            p += avail;
        }
        break;
    }
    default:
        break;
    }
}

// Milliseconds of a clock that does not jump when the system time is changed. Its zero point is
// arbitrary, so only differences between two readings mean anything.
std::uint64_t SdlPlatformBackend::NowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

bool SdlPlatformBackend::StartVideo(std::string& error)
{
    // SDL counts the starts of a subsystem. Returning early keeps this object at one reference,
    // matching the single SDL_QuitSubSystem in the destructor.
    if (m_videoStarted)
        return true;
    // A click on the window while another program's window has the focus both focuses the window
    // and acts: 帮助 pressed while the lobby's help page has the focus brings that page forward, a
    // card or button takes the click. By default SDL drops the press that comes with the focus.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        error = SDL_GetError();
        return false;
    }
    m_videoStarted = true;
    return true;
}

bool SdlPlatformBackend::ShowErrorBox(const char* caption, const char* text)
{
    // SDL shows the box through the desktop's own system even when its video system did not
    // start; without a desktop the text goes to the standard error stream.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0)
        return true;
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return false;
}

void SdlPlatformBackend::ExitProcess(int code)
{
    // Nothing of the program has started that must be torn down: the engine shut itself down
    // before, and no destructor of static objects runs over a half-made start-up.
    std::fflush(nullptr);
    // std::_Exit does not flush open streams, so the flush has to come before it, or buffered log
    // and error text would be lost.
    std::_Exit(code);
}

void SdlPlatformBackend::SleepMs(int ms)
{
    // Zero or less gives up the rest of the time slice without a fixed pause.
    if (ms <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Returns true once the opener has been started, which does not yet mean that a page was shown.
// The url must not be null, since a string is built from it.
bool SdlPlatformBackend::OpenUrl(const char* url)
{
    // The link goes to the desktop's opener as one argument; no shell sees it.
    char program[] = "xdg-open";
    // The argument list takes pointers to writable characters, so the program name and the link
    // are held in local copies that live through the call.
    std::string link = url;
    char* argv[] = {program, link.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks the program up in PATH and returns an error number rather than -1, so any
    // nonzero value is a failure.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    m_children.push_back(pid);
    return true;
}

void SdlPlatformBackend::ReapChildren()
{
    for (auto it = m_children.begin(); it != m_children.end();)
    {
        int status = 0;
        // With WNOHANG, 0 means the process is still running and stays listed. A process id means
        // it has ended and is now collected; -1 means there is nothing to wait for, and that entry
        // is dropped too.
        if (waitpid(*it, &status, WNOHANG) != 0)
            it = m_children.erase(it);
        else
            ++it;
    }
}

// Returns the charge in percent while running on battery, -1 when external power is in use or
// there is no battery, and -2 when the state or the charge is unknown.
int SdlPlatformBackend::ReadPowerLevel()
{
    int percent = -1;
    switch (SDL_GetPowerInfo(nullptr, &percent))
    {
    case SDL_POWERSTATE_ON_BATTERY:
        return percent >= 0 ? percent : -2;
    case SDL_POWERSTATE_NO_BATTERY:
    case SDL_POWERSTATE_CHARGING:
    case SDL_POWERSTATE_CHARGED:
        return -1;
    default:
        return -2;
    }
}

} // namespace engine
