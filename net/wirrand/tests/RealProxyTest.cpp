// The client through real proxies on loopback: tinyproxy (HTTP CONNECT, optionally with Basic
// authentication) and microsocks (SOCKS5, optionally with user name and password). Each test
// starts its own proxy on a random port and stops it at the end. Skipped when the proxy
// program is not installed.
#include "net/wirrand/TcpClient.h"
#include "net/wirrand/tests/TestNet.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace
{

int FreePort()
{
    nettest::Listener probe;
    return probe.Port();
}

// A child process that is killed and reaped when the object goes.
class Proxy
{
public:
    Proxy(const std::vector<std::string>& argv, int port) : m_port(port)
    {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Proxy()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    // Waits (bounded) until the proxy accepts connections.
    bool Ready() const
    {
        const auto deadline = std::chrono::steady_clock::now() + nettest::kWait;
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline)
        {
            const int fd = nettest::ConnectLoopback(m_port);
            if (fd >= 0)
            {
                ::close(fd);
                return true;
            }
            // The daemon is starting in another process; poll its port at a short interval.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    pid_t m_pid = -1;
    int m_port;
};

bool Installed(const char* program)
{
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"})
        if (std::filesystem::exists(std::string(dir) + program))
            return true;
    return false;
}

// An echo server for one packet: the target behind the proxy.
struct Target
{
    nettest::Listener listener;
    std::thread thread;
    Target()
    {
        thread = std::thread(
            [this]
            {
                const int fd = listener.Accept();
                if (fd < 0)
                    return;
                const auto head = nettest::ReadExactly(fd, 12);
                if (head.size() == 12)
                {
                    const std::size_t size = head[0] | (head[1] << 8);
                    auto packet = head;
                    const auto body = nettest::ReadExactly(fd, size - 12);
                    packet.insert(packet.end(), body.begin(), body.end());
                    nettest::WriteAll(fd, packet);
                }
                nettest::WaitForEof(fd);
                ::close(fd);
            });
    }
    ~Target()
    {
        // Unblock the accept if nothing came.
        const int fd = nettest::ConnectLoopback(listener.Port());
        if (fd >= 0)
            ::close(fd);
        thread.join();
    }
};

// Connects through the proxy and echoes one packet; returns the sink's transcript.
std::vector<std::string> RunThrough(int proxyPort, int type, const char* user, const char* password)
{
    Target target;
    nettest::RecordingSinkT<TXR::TcpClientServiceInterface> sink;
    TXR::CTcpClientImpl client;
    TXR::TcpClientParam param{&sink, 40960};
    EXPECT_EQ(client.Init(&param), 0);
    client.SetProxy("127.0.0.1", proxyPort, user, password, type);
    EXPECT_EQ(client.Connect("127.0.0.1", target.listener.Port()), 0);
    EXPECT_TRUE(sink.WaitForAny({"connect:2", "connect:0"}));
    if (client.IsConnected())
    {
        std::vector<std::uint8_t> body(100, 1);
        PacketHeader h;
        h.MainCmd = 77;
        EXPECT_EQ(client.Send(h, body.data(), 100), 100);
        EXPECT_TRUE(sink.WaitFor("recv:77:100"));
    }
    client.Close(false);
    auto lines = sink.Lines();
    // The ending network thread's report is not part of the handshake transcript.
    std::erase(lines, "close:-1");
    return lines;
}

class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/net-proxy-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    [[nodiscard]] const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::unique_ptr<Proxy> StartTinyproxy(const TempDir& dir, int port, bool auth)
{
    const std::string conf = dir.Path() + "/tinyproxy.conf";
    std::ofstream out(conf);
    out << "Port " << port << "\nListen 127.0.0.1\nTimeout 10\nMaxClients 8\nAllow 127.0.0.1\n"
        << "PidFile \"" << dir.Path() << "/tinyproxy.pid\"\nLogFile \"" << dir.Path() << "/tinyproxy.log\"\n";
    if (auth)
        out << "BasicAuth gamer s3cret\n";
    out.close();
    return std::make_unique<Proxy>(std::vector<std::string>{"tinyproxy", "-d", "-c", conf}, port);
}

} // namespace

TEST(RealProxy, TinyproxyHttpConnect)
{
    if (!Installed("tinyproxy"))
        GTEST_SKIP() << "tinyproxy not installed";
    TempDir dir;
    const int port = FreePort();
    auto proxy = StartTinyproxy(dir, port, false);
    ASSERT_TRUE(proxy->Ready());
    EXPECT_EQ(RunThrough(port, 1, "", ""), (std::vector<std::string>{"connect:2", "recv:77:100"}));
}

TEST(RealProxy, TinyproxyBasicAuthentication)
{
    if (!Installed("tinyproxy"))
        GTEST_SKIP() << "tinyproxy not installed";
    TempDir dir;
    const int port = FreePort();
    auto proxy = StartTinyproxy(dir, port, true);
    ASSERT_TRUE(proxy->Ready());
    EXPECT_EQ(RunThrough(port, 1, "gamer", "s3cret"), (std::vector<std::string>{"connect:2", "recv:77:100"}));
    // A wrong password gets 407: the link closes and the connect fails.
    EXPECT_EQ(RunThrough(port, 1, "gamer", "wrong"), (std::vector<std::string>{"close:0", "connect:0"}));
}

TEST(RealProxy, MicrosocksWithoutAuthentication)
{
    if (!Installed("microsocks"))
        GTEST_SKIP() << "microsocks not installed";
    const int port = FreePort();
    Proxy proxy({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)}, port);
    ASSERT_TRUE(proxy.Ready());
    EXPECT_EQ(RunThrough(port, 2, "", ""), (std::vector<std::string>{"connect:2", "recv:77:100"}));
}

TEST(RealProxy, MicrosocksUserPassword)
{
    if (!Installed("microsocks"))
        GTEST_SKIP() << "microsocks not installed";
    const int port = FreePort();
    Proxy proxy({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", "gamer", "-P", "s3cret"},
                port);
    ASSERT_TRUE(proxy.Ready());
    EXPECT_EQ(RunThrough(port, 2, "gamer", "s3cret"), (std::vector<std::string>{"connect:2", "recv:77:100"}));
    EXPECT_EQ(RunThrough(port, 2, "gamer", "wrong"), (std::vector<std::string>{"close:0", "connect:0"}));
}
