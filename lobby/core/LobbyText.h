// The lobby's small text and version functions: code page conversions between the web's UTF-8
// and the lobby's code page 936, form encoding of address values, program versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace lobby
{

// A (name, value) pair of an address's query, as the URL table joins them.
using UrlParam = std::pair<std::string, std::string>;

[[nodiscard]] inline UrlParam MakeUrlParam(std::string name, std::string value)
{
    return {std::move(name), std::move(value)};
}

// UTF-8 (from the web) to code page 936. Bytes that are not UTF-8 and characters code page 936
// lacks become '?'; empty input gives an empty text.
[[nodiscard]] std::string Utf8ToGbk(std::string_view utf8);
// Code page 936 (the lobby's own texts) to UTF-8; bad bytes become U+FFFD.
[[nodiscard]] std::string GbkToUtf8(std::string_view gbk);

// Form encoding of one value: ASCII letters and digits stay, a white-space byte becomes '+',
// every other byte (code page 936 and UTF-8 bytes included) becomes "%XX", upper-case hex.
[[nodiscard]] std::string FormEncode(std::string_view text);
// The same, appended to `out` (no allocation when `out` has room).
void AppendFormEncoded(std::string& out, std::string_view text);

// A decimal number as the C library's atoi reads it: leading blanks, an optional sign, digits
// up to the first other character; no digits read as 0. Wraps at 32 bits.
[[nodiscard]] int ReadDecimal(std::string_view text);

// The packed version of a program (platform::ReadProgramVersion): its "a,b,c,d" with a in the
// lowest byte; 0 when it has none.
[[nodiscard]] std::uint32_t FileVersion(const std::string& programPath);
// The version servers expect: bytes 1, 0, 3, 2 of the packed version as "%d.%d.%d.%d"
// (for "1,0,0,2" that is "0.1.2.0").
[[nodiscard]] std::string VersionText(std::uint32_t packed);
[[nodiscard]] inline std::string VersionTextOf(const std::string& programPath)
{
    return VersionText(FileVersion(programPath));
}
// The version text in its own order, "a.b.c.d" (for "1,0,0,2" that is "1.0.0.2"): the file
// version with its commas as dots, as the lobby's version request sends it.
[[nodiscard]] std::string DottedVersionText(std::uint32_t packed);
[[nodiscard]] inline std::string DottedVersionTextOf(const std::string& programPath)
{
    return DottedVersionText(FileVersion(programPath));
}

} // namespace lobby
