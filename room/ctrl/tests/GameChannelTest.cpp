// What the room does with the game's messages, on the room core over a fake socket (the real
// channel and a real game are in the game test).
#include "room/ctrl/GameChannel.h"
#include "room/core/tests/RoomFakes.h"

#include <gtest/gtest.h>

using namespace roomtest;

namespace
{

class GameMessages : public ::testing::Test
{
public:
    GameMessages()
    {
        f.LogOn(4, 3);
        channel = std::make_unique<CIPCChannel>(f.core, GameChannelOptions{});
        f.core.SetGameChannel(channel.get());
    }
    ~GameMessages() override { f.core.SetGameChannel(&f.channel); }

    void Game(WORD main, WORD sub, const Bytes& data = {}) { channel->OnGameMessage(main, sub, data); }
    const SentPacket* Last(WORD main, WORD sub) const { return f.socket.Last(main, sub); }

    CoreFixture f;
    std::unique_ptr<CIPCChannel> channel;
};

TEST_F(GameMessages, OnlyTheGameAndFrameMainsReachTheServer)
{
    struct Row
    {
        const char* name;
        Bytes data;
        bool sent;
    };
    const Row rows[] = {
        {"game packet", Body().u16(100).u16(7).u8(1).u8(2), true},
        {"frame packet without payload", Body().u16(101).u16(1), true},
        {"operator command", Body().u16(ROOM_MAIN_MANAGE).u16(MANAGE_SUB_KICK_USER).u32(8), false},
        {"chat in the player's name", Body().u16(ROOM_MAIN_USER).u16(USER_SUB_CHAT).zeros(8), false},
        {"match packet", Body().u16(200).u16(1), true},
        {"shorter than a command", Body().u16(100).u8(0), false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::size_t before = f.socket.sent.size();
        Game(IPC_MAIN_SOCKET, IPC_SUB_SOCKET_SEND, row.data);
        ASSERT_EQ(f.socket.sent.size(), before + (row.sent ? 1 : 0));
        if (row.sent)
        {
            const SentPacket& p = f.socket.sent.back();
            EXPECT_EQ(p.main, row.data[0] | row.data[1] << 8);
            EXPECT_EQ(p.body, Bytes(row.data.begin() + 4, row.data.end()));
        }
    }
}

TEST_F(GameMessages, CommandsOfTheGame)
{
    // A sit request with a real seat goes out; one without is ignored.
    Game(IPC_MAIN_COMMAND, IPC_SUB_SIT_REQUEST, Body().u16(0xFFFF).u16(1));
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_SIT_DOWN), 0u);
    Game(IPC_MAIN_COMMAND, IPC_SUB_SIT_REQUEST, Body().u16(2).u16(1));
    // Handled after the channel's callback, where the request may ask for a table's password.
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_SIT_DOWN), 0u);
    f.ui.RunPending();
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_SIT_DOWN), 1u);

    // A prop is used in the player's own name, whatever id the game put in front.
    Game(IPC_MAIN_COMMAND, IPC_SUB_USE_PROP, Body().u32(99).u32(5));
    ASSERT_NE(Last(ROOM_MAIN_USER, USER_SUB_USE_PROP), nullptr);
    EXPECT_EQ(Last(ROOM_MAIN_USER, USER_SUB_USE_PROP)->body, (Bytes(Body().u32(7).u32(5))));
    Game(IPC_MAIN_COMMAND, IPC_SUB_USE_PROP, Body().u32(7));
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_USE_PROP), 1u) << "short message ignored";

    Game(IPC_MAIN_COMMAND, IPC_SUB_MATCH_QUIT);
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_MATCH_GAME_CLOSED), 0u) << "only match rooms tell it";
    f.core.Data().GetRoomStartInfo().isMatchRoom = 1;
    Game(IPC_MAIN_COMMAND, IPC_SUB_MATCH_QUIT);
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_MATCH_GAME_CLOSED), 1u);
    f.core.Data().GetRoomStartInfo().isMatchRoom = 0;

    // The help page depends on the room and names the game; other codes pass through.
    f.lobby.log.clear();
    f.lobby.requests.clear();
    f.core.Data().GetRoomStartInfo().gameId = 1;
    Game(IPC_MAIN_COMMAND, IPC_SUB_OPEN_PAGE, Body().u32(23));
    Game(IPC_MAIN_COMMAND, IPC_SUB_OPEN_PAGE, Body().u32(31));
    f.core.Data().GetRoomStartInfo().isMatchRoom = 1;
    Game(IPC_MAIN_COMMAND, IPC_SUB_OPEN_PAGE, Body().u32(23));
    f.core.Data().GetRoomStartInfo().isMatchRoom = 0;
    EXPECT_EQ(f.lobby.log, (std::vector<std::string>{"open 23 ", "open 31 ", "open 401 "}));
    const auto words = [](const tagUrlRequest& r) { return std::vector<int>{r.urlid, r.subid, r.gameid, r.matchtype}; };
    ASSERT_EQ(f.lobby.requests.size(), 3u);
    EXPECT_EQ(words(f.lobby.requests[0]), (std::vector<int>{23, 0, 1, 0})) << "the game's help names the game";
    EXPECT_EQ(words(f.lobby.requests[1]), (std::vector<int>{31, 0, 0, 0}));
    EXPECT_EQ(words(f.lobby.requests[2]), (std::vector<int>{401, 1, 0, 0})) << "the match page: the game as sub id";
}

