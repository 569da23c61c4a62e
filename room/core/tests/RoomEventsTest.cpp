/*
 * Plays a room session against scripted fakes and compares what the core does with exact
 * transcripts. The room tests build a CoreFixture, bring the link up and deliver packets, either
 * by LogOn() or by hand where the log-on itself matters. Each packet enters through the fake
 * socket's Deliver, whose result tells whether the core took it, and its effects appear as lines
 * in the host, lobby or channel log, or as packets in the socket's list. These logs only grow, so
 * a test clears them just before the step it looks at. The last two tests check settings read from
 * the environment and a file.
 */
#include "room/core/RoomCore.h"
#include "room/core/tests/RoomFakes.h"
#include "testkit/ScopedEnv.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace roomtest;
using namespace std::chrono_literals;

namespace
{

// Moves the core's clock and the dispatcher's timers together.
void Advance(CoreFixture& f, std::chrono::milliseconds step)
{
    // The clock goes first, so a timer that fires during the dispatcher's step already reads the
    // time at the end of that step.
    f.clock.Advance(step);
    f.ui.Advance(step);
}

// Builds the body of system message 100: flags, length, text. The '!' takes the place of a
// terminating zero and is counted in the length, so the core has to cut off the last byte whatever
// it is: "hey!" goes out as length 5 with the bytes "hey!!" and is shown as "hey!".
Bytes Sub100(WORD flags, const std::string& text)
{
    return Body().u16(flags).u16(static_cast<WORD>(text.size() + 1)).text(text).u8('!');
}

} // namespace

// The first packet arrives at 5 s. The checks then fall at 20 s (15 s of silence, none sent), 25 s
// (the first heartbeat), 30 s (still one) and 35 s (the second).
TEST(RoomTimers, HeartbeatOnlyAfterSilence)
{
    CoreFixture f;
    ASSERT_TRUE(f.core.EnterRoom(0));
    // Puts the fake socket into state 2; in other states it refuses to send and records nothing.
    f.socket.Connected();
    // Counts over everything sent since the fixture was built, so the expected numbers are running
    // totals.
    const auto heartbeats = [&] { return f.socket.Count(ROOM_MAIN_KEEPALIVE, KEEPALIVE_SUB_HEARTBEAT); };
    Advance(f, 5000ms);
    EXPECT_EQ(heartbeats(), 0u) << "nothing received yet: the timer only re-arms";
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_SUCCESS));
    Advance(f, 15000ms);
    EXPECT_EQ(heartbeats(), 0u) << "15 seconds of silence are within the limit";
    Advance(f, 5000ms);
    EXPECT_EQ(heartbeats(), 1u);
    Advance(f, 5000ms);
    EXPECT_EQ(heartbeats(), 1u) << "10 seconds after a heartbeat was sent";
    Advance(f, 5000ms);
    EXPECT_EQ(heartbeats(), 2u);
    // 30 seconds have passed since the log-on, and 30 / 6 gives the lower bound of 5.
    EXPECT_GE(f.socket.Count(ROOM_MAIN_USER, USER_SUB_ROOM_READY), 5u) << "room-ready every 6 seconds";
}

