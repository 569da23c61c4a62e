// The local server's HTTPS side: its identity, the dispatch by URL id, and our https clients
// (the platform HTTP layer and Sarvik) with the pin, directly and through a real proxy.
#include "common/HttpDownload.h"
#include "localserver/web/TlsIdentity.h"
#include "localserver/web/WebServer.h"
#include "platform/Http.h"
#include "net/sarvik/SarvikObj.h"
#include "platform/TlsTrust.h"
#include "testkit/RealProxy.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <future>
#include <mutex>

using localserver::CWebServer;
using localserver::WebRequest;
using localserver::WebResponse;
using platform::HttpError;

namespace
{

// Runs a real CWebServer on loopback and drives it with the program's own HTTPS clients, raw
// sockets and OpenSSL. The WebServerTest fixture starts a server with handlers for ids 3 and 4 and
// keeps its key pin; Url builds addresses on it and Pinned the client options. Handler 3 counts
// its calls in m_requests, which is how the tests tell a connection refused during the handshake
// from a request that got through. The identity and settings tests work on files alone, without a
// server.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Options for a direct connection that accepts the server by its key. An empty `pin` leaves the
// client without one, which the refusal tests use.
platform::HttpOptions Pinned(const std::string& pin)
{
    platform::HttpOptions o;
    o.connectTimeout = std::chrono::seconds(5);
    o.stallTimeout = std::chrono::seconds(5);
    o.totalTimeout = std::chrono::seconds(20);
    o.proxyMode = platform::ProxyMode::None;
    // With this off, a 404 or 500 still counts as Ok(), so tests can look at its status and body.
    o.failOnErrorStatus = false;
    o.pinSha256 = pin;
    return o;
}

// Clients pin the key and not the certificate, so the certificate may be replaced but the key must
// outlast every restart.
TEST(TlsIdentity, MadeOnceKeptPrivateAndRenewedWithTheSameKey)
{
    testkit::TempFolder folder("webid");
    localserver::TlsIdentity first;
    std::string error;
    ASSERT_TRUE(localserver::EnsureTlsIdentity(folder / "data", first, error)) << error;
    struct stat st{};
    ASSERT_EQ(::stat(first.keyPath.c_str(), &st), 0);
    // The mask leaves the permission bits: the owner may read and write, nobody else has access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A SHA-256 is 32 bytes, so 64 hex digits.
    EXPECT_EQ(first.pinSha256.size(), 64u);
    EXPECT_EQ(platform::CertificateKeyPinFromPemFile(first.certificatePath).has_value(), true);
    EXPECT_EQ(platform::KeyPinHex(*platform::CertificateKeyPinFromPemFile(first.certificatePath)), first.pinSha256);
    const std::string key = ReadAll(first.keyPath);
    const std::string cert = ReadAll(first.certificatePath);

    // A second start takes both files as they are.
    localserver::TlsIdentity second;
    ASSERT_TRUE(localserver::EnsureTlsIdentity(folder / "data", second, error)) << error;
    EXPECT_EQ(second.pinSha256, first.pinSha256);
    EXPECT_EQ(ReadAll(first.keyPath), key);
    EXPECT_EQ(ReadAll(first.certificatePath), cert);

    // A lost or foreign certificate is made anew for the same key: the pin holds.
    for (const std::string& replacement : {std::string(), std::string("not a certificate")})
    {
        // The certificate is emptied in one round and overwritten in the other; the file itself
        // stays in place both times.
        ASSERT_TRUE(folder.Write("data/localserver-cert.pem", replacement));
        localserver::TlsIdentity renewed;
        ASSERT_TRUE(localserver::EnsureTlsIdentity(folder / "data", renewed, error)) << error;
        EXPECT_EQ(renewed.pinSha256, first.pinSha256);
        // Compares with the first certificate's text, so a file left as it was would also be
        // noticed.
        EXPECT_NE(ReadAll(first.certificatePath), cert);
    }

    // A key that does not read is an error and stays where it is.
    ASSERT_TRUE(folder.Write("data/localserver-key.pem", "garbage"));
    localserver::TlsIdentity broken;
    // Making a new key here would change the pin and shut out every client that holds the old one,
    // so the call has to fail instead.
    EXPECT_FALSE(localserver::EnsureTlsIdentity(folder / "data", broken, error));
    EXPECT_EQ(ReadAll(first.keyPath), "garbage");
}

// Gives each test its own folder, key and running server. The port stays at its default 0, so the
// system picks a free one and tests do not compete for a fixed number.
class WebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Write("pages/notfound.html", "<title>页面不存在</title>"));
        localserver::WebSettings settings;
        settings.enabled = true;
        settings.pagesFolder = m_folder / "pages";
        m_server = std::make_unique<CWebServer>(settings);
        // Answers with the method and the `name` parameter, as in "GET ok", or "-" without a name.
        // Param covers query and form pairs alike, so one handler serves the GET and the POST
        // tests.
        ASSERT_TRUE(m_server->Pages().Register(3,
                                               [this](const WebRequest& r)
                                               {
                                                   ++m_requests;
                                                   const std::string* name = r.Param("name");
                                                   return WebResponse::Html(r.method + " " + (name ? *name : "-"));
                                               }));
        // Makes Dispatch take its exception path. The return type is spelled out because a lambda
        // that only throws would be deduced as void and could not become a WebPageHandler.
        ASSERT_TRUE(m_server->Pages().Register(4, [](const WebRequest&) -> WebResponse
                                               { throw std::runtime_error("broken page"); }));
        std::string error;
        ASSERT_TRUE(m_server->Start(m_folder.Path(), error)) << error;
        m_pin = m_server->Identity().pinSha256;
    }

    // Origin includes the port actually in use, so this is of use only after Start.
    std::string Url(const std::string& target) const { return m_server->Origin() + target; }

    // The same pages and key on 127.0.0.2, an address the certificate does not name.
    std::unique_ptr<CWebServer> StartOnOtherAddress()
    {
        localserver::WebSettings settings;
        settings.enabled = true;
        settings.address = "127.0.0.2";
        settings.pagesFolder = m_folder / "pages";
        auto other = std::make_unique<CWebServer>(settings);
        // EXPECT rather than ASSERT, as gtest's ASSERT macros return without a value and so need a
        // void function.
        EXPECT_TRUE(other->Pages().Register(3,
                                            [this](const WebRequest&)
                                            {
                                                // Shares the first server's counter, so a request
                                                // that wrongly gets through to this address is
                                                // noticed too.
                                                ++m_requests;
                                                return WebResponse::Html("other");
                                            }));
        std::string error;
        // Starting in the same folder makes EnsureTlsIdentity load the first server's key, so a
        // refusal on this address can only come from the name and not from the pin.
        EXPECT_TRUE(other->Start(m_folder.Path(), error)) << error;
        EXPECT_EQ(other->Identity().pinSha256, m_pin);
        return other;
    }

    // Declared before m_server, so the folder is removed only after the server is gone.
    testkit::TempFolder m_folder{"web"};
    std::unique_ptr<CWebServer> m_server;
    std::string m_pin;
    // Atomic because handlers run on the server's worker threads while the test reads it.
    std::atomic<int> m_requests{0};
};

