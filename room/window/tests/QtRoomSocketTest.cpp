// The room socket, unchanged, on the Qt dispatcher: connect, packets both ways, the peer's close.
#include "net/postrane/tests/SocketTestKit.h"

#include "platform/qt/QtDispatcher.h"
#include "platform/qt/testing/QtTestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace sockettest;

// A socket on the Qt dispatcher with a recording sink, and the loopback peer it talks to.
class QtRoomSocket : public ::testing::Test
{
protected:
    QtRoomSocket() : socket(new CRefImpl<CClientSocket>(ui, platform::SteadyClock::Instance()))
    {
        socket->AddRef();
    }
    ~QtRoomSocket() override { socket->Release(); }

    platform::QtDispatcher ui;
    RecordingSink sink;
    Peer peer;
    CRefImpl<CClientSocket>* socket;
};

TEST_F(QtRoomSocket, RunsOnTheQtLoop)
{
    ASSERT_TRUE(socket->SetSink(&sink));
    auto waitLog = [&](std::size_t lines)
    { return platform::qttest::SpinUntil([&] { return sink.log.size() >= lines; }, 10s); };

    ASSERT_TRUE(socket->Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(waitLog(1));
    EXPECT_EQ(sink.log[0], "connect 0");
    EXPECT_EQ(socket->GetState(), 2);

    // Two packets in one write and one split over two writes come out whole, in order.
    auto first = Packet(2, 100, 5);
    auto second = Packet(2, 101, 300);
    first.insert(first.end(), second.begin(), second.end());
    peer.Send(first);
    const auto third = Packet(10, 3, 40);
    peer.Send(std::vector<std::uint8_t>(third.begin(), third.begin() + 7));
    ASSERT_TRUE(waitLog(3));
    peer.Send(std::vector<std::uint8_t>(third.begin() + 7, third.end()));
    ASSERT_TRUE(waitLog(4));
    EXPECT_EQ(sink.log[1], "read 2/100 5");
    EXPECT_EQ(sink.log[2], "read 2/101 300");
    EXPECT_EQ(sink.log[3], "read 10/3 40");

    const char body[] = "hello";
    ASSERT_TRUE(socket->SendData(1, 2, body, sizeof body));
    const auto sent = peer.Read(12 + sizeof body);
    ASSERT_EQ(sent.size(), 12 + sizeof body);
    EXPECT_EQ(std::memcmp(sent.data() + 12, body, sizeof body), 0);

    peer.CloseConn();
    ASSERT_TRUE(waitLog(5));
    EXPECT_EQ(sink.log[4], "close peer");
    EXPECT_EQ(ui.WatchCount(), 0u) << "the watch ends with the link";
}

// On the Qt loop too, a sink that runs a nested event loop inside its read (a waiting box) gets
// no packet twice: the socket takes nothing in until the read returns, then the rest in order.
TEST_F(QtRoomSocket, NestedLoopInsideAReadDeliversEachPacketOnce)
{
    ASSERT_TRUE(socket->SetSink(&sink));
    ASSERT_TRUE(socket->Connect("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return sink.log.size() == 1; }, 10s));

    std::vector<std::uint8_t> rest;
    for (WORD i = 1; i < 6; ++i)
    {
        const auto p = Packet(1, i, 4);
        rest.insert(rest.end(), p.begin(), p.end());
    }
    bool nested = false;
    sink.onRead = [&](DWORD, IClientSocket*)
    {
        if (nested)
            return true;
        nested = true;
        peer.Send(rest);
        // The loop a waiting box runs; bounded, it ends when nothing more can come.
        (void)platform::qttest::SpinUntil([] { return false; }, 300ms);
        return true;
    };
    peer.Send(Packet(1, 0, 4));
    ASSERT_TRUE(platform::qttest::SpinUntil([&] { return sink.log.size() >= 7; }, 10s));
    (void)platform::qttest::SpinUntil([] { return false; }, 100ms);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"connect 0", "read 1/0 4", "read 1/1 4", "read 1/2 4", "read 1/3 4",
                                                  "read 1/4 4", "read 1/5 4"}));
    EXPECT_EQ(socket->GetState(), 2);
    socket->Close(false);
}