// Runs a single round of the watch after a given silence. More than 45 seconds means the link is
// lost; what the player then sees depends on whether the log-on had succeeded and on whether this
// room is the lobby's active one.
TEST(RoomTimers, ConnectionWatch)
{
    struct Row
    {
        const char* name;
        bool loggedIn;
        // The fixture's room is 1000; with any other number here the core must give up without a
        // word to host or lobby.
        DWORD activeRoom;
        std::chrono::seconds silence;
        // Queued for the host's question. Rows in which nothing is asked leave it unused, so its
        // value there has no effect.
        int answer;
        // The whole host transcript, one line per call in call order; an empty string means that
        // the host was not called.
        const char* host;
        const char* lobby;
    };
    const Row rows[] = {
        {"exactly the limit: nothing", true, 1000, 45s, 0, "", ""},
        {"lost after log-on, re-enter", true, 1000, 46s, kAnswerYes,
         "http 0 userid=7&roomid=1000&errorcode=9\ncloseboxes\nask 信息提示|与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。\nclose loud\n",
         "enter 1000\n"},
        {"lost after log-on, declined", true, 1000, 46s, kAnswerNo,
         "http 0 userid=7&roomid=1000&errorcode=9\ncloseboxes\nask 信息提示|与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。\nclose loud\n",
         ""},
        {"never logged in", false, 1000, 46s, 0,
         "http 0 userid=7&roomid=1000&errorcode=9\ncloseboxes\nclosing notice 信息提示|对不起，读取游戏房间信息失败，请稍候重试，或者到其他游戏房间游戏！|||3\nclose loud\n",
         "retry 1000\n"},
        {"another room is active", true, 55, 46s, 0, "", ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CoreFixture f;
        if (row.loggedIn)
            f.LogOn();
        else
        {
            ASSERT_TRUE(f.core.EnterRoom(0));
            f.socket.Connected();
        }
        f.lobby.activeRoom = row.activeRoom;
        // Entering the room writes a "retry 1000" of its own, so without this the line expected in
        // the "never logged in" row could not be told from that one.
        f.lobby.log.clear();
        f.host.log.clear();
        f.host.answers.push_back(row.answer);
        // Only the clock moves, not the dispatcher. No timer fires in between, and the round
        // called by hand below is the one that sees the full silence.
        f.clock.Advance(row.silence);
        f.core.OnConnectionWatch();
        const bool lost = row.silence > 45s;
        // Both timers stop as soon as the link counts as lost, also in the row where another room
        // is active and nothing is shown.
        EXPECT_EQ(f.core.IsTimerSet(kTimerWatch), !lost);
        EXPECT_EQ(f.core.IsTimerSet(kTimerHeartbeat), !lost);
        EXPECT_EQ(f.host.Take(), row.host);
        std::string lobbyLog;
        for (const auto& l : f.lobby.log)
            lobbyLog += l + "\n";
        EXPECT_EQ(lobbyLog, row.lobby);
    }
}

// A server that closes the link is noticed at once, not at the watch's next round.
TEST(RoomTimers, AClosedLinkRunsTheWatchAtOnce)
{
    CoreFixture f;
    f.LogOn();
    f.lobby.activeRoom = 1000;
    f.lobby.log.clear();
    f.host.answers.push_back(kAnswerYes);
    // Close() reports to the sink only when the state was not 0, so the link has to be up here.
    f.socket.state = 2;
    ASSERT_TRUE(f.socket.Close(true));
    EXPECT_EQ(f.core.Protocol().GetState(), kLinkEnded);
    f.ui.RunPending();
    // Unlike a link lost through silence, this one puts no "http" report with an error code before
    // the question.
    EXPECT_EQ(f.host.Take(),
              "closeboxes\nask 信息提示|与服务器的链接断开，您必须重新进入房间，选择“确定”自动重新登录。\nclose loud\n");
    EXPECT_EQ(f.lobby.log, std::vector<std::string>{"enter 1000"});
    EXPECT_FALSE(f.core.IsTimerSet(kTimerWatch));
}

// Follows the event sink of the start record through a log-on, a resource error and a closing.
// Entering with 1 instead of 0 also makes the core ask for a seat once the log-on is finished.
TEST(RoomEvents, EnterResultTellsTheLobbyAndSeatsOnRequest)
{
    // Lives on the stack, so the reference calls return a constant and nothing is ever deleted. It
    // is declared before the fixtures that point to it and is therefore destroyed after them.
    struct Sink final : IGameRoomSink
    {
        LONG AddRef() override { return 1; }
        LONG Release() override { return 1; }
        void* QueryInterface(const GUID*, DWORD) override { return nullptr; }
        // Keeps a copy, since the test reads the event long after the call has returned.
        void OnRoomEvent(const tagRoomEvent* e) override { events.push_back(*e); }
        std::vector<tagRoomEvent> events;
    } sink;
    tagRoomStartInfo info = MakeStartInfo();
    info.sink = &sink;
    CoreFixture f(info);
    // LogOn() enters with 0, so the sequence is played by hand from here on, in the same order as
    // there: log-on success, configuration, own user, log-on finish.
    ASSERT_TRUE(f.core.EnterRoom(1));
    f.socket.Connected();
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_SUCCESS));
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_SERVER, Body().u16(0).u16(4).u16(3).zeros(10)));
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_FINISH));
    ASSERT_TRUE(f.AddUser(MakeUser(7, "me")));
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_FINISH));
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].code, kRoomEventLoggedOn);
    EXPECT_EQ(sink.events[0].roomId, 1000u);
    const SentPacket* sit = f.socket.Last(ROOM_MAIN_USER, USER_SUB_SIT_DOWN);
    ASSERT_NE(sit, nullptr) << "the enter flag asks for any free seat";
    // Table 0xFFFF and chair 0xFFFF leave the choice to the server. The last byte is the password
    // length; with no password it is 0 and no text follows.
    EXPECT_EQ(sit->body, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(f.lobby.log.front(), "retry 1000");

    f.core.OnGameResourceError(1);
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[1].code, kRoomEventResourceError);

    // A second core reports into the same sink, so the event count goes on from 2 to 3.
    tagRoomStartInfo match = MakeStartInfo();
    match.sink = &sink;
    match.isMatchRoom = 1;
    match.lobbyRoomKey = 4242;
    CoreFixture m(match);
    // This core never entered its room; the closing is reported without any connection, and the
    // argument comes back as the event's flag.
    m.core.ReportClosed(1);
    ASSERT_EQ(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[2].code, kRoomEventClosed);
    EXPECT_EQ(sink.events[2].roomId, 4242u) << "match rooms report the lobby's key";
    EXPECT_EQ(sink.events[2].flag, 1);
}

