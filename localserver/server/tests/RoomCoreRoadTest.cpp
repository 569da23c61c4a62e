// The room library's real core against the room server over loopback: log-on and room data, a
// seat, the game client's frame packets relayed, and a whole game against computer players that
// reaches the result and is scored; a game given up mid-hand, its chair and its count; the
// sign-up service's bean changes shown at once.
#include "localserver/server/RoomServerHost.h"
#include "localserver/signup/SignUpSetup.h"
#include "room/core/RoomCore.h"
#include "room/core/tests/RoomFakes.h"
#include "testkit/TempFolder.h"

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
        config.databasePath = m_folder / "totals.sqlite";
        config.robotWaitMs = 0;
        config.game.stepSeconds = 5;
        config.game.dealMs = 0;
        config.game.robotDelayMs = 10;
        config.game.trusteeGraceMs = 10;
        m_config = config;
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
    [[nodiscard]] const tagUserData* Me() const { return m_core->Users().GetMeUserItem()->GetUserData(); }
    // Sits at the chair through the room's own path and gets ready as the game client does, until
    // the table plays.
    void SitAndPlay(WORD table, WORD chair)
    {
        m_roomClock.Advance(5s); // the room's pause between two seat requests
        std::string text;
        ASSERT_TRUE(m_core->Users().RequestSitDown(table, chair, text)) << text;
        ASSERT_TRUE(RunUntil([&] { return Me()->table == table && Me()->status == USER_SEATED; }));
        const BYTE option = 1;
        ASSERT_TRUE(m_core->Protocol().SendData(101, 1, &option, 1));
        ASSERT_TRUE(m_core->Protocol().SendData(101, 2, nullptr, 0));
        ASSERT_TRUE(RunUntil([&] { return m_core->Tables().IsTablePlaying(table); }));
    }
    [[nodiscard]] localserver::PlayerTotals Stored(DWORD userId)
    {
        localserver::CTotalsStore store;
        std::string error;
        EXPECT_TRUE(store.Open(m_config.databasePath, error)) << error;
        return store.Load(userId).value_or(localserver::PlayerTotals{});
    }

    testkit::TempFolder m_folder{"roomroad"};
    localserver::ServerConfig m_config;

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