// Covers the ways through Start's handler and Dispatch: a registered page by GET and by POST, the
// kinds of bad id, an unknown path and a handler that throws.
TEST_F(WebServerTest, DispatchesByUrlIdAndAnswersEverythingElseWithThePageNotFound)
{
    // The name is percent-encoded UTF-8, so the expected body also proves that parameters are
    // decoded before a handler sees them.
    const auto page = platform::HttpGet(Url("/web?urlid=3&name=%E5%BC%A0%E4%B8%89"), Pinned(m_pin));
    ASSERT_TRUE(page.Ok()) << page.message;
    EXPECT_EQ(page.head.status, 200);
    EXPECT_EQ(page.body, "GET 张三");

    const auto posted = platform::HttpPost(Url("/web?urlid=3"), "name=form", "", Pinned(m_pin));
    ASSERT_TRUE(posted.Ok()) << posted.message;
    EXPECT_EQ(posted.body, "POST form");

    struct Case
    {
        const char* target;
        int status;
    };
    // Id 3 has a page, so "3x" and "/other?urlid=3" show that neither a digit prefix nor a valid
    // id on the wrong path gets to it.
    const Case cases[] = {
        {"/web?urlid=5", 404},         // no page registered
        {"/web", 404},                 // no id
        {"/web?urlid=", 404},          // empty id
        {"/web?urlid=-3", 404},        // not digits
        {"/web?urlid=3x", 404},        // trailing text
        {"/web?urlid=99999999999", 404}, // too long
        {"/other?urlid=3", 404},       // another path
        {"/web/../web?urlid=5", 404},  // dots are no way out
        {"/web?urlid=4", 500},         // a page that throws
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        const auto r = platform::HttpGet(Url(c.target), Pinned(m_pin));
        ASSERT_TRUE(r.Ok()) << r.message;
        EXPECT_EQ(r.head.status, c.status);
        // The 500 answer has a body of its own, so the text is looked for only with 404.
        if (c.status == 404)
        {
            EXPECT_NE(r.body.find("页面不存在"), std::string::npos);
        }
    }
}