// The requests are spaced by hand. Two within 3 seconds count as a double click, so the clock is
// moved before each request that is meant to be judged on other grounds.
TEST(RoomEvents, SitDownRequests)
{
    CoreFixture f;
    f.LogOn(3, 3);
    std::string text;
    ASSERT_TRUE(f.core.Users().RequestSitDown(1, 2, text));
    EXPECT_FALSE(f.core.Users().RequestSitDown(1, 2, text)) << "a second click within 3 seconds";
    EXPECT_EQ(text, "");
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_SIT_DOWN), 1u);
    // Exactly 3 seconds is already enough for the next request to pass.
    f.clock.Advance(3000ms);
    // Locking the table is what makes the core ask the host for a password.
    ASSERT_TRUE(f.core.Tables().SetTableLocked(2, true));
    f.host.passwordOk = false;
    EXPECT_FALSE(f.core.Users().RequestSitDown(2, 0, text)) << "cancelled password";
    // With this step the 3-second limit cannot be what decides the next request, whether or not
    // the cancelled one counted.
    f.clock.Advance(3000ms);
    f.host.passwordOk = true;
    f.host.typedPassword = "pw";
    ASSERT_TRUE(f.core.Users().RequestSitDown(2, 0, text));
    // Table 2, chair 0, then length 3 for "pw" with its terminating zero, which is sent and
    // counted.
    EXPECT_EQ(f.socket.Last(ROOM_MAIN_USER, USER_SUB_SIT_DOWN)->body, (Bytes{2, 0, 0, 0, 3, 'p', 'w', 0}));

    f.clock.Advance(3000ms);
    ASSERT_TRUE(f.Status(7, 0, 0, USER_PLAYING));
    EXPECT_FALSE(f.core.Users().RequestSitDown(1, 1, text));
    EXPECT_EQ(U(text), "你正在游戏中，暂时不能坐下，请先结束游戏！");
    // Nobody with the id 99 has come into the room, so the invitation ends in a message.
    EXPECT_FALSE(f.core.Users().Invite(99, text));
    EXPECT_EQ(U(text), "该用户已经离开游戏房间,请邀请其他玩家游戏！");
}

// The room has two tables of two chairs, and bob and eve fill the second table. One invitation is
// accepted but finds no chair, the other is declined; both have to be answered to the server.
TEST(RoomEvents, InvitationToAFullTable)
{
    CoreFixture f;
    f.LogOn(2, 2);
    ASSERT_TRUE(f.AddUser(MakeUser(8, "bob", 1, 0, USER_SEATED)));
    ASSERT_TRUE(f.AddUser(MakeUser(9, "eve", 1, 1, USER_SEATED)));
    f.host.answers.push_back(kAnswerYes);
    f.host.log.clear();
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_INVITE, Body().u16(1).u16(0).u32(8)));
    // The table is sent counted from 0 and shown counted from 1, hence 2 for table 1. The check
    // for an empty chair comes after the yes, so the player sees the question first and then the
    // notice.
    EXPECT_EQ(f.host.Take(), "ask 信息提示|[ bob ] 邀请你加入第 [ 2 ] 游戏桌进行游戏，是否同意？\nnotice 信息提示|此游戏桌已经没有空位置了！\n");
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_SIT_DOWN), 0u);
    // An invitation that seats nobody (no chair left, or the answer no) is answered to the
    // server with the inviter's id, so that it stops keeping chairs for him.
    ASSERT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_DIALOG_ANSWER), 1u);
    EXPECT_EQ(f.socket.Last(ROOM_MAIN_USER, USER_SUB_DIALOG_ANSWER)->body, (Bytes{0, 0, 0, 0, 8, 0, 0, 0}));
    f.host.answers.push_back(kAnswerNo);
    // Table 0 is empty, so only the answer no keeps the player from sitting down here.
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_INVITE, Body().u16(0).u16(0).u32(9)));
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_DIALOG_ANSWER), 2u);
    EXPECT_EQ(f.socket.Last(ROOM_MAIN_USER, USER_SUB_DIALOG_ANSWER)->body, (Bytes{0, 0, 0, 0, 9, 0, 0, 0}));
    // The body must be exactly 8 bytes; one byte more and the packet is refused.
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_INVITE, Body().u16(1).u16(0).u32(8).u8(0)));
}

