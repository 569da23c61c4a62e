// The scriptable loopback HTTP server for tests.
#include "testkit/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit
{
namespace
{

// Applies while the blank line has not been found; a longer head gets the connection reset.
constexpr std::size_t kMaxHead = 64 * 1024;              // request line and headers
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;        // request body
// SendAll uses the same value as its longest wait for the client to take more bytes; there it
// starts anew at each wait.
constexpr auto kRequestBound = std::chrono::seconds(10); // to receive one request
constexpr auto kHangBound = std::chrono::seconds(60);    // a hanging response, unless stopped first

// Changes ASCII letters only, whatever the locale is; other bytes pass through unchanged.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// Carriage returns are stripped at the end only: " gzip \r" becomes "gzip". A text of blanks and
// tabs gives an empty string.
std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Codes without an entry still get a phrase, so a route with 418 and no reason of its own sends
// "418 Status".
const char* ReasonFor(int status)
{
    switch (status)
    {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// Names match without regard to case, and the first of several equal headers wins. A missing
// header and an empty value both give an empty string; HasHeader tells them apart.
std::string HttpRequestRecord::Header(const std::string& name) const
{
    const std::string want = Lower(name);
    for (const auto& [n, v] : headers)
        if (Lower(n) == want)
            return v;
    return {};
}

bool HttpRequestRecord::HasHeader(const std::string& name) const
{
    const std::string want = Lower(name);
    for (const auto& h : headers)
        if (Lower(h.first) == want)
            return true;
    return false;
}

HttpRoute HttpRoute::Redirect(std::string location, int status)
{
    HttpRoute r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    r.body = "moved";
    return r;
}

HttpRoute HttpRoute::Status(int status, std::string body)
{
    HttpRoute r;
    r.status = status;
    // An empty body is replaced by the reason phrase, so Status(503, "") sends "Service
    // Unavailable" as its body.
    r.body = body.empty() ? std::string(ReasonFor(status)) : std::move(body);
    return r;
}

// The period of 251 does not divide the usual power-of-two block sizes, so a lost, repeated or
// swapped block shows up: byte 4096 is 80, not 0.
std::string HttpRoute::PatternBytes(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(i % 251);
    return s;
}

HttpRoute HttpRoute::Pattern(std::size_t size)
{
    HttpRoute r;
    r.body = PatternBytes(size);
    return r;
}

LoopbackHttpServer::LoopbackHttpServer()
{
    m_fallback = HttpRoute::Status(404, "no route");
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    Stop();
}

// Returns true at once when already listening. After a failure both descriptors are -1 again, so
// another attempt is possible, and after Stop the server can be started anew with its routes and
// records kept.
bool LoopbackHttpServer::Start()
{
    if (m_listenFd >= 0)
        return true;
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads the choice back for Url.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (m_stopFd < 0 || m_listenFd < 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    {
        // The text is built before the close calls, which could overwrite errno.
        m_error = std::string("cannot listen on loopback: ") + std::strerror(errno);
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        if (m_stopFd >= 0)
            ::close(m_stopFd);
        m_listenFd = m_stopFd = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_stopping = false;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order matters: wake everything, join the accept thread so that no connection can be added,
// join the connections, and close the descriptors they poll last. A running handler is waited for,
// and a handler must not call Stop, since its own thread would be joined.
void LoopbackHttpServer::Stop()
{
    if (m_listenFd < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The eventfd is never read back, so it stays readable and ends the polls of all threads,
    // including those that begin later.
    const std::uint64_t one = 1;
    (void)!::write(m_stopFd, &one, sizeof(one));
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        // The list is moved out so that the joins run without the lock, which the connection
        // threads need in order to finish.
        connections.swap(m_connections);
    }
    for (auto& t : connections)
        t.join();
    ::close(m_listenFd);
    ::close(m_stopFd);
    m_listenFd = m_stopFd = -1;
}

std::string LoopbackHttpServer::Url(const std::string& path) const
{
    // The path is appended as it is, so it must bring its own leading slash.
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// The key may include a query; Pick tries the full target first. A request already picked keeps
// its own copy of the old route.
void LoopbackHttpServer::SetRoute(const std::string& path, HttpRoute route)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(route);
}

void LoopbackHttpServer::SetHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void LoopbackHttpServer::SetFallback(HttpRoute route)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(route);
}

std::vector<HttpRequestRecord> LoopbackHttpServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t LoopbackHttpServer::RequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

// Counts requests since construction and returns false on timeout. A request counts once it is
// read, so its response may still be under way.
bool LoopbackHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds bound) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] { return m_requests.size() >= count; });
}

// Counts connections the server has finished with, including those that ended before a full
// request came in.
bool LoopbackHttpServer::WaitForClosedConnections(std::size_t count, std::chrono::milliseconds bound) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] { return m_closed >= count; });
}