TEST_F(GameMessages, AGameThatSaysGoodbyeGivesUpTheSeat)
{
    Game(IPC_MAIN_CHANNEL, IPC_SUB_CHANNEL_CLOSE);
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_STAND_UP), 0u) << "not seated: nothing to give up";

    ASSERT_TRUE(f.Status(7, 1, 0, USER_SEATED));
    Game(IPC_MAIN_CHANNEL, IPC_SUB_CHANNEL_CLOSE);
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_STAND_UP), 1u);

    ASSERT_TRUE(f.Status(7, 1, 0, USER_PLAYING));
    Game(IPC_MAIN_CHANNEL, IPC_SUB_CHANNEL_CLOSE);
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_FORCE_QUIT), 1u);
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_STAND_UP), 1u);
}

TEST_F(GameMessages, AGameThatLeavesForTheAwayPlayerHasTheRoomSayWhy)
{
    // The ready clock ran out under trustee: the game says why before it goes, and the room,
    // which stays, shows it without waiting. Other reasons and short records say nothing.
    ASSERT_TRUE(f.Status(7, 1, 0, USER_SEATED));
    f.host.log.clear();
    Game(IPC_MAIN_COMMAND, IPC_SUB_LEAVE_REASON, Body().u32(2));
    Game(IPC_MAIN_COMMAND, IPC_SUB_LEAVE_REASON, Body().u16(1));
    EXPECT_EQ(f.host.Take(), "");
    Game(IPC_MAIN_COMMAND, IPC_SUB_LEAVE_REASON, Body().u32(kLeaveNotStarted));
    Game(IPC_MAIN_CHANNEL, IPC_SUB_CHANNEL_CLOSE);
    EXPECT_EQ(f.host.Take(), "notice in front 信息提示|您处于托管状态，上一局结束后没有在规定时间内开始游戏，已离开座位。\n");
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_STAND_UP), 1u);
}

TEST_F(GameMessages, WithoutAChannelNothingStarts)
{
    EXPECT_EQ(channel->Start(), GameStart::NotStarted);
    EXPECT_FALSE(channel->IsGameRunning());
    EXPECT_FALSE(channel->SendData(IPC_MAIN_ROOM, IPC_SUB_ROOM_SEAT, nullptr, 0));
}

} // namespace