// A page reads the cookies the browser sends and may set one; the header lines it adds go out
// with its answer.
TEST_F(WebServerTest, PagesReadCookiesAndSetThem)
{
    // Registered while the server is already running, which the registry's lock allows.
    ASSERT_TRUE(m_server->Pages().Register(6,
                                           [](const WebRequest& r)
                                           {
                                               const auto a = r.Cookie("a");
                                               WebResponse answer = WebResponse::Html(a ? std::string(*a) : "-");
                                               answer.headers.emplace_back("Set-Cookie", "a=2; Path=/");
                                               return answer;
                                           }));
    platform::HttpOptions options = Pinned(m_pin);
    // "a" is sent twice, and the first value, 1, must win with the space before the semicolon
    // trimmed. The second Cookie line must not disturb the first.
    options.headers = {"Cookie: b=0; a=1 ; a=3", "Cookie: c=4"};
    const auto page = platform::HttpGet(Url("/web?urlid=6"), options);
    ASSERT_TRUE(page.Ok()) << page.message;
    EXPECT_EQ(page.body, "1");
    ASSERT_NE(page.head.Find("Set-Cookie"), nullptr);
    EXPECT_EQ(*page.head.Find("Set-Cookie"), "a=2; Path=/");
    options.headers.clear();
    EXPECT_EQ(platform::HttpGet(Url("/web?urlid=6"), options).body, "-");

    WebRequest r;
    // Edge cases of the lookup: spaces before a name are skipped, "y=" is present but empty, "z"
    // without '=' is no cookie, and "play" must not match as the start of "player".
    r.cookie = "x=1;y=;  player=10001.abc ;z";
    EXPECT_EQ(r.Cookie("player"), "10001.abc");
    EXPECT_EQ(r.Cookie("y"), "");
    EXPECT_FALSE(r.Cookie("z"));
    EXPECT_FALSE(r.Cookie("play"));
}

// Takes the redirect the whole way, with a second HTTPS host in the account service's place, and
// then checks the log-in ids one by one.
TEST_F(WebServerTest, LogInPagesGoToTheAccountServiceWithTheirQuery)
{
    // Without an account service the log-in pages are not found.
    EXPECT_EQ(platform::HttpGet(Url("/web?urlid=14"), Pinned(m_pin)).head.status, 404);

    // The account service's own HTTPS host, with the same identity (and so the same pin).
    localserver::CHttpsHost account;
    std::mutex queryLock;
    std::string query; // guarded by queryLock: written on the account host's thread
    std::string error;
    // The client follows the redirect with the same options, so both hosts need the same key for
    // one pin to fit each of them.
    ASSERT_TRUE(account.Start(m_server->Identity(), "127.0.0.1", 0, localserver::HttpsLimits{},
                              [&](const localserver::HttpsRequest& req, localserver::HttpsResponse& res)
                              {
                                  std::lock_guard lock(queryLock);
                                  query = req.query;
                                  res.body = "log-in page";
                              },
                              error))
        << error;
    // Set after Start, so this also shows that a running server takes up a new origin.
    m_server->SetAccountOrigin(account.Origin());

    // "%26" must arrive still encoded; had the query been decoded and put together again, the
    // token would end at "a".
    const auto r = platform::HttpGet(Url("/web?urlid=15&p=1&token=a%26b"), Pinned(m_pin));
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.body, "log-in page");
    // The effective URL is the account host's, so the client did follow the redirect.
    EXPECT_EQ(r.head.effectiveUrl, account.Origin() + "/web?urlid=15&p=1&token=a%26b");
    {
        std::lock_guard lock(queryLock);
        EXPECT_EQ(query, "urlid=15&p=1&token=a%26b");
    }

    // Dispatch is called directly because HttpGet would follow the redirect and hide the 302 and
    // its location.
    for (int id : {14, 15, 20, 36, 37, 44, 52, 53, 59})
    {
        WebRequest request;
        request.urlId = id;
        request.query = "urlid=" + std::to_string(id);
        const WebResponse answer = m_server->Dispatch(request);
        EXPECT_EQ(answer.status, 302) << id;
        EXPECT_EQ(answer.location, account.Origin() + "/web?urlid=" + std::to_string(id));
    }
}

