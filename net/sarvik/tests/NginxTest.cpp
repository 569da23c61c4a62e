// The HTTP client against a real nginx on a random loopback port: redirect chains, errors and
// large bodies. nginx gets a generated configuration in a temporary folder and the listening
// socket from this process, runs under `timeout` and is killed and reaped at the end.
#include "net/sarvik/SarvikRequest.h"

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

using namespace sarvik;

namespace
{

// Reads the file unchanged in binary mode. A file that can't be opened gives an empty string,
// which then fails the comparison with the expected bytes.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same seed gives the same bytes on each run, so a failure can be repeated; each byte is the
// low part of one generator result.
std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s)
        c = char(rng());
    return s;
}

// One nginx serves the whole suite, so its state is static and the tests share it. They only read
// the served files and write their copies elsewhere in the folder.
class NginxTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Returning early leaves s_nginx null, which makes SetUp skip each test.
        if (!std::filesystem::exists("/usr/sbin/nginx"))
            return;
        // A writable array, because mkdtemp replaces the six X's in place.
        char tmpl[] = "/tmp/sarvik-nginx-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        s_folder = tmpl;
        const std::string root = s_folder + "/www";
        std::filesystem::create_directories(root + "/files");
        s_small = RandomBytes(200000, 1);
        s_large = RandomBytes(8 << 20, 2);
        std::ofstream(root + "/files/small.bin", std::ios::binary) << s_small;
        std::ofstream(root + "/files/large.bin", std::ios::binary) << s_large;

        s_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the kernel picks a free one at bind; getsockname then tells which.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(s_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        // Listening starts before nginx does, so early connections wait in the backlog and the
        // tests need no check that the server is ready.
        ASSERT_EQ(::listen(s_listen, 64), 0);
        socklen_t len = sizeof sa;
        ::getsockname(s_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        s_port = ntohs(sa.sin_port);
        const std::string port = std::to_string(s_port);

        // In the foreground nginx stays the child of timeout, so ending that process ends the
        // server too.
        std::string c = "daemon off;\nworker_processes 1;\n";
        // Started by root, nginx would switch its worker to an unprivileged user, which can't
        // enter the folder that mkdtemp made for its owner alone.
        if (::geteuid() == 0)
            c += "user root;\n";
        c += "pid " + s_folder + "/nginx.pid;\nerror_log " + s_folder + "/error.log;\n";
        c += "events { worker_connections 64; }\nhttp {\n  access_log off;\n";
        // Keeps nginx's scratch folders inside the temporary folder, where they need no system
        // paths and are removed with the rest.
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            c += std::string("  ") + t + "_temp_path " + s_folder + "/" + t + ";\n";
        c += "  default_type application/octet-stream;\n";
        c += "  server {\n    listen 127.0.0.1:" + port + ";\n    root " + root + ";\n";
        // The hops mix relative and absolute locations and the codes 302, 301 and 307; /loop leads
        // back to itself and never reaches a file.
        c += "    location = /hop1 { return 302 /hop2; }\n";
        c += "    location = /hop2 { return 301 http://127.0.0.1:" + port + "/hop3; }\n";
        c += "    location = /hop3 { return 307 /files/small.bin; }\n";
        c += "    location = /loop { return 302 /loop; }\n";
        c += "  }\n}\n";
        const std::string conf = s_folder + "/nginx.conf";
        std::ofstream(conf) << c;

        platform::SpawnOptions o;
        o.program = "timeout";
        // After 60 seconds timeout sends its signal, and 2 seconds later it kills, so nginx
        // doesn't outlive a hung or broken test run for long.
        o.args = {"--kill-after=2",
                  "60",
                  "/usr/sbin/nginx",
                  "-p",
                  s_folder,
                  "-e",
                  s_folder + "/error.log",
                  "-c",
                  conf};
        // The socket becomes descriptor 3 in the child, and the NGINX variable names that number.
        // nginx then takes over this socket for the matching listen address instead of binding its
        // own.
        o.fds = {{s_listen, 3}};
        o.extraEnv = {"NGINX=3;"};
        o.stdoutPath = s_folder + "/stdout.log";
        o.stderrPath = s_folder + "/stderr.log";
        // Ownership passes to the raw static pointer; TearDownTestSuite deletes it.
        s_nginx = platform::Process::Start(o).release();
        ASSERT_NE(s_nginx, nullptr);
    }
    static void TearDownTestSuite()
    {
        // Each part is released only if set-up got that far. The server ends before its folder is
        // removed, so it can't write there any more.
        if (s_nginx)
        {
            (void)s_nginx->Terminate(std::chrono::seconds(5));
            delete s_nginx;
            s_nginx = nullptr;
        }
        if (s_listen >= 0)
            ::close(s_listen);
        if (!s_folder.empty())
            std::filesystem::remove_all(s_folder);
    }
    void SetUp() override
    {
        if (!s_nginx)
            GTEST_SKIP() << "nginx is not installed";
    }

    static std::string Url(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(s_port) + path;
    }

    // The capacity goes in through length, which holds the body's size after success. On any other
    // result the caller's body stays unchanged.
    static SarvikResult Get(const std::string& path, std::size_t capacity, std::string* body = nullptr)
    {
        SarvikRequest request;
        std::vector<char> buffer(capacity);
        unsigned length = unsigned(capacity);
        const SarvikResult r =
            request.RunGet(Url(path).c_str(), buffer.data(), &length, 5, 10, SarvikProxy{});
        if (body && r == SarvikResult::Success)
            body->assign(buffer.data(), length);
        return r;
    }

    static inline std::string s_folder;
    static inline int s_listen = -1;
    static inline std::uint16_t s_port = 0;
    static inline platform::Process* s_nginx = nullptr;
    static inline std::string s_small;
    static inline std::string s_large;
};

} // namespace

TEST_F(NginxTest, RedirectChainToAFile)
{
    std::string body;
    // Three redirects lead from /hop1 to the file, and its 200,000 bytes fit in the buffer of
    // 1,048,576.
    ASSERT_EQ(Get("/hop1", 1 << 20, &body), SarvikResult::Success);
    EXPECT_EQ(body, s_small);
}

TEST_F(NginxTest, ErrorsAndLimits)
{
    EXPECT_EQ(Get("/missing.bin", 1024), SarvikResult::HttpError);
    EXPECT_EQ(Get("/loop", 1024), SarvikResult::HttpError) << "the seventh redirect ends the request";
    // The file has 8 MiB and the buffer 64 KiB, so the result must be an error rather than a
    // shortened body.
    EXPECT_EQ(Get("/files/large.bin", 65536), SarvikResult::BodyTooLarge);
}

TEST_F(NginxTest, LargeDownloadThroughARedirect)
{
    const std::string target = s_folder + "/large.copy";
    SarvikRequest request;
    ASSERT_TRUE(request.RunDownload(Url("/files/large.bin").c_str(), target.c_str(), 5, 20, SarvikProxy{}));
    EXPECT_EQ(ReadFile(target), s_large);
    const std::string small = s_folder + "/small.copy";
    ASSERT_TRUE(request.RunDownload(Url("/hop1").c_str(), small.c_str(), 5, 20, SarvikProxy{}));
    EXPECT_EQ(ReadFile(small), s_small);
    // The same request object ran both downloads, so the total must be that of the second file,
    // 200,000, and not the 8,388,608 of the first.
    EXPECT_EQ(request.GetProgress().total, int(s_small.size()));
}
