// Input of the engine object: window messages become the frame's input events, key flags,
// mouse position, wheel total and last key.
#include "engine/EngineMessages.h"
#include "engine/Skorv_Impl.h"

#include <algorithm>
#include <cmath>

namespace
{

// Key names by virtual key code; "?" for codes without a name.
const char* KeyName(int key)
{
    static const char* const kDigits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* const kLetters[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                             "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const kNumPad[10] = {"NumPad 0", "NumPad 1", "NumPad 2", "NumPad 3", "NumPad 4",
                                            "NumPad 5", "NumPad 6", "NumPad 7", "NumPad 8", "NumPad 9"};
    static const char* const kF[12] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                       "F7", "F8", "F9", "F10", "F11", "F12"};
    // Digit and letter codes equal their ASCII values, so subtracting the start of a range gives
    // the table index: 66 - 65 = 1 is "B". The numeric pad and function keys work the same way:
    // 113 - 112 = 1 is "F2".
    if (key >= 48 && key <= 57)
        return kDigits[key - 48];
    if (key >= 65 && key <= 90)
        return kLetters[key - 65];
    if (key >= 96 && key <= 105)
        return kNumPad[key - 96];
    if (key >= 112 && key <= 123)
        return kF[key - 112];
    switch (key)
    {
    case 1:
        return "Left Mouse Button";
    case 2:
        return "Right Mouse Button";
    case 4:
        return "Middle Mouse Button";
    case 8:
        return "Backspace";
    case 9:
        return "Tab";
    case 13:
        return "Enter";
    case 16:
        return "Shift";
    case 17:
        return "Ctrl";
    case 18:
        return "Alt";
    case 19:
        return "Pause";
    case 20:
        return "Caps Lock";
    case 27:
        return "Escape";
    case 32:
        return "Space";
    case 33:
        return "Page Up";
    case 34:
        return "Page Down";
    case 35:
        return "End";
    case 36:
        return "Home";
    case 37:
        return "Left Arrow";
    case 38:
        return "Up Arrow";
    case 39:
        return "Right Arrow";
    case 40:
        return "Down Arrow";
    case 45:
        return "Insert";
    case 46:
        return "Delete";
    case 91:
        return "Left Win";
    case 92:
        return "Right Win";
    case 93:
        return "Application";
    case 106:
        return "Multiply";
    case 107:
        return "Add";
    case 109:
        return "Subtract";
    case 110:
        return "Decimal";
    case 111:
        return "Divide";
    case 144:
        return "Num Lock";
    case 145:
        return "Scroll Lock";
    case 186:
        return "Semicolon";
    case 187:
        return "Equals";
    case 188:
        return "Comma";
    case 189:
        return "Minus";
    case 190:
        return "Period";
    case 191:
        return "Slash";
    case 192:
        return "Grave";
    case 219:
        return "Left bracket";
    case 220:
        return "Backslash";
    case 221:
        return "Right bracket";
    case 222:
        return "Apostrophe";
    default:
        return "?";
    }
}

// The character a key gives on a US keyboard with the given shift, caps and ctrl state; 0 none.
int TranslateKey(int vk, bool shift, bool caps, bool ctrl, bool numLock)
{
    if (vk >= 'A' && vk <= 'Z')
    {
        // Ctrl comes before shift and caps and gives the control character: Ctrl+C is 67 - 65 + 1
        // = 3.
        if (ctrl)
            return vk - 'A' + 1;
        // Shift and Caps Lock cancel each other, so a capital needs exactly one of them. The key
        // code already is the capital's ASCII value; adding 32 makes it small, 65 to 97.
        return (shift != caps) ? vk : vk + 32;
    }
    if (vk >= '0' && vk <= '9')
    {
        // Indexed by the digit on the key, so ')' stands first for 0, and Shift+2 gives '@'.
        static const char kShifted[] = ")!@#$%^&*(";
        return shift ? kShifted[vk - '0'] : vk;
    }
    // With Num Lock off the pad digits give no character.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return numLock ? '0' + (vk - VK_NUMPAD0) : 0;
    struct Pair
    {
        int vk;
        char plain;
        char shifted;
    };
    static const Pair kPairs[] = {
        {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
        {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},
        {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},     {VK_SPACE, ' ', ' '},
        {VK_MULTIPLY, '*', '*'},  {VK_ADD, '+', '+'},        {VK_SUBTRACT, '-', '-'},
        {VK_DIVIDE, '/', '/'},    {VK_DECIMAL, '.', '.'},    {VK_BACK, 8, 8},
        {VK_TAB, 9, 9},           {VK_RETURN, 13, 13},       {VK_ESCAPE, 27, 27},
    };
    // Ctrl is not looked at here, so these keys give the same character with or without it.
    for (const Pair& p : kPairs)
        if (p.vk == vk)
            return shift ? p.shifted : p.plain;
    return 0;
}

} // namespace

