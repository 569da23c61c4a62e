// Links of the props pages.
#include "room/window/PropLink.h"

#include "platform/Text.h"
#include "platform/UrlEscapes.h"

#include <cctype>

namespace room
{

// Turns a link of the props page into a PropLinkAction, and separately tells whether two addresses
// share an origin. ParsePropLink cuts out the query, picks raw values by key, decodes them,
// converts the text to code page 936 and measures it last; only the trumpet's text passes through
// ConvertBracketNumbers on the way. IsPropPageOrigin compares what ReadOrigin has brought to one
// form. Nothing is kept between calls.
const char* const kPropTextTooLong =
    "\xC4\xFA\xCA\xE4\xC8\xEB\xB5\xC4\xC4\xDA\xC8\xDD\xB9\xFD\xB3\xA4\xA3\xAC\xC7\xEB\xD6\xD8\xD0\xC2\xCA\xE4"
    "\xC8\xEB\xA3\xA1";

namespace
{

constexpr DWORD kTrumpetUrlId = 26;
constexpr DWORD kFireworksUrlId = 27;
constexpr std::size_t kTrumpetBytes = 121;  // texts must be shorter
constexpr std::size_t kFireworksBytes = 31; // likewise

// The value of `key` among the '&'-separated items (the raw, still escaped text); empty when the
// key is missing.
std::string_view ValueOf(std::string_view query, std::string_view key)
{
    while (!query.empty())
    {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const std::size_t eq = item.find('=');
        // Without '=' the whole item is the key, so a bare "urlid" matches with an empty value.
        // The first match wins: "f=1&f=2" gives "1".
        if (item.substr(0, eq) == key)
            return eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

DWORD Number(std::string_view text)
{
    unsigned long long n = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            break;
        n = n * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so the 64-bit sum cannot overflow however long the text is;
        // "4294967296" gives 0xFFFFFFFF.
        if (n > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;
    }
    return static_cast<DWORD>(n);
}

} // namespace

// The pattern "\\[\\s*(\\d+)\\s*\\]", matched left to right by hand (the library's regular
// expressions are slow to build and large for this one pattern).
std::string ConvertBracketNumbers(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == '[')
        {
            std::size_t j = i + 1;
            while (j < text.size() && blank(text[j]))
                ++j;
            const std::size_t digitsBegin = j;
            while (j < text.size() && digit(text[j]))
                ++j;
            const std::size_t digitsEnd = j;
            while (j < text.size() && blank(text[j]))
                ++j;
            // When the pattern fails, only the '[' is copied and the search resumes right behind
            // it, so "[[7]" becomes "[/:7".
            if (digitsEnd > digitsBegin && j < text.size() && text[j] == ']')
            {
                out += "/:";
                // The digits are copied as text, not read as a number: "[007]" becomes "/:007".
                out.append(text.substr(digitsBegin, digitsEnd - digitsBegin));
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

PropLinkAction ParsePropLink(std::string_view url)
{
    PropLinkAction a;
    constexpr std::string_view kScheme = "cvgame:";
    if (url.substr(0, kScheme.size()) != kScheme)
        return a; // NotOurs
    std::string_view rest = url.substr(kScheme.size());
    const std::size_t hash = rest.find('#');
    // The fragment goes first, so a '?' behind '#' does not start the query. Without '#' the
    // length is npos and the whole rest stays.
    rest = rest.substr(0, hash);
    if (const std::size_t q = rest.find('?'); q != std::string_view::npos)
        rest = rest.substr(q + 1);
    else if (rest.substr(0, 2) == "//")
        rest = rest.substr(2);

    // From here the link is ours, and a return that sets no other kind means there is nothing to
    // do.
    a.kind = PropLinkAction::Kind::Nothing;
    // Decoding comes after the split, so an escaped '&' stays inside its value: "string=a%26b"
    // gives "a&b".
    const DWORD urlId = Number(platform::PercentDecode(ValueOf(rest, "urlid")));
    if (urlId != kTrumpetUrlId && urlId != kFireworksUrlId)
        return a;
    // The page sends UTF-8 (the web engine escapes everything that is not ASCII).
    const std::string utf8 = platform::PercentDecode(ValueOf(rest, "string"));
    // A decoded "%00" would cut the text short for a reader that stops at NUL.
    if (utf8.find('\0') != std::string::npos)
    {
        a.kind = PropLinkAction::Kind::Refused;
        return a;
    }
    // The emotion numbers are converted before the code page: a bracket may be the second byte
    // of a code page 936 character, never of a UTF-8 one.
    const auto gbk = platform::Utf8ToGbk(urlId == kTrumpetUrlId ? ConvertBracketNumbers(utf8) : utf8);
    if (!gbk)
    {
        a.kind = PropLinkAction::Kind::Refused;
        return a;
    }
    // The limit counts bytes after both conversions: 120 pass for the trumpet and 30 for the
    // fireworks, which is 15 two-byte characters. "[ 7 ]" counts as three bytes.
    if (gbk->size() >= (urlId == kTrumpetUrlId ? kTrumpetBytes : kFireworksBytes))
    {
        a.kind = PropLinkAction::Kind::TooLong;
        return a;
    }
    a.text = *gbk;
    if (urlId == kTrumpetUrlId)
    {
        a.kind = PropLinkAction::Kind::UseProp;
        a.propId = 1;
    }
    else
    {
        a.kind = PropLinkAction::Kind::UsePropOnUser;
        a.propId = 4;
        a.value = Number(platform::PercentDecode(ValueOf(rest, "f")));
    }
    return a;
}

namespace
{

// Scheme and host are kept in lower case and the port is filled in when the address has none, so
// plain equality is enough to compare two origins.
struct Origin
{
    std::string scheme, host;
    int port = 0;
};

// scheme://[user@]host[:port]/... of an http or https address; false for anything else.
bool ReadOrigin(std::string_view url, Origin& o)
{
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos)
        return false;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char c : url.substr(0, colon))
        o.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (o.scheme != "http" && o.scheme != "https")
        return false;
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    o.port = o.scheme == "https" ? 443 : 80;
    // Colons inside the brackets of an IPv6 address are not the port's: "[::1]:8080" has port
    // 8080, "[::1]" keeps the default.
    const std::size_t close = authority.rfind(']');
    const std::size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos && (close == std::string_view::npos || portColon > close))
    {
        host = authority.substr(0, portColon);
        const std::string_view port = authority.substr(portColon + 1);
        if (!port.empty())
        {
            if (port.size() > 5)
                return false;
            int p = 0;
            for (char c : port)
            {
                if (c < '0' || c > '9')
                    return false;
                p = p * 10 + (c - '0');
            }
            if (p > 65535)
                return false;
            o.port = p;
        }
    }
    if (host.empty())
        return false;
    for (char c : host)
        o.host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
}

} // namespace

bool IsPropPageOrigin(std::string_view pageUrl, std::string_view originUrl)
{
    Origin page, origin;
    // An address that cannot be read matches nothing, not even another unreadable one.
    if (!ReadOrigin(pageUrl, page) || !ReadOrigin(originUrl, origin))
        return false;
    return page.scheme == origin.scheme && page.host == origin.host && page.port == origin.port;
}

} // namespace room
