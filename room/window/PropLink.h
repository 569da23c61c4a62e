// Links of the props pages: what a "cvgame" link asks for, the bracketed emotion numbers of a
// trumpet text, and whether the page may ask it.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <string_view>

namespace room
{

// What a link of the props page asks the room to do.
struct PropLinkAction
{
    enum class Kind
    {
        NotOurs,       // another scheme (the comparison is exact: "CVGAME" is not ours)
        UseProp,       // urlid 26: use prop `propId` with `text`
        UsePropOnUser, // urlid 27: use prop `propId` with `text` and `value`
        TooLong,       // the text is over its limit: show kPropTextTooLong, navigate nowhere
        Refused,       // the text is not UTF-8 or holds a character code page 936 lacks
        Nothing,       // ours, with no urlid or another one: nothing to do
    };
    Kind kind = Kind::NotOurs;
    DWORD propId = 0; // 1 trumpet (urlid 26), 4 fireworks (urlid 27)
    std::string text; // code page 936
    DWORD value = 0;  // the number "f" of urlid 27
};

// Reads a link of the props page. Ours are "cvgame:" links whose query (the text after '?', or
// after "//" when there is none) is split at '&' into exact keys: `urlid`, `string` and, for
// urlid 27, `f`. A missing key is empty; values are percent-decoded UTF-8 and converted to code
// page 936; numbers are read as far as they are digits (none gives 0). urlid 26: the text with
// its bracketed numbers converted must be shorter than 121 bytes; urlid 27: shorter than 31.
[[nodiscard]] PropLinkAction ParsePropLink(std::string_view url);

// The trumpet's emotion numbers: every "[ 7 ]" (digits with optional blanks inside square
// brackets) becomes "/:7". Other text stays as it is.
[[nodiscard]] std::string ConvertBracketNumbers(std::string_view text);

// True when `pageUrl` has the origin (scheme, host, port) of `originUrl`, the platform's own
// address: only its pages may ask for props. Both must be http or https.
[[nodiscard]] bool IsPropPageOrigin(std::string_view pageUrl, std::string_view originUrl);

// "您输入的内容过长，请重新输入！" (code page 936).
extern const char* const kPropTextTooLong;

} // namespace room
