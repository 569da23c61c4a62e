/*
 * Drives the room's connection logic through fake socket, host, lobby, channel and clock objects
 * and checks what comes out. A test builds a CoreFixture, starts a connection with EnterRoom,
 * reports its outcome with socket.Connected and then feeds server packets through socket.Deliver,
 * where a false result means the link is dropped. Results are read from the packets recorded in
 * socket.sent, from the transcript that host.Take hands over and empties, and from the protocol's
 * state and timers. That call order matters, because packets ahead of the logon are ignored; the
 * fixture's LogOn is the shortcut for tests that begin inside the room.
 */
#include "room/core/RoomProtocol.h"
#include "room/core/tests/RoomFakes.h"

#include <gtest/gtest.h>

using namespace roomtest;

TEST(RoomProtocol, RoomIdAboveTheLimitRidesInFrontOfEveryBody)
{
    struct Row
    {
        DWORD roomId;
        bool extra;
    };
    // The limit itself still counts as a small id: 200000 travels without the extra field and
    // 200001 is the first that needs it.
    for (Row row : {Row{200000, false}, Row{200001, true}, Row{300000, true}})
    {
        SCOPED_TRACE(row.roomId);
        tagRoomStartInfo info = MakeStartInfo();
        info.roomId = row.roomId;
        CoreFixture f(info);
        ASSERT_TRUE(f.core.EnterRoom(0));
        f.socket.Connected();
        // Connecting has already sent one packet, so the heartbeat reply is sent[1] and the
        // stand-up request is sent[2], which makes the three packets counted below.
        ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_KEEPALIVE, KEEPALIVE_SUB_HEARTBEAT, Bytes{1, 2, 3}));
        ASSERT_TRUE(f.core.Protocol().SendStandUp());
        ASSERT_EQ(f.socket.sent.size(), 3u);
        for (const SentPacket& p : f.socket.sent)
        {
            EXPECT_EQ(p.extCmd, row.extra ? 0x401u : 0u);
            // The room id goes into the separate extra field as a 32-bit value, not into the body.
            // That is why the echoed heartbeat body is the same three bytes in every row.
            EXPECT_EQ(p.extra, row.extra ? (Body().u32(row.roomId).bytes) : Bytes{});
        }
        EXPECT_EQ(f.socket.sent[1].body, (Bytes{1, 2, 3})) << "the heartbeat comes back unchanged";
    }
}

TEST(RoomProtocol, LogonFailureTexts)
{
    struct Row
    {
        const char* name;
        Bytes body;
        bool accepted;
        const char* transcript;
    };
    // The body is a 4-byte field followed by text. A text that is absent (4 bytes) and one that is
    // present but empty (5 bytes, the last one zero) get different default wording. A single
    // character closes the room without a box, and with the two characters of "no" the text itself
    // is shown, even though no zero byte ends it.
    const Row rows[] = {
        {"3 bytes drop the link", Bytes(3, 0), false, ""},
        {"4 bytes", Bytes(4, 0), true, "ask 信息提示|登录错误\nclose loud\n"},
        {"empty text", Bytes(5, 0), true, "ask 信息提示|    登录错误    \nclose loud\n"},
        {"one character closes without a box", Body().u32(0).text("x"), true, "close loud\n"},
        {"unterminated text", Body().u32(0).text("no"), true, "ask 信息提示|no\nclose loud\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CoreFixture f;
        ASSERT_TRUE(f.core.EnterRoom(0));
        f.socket.Connected();
        EXPECT_EQ(f.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_FAILURE, row.body), row.accepted);
        EXPECT_EQ(f.host.Take(), row.transcript);
        // A body that was too short changes nothing on screen, so only accepted failures are
        // checked for the ended state and the stopped watch timer.
        if (row.accepted)
        {
            EXPECT_EQ(f.core.Protocol().GetState(), kLinkEnded);
            EXPECT_FALSE(f.core.IsTimerSet(kTimerWatch));
        }
    }
}

