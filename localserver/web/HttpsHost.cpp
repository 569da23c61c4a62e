// The HTTPS listener over Boost.Beast and Asio's OpenSSL streams. Every connection runs on a
// strand of a small thread pool and waits only asynchronously, each step under a deadline, so
// slow clients never hold a thread.
#include "localserver/web/HttpsHost.h"

#include "platform/Log.h"
#include "platform/UrlEscapes.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace localserver
{
namespace
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// TLS 1.2 suites with forward secrecy and authenticated encryption only (TLS 1.3 has no others).
constexpr const char* kCipherList = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                                    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
                                    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";

// What every connection of one host shares; it lives as long as the last connection.
struct Shared
{
    // Start fills these in before any thread runs, and they are only read afterwards. The handler
    // may be called from several pool threads at once, for different connections.
    HttpsLimits limits;
    HttpsHandler handler;
    HttpsRefusalPage refusalPage;
    ssl::context tls{ssl::context::tls_server};
    // Atomic because sessions can end on different pool threads while the acceptor reads the
    // count.
    std::atomic<std::size_t> open{0};
};

// The fallback page holds nothing but the number, so no text from the request is echoed.
std::string DefaultRefusalBody(int status)
{
    return "<!DOCTYPE html><meta charset=\"utf-8\"><title>" + std::to_string(status) + "</title><h1>" +
           std::to_string(status) + "</h1>";
}

// One client connection, from handshake to close. Each pending operation holds a shared_ptr to the
// session, so it lives while something is outstanding and is destroyed when a step starts no
// other. The usual round is ReadHead, OnHead, ReadBody if there is a body, Answer and Send, then
// ReadHead again or Shutdown.
class Session : public std::enable_shared_from_this<Session>
{
public:
    // The order of the members matters: m_stream uses `shared` before it is moved, and m_buffer
    // reads the limits through m_shared because `shared` is empty by then. The buffer may grow 64
    // KiB past the head limit, to hold body bytes that arrive along with the head.
    Session(tcp::socket&& socket, std::shared_ptr<Shared> shared, std::string remote)
        : m_stream(std::move(socket), shared->tls), m_shared(std::move(shared)), m_remote(std::move(remote)),
          m_buffer(m_shared->limits.maxHeadBytes + 64 * 1024)
    {
        ++m_shared->open;
    }
    ~Session() { --m_shared->open; }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Run()
    {
        // Moves to the connection's strand first, so that every step, the handshake included, runs
        // there and the members need no lock.
        asio::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->Handshake(); });
    }

