// The presence service with raw clients: identity, pings on a manual clock, silent links and
// links that send anything else closed, the online count.
#include "localserver/presence/PresenceServer.h"

#include "net/wirrand/TcpClient.h"
#include "platform/ByteWriter.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// A raw client that records pings and may echo them.
class Client : public TXR::TcpClientServiceInterface
{
public:
    explicit Client(int port, bool echo = true) : m_echo(echo)
    {
        TXR::TcpClientParam param;
        param.sink = this;
        param.recvBufferSize = 4096;
        EXPECT_EQ(m_socket.Init(&param), 0);
        EXPECT_EQ(m_socket.Connect("127.0.0.1", port), 0);
    }
    ~Client() { m_socket.Close(false); }

    void Send(WORD main, WORD sub, const std::vector<std::uint8_t>& body)
    {
        PacketHeader h;
        h.Flag = 1;
        h.MainCmd = main;
        h.SubCmd = sub;
        m_socket.Send(h, body.data(), static_cast<int>(body.size()));
    }
    static std::vector<std::uint8_t> Identity(int game, int user, const char* digest = "0123456789abcdef0123456789abcdef")
    {
        std::vector<std::uint8_t> body(48, 0);
        platform::ByteWriter w(body.data(), body.size());
        w.WriteU32LE(static_cast<std::uint32_t>(game));
        w.WriteU32LE(7);
        w.WriteU32LE(static_cast<std::uint32_t>(user));
        w.WriteBytes(digest, std::strlen(digest));
        return body;
    }

    void OnConnect(int) override {}
    void OnClose(int) override { closed = true; }
    int OnRecv(const PacketHeader* h, const void* body, int len) override
    {
        if (h->MainCmd == 0 && h->SubCmd == 1)
        {
            ++pings;
            if (m_echo)
            {
                PacketHeader out = *h;
                m_socket.Send(out, body, len);
            }
        }
        return 0;
    }
    [[nodiscard]] bool Connected() { return m_socket.IsConnected(); }

    std::atomic<int> pings{0};
    std::atomic<bool> closed{false};

private:
    bool m_echo;
    TXR::CTcpClientImpl m_socket;
};

TEST(PresenceServerTest, PingsCountsAndClosesSilentOrForeignLinks)
{
    platform::ManualClock clock;
    localserver::PresenceSettings settings;
    settings.pingSeconds = 20;
    settings.deadSeconds = 30;
    localserver::CPresenceServer server(settings, clock, false);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;

    Client good(server.GetPort());
    Client silent(server.GetPort(), false);
    Client foreign(server.GetPort());
    Client malformed(server.GetPort());
    ASSERT_TRUE(WaitFor([&] { return server.LinkCount() == 4; }));
    good.Send(32, 1, Client::Identity(5, 10001));
    silent.Send(32, 1, Client::Identity(5, 10002));
    malformed.Send(32, 1, Client::Identity(5, 10003, "not hexadecimal text at all!!!!!"));
    foreign.Send(32, 1, Client::Identity(6, 10004));
    // Pinged at once after the identity.
    ASSERT_TRUE(WaitFor([&] { return good.pings == 1 && silent.pings == 1 && foreign.pings == 1; }));
    EXPECT_TRUE(WaitFor([&] { return malformed.closed.load(); }));
    // The foreign client's echo goes out from its socket's thread: it is in before the packet
    // that closes its link is sent, or that packet could overtake it.
    ASSERT_TRUE(WaitFor([&] { return server.Echoes() == 2; }));
    foreign.Send(5, 5, {1, 2, 3});
    EXPECT_TRUE(WaitFor([&] { return foreign.closed.load(); }));
    // The client sees its link close before the server's own close event drops it.
    EXPECT_TRUE(WaitFor([&] { return server.LinkCount() == 2; }));
    EXPECT_EQ(server.Echoes(), 2);
    EXPECT_EQ(server.OnlineCount(5), 2);
    EXPECT_EQ(server.OnlineCount(6), 0);

    // Every ping period; a link that stops answering is closed after deadSeconds.
    clock.Advance(20s);
    server.Poll();
    ASSERT_TRUE(WaitFor([&] { return good.pings == 2 && server.Echoes() == 3; }));
    clock.Advance(11s);
    server.Poll();
    EXPECT_TRUE(WaitFor([&] { return silent.closed.load(); }));
    EXPECT_EQ(server.OnlineCount(5), 1);
    EXPECT_TRUE(good.Connected());
    server.Stop();
}

TEST(PresenceServerTest, CountsEachLoggedOnPlayerOnce)
{
    // One program naming players who are not logged on, or one player many times, fakes no count.
    platform::ManualClock clock;
    localserver::CPresenceServer server(localserver::PresenceSettings{}, clock, false);
    server.SetUserCheck([](std::int32_t userId) { return userId == 10001 || userId == 10002; });
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    std::vector<std::unique_ptr<Client>> clients;
    const int users[] = {10001, 10001, 10001, 10002, 99999, 10003};
    for (std::size_t i = 0; i < std::size(users); ++i)
        clients.push_back(std::make_unique<Client>(server.GetPort()));
    ASSERT_TRUE(WaitFor([&] { return server.LinkCount() == static_cast<int>(clients.size()); }));
    for (std::size_t i = 0; i < clients.size(); ++i)
        clients[i]->Send(32, 1, Client::Identity(5, users[i]));
    EXPECT_TRUE(WaitFor([&] { return clients[4]->closed && clients[5]->closed; }));
    // Each link's identity is taken on its own socket's thread: the count is read once every
    // link of a logged-on player has been pinged, that is, taken.
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(clients.begin(), clients.begin() + 4, [](const auto& c) { return c->pings == 1; });
    }));
    EXPECT_EQ(server.OnlineCount(5), 2);
    clients.clear();
    server.Stop();
}

TEST(PresenceServerTest, Settings)
{
    const testkit::TempFolder folder("presence");
    const std::string path = folder / "presence.ini";
    localserver::PresenceSettings s;
    std::string error;
    std::ofstream(path) << "[room]\nid=1\n";
    ASSERT_TRUE(localserver::ReadPresenceSettings(path, s, error));
    EXPECT_FALSE(s.enabled);
    std::ofstream(path) << "[presence]\nport=4000\npingSeconds=5\ndeadSeconds=12\n";
    ASSERT_TRUE(localserver::ReadPresenceSettings(path, s, error)) << error;
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.port, 4000);
    EXPECT_EQ(s.pingSeconds, 5);
    EXPECT_EQ(s.deadSeconds, 12);
    for (const char* bad : {"port=70000", "pingSeconds=0", "deadSeconds=-1"})
    {
        std::ofstream(path) << "[presence]\n" << bad << "\n";
        EXPECT_FALSE(localserver::ReadPresenceSettings(path, s, error)) << bad;
    }
}

} // namespace