// Starts from the real cursor position, because the stored one otherwise changes on a move
// message. Held keys, a partial wheel turn and the capture flag are dropped so nothing carries
// over from before the start.
void Skorv_Impl::InputStart()
{
    int x = 0;
    int y = 0;
    m_platform->GetGlobalMouse(x, y);
    m_platform->ScreenToClient(x, y);
    m_mouseX = static_cast<float>(x);
    m_mouseY = static_cast<float>(y);
    m_keyFlags.fill(0);
    m_keyState.fill(0);
    m_wheelRemainder = 0;
    m_captured = false;
}

// Ends what belongs to a single frame; events not popped by now are lost. Held keys in m_keyState,
// the mouse position and m_wheelRemainder stay, since they span frames.
void Skorv_Impl::InputEndFrame()
{
    m_keyFlags.fill(0);
    m_events.clear();
    m_lastKey = 0;
    m_lastChar = 0;
    m_wheelTotal = 0;
}

// While a button holds the capture the mouse counts as over the window, even when a drag has left
// it.
void Skorv_Impl::UpdateMouseOver()
{
    m_mouseOver = m_captured || m_platform->IsMouseOverWindow();
}

// Keeps the held state apart from the per-frame flags that BuildEvent sets. BuildEvent and
// KeyToChars read this state for modifiers, so whether a Shift press carries its own EIF_SHIFT
// depends on this running before InputMessage for the same message.
void Skorv_Impl::TrackKeyState(UINT msg, WPARAM wParam)
{
    const auto set = [this](int key, bool down)
    {
        if (key >= 0 && key < 256)
            m_keyState[static_cast<std::size_t>(key)] = down ? 0x80 : 0;
    };
    switch (msg)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        set(static_cast<int>(wParam), true);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        set(static_cast<int>(wParam), false);
        break;
    // Windows sends the double-click message in place of the second button-down, so it must count
    // as a press or the button would read as up while held.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        set(VK_LBUTTON, true);
        break;
    case WM_LBUTTONUP:
        set(VK_LBUTTON, false);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        set(VK_RBUTTON, true);
        break;
    case WM_RBUTTONUP:
        set(VK_RBUTTON, false);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        set(VK_MBUTTON, true);
        break;
    case WM_MBUTTONUP:
        set(VK_MBUTTON, false);
        break;
    default:
        break;
    }
}

