// An HTTPS server on a loopback port with the local server's TLS identity, over Boost.Beast.
#pragma once

#include "localserver/web/TlsIdentity.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace localserver
{

// Limits every HTTPS side of the local server applies. Every wait is a deadline for the whole
// step, not a time-out that each byte starts again, so a client that trickles bytes holds no
// more than a connection slot, and that only until the step's deadline.
struct HttpsLimits
{
    std::size_t maxBodyBytes = 64 * 1024;  // larger request bodies are refused (413)
    std::size_t maxHeadBytes = 16 * 1024;  // request line and headers together (431 above)
    std::size_t maxHeaderCount = 100;      // header lines of one request (431 above)
    int handshakeSec = 5;                  // the TLS handshake must end within this
    int headSec = 5;                       // a request head must arrive whole within this
    int bodySec = 10;                      // and its body within this after the head
    int writeSec = 5;                      // an answer must be taken within this
    int keepAliveSec = 1;                  // a kept-alive connection waits this long for the next request
    int drainSec = 2;                      // after a refusal, what the client still sends is dropped this long
    int maxRequestsPerConnection = 100;
    std::size_t maxConnections = 1024;     // open connections at once; more are closed at accept
    int threads = 8;                       // threads that run the connections and the handlers
    bool tcpNoDelay = false;               // send answers without waiting for acknowledgements
};

// One request as the handler sees it.
struct HttpsRequest
{
    std::string method;        // "GET", "POST", ...
    std::string target;        // as sent: path and query
    std::string path;          // the target before '?'
    std::string query;         // after '?', still encoded
    std::vector<std::pair<std::string, std::string>> params; // decoded query pairs, then form pairs
    std::string body;
    std::string remoteAddress; // the client's address
    std::string cookie;        // the Cookie header lines, joined with "; "

    // The first value of `name`, or null.
    [[nodiscard]] const std::string* Param(std::string_view name) const;
};

// The answer a handler fills.
struct HttpsResponse
{
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // more header lines
};

// Answers one request; runs on the host's threads, several at a time. A throw gives a 500.
using HttpsHandler = std::function<void(const HttpsRequest&, HttpsResponse&)>;
// Fills the body of an answer the host makes itself (status already set: 400, 413, 431, 500).
using HttpsRefusalPage = std::function<void(HttpsResponse&)>;

// One HTTPS listener: TLS 1.2 or later with forward-secret AEAD suites only. Start and Stop
// come from one thread. Shared by the web pages and the account service, each on a port of its
// own.
class CHttpsHost
{
public:
    CHttpsHost();
    ~CHttpsHost(); // stops
    CHttpsHost(const CHttpsHost&) = delete;
    CHttpsHost& operator=(const CHttpsHost&) = delete;

    // Listens on address:port (0 picks a free port) with the identity's certificate and key and
    // serves every request with `handler`. False with `error` when the identity does not load
    // or the port cannot be bound.
    [[nodiscard]] bool Start(const TlsIdentity& identity, const std::string& address, std::uint16_t port,
                             const HttpsLimits& limits, HttpsHandler handler, std::string& error,
                             HttpsRefusalPage refusalPage = nullptr);
    // Stops listening, closes every connection and joins the threads. Idempotent.
    void Stop();

    [[nodiscard]] std::uint16_t GetPort() const { return m_port; }
    // "https://<address>:<port>"
    [[nodiscard]] std::string Origin() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl; // the running server, or null
    std::string m_address;        // where it listens
    std::uint16_t m_port = 0;     // the bound port
};

// Decodes "a=1&b=x+y%21" into pairs ('+' is a blank); pairs without '=' get an empty value.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> DecodeQueryPairs(std::string_view text);

} // namespace localserver