// The player closes his game mid-hand: in the room his chair shows the computer player that
// finishes it, which is what the server holds it by, until the hand ends and frees it; he sits
// there again. The game left counts once, as his flight, in the room and in the stored totals,
// and the rates follow from wins + losses + draws + flights.
TEST_F(RoomCoreRoad, AChairGivenUpMidHandShowsItsComputerPlayerUntilTheHandEndsThenIsFreeAgain)
{
    ASSERT_TRUE(RunUntil([&] { return m_core->Protocol().GetState() == room::kLinkInRoom; }));
    const DWORD me = Me()->userId;
    SitAndPlay(1, 2);
    ASSERT_TRUE(RunUntil([&] { return Me()->status == USER_PLAYING; }));

    ASSERT_TRUE(m_core->Users().RequestForceQuit());
    ASSERT_TRUE(RunUntil([&] { return Me()->table == USER_NO_TABLE; }));
    const auto holder = [&] { return m_core->Tables().GetSeatUser(1, 2); };
    ASSERT_TRUE(RunUntil([&] { return holder() != nullptr; })) << "the room shows who holds the chair";
    const DWORD substitute = holder()->GetUserData()->userId;
    EXPECT_GE(substitute, 0xF0000000u);
    EXPECT_EQ(holder()->GetUserData()->status, USER_PLAYING);
    EXPECT_EQ(m_host->WithServer([](localserver::CRoomServer& s) { return s.GetChairUser(1, 2); }), substitute)
        << "the server holds the chair by the one the room shows";
    EXPECT_TRUE(m_core->Tables().IsTablePlaying(1));

    // The hand is played out for him; then the chair is free in the room and on the server.
    ASSERT_TRUE(RunUntil([&] { return !m_core->Tables().IsTablePlaying(1); }, 500ms));
    ASSERT_TRUE(RunUntil([&] { return holder() == nullptr; }));
    EXPECT_EQ(m_host->WithServer([](localserver::CRoomServer& s) { return s.GetChairUser(1, 2); }), 0u);
    EXPECT_EQ(m_core->Users().GetUserManager().FindUserById(substitute), nullptr) << "the substitute left";
    ASSERT_TRUE(RunUntil([&] { return Me()->beans != 1000; })) << "the hand's beans reached the room";
    EXPECT_EQ(Me()->flights, 1u);
    EXPECT_EQ(Me()->wins + Me()->losses, 0u) << "a game left is not also a win or a loss";
    EXPECT_EQ(m_core->Users().GetMeUserItem()->GetGameCount(), 1u);
    localserver::PlayerTotals stored = Stored(me);
    EXPECT_EQ(stored.flees, 1u);
    EXPECT_EQ(stored.wins + stored.losses, 0u);
    EXPECT_EQ(stored.beans, Me()->beans);

    // Back at his chair for a game played to its end: two games, one of them left.
    SitAndPlay(1, 2);
    ASSERT_EQ(m_core->Tables().GetSeatUser(1, 2), m_core->Users().GetMeUserItem());
    ASSERT_TRUE(RunUntil([&] { return !m_core->Tables().IsTablePlaying(1); }, 500ms));
    ASSERT_TRUE(RunUntil([&] { return Me()->wins + Me()->losses == 1; }));
    const room::IUserItem* item = m_core->Users().GetMeUserItem();
    ASSERT_EQ(item->GetGameCount(), 2u);
    EXPECT_EQ(Me()->flights * 100 / item->GetGameCount(), 50u) << "flee rate";
    EXPECT_EQ(Me()->wins * 100 / item->GetGameCount(), Me()->wins == 1 ? 50u : 0u) << "win rate";
    stored = Stored(me);
    EXPECT_EQ(stored.wins + stored.losses + stored.flees, 2u);
    EXPECT_EQ(stored.wins, Me()->wins);
}

// The sign-up service moves beans through its own connection to the totals file (the fee, a
// prize): the room shows the player's new beans at once, and so does the shop's answer.
TEST_F(RoomCoreRoad, BeansTheSignUpServiceMovesReachTheRoomAtOnce)
{
    ASSERT_TRUE(RunUntil([&] { return m_core->Protocol().GetState() == room::kLinkInRoom; }));
    const DWORD me = Me()->userId;
    ASSERT_EQ(Me()->beans, 1000);
    localserver::SignUpSettings settings;
    settings.enabled = true;
    settings.players = 6;
    localserver::CSignUpSetup signUp(m_config, settings, m_serverClock);
    std::string error;
    ASSERT_TRUE(signUp.Start(error, false, false)) << error;
    signUp.SetRoomHost(m_host.get());
    const auto bank = [&](std::int64_t delta)
    { signUp.Host().WithService([&](localserver::CSignUpService&) { signUp.AddBeans(me, delta); }); };
    const auto shop = [&] { return m_host->WithServer([me](localserver::CRoomServer& s) { return s.BeansOf(me); }); };

    bank(-20); // the fee
    ASSERT_TRUE(RunUntil([&] { return Me()->beans == 980; })) << Me()->beans;
    EXPECT_EQ(shop(), 980);
    bank(200); // the prize
    ASSERT_TRUE(RunUntil([&] { return Me()->beans == 1180; })) << Me()->beans;
    EXPECT_EQ(shop(), 1180);
    EXPECT_EQ(Stored(me).beans, 1180);

    // A purchase after them starts from the beans the service left.
    const localserver::BuyAnswer bought =
        m_host->WithServer([me](localserver::CRoomServer& s) { return s.BuyItem(me, 1, 100, 1); });
    EXPECT_EQ(bought.beans, 1080);
    ASSERT_TRUE(RunUntil([&] { return Me()->beans == 1080; })) << Me()->beans;
    signUp.SetRoomHost(nullptr);
    signUp.Stop();
}