TEST(RoomProtocol, LogonSequenceAndFinishWithoutOwnUser)
{
    CoreFixture f;
    f.LogOn();
    EXPECT_EQ(f.core.Protocol().GetState(), kLinkInRoom);
    EXPECT_TRUE(f.core.IsEntered());
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_ROOM_READY), 1u);
    // These are fixed packet sizes that the server side depends on, so a changed field in either
    // rules packet shows up here.
    EXPECT_EQ(f.socket.Last(ROOM_MAIN_USER, USER_SUB_RULES)->body.size(), 56u);
    EXPECT_EQ(f.socket.Last(ROOM_MAIN_USER, USER_SUB_RULES_EX)->body.size(), 72u);

    // The second fixture walks the logon by hand, because LogOn would also supply the own user's
    // record. Here success is followed directly by finish, with no user in between.
    CoreFixture g;
    ASSERT_TRUE(g.core.EnterRoom(0));
    g.socket.Connected();
    ASSERT_TRUE(g.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_SUCCESS));
    EXPECT_FALSE(g.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_FINISH)) << "no own user record: the link drops";
}

TEST(RoomProtocol, LogonMessageClosesTheRoom)
{
    CoreFixture f;
    ASSERT_TRUE(f.core.EnterRoom(0));
    f.socket.Connected();
    // The first three words are text lengths and the fourth is a number passed through. Lengths 3,
    // 4 and 1 cut "byelinkx" into "bye", "link" and "x", and the 9 ends up last in the notice.
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_MESSAGE, Body().u16(3).u16(4).u16(1).u16(9).text("byelinkx")));
    EXPECT_EQ(f.host.Take(), "closing notice 提示|bye|link|x|9\nclose loud\n");
    EXPECT_EQ(f.core.Protocol().GetState(), kLinkEnded);
}

TEST(RoomProtocol, UserNamesOnlyForMembers)
{
    CoreFixture f;
    f.LogOn();
    tagUserData guest = MakeUser(8, "guest");
    guest.memberLevel = 0;
    ASSERT_TRUE(f.AddUser(guest));
    ASSERT_TRUE(f.AddUser(MakeUser(9, "member")));
    Body names;
    // Each record takes 36 bytes: a 4-byte user id and a 32-byte name field, here two characters
    // and 30 zeros.
    names.u16(5).u32(8).text("g2").zeros(30).u32(9).text("m2").zeros(30);
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_USER_NAMES, names));
    EXPECT_STREQ(f.User(9)->GetSecondName(), "m2");
    EXPECT_STREQ(f.User(8)->GetSecondName(), "") << "a guest's second name is emptied";
    // This body has 9 bytes, 4 for the id and 5 for the text. The packet is still accepted, so the
    // link stays up and the name set before is kept.
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_USER_NAME, Body().u32(9).text("short")))
        << "other sizes than 36 are ignored";
    EXPECT_STREQ(f.User(9)->GetSecondName(), "m2");
}

TEST(RoomProtocol, ServerSwitchThenProxyLadderThenGiveUp)
{
    tagRoomStartInfo info = MakeStartInfo();
    info.roomServer2.port = 9002;
    CopyField(info.roomServer2.host, "127.0.0.2");
    info.proxy.kind = 0;
    RoomSettings settings;
    // With the browser's proxy out of play, the attempt after the server switch has to come from
    // desktopProxyList.
    settings.tryBrowserProxy = false;
    settings.desktopProxyList = "proxy.lan:3128";
    CoreFixture f(info, settings);
    const int first = f.core.Protocol().GetServerIndex();
    ASSERT_TRUE(f.core.EnterRoom(0));
    f.socket.Connected(10061, "busy");
    // The two servers are numbered 1 and 2, so 3 - first is the other one whichever the room began
    // with.
    EXPECT_EQ(f.core.Protocol().GetServerIndex(), 3 - first) << "one silent switch";
    // The second attempt is queued work and does not exist until the pending tasks run. The proxy
    // attempt further down needs no such step: it starts while the failure is being reported.
    f.ui.RunPending();
    ASSERT_EQ(f.socket.connects.size(), 2u);
    f.socket.Connected(10061, "busy");
    ASSERT_EQ(f.socket.connects.size(), 3u);
    // The configured name "proxy.lan" is expected in upper case in the recorded connect.
    EXPECT_NE(f.socket.connects[2].find("via PROXY.LAN"), std::string::npos) << "then the desktop's proxy";
    // Two failures have passed by now and the player has seen nothing; only the third, with no
    // route left, brings up the question.
    EXPECT_TRUE(f.host.log.empty());
    f.socket.Connected(10061, "busy");
    EXPECT_EQ(f.host.Take(), "ask |busy\nclose loud\n");
    EXPECT_EQ(f.core.Protocol().GetState(), kLinkFailed);
    EXPECT_FALSE(f.core.IsTimerSet(kTimerWatch));
}