// Each m_requests check belongs to the refusals before it: the count must stay where it was,
// because a client that distrusts the server may not send it anything.
TEST_F(WebServerTest, TheHttpLayerTrustsThePinOrTheCasAndRefusesBeforeSending)
{
    const std::string url = Url("/web?urlid=3");
    EXPECT_TRUE(platform::HttpGet(url, Pinned(m_pin)).Ok());
    EXPECT_EQ(m_requests, 1);

    // The pin is the key's, written in either case.
    std::string upper = m_pin;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(platform::HttpGet(url, Pinned(upper)).Ok());
    EXPECT_EQ(m_requests, 2);

    // No pin, another key's pin or a malformed pin: the self-signed server is not trusted, and
    // the handshake fails before the request is sent.
    std::string otherKey = m_pin;
    // Changing one digit keeps the pin well-formed, so it is refused for naming another key and
    // not for its shape.
    otherKey[0] = otherKey[0] == '0' ? '1' : '0';
    // The last entry is the right pin with two digits more, which must not pass as a prefix match.
    for (const std::string& pin : {std::string(), otherKey, std::string("abc"), m_pin + "00"})
    {
        SCOPED_TRACE(pin);
        const auto r = platform::HttpGet(url, Pinned(pin));
        EXPECT_EQ(r.error, HttpError::Tls) << r.message;
        const auto posted = platform::HttpPost(url, "name=x", "", Pinned(pin));
        EXPECT_EQ(posted.error, HttpError::Tls) << posted.message;
    }
    // Four pins with a GET and a POST each make eight attempts, and none of them got to the
    // handler.
    EXPECT_EQ(m_requests, 2);

    // The pinned key does not excuse a wrong name: the certificate is for 127.0.0.1 and
    // localhost only.
    const auto byName = platform::HttpGet("https://localhost:" + std::to_string(m_server->GetPort()) + "/web?urlid=3",
                                          Pinned(m_pin));
    // The certificate names localhost as well, so this request succeeds and brings the count to 3.
    EXPECT_TRUE(byName.Ok()) << byName.message;
    const auto elsewhere = StartOnOtherAddress();
    const auto wrongName = platform::HttpGet(elsewhere->Origin() + "/web?urlid=3", Pinned(m_pin));
    EXPECT_EQ(wrongName.error, HttpError::Tls) << wrongName.message;
    EXPECT_EQ(m_requests, 3);
}

// TLS runs from end to end inside the proxy's tunnel, so the pin is checked against the server's
// own certificate just as on a direct connection.
TEST_F(WebServerTest, ThroughARealProxyWithThePin)
{
    if (!testkit::RealProxy::IsInstalled(testkit::RealProxy::Kind::Http))
        GTEST_SKIP() << "tinyproxy is not installed";
    testkit::RealProxy proxy;
    ASSERT_TRUE(proxy.Start(testkit::RealProxy::Kind::Http)) << proxy.Error();
    auto options = Pinned(m_pin);
    options.proxyMode = platform::ProxyMode::Explicit;
    options.proxy = proxy.Url();
    const auto r = platform::HttpGet(Url("/web?urlid=3&name=proxy"), options);
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.body, "GET proxy");

    // Well-formed but some other key's pin: the refusal must still be a TLS error when a proxy
    // lies between.
    options.pinSha256 = std::string(64, 'f');
    EXPECT_EQ(platform::HttpGet(Url("/web?urlid=3"), options).error, HttpError::Tls);
    // Only the first request counts; the one with the wrong pin ended in the handshake.
    EXPECT_EQ(m_requests, 1);
}