void Skorv_Impl::InputMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Bits 16 to 23 of lParam hold the scan code in key messages.
    const int scan = static_cast<int>((static_cast<std::uintptr_t>(lParam) >> 16) & 0xFF);
    // These macros keep the sign, so a captured drag left of or above the window gives negative
    // values. They mean a position in mouse messages only; the key cases ignore them.
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (msg)
    {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        BuildEvent(EIE_KEY_DOWN, static_cast<int>(wParam), scan, (lParam & KF_REPEAT_BIT) ? EIF_REPEAT : 0,
                   -1, -1, false);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        BuildEvent(EIE_KEY_UP, static_cast<int>(wParam), scan, 0, -1, -1, false);
        break;
    case WM_LBUTTONDOWN:
        BuildEvent(EIE_BUTTON_DOWN, VK_LBUTTON, 0, 0, x, y, true);
        break;
    case WM_RBUTTONDOWN:
        BuildEvent(EIE_BUTTON_DOWN, VK_RBUTTON, 0, 0, x, y, true);
        break;
    case WM_MBUTTONDOWN:
        BuildEvent(EIE_BUTTON_DOWN, VK_MBUTTON, 0, 0, x, y, true);
        break;
    case WM_LBUTTONDBLCLK:
        BuildEvent(EIE_BUTTON_DOWN, VK_LBUTTON, 0, EIF_REPEAT, x, y, true);
        break;
    case WM_RBUTTONDBLCLK:
        BuildEvent(EIE_BUTTON_DOWN, VK_RBUTTON, 0, EIF_REPEAT, x, y, true);
        break;
    case WM_MBUTTONDBLCLK:
        BuildEvent(EIE_BUTTON_DOWN, VK_MBUTTON, 0, EIF_REPEAT, x, y, true);
        break;
    case WM_LBUTTONUP:
        BuildEvent(EIE_BUTTON_UP, VK_LBUTTON, 0, 0, x, y, true);
        break;
    case WM_RBUTTONUP:
        BuildEvent(EIE_BUTTON_UP, VK_RBUTTON, 0, 0, x, y, true);
        break;
    case WM_MBUTTONUP:
        BuildEvent(EIE_BUTTON_UP, VK_MBUTTON, 0, 0, x, y, true);
        break;
    case WM_MOUSEMOVE:
        BuildEvent(EIE_MOUSE_MOVE, 0, 0, 0, x, y, true);
        break;
    case WM_MOUSEWHEEL:
    {
        // Partial turns (fine-grained wheels and touchpads) add up until they make a notch.
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        // A change of direction discards the partial turn, so the new direction need not first
        // undo it.
        if ((delta > 0 && m_wheelRemainder < 0) || (delta < 0 && m_wheelRemainder > 0))
            m_wheelRemainder = 0;
        m_wheelRemainder += delta;
        // Division rounds toward zero and the rest is kept with its sign. With a notch of 120, two
        // turns of 80 give 0 notches, then 160 / 120 = 1 with 40 left.
        const int notches = m_wheelRemainder / WHEEL_DELTA;
        m_wheelRemainder -= notches * WHEEL_DELTA;
        // Wheel messages carry screen coordinates, unlike the other mouse messages, so they are
        // converted first.
        int cx = x;
        int cy = y;
        m_platform->ScreenToClient(cx, cy);
        // The event is queued even for 0 notches. The notch count travels in the key argument, and
        // BuildEvent moves it to the wheel field.
        BuildEvent(EIE_WHEEL, notches, 0, 0, cx, cy, true);
        break;
    }
    default:
        break;
    }
}

// Sets the press and release flags, fills and queues the event, then updates the last key, mouse
// position or wheel total. Those last updates happen even when the queue is full.
void Skorv_Impl::BuildEvent(int type, int key, int scan, int flags, int x, int y, bool hasPoint)
{
    EngineInputEvent e{};
    e.type = type;
    e.key = key;
    e.flags = flags;
    // The mask keeps the index inside the 256 flags for the button cases, which do not test
    // validKey.
    const std::size_t k = static_cast<std::size_t>(key) & 0xFF;
    const bool validKey = key >= 0 && key < 256;
    switch (type)
    {
    case EIE_KEY_DOWN:
        // Auto-repeat does not set the pressed flag, so holding a key reports one press, though
        // repeat events are still queued.
        if (validKey && !(flags & EIF_REPEAT))
            m_keyFlags[k] |= 1;
        {
            WORD chars[2] = {0, 0};
            const int n = KeyToChars(key, static_cast<LPARAM>(scan) << 16, chars);
            e.chr = n == 1 ? chars[0] : n == 2 ? (chars[0] | (chars[1] << 8)) : 0;
        }
        break;
    case EIE_KEY_UP:
        if (validKey)
            m_keyFlags[k] |= 2;
        {
            WORD chars[2] = {0, 0};
            const int n = KeyToChars(key, static_cast<LPARAM>(scan) << 16, chars);
            e.chr = n == 1 ? chars[0] : n == 2 ? (chars[0] | (chars[1] << 8)) : 0;
        }
        break;
    case EIE_WHEEL:
        e.wheel = key;
        e.key = 0;
        break;
    case EIE_BUTTON_DOWN:
        m_keyFlags[k] |= 1;
        // Capture keeps moves and the release coming when the cursor leaves the window during a
        // drag.
        m_platform->SetMouseCapture(true);
        m_captured = true;
        break;
    case EIE_BUTTON_UP:
        m_keyFlags[k] |= 2;
        m_platform->SetMouseCapture(false);
        m_captured = false;
        // A release is reported at the last move's position, not at the point in its own message.
        x = static_cast<int>(m_mouseX);
        y = static_cast<int>(m_mouseY);
        break;
    default:
        break;
    }
    if (m_keyState[VK_SHIFT] & 0x80)
        e.flags |= EIF_SHIFT;
    if (m_keyState[VK_CONTROL] & 0x80)
        e.flags |= EIF_CTRL;
    if (m_keyState[VK_MENU] & 0x80)
        e.flags |= EIF_ALT;
    e.flags |= m_platform->GetLockKeys() & (EIF_CAPSLOCK | EIF_SCROLLLOCK | EIF_NUMLOCK);
    if (!hasPoint)
    {
        e.x = m_mouseX;
        e.y = m_mouseY;
    }
    else
    {
        // Points outside the view are pulled to its edge: with a width of 800, -5 becomes 0 and
        // 900 becomes 799. The view must be at least 1 by 1, as std::clamp needs low not above
        // high.
        e.x = static_cast<float>(std::clamp(x, 0, m_viewWidth - 1));
        e.y = static_cast<float>(std::clamp(y, 0, m_viewHeight - 1));
    }
    constexpr std::size_t kMaxEvents = 4096; // a frame never needs more; a flood is dropped
    if (m_events.size() < kMaxEvents)
        m_events.push_back(e);
    if (type == EIE_KEY_DOWN || type == EIE_BUTTON_DOWN)
    {
        // Auto-repeat also lands here; for mouse buttons the character is 0.
        m_lastKey = key;
        m_lastChar = e.chr;
    }
    else if (type == EIE_MOUSE_MOVE)
    {
        // Stores the clamped position, which later key events and button releases reuse.
        m_mouseX = e.x;
        m_mouseY = e.y;
    }
    else if (type == EIE_WHEEL)
    {
        m_wheelTotal += e.wheel;
    }
}

