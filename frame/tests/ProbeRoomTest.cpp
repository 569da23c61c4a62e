// The probe game in its own process against a fake room: the start-up conversation, server
// packets both ways, the shutdown command, a room that dies, a refused peer and malformed heads.
#include "frame/tests/FrameFakes.h"
#include "outside/pellucet/RoomEndpoint.h"
#include "platform/EpollDispatcher.h"
#include "platform/Process.h"
#include "platform/SeqPacketSocket.h"
#include "platform/SharedRecord.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace frame_test
{
namespace
{

using namespace std::chrono_literals;
constexpr auto kBound = 60s; // generous for a sanitizer build on a busy machine

// A unique ext token per room, so that parallel runs never share a record or a socket.
std::string NextExtToken()
{
    static std::atomic<int> counter{0};
    return "p" + std::to_string(::getpid()) + "n" + std::to_string(counter++);
}

std::unique_ptr<platform::Process> StartProbe(const std::string& roomToken, const std::string& extToken)
{
    const char* probe = std::getenv("FRAME_PROBE_GAME");
    if (!probe)
        return nullptr;
    platform::SpawnOptions o;
    o.program = probe;
    o.args = {"/RoomToken:" + roomToken, "/ExtToken:" + extToken, "/ServerType:1", "/HideUserInfo:0"};
    o.extraEnv = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    return platform::Process::Start(o);
}

// A room that records what the game sends as "main/sub" or, for server packets (1/1), as
// "server main/sub:payload size".
class FakeRoom final : public pellucet::IRoomChannelSink
{
public:
    void OnChannelMessage(const IPCPacketHead& head, std::span<const std::uint8_t> data) override
    {
        if (head.MainCmd == 1 && head.SubCmd == 1 && data.size() >= 4)
        {
            lines.push_back("server " + std::to_string(data[0] | data[1] << 8) + "/" +
                            std::to_string(data[2] | data[3] << 8) + ":" + std::to_string(data.size() - 4));
            payloads.emplace_back(lines.back(), Bytes(data.begin() + 4, data.end()));
        }
        else
            lines.push_back(std::to_string(head.MainCmd) + "/" + std::to_string(head.SubCmd));
    }
    void OnChannelEnd(pellucet::ChannelEnd) override { ended = true; }
    [[nodiscard]] bool Has(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The payload of the first server packet recorded as `line` (other packets, such as the
    // first-frame report, may arrive in the same turn of the dispatcher).
    [[nodiscard]] Bytes PayloadOf(const std::string& line) const
    {
        for (const auto& [recorded, payload] : payloads)
            if (recorded == line)
                return payload;
        return {};
    }

    std::vector<std::string> lines;
    std::vector<std::pair<std::string, Bytes>> payloads;
    bool ended = false;
};

class ProbeRoomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("FRAME_PROBE_GAME"))
            GTEST_SKIP() << "FRAME_PROBE_GAME is not set";
        m_ext = NextExtToken();
        std::string error;
        m_endpoint = pellucet::RoomEndpoint::Create(m_dispatcher, m_room, "FrameProbe", m_ext, &error);
        ASSERT_TRUE(m_endpoint) << error;
    }
    void TearDown() override
    {
        if (m_child && m_child->IsRunning())
        {
            m_child->Kill(SIGKILL);
            (void)m_child->Wait(kBound);
        }
    }
    bool RunUntil(const std::function<bool()>& done) { return m_dispatcher.RunUntil(done, kBound); }
    void Send(WORD main, WORD sub, const Bytes& data = {})
    {
        ASSERT_TRUE(m_endpoint->Send(main, sub, data.empty() ? nullptr : data.data(), static_cast<WORD>(data.size())));
    }
    void StartChild(pid_t expected = 0)
    {
        m_child = StartProbe("FrameProbe", m_ext);
        ASSERT_TRUE(m_child);
        m_endpoint->ExpectChild(expected ? expected : m_child->Pid());
    }
    // Runs the dispatcher until the child ends; its status.
    std::optional<platform::ExitStatus> WaitChild()
    {
        std::optional<platform::ExitStatus> status;
        m_dispatcher.RunUntil(
            [&]
            {
                status = m_child->Wait(0ms);
                return status.has_value();
            },
            kBound);
        return status;
    }

    platform::EpollDispatcher m_dispatcher;
    FakeRoom m_room;
    std::string m_ext;
    std::unique_ptr<pellucet::RoomEndpoint> m_endpoint;
    std::unique_ptr<platform::Process> m_child;
};

TEST_F(ProbeRoomTest, TheRoomConversation)
{
    StartChild();
    ASSERT_TRUE(RunUntil([&] { return m_endpoint->IsConnected(); })) << "no connect within the bound";
    EXPECT_EQ(m_endpoint->AnnouncedGamePid(), static_cast<DWORD>(m_child->Pid())) << "the record holds the child";

    Send(2, 1, SeatRecord(10, 3, 0, 3));
    Send(3, 1, UserRecord({.id = 10, .table = 3, .chair = 0, .nick = "Me"}));
    Send(3, 1, UserRecord({.id = 11, .table = 3, .chair = 1, .nick = "Bo"}));
    Send(4, 1, {0});
    ASSERT_TRUE(RunUntil([&] { return m_room.Has("server 101/1:1"); })) << "FRAME_START is answered";
    EXPECT_EQ(m_room.lines.front(), "0/1") << "connect comes first";

    Send(1, 2, ServerPacket(100, 7, {'a', 'b', 'c'}));
    ASSERT_TRUE(RunUntil([&] { return m_room.Has("server 100/1007:3"); })) << "the game got the server packet";
    EXPECT_EQ(m_room.PayloadOf("server 100/1007:3"), (Bytes{'a', 'b', 'c'}));
    ASSERT_TRUE(RunUntil([&] { return m_room.Has("server 100/900:0"); })) << "a frame was drawn";

    Send(4, 2);
    const auto status = WaitChild();
    ASSERT_TRUE(status) << "the game did not end";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(RunUntil([&] { return m_room.Has("0/3"); })) << "the game said goodbye";
}

TEST_F(ProbeRoomTest, AKilledRoomEndsTheGame)
{
    StartChild();
    ASSERT_TRUE(RunUntil([&] { return m_endpoint->IsConnected(); }));
    m_endpoint.reset(); // the room's end of the channel goes away
    const auto status = WaitChild();
    ASSERT_TRUE(status) << "the game kept running without its room";
    EXPECT_TRUE(status->exited);
}

TEST_F(ProbeRoomTest, APeerThatIsNotTheStartedChildIsRefused)
{
    StartChild(::getpid()); // the room expects another process
    const auto status = WaitChild();
    ASSERT_TRUE(status) << "a refused game must end";
    EXPECT_FALSE(m_endpoint->IsConnected());
    EXPECT_TRUE(m_room.lines.empty()) << "nothing from a refused peer reaches the room";
}

// A raw room that controls every byte: malformed heads are dropped, the channel stays usable.
TEST(ProbeRawRoomTest, MalformedHeadsAreDropped)
{
    if (!std::getenv("FRAME_PROBE_GAME"))
        GTEST_SKIP() << "FRAME_PROBE_GAME is not set";
    const std::string ext = NextExtToken();
    const DWORD channelId = 0x0F000000u | static_cast<DWORD>(::getpid() & 0xFFFFFF);
    auto record = platform::SharedRecord::Create(pellucet::MapRecordName("FrameRaw", ext), 16);
    ASSERT_TRUE(record);
    IPCMapRecord r{16, 0, 0, static_cast<DWORD>(::getpid()), channelId};
    ASSERT_TRUE(pellucet::EncodeMapRecord(r, record->Bytes()));
    auto listener = platform::SeqPacketSocket::Listen(pellucet::ChannelSocketPath(channelId));
    ASSERT_TRUE(listener);
    auto child = StartProbe("FrameRaw", ext);
    ASSERT_TRUE(child);

    pollfd p{listener->Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kBound).count())), 1);
    auto game = listener->Accept();
    ASSERT_TRUE(game);
    const std::vector<Bytes> datagrams = {
        {1, 0, 8},                          // shorter than a head
        {2, 0, 8, 0, 4, 0, 2, 0},           // version 2
        {1, 0, 9, 0, 4, 0, 2, 0},           // size field does not match
        {1, 0, 12, 0, 1, 0, 2, 0, 1, 0, 2}, // size 12 in 11 bytes
        {1, 0, 8, 0, 4, 0, 2, 0},           // the shutdown command, well formed
    };
    for (const Bytes& d : datagrams)
        ASSERT_TRUE(game->Send(d));
    const std::optional<platform::ExitStatus> status = child->Wait(kBound);
    ASSERT_TRUE(status) << "the well-formed shutdown after the bad heads did not end the game";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
}