// A room that enters again on its own tab while the notice of its failed connection is open
// (a match room re-entering its server): a second failure adds no second notice, and once the
// link logs on the notice goes without closing the room that now works. Left unanswered with
// the link still down, its answer closes the room as before.
TEST(RoomProtocol, FailureNoticePassesOnceTheRoomLogsOnAgain)
{
    CoreFixture f;
    // Held questions stay open until the test answers them, so the transcript stops at "ask" and
    // has no "close loud" after it.
    f.host.holdQuestions = true;
    ASSERT_TRUE(f.core.EnterRoom(0));
    f.socket.Connected(10061, "busy");
    EXPECT_EQ(f.host.Take(), "ask |busy\n");
    ASSERT_EQ(f.host.openQuestions.size(), 1u);

    ASSERT_TRUE(f.core.EnterRoom(0));
    f.socket.Connected(10061, "busy");
    EXPECT_EQ(f.host.Take(), "") << "the open notice is not shown twice";
    // CloseUnanswerable returns how many open notices it took down. It has to stay at 0 until the
    // server accepts the logon, because a bare connection may still fail.
    EXPECT_EQ(f.host.CloseUnanswerable(), 0) << "nothing has logged on yet";

    ASSERT_TRUE(f.core.EnterRoom(0));
    f.socket.Connected();
    EXPECT_EQ(f.host.CloseUnanswerable(), 0) << "connected, not yet logged on";
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_SUCCESS));
    EXPECT_EQ(f.host.CloseUnanswerable(), 1) << "the notice of the failed attempt goes";
    // Running the queued work proves that taking the notice down did not leave a delayed close
    // behind.
    f.ui.RunPending();
    EXPECT_EQ(f.host.Take(), "") << "and closes nothing";
    EXPECT_EQ(f.core.Protocol().GetState(), kLinkLogonAccepted);

    // The next failure tells of itself again, and its answer closes the room.
    ASSERT_TRUE(f.core.EnterRoom(0));
    f.socket.Connected(10061, "busy");
    EXPECT_EQ(f.host.Take(), "ask |busy\n");
    // The earlier logon does not count for this newer failure: entering again started a fresh
    // attempt, so its notice stays until it is answered.
    EXPECT_EQ(f.host.CloseUnanswerable(), 0);
    ASSERT_TRUE(f.host.AnswerQuestion(kAnswerYes));
    EXPECT_EQ(f.host.Take(), "close loud\n");
}

TEST(RoomProtocol, SecondServerUnusableNeverSwitches)
{
    for (bool emptyHost : {true, false})
    {
        tagRoomStartInfo info = MakeStartInfo();
        // Each round spoils one half of the second address: first a port with an empty host, then
        // a host with port 0. Either gap is enough to start on server 1 and to fail after a single
        // attempt.
        info.roomServer2.port = emptyHost ? 9002 : 0;
        CopyField(info.roomServer2.host, emptyHost ? "" : "127.0.0.2");
        CoreFixture f(info);
        EXPECT_EQ(f.core.Protocol().GetServerIndex(), 1);
        ASSERT_TRUE(f.core.EnterRoom(0));
        f.socket.Connected(10061, "busy");
        EXPECT_EQ(f.socket.connects.size(), 1u);
        EXPECT_EQ(f.core.Protocol().GetState(), kLinkFailed);
    }
}

// A connection that cannot start (no address, port 0, refused at once) still arms the timers:
// the watch's next round tells the player and closes the room.
TEST(RoomProtocol, ARoomWhoseConnectionCannotStartIsClosedByTheWatch)
{
    CoreFixture f;
    f.socket.connectResult = false;
    f.lobby.activeRoom = 1000;
    // EnterRoom reports the failure to its caller, but the player is told nothing yet. That is
    // left to the watch timer, which must therefore be running even though no connection exists.
    EXPECT_FALSE(f.core.EnterRoom(1));
    EXPECT_TRUE(f.core.IsTimerSet(kTimerWatch));
    EXPECT_EQ(f.core.Protocol().GetState(), kLinkFailed);
    // The clock and the UI timers are separate fakes, so both are moved by the same 2000 ms.
    f.clock.Advance(std::chrono::milliseconds(2000));
    f.ui.Advance(std::chrono::milliseconds(2000));
    // Open boxes are closed first, then the notice is shown, then the room closes. The empty
    // fields are the parts that a server logon message would fill with its link texts.
    EXPECT_EQ(f.host.Take(),
              "closeboxes\nclosing notice 信息提示|对不起，读取游戏房间信息失败，请稍候重试，或者到其他游戏房间游戏！|||3\nclose loud\n");
    EXPECT_EQ(f.lobby.log, std::vector<std::string>{"retry 1000"});
    EXPECT_FALSE(f.core.IsTimerSet(kTimerWatch));
}