// With the hide option set, other users get a general nickname and a score of 0, both when they
// come and when a later score packet names them. An operator gets the real record.
TEST(RoomEvents, HiddenUsersAndOperators)
{
    CoreFixture f;
    f.LogOn(3, 3, ROOM_OPTION_HIDE_USERS);
    tagUserData bob = MakeUser(8, "bob");
    bob.score = 500;
    ASSERT_TRUE(f.AddUser(bob));
    EXPECT_EQ(U(f.User(8)->GetNickname()), "游戏用户");
    EXPECT_EQ(f.User(8)->GetUserData()->score, 0);
    // A record of 4 + 4 + 8 + 8 + 20 + 4 = 48 bytes. It is accepted although the score is not
    // shown, while the 47 bytes sent below are refused.
    std::vector<std::uint8_t> score = Body().u32(8).u32(0).u64(0).u64(900).zeros(20).u32(0);
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_USER_SCORE, score));
    EXPECT_EQ(f.User(8)->GetUserData()->score, 0) << "other users' scores stay hidden";
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_USER_SCORE, Bytes(47, 0)));

    // LogOn() adds an own user without the operator flag, so this log-on is played by hand. The
    // operator is added before bob, so his flag is known when bob's record arrives.
    CoreFixture op;
    ASSERT_TRUE(op.core.EnterRoom(0));
    op.socket.Connected();
    ASSERT_TRUE(op.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_SUCCESS));
    ASSERT_TRUE(op.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_OPTIONS, Body().u32(ROOM_OPTION_HIDE_USERS).zeros(8)));
    tagUserData me = MakeUser(7, "me");
    me.operatorFlag = 1;
    ASSERT_TRUE(op.AddUser(me));
    ASSERT_TRUE(op.AddUser(bob));
    EXPECT_STREQ(op.User(8)->GetNickname(), "bob") << "an operator sees everyone";
}

// Follows the channel calls as the own user sits down, changes tables and leaves, with bob at the
// first table. Only what concerns the own table may reach the game.
TEST(RoomEvents, OwnUserLeavingAndMovingWithTheGameRunning)
{
    CoreFixture f;
    f.LogOn(3, 3);
    ASSERT_TRUE(f.Status(7, 0, 0, USER_SEATED));
    EXPECT_EQ(f.channel.log, (std::vector<std::string>{"start"})) << "sitting down starts the game";
    f.channel.log.clear();
    ASSERT_TRUE(f.AddUser(MakeUser(8, "bob", 0, 1, USER_SEATED)));
    ASSERT_TRUE(f.Status(8, 0, 1, USER_READY));
    ASSERT_TRUE(f.Status(7, 1, 0, USER_SEATED));
    ASSERT_TRUE(f.Status(8, 0xFFFF, 0xFFFF, 0));
    ASSERT_TRUE(f.Status(7, 0xFFFF, 0xFFFF, 0));
    // Bob's change to ready is passed on while both share table 0, the move to table 1 starts
    // again, and the own leaving closes. Bob's leaving adds no line, as the own user is at another
    // table by then.
    EXPECT_EQ(f.channel.log, (std::vector<std::string>{"state 8 3", "start", "close"}));
    EXPECT_EQ(f.core.Users().GetMeUserItem(), nullptr) << "the own item is gone with the user";
}

