// The private schemes' link rules.
#include "lobby/views/LinkRules.h"

#include "platform/NicknameRule.h"
#include "platform/Text.h"
#include "platform/UrlEscapes.h"

#include <algorithm>
#include <charconv>
#include <strings.h>

namespace lobbyviews
{

namespace
{

// Splits "scheme://host[:port]/..." into its lower-case scheme and host and its port (the
// scheme's default when none is written). False when there is no "://" or no host.
bool SplitOrigin(std::string_view url, std::string& scheme, std::string& host, int& port)
{
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0)
        return false;
    scheme.assign(url.substr(0, sep));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view rest = url.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string_view::npos)
        return false; // user information never names the platform
    const std::size_t colon = rest.rfind(':');
    // Other schemes get -1, which is no real port; IsPlatformPage refuses those schemes anyway.
    port = scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
    // A bracketed IPv6 host holds colons of its own, so it is kept whole; a port behind the
    // bracket then stays part of the host text.
    if (colon != std::string_view::npos && rest.find(']') == std::string_view::npos)
    {
        int value = 0;
        const std::string_view digits = rest.substr(colon + 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size())
            return false;
        port = value;
        rest = rest.substr(0, colon);
    }
    host.assign(rest);
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !host.empty();
}

} // namespace

bool IsPrivateScheme(std::string_view scheme)
{
    // The sizes are compared first because strncasecmp alone would accept a longer scheme that
    // merely begins with the name, and a string_view need not end in a null byte.
    const auto equal = [&](std::string_view name)
    { return scheme.size() == name.size() && strncasecmp(scheme.data(), name.data(), name.size()) == 0; };
    return equal("cvgame") || equal("webgame");
}

bool IsPlatformPage(std::string_view pageUrl, std::string_view origin)
{
    std::string s1, h1, s2, h2;
    int p1 = 0, p2 = 0;
    return SplitOrigin(pageUrl, s1, h1, p1) && SplitOrigin(origin, s2, h2, p2) && s1 == s2 && h1 == h2 &&
           p1 == p2 && (s1 == "http" || s1 == "https");
}

std::optional<long> LinkValue(std::string_view text, std::string_view key)
{
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = at + key.size();
    const std::size_t amp = text.find('&', start);
    if (amp == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = text.substr(start, amp - start);
    // Ten characters at most, a minus sign included. from_chars takes no plus sign or leading
    // blank, and a value too large for long gives nothing too.
    if (digits.empty() || digits.size() > 10)
        return std::nullopt;
    long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::string BackPackSuffix(std::string_view text)
{
    static constexpr std::string_view kKey = "urlid=49";
    const std::size_t at = text.find(kKey);
    const std::size_t activation = text.find("&activation=ok");
    // The last test rejects an empty middle and a marker standing before the key, and keeps the
    // length below from wrapping round.
    if (at == std::string_view::npos || activation == std::string_view::npos || activation <= at + kKey.size())
        return {};
    const std::string_view suffix = text.substr(at + kKey.size(), activation - at - kKey.size());
    // "urlid=49&a=1&activation=ok" gives "&a=1". With "urlid=491&activation=ok" the middle is "1",
    // so a longer number that merely begins with 49 gives an empty result.
    return suffix.front() == '&' ? std::string(suffix) : std::string();
}

std::optional<std::string> LinkNickname(std::string_view text)
{
    static constexpr std::string_view kKey = "szNickname=";
    const std::size_t at = text.find(kKey);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view raw = text.substr(at + kKey.size());
    // Cut before decoding, so that an escaped ampersand stays in the name: "a%26b&x=1" is cut to
    // "a%26b", which decodes to "a&b".
    raw = raw.substr(0, raw.find('&'));
    // The account service's own rule: a name it would not keep is no name.
    const std::optional<std::string> kept = platform::KeptNickname(platform::PercentDecode(raw));
    return kept ? platform::Utf8ToGbk(*kept) : std::nullopt;
}

std::optional<LinkSize> LinkWindowSize(std::string_view text, int screenWidth, int screenHeight)
{
    const auto w = LinkValue(text, "width=");
    const auto h = LinkValue(text, "height=");
    if (!w || !h)
        return std::nullopt;
    // std::clamp needs its bounds in order, so the upper one is never below 100. With a screen of
    // 1920, 5000 becomes 1920 and 20 becomes 100. Clamping as long before the cast keeps a big
    // value from wrapping in int.
    const auto clamp = [](long v, int screen) { return static_cast<int>(std::clamp<long>(v, 100, std::max(100, screen))); };
    return LinkSize{clamp(*w, screenWidth), clamp(*h, screenHeight)};
}

} // namespace lobbyviews
