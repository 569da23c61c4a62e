#include "testkit/RealHttpServer.h"
#include "testkit/tests/RawHttpClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using testkit::RealHttpServer;
using testkit::test::RawExchange;

namespace
{

std::string MakeRoot()
{
    char tmpl[] = "/tmp/land-real-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    std::filesystem::permissions(root,
                                 std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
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
            ADD_FAILURE() << server.Error();
            continue;
        }
        const auto reply = RawExchange(server.Port(), "GET /hello.txt HTTP/1.0\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(reply.bytes.starts_with("HTTP/1.")) << reply.bytes;
        EXPECT_NE(reply.bytes.find(" 200 "), std::string::npos);
        EXPECT_TRUE(reply.bytes.ends_with("hello from disk"));
        const auto missing = RawExchange(server.Port(), "GET /none.txt HTTP/1.0\r\nHost: x\r\n\r\n");
        EXPECT_NE(missing.bytes.find(" 404 "), std::string::npos);
        server.Stop();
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