// The own user's seat status while a game runs: a game started before the player had a table
// and not connected yet is left to take its seat on connecting; otherwise the channel's start
// re-feeds or restarts it.
TEST(RoomEvents, OwnSeatWhileTheGameRuns)
{
    struct Row
    {
        const char* name;
        WORD serverType; // 0x08: the server seats the players
        WORD fromTable;  // the own table before the status; 0xFFFF none
        bool connected;
        BYTE status;
        std::vector<std::string> channel;
    };
    const Row rows[] = {
        {"seated by the server, game still starting", 0x08, 0xFFFF, false, USER_SEATED, {}},
        {"made ready by the server, game still starting", 0x08, 0xFFFF, false, USER_READY, {}},
        {"seated by the server, game connected", 0x08, 0xFFFF, true, USER_SEATED, {"start"}},
        {"looking on, game still starting", 0, 0xFFFF, false, USER_WATCHING, {}},
        {"moved to another table, game still starting", 0, 2, false, USER_SEATED, {"start"}},
        {"moved to another table, game connected", 0x08, 2, true, USER_SEATED, {"start"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CoreFixture f;
        f.LogOn(10, 3, 0, row.serverType);
        // Seating the user first makes the fake channel write a "start" of its own, which is
        // cleared below so that only the second status is compared.
        if (row.fromTable != 0xFFFF)
        {
            ASSERT_TRUE(f.Status(7, row.fromTable, 0, USER_SEATED));
        }
        // Set by hand, as the rows without an earlier table stand for a game that was started
        // before the player had a seat.
        f.channel.running = true;
        f.channel.connected = row.connected;
        f.channel.log.clear();
        ASSERT_TRUE(f.Status(7, 0, 1, row.status));
        EXPECT_EQ(f.channel.log, row.channel);
        // The seat is recorded in each row, also where the channel is left alone.
        EXPECT_EQ(f.User(7)->GetUserData()->table, 0);
    }
}

// Goes through the system messages by sub command. Fixed-size records are tested one byte off
// their length to show that the size is checked before anything is shown.
TEST(RoomEvents, SystemMessages)
{
    CoreFixture f;
    f.LogOn();
    // The length says 5 but 4 characters follow: 2 + 2 + 4 = 8 bytes where 9 are needed.
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 100, Body().u16(1).u16(5).text("abcd"))) << "length 5, body 8";
    // Runs whatever the refused packet has queued and drops its lines, so the next transcript
    // belongs to the accepted message alone.
    f.ui.RunPending();
    f.host.log.clear();
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 100, Sub100(0x0003, "hey!")));
    f.ui.RunPending();
    EXPECT_EQ(f.host.Take(), "chat 1 >: hey!\nseatnotice 2\nseatnotice 2\nnotice 信息提示|hey!\n");
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 101, Bytes(423, 0)));
    // The title starts at 0, three texts of 128 bytes at 32, 160 and 288, and a number at 416.
    Bytes notice(424, 0);
    std::memcpy(notice.data(), "T", 1);
    std::memcpy(notice.data() + 32, "one", 3);
    std::memcpy(notice.data() + 160, "two", 3);
    // This text fills its field up to byte 415 without a terminating zero, so the reader has to
    // stop at the field's end and not run on into the number.
    std::memcpy(notice.data() + 288, std::string(128, 'z').data(), 128); // unterminated field
    notice[416] = 5;
    f.host.log.clear();
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 101, notice));
    EXPECT_TRUE(f.host.Has("message T|one|two|" + std::string(128, 'z') + "|5"));
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 103, Bytes(1875, 0)));
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 105, Bytes(845, 0)));
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 106, Bytes(844, 0)));
    EXPECT_TRUE(f.host.Has("link 1"));
    f.host.log.clear();
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 100, Sub100(0x1001, "bye")));
    EXPECT_EQ(f.host.Take(), "chat 1 >: bye\nclose loud\n") << "the line comes first, then the room ends";
    EXPECT_EQ(f.core.Protocol().GetState(), kLinkIdle);
}

// The text comes from another user and goes to a program as an argument. Quotes, spaces, shell
// signs and "%s" have to arrive unchanged in one single argument.
TEST(RoomEvents, FireworksTextStaysOneArgument)
{
    RoomSettings settings;
    settings.libraryFolder = "/opt/room";
    CoreFixture f(MakeStartInfo(), settings);
    f.LogOn();
    ASSERT_TRUE(f.AddUser(MakeUser(8, "bob")));
    f.host.log.clear();
    const std::string effect = "a; rm -rf ~ \"$(x)\" %s";
    Bytes record(824, 0);
    std::memcpy(record.data() + 32, effect.data(), effect.size());
    // These 20 bytes go to offset 800 and begin with the sender's id, 8 for bob.
    Bytes tail = Body().u32(8).u32(4).u32(3).u32(0).u32(0);
    std::memcpy(record.data() + 800, tail.data(), tail.size());
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 104, record));
    EXPECT_EQ(f.host.launchPath, "/opt/room/Flash.exe");
    EXPECT_EQ(f.host.launchArgs, (std::vector<std::string>{"3.swf", "10", effect}));
    EXPECT_TRUE(f.host.Has("chat 4 bob>: " + effect));
    // Replaces only the sender's id. The packet is still accepted; it just has no effect on the
    // host's launcher.
    std::memcpy(record.data() + 800, Body().u32(99).bytes.data(), 4);
    f.host.log.clear();
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 104, record));
    EXPECT_FALSE(f.host.Has("launch")) << "a user not in the room starts nothing";
}

