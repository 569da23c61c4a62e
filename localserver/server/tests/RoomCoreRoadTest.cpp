// The room library's real core against the room server over loopback: log-on and room data, a
// seat, the game client's frame packets relayed, and a whole game against computer players that
// reaches the result and is scored.
#include "localserver/server/RoomServerHost.h"
#include "room/core/RoomCore.h"
#include "room/core/tests/RoomFakes.h"

#include "platform/EpollDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace
{

class RoomCoreRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        localserver::ServerConfig config;
        config.tables = 4;
        config.openAccounts = true;
        config.databasePath = ":memory:";
        config.robotWaitMs = 0;
        config.game.stepSeconds = 5;
        config.game.dealMs = 0;
        config.game.robotDelayMs = 10;
        config.game.trusteeGraceMs = 10;
        m_host = std::make_unique<localserver::CRoomServerHost>(config, m_serverClock, 5);
        std::string error;
        ASSERT_TRUE(m_host->Start(error, false, false)) << error;

        m_ui.BindToCurrentThread();
        room::tagRoomStartInfo info = roomtest::MakeStartInfo();
        info.roomServer1.port = static_cast<WORD>(m_host->GetPort());
        info.lobby = &m_lobby;
        m_core = std::make_unique<room::CRoomCore>(m_ui, m_roomClock, m_roomHost, room::RoomSettings{});
        m_core->SetGameChannel(&m_channel);
        ASSERT_TRUE(m_core->InitRoom(info));
        ASSERT_TRUE(m_core->EnterRoom(0));
    }
    void TearDown() override
    {
        m_core.reset();
        if (m_host)
            m_host->Stop();
    }

    // Lets the room's loop take what arrived and the server's clock move on, until `done` (bounded).
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds serverStep = 0ms)
    {
        for (int i = 0; i < 4000; ++i)
        {
            if (done())
                return true;
            m_ui.RunOnce(5ms);
            if (serverStep.count() > 0)
            {
                m_serverClock.Advance(serverStep);
                m_host->TickNow();
            }
        }
        return done();
    }
    [[nodiscard]] bool Relayed(const std::string& line) const
    {
        return std::find(m_channel.log.begin(), m_channel.log.end(), line) != m_channel.log.end();
    }

    platform::ManualClock m_serverClock;
    platform::ManualClock m_roomClock;
    platform::EpollDispatcher m_ui{m_roomClock};
    roomtest::FakeHost m_roomHost;
    roomtest::FakeLobby m_lobby;
    roomtest::FakeChannel m_channel;
    std::unique_ptr<localserver::CRoomServerHost> m_host;
    std::unique_ptr<room::CRoomCore> m_core;
};

} // namespace

TEST_F(RoomCoreRoad, EnterSitAndPlayAGameToTheResult)
{
    ASSERT_TRUE(RunUntil([&] { return m_core->Protocol().GetState() == room::kLinkInRoom; }));
    EXPECT_EQ(m_core->Tables().GetTableCount(), 4);
    ASSERT_NE(m_core->Users().GetMeUserItem(), nullptr);
    EXPECT_EQ(m_core->Users().GetMeUserItem()->GetUserData()->beans, 1000);

    // The seat request goes through the room's own path; the server's status seats the player.
    std::string text;
    ASSERT_TRUE(m_core->Users().RequestSitDown(2, 1, text)) << text;
    ASSERT_TRUE(
        RunUntil([&] { return m_core->Users().GetMeUserItem()->GetUserData()->status == USER_SEATED; }));
    EXPECT_EQ(m_channel.log.front(), "start");

    // The game client announces itself and gets the status and the free scene, then gets ready.
    const BYTE option = 1;
    ASSERT_TRUE(m_core->Protocol().SendData(101, 1, &option, 1));
    ASSERT_TRUE(RunUntil([&] { return Relayed("relay 101/101 56"); }));
    EXPECT_TRUE(Relayed("relay 101/100 2"));
    ASSERT_TRUE(m_core->Protocol().SendData(101, 2, nullptr, 0));
    ASSERT_TRUE(RunUntil([&] { return Relayed("relay 100/100 66"); }));
    const room::IUserItem* robot = m_core->Tables().GetSeatUser(2, 0);
    ASSERT_NE(robot, nullptr) << "a computer player sat down";
    const DWORD robotId = robot->GetUserData()->userId;
    const auto robotData = [&] { return m_core->Users().GetUserManager().FindUserById(robotId)->GetUserData(); };
    ASSERT_TRUE(RunUntil([&] { return robotData()->status == USER_PLAYING; })) << "he plays as the room shows it";

    // Silent at the table: time-outs and trustee carry the chair to the result.
    ASSERT_TRUE(RunUntil([&] { return Relayed("relay 100/105 112"); }, 500ms));
    ASSERT_TRUE(
        RunUntil([&] { return m_core->Users().GetMeUserItem()->GetUserData()->status == USER_SEATED; }));
    const auto* me = m_core->Users().GetMeUserItem()->GetUserData();
    EXPECT_EQ(me->wins + me->losses, 1u) << "the score record reached the room";
    EXPECT_NE(me->beans, 1000);
    EXPECT_EQ(robotData()->wins + robotData()->losses, 1u) << "so did the computer player's";
    EXPECT_NE(robotData()->score, 0);
    EXPECT_EQ(m_host->WithServer([](localserver::CRoomServer& s) { return s.GetStats().gamesPlayed; }), 1u);
}
