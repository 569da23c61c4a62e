// The room core against the scripted room server over loopback.
#include "room/core/RoomCore.h"
#include "room/core/tests/RoomFakes.h"
#include "net/postrane/tests/SocketTestKit.h"
#include "testkit/FakeRoomServer.h"

#include "platform/EpollDispatcher.h"

#include <gtest/gtest.h>

using namespace roomtest;
using namespace std::chrono_literals;
using testkit::FakeRoomServer;

namespace
{

FakeRoomServer::Script Script(FakeRoomServer::Logon logon = FakeRoomServer::Logon::Accept)
{
    FakeRoomServer::Script s;
    s.logon = logon;
    s.tables = 4;
    s.chairs = 3;
    FakeRoomServer::User me;
    me.userId = 7;
    me.nickname = "me";
    FakeRoomServer::User bob;
    bob.userId = 8;
    bob.nickname = "bob";
    bob.table = 1;
    bob.chair = 2;
    bob.status = 2;
    s.users = {me, bob};
    s.tableStates = {{false, false}, {true, true}};
    return s;
}

std::string Transcript(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines)
        all += line + "\n";
    return all;
}

class RoomLink : public ::testing::Test
{
protected:
    void Start(FakeRoomServer::Script script, DWORD roomId = 1000)
    {
        m_ui.BindToCurrentThread();
        m_server = std::make_unique<FakeRoomServer>(std::move(script));
        ASSERT_NE(m_server->Port(), 0);
        Enter(m_server->Port(), roomId);
    }
    // The room enters the server on `port`.
    void Enter(WORD port, DWORD roomId = 1000)
    {
        tagRoomStartInfo info = MakeStartInfo();
        info.roomId = roomId;
        info.roomServer1.port = port;
        info.lobby = &m_lobby;
        m_core = std::make_unique<CRoomCore>(m_ui, m_clock, m_host, RoomSettings{});
        m_core->SetGameChannel(&m_channel);
        ASSERT_TRUE(m_core->InitRoom(info));
        ASSERT_TRUE(m_core->EnterRoom(0));
    }
    void TearDown() override
    {
        m_core.reset();
        if (m_server)
            m_server->Stop();
    }
    bool RunUntil(const std::function<bool()>& done) { return m_ui.RunUntil(done, 5s); }

    platform::ManualClock m_clock;
    platform::EpollDispatcher m_ui{m_clock};
    FakeHost m_host;
    FakeLobby m_lobby;
    FakeChannel m_channel;
    std::unique_ptr<FakeRoomServer> m_server;
    std::unique_ptr<CRoomCore> m_core;
};

} // namespace

