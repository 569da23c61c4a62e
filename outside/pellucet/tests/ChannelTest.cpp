// The channel between processes: a room endpoint here and a scripted peer process, or the other
// way round, over the real record and socket.
#include "outside/pellucet/ChannelRecords.h"
#include "outside/pellucet/Pellucet.h"
#include "outside/pellucet/RoomEndpoint.h"
#include "platform/EpollDispatcher.h"
#include "platform/Process.h"
#include "platform/SeqPacketSocket.h"
#include "platform/SharedRecord.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;
constexpr auto kBound = 10s;

std::string Line(const IPCPacketHead& head, std::size_t size)
{
    return std::to_string(head.MainCmd) + "/" + std::to_string(head.SubCmd) + ":" + std::to_string(size);
}

// The room's sink: a transcript of what arrived.
class RecordingRoom final : public pellucet::IRoomChannelSink
{
public:
    void OnChannelMessage(const IPCPacketHead& head, std::span<const std::uint8_t> data) override
    {
        EXPECT_EQ(head.PacketSize, pellucet::kHeadSize + data.size());
        lines.push_back(Line(head, data.size()));
        last.assign(data.begin(), data.end());
    }
    void OnChannelEnd(pellucet::ChannelEnd reason) override
    {
        lines.push_back(reason == pellucet::ChannelEnd::PeerClosed ? "end" : "end-other");
    }
    std::vector<std::string> lines;
    std::vector<std::uint8_t> last;
};

// The game's sink: a transcript too.
class RecordingGame final : public TXR::IIPCService
{
public:
    bool OnIPCPacket(const IPCPacketHead* head, const void* data, WORD size, DWORD reserved) override
    {
        EXPECT_EQ(reserved, 0u);
        EXPECT_EQ(data == nullptr, size == 0);
        lines.push_back(Line(*head, size));
        return true;
    }
    bool OnIPCNotify1(DWORD event) override
    {
        lines.push_back("notify " + std::to_string(event));
        return true;
    }
    bool OnIPCNotify2(DWORD) override { return true; }
    std::vector<std::string> lines;
};

struct ChannelDeleter
{
    void operator()(TXR::IIPCObject* c) const { TXRReleaseIPC(c); }
};
using ChannelPtr = std::unique_ptr<TXR::IIPCObject, ChannelDeleter>;

class Channel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_runtime.Path().empty());
        ASSERT_NE(std::getenv("PELLUCET_TEST_PEER"), nullptr);
        m_dispatcher.BindToCurrentThread();
    }

    std::string ExtToken() const
    {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
               std::to_string(::getpid());
    }

    // Starts the peer program in `mode` with `script`; fd 3 of the child is `fd3` when given.
    std::unique_ptr<platform::Process> StartPeer(const char* mode, const char* script, int fd3 = -1)
    {
        platform::SpawnOptions options;
        options.program = std::getenv("PELLUCET_TEST_PEER");
        options.args = {mode, script, "/RoomToken:LandTest", "/ExtToken:" + ExtToken()};
        options.extraEnv = {"XDG_RUNTIME_DIR=" + m_runtime.Path()};
        if (fd3 >= 0)
            options.fds.emplace_back(fd3, 3);
        std::string error;
        auto process = platform::Process::Start(options, &error);
        EXPECT_TRUE(process) << error;
        return process;
    }

    std::unique_ptr<pellucet::RoomEndpoint> MakeRoom()
    {
        std::string error;
        auto room = pellucet::RoomEndpoint::Create(m_dispatcher, m_room, "LandTest", ExtToken(), &error);
        EXPECT_TRUE(room) << error;
        return room;
    }

    bool RunUntil(const std::function<bool()>& done) { return m_dispatcher.RunUntil(done, kBound); }

    testkit::TempFolder m_runtime{"pellucet"};
    testkit::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.Path().c_str()};
    platform::EpollDispatcher m_dispatcher;
    RecordingRoom m_room;
};

