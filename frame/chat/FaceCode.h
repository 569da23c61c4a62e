// Chat faces inside text: "/:" and two decimal digits below 42 stand for one face picture.
#pragma once

#include <cstddef>
#include <string_view>

namespace TXR
{

inline constexpr int kFaceCount = 42;   // faces 0..41, files 01.gif .. 42.gif
inline constexpr int kFaceCodeLength = 4; // "/:dd"

// The face number of a face code starting at pos, or -1 when the text there is no face code.
// Works on UTF-16 text (lines and bubbles) and on code page 936 bytes alike.
template <typename Char>
[[nodiscard]] constexpr int FaceCodeAt(std::basic_string_view<Char> text, std::size_t pos)
{
    if (pos + kFaceCodeLength > text.size())
        return -1;
    const Char slash = text[pos], colon = text[pos + 1], d1 = text[pos + 2], d2 = text[pos + 3];
    if (slash != Char('/') || colon != Char(':'))
        return -1;
    if (d1 < Char('0') || d1 > Char('9') || d2 < Char('0') || d2 > Char('9'))
        return -1;
    const int value = int(d1 - Char('0')) * 10 + int(d2 - Char('0'));
    return value < kFaceCount ? value : -1;
}

} // namespace TXR
