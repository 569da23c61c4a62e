// The boss key's table: virtual-key numbers, Qt keys and names.
#include "lobby/views/BossKey.h"

#include <array>

namespace lobbyviews
{

namespace
{

// Ties one virtual-key code to its Qt key and the name shown to the user. The code is the low byte
// of a boss-key word; the modifiers sit above it.
struct KeyRow
{
    std::uint8_t vk;
    int qt;
    const char* name;
};

// Both lookups search this table, and each code and each Qt key occurs once, so a hit is
// unambiguous in either direction. A code without a row, such as 0xBD, counts as no key. A new row
// outside the digit, letter and function-key ranges also needs a case in BossKeySym.
constexpr std::array kKeys = {
    KeyRow{0x08, Qt::Key_Backspace, "Backspace"}, KeyRow{0x09, Qt::Key_Tab, "Tab"},
    KeyRow{0x0D, Qt::Key_Return, "Enter"},        KeyRow{0x13, Qt::Key_Pause, "Pause"},
    KeyRow{0x1B, Qt::Key_Escape, "Esc"},          KeyRow{0x20, Qt::Key_Space, "Space"},
    KeyRow{0x21, Qt::Key_PageUp, "Page Up"},      KeyRow{0x22, Qt::Key_PageDown, "Page Down"},
    KeyRow{0x23, Qt::Key_End, "End"},             KeyRow{0x24, Qt::Key_Home, "Home"},
    KeyRow{0x25, Qt::Key_Left, "Left"},           KeyRow{0x26, Qt::Key_Up, "Up"},
    KeyRow{0x27, Qt::Key_Right, "Right"},         KeyRow{0x28, Qt::Key_Down, "Down"},
    KeyRow{0x2D, Qt::Key_Insert, "Insert"},       KeyRow{0x2E, Qt::Key_Delete, "Delete"},
    KeyRow{0x30, Qt::Key_0, "0"}, KeyRow{0x31, Qt::Key_1, "1"}, KeyRow{0x32, Qt::Key_2, "2"},
    KeyRow{0x33, Qt::Key_3, "3"}, KeyRow{0x34, Qt::Key_4, "4"}, KeyRow{0x35, Qt::Key_5, "5"},
    KeyRow{0x36, Qt::Key_6, "6"}, KeyRow{0x37, Qt::Key_7, "7"}, KeyRow{0x38, Qt::Key_8, "8"},
    KeyRow{0x39, Qt::Key_9, "9"},
    KeyRow{0x41, Qt::Key_A, "A"}, KeyRow{0x42, Qt::Key_B, "B"}, KeyRow{0x43, Qt::Key_C, "C"},
    KeyRow{0x44, Qt::Key_D, "D"}, KeyRow{0x45, Qt::Key_E, "E"}, KeyRow{0x46, Qt::Key_F, "F"},
    KeyRow{0x47, Qt::Key_G, "G"}, KeyRow{0x48, Qt::Key_H, "H"}, KeyRow{0x49, Qt::Key_I, "I"},
    KeyRow{0x4A, Qt::Key_J, "J"}, KeyRow{0x4B, Qt::Key_K, "K"}, KeyRow{0x4C, Qt::Key_L, "L"},
    KeyRow{0x4D, Qt::Key_M, "M"}, KeyRow{0x4E, Qt::Key_N, "N"}, KeyRow{0x4F, Qt::Key_O, "O"},
    KeyRow{0x50, Qt::Key_P, "P"}, KeyRow{0x51, Qt::Key_Q, "Q"}, KeyRow{0x52, Qt::Key_R, "R"},
    KeyRow{0x53, Qt::Key_S, "S"}, KeyRow{0x54, Qt::Key_T, "T"}, KeyRow{0x55, Qt::Key_U, "U"},
    KeyRow{0x56, Qt::Key_V, "V"}, KeyRow{0x57, Qt::Key_W, "W"}, KeyRow{0x58, Qt::Key_X, "X"},
    KeyRow{0x59, Qt::Key_Y, "Y"}, KeyRow{0x5A, Qt::Key_Z, "Z"},
    KeyRow{0x6A, Qt::Key_Asterisk, "Num *"},      KeyRow{0x6B, Qt::Key_Plus, "Num +"},
    KeyRow{0x6D, Qt::Key_Minus, "-"},             KeyRow{0x6F, Qt::Key_Slash, "/"},
    KeyRow{0x70, Qt::Key_F1, "F1"},   KeyRow{0x71, Qt::Key_F2, "F2"},   KeyRow{0x72, Qt::Key_F3, "F3"},
    KeyRow{0x73, Qt::Key_F4, "F4"},   KeyRow{0x74, Qt::Key_F5, "F5"},   KeyRow{0x75, Qt::Key_F6, "F6"},
    KeyRow{0x76, Qt::Key_F7, "F7"},   KeyRow{0x77, Qt::Key_F8, "F8"},   KeyRow{0x78, Qt::Key_F9, "F9"},
    KeyRow{0x79, Qt::Key_F10, "F10"}, KeyRow{0x7A, Qt::Key_F11, "F11"}, KeyRow{0x7B, Qt::Key_F12, "F12"},
    KeyRow{0x7C, Qt::Key_F13, "F13"}, KeyRow{0x7D, Qt::Key_F14, "F14"}, KeyRow{0x7E, Qt::Key_F15, "F15"},
    KeyRow{0x7F, Qt::Key_F16, "F16"}, KeyRow{0x80, Qt::Key_F17, "F17"}, KeyRow{0x81, Qt::Key_F18, "F18"},
    KeyRow{0x82, Qt::Key_F19, "F19"}, KeyRow{0x83, Qt::Key_F20, "F20"}, KeyRow{0x84, Qt::Key_F21, "F21"},
    KeyRow{0x85, Qt::Key_F22, "F22"}, KeyRow{0x86, Qt::Key_F23, "F23"}, KeyRow{0x87, Qt::Key_F24, "F24"},
    KeyRow{0x90, Qt::Key_NumLock, "Num Lock"},    KeyRow{0x91, Qt::Key_ScrollLock, "Scroll Lock"},
    KeyRow{0xBA, Qt::Key_Semicolon, ";"},         KeyRow{0xBB, Qt::Key_Equal, "="},
    KeyRow{0xBC, Qt::Key_Comma, ","},             KeyRow{0xBE, Qt::Key_Period, "."},
    KeyRow{0xC0, Qt::Key_QuoteLeft, "`"},         KeyRow{0xDB, Qt::Key_BracketLeft, "["},
    KeyRow{0xDC, Qt::Key_Backslash, "\\"},        KeyRow{0xDD, Qt::Key_BracketRight, "]"},
    KeyRow{0xDE, Qt::Key_Apostrophe, "'"},
};

// Returns null for a code not in the table, 0 included. The pointer refers to the constant table
// and stays valid for the whole run.
const KeyRow* RowOfVk(std::uint8_t vk)
{
    for (const KeyRow& row : kKeys)
        if (row.vk == vk)
            return &row;
    return nullptr;
}

const KeyRow* RowOfQt(int key)
{
    // Qt reports the keypad's Enter as a key of its own, but the table has a single row, 0x0D, for
    // both.
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    for (const KeyRow& row : kKeys)
        if (row.qt == key)
            return &row;
    return nullptr;
}

} // namespace

QKeySequence BossKeySequence(std::uint16_t word)
{
    const KeyRow* row = RowOfVk(static_cast<std::uint8_t>(word & 0xFF));
    // Bits 11 to 15 must be clear. For example, 0x0870 carries the code of F1, but bit 11 is set,
    // so the result is empty. Other functions here use this empty sequence as their validity test.
    if (!row || (word & 0xF800) != 0)
        return {};
    Qt::KeyboardModifiers modifiers;
    if (word & kBossShift)
        modifiers |= Qt::ShiftModifier;
    if (word & kBossControl)
        modifiers |= Qt::ControlModifier;
    if (word & kBossAlt)
        modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(row->qt)));
}