TEST_F(RoomLink, LogsOnAndTakesTheRoomData)
{
    Start(Script());
    ASSERT_TRUE(RunUntil([&] {
        // The server records what it received on its own thread: wait for both rule packets.
        return m_core->Protocol().GetState() == kLinkInRoom && m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_RULES_EX) == 1 &&
               m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_RULES) == 1;
    }));
    const auto logon = m_server->LastReceived(ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX);
    ASSERT_TRUE(logon);
    EXPECT_EQ(logon->body, EncodeLogon(m_core->StartInfo()));
    EXPECT_EQ(logon->extCmd, 0u);
    EXPECT_EQ(m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_RULES), 1u);
    EXPECT_EQ(m_core->Tables().GetTableCount(), 4);
    EXPECT_TRUE(m_core->Tables().IsTablePlaying(1));
    ASSERT_NE(m_core->Users().GetMeUserItem(), nullptr);
    EXPECT_EQ(m_core->Users().GetMeUserItem()->GetUserId(), 7u);
    EXPECT_EQ(m_core->Tables().GetSeatUser(1, 2), m_core->Users().GetUserManager().FindUserById(8));
    EXPECT_EQ(m_core->Users().GetColumnList().size(), 3u);
    EXPECT_TRUE(m_host.Has("windows"));

    // Sit down: the server answers with the own status, which starts the game.
    std::string text;
    ASSERT_TRUE(m_core->Users().RequestSitDown(0, 1, text));
    ASSERT_TRUE(RunUntil([&] { return m_core->Users().GetMeUserItem()->GetUserData()->status == USER_SEATED; }));
    EXPECT_EQ(m_core->Tables().GetSeatUser(0, 1), m_core->Users().GetMeUserItem());
    EXPECT_EQ(m_channel.log, (std::vector<std::string>{"start"}));

    // The server's heartbeat comes back; scores and system lines arrive.
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_KEEPALIVE, KEEPALIVE_SUB_HEARTBEAT, {9, 9}));
    ASSERT_TRUE(RunUntil([&] { return m_server->CountReceived(ROOM_MAIN_KEEPALIVE, KEEPALIVE_SUB_HEARTBEAT) == 1; }));
    EXPECT_EQ(m_server->LastReceived(ROOM_MAIN_KEEPALIVE, KEEPALIVE_SUB_HEARTBEAT)->body, (Bytes{9, 9}));
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_USER, USER_SUB_USER_SCORE, Body().u32(8).u32(0).u64(0).u64(1234).zeros(20).u32(0)));
    ASSERT_TRUE(RunUntil([&] { return m_core->Users().GetUserManager().FindUserById(8)->GetUserData()->score == 1234; }));
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_SYSTEM, 100, Body().u16(1).u16(3).text("hi").u8(0)));
    ASSERT_TRUE(RunUntil([&] { return m_host.Has("chat 1 >: hi"); }));
    const std::vector<std::uint8_t> tasks = Body().u32(7).u16(0);
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_TASK, 3, tasks));
    ASSERT_TRUE(RunUntil([&] { return m_core->Protocol().GetTaskStore().HasNoTasks(); }));
}

TEST_F(RoomLink, LargeRoomIdsCarryTheirIdOnTheWire)
{
    Start(Script(), 250000);
    ASSERT_TRUE(RunUntil([&] { return m_server->CountReceived(ROOM_MAIN_USER, USER_SUB_RULES_EX) == 1; }));
    for (const testkit::RoomPacket& p : m_server->Received())
    {
        EXPECT_EQ(p.extCmd, 0x401u) << p.main << "/" << p.sub;
        EXPECT_EQ(p.extra, (Body().u32(250000).bytes));
    }
    EXPECT_EQ(m_server->LastReceived(ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX)->body.size(), 52u);
}

TEST_F(RoomLink, RefusedLogonClosesTheRoom)
{
    FakeRoomServer::Script script = Script(FakeRoomServer::Logon::Refuse);
    script.refuseText = G("账号已在别处登录");
    Start(script);
    ASSERT_TRUE(RunUntil([&] { return m_host.Has("close loud"); }));
    EXPECT_TRUE(m_host.Has("ask 信息提示|账号已在别处登录"));
    EXPECT_EQ(m_core->Protocol().GetState(), kLinkEnded);
}

TEST_F(RoomLink, VersionNoticeClosesTheRoom)
{
    FakeRoomServer::Script script = Script(FakeRoomServer::Logon::Message);
    script.messageTexts[0] = G("请升级");
    Start(script);
    ASSERT_TRUE(RunUntil([&] { return m_host.Has("close loud"); }));
    EXPECT_TRUE(m_host.Has("closing notice 提示|请升级|||7"));
}

TEST_F(RoomLink, DeclinedMinorUpdateLogsOnAgain)
{
    FakeRoomServer::Script script = Script();
    script.versionNotice = std::make_pair(DWORD(100), DWORD(0x05030201)); // 1.2.3.5 against the own 1.2.3.4
    m_host.answers.push_back(kAnswerNo);
    Start(script);
    ASSERT_TRUE(RunUntil([&] {
        return m_core->Protocol().GetState() == kLinkInRoom && m_server->CountReceived(ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX) == 2;
    }));
    EXPECT_TRUE(m_host.Has("ask 升级提示|游戏版本已经升级，现在是否下载？"));
    EXPECT_TRUE(m_lobby.log.empty() || m_lobby.log.front().rfind("download", 0) != 0);
}