// Sarvik speaks TLS itself, after any proxy handshake, with the same trust rule.
TEST_F(WebServerTest, SarvikOverHttpsWithThePinDirectAndThroughRealProxies)
{
    sarvik::CSarvikObj client(nullptr, 4096, nullptr);
    ASSERT_TRUE(client.Start());
    const auto get = [&](const std::string& url, std::string* body = nullptr)
    {
        char buffer[4096] = {};
        // Goes in as the size of the buffer and comes back as the number of bytes received, which
        // is why `body` is cut to it.
        unsigned length = sizeof buffer;
        const SarvikResult r = client.Get(url.c_str(), buffer, &length, 5, 5);
        if (body && r == SarvikResult::Success)
            body->assign(buffer, length);
        return r;
    };
    const std::string url = Url("/web?urlid=3&name=sarvik");

    // Without a pin the self-signed server is not trusted, with another key's neither; the
    // handshake fails before the request goes out.
    EXPECT_EQ(get(url), SarvikResult::ServerUnreachable);
    client.SetKeyPin(std::string(64, 'e').c_str());
    EXPECT_EQ(get(url), SarvikResult::ServerUnreachable);
    // ServerUnreachable alone does not tell a failed handshake from a failed connection; the zero
    // shows that no request got out.
    EXPECT_EQ(m_requests, 0);

    client.SetKeyPin(m_pin.c_str());
    std::string body;
    ASSERT_EQ(get(url, &body), SarvikResult::Success);
    EXPECT_EQ(body, "GET sarvik");
    // A 404 page is an HTTP error; the name must fit the certificate.
    EXPECT_EQ(get(Url("/web?urlid=5")), SarvikResult::HttpError);
    const auto other = StartOnOtherAddress();
    EXPECT_EQ(get(other->Origin() + "/web?urlid=3"), SarvikResult::ServerUnreachable);
    // Only the request for id 3 was counted: id 5 has no handler, and the other server was refused
    // before the request.
    EXPECT_EQ(m_requests, 1);

    // A download over https replaces its file only when complete.
    const std::string file = m_folder / "page.html";
    EXPECT_EQ(client.Download(url.c_str(), file.c_str(), 1, false, 5, 5), int(SarvikResult::Success));
    std::ifstream in(file);
    std::string downloaded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(downloaded, "GET sarvik");

    // Pairs each proxy kind with the type number SetProxy takes: 1 for HTTP, 2 for SOCKS5.
    const struct
    {
        testkit::RealProxy::Kind kind;
        int type;
    } proxies[] = {{testkit::RealProxy::Kind::Http, 1}, {testkit::RealProxy::Kind::Socks5, 2}};
    for (const auto& p : proxies)
    {
        SCOPED_TRACE(testkit::RealProxy::Program(p.kind));
        // Goes on to the next kind instead of skipping the test, so one missing program does not
        // drop the other's check.
        if (!testkit::RealProxy::IsInstalled(p.kind))
            continue;
        testkit::RealProxy proxy;
        ASSERT_TRUE(proxy.Start(p.kind)) << proxy.Error();
        client.SetProxy(p.type, proxy.Port(), "127.0.0.1", "", "", "");
        // The previous round ends with a wrong pin set, so the right one has to be put back first.
        client.SetKeyPin(m_pin.c_str());
        body.clear();
        ASSERT_EQ(get(url, &body), SarvikResult::Success);
        EXPECT_EQ(body, "GET sarvik");
        // Compared with a count taken here, as the total depends on how many proxies are
        // installed.
        const int before = m_requests;
        client.SetKeyPin(std::string(64, 'e').c_str());
        EXPECT_EQ(get(url), SarvikResult::ServerUnreachable);
        EXPECT_EQ(m_requests, before);
        // Back to no proxy before this round's proxy object goes away.
        client.SetProxy(0, 0, "", "", "", "");
    }
    client.Shutdown();
}