// Sends one packed record with changing type, end flags and show flags, and compares all that
// reaches host and lobby. The same show flag can mean different things for different types, so
// each row gives both transcripts.
TEST(RoomEvents, PackedSystemMessages)
{
    struct Row
    {
        const char* name;
        WORD type;
        DWORD end;
        DWORD show;
        const char* host;
        const char* lobby;
    };
    const Row rows[] = {
        {"type 1 ignores show flag 1", 1, 0, 0x01, "", ""},
        {"type 1 shows with flag 2", 1, 0, 0x02, "message 信息提示|m\"q|||1\n", ""},
        {"type 101 notice", 101, 0, 0x01, "message 信息提示|m\"q|||1\n", ""},
        {"type 101 dialog, first button buys", 101, 0, 0x02, "dialog\n", "purchase 77\n"},
        {"type 102 dialog opens a page", 102, 0, 0x02, "dialog\n", "open 0 http://u/34/77\n"},
        {"bulletin escapes quotes", 2, 0, 0x08, "",
         "bulletin <bulletin> <room ver=\"1\" delay=\"30\"> <msg font=\"12\" color=\"1193046\" event=\"0\" iconid=\"1\" "
         "text=\"m&quot;q\" urlid=\"0\"/> </room> </bulletin>\n"},
        {"end flag 2 closes the room", 0, 0x02, 0, "close loud\n", ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CoreFixture f;
        f.LogOn();
        f.lobby.log.clear();
        // The host answers a dialog at once with 1, the first button, which leads to the purchase
        // or the page.
        f.host.dialogResult = 1;
        Body b;
        // The first byte, 36, equals the number of bytes before the text: 21 on this line and 15
        // on the next. The colour 0x123456 appears in the bulletin as decimal 1193046.
        b.u8(36).u16(row.type).u16(0).u8(1).u8(0).u32(row.end).u32(row.show).u8(0).u8(12).u32(0x123456);
        b.u8(0).u16(3).u16(1).u16(2).u8(0).u8(0).u32(77).u16(5).text("m\"q");
        // The log-on may already have hidden the loading display, so only the increase is checked.
        const int hidden = f.host.hideLoading;
        EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_SYSTEM, 200, b));
        std::string hostLog;
        // Lines that begin with "seatnotice" are left out, so the rows need not list them.
        for (const auto& l : f.host.log)
            if (l.rfind("seatnotice", 0) != 0)
                hostLog += l + "\n";
        EXPECT_EQ(hostLog, row.host);
        std::string lobbyLog;
        for (const auto& l : f.lobby.log)
            lobbyLog += l + "\n";
        EXPECT_EQ(lobbyLog, row.lobby);
        // This holds for the row that closes the room as well.
        EXPECT_TRUE(f.core.IsTimerSet(kTimerWatch)) << "the watch restarts";
        EXPECT_GT(f.host.hideLoading, hidden);
        if (row.end & 0x02)
        {
            EXPECT_EQ(f.core.Protocol().GetState(), kLinkIdle);
        }
    }
}

// The arguments are sender, text, a number and receiver. Id 55 is not in the room, so its line has
// an empty name in front of the ">" but is added all the same.
TEST(RoomEvents, ChatMessagesFromTheLobby)
{
    CoreFixture f;
    f.LogOn();
    ASSERT_TRUE(f.AddUser(MakeUser(8, "bob")));
    f.host.log.clear();
    f.core.ShowChatMessage(8, "", 0, 0);
    f.core.ShowChatMessage(55, "who", 0, 8);
    f.core.ShowChatMessage(8, "hi", 0, 7);
    EXPECT_EQ(f.host.Take(), "chat 1 >bob: who\nchat 1 bob>me: hi\n") << "empty texts add nothing; unknown senders still do";
}