TEST_F(RoomLink, SilentServerTripsTheWatch)
{
    Start(Script(FakeRoomServer::Logon::Silent));
    m_lobby.activeRoom = 1000;
    ASSERT_TRUE(RunUntil([&] { return m_server->CountReceived(ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX) == 1; }));
    m_clock.Advance(47s);
    ASSERT_TRUE(RunUntil([&] { return m_host.Has("close loud"); }));
    EXPECT_TRUE(m_host.Has("closing notice 信息提示|对不起，读取游戏房间信息失败，请稍候重试，或者到其他游戏房间游戏！|||3"));
    EXPECT_TRUE(m_host.Has("http 0 userid=7&roomid=1000&errorcode=9"));
    EXPECT_FALSE(m_core->IsTimerSet(kTimerWatch));
}

// A configuration past the room's limits is not a room: the player hears that the room could not
// be read, and the room closes.
TEST_F(RoomLink, RefusedConfigurationClosesTheRoom)
{
    FakeRoomServer::Script script = Script();
    script.tables = kMaxRoomTables + 1;
    Start(script);
    m_lobby.activeRoom = 1000;
    ASSERT_TRUE(RunUntil([&] { return m_host.Has("close loud"); }));
    EXPECT_TRUE(m_host.Has("closing notice 信息提示|对不起，读取游戏房间信息失败，请稍候重试，或者到其他游戏房间游戏！|||3"));
    EXPECT_FALSE(m_host.Has("windows"));
    EXPECT_EQ(m_core->Tables().GetTableCount(), 0);
    EXPECT_FALSE(m_core->IsTimerSet(kTimerWatch));
}

// A server that takes the link and drops it before the room has seen its connect complete (a busy
// machine runs the room late): the room never logged on, so the player hears at once that the
// room could not be read, as when the room looks in between; not a connect error, and not only
// when the watch's time runs out.
TEST_F(RoomLink, LinkDroppedBeforeTheRoomSeesItMadeCouldNotBeRead)
{
    m_ui.BindToCurrentThread();
    sockettest::Peer dropper;
    m_lobby.activeRoom = 1000;
    Enter(dropper.Port());
    ASSERT_TRUE(dropper.Accept());
    ASSERT_TRUE(dropper.Reset());
    ASSERT_TRUE(RunUntil([&] { return m_host.Has("close loud"); })) << Transcript(m_host.log);
    EXPECT_TRUE(m_host.Has("closing notice 信息提示|对不起，读取游戏房间信息失败，请稍候重试，或者到其他游戏房间游戏！|||3"))
        << Transcript(m_host.log);
    EXPECT_EQ(m_core->Protocol().GetState(), kLinkEnded);
    EXPECT_FALSE(m_core->IsTimerSet(kTimerWatch));
}

TEST_F(RoomLink, ServerCloseEndsTheLinkAndTheWatchGivesUp)
{
    Start(Script());
    ASSERT_TRUE(RunUntil([&] { return m_core->Protocol().GetState() == kLinkInRoom; }));
    m_lobby.activeRoom = 1000;
    m_server->CloseClient();
    ASSERT_TRUE(RunUntil([&] { return m_core->Protocol().GetState() == kLinkEnded; }));
    EXPECT_TRUE(m_host.Has("http 0 userid=7&roomid=1000&errorcode=8"));
    m_host.answers.push_back(kAnswerNo);
    m_core->OnConnectionWatch();
    EXPECT_TRUE(m_host.Has("close silent") || m_host.Has("close loud"));
    EXPECT_FALSE(m_core->IsTimerSet(kTimerWatch));
}