private:
    const HttpsLimits& Limits() const { return m_shared->limits; }
    // Deadlines and the final close belong to the TCP stream beneath the TLS layer.
    beast::tcp_stream& Tcp() { return beast::get_lowest_layer(m_stream); }

    void Handshake()
    {
        Tcp().expires_after(std::chrono::seconds(Limits().handshakeSec));
        m_stream.async_handshake(ssl::stream_base::server,
                                 [self = shared_from_this()](beast::error_code ec)
                                 {
                                     // After a failed handshake no step follows and no HTTP answer
                                     // is possible; the last reference goes and the socket closes
                                     // with it.
                                     if (!ec)
                                         self->ReadHead();
                                 });
    }

    void ReadHead()
    {
        // A parser serves one message only, so each request gets a new one. m_buffer stays, since
        // it may already hold the start of the next request.
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(Limits().maxHeadBytes));
        m_parser->body_limit(Limits().maxBodyBytes);
        // The whole head within the deadline; a kept-alive connection waits less for it.
        Tcp().expires_after(std::chrono::seconds(m_requests == 0 ? Limits().headSec : Limits().keepAliveSec));
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code ec, std::size_t)
                                { self->OnHead(ec); });
    }

    // True when `ec` is the client's fault in what it sent (answered), not a lost connection.
    bool RefuseFor(beast::error_code ec)
    {
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            Refuse(431);
        else if (ec == http::error::body_limit)
            Refuse(413);
        else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                 ec != http::error::end_of_stream && ec != http::error::partial_message)
            Refuse(400);
        else
            return false;
        return true;
    }

    void OnHead(beast::error_code ec)
    {
        if (ec)
        {
            if (!RefuseFor(ec))
                Close();
            return;
        }
        const auto& request = m_parser->get();
        // The size limit alone would still let through a great many tiny header fields.
        if (static_cast<std::size_t>(std::distance(request.begin(), request.end())) > Limits().maxHeaderCount)
        {
            Refuse(431);
            return;
        }
        // Already complete after the head: the request has no body to wait for.
        if (m_parser->is_done())
        {
            Answer();
            return;
        }
        // Such a client holds its body back until it is told to go on, so reading at once could
        // wait until the deadline. The interim response is captured by the handler because it must
        // outlive the write.
        if (beast::iequals(request[http::field::expect], "100-continue"))
        {
            auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                              request.version());
            Tcp().expires_after(std::chrono::seconds(Limits().writeSec));
            http::async_write(m_stream, *interim,
                              [self = shared_from_this(), interim](beast::error_code writeError, std::size_t)
                              {
                                  if (writeError)
                                      self->Close();
                                  else
                                      self->ReadBody();
                              });
            return;
        }
        // A client that does not ask first is sending its body already.
        ReadBody();
    }

    void ReadBody()
    {
        Tcp().expires_after(std::chrono::seconds(Limits().bodySec));
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t)
                         {
                             if (!ec)
                                 self->Answer();
                             else if (!self->RefuseFor(ec))
                                 self->Close();
                         });
    }

    // Turns the parsed message into an HttpsRequest, calls the handler and sends what it filled
    // in. The handler runs right here on a pool thread, so a slow one occupies that thread until
    // it returns.
    void Answer()
    {
        auto& message = m_parser->get();
        HttpsRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        // "/a?id=7" gives the path "/a" and the query "id=7". Without a question mark, substr up
        // to npos takes the whole target and the query stays empty.
        const auto question = request.target.find('?');
        request.path = request.target.substr(0, question);
        if (question != std::string::npos)
            request.query = request.target.substr(question + 1);
        request.params = DecodeQueryPairs(request.query);
        request.body = std::move(message.body());
        // Form fields go after the query pairs, so Param finds the query's value when a name is in
        // both. The body itself is kept for the handler.
        if (std::string_view(message[http::field::content_type]).starts_with("application/x-www-form-urlencoded"))
            for (auto& pair : DecodeQueryPairs(request.body))
                request.params.push_back(std::move(pair));
        request.remoteAddress = m_remote;
        // A client may split its cookies over several header fields; "a=1" and "b=2" become "a=1;
        // b=2".
        const auto cookies = message.equal_range(http::field::cookie);
        for (auto field = cookies.first; field != cookies.second; ++field)
        {
            if (!request.cookie.empty())
                request.cookie += "; ";
            request.cookie += std::string(field->value());
        }

        HttpsResponse answer;
        try
        {
            m_shared->handler(request, answer);
        }
        catch (...)
        {
            LAND_LOG(platform::LogLevel::Error, "web", "a handler of %s threw", request.path.c_str());
            // Starts from an empty response so that nothing the handler had set before it threw is
            // sent.
            answer = HttpsResponse{};
            answer.status = 500;
            FillRefusal(answer);
        }
        ++m_requests;
        // The count includes the request just answered: with a limit of 1 the first answer already
        // closes the connection.
        const bool keepAlive = message.keep_alive() && m_requests < Limits().maxRequestsPerConnection;
        Send(answer, message.version(), keepAlive);
    }

    void FillRefusal(HttpsResponse& answer) const
    {
        answer.contentType = "text/html; charset=utf-8";
        answer.body = DefaultRefusalBody(answer.status);
        // Called last, so the host's own page can replace the default body and type.
        if (m_shared->refusalPage)
            m_shared->refusalPage(answer);
    }

    void Refuse(int status)
    {
        HttpsResponse answer;
        answer.status = status;
        FillRefusal(answer);
        // Goes out as HTTP/1.1 and always ends the connection, because the parser stopped inside a
        // message and the start of a next one is not known. Only 413 asks for draining.
        Send(answer, 11, false, status == 413);
    }

    // `bodyRefused`: a well-formed request whose body is too large, which the client may still be
    // sending. A head that is too large or malformed is not waited for.
    void Send(const HttpsResponse& answer, unsigned version, bool keepAlive, bool bodyRefused = false)
    {
        // Kept in a member because the asynchronous write reads from it after this method has
        // returned.
        m_response.emplace();
        m_response->version(version);
        m_response->result(static_cast<unsigned>(answer.status));
        m_response->set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers)
            m_response->insert(name, value);
        m_response->body() = answer.body;
        m_response->keep_alive(keepAlive);
        // Works out the Content-Length, so it has to follow the body.
        m_response->prepare_payload();
        Tcp().expires_after(std::chrono::seconds(Limits().writeSec));
        http::async_write(m_stream, *m_response,
                          [self = shared_from_this(), keepAlive, bodyRefused](beast::error_code ec, std::size_t)
                          {
                              if (ec)
                                  self->Close();
                              else if (keepAlive)
                                  self->ReadHead();
                              else if (bodyRefused)
                                  self->Drain();
                              else
                                  self->Shutdown();
                          });
    }

    // After a body is refused the client may still be sending it.
    // Closing with its bytes unread would reset the connection, and the reset can reach the
    // client before it has read the refusal. So what it still sends is read and dropped until it
    // closes its side or a short deadline passes.
    void Drain()
    {
        // Set once for the whole drain. DrainMore does not renew it, so a client that trickles
        // bytes cannot stretch the time.
        Tcp().expires_after(std::chrono::seconds(Limits().drainSec));
        DrainMore();
    }

    void DrainMore()
    {
        // Every read overwrites the same array, which works because only one is pending at a time.
        m_stream.async_read_some(asio::buffer(m_drain),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t)
                                 {
                                     if (ec)
                                         self->Close();
                                     else
                                         self->DrainMore();
                                 });
    }

    void Shutdown()
    {
        // The TLS goodbye waits for the client's own, so it gets one second; the connection is
        // closed whatever comes of it.
        Tcp().expires_after(std::chrono::seconds(1));
        m_stream.async_shutdown([self = shared_from_this()](beast::error_code) { self->Close(); });
    }

    void Close()
    {
        beast::error_code ignored;
        // Errors are ignored, as the peer may be gone already. Closing also cancels what is still
        // pending on the socket.
        Tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
        Tcp().close();
    }

    beast::ssl_stream<beast::tcp_stream> m_stream;
    std::shared_ptr<Shared> m_shared;
    std::string m_remote;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::optional<http::response<http::string_body>> m_response;
    std::array<char, 16 * 1024> m_drain{}; // what a refused request still sends goes here
    int m_requests = 0; // answered on this connection
};

} // namespace