// The pieces come in the order 2, 0, 1. Nothing is published after two of three; the last one
// completes the text, which is joined by index and not by arrival.
TEST(RoomEvents, MarqueeWaitsForAllPiecesInIndexOrder)
{
    CoreFixture f;
    f.LogOn();
    f.lobby.log.clear();
    auto piece = [](WORD index, const std::string& text) { return Body().u16(index).u16(3).u32(static_cast<DWORD>(text.size())).text(text); };
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE, piece(2, "C")));
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE, piece(0, "A")));
    EXPECT_TRUE(f.lobby.log.empty());
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE, piece(1, "B")));
    EXPECT_EQ(f.lobby.log, (std::vector<std::string>{"bulletin ABC"}));
    // The pieces remain available after the bulletin has been published.
    EXPECT_EQ(f.core.Users().GetKeptMarquee().size(), 3u);
}

TEST(RoomEvents, MarqueesOfTooManyPiecesAreDroppedAndRepeatsRestart)
{
    CoreFixture f;
    f.LogOn();
    f.lobby.log.clear();
    auto piece = [](WORD index, WORD count, const std::string& text)
    { return Body().u16(index).u16(count).u32(static_cast<DWORD>(text.size())).text(text); };

    // The most pieces, last index first: complete once all have come, kept in index order.
    for (int i = kMaxMarqueePieces - 1; i >= 0; --i)
        ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE,
                                     piece(static_cast<WORD>(i), kMaxMarqueePieces, std::string(1, char('0' + i % 10)))));
    ASSERT_EQ(f.lobby.log.size(), 1u);
    // Digits in rising order, 0 to 9 and over again, so a text joined in arrival order would not
    // match.
    EXPECT_EQ(f.lobby.log[0], "bulletin " + [] { std::string t; for (int i = 0; i < kMaxMarqueePieces; ++i) t += char('0' + i % 10); return t; }());
    const auto& kept = f.core.Users().GetKeptMarquee();
    ASSERT_EQ(kept.size(), std::size_t{kMaxMarqueePieces});
    for (WORD i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].index, i);

    // One piece more than the most, an index past the count and a count of 0: never kept.
    f.lobby.log.clear();
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE, piece(0, kMaxMarqueePieces + 1, "x")));
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE, piece(2, 2, "x")));
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE, piece(0, 0, "x")));
    // A marquee of one piece is complete at once, so its bulletin shows that none of the three
    // before it is still being waited for.
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE, piece(0, 1, "one")));
    EXPECT_EQ(f.lobby.log, (std::vector<std::string>{"bulletin one"})) << "the dropped pieces left nothing pending";

    // An index that came already starts a new marquee: the old piece is not joined.
    f.lobby.log.clear();
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE, piece(0, 2, "old")));
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE, piece(0, 2, "A")));
    EXPECT_TRUE(f.lobby.log.empty());
    // Had "old" been kept as piece 0, the bulletin would not read "AB".
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MARQUEE, piece(1, 2, "B")));
    EXPECT_EQ(f.lobby.log, (std::vector<std::string>{"bulletin AB"}));
}

TEST(RoomEvents, TableCountsAboveWhatTheRoomShowsAreRefused)
{
    // Both limits are still allowed themselves, and one more on either side is refused. The last
    // row uses the largest values two words can hold; their product, 4294836225, is too large for
    // a signed 32-bit number.
    const struct
    {
        WORD tables;
        WORD chairs;
        WORD kept;
    } rows[] = {
        {kMaxRoomTables, kMaxTableChairs, kMaxRoomTables},
        {kMaxRoomTables + 1, 3, 0},
        {10, kMaxTableChairs + 1, 0},
        {65535, 65535, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.tables) + " x " + std::to_string(row.chairs));
        CoreFixture f;
        ASSERT_TRUE(f.core.EnterRoom(0));
        f.socket.Connected();
        ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_SUCCESS));
        // The counts alone do not make this packet fail; they are judged when the configuration is
        // finished.
        ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_SERVER,
                                     Body().u16(0).u16(row.tables).u16(row.chairs).zeros(10)));
        // A refused configuration is a refused packet: the link drops and the watch closes the room.
        EXPECT_EQ(f.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_FINISH), row.kept != 0);
        EXPECT_EQ(f.core.Tables().GetTableCount(), row.kept);
        EXPECT_EQ(f.core.Tables().GetTable(0) != nullptr, row.kept != 0);
    }
    // A refused configuration leaves the tables there were.
    CoreFixture f;
    f.LogOn(4, 3);
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_SERVER, Body().u16(0).u16(65535).u16(65535).zeros(10)));
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_FINISH));
    EXPECT_EQ(f.core.Tables().GetTableCount(), 4);
    EXPECT_EQ(f.core.Tables().GetChairCount(), 3);
}

