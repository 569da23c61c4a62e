// A scriptable HTTP/1.1 server on 127.0.0.1 for tests: canned responses per path, recorded requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testkit
{

// One request as the server received it.
struct HttpRequestRecord
{
    std::string method;                                       // "GET"
    std::string target;                                       // "/path?query" as sent
    std::string version;                                      // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; // in order, values trimmed
    std::string body;                                         // by Content-Length, if any
    std::string raw;                                          // the request line and headers as sent

    // The first header of this name (ignoring case), or "" when absent.
    [[nodiscard]] std::string Header(const std::string& name) const;
    [[nodiscard]] bool HasHeader(const std::string& name) const;
};

// How a response ends after its body (or the part of it given by cutAfter).
enum class HttpEnding
{
    Normal, // the whole body, then the connection is closed
    Close,  // after cutAfter body bytes the connection is closed (a FIN)
    Reset,  // after cutAfter body bytes the connection is reset (an RST)
    Hang,   // after cutAfter body bytes nothing more is sent until the server stops
};

// How the body's length is told.
enum class HttpFraming
{
    ContentLength, // a Content-Length header (the body size, or declaredLength)
    None,          // no length: the body ends when the connection closes
    Chunked,       // Transfer-Encoding: chunked, one chunk per piece
};

// A canned response. The defaults give "200 OK" with a Content-Length and the body.
struct HttpRoute
{
    int status = 200;                                         // status code
    std::string reason;                                       // empty: a standard reason phrase
    std::vector<std::pair<std::string, std::string>> headers; // extra headers, in order
    std::string body;                                         // bytes of the body
    HttpFraming framing = HttpFraming::ContentLength;         // how the length is told
    long long declaredLength = -1;                            // Content-Length sent; -1: body size
    std::size_t pieceSize = 0;               // send the body in pieces of this size; 0: whole
    std::chrono::milliseconds pieceDelay{0}; // pause before each piece (slow bodies)
    std::chrono::milliseconds headDelay{0};  // pause before the status line
    HttpEnding ending = HttpEnding::Normal;  // what happens after the body
    std::size_t cutAfter = 0;                // body bytes sent before Close/Reset/Hang
    std::string raw;                         // when set: sent as the whole response as is

    // A redirect with this status and Location.
    static HttpRoute Redirect(std::string location, int status = 302);
    // A response with this status and a short text body.
    static HttpRoute Status(int status, std::string body = {});
    // A body of `size` bytes with a repeating pattern (byte i is i % 251).
    static HttpRoute Pattern(std::size_t size);
    // The pattern body that Pattern(size) sends.
    static std::string PatternBytes(std::size_t size);
};

// Serves canned routes on 127.0.0.1 at a random port. One thread accepts, one thread per
// connection answers one request and closes the connection. Stop (or the destructor) ends all
// of them, including slow or hanging responses, and joins every thread. Every wait inside is
// bounded. Routes may be changed from the test thread at any time.
class LoopbackHttpServer
{
public:
    using Handler = std::function<HttpRoute(const HttpRequestRecord&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Binds a random loopback port and starts serving; false (with errno-based reason in
    // Error()) when the socket cannot be made.
    [[nodiscard]] bool Start();
    // Ends every connection and joins every thread. Idempotent.
    void Stop();

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path` (which starts with '/').
    [[nodiscard]] std::string Url(const std::string& path) const;
    [[nodiscard]] const std::string& Error() const { return m_error; }

    // Serves `route` for this exact target ("/a?b=1"); a target with a query that has no route
    // of its own falls back to the route of its path.
    void SetRoute(const std::string& path, HttpRoute route);
    // Computes the response from the request; a route set for the path wins over it.
    void SetHandler(Handler handler);
    // Served when no route or handler matches (default: 404 with a short body).
    void SetFallback(HttpRoute route);

    // The requests received so far, in order of arrival.
    [[nodiscard]] std::vector<HttpRequestRecord> Requests() const;
    [[nodiscard]] std::size_t RequestCount() const;
    // Waits at most `bound` until at least `count` requests have arrived.
    [[nodiscard]] bool WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const;
    // Connections that have ended (answered, cut or failed), for tests that check a client hung up.
    [[nodiscard]] bool WaitForClosedConnections(std::size_t count, std::chrono::milliseconds bound) const;

private:
    void AcceptLoop();
    void Serve(int fd);
    HttpRoute Pick(const HttpRequestRecord& request);
    bool Pause(std::chrono::milliseconds delay) const; // false when stopping
    bool SendAll(int fd, const char* data, std::size_t size) const;

    int m_listenFd = -1;                       // listening socket
    int m_stopFd = -1;                         // eventfd that wakes every wait on Stop
    std::uint16_t m_port = 0;                  // bound port
    std::string m_error;                       // why Start failed
    std::thread m_acceptThread;                // runs AcceptLoop
    mutable std::mutex m_mutex;                // guards everything below
    mutable std::condition_variable m_changed; // signalled on each request and closed connection
    std::map<std::string, HttpRoute> m_routes; // by target
    Handler m_handler;                         // dynamic responses, or empty
    HttpRoute m_fallback;                      // when nothing matches
    std::vector<HttpRequestRecord> m_requests; // received so far
    std::size_t m_closed = 0;                  // connections ended
    std::list<std::thread> m_connections;      // one per accepted connection
    bool m_stopping = false;                   // Stop has begun
};

} // namespace testkit