// The first match wins when a name repeats. The pointer leads into `params` and holds only while
// the request lives and its list is unchanged.
const std::string* HttpsRequest::Param(std::string_view name) const
{
    for (const auto& [key, value] : params)
        if (key == name)
            return &value;
    return nullptr;
}

// Splits at the separators first and decodes each part afterwards, so an escaped "&" or "=" stays
// inside its value. Empty pieces are skipped and a name without "=" gets an empty value:
// "a=1&&b&c=x+y" gives a "1", b "" and c "x y".
std::vector<std::pair<std::string, std::string>> DecodeQueryPairs(std::string_view text)
{
    const auto decode = [](std::string_view part)
    {
        std::string plain(part);
        // Plus signs become spaces before the escapes are decoded; the other way round, an escaped
        // plus would turn into a space as well.
        for (char& c : plain)
            if (c == '+')
                c = ' ';
        return platform::PercentDecode(plain);
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!text.empty())
    {
        const auto amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty())
            continue;
        const auto equals = pair.find('=');
        pairs.emplace_back(decode(pair.substr(0, equals)),
                           equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1)));
    }
    return pairs;
}

// The acceptor and timer are built on the context and so are declared after it, which also makes
// them go first. Destroying the context drops the pending handlers, and with them the sessions
// they keep alive.
struct CHttpsHost::Impl
{
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    asio::io_context context;
    tcp::acceptor acceptor{context};
    asio::steady_timer pause{context}; // after a failed accept (no descriptors left)
    std::vector<std::thread> threads;

    void Accept()
    {
        // Each accepted socket gets a strand of its own, so one connection's steps never overlap
        // while different connections run in parallel.
        acceptor.async_accept(asio::make_strand(context),
                              [this](beast::error_code ec, tcp::socket socket)
                              {
                                  if (ec == asio::error::operation_aborted)
                                      return;
                                  if (ec)
                                  {
                                      // The failed connection can stay queued and the next accept
                                      // would fail at once, so a short pause prevents a busy loop.
                                      pause.expires_after(std::chrono::milliseconds(100));
                                      pause.async_wait([this](beast::error_code) { Accept(); });
                                      return;
                                  }
                                  Admit(std::move(socket));
                                  Accept();
                              });
    }

