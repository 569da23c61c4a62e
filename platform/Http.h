// A small HTTP client layer: GET into memory or streamed into a caller's sink, and form POSTs
// (over libcurl).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

// Why a request did not end with a complete body. Each value has a name (HttpErrorName).
enum class HttpError
{
    None,             // complete: status below 400 (or any status when failOnErrorStatus is off)
    BadUrl,           // malformed URL, or a scheme other than http/https (also when a redirect leads there)
    Resolve,          // the host (or the proxy host) was not found
    Connect,          // no connection to the server or proxy, or the connect time-out passed
    Timeout,          // no byte arrived within stallTimeout, or the total time-out passed
    TooManyRedirects, // more redirects than maxRedirects
    Status,           // the final status is 400 or more; no body was handed on
    TooLarge,         // the body is (or announces to be) larger than maxBodyBytes
    CutShort,         // the body ended before its Content-Length or last chunk
    Receive,          // the connection failed or was reset while sending or receiving, or no reply
    Tls,              // TLS handshake or certificate failure
    Protocol,         // the server's reply is not valid HTTP
    Cancelled,        // IHttpSink::IsCancelled returned true
    SinkFailed,       // IHttpSink::OnHead or OnBody refused the response
    Other,            // anything else; the message says what
};

// A stable English name for logs, such as "CutShort".
[[nodiscard]] const char* HttpErrorName(HttpError error);

struct HttpHeader
{
    std::string name;  // as the server spelt it
    std::string value; // without surrounding blanks
};

// The status line and headers of the final response (after redirects).
struct HttpHead
{
    long status = 0;                            // 0 when no response arrived
    std::vector<HttpHeader> headers;            // in the order received
    std::optional<std::uint64_t> contentLength; // from Content-Length; none when absent or chunked
    std::string effectiveUrl;                   // the URL that answered (after redirects)

    // The first header of this name, compared ignoring case; null when absent.
    [[nodiscard]] const std::string* Find(std::string_view name) const;
};

// Which proxy a request goes through.
enum class ProxyMode
{
    Environment, // http_proxy, https_proxy, all_proxy and no_proxy of the environment
    None,        // always direct
    Explicit,    // HttpOptions::proxy ("http://host:port", "socks5h://host:port")
};

struct HttpOptions
{
    std::chrono::milliseconds connectTimeout{30000}; // for name lookup and connect (proxy included)
    std::chrono::milliseconds stallTimeout{30000};   // give up when no byte arrives for this long; 0: off
    std::chrono::milliseconds totalTimeout{0};       // the whole request; 0: no limit
    int maxRedirects = 5;                            // redirects followed; one more fails the request
    std::uint64_t maxBodyBytes = 64u << 20;          // body cap; 0: no cap
    bool failOnErrorStatus = true;                   // status 400 or more is HttpError::Status
    ProxyMode proxyMode = ProxyMode::Environment;    // where the proxy comes from
    std::string proxy;                               // used with ProxyMode::Explicit
    std::string userAgent;                           // empty: none sent
    std::vector<std::string> headers;                // extra request lines, "Name: value"
    // https servers are trusted when the system's CAs vouch for them, or when their key's
    // SHA-256 is this pin (64 hexadecimal characters; see platform/TlsTrust.h). Empty: CAs only.
    // Either way the server's name must match its certificate.
    std::string pinSha256;
};

// Receives a streamed response. All calls come on the thread that called HttpGetStream, in the
// order OnHead, then OnBody/OnProgress per block; IsCancelled is asked before each block and
// at least about once a second while waiting. The sink is borrowed for the call only.
class IHttpSink
{
public:
    virtual ~IHttpSink() = default;
    // Once, before the first body byte (also for an empty body). False ends the request with
    // HttpError::SinkFailed. Not called for a status refused by failOnErrorStatus.
    virtual bool OnHead(const HttpHead& head)
    {
        (void)head;
        return true;
    }
    // A block of the body. False ends the request with HttpError::SinkFailed.
    virtual bool OnBody(std::span<const std::uint8_t> block) = 0;
    // After each block: bytes received so far and the announced length, if any.
    virtual void OnProgress(std::uint64_t received, std::optional<std::uint64_t> total)
    {
        (void)received;
        (void)total;
    }
    // True ends the request with HttpError::Cancelled.
    virtual bool IsCancelled() { return false; }
};

// The outcome of a request.
struct HttpResult
{
    HttpError error = HttpError::Other; // None on success
    std::string message;                // what went wrong, for logs; empty on success
    HttpHead head;                      // what is known of the final response
    std::uint64_t received = 0;         // body bytes received

    [[nodiscard]] bool Ok() const { return error == HttpError::None; }
};

// A request whose body was collected in memory.
struct HttpResponse : HttpResult
{
    std::string body; // the body; empty on failure
};

// Any thread; blocks until done. GETs `url` and returns the body in memory (capped by
// options.maxBodyBytes). Only http and https URLs are fetched.
[[nodiscard]] HttpResponse HttpGet(const std::string& url, const HttpOptions& options = {});

// Any thread; blocks until done. GETs `url` and hands the body to `sink` as it arrives.
[[nodiscard]] HttpResult HttpGetStream(const std::string& url, IHttpSink& sink,
                                       const HttpOptions& options = {});

// Any thread; blocks until done. POSTs `body` with the Content-Type `contentType` (empty:
// "application/x-www-form-urlencoded") and returns the answer's body in memory. A redirect is
// followed with a GET, as browsers do after a form.
[[nodiscard]] HttpResponse HttpPost(const std::string& url, std::string_view body, std::string_view contentType,
                                    const HttpOptions& options = {});

// As HttpPost, given up when `cancelled` returns true: it is asked on the calling thread before
// each block and at least about once a second while the request waits (for the connection, the
// TLS handshake or the answer); the request then ends with HttpError::Cancelled.
[[nodiscard]] HttpResponse HttpPost(const std::string& url, std::string_view body, std::string_view contentType,
                                    const HttpOptions& options, const std::function<bool()>& cancelled);

} // namespace platform
