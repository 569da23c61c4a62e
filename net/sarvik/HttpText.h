// Pure text work of the HTTP request engine: URLs, the GET request, response-header fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sarvik
{

// A URL split into what a request needs.
struct HttpUrl
{
    std::string server; // host name or dotted address, as given
    std::string object; // path and query, starting with '/'
    std::uint16_t port = 80;
    bool secure = false; // https: TLS on the connection (default port 443)
};

// Longest server name kept as the target host.
inline constexpr std::size_t kMaxHostLength = 255;
// A response header (status line and fields, with the blank line) must fit this many bytes.
inline constexpr std::size_t kMaxHeaderBytes = 1023;
// Longest Location value a redirect may carry.
inline constexpr std::size_t kMaxLocationLength = 1023;

// Splits "http://server[:port][/object]" or the same with "https". The scheme is matched without
// regard to case. Refuses (nullopt) other schemes, an empty or over-long server, user
// information, a port outside 1..65535, and any space or control character, which would
// change the request text.
[[nodiscard]] std::optional<HttpUrl> SplitHttpUrl(std::string_view url);

// True when `url` names a scheme or a server (an absolute or scheme-relative URL).
[[nodiscard]] bool NamesServer(std::string_view url);

// The GET request sent for `object` on `server`.
[[nodiscard]] std::string BuildGetRequest(std::string_view object, std::string_view server);

// Finds the header field `name` (any case) at the start of a line after the status line and
// returns its value with the surrounding blanks removed and its case kept; nullopt when absent.
[[nodiscard]] std::optional<std::string_view> GetHeaderValue(std::string_view header, std::string_view name);

// The status code: the three digits after the first space; nullopt when they are not digits.
[[nodiscard]] std::optional<int> ParseStatusCode(std::string_view header);

// Content-Length as a decimal number of at most 18 digits with optional blanks around it;
// nullopt when it is not one.
[[nodiscard]] std::optional<std::int64_t> ParseContentLength(std::string_view value);

// The URL a redirect leads to: an absolute Location as it stands, a scheme-relative one with
// the current scheme in front, an empty one the current server's root, and a relative one
// resolved against the current object and made absolute as "<scheme>://server:port/...".
[[nodiscard]] std::string MakeRedirectUrl(std::string_view location, const HttpUrl& current);

// Everything parsed from one response header, for the fuzz target and for callers that want
// the whole picture at once.
struct ParsedHeader
{
    std::optional<int> status;
    std::optional<std::int64_t> contentLength;
    std::optional<std::string> location;
};
[[nodiscard]] ParsedHeader ParseResponseHeader(std::string_view header);

} // namespace sarvik