// The game program in a folder of its own whose skin lacks a required layout: the start fails
// with the frame's message and the program ends with its failure status.
TEST(ProbeSkinTest, InitAppFailsWithoutTitleBarOrWarningBox)
{
    const char* probeEnv = std::getenv("FRAME_PROBE_GAME");
    if (!probeEnv)
        GTEST_SKIP() << "FRAME_PROBE_GAME is not set";
    namespace fs = std::filesystem;
    const fs::path probe = probeEnv;
    for (const char* missing : {"TitleBar.xml", "WarningForm.xml"})
    {
        SCOPED_TRACE(missing);
        const fs::path folder = fs::path(::testing::TempDir()) / ("frame-skin-" + std::to_string(::getpid()) + "-" + missing);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy_file(probe, folder / probe.filename());
        fs::copy(probe.parent_path() / "Skin", folder / "Skin", fs::copy_options::recursive);
        ASSERT_TRUE(fs::remove(folder / "Skin" / missing));

        platform::SpawnOptions o;
        o.program = (folder / probe.filename()).string();
        o.extraEnv = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                      "LD_LIBRARY_PATH=" + probe.parent_path().string()};
        o.stderrPath = (folder / "stderr.txt").string();
        auto child = platform::Process::Start(o);
        ASSERT_TRUE(child);
        const auto status = child->Wait(kBound);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 1) << "InitApp must fail";
        std::ifstream in(folder / "stderr.txt");
        const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(err.find("游戏初始化失败"), std::string::npos) << err;
        fs::remove_all(folder);
    }
}

} // namespace
} // namespace frame_test