TEST_F(Channel, StartedGameConnectsAndMessagesFlowBothWays)
{
    auto room = MakeRoom();
    ASSERT_TRUE(room);
    EXPECT_EQ(room->RecordName(), "/LandTest" + ExtToken());
    EXPECT_EQ(room->SocketPath().rfind(m_runtime.Path() + "/pellucet-", 0), 0u);
    EXPECT_FALSE(room->Send(1, 2)); // nobody there yet

    auto game = StartPeer("game", "echo");
    ASSERT_TRUE(game);
    room->ExpectChild(game->Pid());
    ASSERT_TRUE(RunUntil([&] { return room->IsConnected(); })) << "no connect within the bound";
    EXPECT_EQ(room->AnnouncedGamePid(), static_cast<DWORD>(game->Pid()));

    std::vector<std::uint8_t> packet(100);
    for (std::size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(room->Send(1, 2, packet.data(), static_cast<WORD>(packet.size())));
    ASSERT_TRUE(room->Send(3, 4));
    ASSERT_TRUE(RunUntil([&] { return m_room.lines.size() >= 3; }));
    EXPECT_EQ(m_room.last, std::vector<std::uint8_t>{}); // 3/4 came back last, without data
    const std::vector<std::uint8_t> big(pellucet::kMaxDataSize + 1, 1);
    EXPECT_FALSE(room->Send(1, 2, big.data(), static_cast<WORD>(big.size())));

    // The room's shutdown command: the game says close, ends with 0, and the room sees the end.
    ASSERT_TRUE(room->Send(4, 2));
    ASSERT_TRUE(RunUntil([&] { return !m_room.lines.empty() && m_room.lines.back() == "end"; }));
    const auto status = game->Wait(kBound);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(m_room.lines, (std::vector<std::string>{"0/1:0", "1/2:100", "3/4:0", "0/3:0", "end"}));
    EXPECT_FALSE(room->IsConnected());

    // ExpectChild for the next game clears the announcement.
    room->ExpectChild(0);
    EXPECT_EQ(room->AnnouncedGamePid(), 0u);
}

TEST_F(Channel, BurstLargerThanTheSocketBuffersArrivesWholeAndInOrder)
{
    auto room = MakeRoom();
    ASSERT_TRUE(room);
    auto game = StartPeer("game", "echo");
    ASSERT_TRUE(game);
    room->ExpectChild(game->Pid());
    ASSERT_TRUE(RunUntil([&] { return room->IsConnected(); }));

    // About 2.4 MB at once, far more than a socket holds: the rest waits and goes in order.
    constexpr WORD kCount = 600;
    const std::vector<std::uint8_t> body(pellucet::kMaxDataSize, 0x5A);
    for (WORD i = 0; i < kCount; ++i)
        ASSERT_TRUE(room->Send(1, i, body.data(), static_cast<WORD>(body.size()))) << i;
    ASSERT_TRUE(RunUntil([&] { return m_room.lines.size() >= 1u + kCount; }));
    std::vector<std::string> expected = {"0/1:0"};
    for (WORD i = 0; i < kCount; ++i)
        expected.push_back("1/" + std::to_string(i) + ":4096");
    EXPECT_EQ(m_room.lines, expected);
    EXPECT_EQ(m_room.last, body);

    ASSERT_TRUE(room->Send(4, 2));
    const auto status = game->Wait(kBound);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST_F(Channel, WhatWaitsForAGameThatNeverReadsIsBounded)
{
    auto room = MakeRoom();
    ASSERT_TRUE(room);
    auto peer = StartPeer("raw", "deaf");
    ASSERT_TRUE(peer);
    room->ExpectChild(peer->Pid());
    ASSERT_TRUE(RunUntil([&] { return room->IsConnected(); }));

    const std::vector<std::uint8_t> body(pellucet::kMaxDataSize, 1);
    std::size_t taken = 0;
    while (taken < 10000 && room->Send(1, 2, body.data(), static_cast<WORD>(body.size())))
        ++taken;
    const std::size_t bytes = taken * pellucet::kMaxPacketSize;
    EXPECT_GE(bytes, pellucet::kMaxQueuedBytes);
    EXPECT_LT(bytes, pellucet::kMaxQueuedBytes + (4u << 20)) << "the socket itself holds the rest";
    EXPECT_TRUE(room->IsConnected()); // refused messages do not end the connection

    room->Disconnect();
    const auto status = peer->Wait(kBound);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

// The game says close and goes while messages of the room still wait for it: its close arrives
// before the end, as when nothing waited.
TEST_F(Channel, AGameThatSaysCloseAndGoesWhileMessagesWaitIsHeardFirst)
{
    auto room = MakeRoom();
    ASSERT_TRUE(room);
    int go[2] = {-1, -1};
    ASSERT_EQ(::pipe(go), 0);
    auto peer = StartPeer("raw", "closewhilebusy", go[0]);
    ::close(go[0]);
    ASSERT_TRUE(peer);
    room->ExpectChild(peer->Pid());
    ASSERT_TRUE(RunUntil([&] { return room->IsConnected(); }));
    // More than the socket holds: the rest waits in the room's queue.
    const std::vector<std::uint8_t> body(pellucet::kMaxDataSize, 1);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(room->Send(1, 2, body.data(), static_cast<WORD>(body.size()))) << i;
    const std::uint8_t byte = 1;
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    ::close(go[1]);
    const auto status = peer->Wait(kBound);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    ASSERT_TRUE(RunUntil([&] { return !m_room.lines.empty() && m_room.lines.back().rfind("end", 0) == 0; }));
    EXPECT_EQ(m_room.lines, (std::vector<std::string>{"0/1:0", "0/3:0", "end"}));
}

TEST_F(Channel, KilledGameEndsTheRoomSide)
{
    auto room = MakeRoom();
    ASSERT_TRUE(room);
    auto game = StartPeer("game", "echo");
    ASSERT_TRUE(game);
    room->ExpectChild(game->Pid());
    ASSERT_TRUE(RunUntil([&] { return room->IsConnected(); }));
    ASSERT_TRUE(game->Kill(SIGKILL));
    ASSERT_TRUE(RunUntil([&] { return m_room.lines.size() >= 2; }));
    EXPECT_EQ(m_room.lines, (std::vector<std::string>{"0/1:0", "end"}));
    EXPECT_FALSE(room->IsConnected());
    EXPECT_FALSE(room->Send(4, 2));
    ASSERT_TRUE(game->Wait(kBound));
}

TEST_F(Channel, RoomDropsMalformedDatagramsAndKeepsTheGame)
{
    auto room = MakeRoom();
    ASSERT_TRUE(room);
    auto peer = StartPeer("raw", "garbage");
    ASSERT_TRUE(peer);
    room->ExpectChild(peer->Pid());
    ASSERT_TRUE(RunUntil([&] { return m_room.lines.size() >= 2; }));
    EXPECT_EQ(m_room.lines, (std::vector<std::string>{"0/1:0", "9/9:3"}));
    EXPECT_EQ(m_room.last, (std::vector<std::uint8_t>{7, 8, 9}));
    EXPECT_TRUE(room->IsConnected());

    // Disconnect ends the connection on purpose; the peer sees its end and leaves.
    room->Disconnect();
    EXPECT_EQ(m_room.lines.back(), "end-other");
    const auto status = peer->Wait(kBound);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST_F(Channel, FirstMessageMustBeConnect)
{
    auto room = MakeRoom();
    ASSERT_TRUE(room);
    auto peer = StartPeer("raw", "noconnect");
    ASSERT_TRUE(peer);
    room->ExpectChild(peer->Pid());
    std::optional<platform::ExitStatus> status;
    ASSERT_TRUE(RunUntil([&] { return (status = peer->Wait(0ms)).has_value(); }));
    EXPECT_EQ(status->code, 0); // it saw the room close its connection
    EXPECT_TRUE(m_room.lines.empty());
    EXPECT_FALSE(room->IsConnected());
}

TEST_F(Channel, PeerThatIsNotTheStartedChildIsRefused)
{
    auto room = MakeRoom();
    ASSERT_TRUE(room);
    auto record = platform::SharedRecord::Open(room->RecordName(), pellucet::kMapRecordSize);
    ASSERT_TRUE(record);
    IPCMapRecord rec;
    ASSERT_TRUE(pellucet::DecodeMapRecord(record->Bytes(), rec));
    EXPECT_EQ(rec.RoomPid, static_cast<DWORD>(::getpid()));
    EXPECT_NE(rec.ChannelId, 0u);

    // This process is not the child the room expects: first with none expected, then with a
    // real child expected. The child starts only for the second case: started earlier, it could
    // connect while no child is expected and be refused itself.
    std::unique_ptr<platform::Process> child;
    for (const bool withChild : {false, true})
    {
        SCOPED_TRACE(withChild);
        if (withChild)
        {
            child = StartPeer("game", "echo");
            ASSERT_TRUE(child);
        }
        room->ExpectChild(withChild ? child->Pid() : 0);
        RecordingGame sink;
        ChannelPtr game(TXRCreateIPC());
        ASSERT_TRUE(game->Init(&sink, 0));
        game->SetPeer(rec.ChannelId);
        if (!game->Connect())
            continue; // refused so early that the connect message was not taken: also a refusal
        ASSERT_TRUE(
            m_dispatcher.WatchFd(game->GetEventFd(), platform::FdReadable, [&](unsigned) { game->Pump(8); }));
        ASSERT_TRUE(RunUntil([&] { return !sink.lines.empty(); }));
        m_dispatcher.UnwatchFd(game->GetEventFd());
        EXPECT_EQ(sink.lines, std::vector<std::string>{"notify 1"});
        EXPECT_FALSE(game->IsConnected());
        EXPECT_FALSE(game->Send(1, 1));
    }
    // Only the expected child may have got in so far.
    EXPECT_TRUE(m_room.lines.empty() || m_room.lines == std::vector<std::string>{"0/1:0"});

    // The expected child gets in.
    ASSERT_TRUE(RunUntil([&] { return room->IsConnected(); }));
    EXPECT_EQ(m_room.lines, std::vector<std::string>{"0/1:0"});
    ASSERT_TRUE(room->Send(4, 2));
    ASSERT_TRUE(child->Wait(kBound));
}

TEST_F(Channel, KilledRoomEndsTheGameSide)
{
    // A killed room cannot remove its record: this test does, however it ends, so that the
    // name is free for the next run in this process.
    const std::string recordName = "/LandTest" + ExtToken();
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removeRecord(
        &recordName, [](const std::string* name) { ::shm_unlink(name->c_str()); });
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    auto roomProcess = StartPeer("room", "-", ready[1]);
    ::close(ready[1]);
    ASSERT_TRUE(roomProcess);
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    const bool roomReady = ::poll(&p, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ASSERT_TRUE(roomReady);

    // This process plays the game the room started.
    auto record = platform::SharedRecord::Open(recordName, pellucet::kMapRecordSize);
    ASSERT_TRUE(record);
    IPCMapRecord rec;
    ASSERT_TRUE(pellucet::DecodeMapRecord(record->Bytes(), rec));
    EXPECT_EQ(rec.RoomPid, static_cast<DWORD>(roomProcess->Pid()));
    ASSERT_TRUE(pellucet::WriteGamePid(record->Bytes(), static_cast<DWORD>(::getpid())));

    RecordingGame sink;
    ChannelPtr game(TXRCreateIPC());
    ASSERT_TRUE(game->Init(&sink, 0));
    ASSERT_NE(game->Create(), 0u);
    game->SetPeer(rec.ChannelId);
    ASSERT_TRUE(game->Connect());
    EXPECT_TRUE(game->IsConnected());
    ASSERT_TRUE(
        m_dispatcher.WatchFd(game->GetEventFd(), platform::FdReadable, [&](unsigned) { game->Pump(8); }));
    ASSERT_TRUE(RunUntil([&] { return !sink.lines.empty(); }));
    EXPECT_EQ(sink.lines, std::vector<std::string>{"4/1:1"});

    ASSERT_TRUE(roomProcess->Kill(SIGKILL));
    ASSERT_TRUE(RunUntil([&] { return sink.lines.size() >= 2; }));
    m_dispatcher.UnwatchFd(game->GetEventFd());
    EXPECT_EQ(sink.lines.back(), "notify 1");
    EXPECT_FALSE(game->IsConnected());
    EXPECT_FALSE(game->Send(1, 1));
    EXPECT_EQ(game->Pump(8), 0); // told once
    EXPECT_EQ(sink.lines.size(), 2u);
    ASSERT_TRUE(roomProcess->Wait(kBound));
}

// The game side against a raw listener that this test controls byte by byte.
TEST_F(Channel, GameSideDropsMalformedDatagrams)
{
    constexpr DWORD kId = 0x00C0FFEE;
    auto listener = platform::SeqPacketSocket::Listen(pellucet::ChannelSocketPath(kId));
    ASSERT_TRUE(listener);
    RecordingGame sink;
    ChannelPtr game(TXRCreateIPC());
    EXPECT_FALSE(game->Connect()); // no sink, no peer
    ASSERT_FALSE(game->Init(nullptr, 0));
    ASSERT_TRUE(game->Init(&sink, 0));
    EXPECT_FALSE(game->Connect()); // no peer
    EXPECT_EQ(game->GetEventFd(), -1);
    game->SetPeer(kId);
    ASSERT_TRUE(game->Connect());
    auto room = listener->Accept();
    ASSERT_TRUE(room);

    std::array<std::uint8_t, pellucet::kMaxPacketSize + 200> buf{};
    auto got = room->Receive(buf);
    ASSERT_EQ(got.status, platform::ReceiveStatus::Message);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + got.size),
              (std::vector<std::uint8_t>{1, 0, 8, 0, 0, 0, 1, 0}));

    const std::vector<std::vector<std::uint8_t>> datagrams = {
        {2, 0, 8, 0, 1, 0, 2, 0},                                    // version 2
        {1, 0, 9, 0, 1, 0, 2, 0},                                    // size says 9, is 8
        {1, 0, 8},                                                   // cut head
        std::vector<std::uint8_t>(pellucet::kMaxPacketSize + 50, 1), // larger than any message
        {1, 0, 10, 0, 3, 0, 2, 0, 0xAB, 0xCD},                       // the one good message
    };
    for (const auto& d : datagrams)
        ASSERT_TRUE(room->Send(d));
    pollfd p{game->GetEventFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_EQ(game->Pump(100), 1);
    EXPECT_EQ(sink.lines, std::vector<std::string>{"3/2:2"});

    // A message over 4096 data bytes is not sent; Close says goodbye with 0/3 and ends the link.
    const std::vector<std::uint8_t> big(pellucet::kMaxDataSize + 1, 1);
    EXPECT_FALSE(game->Send(1, 1, big.data(), static_cast<WORD>(big.size())));
    game->Close();
    EXPECT_FALSE(game->IsConnected());
    got = room->Receive(buf);
    ASSERT_EQ(got.status, platform::ReceiveStatus::Message);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + got.size),
              (std::vector<std::uint8_t>{1, 0, 8, 0, 0, 0, 3, 0}));
    EXPECT_EQ(room->Receive(buf).status, platform::ReceiveStatus::Closed);
    EXPECT_EQ(sink.lines.size(), 1u); // an own Close is not reported as the room's end
}

TEST_F(Channel, RoomRecordNamesAreExclusiveAndChecked)
{
    auto first = MakeRoom();
    ASSERT_TRUE(first);
    std::string error;
    EXPECT_FALSE(pellucet::RoomEndpoint::Create(m_dispatcher, m_room, "LandTest", ExtToken(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(pellucet::RoomEndpoint::Create(m_dispatcher, m_room, "Land/Test", "x", &error));
    EXPECT_FALSE(pellucet::RoomEndpoint::Create(m_dispatcher, m_room, "", "x", &error));
    // The refused attempts left nothing behind: the first endpoint's files stay, nothing else.
    EXPECT_EQ(m_dispatcher.WatchCount(), 1u);
    const std::string socketPath = first->SocketPath();
    const std::string recordName = first->RecordName();
    first.reset();
    EXPECT_EQ(m_dispatcher.WatchCount(), 0u);
    EXPECT_NE(::access(socketPath.c_str(), F_OK), 0);
    EXPECT_FALSE(platform::SharedRecord::Open(recordName, pellucet::kMapRecordSize));
}

} // namespace
