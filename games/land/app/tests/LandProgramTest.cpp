// The program `land` in its own process against a fake room on the channel: it starts, draws its
// table, takes a scene and a deal, times out on its call (going to trustee and declining), and
// closes on the server's close record.
#include "frame/tests/FrameFakes.h"
#include "games/land/logic/tests/CardText.h"
#include "games/land/protocol/LandProtocol.h"
#include "outside/pellucet/RoomEndpoint.h"
#include "platform/EpollDispatcher.h"
#include "platform/Process.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

namespace
{

using namespace std::chrono_literals;
using frame_test::Bytes;

// Starts the program as a child process and plays both the room and the game server to it over one
// channel. The endpoint exists before the child starts, and both get the same tokens. What the
// program sends ends up in Room, and the waits on the dispatcher look there for the next sign of
// progress. The steps build on each other: connection, seats, first frame, scene, deal, time-out,
// close. The bound applies to each wait separately, not to the test as a whole.
constexpr auto kBound = 60s; // generous for a sanitizer build on a busy machine

class Room final : public pellucet::IRoomChannelSink
{
public:
    void OnChannelMessage(const IPCPacketHead& head, std::span<const std::uint8_t> data) override
    {
        if (head.MainCmd == 1 && head.SubCmd == 900)
            firstFrame = true;
        // Game messages come wrapped in a 1/1 packet whose data starts with their own main and sub
        // numbers, low byte first. Data of 100, 0, 3, 0, 7 is kept as main 100, sub 3, body {7};
        // anything under four bytes is passed over.
        if (head.MainCmd == 1 && head.SubCmd == 1 && data.size() >= 4)
            server.push_back({static_cast<WORD>(data[0] | data[1] << 8), static_cast<WORD>(data[2] | data[3] << 8),
                              Bytes(data.begin() + 4, data.end())});
    }
    void OnChannelEnd(pellucet::ChannelEnd) override {}

    struct Packet
    {
        WORD main;
        WORD sub;
        Bytes body;
    };
    // Gives the oldest match, or null. The pointer goes into the vector, so it holds only until
    // another packet is stored.
    [[nodiscard]] const Packet* Find(WORD main, WORD sub) const
    {
        for (const Packet& p : server)
        {
            if (p.main == main && p.sub == sub)
                return &p;
        }
        return nullptr;
    }

    bool firstFrame = false;
    std::vector<Packet> server;
};

TEST(LandProgramTest, StartsDrawsTakesADealTimesOutOnItsCallAndCloses)
{
    const char* program = std::getenv("LAND_PROGRAM");
    if (!program)
        GTEST_SKIP() << "LAND_PROGRAM is not set";
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart and the counter keeps endpoints within
    // one process apart: process 4711 starts with "g4711n0".
    const std::string ext = "g" + std::to_string(::getpid()) + "n" + std::to_string(counter++);
    platform::EpollDispatcher dispatcher;
    Room room;
    std::string error;
    auto endpoint = pellucet::RoomEndpoint::Create(dispatcher, room, "LandGame", ext, &error);
    ASSERT_TRUE(endpoint) << error;
    platform::SpawnOptions o;
    o.program = program;
    o.args = {"/RoomToken:LandGame", "/ExtToken:" + ext, "/ServerType:1"};
    o.extraEnv = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "LAND_REPORT_FIRST_FRAME=1"};
    auto child = platform::Process::Start(o);
    ASSERT_TRUE(child);
    endpoint->ExpectChild(child->Pid());
    // A failed assertion in here leaves only the lambda; the test body carries on to its next
    // wait.
    const auto send = [&](WORD main, WORD sub, const Bytes& data = {})
    {
        ASSERT_TRUE(endpoint->Send(main, sub, data.empty() ? nullptr : data.data(), static_cast<WORD>(data.size())));
    };
    // The opposite direction to the 1/1 packets that Room unwraps: game messages to the program
    // travel inside 1/2.
    const auto server = [&](WORD main, WORD sub, const Bytes& body) { send(1, 2, frame_test::ServerPacket(main, sub, body)); };

    ASSERT_TRUE(dispatcher.RunUntil([&] { return endpoint->IsConnected(); }, kBound));
    send(2, 1, frame_test::SeatRecord(10, 3, 0, 3));
    send(3, 1, frame_test::UserRecord({.id = 10, .table = 3, .chair = 0, .nick = "Me"}));
    send(3, 1, frame_test::UserRecord({.id = 11, .table = 3, .chair = 1, .nick = "Bo", .gender = 0}));
    send(3, 1, frame_test::UserRecord({.id = 12, .table = 3, .chair = 2, .nick = "Al"}));
    send(4, 1, {0});
    ASSERT_TRUE(dispatcher.RunUntil([&] { return room.firstFrame; }, kBound)) << "no table frame drawn";

    // The free scene with a one-second step, then a deal that the own chair calls first.
    land::tagLandSceneFree free{};
    free.baseScore = 1;
    free.readyTime = 30;
    free.stepTime = 1;
    free.trusteeDelay = 0;
    Bytes scene;
    ASSERT_TRUE(land::EncodeScene(land::LandScene{free}, scene));
    server(101, 100, {0, 0});
    server(101, 101, scene);
    land::tagLandDeal deal{};
    deal.firstChair = 0;
    // Seventeen cards for chair 0; the other two hands stay zeroed.
    const std::vector<LandCard> own = landtest::Cards("3 3 4 5 6 7 8 9 10 J Q K A 2 2 sj bj");
    std::copy(own.begin(), own.end(), deal.cards[0]);
    Bytes body;
    ASSERT_TRUE(land::EncodeDeal(deal, body));
    server(land::MAIN_GAME, land::LAND_S_DEAL, body);

    // The deal's three seconds, then the one-second call clock runs out.
    ASSERT_TRUE(dispatcher.RunUntil([&] { return room.Find(land::MAIN_GAME, land::LAND_C_CALL) != nullptr; }, kBound))
        << "the call time-out sent nothing";
    EXPECT_EQ(room.Find(land::MAIN_GAME, land::LAND_C_CALL)->body, Bytes{255});
    // Looked up without another wait, so the trustee message must already have arrived by the time
    // the call is found.
    const Room::Packet* trustee = room.Find(land::MAIN_GAME, land::LAND_C_TRUSTEE);
    ASSERT_NE(trustee, nullptr);
    EXPECT_EQ(trustee->body, (Bytes{0, 0, 1, 0}));

    server(land::MAIN_GAME, land::LAND_S_CLOSE, {});
    std::optional<platform::ExitStatus> status;
    dispatcher.RunUntil(
        [&]
        {
            // A zero wait only polls, so the dispatcher keeps running while the child shuts down.
            status = child->Wait(0ms);
            return status.has_value();
        },
        kBound);
    ASSERT_TRUE(status) << "land did not close";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
}

} // namespace
