// Links of the props pages: what a "cvgame" link asks for, and whether the page may ask it.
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
        NotOurs,       // another scheme: the page navigates as usual
        UseProp,       // urlid 26: use prop `propId` with `text`
        UsePropOnUser, // urlid 27: use prop `propId` with `text` and `value`
        TooLong,       // the text is over its limit: show TooLongText, navigate nowhere
        Refused,       // malformed, or a link of ours the props page has no business with: navigate nowhere
    };
    Kind kind = Kind::NotOurs;
    DWORD propId = 0; // 1 trumpet (urlid 26), 4 fireworks (urlid 27)
    std::string text; // code page 936
    DWORD value = 0;  // the number "f" of urlid 27
};

// Reads a link of the props page. Ours are "cvgame:" links whose query (after '?', or the whole
// rest when there is none) holds `urlid`, `string` (percent-escaped UTF-8) and, for urlid 27, the
// number `f`: urlid 26 with a string of at most 120 characters uses the trumpet, urlid 27 with at
// most 30 characters and a number uses the fireworks on a user.
[[nodiscard]] PropLinkAction ParsePropLink(std::string_view url);

// True when `pageUrl` has the origin (scheme, host, port) of `openedUrl`, the page the room
// opened: only that page may ask for props. Both must be http or https.
[[nodiscard]] bool IsPropPageOrigin(std::string_view pageUrl, std::string_view openedUrl);

// "您输入的内容过长，请重新输入！" (code page 936).
extern const char* const kPropTextTooLong;

} // namespace room