// Checks what stops a player from leaving during a game, then leaves anyway and looks at the
// packets sent and at what remains of the room.
TEST(RoomEvents, LeavingTheRoom)
{
    CoreFixture f;
    f.LogOn();
    ASSERT_TRUE(f.Status(7, 0, 0, USER_PLAYING));
    std::string message;
    EXPECT_FALSE(f.core.Data().CanLeaveRoom(message));
    EXPECT_EQ(U(message), "你正在游戏中不能退出游戏房间！请先退出游戏！");
    // Without a running game program the text turns from a refusal into a warning about lost
    // points. The result stays false, so the two differ only in the text.
    f.channel.running = false;
    EXPECT_FALSE(f.core.Data().CanLeaveRoom(message));
    EXPECT_EQ(U(message), "你正在游戏中，强行退出将被扣分，确实要强退吗？");
    ASSERT_TRUE(f.core.Tables().FindUserSeat(7, nullptr, nullptr, nullptr));
    f.core.Data().LeaveRoom(false);
    // Picks out just the three packets of leaving and keeps their order, so other packets sent to
    // the server do not disturb the comparison.
    const std::vector<WORD> subs = [&] {
        std::vector<WORD> s;
        for (const auto& p : f.socket.sent)
            if (p.main == ROOM_MAIN_USER && (p.sub == USER_SUB_LEAVE || p.sub == USER_SUB_FORCE_QUIT || p.sub == USER_SUB_STAND_UP))
                s.push_back(p.sub);
        return s;
    }();
    EXPECT_EQ(subs, (std::vector<WORD>{USER_SUB_LEAVE, USER_SUB_FORCE_QUIT, USER_SUB_STAND_UP}));
    EXPECT_EQ(f.core.Users().GetUserManager().GetUserCount(), 0);
    EXPECT_EQ(f.core.Tables().GetTableCount(), 0) << "the tables go with the room";
    EXPECT_EQ(f.core.Tables().GetTable(0), nullptr);
    EXPECT_FALSE(f.core.Tables().FindUserSeat(7, nullptr, nullptr, nullptr)) << "and so do the seats";
    EXPECT_TRUE(f.core.Data().CanLeaveRoom(message));
}

// The scheme, the user part and the closing slash are cut off, leaving host and port; a value with
// a space in the host gives an empty list.
TEST(RoomSettingsFile, DesktopProxyFromTheEnvironment)
{
    struct Row
    {
        const char* value;
        const char* list;
    };
    for (Row row : {Row{"http://user:pw@proxy.lan:3128/", "proxy.lan:3128"}, Row{"proxy.lan:8080", "proxy.lan:8080"},
                    Row{"http://a b:1", ""}})
    {
        SCOPED_TRACE(row.value);
        testkit::ScopedEnv lower("http_proxy", row.value);
        EXPECT_EQ(DesktopProxyFromEnvironment(), row.list);
        // A usable list parses to 3 here and an empty one to -1.
        EXPECT_EQ(ParseProxyList(DesktopProxyFromEnvironment(), "HTTP").result, *row.list ? 3 : -1);
    }
}

TEST(RoomSettingsFile, CfgDefaultsAndTrace)
{
    testkit::TempFolder dir;
    const std::string cfg = dir.Path() + "/cfg";
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before the settings are read.
    std::ofstream(cfg) << "[system]\ndebug=1\n[flash]\nexeName=../evil\n";
    const RoomSettings s = LoadRoomSettings(cfg);
    EXPECT_EQ(s.heartbeatTimeout, 15);
    EXPECT_EQ(s.receiveTimeout, 45) << "not 60 without the netcheck section";
    EXPECT_TRUE(s.debugLog);
    // The configured "../evil" contains a path, so the default name stays.
    EXPECT_EQ(s.fireworksExe, "Flash.exe") << "only a plain file name is taken";

    RoomSettings traced = s;
    traced.traceFolder = dir.Path();
    CoreFixture f(MakeStartInfo(), traced);
    f.LogOn();
    // The fixture is still alive, so the trace must have reached the file without waiting for the
    // core to be destroyed.
    std::ifstream log(dir.Path() + "/log/log");
    std::stringstream all;
    all << log.rdbuf();
    // The trace is written in code page 936, so the UTF-8 literals are converted before the
    // search.
    EXPECT_NE(all.str().find(G("链接成功开发送登录包")), std::string::npos);
    EXPECT_NE(all.str().find(G("收到 CRoomProtocol::OnSocketRead 主命令字1 子命令字100")), std::string::npos);
}