void Skorv_Impl::GetMousePosition(float* x, float* y)
{
    if (x != nullptr)
        *x = m_mouseX;
    // Shifts the origin down by the caption: a stored y of 5 with a caption height of 20 gives
    // -15.
    if (y != nullptr)
        *y = m_mouseY - static_cast<float>(m_captionHeight);
}

void Skorv_Impl::SetMousePosition(float x, float y)
{
    // Finiteness is tested first because converting NaN or infinity to int is undefined.
    if (m_windowAlive && std::isfinite(x) && std::isfinite(y))
        m_platform->WarpMouse(static_cast<int>(x), static_cast<int>(y));
}

int Skorv_Impl::GetWheelDelta()
{
    return m_wheelTotal;
}
bool Skorv_Impl::IsMouseInWindow()
{
    return m_mouseOver;
}

bool Skorv_Impl::WasKeyPressed(int key)
{
    // Bit 1 marks a press and bit 2 a release. Both can be set in one frame, so a quick tap is
    // seen even if the key is already up.
    return key >= 0 && key < 256 && (m_keyFlags[key] & 1) != 0;
}
bool Skorv_Impl::WasKeyReleased(int key)
{
    return key >= 0 && key < 256 && (m_keyFlags[key] & 2) != 0;
}
bool Skorv_Impl::IsKeyDown(int key)
{
    return key >= 0 && key < 256 && (m_keyState[key] & 0x80) != 0;
}
const char* Skorv_Impl::GetKeyLabel(int key)
{
    return key >= 0 && key < 256 ? KeyName(key) : "?";
}
int Skorv_Impl::GetLastKey()
{
    return m_lastKey;
}
int Skorv_Impl::GetLastChar()
{
    return m_lastChar;
}

bool Skorv_Impl::PopInputEvent(EngineInputEvent* out)
{
    // A null target returns false and leaves the queue untouched.
    if (out == nullptr || m_events.empty())
        return false;
    *out = m_events.front();
    m_events.pop_front();
    return true;
}

bool Skorv_Impl::IsMouseMovePending()
{
    // Looks at the oldest event alone; a move queued behind another event does not count.
    return !m_events.empty() && m_events.front().type == EIE_MOUSE_MOVE;
}

// Returns the number of characters written. Without a character it returns 0 and leaves the output
// as it was, so callers clear their buffer first.
int Skorv_Impl::KeyToChars(int vkey, LPARAM keyData, WORD* out)
{
    (void)keyData; // the virtual key alone decides on the keyboard layout used here
    // Without a live window the lock keys count as off, so letters come out small unless shifted
    // and the pad digits give nothing.
    const int locks = m_windowAlive ? m_platform->GetLockKeys() : 0;
    const int c = TranslateKey(vkey, (m_keyState[VK_SHIFT] & 0x80) != 0, (locks & EIF_CAPSLOCK) != 0,
                               (m_keyState[VK_CONTROL] & 0x80) != 0, (locks & EIF_NUMLOCK) != 0);
    if (c == 0)
        return 0;
    if (out != nullptr)
        out[0] = static_cast<WORD>(c);
    return 1;
}