// The reverse of BossKeySequence: finds the row by Qt key and adds the modifier bits to its code.
std::optional<std::uint16_t> BossKeyWord(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const KeyRow* row = RowOfQt(qtKey);
    // The word has no bit for Meta, so such a combination is refused rather than stored without
    // it. Other modifiers, such as Qt's keypad flag, are ignored.
    if (!row || (modifiers & Qt::MetaModifier))
        return std::nullopt;
    std::uint16_t word = row->vk;
    if (modifiers & Qt::ShiftModifier)
        word |= kBossShift;
    if (modifiers & Qt::ControlModifier)
        word |= kBossControl;
    if (modifiers & Qt::AltModifier)
        word |= kBossAlt;
    return word;
}

std::optional<std::uint16_t> BossKeyWord(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return std::nullopt;
    // A QKeySequence can hold several combinations pressed in turn; only the first is used. Index
    // 0 needs the check for emptiness above.
    const QKeyCombination first = sequence[0];
    return BossKeyWord(first.key(), first.keyboardModifiers());
}

// F1 to F24 may stand alone. Other keys need Ctrl or Alt; Shift is not enough, since Shift with a
// letter is ordinary typing.
bool IsUsableBossKey(std::uint16_t word)
{
    const std::uint8_t vk = static_cast<std::uint8_t>(word & 0xFF);
    const bool functionKey = vk >= 0x70 && vk <= 0x87;
    return !BossKeySequence(word).isEmpty() && (functionKey || (word & (kBossControl | kBossAlt)) != 0);
}

