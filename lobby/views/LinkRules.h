// How the lobby reads the links of its private schemes ("cvgame", "webgame"): values by key,
// the back-pack suffix, the nickname and window sizes. No windows here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lobbyviews
{

// True for "cvgame" and "webgame", in any letter case.
[[nodiscard]] bool IsPrivateScheme(std::string_view scheme);

// True when `pageUrl` has the scheme, host and port of `origin` ("https://host:port", the URL
// table's entry 0). Links of the private schemes act only on pages of that origin.
[[nodiscard]] bool IsPlatformPage(std::string_view pageUrl, std::string_view origin);

// The decimal value between `key` and the next "&" of `text`; nothing when the key is missing,
// has no "&" behind it or the text between is not a number (at most nine digits, sign allowed).
[[nodiscard]] std::optional<long> LinkValue(std::string_view text, std::string_view key);

// The text between "urlid=49" and "&activation=ok" when it is not empty and starts with "&";
// else "".
[[nodiscard]] std::string BackPackSuffix(std::string_view text);

// The nickname of a "szNickname=" link: the text up to the next "&" (or the end),
// percent-decoded, kept by the nickname rule (platform/NicknameRule.h) and converted from UTF-8
// to code page 936; nothing for a name the rule refuses.
[[nodiscard]] std::optional<std::string> LinkNickname(std::string_view text);

// The "width=" and "height=" values of a link, each clamped to 100 .. the screen's; nothing
// unless both carry a value.
struct LinkSize
{
    int width = 0;
    int height = 0;
};
[[nodiscard]] std::optional<LinkSize> LinkWindowSize(std::string_view text, int screenWidth, int screenHeight);

} // namespace lobbyviews
