// URL splitting, request building and response-header parsing of the HTTP request engine.
#include "net/sarvik/HttpText.h"

#include <cctype>
#include <charconv>

namespace sarvik
{

namespace
{

// Turns URLs into request parts and response headers into typed fields, working on string views
// without any shared state. SplitHttpUrl checks and splits a URL, and its object and server are in
// the form BuildGetRequest expects. ParseResponseHeader gathers status, length and redirect target
// through the smaller parsers. MakeRedirectUrl joins a Location value with the current HttpUrl
// into a new URL, which it does not check, so that text has to pass through SplitHttpUrl before it
// is used for a request.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Takes an unsigned char so that bytes from 0x80 up stay large and pass; as negative values they
// would fall under the 0x20 test.
bool IsUnsafe(unsigned char c)
{
    return c <= 0x20 || c == 0x7F;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // The casts matter because std::tolower is undefined for negative values other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A trailing '\r' goes too, since GetHeaderValue cuts lines at '\n' alone: " 42 \r" becomes "42".
// The result still points into the caller's text.
std::string_view Trim(std::string_view v)
{
    while (!v.empty() && IsBlank(v.front()))
        v.remove_prefix(1);
    while (!v.empty() && (IsBlank(v.back()) || v.back() == '\r'))
        v.remove_suffix(1);
    return v;
}

} // namespace

std::optional<HttpUrl> SplitHttpUrl(std::string_view url)
{
    for (char c : url)
    {
        if (IsUnsafe(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    const auto colon = url.find("://");
    if (colon == std::string_view::npos)
        return std::nullopt;
    const bool secure = EqualsNoCase(url.substr(0, colon), "https");
    if (!secure && !EqualsNoCase(url.substr(0, colon), "http"))
        return std::nullopt;
    std::string_view rest = url.substr(colon + 3);
    // The server part ends at the first of these characters, so a ':' or '@' further on in the
    // path or query is not mistaken for a port or user information.
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view object = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;

    HttpUrl out;
    out.secure = secure;
    out.port = secure ? 443 : 80;
    const auto portColon = authority.rfind(':');
    if (portColon != std::string_view::npos)
    {
        const std::string_view digits = authority.substr(portColon + 1);
        unsigned port = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // The end-pointer test refuses trailing text such as "80x", and from_chars itself rejects
        // signs and overflow. "host:" fails because a colon must be followed by digits.
        if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || port == 0 ||
            port > 65535)
            return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
        authority = authority.substr(0, portColon);
    }
    // Checked after the port is cut off, so the limit applies to the host alone and ":80" is
    // refused as empty.
    if (authority.empty() || authority.size() > kMaxHostLength)
        return std::nullopt;
    out.server = std::string(authority);

    // The fragment stays with the client; a bare query gets the root path in front.
    if (const auto hash = object.find('#'); hash != std::string_view::npos)
        object = object.substr(0, hash);
    if (object.empty() || object.front() != '/')
    {
        out.object = "/";
        out.object += object;
    }
    else
        out.object = std::string(object);
    return out;
}

bool NamesServer(std::string_view url)
{
    if (url.starts_with("//"))
        return true;
    const auto colon = url.find("://");
    if (colon == std::string_view::npos)
        return false;
    for (char c : url.substr(0, colon))
    {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return colon > 0;
}

// Both arguments are copied in unchanged, so they must be free of line breaks, as the parts from
// SplitHttpUrl are. The closing empty line ends the request.
std::string BuildGetRequest(std::string_view object, std::string_view server)
{
    std::string r;
    // The fixed text takes about 120 characters, so 128 spare bytes avoid a second allocation.
    r.reserve(object.size() + server.size() + 128);
    r += "GET ";
    r += object;
    r += " HTTP/1.1\r\nHost:";
    r += server;
    r += "\r\nAccept:*/*\r\nUser-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
         "Connection:Keep-Alive\r\n\r\n";
    return r;
}

// The first matching line wins when a field is repeated. The returned view points into `header`,
// which must outlive it.
std::optional<std::string_view> GetHeaderValue(std::string_view header, std::string_view name)
{
    // Starting at the first line break skips the status line.
    std::size_t pos = header.find('\n');
    while (pos != std::string_view::npos)
    {
        const std::size_t start = pos + 1;
        std::size_t lineEnd = header.find('\n', start);
        std::string_view line =
            header.substr(start, lineEnd == std::string_view::npos ? header.npos : lineEnd - start);
        // The size test comes first so that the index is valid. The colon must follow the name
        // directly, which also keeps a longer field name from matching.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            EqualsNoCase(line.substr(0, name.size()), name))
            return Trim(line.substr(name.size() + 1));
        pos = lineEnd;
    }
    return std::nullopt;
}

std::optional<int> ParseStatusCode(std::string_view header)
{
    const auto space = header.find(' ');
    // Three characters must follow the space: in "HTTP/1.1 302 Found" it sits at 8, and positions
    // 9 to 11 build 3, 30, 302.
    if (space == std::string_view::npos || header.size() < space + 4)
        return std::nullopt;
    int code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(header[i])))
            return std::nullopt;
        code = code * 10 + (header[i] - '0');
    }
    return code;
}

std::optional<std::int64_t> ParseContentLength(std::string_view value)
{
    value = Trim(value);
    // Eighteen digits stay below the 64-bit signed maximum of about 9.2e18, so the loop cannot
    // overflow.
    if (value.empty() || value.size() > 18)
        return std::nullopt;
    std::int64_t n = 0;
    for (char c : value)
    {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string MakeRedirectUrl(std::string_view location, const HttpUrl& current)
{
    // Must come before NamesServer, which also accepts "//" and would return the text without a
    // scheme.
    if (location.starts_with("//"))
    {
        std::string url = current.secure ? "https:" : "http:";
        url += location;
        return url;
    }
    if (NamesServer(location))
        return std::string(location);
    std::string object;
    if (location.empty())
        object = "/";
    else if (location.front() == '/')
        object = std::string(location);
    else
    {
        // Relative to the folder of the current object.
        std::string_view base = current.object;
        // The query goes first, because a slash inside it is no folder: with object "/a/b?x=/y",
        // location "c" becomes "/a/c". Dot segments such as "../" are kept as they are.
        if (const auto q = base.find('?'); q != std::string_view::npos)
            base = base.substr(0, q);
        const auto slash = base.rfind('/');
        object = std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
        if (object.empty())
            object = "/";
        object += location;
    }
    // The port is written even when it is the default, so a redirect within the server keeps a
    // special port.
    return (current.secure ? "https://" : "http://") + current.server + ":" + std::to_string(current.port) + object;
}

// Fields are independent: a malformed length leaves contentLength empty, just like a missing one,
// and the others are still filled. The location is copied, so the result may outlive `header`.
ParsedHeader ParseResponseHeader(std::string_view header)
{
    ParsedHeader out;
    out.status = ParseStatusCode(header);
    if (const auto len = GetHeaderValue(header, "content-length"))
        out.contentLength = ParseContentLength(*len);
    if (const auto loc = GetHeaderValue(header, "location"))
        out.location = std::string(*loc);
    return out;
}

} // namespace sarvik
