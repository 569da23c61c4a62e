/*
 * Exercises the client over real loopback sockets, with the test holding the server's end of the
 * link. The sink records its calls as lines such as "connect:2", "recv:3:2000" or "close:-1", and
 * most checks compare that transcript. Because the network thread writes to it too, a test waits
 * for an expected line or calls Close, which joins that thread, before comparing. A step hook in
 * the client lets some tests stop a Connect halfway to fix the interleaving with another call. One
 * test bypasses the client and runs the sending and splitting helpers over a socket pair.
 */
#include "net/wirrand/TcpClient.h"
#include "net/wirrand/SocketUtil.h"
#include "net/wirrand/tests/TestNet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

using nettest::Listener;
using RecordingSink = nettest::RecordingSinkT<TXR::TcpClientServiceInterface>;
using Lines = std::vector<std::string>;

// Checked at compile time: the build breaks if the client becomes copyable.
static_assert(!std::is_copy_constructible_v<TXR::CTcpClientImpl>);

namespace
{

// A client connected to a loopback listener, with the server side of the link at hand.
struct Linked
{
    Listener listener;
    // Declared before the client and so destroyed after it, because the client only borrows the
    // sink.
    RecordingSink sink;
    TXR::CTcpClientImpl client;
    int server = -1;

    // Uses EXPECT throughout, since the fatal ASSERT macros cannot be used in a constructor. The
    // transcript is cleared only after "connect:2" has arrived; otherwise that line could land
    // later and spoil the test's comparison.
    Linked()
    {
        TXR::TcpClientParam param{&sink, 40960};
        EXPECT_EQ(client.Init(&param), 0);
        EXPECT_EQ(client.Connect("127.0.0.1", listener.Port()), 0);
        server = listener.Accept();
        EXPECT_GE(server, 0);
        EXPECT_TRUE(sink.WaitFor("connect:2"));
        sink.Clear();
    }
    // Close joins the network thread first, so no callback can reach the sink while the members
    // are being destroyed.
    ~Linked()
    {
        client.Close(false);
        if (server >= 0)
            ::close(server);
    }
};

} // namespace

TEST(TcpClient, SendPutsSizeAndVersionOnTheWire)
{
    Linked link;
    EXPECT_TRUE(link.client.IsConnected());
    EXPECT_EQ(link.client.GetState(), 2);
    // The client's link sends small packets at once; the test's accepted end is left as it was.
    EXPECT_EQ(nettest::NoDelayOfLinks(link.listener.Port(), false), std::vector<bool>{true});
    EXPECT_EQ(nettest::NoDelayOfLinks(link.listener.Port(), true), std::vector<bool>{false});
    PacketHeader h;
    h.Flag = 7;
    h.Version = 'Z';
    h.ExtCmd = 0x01020304;
    h.MainCmd = 44;
    h.SubCmd = 3;
    std::vector<std::uint8_t> body(100, 0x5A);
    EXPECT_EQ(link.client.Send(h, body.data(), 100), 100);
    // 12 header bytes plus 100 of body.
    const auto bytes = nettest::ReadExactly(link.server, 112);
    ASSERT_EQ(bytes.size(), 112u);
    const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 12);
    // Multi-byte fields are little-endian: ExtCmd 0x01020304 becomes 4, 3, 2, 1. Size is filled in
    // as 112 and the caller's 'Z' is replaced by 'A', while the flag and the commands pass through
    // unchanged.
    EXPECT_EQ(head, (std::vector<std::uint8_t>{112, 0, 7, 'A', 4, 3, 2, 1, 44, 0, 3, 0}));
    EXPECT_EQ(bytes[111], 0x5A);
}

// Covers one byte over the body limit, a null body with a length, and a negative length. Each is
// refused as an argument error, so the link stays up, the sink hears nothing, and a full
// 2,000-byte body still goes through.
TEST(TcpClient, SendRefusesBadBodiesWithoutClosing)
{
    Linked link;
    std::vector<std::uint8_t> body(2001);
    EXPECT_EQ(link.client.Send(PacketHeader{}, body.data(), 2001), -1);
    EXPECT_EQ(link.client.Send(PacketHeader{}, nullptr, 5), -1);
    EXPECT_EQ(link.client.Send(PacketHeader{}, body.data(), -1), -1);
    EXPECT_TRUE(link.client.IsConnected());
    EXPECT_EQ(link.client.Send(PacketHeader{}, body.data(), 2000), 2000);
    EXPECT_EQ(nettest::ReadExactly(link.server, 2012).size(), 2012u);
    EXPECT_TRUE(link.sink.Lines().empty());
}

