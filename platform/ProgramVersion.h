// The version of a program. Linux programs carry no version resource: the build writes the
// text "a,b,c,d" into "<program>.version" beside each program that has one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform
{

// Parses "a,b,c,d": four decimal numbers 0..255 separated by commas, each with optional blanks
// around it (a line break may end the text). Packed with the first number in the lowest byte:
// a | b << 8 | c << 16 | d << 24. Nothing for any other text.
[[nodiscard]] std::optional<std::uint32_t> ParseProgramVersion(std::string_view text);

// Any thread. The packed version in "<programPath>.version" (the path as given, a link not
// followed); 0 when the file is missing, unreadable, larger than 64 bytes or malformed.
[[nodiscard]] std::uint32_t ReadProgramVersion(const std::string& programPath);

} // namespace platform
