// Code page 936 (GBK with the euro sign at 0x80) text: conversion to and from UTF-8 and UTF-16, and cutting on character boundaries;
// prefixes compared without case; chat text with its angle brackets escaped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform
{

// How a conversion treats bytes it cannot read or characters the target cannot hold.
enum class Conversion
{
    Strict, // refuse the whole text (the result is empty)
    Lossy,  // replace each bad spot (U+FFFD in Unicode targets, '?' in GBK) and go on
};

// Code page 936 bytes to UTF-8. Strict: nothing when the bytes are not valid GBK.
[[nodiscard]] std::optional<std::string> GbkToUtf8(std::string_view gbk,
                                                   Conversion mode = Conversion::Strict);
// UTF-8 to code page 936. Strict: nothing when the input is not UTF-8 or holds a character GBK lacks.
[[nodiscard]] std::optional<std::string> Utf8ToGbk(std::string_view utf8,
                                                   Conversion mode = Conversion::Strict);
// Code page 936 bytes to UTF-16.
[[nodiscard]] std::optional<std::u16string> GbkToUtf16(std::string_view gbk,
                                                       Conversion mode = Conversion::Strict);
// UTF-16 to code page 936 (unpaired surrogates are invalid input).
[[nodiscard]] std::optional<std::string> Utf16ToGbk(std::u16string_view utf16,
                                                    Conversion mode = Conversion::Strict);
// UTF-8 and UTF-16 between each other.
[[nodiscard]] std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8,
                                                        Conversion mode = Conversion::Strict);
[[nodiscard]] std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16,
                                                     Conversion mode = Conversion::Strict);

// True for a byte that starts a two-byte GBK character (0x81 to 0xFE).
[[nodiscard]] constexpr bool IsGbkLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}
// True for a byte that may follow a lead byte (0x40 to 0xFE except 0x7F).
[[nodiscard]] constexpr bool IsGbkTrailByte(unsigned char c)
{
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// The largest length of at most `maxBytes` that ends on a character boundary of `gbk`, so
// that no two-byte character is split. A lead byte without its trail counts as one byte.
[[nodiscard]] std::size_t GbkCutLength(std::string_view gbk, std::size_t maxBytes);
// `gbk` cut to at most `maxBytes` on a character boundary.
[[nodiscard]] inline std::string_view GbkCut(std::string_view gbk, std::size_t maxBytes)
{
    return gbk.substr(0, GbkCutLength(gbk, maxBytes));
}
// The number of characters (one- or two-byte) in `gbk`.
[[nodiscard]] std::size_t GbkCharCount(std::string_view gbk);
// True when `gbk` is valid code page 936 text.
[[nodiscard]] bool IsValidGbk(std::string_view gbk);

// True when `text` starts with `lowerPrefix` (lower case), the ASCII letters of `text` compared
// without case ("HTTPS://a" starts with "https://"). Bytes of 0x80 and above match only
// themselves.
[[nodiscard]] constexpr bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix)
{
    if (text.size() < lowerPrefix.size())
        return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i])
            return false;
    }
    return true;
}

// `text` with '<' and '>' as "&lt;" and "&gt;" and every other byte as it is: chat text as it
// is sent, so that it cannot open a tag in the peer's chat view.
[[nodiscard]] std::string EscapeAngles(std::string_view text);

} // namespace platform