// The prop-use answer asks "buy one?" while the server goes on sending: the question is shown
// without waiting inside the packet's handler, so every later record comes once and in order,
// a repeated answer adds no second question, and the link stays up. (A waiting box here ran the
// event loop inside the socket's delivery: the socket read again under it, delivered packets
// twice, refused the torn stream and dropped the link.)
TEST_F(RoomLink, PropQuestionWaitsOutsideThePacketHandler)
{
    Start(Script());
    ASSERT_TRUE(RunUntil([&] { return m_core->Protocol().GetState() == kLinkInRoom; }));
    m_host.holdQuestions = true;
    m_lobby.log.clear();
    constexpr int kRecords = 40;
    auto chatLines = [&]
    {
        std::vector<std::string> lines;
        for (const auto& l : m_host.log)
            if (l.rfind("chat 1 >: record ", 0) == 0)
                lines.push_back(l.substr(std::strlen("chat 1 >: ")));
        return lines;
    };
    const std::string question = "ask 温馨提示|亲爱的玩家，您没有可使用的不负分(1天)，是否确定购买一个进行使用？";
    auto questions = [&] { return std::count(m_host.log.begin(), m_host.log.end(), question); };
    auto record = [](int i)
    {
        const std::string text = "record " + std::to_string(i);
        std::vector<std::uint8_t> body = {0x01, 0x00, std::uint8_t(text.size() + 1), 0x00};
        body.insert(body.end(), text.begin(), text.end());
        body.push_back(0);
        return body;
    };
    const std::vector<std::uint8_t> propAnswer = {77, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}; // prop 8, result 0
    // A waiting box would run the loop until the stream is through.
    m_host.inWaitingBox = [&] { (void)m_ui.RunUntil([&] { return chatLines().size() >= kRecords; }, 3s); };

    ASSERT_TRUE(m_server->Send(ROOM_MAIN_USER, USER_SUB_PROP_RESULT, propAnswer));
    ASSERT_TRUE(RunUntil([&] { return questions() >= 1; }));
    for (int i = 0; i < kRecords; ++i)
    {
        ASSERT_TRUE(m_server->Send(ROOM_MAIN_SYSTEM, 100, record(i)));
        if (i == kRecords / 2)
            ASSERT_TRUE(m_server->Send(ROOM_MAIN_USER, USER_SUB_PROP_RESULT, propAnswer)); // the same answer again
    }
    ASSERT_TRUE(RunUntil([&] { return chatLines().size() >= kRecords; }));
    m_ui.RunOnce(50ms);

    EXPECT_EQ(questions(), 1) << "one question, however often the answer comes";
    std::vector<std::string> expected;
    for (int i = 0; i < kRecords; ++i)
        expected.push_back("record " + std::to_string(i));
    EXPECT_EQ(chatLines(), expected) << "each record once, in order";
    EXPECT_EQ(m_core->Protocol().GetState(), kLinkInRoom);
    EXPECT_TRUE(m_server->ClientConnected());
    EXPECT_EQ(m_server->Connections(), 1);
    EXPECT_FALSE(m_host.Has("closeboxes"));

    // The answer comes later: yes opens the game shop in the lobby, and the next answer may ask
    // again.
    ASSERT_EQ(m_host.openQuestions.size(), 1u);
    ASSERT_TRUE(m_host.AnswerQuestion(kAnswerYes));
    EXPECT_EQ(m_lobby.log, std::vector<std::string>{"open 11 "});
    ASSERT_TRUE(m_server->Send(ROOM_MAIN_USER, USER_SUB_PROP_RESULT, propAnswer));
    ASSERT_TRUE(RunUntil([&] { return questions() == 2; }));
    ASSERT_TRUE(m_host.AnswerQuestion(kAnswerNo));
    EXPECT_EQ(m_lobby.log.size(), 1u);
    EXPECT_EQ(m_core->Protocol().GetState(), kLinkInRoom);
}