// Gives the X11 keysym of the key alone, or 0 if the word is not valid. The modifiers are checked
// but not part of the result, so a caller has to handle them separately.
std::uint32_t BossKeySym(std::uint16_t word)
{
    if (BossKeySequence(word).isEmpty())
        return 0;
    const std::uint8_t vk = static_cast<std::uint8_t>(word & 0xFF);
    if (vk >= 0x30 && vk <= 0x39)
        return vk; // XK_0 .. XK_9
    // 0x41 (A) + 0x20 = 0x61, the keysym of lower-case a.
    if (vk >= 0x41 && vk <= 0x5A)
        return vk + 0x20u; // XK_a .. XK_z: the key, whatever Shift does to it
    // The function keysyms are consecutive: F12 is 0x7B, so 0xFFBE + 0x0B = 0xFFC9.
    if (vk >= 0x70 && vk <= 0x87)
        return 0xFFBEu + (vk - 0x70u); // XK_F1 .. XK_F24
    switch (vk)
    {
    case 0x08: return 0xFF08; // BackSpace
    case 0x09: return 0xFF09; // Tab
    case 0x0D: return 0xFF0D; // Return
    case 0x13: return 0xFF13; // Pause
    case 0x1B: return 0xFF1B; // Escape
    case 0x20: return 0x0020; // space
    case 0x21: return 0xFF55; // Prior
    case 0x22: return 0xFF56; // Next
    case 0x23: return 0xFF57; // End
    case 0x24: return 0xFF50; // Home
    case 0x25: return 0xFF51; // Left
    case 0x26: return 0xFF52; // Up
    case 0x27: return 0xFF53; // Right
    case 0x28: return 0xFF54; // Down
    case 0x2D: return 0xFF63; // Insert
    case 0x2E: return 0xFFFF; // Delete
    case 0x6A: return 0xFFAA; // KP_Multiply
    case 0x6B: return 0xFFAB; // KP_Add
    // This and the slash give the main-row keysyms, while * and + above give those of the keypad.
    case 0x6D: return 0x002D; // minus
    case 0x6F: return 0x002F; // slash
    case 0x90: return 0xFF7F; // Num_Lock
    case 0x91: return 0xFF14; // Scroll_Lock
    case 0xBA: return 0x003B; // semicolon
    case 0xBB: return 0x003D; // equal
    case 0xBC: return 0x002C; // comma
    case 0xBE: return 0x002E; // period
    case 0xC0: return 0x0060; // grave
    case 0xDB: return 0x005B; // bracketleft
    case 0xDC: return 0x005C; // backslash
    case 0xDD: return 0x005D; // bracketright
    case 0xDE: return 0x0027; // apostrophe
    // Codes without a row were already turned away at the top, so this is reached only by a table
    // row that has no case here.
    default: return 0;
    }
}

// Looks at the low byte only and returns an empty string for an unknown key, which the two text
// functions below treat differently.
std::string BossKeyName(std::uint16_t word)
{
    const KeyRow* row = RowOfVk(static_cast<std::uint8_t>(word & 0xFF));
    return row ? row->name : "";
}

std::string BossKeyText(std::uint16_t word)
{
    // A word of 0 means that no key is set and has its own text.
    if (word == 0)
        return "无";
    std::string text;
    if (word & kBossControl)
        text += "Ctrl + ";
    if (word & kBossShift)
        text += "Shift + ";
    if (word & kBossAlt)
        text += "Alt + ";
    const std::string name = BossKeyName(word);
    // A word with modifiers but no known key still gives readable text: Ctrl with a low byte of 0
    // becomes "Ctrl + ?".
    return text + (name.empty() ? "?" : name);
}

// Uses another modifier order and style than BossKeyText: Ctrl, Shift and Alt with F1 read
// "ALT+SHIFT+CONTROL+F1" here and "Ctrl + Shift + Alt + F1" there. An unknown key adds nothing.
std::string BossKeyFailureText(std::uint16_t word)
{
    std::string text = "无法注册指定的老板键";
    if (word & kBossAlt)
        text += "ALT+";
    if (word & kBossShift)
        text += "SHIFT+";
    if (word & kBossControl)
        text += "CONTROL+";
    return text + BossKeyName(word) + "，可能与系统其它软件存在冲突，请修改您的设置";
}

} // namespace lobbyviews