TEST(TcpClient, DeliversCoalescedPacketsInOrder)
{
    Linked link;
    std::vector<std::uint8_t> stream;
    for (const auto& p : {nettest::Packet(1, 0), nettest::Packet(2, 100), nettest::Packet(3, 2000)})
        stream.insert(stream.end(), p.begin(), p.end());
    // One write of 12 + 112 + 2012 = 2136 bytes, so a single receive may bring several packets.
    nettest::WriteAll(link.server, stream);
    ASSERT_TRUE(link.sink.WaitFor("recv:3:2000"));
    EXPECT_EQ(link.sink.Lines(), (Lines{"recv:1:0", "recv:2:100", "recv:3:2000"}));
    // The body pattern is the index modulo 256, so the last byte is 207; a match shows that the
    // body was delivered to its end.
    EXPECT_EQ(link.sink.lastBody[1999], static_cast<std::uint8_t>(1999 & 0xFF));
}

TEST(TcpClient, PacketSplitOverTwoWritesArrivesWhole)
{
    Linked link;
    const auto p = nettest::Packet(9, 500);
    // Seven bytes cover the Size field but not the whole 12-byte header, so the client has to hold
    // them. TCP may still merge the two writes, and the expected transcript is the same either
    // way.
    nettest::WriteAll(link.server, {p.begin(), p.begin() + 7});
    nettest::WriteAll(link.server, {p.begin() + 7, p.end()});
    ASSERT_TRUE(link.sink.WaitFor("recv:9:500"));
    EXPECT_EQ(link.sink.Lines(), (Lines{"recv:9:500"}));
}