void LoopbackHttpServer::AcceptLoop()
{
    for (;;)
    {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // A client may be gone before it is accepted; the loop simply waits for the next one.
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        if (m_stopping)
        {
            ::close(fd);
            return;
        }
        // The thread is added under the lock that Stop takes for its swap. Finished threads stay
        // in the list until Stop joins them.
        m_connections.emplace_back([this, fd] { Serve(fd); });
    }
}

// Sleeps by polling the stop descriptor: a timeout means the full delay passed and gives true,
// while a stop ends the wait early and gives false.
bool LoopbackHttpServer::Pause(std::chrono::milliseconds delay) const
{
    if (delay.count() <= 0)
        return true;
    pollfd p{m_stopFd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(delay.count())) == 0;
}

// Returns false when the server stops, the link fails or the client takes nothing for 10 seconds.
// Part of the data may have been sent by then.
bool LoopbackHttpServer::SendAll(int fd, const char* data, std::size_t size) const
{
    while (size)
    {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(std::chrono::milliseconds(kRequestBound).count())) <= 0 ||
            fds[1].revents)
            return false;
        // MSG_NOSIGNAL turns a write to a closed link into an error instead of a SIGPIPE that
        // would end the test process. MSG_DONTWAIT keeps the wait in poll, where a stop is
        // noticed.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
        {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A route for the full target wins, then one for the target without its query, then the handler,
// then the fallback. "/a?x=1" looks for "/a?x=1" and then "/a".
HttpRoute LoopbackHttpServer::Pick(const HttpRequestRecord& request)
{
    std::unique_lock lock(m_mutex);
    auto it = m_routes.find(request.target);
    if (it == m_routes.end())
        it = m_routes.find(request.target.substr(0, request.target.find('?')));
    if (it != m_routes.end())
        return it->second;
    if (!m_handler)
        return m_fallback;
    // The handler runs on a copy without the lock, so it may call SetRoute or Requests itself. Two
    // connections can be inside it at the same time.
    Handler handler = m_handler;
    lock.unlock();
    return handler(request);
}

// Runs on the connection's own thread and owns fd. Each return goes through finish, which closes
// the socket and counts the connection.
void LoopbackHttpServer::Serve(int fd)
{
    auto finish = [&](bool reset)
    {
        // Lingering with a zero timeout makes close send a reset and drop unsent data; otherwise
        // the client sees an orderly end.
        if (reset)
        {
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        }
        else
            ::shutdown(fd, SHUT_WR);
        ::close(fd);
        // Counted after the close, so a test woken by WaitForClosedConnections knows the socket is
        // already closed.
        std::lock_guard lock(m_mutex);
        ++m_closed;
        m_changed.notify_all();
    };

    // Read the request head, then a body by Content-Length, all within one bound.
    const auto deadline = std::chrono::steady_clock::now() + kRequestBound;
    std::string in;
    std::size_t headEnd = std::string::npos;
    std::size_t want = 0;
    for (;;)
    {
        if (headEnd == std::string::npos)
        {
            headEnd = in.find("\r\n\r\n");
            if (headEnd != std::string::npos)
            {
                const std::string lower = Lower(in.substr(0, headEnd));
                // The leading line break ties the match to the start of a header line, so
                // "x-content-length:" is not taken. The 17 added below is the length of this
                // search text. Without the header the request counts as having no body.
                const auto cl = lower.find("\r\ncontent-length:");
                std::size_t body = 0;
                if (cl != std::string::npos)
                    body = std::strtoull(lower.c_str() + cl + 17, nullptr, 10);
                if (body > kMaxBody)
                    return finish(true);
                // The total to read: with the blank line at 50 and a length of 10 it is 50 + 4 +
                // 10 = 64 bytes.
                want = headEnd + 4 + body;
            }
            else if (in.size() > kMaxHead)
                return finish(true);
        }
        if (headEnd != std::string::npos && in.size() >= want)
            break;
        // Recomputed on each round, so a client sending byte by byte cannot stretch the bound.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0 || fds[1].revents)
            return finish(false);
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        // A client that leaves before its request is complete is never entered in m_requests.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return finish(false);
        if (n > 0)
            in.append(buf, static_cast<std::size_t>(n));
    }

    HttpRequestRecord req;
    req.raw = in.substr(0, headEnd + 4);
    req.body = in.substr(headEnd + 4, want - headEnd - 4);
    std::size_t lineEnd = in.find("\r\n");
    {
        const std::string line = in.substr(0, lineEnd);
        // "GET /a?b=1 HTTP/1.1" has its spaces at 3 and 10. Without any space the whole line
        // becomes the method, and the other two fields are not set.
        const auto s1 = line.find(' ');
        const auto s2 = line.find(' ', s1 == std::string::npos ? s1 : s1 + 1);
        req.method = line.substr(0, s1);
        if (s1 != std::string::npos)
            req.target = line.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1);
        if (s2 != std::string::npos)
            req.version = line.substr(s2 + 1);
    }
    // lineEnd stands on the line break before the next header. The last header's break is headEnd
    // itself, which ends the loop; a request without headers skips it.
    while (lineEnd < headEnd)
    {
        const std::size_t next = in.find("\r\n", lineEnd + 2);
        const std::string line = in.substr(lineEnd + 2, next - lineEnd - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos)
            req.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        lineEnd = next;
    }
    {
        // Recorded before the route is picked, so a handler already finds its own request in
        // Requests().
        std::lock_guard lock(m_mutex);
        m_requests.push_back(req);
        m_changed.notify_all();
    }

    const HttpRoute route = Pick(req);
    if (!Pause(route.headDelay))
        return finish(true);
    // Raw bytes replace the whole response: status, headers, framing, pieces and ending of the
    // route are not used.
    if (!route.raw.empty())
    {
        SendAll(fd, route.raw.data(), route.raw.size());
        return finish(false);
    }

    std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " +
                       (route.reason.empty() ? std::string(ReasonFor(route.status)) : route.reason) + "\r\n";
    for (const auto& [n, v] : route.headers)
        head += n + ": " + v + "\r\n";
    // A declaredLength of 0 or more is sent in place of the real size, so a test can announce 100
    // bytes and deliver fewer. With neither framing below, only the end of the connection marks
    // the end of the body.
    if (route.framing == HttpFraming::ContentLength)
        head +=
            "Content-Length: " +
            std::to_string(route.declaredLength >= 0 ? static_cast<unsigned long long>(route.declaredLength)
                                                     : route.body.size()) +
            "\r\n";
    else if (route.framing == HttpFraming::Chunked)
        head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n\r\n";
    if (!SendAll(fd, head.data(), head.size()))
        return finish(true);

    // cutAfter counts only for endings other than Normal: a 100-byte body cut after 40 with Close
    // still announces 100.
    const std::size_t toSend =
        route.ending == HttpEnding::Normal ? route.body.size() : std::min(route.cutAfter, route.body.size());
    // A pieceSize of 0 sends everything in one piece; 10 bytes with a pieceSize of 4 go out as 4,
    // 4 and 2.
    const std::size_t piece = route.pieceSize ? route.pieceSize : std::max<std::size_t>(toSend, 1);
    for (std::size_t at = 0; at < toSend; at += piece)
    {
        // The delay comes before the first piece too, in addition to headDelay.
        if (!Pause(route.pieceDelay))
            return finish(true);
        const std::size_t n = std::min(piece, toSend - at);
        std::string out;
        if (route.framing == HttpFraming::Chunked)
        {
            char size[32];
            // A chunk starts with its size in hexadecimal, so 26 bytes are announced as "1a".
            std::snprintf(size, sizeof(size), "%zx\r\n", n);
            out = size + route.body.substr(at, n) + "\r\n";
        }
        else
            out = route.body.substr(at, n);
        if (!SendAll(fd, out.data(), out.size()))
            return finish(true);
    }
    switch (route.ending)
    {
    case HttpEnding::Normal:
        // Only this ending sends the closing zero chunk; after Close or Reset a chunked body stays
        // visibly unfinished.
        if (route.framing == HttpFraming::Chunked)
            SendAll(fd, "0\r\n\r\n", 5);
        return finish(false);
    case HttpEnding::Close:
        return finish(false);
    case HttpEnding::Reset:
        return finish(true);
    case HttpEnding::Hang:
        // Stay silent until the client gives up (its end is seen as readable) or the server stops.
        {
            // Further bytes from the client also end this wait, and at the latest it ends after
            // kHangBound.
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            (void)::poll(fds, 2, static_cast<int>(std::chrono::milliseconds(kHangBound).count()));
        }
        return finish(false);
    }
}

} // namespace testkit