TEST(RoomProtocol, RecordProxyIsUsedWhenTheLobbyAsks)
{
    tagRoomStartInfo info = MakeStartInfo();
    info.proxy.kind = 2;
    info.proxy.type = 2;
    CopyField(info.proxy.host, "socks.lan");
    info.proxy.port = 1080;
    CopyField(info.proxy.password, "secret");
    CoreFixture f(info);
    // No failed attempt is needed first: entering the room is enough to put the record's proxy on
    // the socket, and the phase already stands at 3.
    ASSERT_TRUE(f.core.EnterRoom(0));
    EXPECT_EQ(f.socket.proxy.type, 2);
    EXPECT_EQ(f.socket.proxy.password, "secret");
    EXPECT_EQ(f.core.Protocol().GetProxyPhase(), 3);
}

TEST(RoomProtocol, GameTaskAndNoticeMessages)
{
    CoreFixture f;
    f.LogOn();
    f.channel.running = true;
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_GAME, 3, Bytes(2046, 1)));
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_GAME, 3, Bytes(2047, 1))) << "over 2046 bytes drops the link";
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_TASK, 2)) << "an empty task packet drops the link";
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_TASK, 7, Bytes{1}));
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_FRAME, 6));
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_NOTICE, 100, Bytes{1}));
    EXPECT_TRUE(f.socket.Deliver(77, 1, Bytes{1})) << "unknown mains are ignored";
    // Three of the seven packets reach the game, in arrival order. The two refused ones leave no
    // trace here, and neither do the notice and the unknown main code.
    EXPECT_EQ(f.channel.log, (std::vector<std::string>{"relay 100/3 2046", "ipc 40/7 1", "close notify"}));
}

TEST(RoomProtocol, TrafficBeforeLogonIsIgnored)
{
    CoreFixture f;
    ASSERT_TRUE(f.core.EnterRoom(0));
    f.socket.Connected();
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_CHAT, Bytes(3, 0))) << "no state yet to apply it to";
    // After a success the same packet without an own user record drops the link. Before it, the
    // packet has no effect and the state stays at logon sent.
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_LOGON, LOGON_SUB_FINISH)) << "a finish before success is ignored";
    EXPECT_EQ(f.core.Protocol().GetState(), kLinkLogonSent);
}

TEST(RoomProtocol, Senders)
{
    CoreFixture f;
    f.LogOn();
    // A length of 512 and a null text are both refused before anything is sent.
    EXPECT_FALSE(f.core.Protocol().SendSystemMessage(1, 2, 512, "x"));
    EXPECT_FALSE(f.core.Protocol().SendSystemMessage(1, 2, 3, nullptr));
    ASSERT_TRUE(f.core.Protocol().SendSystemMessage(1, 2, 3, "abc"));
    // The length 3 is written as a 16-bit value with its low byte first, and the text follows
    // without a closing zero.
    EXPECT_EQ(f.socket.Last(ROOM_MAIN_MANAGE, MANAGE_SUB_SYSTEM_MESSAGE)->body, (Bytes{1, 2, 3, 0, 'a', 'b', 'c'}));
    ASSERT_TRUE(f.core.Protocol().SendDialogAnswer(1, 0x01020304));
    EXPECT_EQ(f.socket.Last(ROOM_MAIN_USER, USER_SUB_DIALOG_ANSWER)->body, (Bytes{1, 0, 0, 0, 4, 3, 2, 1}));
    ASSERT_TRUE(f.core.Protocol().SendUsePropText(7, 1, std::string(600, 't')));
    const auto& text = f.socket.Last(ROOM_MAIN_USER, USER_SUB_USE_PROP_TEXT)->body;
    // The packet has a fixed size, so 600 characters are cut to fit, and the last byte stays zero
    // to end the text.
    EXPECT_EQ(text.size(), 520u);
    EXPECT_EQ(text.back(), 0);
    // One byte above the 2046 that the receiving side accepts for a game packet, so the send is
    // refused.
    EXPECT_FALSE(f.core.Protocol().SendData(ROOM_MAIN_GAME, 1, Bytes(2047, 0).data(), 2047));
    ASSERT_TRUE(f.core.Protocol().SendForceQuit());
    EXPECT_TRUE(f.core.IsForceQuitSent());
}