// Sink-order table: what each way of ending a link reports.
TEST(TcpClient, CloseOrderTable)
{
    // "close:-1" comes from the network thread as it ends, "close:0" from a close with
    // notification. When the link is closed on the network thread itself, the notification comes
    // first and the thread ends afterwards. When the module closes, Close joins the thread before
    // it notifies, so the order is reversed. A Size outside 12 to 2012 ends the thread without any
    // "close:0".
    struct Row
    {
        const char* name;
        std::function<void(Linked&)> act;
        Lines expected;
    };
    const Row rows[] = {
        {"Size 2013 ends the link",
         [](Linked& l) { nettest::WriteAll(l.server, nettest::Packet(1, 0, 2013)); },
         {"close:-1"}},
        {"Size 11 ends the link",
         [](Linked& l) { nettest::WriteAll(l.server, nettest::Packet(1, 0, 11)); },
         {"close:-1"}},
        {"server closes", [](Linked& l) { ::shutdown(l.server, SHUT_RDWR); }, {"close:0", "close:-1"}},
        {"sink refuses a packet",
         [](Linked& l)
         {
             // Set before the write, because OnRecv can run as soon as the bytes arrive.
             l.sink.recvResult = -1;
             nettest::WriteAll(l.server, nettest::Packet(4, 1));
         },
         {"recv:4:1", "close:0", "close:-1"}},
        {"sink throws",
         [](Linked& l)
         {
             l.sink.throwOnRecv = true;
             nettest::WriteAll(l.server, nettest::Packet(5, 0));
         },
         {"recv:5:0", "close:0", "close:-1"}},
        {"module closes with notification", [](Linked& l) { l.client.Close(true); }, {"close:-1", "close:0"}},
        {"module closes silently", [](Linked& l) { l.client.Close(false); }, {"close:-1"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Linked link;
        row.act(link);
        ASSERT_TRUE(link.sink.WaitFor("close:-1"));
        link.client.Close(false); // joins the network thread: no more calls after this
        EXPECT_EQ(link.sink.Lines(), row.expected);
        EXPECT_EQ(link.client.GetState(), 0);
        EXPECT_FALSE(link.client.IsConnected());
    }
}

// The upper edge: 12 + 2000 is the largest Size accepted, while the table above shows 2013 ending
// the link.
TEST(TcpClient, Size2012IsAccepted)
{
    Linked link;
    nettest::WriteAll(link.server, nettest::Packet(6, 2000));
    EXPECT_TRUE(link.sink.WaitFor("recv:6:2000"));
    EXPECT_TRUE(link.client.IsConnected());
}

// Each failed Connect reports to the sink before it returns, which is why the transcript is
// compared without waiting.
TEST(TcpClient, ConnectFailuresAreReportedSynchronously)
{
    RecordingSink sink;
    TXR::CTcpClientImpl client;
    TXR::TcpClientParam param{&sink, 0};
    ASSERT_EQ(client.Init(&param), 0);
    int closedPort = 0;
    {
        // The listener goes out of scope at once, leaving a port number on which nothing listens,
        // so the connect is refused.
        Listener gone;
        closedPort = gone.Port();
    }
    EXPECT_EQ(client.Connect("127.0.0.1", closedPort), -1);
    EXPECT_EQ(client.Connect("", 80), -1);
    EXPECT_EQ(client.Connect(0xFFFFFFFFu, 80), -1);
    EXPECT_EQ(sink.Lines(), (Lines{"connect:0", "connect:0", "connect:0"}));
    EXPECT_EQ(client.GetState(), 0);
    EXPECT_EQ(client.Send(PacketHeader{}, nullptr, 0), -1);
}

TEST(TcpClient, InitKeepsAtLeastOnePacketOfBufferAndRefusesWhileOpen)
{
    Linked link;
    TXR::TcpClientParam param{&link.sink, 100};
    EXPECT_EQ(link.client.Init(&param), -1);
    link.client.Close(false);
    EXPECT_EQ(link.client.Init(&param), 0);
    // The requested 100 bytes were raised to the largest packet size; a smaller buffer could never
    // hold such a packet whole.
    EXPECT_EQ(link.client.RecvBufferSize(), net::kMaxPacketSize);
}

namespace
{

// A client whose first Connect is held once it has torn the old link down, before its own
// connect begins: the test acts in that window, then lets the Connect go on.
struct HeldConnect
{
    Listener listener;
    RecordingSink sink;
    TXR::CTcpClientImpl client;
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> closeWaits; // set when a Close first waits for the held Connect
    std::future<int> connecting;
    bool releasedYet = false;

    HeldConnect()
    {
        TXR::TcpClientParam param{&sink, 0};
        EXPECT_EQ(client.Init(&param), 0);
        // Installed before the Connect starts, so its first teardown cannot slip past. The hook
        // runs on whichever thread reaches the step: TornDown on a connecting thread, CloseWaits
        // on a closing one. Each flag is touched only for its own step and lets it act once,
        // because a second set_value on a promise would throw.
        client.SetStepHook(
            [this, first = true, closing = true](TXR::CTcpClientImpl::Step step) mutable
            {
                if (step == TXR::CTcpClientImpl::Step::CloseWaits && std::exchange(closing, false))
                    closeWaits.set_value();
                if (step != TXR::CTcpClientImpl::Step::TornDown || !std::exchange(first, false))
                    return;
                // Signals before blocking; the other way round, WaitHeld would time out.
                held.set_value();
                released.wait();
            });
        connecting = std::async(std::launch::async, [this] { return client.Connect("127.0.0.1", listener.Port()); });
    }
    // Call once per object, since get_future throws the second time. The wait is bounded, so a
    // Connect that never gets there fails the test instead of hanging it.
    [[nodiscard]] bool WaitHeld() { return held.get_future().wait_for(nettest::kWait) == std::future_status::ready; }
    // May be called again: the test releases the Connect, and the destructor does so once more in
    // case the test returned early.
    void Release()
    {
        if (!std::exchange(releasedYet, true))
            release.set_value();
    }
    // The order matters. Without the release, the wait for a held Connect would never end. The
    // hook is removed only after that Connect has returned, so it is not taken away while in use.
    // The future is no longer valid if the test has already fetched its result.
    ~HeldConnect()
    {
        Release();
        if (connecting.valid())
            connecting.wait();
        client.SetStepHook(nullptr);
        client.Close(false);
    }
};

} // namespace

// A second Connect, by name or by address, while the first is under way reports 1 at once and
// leaves the first alone: while the first tears the old link down, and while its TCP connect
// waits.
TEST(TcpClient, SecondConnectWhileConnectingReportsOne)
{
    // The address overload expects network byte order, hence htonl.
    const auto second = [](TXR::CTcpClientImpl& client, bool byAddress, int port)
    {
        return byAddress ? client.Connect(htonl(INADDR_LOOPBACK), port) : client.Connect("127.0.0.1", port);
    };
    for (bool byAddress : {false, true})
    {
        SCOPED_TRACE(byAddress ? "by address" : "by name");
        {
            HeldConnect held;
            ASSERT_TRUE(held.WaitHeld());
            EXPECT_EQ(held.client.GetState(), 1);
            // Runs on its own thread so that a second Connect that wrongly blocks shows up as a
            // timeout.
            auto refused = std::async(std::launch::async,
                                      [&] { return second(held.client, byAddress, held.listener.Port()); });
            // Taken before Release; afterwards the second Connect could answer merely because the
            // first had finished.
            const bool answered = refused.wait_for(nettest::kWait) == std::future_status::ready;
            held.Release();
            EXPECT_TRUE(answered) << "the second Connect waited for the first";
            EXPECT_EQ(refused.get(), -1);
            EXPECT_EQ(held.connecting.get(), 0);
            EXPECT_TRUE(held.sink.WaitFor("connect:2"));
            // The 1 comes from the refused second call, the 2 from the first, which went on
            // undisturbed.
            EXPECT_EQ(held.sink.Lines(), (Lines{"connect:1", "connect:2"}));
        }
        {
            // A listener whose accept queue is full drops further SYNs, so a connect stays pending.
            Listener full(0);
            std::vector<int> fillers;
            for (int i = 0; i < 3; ++i)
                fillers.push_back(
                    net::StartConnectTcp(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(full.Port())).fd);
            RecordingSink sink;
            TXR::CTcpClientImpl client;
            TXR::TcpClientParam param{&sink, 0};
            ASSERT_EQ(client.Init(&param), 0);
            auto first = std::async(std::launch::async, [&] { return client.Connect("127.0.0.1", full.Port()); });
            // The state is polled because the sink gets no call when a connect merely starts.
            const auto deadline = std::chrono::steady_clock::now() + nettest::kWait;
            while (client.GetState() != 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_EQ(client.GetState(), 1);
            EXPECT_EQ(second(client, byAddress, full.Port()), -1);
            EXPECT_TRUE(sink.WaitFor("connect:1"));
            // Close wakes the pending connect, which then fails.
            client.Close(false);
            // Fetching the result means that Connect has returned and its report is in the
            // transcript. The connection may still have got through in spite of the full queue, so
            // the lines are compared only when it failed.
            const int result = first.get();
            if (result == -1)
            {
                EXPECT_EQ(sink.Lines(), (Lines{"connect:1", "connect:0"}));
            }
            for (int fd : fillers)
                if (fd >= 0)
                    ::close(fd);
        }
    }
}

// A Close that wakes a Connect before its connect begins ends that connect, though the Connect
// has not begun to wait yet.
TEST(TcpClient, ACloseBeforeTheConnectBeginsEndsIt)
{
    HeldConnect held;
    ASSERT_TRUE(held.WaitHeld());
    auto closing = std::async(std::launch::async, [&] { return held.client.Close(false); });
    // Releasing earlier would let the Connect run to its end before Close had arrived, and the
    // test would miss the window it is about.
    ASSERT_EQ(held.closeWaits.get_future().wait_for(nettest::kWait), std::future_status::ready);
    held.Release();
    EXPECT_EQ(held.connecting.get(), -1);
    EXPECT_EQ(closing.get(), 0);
    // A silent Close adds no line of its own, and a link that never came up reports no close
    // either.
    EXPECT_EQ(held.sink.Lines(), Lines{"connect:0"});
    EXPECT_EQ(held.client.GetState(), 0);
}

TEST(TcpClient, PartialSendsAreFinishedSoPacketsStayWhole)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    // Asks for room for about two 2,012-byte packets, so the 400 sent here soon fill it and sends
    // get cut short.
    const int small = 4096;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    constexpr int kPackets = 400;
    std::size_t packets = 0;
    bool bad = false;
    // The reader drains concurrently, so the writer's sends are cut at arbitrary points.
    std::thread reader(
        [&]
        {
            net::PacketSplitter splitter(8192);
            for (;;)
            {
                // The reader gives up after two seconds of silence, so a stalled writer cannot
                // keep the join below waiting forever.
                pollfd p{pair[1], POLLIN, 0};
                if (::poll(&p, 1, 2000) != 1)
                    break;
                auto free = splitter.FreeSpace();
                const ssize_t n = ::recv(pair[1], free.data(), free.size(), 0);
                if (n <= 0)
                    break;
                splitter.Commit(static_cast<std::size_t>(n));
                if (splitter.Split(
                        [&](const PacketHeader& h, const std::uint8_t*, std::size_t)
                        {
                            // MainCmd carries the packet's index, so a lost, repeated or reordered
                            // packet no longer matches the count. A packet cut off midway would
                            // upset the splitting of what follows.
                            bad = bad || h.MainCmd != static_cast<WORD>(packets);
                            ++packets;
                            return true;
                        }) != net::SplitStatus::Ok)
                    bad = true;
                // Stops at the 400th packet rather than sitting out one more poll.
                if (packets == kPackets)
                    break;
            }
        });
    int sentWhole = 0;
    for (int i = 0; i < kPackets; ++i)
    {
        auto p = nettest::Packet(static_cast<WORD>(i), 2000);
        long r = 0;
        // 0 means that no byte of this packet was taken, so sending it again from the start cannot
        // duplicate a part of it.
        while ((r = net::SendWhole(pair[0], p.data(), p.size(), 5000)) == 0)
        {
            pollfd w{pair[0], POLLOUT, 0};
            (void)::poll(&w, 1, 1000); // nothing of this packet went out: wait for room, retry
        }
        ASSERT_EQ(r, static_cast<long>(p.size()));
        ++sentWhole;
    }
    // The reader changes packets and bad without a lock, so they may be read only after the join.
    reader.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(packets, static_cast<std::size_t>(sentWhole));
    ::close(pair[0]);
    ::close(pair[1]);
}

// The listener plays the HTTP proxy. Connect returns 0 once the TCP connection to it is up, but
// "connect:2" is reported only after the handshake. The target name is not looked up here; it
// travels in the CONNECT text.
TEST(TcpClient, ServerBytesRightBehindTheProxyReplyReachTheSplitter)
{
    Listener proxy;
    RecordingSink sink;
    TXR::CTcpClientImpl client;
    TXR::TcpClientParam param{&sink, 0};
    ASSERT_EQ(client.Init(&param), 0);
    client.SetProxy("127.0.0.1", proxy.Port(), "", "", 1);
    ASSERT_EQ(client.Connect("game.example", 8001), 0);
    const int fd = proxy.Accept();
    ASSERT_GE(fd, 0);
    const std::string expected = "CONNECT game.example:8001 HTTP/1.1\r\nHost: game.example:8001\r\n\r\n";
    const auto request = nettest::ReadExactly(fd, expected.size());
    EXPECT_EQ(std::string(request.begin(), request.end()), expected);
    // Sending before the handshake is done is refused: the proxy owns the stream until then.
    EXPECT_EQ(client.Send(PacketHeader{}, nullptr, 0), -1);
    const std::string reply = "HTTP/1.1 200 Connection established\r\n\r\n";
    std::vector<std::uint8_t> bytes(reply.begin(), reply.end());
    const auto packet = nettest::Packet(31, 4);
    bytes.insert(bytes.end(), packet.begin(), packet.end());
    // The reply and a 16-byte packet go out in one write, so the receive that ends the handshake
    // can also bring the packet. Those surplus bytes must be passed on, or the packet would be
    // lost.
    nettest::WriteAll(fd, bytes);
    ASSERT_TRUE(sink.WaitFor("recv:31:4"));
    // The connect report comes before the packet, even when both arrived together.
    EXPECT_EQ(sink.Lines(), (Lines{"connect:2", "recv:31:4"}));
    client.Close(false);
    ::close(fd);
}
