// The boss key's stored form and its Qt form. lobbyconfig.xml keeps the hot key as a 16-bit word
// (low byte the key's virtual-key number, high byte 1 Shift, 2 Control, 4 Alt), which both this
// lobby and older ones read; the windows work with QKeySequence. One table converts both ways.
#pragma once

#include <QKeySequence>

#include <cstdint>
#include <optional>
#include <string>

namespace lobbyviews
{

inline constexpr std::uint16_t kBossShift = 0x100;
inline constexpr std::uint16_t kBossControl = 0x200;
inline constexpr std::uint16_t kBossAlt = 0x400;
inline constexpr std::uint16_t kDefaultBossKey = kBossControl | 0x7B; // Control+F12

// The key sequence of a stored word; empty for 0, an unknown key or unknown flag bits.
[[nodiscard]] QKeySequence BossKeySequence(std::uint16_t word);
// The word of a key and its modifiers (Shift, Control, Alt; the keypad flag is ignored);
// nullopt for a key the table does not have or with the Meta key held.
[[nodiscard]] std::optional<std::uint16_t> BossKeyWord(int qtKey, Qt::KeyboardModifiers modifiers);
// The first combination of a sequence as a word.
[[nodiscard]] std::optional<std::uint16_t> BossKeyWord(const QKeySequence& sequence);
// True when the word can serve as the boss key: a key of the table with Control or Alt, or
// F1..F24 alone. The lobby takes its boss key before any of its windows, so a plain key (or one
// with Shift only) would no longer reach the lobby's text boxes.
[[nodiscard]] bool IsUsableBossKey(std::uint16_t word);
// The X11 key symbol of the word's key (XK_F12, XK_a, XK_Home, ...); 0 when the table does not
// have the key or the word has unknown flag bits.
[[nodiscard]] std::uint32_t BossKeySym(std::uint16_t word);
// The key's name ("F12", "A", "Home"); empty when the table does not have it.
[[nodiscard]] std::string BossKeyName(std::uint16_t word);
// What the hot-key control shows: "Ctrl + F12", or "无" for 0 (UTF-8).
[[nodiscard]] std::string BossKeyText(std::uint16_t word);
// The warning when the key cannot be registered (UTF-8): "无法注册指定的老板键" with the
// "ALT+", "SHIFT+", "CONTROL+" that are set, the key's name and the closing sentence.
[[nodiscard]] std::string BossKeyFailureText(std::uint16_t word);

} // namespace lobbyviews
