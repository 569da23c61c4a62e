/*
 * Runs real web server programs on a temporary folder and checks what they serve over plain HTTP
 * and over TLS. MakeRoot prepares the folder with one known file, RawExchange makes the plain
 * requests, and TlsGet makes the encrypted one against a certificate created for the test. The
 * server is stopped before the folder it serves is removed.
 */
#include "testkit/RealHttpServer.h"
#include "testkit/TestCertificate.h"
#include "testkit/tests/RawHttpClient.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using testkit::RealHttpServer;
using testkit::test::RawExchange;

namespace
{

// The caller owns the returned folder and has to remove it.
std::string MakeRoot()
{
    char tmpl[] = "/tmp/land-real-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    // mkdtemp creates the folder with mode 0700; a server worker running as another user could not
    // enter it without these added rights.
    std::filesystem::permissions(root,
                                 std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before a server starts.
    std::ofstream(root + "/hello.txt") << "hello from disk";
    return root;
}

} // namespace

TEST(RealHttpServer, EachKindServesTheFolder)
{
    const std::string root = MakeRoot();
    for (auto kind : {RealHttpServer::Kind::Nginx, RealHttpServer::Kind::Python})
    {
        SCOPED_TRACE(kind == RealHttpServer::Kind::Nginx ? "nginx" : "python3");
        RealHttpServer server;
        if (!server.StartKind(kind, root))
        {
            // A kind that fails to start is reported without ending the test, so the other kind
            // still gets its turn.
            ADD_FAILURE() << server.Error();
            continue;
        }
        // HTTP/1.0 without keep-alive makes the server close after its reply, which RawExchange
        // relies on to find the end.
        const auto reply = RawExchange(server.Port(), "GET /hello.txt HTTP/1.0\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(reply.bytes.starts_with("HTTP/1.")) << reply.bytes;
        EXPECT_NE(reply.bytes.find(" 200 "), std::string::npos);
        EXPECT_TRUE(reply.bytes.ends_with("hello from disk"));
        const auto missing = RawExchange(server.Port(), "GET /none.txt HTTP/1.0\r\nHost: x\r\n\r\n");
        EXPECT_NE(missing.bytes.find(" 404 "), std::string::npos);
        server.Stop();
        // After Stop the port should refuse the connection, which RawExchange returns as a reply
        // without bytes.
        EXPECT_TRUE(
            RawExchange(server.Port(), "GET / HTTP/1.0\r\n\r\n", std::chrono::seconds(2)).bytes.empty());
    }
    std::filesystem::remove_all(root);
}

TEST(RealHttpServer, RefusesARelativeOrMissingFolder)
{
    RealHttpServer server;
    EXPECT_FALSE(server.Start("relative/folder"));
    EXPECT_FALSE(server.Start("/nonexistent/land/folder"));
    EXPECT_FALSE(server.Error().empty());
}

namespace
{

// One GET over TLS that trusts only `certificate` and checks it names 127.0.0.1.
std::string TlsGet(std::uint16_t port, const std::string& certificate, const std::string& target)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    // The self-signed certificate acts as its own trust root; the system's roots are not loaded.
    if (SSL_CTX_load_verify_locations(ctx.get(), certificate.c_str(), nullptr) != 1)
        return "no trust";
    const std::string address = "127.0.0.1:" + std::to_string(port);
    std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new_ssl_connect(ctx.get()), &BIO_free_all);
    // `ssl` is only borrowed: it belongs to the BIO chain, which BIO_free_all releases.
    SSL* ssl = nullptr;
    BIO_get_ssl(bio.get(), &ssl);
    // The expected address must be set before connecting, because the handshake matches it against
    // the certificate's IP entry.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    BIO_set_conn_hostname(bio.get(), address.c_str());
    if (BIO_do_connect(bio.get()) != 1 || SSL_get_verify_result(ssl) != X509_V_OK)
        return "handshake failed";
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    BIO_write(bio.get(), request.data(), static_cast<int>(request.size()));
    std::string reply;
    char buffer[4096];
    int n = 0;
    // A clean close and a read error both end the loop, so the caller has to judge the reply by
    // its text.
    while ((n = BIO_read(bio.get(), buffer, sizeof buffer)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    return reply;
}

} // namespace

TEST(RealHttpServer, TlsModeServesHttpsAndLogsTheTargets)
{
    const std::string root = MakeRoot();
    testkit::TestCertificate cert;
    ASSERT_TRUE(testkit::MakeTestCertificate(root, cert));
    EXPECT_EQ(cert.spkiSha256.size(), 32u);
    RealHttpServer server;
    ASSERT_TRUE(server.StartTls(root, {cert.certificatePath, cert.keyPath})) << server.Error();
    EXPECT_TRUE(server.Url("/x").starts_with("https://127.0.0.1:"));
    const std::string reply = TlsGet(server.Port(), cert.certificatePath, "/hello.txt?a=1&b=2");
    EXPECT_NE(reply.find(" 200 "), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("hello from disk"));
    // The server process writes its log independently of the reply, so the entry is awaited before
    // the whole log is compared.
    ASSERT_TRUE(server.WaitForRequest("/hello.txt?a=1&b=2")) << server.RequestLog();
    EXPECT_EQ(server.RequestLog(), "/hello.txt?a=1&b=2\n");
    // A server may answer plain HTTP on a TLS port with an error page, so the check is that the
    // file's text is absent, not that the reply is empty.
    const auto plain = RawExchange(server.Port(), "GET /hello.txt HTTP/1.0\r\n\r\n", std::chrono::seconds(5));
    EXPECT_EQ(plain.bytes.find("hello from disk"), std::string::npos) << "no plain http on the TLS port";
    server.Stop();
    std::filesystem::remove_all(root);
}
