// The HTTP request engine: one request on one thread with bounded waits.
#include "net/sarvik/SarvikRequest.h"

#include "net/packet/Base64.h"
#include "platform/ByteWriter.h"
#include "platform/Log.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <vector>

namespace sarvik
{

namespace
{

// The largest piece of a body taken by one receive, and also the cap on the length of an HTTP
// proxy's reply.
constexpr std::size_t kBlockSize = 1024;
constexpr std::size_t kProxyRequestLimit = 512;

// First IPv4 address of `host` (a dotted address is taken as it stands); 0 when unknown.
in_addr_t ResolveIPv4(const char* host)
{
    if (!host || !*host)
        return 0;
    // AF_INET keeps every result an IPv4 one, which is what makes the cast to sockaddr_in below
    // valid. The address stays in network byte order, so ConnectSocket stores it without
    // converting it.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result)
        return 0;
    in_addr_t address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return address;
}

// A negative time-out takes the fallback just as 0 does.
int EffectiveTimeout(int seconds, int fallback)
{
    return seconds <= 0 ? fallback : seconds;
}

} // namespace

std::optional<std::int32_t> SpeedSince(std::uint64_t sampleMs, std::int32_t sampleBytes, std::uint64_t nowMs,
                                       std::int32_t receivedBytes)
{
    // A clock reading before the sample would wrap in the unsigned subtraction. Refusing less than
    // 1000 ms also keeps the divisor below at 1 or more.
    if (nowMs < sampleMs || nowMs - sampleMs < 1000)
        return std::nullopt;
    // Whole seconds, rounded down: a sample at 1000 ms with 0 bytes, read at 3500 ms with 6000
    // bytes, gives 2500 / 1000 = 2 seconds and a speed of 3000.
    const std::uint64_t seconds = (nowMs - sampleMs) / 1000;
    return static_cast<std::int32_t>((std::int64_t(receivedBytes) - sampleBytes) / std::int64_t(seconds));
}

SarvikRequest::SarvikRequest(const platform::IClock& clock) : m_clock(clock) {}

SarvikRequest::~SarvikRequest()
{
    CloseSocket();
}

// ResetForRun takes and releases m_lock itself, so it has to run before the lock here; the mutex
// is not recursive.
void SarvikRequest::Reset()
{
    ResetForRun();
    std::lock_guard lock(m_lock);
    m_aborted = false;
    m_cancel = false;
    m_notify = true;
}

// Leaving m_aborted and m_cancel alone lets a Cancel made between Reset and the run still hold:
// ConnectSocket sees m_aborted and refuses. CloseSocket comes before the lock because it locks
// m_lock too.
void SarvikRequest::ResetForRun()
{
    CloseSocket();
    std::lock_guard lock(m_lock);
    m_requestText.clear();
    m_buffer = nullptr;
    m_capacity = 0;
    m_length = nullptr;
    m_redirects = 0;
    m_url = HttpUrl{};
    m_url.port = 0;
    m_total = m_received = m_speed = m_elapsedMs = 0;
    m_startMs = 0;
    m_status = SarvikDownloadStatus::Started;
    m_connectTimeoutSec = m_recvTimeoutSec = 30;
    m_result = SarvikResult::Success;
    m_redirectUrl.clear();
    m_proxy = SarvikProxy{};
    m_targetPath.clear();
}

// --- thread-safe controls ------------------------------------------------------------------

void SarvikRequest::Cancel()
{
    // The shutdown happens under the lock so that the request thread cannot close the descriptor,
    // and the system hand its number to something else, between the check and the call. The socket
    // number stays set; m_aborted is what makes CurrentSocket return -1 from now on.
    std::lock_guard lock(m_lock);
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
    m_aborted = true;
    m_cancel = true;
    m_notify = true;
}

void SarvikRequest::AbortForRelease()
{
    std::lock_guard lock(m_lock);
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
    m_aborted = true;
    m_cancel = true;
    m_notify = false;
}

// May be called repeatedly: both handles are cleared once released, and a second call finds
// nothing to do. The caller must not hold m_lock.
void SarvikRequest::CloseSocket()
{
    // The session goes first, while its descriptor is still open. SSL_set_fd does not hand over
    // ownership of the descriptor, so SSL_free leaves it open and the close below is the only one.
    // No lock is needed as only the request thread touches m_tls.
    if (m_tls)
    {
        SSL_free(m_tls);
        m_tls = nullptr;
    }
    std::lock_guard lock(m_lock);
    if (m_socket >= 0)
    {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        // ConnectSocket refuses to start while m_socket is 0 or above, so this is also what
        // permits the next connection.
        m_socket = -1;
    }
}

// All five values are copied under one lock, so they belong to the same moment of the download.
DownloadProgress SarvikRequest::GetProgress()
{
    std::lock_guard lock(m_lock);
    return DownloadProgress{m_status, m_total, m_received, m_speed, m_elapsedMs};
}

bool SarvikRequest::GetNotify()
{
    std::lock_guard lock(m_lock);
    return m_notify;
}

bool SarvikRequest::IsCancelled()
{
    std::lock_guard lock(m_lock);
    return m_cancel;
}

// The common cancel test of the wait loops. They call it again on each pass, so a cancel is
// noticed after at most one poll slice even if the shutdown did not wake the poll.
int SarvikRequest::CurrentSocket()
{
    std::lock_guard lock(m_lock);
    return m_aborted ? -1 : m_socket;
}

// --- runs ----------------------------------------------------------------------------------

SarvikResult SarvikRequest::RunGet(const char* url, void* buffer, unsigned* inOutLength,
                                   int connectTimeoutSec, int recvTimeoutSec, const SarvikProxy& proxy,
                                   const platform::TlsTrust& trust)
{
    ResetForRun();
    m_trust = trust;
    m_buffer = static_cast<char*>(buffer);
    m_length = inOutLength;
    // Without a buffer or a length pointer the capacity is 0, and ReadResponse then refuses any
    // body before it writes through either pointer.
    m_capacity = (buffer && inOutLength) ? *inOutLength : 0;
    m_connectTimeoutSec = EffectiveTimeout(connectTimeoutSec, kDefaultTimeoutSec);
    m_recvTimeoutSec = EffectiveTimeout(recvTimeoutSec, kDefaultTimeoutSec);
    m_proxy = proxy;
    m_currentUrl = url ? url : "";
    // No result is set here on failure: ConnectAndSend and ReadResponse have each stored their own
    // in m_result.
    if (ConnectAndSend(m_currentUrl))
        ReadResponse();
    CloseSocket();
    return m_result;
}

bool SarvikRequest::RunDownload(const char* url, const char* file, int connectTimeoutSec, int recvTimeoutSec,
                                const SarvikProxy& proxy, const platform::TlsTrust& trust)
{
    ResetForRun();
    m_trust = trust;
    m_connectTimeoutSec = EffectiveTimeout(connectTimeoutSec, kDefaultTimeoutSec);
    m_recvTimeoutSec = EffectiveTimeout(recvTimeoutSec, kDownloadRecvTimeoutSec);
    m_targetPath = file ? file : "";
    m_proxy = proxy;
    m_currentUrl = url ? url : "";
    bool ok = false;
    // An empty target is refused before any connection is made.
    if (m_targetPath.empty())
    {
        m_result = SarvikResult::FileNotCreated;
        std::lock_guard lock(m_lock);
        m_status = SarvikDownloadStatus::Failed;
    }
    else if (ConnectAndSend(m_currentUrl))
    {
        ok = DownloadBody();
    }
    else
    {
        std::lock_guard lock(m_lock);
        m_status = SarvikDownloadStatus::Failed;
    }
    CloseSocket();
    return ok;
}

// --- connection ----------------------------------------------------------------------------

bool SarvikRequest::ConnectAndSend(const std::string& url)
{
    const bool viaProxy = m_proxy.type != 0;
    const SarvikResult connectFailure =
        viaProxy ? SarvikResult::ProxyFailed : SarvikResult::ServerUnreachable;
    const auto split = SplitHttpUrl(url);
    if (!split)
    {
        // Only http and https can be fetched; other schemes and malformed URLs end here.
        m_result = SarvikResult::ServerUnreachable;
        return false;
    }
    m_url = *split;
    m_requestText = BuildGetRequest(m_url.object, m_url.server);
    // ConnectSocket would otherwise refuse, as it demands that no socket is open.
    CloseSocket(); // the connection of an earlier response (after a redirect)
    // The system's CAs are read before the connection opens, not in its handshake.
    if (m_url.secure)
        platform::LoadSystemTrust();

    if (!viaProxy)
    {
        if (!ConnectSocket(m_url.server.c_str(), m_url.port))
        {
            m_result = SarvikResult::ServerUnreachable;
            return false;
        }
    }
    else
    {
        // The extra zero byte ends the name even when it fills the whole field of m_proxy.
        char host[sizeof m_proxy.host + 1] = {};
        std::memcpy(host, m_proxy.host, sizeof m_proxy.host);
        bool ok = ConnectSocket(host, m_proxy.port);
        // Type 1 is an HTTP CONNECT proxy and type 2 a SOCKS5 proxy. Any other non-zero type
        // fails, as does a connection that could not be opened.
        if (ok && m_proxy.type == 1)
            ok = HttpConnectHandshake();
        else if (ok && m_proxy.type == 2)
            ok = Socks5Handshake();
        else
            ok = false;
        // Replaces whatever result a Receive inside the handshake stored, so every failure on the
        // way through the proxy is reported as ProxyFailed.
        if (!ok)
        {
            CloseSocket();
            m_result = SarvikResult::ProxyFailed;
            return false;
        }
    }
    // At this point the socket leads to the web server, directly or through the tunnel, so the
    // handshake and the certificate check concern m_url.server and not the proxy.
    if (m_url.secure && !StartTls())
    {
        CloseSocket();
        m_result = IsCancelled() ? SarvikResult::Cancelled : SarvikResult::ServerUnreachable;
        return false;
    }
    if (!SendAll(m_requestText.data(), m_requestText.size()))
    {
        CloseSocket();
        m_result = connectFailure;
        return false;
    }
    return true;
}

// Makes one poll of at most 100 ms. True means only that time was left, not that `fd` is ready:
// callers repeat their operation and their cancel check, then come back with the same `start`.
// With a limit of 60000 and 59950 ms gone it polls for 50 ms; at 60000 it returns false.
bool SarvikRequest::WaitReady(int fd, short events, std::uint64_t start, std::uint64_t limit)
{
    const std::uint64_t elapsed = NowMs() - start;
    if (elapsed >= limit)
        return false;
    pollfd p{fd, events, 0};
    (void)::poll(&p, 1, int(std::min<std::uint64_t>(100, limit - elapsed)));
    return true;
}

bool SarvikRequest::StartTls()
{
    // The smart pointer drops this function's reference on every return path.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context)
        return false;
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // A server that closes without its TLS goodbye reads as closed; the Content-Length check
    // still tells a cut body.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    platform::UseTlsTrust(context.get(), m_trust);
    m_tls = SSL_new(context.get()); // holds its own reference to the context
    // Read once for the handshake; a cancel that came after ConnectSocket shows here as -1.
    const int fd = CurrentSocket();
    if (!m_tls || fd < 0 || SSL_set_fd(m_tls, fd) != 1)
        return false;
    const char* host = m_url.server.c_str();
    // Only the success of the parse matters, not the parsed value; in6_addr is large enough to
    // take either address family.
    in6_addr address{};
    if (::inet_pton(AF_INET, host, &address) == 1 || ::inet_pton(AF_INET6, host, &address) == 1)
    {
        // A literal address is compared with the IP addresses in the certificate. It is not sent
        // as a server name, since that TLS extension carries host names only.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_tls), host) != 1)
            return false;
    }
    else if (SSL_set_tlsext_host_name(m_tls, host) != 1 || SSL_set1_host(m_tls, host) != 1)
        return false;

    const std::uint64_t start = NowMs();
    const std::uint64_t limit = std::uint64_t(m_connectTimeoutSec) * 1000;
    for (;;)
    {
        if (CurrentSocket() < 0)
            return false;
        // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier
        // call could turn a plain "try again" into a failure.
        ERR_clear_error();
        const int r = SSL_connect(m_tls);
        if (r == 1)
            return true;
        const int error = SSL_get_error(m_tls, r);
        short events = 0;
        // The socket does not block, so the handshake stops whenever it needs the network. The
        // direction to wait for is OpenSSL's choice and can change from pass to pass.
        if (error == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else
        {
            // Used for the log text only: it tells a refused certificate from other handshake
            // failures. The caller gets false in both cases.
            const long verify = SSL_get_verify_result(m_tls);
            LAND_LOG(platform::LogLevel::Warning, "sarvik", "TLS with %s failed: %s", host,
                     verify != X509_V_OK ? X509_verify_cert_error_string(verify) : "handshake refused");
            return false;
        }
        if (!WaitReady(fd, events, start, limit))
            return false;
    }
}

bool SarvikRequest::ConnectSocket(const char* host, std::uint16_t port)
{
    {
        // The lock is held for the check alone. The name lookup that follows can block, and Cancel
        // must be able to take the lock meanwhile.
        std::lock_guard lock(m_lock);
        if (m_socket >= 0 || m_aborted)
            return false;
    }
    const in_addr_t address = ResolveIPv4(host);
    if (address == 0)
        return false;
    // Non-blocking mode is what lets connect, send, receive and the TLS calls return at once, so
    // that the waiting is done in short polls with a time limit.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    {
        std::lock_guard lock(m_lock);
        // A Cancel during the lookup found no socket to shut down, so it is caught here. Testing
        // and publishing the descriptor under one lock leaves no gap: a later Cancel sees m_socket
        // and shuts it down.
        if (m_aborted)
        {
            ::close(fd);
            return false;
        }
        m_socket = fd;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    // EINPROGRESS is the usual answer of a non-blocking connect; the loop below waits for its
    // outcome.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS)
    {
        CloseSocket();
        return false;
    }
    // Wait until the socket is writable, at most the connect time-out.
    const std::uint64_t start = NowMs();
    const std::uint64_t limit = std::uint64_t(m_connectTimeoutSec) * 1000;
    for (;;)
    {
        if (CurrentSocket() < 0)
        {
            CloseSocket();
            return false;
        }
        const std::uint64_t elapsed = NowMs() - start;
        if (elapsed >= limit)
        {
            CloseSocket();
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, int(std::min<std::uint64_t>(100, limit - elapsed)));
        // An interrupted poll is simply repeated; the time already spent still counts, because
        // `start` does not move.
        if (n < 0 && errno != EINTR)
        {
            CloseSocket();
            return false;
        }
        if (n > 0)
        {
            int error = 0;
            socklen_t len = sizeof error;
            // A failed connect makes the socket writable too, so only SO_ERROR tells whether it
            // was established. The last test catches a cancel, whose shutdown can also end the
            // poll.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0 ||
                CurrentSocket() < 0)
            {
                CloseSocket();
                return false;
            }
            return true;
        }
    }
}

bool SarvikRequest::SendAll(const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    // The clock starts once for the whole block of data, so progress on a part of it does not
    // extend the time allowed.
    const std::uint64_t start = NowMs();
    const std::uint64_t limit = std::uint64_t(m_connectTimeoutSec) * 1000;
    while (size > 0)
    {
        const int fd = CurrentSocket();
        if (fd < 0)
            return false;
        if (m_tls)
        {
            ERR_clear_error();
            // SSL_write takes an int, hence the clamp. After a "want" error the call must be
            // repeated with the same data, which holds because `p` and `size` move only on
            // success.
            const int n = SSL_write(m_tls, p, int(std::min<std::size_t>(size, INT_MAX)));
            if (n > 0)
            {
                p += n;
                size -= std::size_t(n);
                continue;
            }
            // Writing can require reading first, as TLS may have protocol messages of its own to
            // take in, so the wait follows the error and not the direction of the data.
            const int error = SSL_get_error(m_tls, n);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return false;
            if (!WaitReady(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, start, limit))
                return false;
            continue;
        }
        // MSG_NOSIGNAL turns a send on a closed connection into an error return in place of a
        // SIGPIPE, which by default would end the process.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n > 0)
        {
            p += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (!WaitReady(fd, POLLOUT, start, limit))
            return false;
    }
    return true;
}

// Returns as soon as some bytes are there, which may be fewer than `size`. The time limit starts
// anew with each call, so callers that need many calls keep a limit of their own.
int SarvikRequest::Receive(void* buffer, std::size_t size)
{
    const std::uint64_t start = NowMs();
    // With the download default of 99999 seconds the cap decides and one call waits 60000 ms at
    // most; with 30 seconds the limit is 30000 ms.
    const std::uint64_t limit =
        std::min<std::uint64_t>(std::uint64_t(m_recvTimeoutSec) * 1000, kReceiveCapMs);
    for (;;)
    {
        const int fd = CurrentSocket();
        if (fd < 0)
        {
            m_result = SarvikResult::Cancelled;
            return -1;
        }
        if (m_tls)
        {
            ERR_clear_error();
            const int n = SSL_read(m_tls, buffer, int(std::min<std::size_t>(size, INT_MAX)));
            // Taken directly after SSL_read, before another call can disturb the state it is
            // derived from.
            const int error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(m_tls, n);
            // Must come before the result is judged: under SSL_OP_IGNORE_UNEXPECTED_EOF the
            // shutdown made by Cancel would look like the server's regular end.
            if (CurrentSocket() < 0)
            {
                m_result = SarvikResult::Cancelled;
                return -1;
            }
            if (n > 0)
                return n;
            if (error == SSL_ERROR_ZERO_RETURN)
                return 0;
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            {
                m_result = SarvikResult::ReceiveError;
                return -1;
            }
            if (!WaitReady(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, start, limit))
            {
                m_result = SarvikResult::ReceiveTimeout;
                return -1;
            }
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, size, 0);
        // errno is saved at once because CurrentSocket locks a mutex and may change it.
        const int error = errno;
        // A shut-down socket reads as closed; a cancel must never pass for the server's end.
        if (CurrentSocket() < 0)
        {
            m_result = SarvikResult::Cancelled;
            return -1;
        }
        if (n >= 0)
            return int(n);
        if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
        {
            m_result = SarvikResult::ReceiveError;
            return -1;
        }
        const std::uint64_t elapsed = NowMs() - start;
        if (elapsed >= limit)
        {
            m_result = SarvikResult::ReceiveTimeout;
            return -1;
        }
        pollfd p{fd, POLLIN, 0};
        (void)::poll(&p, 1, int(std::min<std::uint64_t>(100, limit - elapsed)));
    }
}

// Needed because Receive may deliver a message in pieces. An early close returns false without
// setting m_result; the proxy handshakes that use this leave the result to ConnectAndSend.
bool SarvikRequest::ReceiveExact(void* buffer, std::size_t size)
{
    auto* p = static_cast<char*>(buffer);
    while (size > 0)
    {
        const int n = Receive(p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// --- proxies -------------------------------------------------------------------------------

bool SarvikRequest::HttpConnectHandshake()
{
    // One byte longer than the fields and zero-filled, so both copies are terminated even when a
    // field is full.
    char user[sizeof m_proxy.user + 1] = {};
    char password[sizeof m_proxy.password + 1] = {};
    std::memcpy(user, m_proxy.user, sizeof m_proxy.user);
    std::memcpy(password, m_proxy.password, sizeof m_proxy.password);
    const std::string target = m_url.server + ":" + std::to_string(m_url.port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (user[0])
    {
        const std::string credentials = CBase64CodingChar::Encode(std::string(user) + ":" + password);
        request += "Authorization: Basic " + credentials + "\r\nProxy-Authorization: Basic " + credentials +
                   "\r\nProxy-Connection: Keep-Alive\r\n";
    }
    request += "\r\n";
    // The limit covers the whole request including the credentials; 512 bytes or more are refused
    // before anything is sent.
    if (request.size() >= kProxyRequestLimit)
        return false;
    if (!SendAll(request.data(), request.size()))
        return false;
    // The proxy's reply ends with a blank line; it is read byte by byte so that nothing of the
    // web server's answer behind it is taken.
    std::string reply;
    // The cap ends the loop for a proxy that does not send a blank line; the final test below then
    // fails.
    while (reply.size() < kBlockSize && !reply.ends_with("\r\n\r\n"))
    {
        char c = 0;
        if (Receive(&c, 1) != 1)
            return false;
        reply += c;
    }
    // In "HTTP/1.1 200 OK" the version and the space take 9 characters, so the code sits at
    // offsets 9 to 11. The check for 12 characters comes first because compare throws when its
    // offset lies beyond the end.
    return reply.ends_with("\r\n\r\n") && reply.size() >= 12 && reply.compare(9, 3, "200") == 0;
}

bool SarvikRequest::Socks5Handshake()
{
    // SOCKS version 5, two methods offered: 2 is user name and password, 0 is no authentication.
    // The proxy picks one, and its choice decides which step runs next.
    const BYTE greeting[] = {0x05, 0x02, 0x02, 0x00};
    if (!SendAll(greeting, sizeof greeting))
        return false;
    BYTE reply[2] = {};
    if (!ReceiveExact(reply, sizeof reply) || reply[0] != 0x05)
        return false;
    if (reply[1] == 0x02)
        return Socks5Authenticate();
    if (reply[1] == 0x00)
        return Socks5Connect();
    return false; // 0xFF: no acceptable method
}

bool SarvikRequest::Socks5Authenticate()
{
    // The fields need not be terminated when full, so the length is bounded by the field size.
    const std::size_t userLength = strnlen(m_proxy.user, sizeof m_proxy.user);
    const std::size_t passwordLength = strnlen(m_proxy.password, sizeof m_proxy.password);
    if (userLength < 2)
        return false;
    std::vector<std::uint8_t> request;
    request.reserve(512);
    platform::ByteWriter w(request);
    // The password exchange has a version number of its own, 1, and gives each text a one-byte
    // length in front.
    w.WriteU8(0x01);
    w.WriteU8(std::uint8_t(userLength));
    w.WriteBytes(m_proxy.user, userLength);
    w.WriteU8(std::uint8_t(passwordLength));
    w.WriteBytes(m_proxy.password, passwordLength);
    if (!SendAll(request.data(), request.size()))
        return false;
    BYTE reply[2] = {};
    if (!ReceiveExact(reply, sizeof reply) || reply[0] != 0x01 || reply[1] != 0x00)
        return false;
    return Socks5Connect();
}

bool SarvikRequest::Socks5Connect()
{
    // The host name goes to the proxy unresolved (address type 3), so the proxy does the lookup.
    // Its length travels in one byte, which is why more than 255 characters are refused.
    const std::string& host = m_url.server;
    if (host.empty() || host.size() > 255)
        return false;
    std::vector<std::uint8_t> request;
    request.reserve(512);
    platform::ByteWriter w(request);
    const BYTE head[] = {0x05, 0x01, 0x00, 0x03};
    w.WriteBytes(head, sizeof head);
    w.WriteU8(std::uint8_t(host.size()));
    w.WriteBytes(host.data(), host.size());
    // The port is sent high byte first: 443 is 0x01BB and goes out as 0x01, 0xBB.
    w.WriteU8(std::uint8_t(m_url.port >> 8));
    w.WriteU8(std::uint8_t(m_url.port & 0xFF));
    if (!SendAll(request.data(), request.size()))
        return false;
    // Version, reply, reserved, address type; then the bound address and port, read whole so
    // that the web server's answer starts clean.
    BYTE reply[4] = {};
    if (!ReceiveExact(reply, sizeof reply) || reply[0] != 0x05 || reply[1] != 0x00)
        return false;
    // The number of bytes still to come: the bound address plus 2 for its port. That is 6 for
    // IPv4, 18 for IPv6, and for a name its length byte plus 2.
    std::size_t rest = 0;
    if (reply[3] == 0x01)
        rest = 4 + 2;
    else if (reply[3] == 0x04)
        rest = 16 + 2;
    else if (reply[3] == 0x03)
    {
        BYTE length = 0;
        if (!ReceiveExact(&length, 1))
            return false;
        rest = std::size_t(length) + 2;
    }
    else
        return false;
    // Large enough for the longest case, a name of 255 bytes with its port, 257 in all. The
    // content is not used.
    BYTE bound[258];
    return ReceiveExact(bound, rest);
}

// --- response ------------------------------------------------------------------------------

bool SarvikRequest::ReadHeader(std::string& header)
{
    header.clear();
    const std::uint64_t start = NowMs();
    const std::uint64_t limit =
        std::min<std::uint64_t>(std::uint64_t(m_recvTimeoutSec) * 1000, kReceiveCapMs);
    for (;;)
    {
        // Bounds the header as a whole. Receive alone would not, since a server sending single
        // bytes slowly would start a fresh time limit with each one.
        if (NowMs() - start > limit)
        {
            m_result = SarvikResult::NoResponseHeader;
            return false;
        }
        char c = 0;
        const int n = Receive(&c, 1);
        if (n < 0)
            return false;
        if (n == 0)
        {
            // The server closed before the header was complete.
            m_result = SarvikResult::NoResponseHeader;
            return false;
        }
        // Zero bytes are dropped and do not count towards the header size; the time limit above
        // still applies to them.
        if (c == '\0')
            continue;
        header += c;
        if (header.ends_with("\r\n\r\n"))
            return true;
        if (header.size() >= kMaxHeaderBytes)
        {
            // A longer header is refused rather than cut: its rest would be taken for the body.
            m_result = SarvikResult::NoResponseHeader;
            return false;
        }
    }
}

// Examples: 204 returns 0, 302 returns -2, 404 returns -3, and 100 returns -1 because interim
// answers are not skipped. Every status from 300 to 399 counts as a redirect. m_result is set for
// -1 and -3 only.
int SarvikRequest::ParseStatus(const std::string& header)
{
    const auto status = ParseStatusCode(header);
    if (!status || *status < 200)
    {
        m_result = SarvikResult::NoResponseHeader;
        return -1;
    }
    if (*status < 300)
        return 0;
    if (*status >= 400)
    {
        m_result = SarvikResult::HttpError;
        return -3;
    }
    const auto location = GetHeaderValue(header, "location");
    if (location && location->size() > kMaxLocationLength)
    {
        m_result = SarvikResult::HttpError;
        return -3;
    }
    // Built against m_url, the URL just answered, so it must happen before ConnectAndSend replaces
    // m_url. A missing location is passed on as an empty text.
    m_redirectUrl = MakeRedirectUrl(location ? *location : std::string_view(), m_url);
    return -2;
}

bool SarvikRequest::ReadFinalHeader(std::string& header)
{
    for (;;)
    {
        if (!ReadHeader(header))
            return false;
        switch (ParseStatus(header))
        {
        case 0:
            return true;
        case -2:
            CloseSocket();
            // The count is tested before it is raised: six redirects are followed, and a seventh
            // ends the request with HttpError.
            if (m_redirects >= kMaxRedirects)
            {
                m_result = SarvikResult::HttpError;
                return false;
            }
            ++m_redirects;
            if (!ConnectAndSend(m_redirectUrl))
                return false;
            break;
        default:
            CloseSocket();
            return false;
        }
    }
}

void SarvikRequest::ReadResponse()
{
    std::string header;
    if (!ReadFinalHeader(header))
        return;
    if (m_redirects > 0)
        m_currentUrl = m_redirectUrl;
    // Done only once a 2xx header has arrived, so a request that fails earlier leaves the caller's
    // buffer untouched. Space behind a shorter body stays zero.
    if (m_buffer && m_capacity)
        std::memset(m_buffer, 0, m_capacity);
    const auto lengthText = GetHeaderValue(header, "content-length");
    const auto contentLength = lengthText ? ParseContentLength(*lengthText) : std::nullopt;
    // The body's end is known only from Content-Length, so a missing, unreadable or zero length
    // ends the run with NoLength, even though the status was a success.
    if (!contentLength || *contentLength == 0)
    {
        if (m_length)
            *m_length = 0;
        m_result = SarvikResult::NoLength;
        return;
    }
    // This also covers a missing buffer or length pointer, whose capacity is 0. Past this point
    // both pointers are set and the length fits 32 bits. The caller's length is left unchanged on
    // this failure and on those in the loop.
    if (*contentLength > std::int64_t(m_capacity))
    {
        m_result = SarvikResult::BodyTooLarge;
        return;
    }
    const std::uint32_t expected = std::uint32_t(*contentLength);
    const std::uint64_t bodyStart = NowMs();
    // Applies to the body as a whole and, unlike the limit inside Receive, is not capped at
    // kReceiveCapMs.
    const std::uint64_t limit = std::uint64_t(m_recvTimeoutSec) * 1000;
    std::uint32_t got = 0;
    while (got < expected)
    {
        const int n = Receive(m_buffer + got, std::min<std::size_t>(kBlockSize, expected - got));
        if (n < 0)
            return;
        if (n == 0)
        {
            // The server ended the body before its Content-Length.
            m_result = SarvikResult::ReceiveError;
            return;
        }
        got += std::uint32_t(n);
        // A body that is complete is accepted even if its last piece came after the limit.
        if (got < expected && NowMs() - bodyStart > limit)
        {
            m_result = SarvikResult::BodyTooSlow;
            return;
        }
    }
    *m_length = got;
    m_result = SarvikResult::Success;
    // After a successful GET the redirect count reads 0, while GetRedirectUrl still returns the
    // last redirect.
    m_redirects = 0;
    CloseSocket();
}

// Called without m_lock held, since CloseSocket takes it. `file` may already be null when the
// caller has closed it. `result` is a copy, so passing m_result itself is fine. The file is closed
// before it is deleted, and the elapsed time is stored for a cancel only.
void SarvikRequest::FailDownload(std::FILE*& file, const std::string& tmpPath, SarvikResult result)
{
    CloseSocket();
    if (file)
    {
        std::fclose(file);
        file = nullptr;
    }
    std::remove(tmpPath.c_str());
    m_result = result;
    std::lock_guard lock(m_lock);
    m_status =
        result == SarvikResult::Cancelled ? SarvikDownloadStatus::Cancelled : SarvikDownloadStatus::Failed;
    if (result == SarvikResult::Cancelled && m_startMs)
        m_elapsedMs = std::int32_t(NowMs() - m_startMs);
}

bool SarvikRequest::DownloadBody()
{
    std::string header;
    if (!ReadFinalHeader(header))
    {
        std::lock_guard lock(m_lock);
        m_status = m_result == SarvikResult::Cancelled ? SarvikDownloadStatus::Cancelled
                                                       : SarvikDownloadStatus::Failed;
        return false;
    }
    const auto lengthText = GetHeaderValue(header, "content-length");
    const auto contentLength = lengthText ? ParseContentLength(*lengthText) : std::nullopt;
    {
        // The total is published before the first body byte so that progress readers have it from
        // the start. A length that is missing or too large shows as 0.
        std::lock_guard lock(m_lock);
        m_total = contentLength && *contentLength <= INT32_MAX ? std::int32_t(*contentLength) : 0;
        m_received = 0;
        m_status = SarvikDownloadStatus::Header;
        m_startMs = NowMs();
        // The counters are signed 32-bit values, so a length above INT32_MAX is refused as
        // BodyTooLarge; a missing or zero length gives NoLength.
        if (!contentLength || *contentLength == 0 || *contentLength > INT32_MAX)
        {
            m_status = SarvikDownloadStatus::Failed;
            m_result = contentLength && *contentLength > INT32_MAX ? SarvikResult::BodyTooLarge
                                                                   : SarvikResult::NoLength;
            return false;
        }
    }
    const std::int32_t total = std::int32_t(*contentLength);
    // The temporary file lies beside the target, so the rename at the end stays within one
    // directory and replaces the target in one step.
    const std::string tmpPath = m_targetPath + ".tmp";
    std::FILE* file = std::fopen(tmpPath.c_str(), "wb");
    if (!file)
    {
        m_result = SarvikResult::FileNotCreated;
        std::lock_guard lock(m_lock);
        m_status = SarvikDownloadStatus::Failed;
        return false;
    }

    std::uint64_t sampleMs = NowMs();
    std::int32_t sampleBytes = 0;
    const std::uint64_t bodyStart = sampleMs;
    const std::uint64_t limit = std::uint64_t(m_recvTimeoutSec) * 1000;
    std::int32_t received = 0;
    char block[kBlockSize];
    for (;;)
    {
        // Asking for no more than the rest makes the count end exactly at `total`. The size is at
        // least 1 here, which matters because a request for 0 bytes would return 0 and pass for a
        // closed connection.
        const int n = Receive(block, std::min<std::size_t>(sizeof block, std::size_t(total - received)));
        if (n < 0)
        {
            FailDownload(file, tmpPath, m_result);
            return false;
        }
        if (n == 0)
        {
            // The server ended the body before its Content-Length; the old target stays.
            FailDownload(file, tmpPath, SarvikResult::ReceiveError);
            return false;
        }
        if (std::fwrite(block, 1, std::size_t(n), file) != std::size_t(n))
        {
            FailDownload(file, tmpPath, SarvikResult::FileNotCreated);
            return false;
        }
        received += n;
        bool cancelled = false;
        {
            std::lock_guard lock(m_lock);
            m_received = received;
            m_status = SarvikDownloadStatus::Receiving;
            const std::uint64_t now = NowMs();
            // The sample moves only when a speed was produced, so blocks that arrive within the
            // same second add up until a full second has passed.
            if (const auto speed = SpeedSince(sampleMs, sampleBytes, now, received))
            {
                m_speed = *speed;
                sampleMs = now;
                sampleBytes = received;
            }
            cancelled = m_cancel;
        }
        // Tested before the cancel flag: a cancel noticed together with the last block no longer
        // discards a complete body.
        if (received >= total)
            break;
        if (cancelled)
        {
            FailDownload(file, tmpPath, SarvikResult::Cancelled);
            return false;
        }
        if (NowMs() - bodyStart > limit)
        {
            FailDownload(file, tmpPath, SarvikResult::BodyTooSlow);
            return false;
        }
    }
    CloseSocket();
    // fclose writes out what is still buffered, so a full disk may show only here; its result has
    // to be known before the old target is replaced.
    const bool closed = std::fclose(file) == 0;
    // Keeps FailDownload from closing the file a second time.
    file = nullptr;
    if (!closed || std::rename(tmpPath.c_str(), m_targetPath.c_str()) != 0)
    {
        FailDownload(file, tmpPath, SarvikResult::FileNotCreated);
        return false;
    }
    {
        // Set after the rename, so whoever sees Finished finds the complete file under its final
        // name.
        std::lock_guard lock(m_lock);
        m_status = SarvikDownloadStatus::Finished;
        m_elapsedMs = std::int32_t(NowMs() - m_startMs);
    }
    m_result = SarvikResult::Success;
    return true;
}

} // namespace sarvik
