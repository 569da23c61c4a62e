// The one rule for a player's nickname, kept by every road that sets one: the account service's
// registration and rename, and the lobby's link that takes a stored name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform
{

// Bytes in code page 936; the room's user record holds 31 and a zero.
inline constexpr std::size_t kMinNicknameBytes = 2;
inline constexpr std::size_t kMaxNicknameBytes = 31;

// The words a refused name gets, wherever it was typed.
inline constexpr const char* kNicknameLengthRefusal = "昵称须为2到31个字节（1个汉字占2个字节）。";
inline constexpr const char* kNicknameCharacterRefusal = "昵称含有不能使用的字符，请换用其他字符。";

// The name as kept (UTF-8) from what was typed (UTF-8): the blanks around it, ASCII spaces and
// full-width ones (U+3000, A1A1 in code page 936), are not part of it, and the rest must be 2 to
// 31 bytes in code page 936 without control characters. Nothing when refused; `refusal` then
// holds which of the two words above applies (characters are named first: counting bytes would
// not tell the player what to change).
[[nodiscard]] std::optional<std::string> KeptNickname(std::string_view typed, const char** refusal = nullptr);

} // namespace platform
