/*
 * Runs the client over real loopback sockets in thread and dispatcher mode, and checks the factory
 * exported by the shared library. Cases that need a live link build a Linked, which leaves a
 * connected client, the accepted server descriptor and an emptied sink. They then act on one end
 * and wait for the line the sink records, as the calls come from another thread. The proxy case
 * plays the proxy by hand and compares the handshake bytes.
 */
#include "net/relay/tests/ThreadDispatcher.h"
#include "net/wirrand/tests/TestNet.h"
#include "net/wirrolet/WirroletClient.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using Lines = std::vector<std::string>;

namespace
{

// Records sink calls and whether each ran on the expected thread.
class Sink : public nettest::RecordingSinkT<TXR::TcpClientServiceInterface>
{
};

struct Linked
{
    // The client is declared last and so destroyed first, while the sink and listener it works
    // with still exist.
    nettest::Listener listener;
    Sink sink;
    TXR::CWirroletClient client;
    int server = -1;

    explicit Linked(platform::IUiDispatcher* ui = nullptr)
    {
        // The dispatcher also picks the mode: null gives the network thread, anything else gives
        // mode 1.
        TXR::TcpClientParam param{&sink, 0, ui ? 1 : 0, ui};
        EXPECT_EQ(client.Init(&param), 0);
        EXPECT_EQ(client.Connect("127.0.0.1", listener.Port()), 0);
        server = listener.Accept();
        EXPECT_TRUE(sink.WaitFor("connect:2"));
        // Drops "connect:2", so a test's expected lines start after the link is up.
        sink.Clear();
    }
    ~Linked()
    {
        client.Close(false);
        if (server >= 0)
            ::close(server);
    }
};

std::string BesideExecutable(const char* name)
{
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    // If readlink fails, the path is empty, rfind gives npos, npos + 1 wraps to 0 and the bare
    // name is returned. Otherwise "/a/b/test" is cut to "/a/b/".
    std::string dir(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

} // namespace

TEST(Wirrolet, FactoryMakesClientsOnly)
{
    void* lib = ::dlopen(BesideExecutable("libWirrolet.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    using Fn = TXR::IWirrandFactory* (*)();
    auto fn = reinterpret_cast<Fn>(::dlsym(lib, "WirrandFactory"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn()->CreateSocket(0), nullptr);
    TXR::IWirrand* client = fn()->CreateSocket(1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetType(), 1);
    // Must come before dlclose, because the object's code and virtual table belong to the library.
    fn()->DestroySocket(client);
    fn()->DestroySocket(nullptr);
    ::dlclose(lib);
}

TEST(Wirrolet, ErrorTexts)
{
    TXR::CWirroletClient client;
    char buffer[256];
    EXPECT_STREQ(client.GetErrorText(0, buffer, sizeof(buffer)),
                 "\xb2\xd9\xd7\xf7\xd6\xb4\xd0\xd0\xb3\xc9\xb9\xa6");
    EXPECT_STREQ(
        client.GetErrorText(10061, buffer, sizeof(buffer)),
        "\xc4\xbf\xb1\xea\xb7\xfe\xce\xf1\xc6\xf7\xb7\xb1\xc3\xa6\xbb\xf2\xd5\xdf\xc3\xbb\xd3\xd0\xc6\xf4\xb6"
        "\xaf\xa3\xa1");
    // An unknown code fills in the number; a small buffer cuts the text.
    client.GetErrorText(12345, buffer, sizeof(buffer));
    EXPECT_NE(std::strstr(buffer, "12345"), nullptr);
    // Compares 12 bytes of text and 5 digits, 17 in all. The literal is split because a hex escape
    // takes in every hex digit that follows, so the digits would otherwise join the last escape.
    EXPECT_EQ(std::memcmp(buffer,
                          "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3\xba\xc5\xa3\xba"
                          "12345",
                          17),
              0);
    char small[8];
    client.GetErrorText(12345, small, sizeof(small));
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_EQ(std::memcmp(small, buffer, 7), 0);
    EXPECT_EQ(client.GetErrorText(0, nullptr, 5), nullptr);
}

TEST(Wirrolet, ThreadModeWritesVersionAAndTakesLargePackets)
{
    Linked link;
    PacketHeader h;
    // A wrong version on purpose: the 'A' read back below proves that Send overwrites it.
    h.Version = 'Z';
    h.MainCmd = 3;
    std::vector<std::uint8_t> body(3000, 1);
    EXPECT_EQ(link.client.Send(h, body.data(), 3000), 3000);
    const auto bytes = nettest::ReadExactly(link.server, 3012);
    ASSERT_EQ(bytes.size(), 3012u);
    // Size is sent low byte first: 3012 is 0x0BC4, so the bytes are C4 and 0B.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 3012);
    EXPECT_EQ(bytes[3], 'A');
    // Above the limit of 65523, so it is refused and the link stays usable for the next step.
    EXPECT_EQ(link.client.Send(h, body.data(), 70000), -1);
    nettest::WriteAll(link.server, nettest::Packet(5, 5000));
    EXPECT_TRUE(link.sink.WaitFor("recv:5:5000"));
}

TEST(Wirrolet, EveryLinkReportsOneClose)
{
    struct Row
    {
        const char* name;
        std::function<void(Linked&)> act;
        Lines expected;
    };
    // The first two rows send a false Size: 11 is less than the 12-byte header, and 60000 is more
    // than the default buffer of 51200 bytes.
    const Row rows[] = {
        {"Size 11", [](Linked& l) { nettest::WriteAll(l.server, nettest::Packet(1, 0, 11)); }, {"close:0"}},
        {"Size over the buffer",
         [](Linked& l) { nettest::WriteAll(l.server, nettest::Packet(1, 0, 60000)); },
         {"close:0"}},
        {"server closes", [](Linked& l) { ::shutdown(l.server, SHUT_RDWR); }, {"close:0"}},
        {"sink refuses",
         [](Linked& l)
         {
             // Set before the packet is written, so the value is in place when OnRecv runs. The
             // packet is recorded even though it is refused.
             l.sink.recvResult = -1;
             nettest::WriteAll(l.server, nettest::Packet(4, 0));
         },
         {"recv:4:0", "close:0"}},
        {"module closes with notification", [](Linked& l) { l.client.Close(true); }, {"close:0"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Linked link;
        row.act(link);
        ASSERT_TRUE(link.sink.WaitFor("close:0"));
        link.client.Close(true); // a second close of the same link reports nothing
        // Close has joined the network thread by now, so the lines and the state can no longer
        // change.
        EXPECT_EQ(link.sink.Lines(), row.expected);
        EXPECT_EQ(link.client.GetState(), 0);
    }
}

TEST(Wirrolet, DispatcherModeRunsOnTheOwnerThread)
{
    // Declared before the clients, which borrow it and need it until they are destroyed.
    nettest::ThreadDispatcher ui;
    {
        Linked link(&ui);
        nettest::WriteAll(link.server, nettest::Packet(7, 10));
        EXPECT_TRUE(link.sink.WaitFor("recv:7:10"));
        EXPECT_EQ(link.client.Send(PacketHeader{}, "abc", 3), 3);
        // The 12-byte header plus the 3 bytes of "abc".
        EXPECT_EQ(nettest::ReadExactly(link.server, 15).size(), 15u);
        ::shutdown(link.server, SHUT_RDWR);
        EXPECT_TRUE(link.sink.WaitFor("close:0"));
    }
    // A connect to a port where nothing listens ends with state 0 and no sink call.
    Sink sink;
    TXR::CWirroletClient client;
    TXR::TcpClientParam param{&sink, 0, 1, &ui};
    ASSERT_EQ(client.Init(&param), 0);
    int closedPort = 0;
    {
        nettest::Listener gone;
        // The listener closes at the end of this scope, which leaves a port number that was valid
        // a moment ago and has no listener now.
        closedPort = gone.Port();
    }
    // Still returns 0, since the refusal arrives later as a socket event.
    ASSERT_EQ(client.Connect("127.0.0.1", closedPort), 0);
    const auto deadline = std::chrono::steady_clock::now() + nettest::kWait;
    // A failed connect makes no sink call, so the state is the only thing to wait on.
    while (client.GetState() != 0 && std::chrono::steady_clock::now() < deadline)
        ui.Run([] {}); // let the owner thread handle the socket's events
    EXPECT_EQ(client.GetState(), 0);
    EXPECT_TRUE(sink.Lines().empty());
    // Mode 1 without a dispatcher is rejected. The socket is already gone here, so that is not the
    // cause of the -1.
    TXR::TcpClientParam bad{&sink, 0, 1, nullptr};
    EXPECT_EQ(client.Init(&bad), -1);
}

TEST(Wirrolet, DispatcherModeProxyHandshake)
{
    nettest::ThreadDispatcher ui;
    nettest::Listener proxy;
    Sink sink;
    TXR::CWirroletClient client;
    TXR::TcpClientParam param{&sink, 0, 1, &ui};
    ASSERT_EQ(client.Init(&param), 0);
    client.SetProxy("127.0.0.1", proxy.Port(), "", "", 2);
    ASSERT_EQ(client.Connect("im.example", 8001), 0);
    const int fd = proxy.Accept();
    ASSERT_GE(fd, 0);
    // The SOCKS5 greeting: version 5, two methods on offer, 2 (user name and password) and 0
    // (none). The reply picks 0.
    EXPECT_EQ(nettest::ReadExactly(fd, 4), (std::vector<std::uint8_t>{5, 2, 2, 0}));
    nettest::WriteAll(fd, {5, 0});
    // A CONNECT request with address type 3, a name of 10 characters, sent unresolved. The port
    // follows high byte first: 8001 is 0x1F41.
    std::vector<std::uint8_t> connect{5, 1, 0, 3, 10};
    for (char c : std::string("im.example"))
        connect.push_back(static_cast<std::uint8_t>(c));
    connect.insert(connect.end(), {0x1F, 0x41});
    EXPECT_EQ(nettest::ReadExactly(fd, connect.size()), connect);
    // The CONNECT reply and a first packet from the server in one segment.
    std::vector<std::uint8_t> reply{5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x41};
    const auto packet = nettest::Packet(12, 3);
    reply.insert(reply.end(), packet.begin(), packet.end());
    nettest::WriteAll(fd, reply);
    ASSERT_TRUE(sink.WaitFor("recv:12:3"));
    // "connect:2" comes first, although the packet arrived together with the reply that completed
    // the handshake.
    EXPECT_EQ(sink.Lines(), (Lines{"connect:2", "recv:12:3"}));
    // A refused CONNECT ends the link with one close and a failed connect.
    client.Close(false);
    sink.Clear();
    ASSERT_EQ(client.Connect("im.example", 8001), 0);
    const int fd2 = proxy.Accept();
    ASSERT_GE(fd2, 0);
    EXPECT_EQ(nettest::ReadExactly(fd2, 4).size(), 4u);
    // 0xFF means that no offered method is accepted, so the handshake fails before a CONNECT is
    // sent.
    nettest::WriteAll(fd2, {5, 0xFF});
    // Waits for the later of the two lines; waiting for "close:0" could read the list too early.
    ASSERT_TRUE(sink.WaitFor("connect:0"));
    EXPECT_EQ(sink.Lines(), (Lines{"close:0", "connect:0"}));
    client.Close(false);
    ::close(fd);
    ::close(fd2);
}
