// The net-line test against loopback listeners and the real socket library.
#include "lobby/views/ConnectTest.h"
#include "platform/qt/testing/QtTestSupport.h"
#include "testkit/LoopbackListener.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <vector>

namespace
{

using lobbyviews::CConnectTest;

std::string SocketLibrary()
{
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + "libWirrand.so";
}

// A listener that takes connections (the kernel completes them from the backlog).
struct Listener
{
    Listener() { fd = testkit::ListenOnLoopback(64, port); } // never accepts: room for every round
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    std::uint16_t port = 0;
};

// A loopback port nobody listens on (a listener opened and closed again): connects are refused.
int ClosedPort()
{
    Listener gone;
    const int port = gone.port;
    ::close(gone.fd);
    gone.fd = -1;
    return port;
}

lobby::ServerEntries Servers(int port0, int port1)
{
    lobby::ServerEntries servers;
    if (port0 > 0)
        servers.netLine[0] = lobby::NetLineServer{"127.0.0.1", port0};
    if (port1 > 0)
        servers.netLine[1] = lobby::NetLineServer{"127.0.0.1", port1};
    return servers;
}

struct Chosen
{
    CConnectTest::LineChosen Callback()
    {
        return [this](int line) {
            std::lock_guard hold(lock);
            lines.push_back(line);
        };
    }
    std::vector<int> Lines()
    {
        std::lock_guard hold(lock);
        return lines;
    }
    std::mutex lock;
    std::vector<int> lines;
};

bool WaitFinished(const CConnectTest& test)
{
    return platform::qttest::SpinUntil([&] { return test.Finished(); }, std::chrono::seconds(15));
}

TEST(ConnectTest, AChosenLineLoadsNothingAndStartsNothing)
{
    Listener line0, line1;
    for (const int netLine : {0, 1})
    {
        const int before = CConnectTest::LibraryRequests();
        CConnectTest test;
        Chosen chosen;
        EXPECT_FALSE(test.Start(netLine, SocketLibrary(), tagProxyRecord{}, Servers(line0.port, line1.port),
                                chosen.Callback()));
        EXPECT_FALSE(test.Running());
        EXPECT_EQ(CConnectTest::LibraryRequests(), before) << "line " << netLine << ": the library was asked for";
        EXPECT_TRUE(chosen.Lines().empty());
    }
}

TEST(ConnectTest, OnlyTheReachableLineIsChosen)
{
    // Each way round: the line whose server takes the connection is stored.
    Listener reachable;
    const int refused = ClosedPort();
    for (const int line : {1, 0})
    {
        CConnectTest test;
        Chosen chosen;
        const auto servers = line == 1 ? Servers(refused, reachable.port) : Servers(reachable.port, refused);
        ASSERT_TRUE(test.Start(2, SocketLibrary(), tagProxyRecord{}, servers, chosen.Callback()));
        ASSERT_TRUE(WaitFinished(test));
        EXPECT_EQ(test.Line(), line);
        EXPECT_EQ(chosen.Lines(), std::vector<int>{line});
        test.Stop();
        EXPECT_FALSE(test.Running());
    }
}

TEST(ConnectTest, NoTestServersLeavesTheLineUntested)
{
    Listener elsewhere; // a server exists, but serverentry.xml names none
    CConnectTest test;
    Chosen chosen;
    ASSERT_TRUE(test.Start(2, SocketLibrary(), tagProxyRecord{}, lobby::ServerEntries{}, chosen.Callback()));
    ASSERT_TRUE(WaitFinished(test));
    EXPECT_EQ(test.Line(), 2);
    EXPECT_TRUE(chosen.Lines().empty());
    // Both refused: untested as well, and the test may run again at the next log-in.
    const int refused = ClosedPort();
    test.Stop();
    ASSERT_TRUE(test.Start(2, SocketLibrary(), tagProxyRecord{}, Servers(refused, refused), chosen.Callback()));
    ASSERT_TRUE(WaitFinished(test));
    EXPECT_EQ(test.Line(), 2);
    EXPECT_TRUE(chosen.Lines().empty());
}

TEST(ConnectTest, BothLinesAtOnceDecideOnce)
{
    Listener line0, line1;
    for (int round = 0; round < 20; ++round)
    {
        CConnectTest test;
        Chosen chosen;
        ASSERT_TRUE(test.Start(2, SocketLibrary(), tagProxyRecord{}, Servers(line0.port, line1.port),
                               chosen.Callback()));
        ASSERT_TRUE(WaitFinished(test));
        const auto lines = chosen.Lines();
        ASSERT_EQ(lines.size(), 1u) << "round " << round << ": the line was written more than once";
        EXPECT_EQ(test.Line(), lines[0]);
        // Destroyed running or stopped: either way the workers are joined.
    }
}

TEST(ConnectTest, MissingLibraryEndsSilently)
{
    CConnectTest test;
    Chosen chosen;
    EXPECT_FALSE(test.Start(2, "/nonexistent/libWirrand.so", tagProxyRecord{}, Servers(1, 2), chosen.Callback()));
    EXPECT_FALSE(test.Running());
    EXPECT_EQ(test.Line(), 2);
}

TEST(ConnectTest, StopWakesAConnectThroughASilentProxy)
{
    // The proxy takes the TCP connection but never answers its handshake: the test server is
    // not reached, and Stop ends the workers at once instead of waiting for the connect.
    Listener silentProxy, server;
    tagProxyRecord proxy{};
    proxy.mode = 2;
    proxy.type = 2;
    std::snprintf(proxy.host, sizeof proxy.host, "127.0.0.1");
    proxy.port = silentProxy.port;
    CConnectTest test;
    Chosen chosen;
    ASSERT_TRUE(test.Start(2, SocketLibrary(), proxy, Servers(server.port, server.port), chosen.Callback()));
    // Both workers reach the proxy and wait for its answer.
    std::vector<int> taken;
    for (int i = 0; i < 2; ++i)
    {
        pollfd p{silentProxy.fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
        taken.push_back(::accept(silentProxy.fd, nullptr, nullptr));
    }
    test.Stop();
    for (const int fd : taken)
        ::close(fd);
    EXPECT_TRUE(test.Finished());
    EXPECT_FALSE(test.Running());
    EXPECT_TRUE(chosen.Lines().empty()) << "a line was chosen without the proxy's answer";
    EXPECT_EQ(test.Line(), 2);
}

} // namespace