    void Admit(tcp::socket socket)
    {
        // Accepts follow one another and a Session counts itself as it is built, so the limit
        // cannot be overrun by two checks at the same moment. Connections still in their handshake
        // count too.
        if (shared->open.load() >= shared->limits.maxConnections)
            return; // closed as it goes
        beast::error_code ec;
        // Fails when the client has already gone; the socket then closes as it leaves scope.
        const auto remote = socket.remote_endpoint(ec);
        if (ec)
            return;
        if (shared->limits.tcpNoDelay)
            socket.set_option(tcp::no_delay(true), ec);
        // Has to be a make_shared object, since Run calls shared_from_this. The temporary pointer
        // may go at once because the queued step holds another.
        std::make_shared<Session>(std::move(socket), shared, remote.address().to_string())->Run();
    }
};

CHttpsHost::CHttpsHost() = default;

CHttpsHost::~CHttpsHost()
{
    Stop();
}

bool CHttpsHost::Start(const TlsIdentity& identity, const std::string& address, std::uint16_t port,
                       const HttpsLimits& limits, HttpsHandler handler, std::string& error,
                       HttpsRefusalPage refusalPage)
{
    // A running host is stopped first. The new one is built in a local Impl and stored only at the
    // end, so a failed Start leaves the host stopped.
    Stop();
    auto impl = std::make_unique<Impl>();
    impl->shared->limits = limits;
    impl->shared->handler = std::move(handler);
    impl->shared->refusalPage = std::move(refusalPage);
    ssl::context& tls = impl->shared->tls;
    beast::error_code ec;
    tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                    ec);
    SSL_CTX* native = tls.native_handle();
    if (ec || SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(native, kCipherList) != 1)
    {
        error = "cannot set up TLS";
        return false;
    }
    // The server's order of suites decides over the client's, and renegotiation within a
    // connection is refused.
    SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
    tls.use_certificate_chain_file(identity.certificatePath, ec);
    if (!ec)
        tls.use_private_key_file(identity.keyPath, ssl::context::pem, ec);
    if (ec)
    {
        error = "the certificate or key of " + identity.certificatePath + " does not load";
        return false;
    }
    // Takes a numeric address only; a host name such as "localhost" is an error. From here each
    // step runs only if the one before it succeeded, so `ec` keeps the first failure.
    const auto ip = asio::ip::make_address(address, ec);
    if (!ec)
    {
        const tcp::endpoint endpoint(ip, port);
        impl->acceptor.open(endpoint.protocol(), ec);
        if (!ec)
            impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            impl->acceptor.bind(endpoint, ec);
        if (!ec)
            impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec)
    {
        error = "cannot listen on " + address + ":" + std::to_string(port);
        return false;
    }
    m_address = address;
    // Read back from the socket because port 0 asks the system to choose one.
    m_port = impl->acceptor.local_endpoint().port();
    // The first accept is queued before the threads start: run() returns at once on a context
    // without work, and the pool would end.
    impl->Accept();
    // At least one thread, even if the limit is 0 or negative. The threads hold the context's
    // address, which stays the same when `impl` is moved below.
    for (int i = 0; i < std::max(1, limits.threads); ++i)
        impl->threads.emplace_back([context = &impl->context] { context->run(); });
    m_impl = std::move(impl);
    return true;
}

// Joining the threads before anything is torn down means no handler is running when the sessions
// are destroyed. It must not be called from within a request handler, since a thread cannot join
// itself. A second call does nothing.
void CHttpsHost::Stop()
{
    if (!m_impl)
        return;
    m_impl->context.stop();
    for (auto& thread : m_impl->threads)
        thread.join();
    beast::error_code ignored;
    m_impl->acceptor.close(ignored);
    // The connections still open are closed as the context goes.
    m_impl.reset();
    m_port = 0;
}

std::string CHttpsHost::Origin() const
{
    return "https://" + m_address + ":" + std::to_string(m_port);
}

} // namespace localserver