// The download task reaches https through the platform layer and inherits the pin.
TEST_F(WebServerTest, DownloadTaskWithThePin)
{
    // Turns the task's callbacks into one number: the error code, or 0 on completion. A promise
    // can be set only once, so a second final callback for the same job would throw.
    struct Callback final : IDownloadCallback
    {
        std::promise<int> result;
        void OnDownloadError(const char*, int code, int) override { result.set_value(code); }
        void OnDownloadComplete(const char*, const char*, int) override { result.set_value(0); }
        void OnDownloadProgress(int, int, int, int) override {}
        bool IsDownloadCancelled(int) override { return false; }
    };
    // Runs one download to its end and returns its result. Each call has its own task and
    // callback, so the two runs share nothing but the server and the folder.
    const auto run = [&](const std::string& pin, const char* name)
    {
        DownloadOptions options;
        options.pinSha256 = pin;
        options.connectTimeout = std::chrono::seconds(5);
        CHttpDownload task(platform::SteadyClock::Instance(), nullptr, options);
        Callback callback;
        const std::string url = Url("/web?urlid=3&name=download");
        EXPECT_EQ(task.AddJob(&callback, url.c_str(), m_folder.Path().c_str(), name, 0), 0);
        // Taking the future after AddJob is fine even if the job has already ended, since the
        // promise keeps the result.
        auto outcome = callback.result.get_future();
        // Returns -100 for a job that gave no result within 30 seconds.
        if (outcome.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return -100;
        return outcome.get();
    };
    EXPECT_EQ(run(std::string(64, 'd'), "refused.html"), int(DownloadCode::OpenFailed));
    // The wrong pin stopped the job before its request was sent, as with the other clients.
    EXPECT_EQ(m_requests, 0);
    EXPECT_EQ(run(m_pin, "taken.html"), int(DownloadCode::Ok));
    // Read back from disk, so the content is checked as well as the result code.
    EXPECT_EQ(ReadAll(m_folder / "taken.html"), "GET download");
}

// The refusal of a body that is too large comes while the client is still sending it: the client
// must read the refusal, not a reset connection.
TEST_F(WebServerTest, ABodyTooLargeIsAnsweredWhileTheClientStillSends)
{
    // 4 MiB is meant to be more than the connection's buffers take in at once, so that the client
    // is still writing when the refusal comes.
    const std::string body(4 * 1024 * 1024, 'a');
    // Whether the answer or a reset wins is a matter of timing, so one good round would prove
    // little.
    for (int i = 0; i < 5; ++i)
    {
        const auto answer = platform::HttpPost(Url("/web?urlid=3"), body, "", Pinned(m_pin));
        EXPECT_EQ(answer.head.status, 413) << answer.message;
    }
    // The refused uploads must not have used up the server's workers or connections.
    const auto after = platform::HttpGet(Url("/web?urlid=3&name=ok"), Pinned(m_pin));
    ASSERT_TRUE(after.Ok()) << after.message;
}

// Sends input that no proper client would and asks for little in return: the refusals must be
// clean where a status is expected, and an ordinary request must still work at the end.
TEST_F(WebServerTest, HostileRequestsDoNotHurtIt)
{
    // Bytes that are no TLS at all, a half handshake, and plain HTTP on the TLS port.
    for (const std::string& junk : {std::string("\x16\x03\x01\xff\xff garbage", 14), std::string(5000, '\0'),
                                    std::string("GET /web?urlid=3 HTTP/1.1\r\nHost: x\r\n\r\n")})
    {
        // A plain socket, because the HTTP clients would never send such bytes to a TLS port.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_server->GetPort());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        (void)::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char buffer[256];
        // Limits each wait to five seconds, so a server that keeps the connection open cannot hang
        // the test.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Reads until the server closes (0), or until a reset or the timeout (-1); what it sends
        // does not matter.
        while (::recv(fd, buffer, sizeof buffer, 0) > 0)
        {
        }
        ::close(fd);
    }

    // Over TLS: an over-long target, an over-long body, odd methods and headers.
    EXPECT_GE(platform::HttpGet(Url("/web?urlid=3&x=" + std::string(20000, 'a')), Pinned(m_pin)).head.status, 400);
    // 200 KiB is over the body limit, so the answer is 413 here too, with a body far smaller than
    // the 4 MiB of the test above.
    EXPECT_EQ(platform::HttpPost(Url("/web?urlid=3"), std::string(200 * 1024, 'a'), "", Pinned(m_pin)).head.status,
              413);
    auto options = Pinned(m_pin);
    // The length has 21 digits, more than an unsigned 64-bit number can hold. The outcome of this
    // request is not checked, only that the server is still there afterwards.
    options.headers = {"Content-Length: 999999999999999999999", "X-Long: " + std::string(9000, 'b')};
    (void)platform::HttpGet(Url("/web?urlid=3"), options);
    // Plain HTTP to the TLS port must not bring back a page.
    EXPECT_EQ(platform::HttpGet("http://127.0.0.1:" + std::to_string(m_server->GetPort()) + "/web?urlid=3",
                                Pinned(m_pin))
                  .Ok(),
              false);

    // Still serving.
    const auto after = platform::HttpGet(Url("/web?urlid=3&name=ok"), Pinned(m_pin));
    ASSERT_TRUE(after.Ok()) << after.message;
    EXPECT_EQ(after.body, "GET ok");
}

TEST_F(WebServerTest, OnlyTls12OrLaterWithCurrentSuites)
{
    // A client that offers exactly one version and one suite (at the lowest security level, so
    // that a refusal is the server's doing); true when the handshake completes.
    const auto handshake = [this](int version, const char* suites)
    {
        // OpenSSL is used directly because each handshake has to offer one chosen version and
        // suite.
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        // The same value as minimum and maximum leaves exactly one version on offer.
        SSL_CTX_set_min_proto_version(ctx, version);
        SSL_CTX_set_max_proto_version(ctx, version);
        // The cipher list governs TLS 1.2 and older; TLS 1.3 suites are set separately, so its
        // call passes null and keeps the defaults.
        if (suites)
            SSL_CTX_set_cipher_list(ctx, suites);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_server->GetPort());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        bool ok = false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        {
            SSL* ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            // An OpenSSL client context does not verify certificates by default, so the
            // self-signed one cannot be what makes a handshake fail.
            ok = SSL_connect(ssl) == 1;
            // SSL_set_fd leaves the socket with the caller, so freeing the SSL does not close it
            // and it needs its own close.
            SSL_free(ssl);
        }
        ::close(fd);
        SSL_CTX_free(ctx);
        return ok;
    };
    EXPECT_FALSE(handshake(TLS1_1_VERSION, "ALL:@SECLEVEL=0"));
    EXPECT_FALSE(handshake(TLS1_VERSION, "ALL:@SECLEVEL=0"));
    // These suites use the same key exchange and certificate type as the GCM suite accepted below,
    // so what is refused is their CBC mode.
    for (const char* cbc : {"ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0", "ECDHE-ECDSA-AES256-SHA384:@SECLEVEL=0"})
        EXPECT_FALSE(handshake(TLS1_2_VERSION, cbc)) << cbc;
    EXPECT_TRUE(handshake(TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256"));
    EXPECT_TRUE(handshake(TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305"));
    EXPECT_TRUE(handshake(TLS1_3_VERSION, nullptr));
}

// One WebSettings is used for all the files, which works because ReadWebSettings resets it each
// time.
TEST(WebSettings, ReadFromTheIniFile)
{
    testkit::TempFolder folder("webini");
    localserver::WebSettings s;
    std::string error;
    // The port belongs to another section, so it must neither enable the web side nor be taken as
    // its port.
    ASSERT_TRUE(folder.Write("a.ini", "[room]\nport=1\n"));
    ASSERT_TRUE(localserver::ReadWebSettings(folder / "a.ini", s, error)) << error;
    EXPECT_FALSE(s.enabled);

    // "[Web]" shows that case does not matter in the section name, and "p" that a relative folder
    // counts from the ini file's own folder.
    ASSERT_TRUE(folder.Write("b.ini", "[Web]\nport=8443\npages=p\naccountOrigin=https://127.0.0.1:9443\nCheckText=k\n"));
    ASSERT_TRUE(localserver::ReadWebSettings(folder / "b.ini", s, error)) << error;
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.port, 8443);
    EXPECT_EQ(s.pagesFolder, folder / "p");
    EXPECT_EQ(s.accountOrigin, "https://127.0.0.1:9443");
    EXPECT_EQ(s.checkText, "k");

    // Both sides of the port range, then an origin without TLS and one with a slash after its
    // host.
    for (const char* bad : {"[web]\nport=70000\n", "[web]\nport=-1\n", "[web]\naccountOrigin=http://x\n",
                            "[web]\naccountOrigin=https://x/\r\n1\n"})
    {
        ASSERT_TRUE(folder.Write("c.ini", bad));
        EXPECT_FALSE(localserver::ReadWebSettings(folder / "c.ini", s, error)) << bad;
    }
}

} // namespace
