// The client kernel, the frame protocol, the send object and the utility frame, driven headless
// through the whole room conversation with a fake channel, host and forms.
#include "frame/tests/FrameFakes.h"

namespace frame_test
{
namespace
{

using TXR::CUtilityFrame;

// Each row holds one rule of the command line parser. Words are split at single spaces, so two
// spaces leave an empty word between them that must not stop the search. A key counts only at the
// start of a word, and its first occurrence wins. A line without tokens still parses and leaves
// the strings empty, while a null line or one with a quoted program makes the call fail.
TEST(ChannelTokensTest, CommandLineTable)
{
    struct Row
    {
        const char* name;
        const char* line;
        bool ok;
        const char* room;
        const char* ext;
    };
    const Row rows[] = {
        {"both", "/opt/land /RoomToken:AB /ExtToken:CD /ServerType:1", true, "AB", "CD"},
        {"first word wins", "x /RoomToken:A /RoomToken:B", true, "A", ""},
        {"no room token", "x /ExtToken:CD", true, "", "CD"},
        {"key must start the word", "x a/RoomToken:AB", true, "", ""},
        {"double spaces make empty words", "x  /RoomToken:AB", true, "AB", ""},
        {"quoted program", "\"/opt/land\" /RoomToken:AB", false, "", ""},
        {"null", nullptr, false, "", ""},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        TXR::ChannelTokens t;
        // The assertion ends the test at a wrong result. On a refused line the tokens are not
        // compared, so the empty strings in those rows only fill the columns.
        ASSERT_EQ(TXR::ParseChannelTokens(r.line, t), r.ok);
        if (r.ok)
        {
            EXPECT_EQ(t.roomToken, r.room);
            EXPECT_EQ(t.extToken, r.ext);
        }
    }
}

using KernelTest = KernelFixture;

// The order matters: the refused records come first, while the chair count is still 0, so a count
// above 0 could only come from a record that should have been refused.
TEST_F(KernelTest, SeatRecordGatesAndTitle)
{
    Deliver(2, 1, SeatRecord(10, 0xFFFF, 0xFFFF, 3, 0, 0x12, "Land", "Hall", 91));
    EXPECT_EQ(kernel.GetChairCount(), 0) << "91 bytes are ignored";
    // The values lie just outside the range the kernel takes: 100 is the greatest count not shown
    // to be refused, and 0 would leave a table without chairs.
    for (WORD chairs : {WORD(0), WORD(101)})
    {
        Deliver(2, 1, SeatRecord(10, 1, 1, chairs));
        EXPECT_EQ(kernel.GetChairCount(), 0) << "chair count " << chairs << " is refused";
    }

    // Table and chair are 0xFFFF here, meaning no seat, and the title then carries the room name
    // in spaced brackets without a table number.
    Deliver(2, 1, SeatRecord(10, 0xFFFF, 0xFFFF, 3, 0, 0x12));
    EXPECT_EQ(forms.title, G("Land ［ Hall ］"));
    EXPECT_TRUE(forms.speedTest);
    EXPECT_TRUE(utility.GetRoomFlag4());
    // The word holds the room's bit flags, not a flag level: a flag room reports none either.
    EXPECT_EQ(utility.GetFlagLevel(), 0);
    // Genre and flag word both change, and the level still has to read 0. The next record puts the
    // earlier values back for the checks that follow.
    Deliver(2, 1, SeatRecord(10, 0xFFFF, 0xFFFF, 3, 128, 0x13));
    EXPECT_EQ(utility.GetFlagLevel(), 0);
    Deliver(2, 1, SeatRecord(10, 0xFFFF, 0xFFFF, 3, 0, 0x12));
    // Entry 3 is the chair count of the last accepted record. The 7 and 21 are not passed in by
    // this test; the record builder supplies them.
    const WORD* words = utility.GetRoomWords();
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(words[1], 21);
    EXPECT_EQ(words[3], 3);

    // The same table 4 gives two titles: a queue room leaves the table out, while genre 0 shows it
    // counted from one, so index 4 becomes 5. The zero flag word in the second record also has to
    // switch the speed test off again.
    Deliver(2, 1, SeatRecord(10, 4, 1, 3, TXR::kGenreQueue));
    EXPECT_EQ(forms.title, G("Land ［Hall］"));
    Deliver(2, 1, SeatRecord(10, 4, 1, 3, 0, 0, "Land", "Hall"));
    EXPECT_EQ(forms.title, G("Land ［Hall - 第 5 桌］"));
    EXPECT_FALSE(forms.speedTest);
    EXPECT_EQ(utility.GetMeTableID(), 4);
    EXPECT_EQ(utility.GetMeChairID(), 1);
}

// Both messages are sent one byte short first and then completed by one zero byte, so only the
// size decides whether they are taken.
TEST_F(KernelTest, RoomFactsNeedTheirFullSize)
{
    Bytes path(1023, 0);
    std::copy_n("http://avatars/", 15, path.begin());
    Deliver(2, 4, path);
    EXPECT_EQ(forms.avatarUrl, "");
    path.push_back(0);
    Deliver(2, 4, path);
    EXPECT_EQ(forms.avatarUrl, "http://avatars/");
    // There is no NUL in the 1024 bytes. The reader has to stop at the end of the field and give
    // up the last byte, which leaves 1023 characters.
    Bytes unterminated(1024, 'a');
    Deliver(2, 4, unterminated);
    EXPECT_EQ(forms.avatarUrl.size(), 1023u) << "the text ends inside its field";

    // The accepted size is 258. The mode sits in the upper four bits of byte 1: 0x60 >> 4 gives 6.
    Bytes mode(257, 0);
    mode[1] = 0x60;
    Deliver(2, 5, mode);
    EXPECT_EQ(utility.GetServerMode(), 0);
    mode.push_back(0);
    Deliver(2, 5, mode);
    EXPECT_EQ(utility.GetServerMode(), 6);
}

// The test goes through two phases. Before the scene message, arrivals reach only the game; after
// it, they also write lines to the chat. Sending the scene earlier would break the check that the
// chat is empty.
TEST_F(KernelTest, ArrivalsSeatsLookersAndChatLines)
{
    // The score genre decides the beans check below: the own record brings 9000 beans and a score
    // of 500, and the room has to show 500.
    Deliver(2, 1, SeatRecord(10, 4, 0, 3, TXR::kGenreScore));
    Deliver(3, 1, UserRecord({.id = 10, .table = 4, .chair = 0, .nick = "Me", .score = 500, .beans = 9000}));
    Deliver(3, 1, UserRecord({.id = 11, .table = 4, .chair = 1, .nick = "Bo"}));
    Deliver(3, 1, UserRecord({.id = 12, .table = 4, .chair = 1, .status = USER_WATCHING, .nick = "Cy"}));
    // This record has no table and the next one names chair 3 at a table whose chairs run from 0
    // to 2. Neither may reach the game, so the expected log ends with user 12.
    Deliver(3, 1, UserRecord({.id = 13, .table = 0xFFFF, .chair = 1, .nick = "Xx"}));
    Deliver(3, 1, UserRecord({.id = 14, .table = 4, .chair = 3, .nick = "Yy"}));
    EXPECT_EQ(game.Take(), G("arrive 10@0; come 10 游戏等级; arrive 11@1; come 11 游戏等级; arrive 12@1 lookon; "
                             "come 12 游戏等级"));
    EXPECT_TRUE(forms.chat.empty()) << "no arrival lines before the scene";

    // A fatal check, because the lines below read through the pointer.
    ASSERT_NE(utility.GetOwnUser(), nullptr);
    EXPECT_EQ(utility.GetOwnUser()->beans, 500) << "a score room shows the score as beans";
    // The message carries the record's DWORDs at offsets 12 and 8 in this order (0x88, 0x44).
    EXPECT_EQ(utility.GetOwnUser()->serverDword8, 0x88u) << "record offset 12";
    EXPECT_EQ(utility.GetOwnUser()->serverDword12, 0x44u) << "record offset 8";
    // User 12 looks on at the same chair 1. The chair lookup has to return the player, and the
    // looker-on is found by id only.
    EXPECT_EQ(utility.GetUserByChair(1)->userId, 11u);
    EXPECT_EQ(utility.GetUserByChair(2), nullptr);
    // Chair 100 lies far outside the table and has to give null, just like the empty chair 2.
    EXPECT_EQ(utility.GetUserByChair(100), nullptr);
    EXPECT_EQ(utility.SearchUserByID(12)->userId, 12u) << "lookers-on are found too";
    EXPECT_FALSE(utility.IsWatcher());

    // The scene message opens the second phase: from here on, arrivals and departures are
    // announced in the chat.
    Server(101, 101, {1, 2, 3});
    EXPECT_EQ(game.Take(), "scene 0:3");
    Deliver(3, 1, UserRecord({.id = 15, .table = 4, .chair = 2, .nick = "Di"}));
    Deliver(3, 1, UserRecord({.id = 16, .table = 4, .chair = 1, .status = USER_WATCHING, .nick = "Ed"}));
    // State 1 takes the user out of the table, for a player as for the looker-on in the next line,
    // and both get the same departure text. It also frees chair 1 for the move below.
    Deliver(3, 2, StateRecord(11, 1));
    Deliver(3, 2, StateRecord(16, 0));
    EXPECT_EQ(forms.chat, (std::vector<std::string>{"sys:" + G("Di进来了。"), "sys:" + G("Ed正在旁观Bo"),
                                                    "sys:" + G("Bo离开游戏。"), "sys:" + G("Ed离开游戏。")}));
    game.log.clear();

    // The room sends the table again when it re-opens the game: one record per user.
    const std::size_t records = kernel.Pool().StorageCount();
    // Di already has a record at chair 2. A second record with the same id has to move that one to
    // chair 1; a new one would raise the storage count and leave the user in two chairs.
    Deliver(3, 1, UserRecord({.id = 15, .table = 4, .chair = 1, .nick = "Di"}));
    EXPECT_EQ(kernel.Pool().StorageCount(), records);
    EXPECT_EQ(utility.GetUserByChair(2), nullptr) << "the user moved from chair 2";
    EXPECT_EQ(utility.GetUserByChair(1)->userId, 15u);
}

// State changes arrive in two ways: for one user by id, or for the whole table through a message
// without data. The statistics message then updates the stored user and reports the rank name.
TEST_F(KernelTest, StatesStatsAndGameBeginOver)
{
    SeatThree();
    Deliver(3, 2, StateRecord(11, USER_READY));
    Deliver(3, 2, StateRecord(99, USER_READY)); // not at the table
    // This message puts the three seated users in state 5 and the next one puts them back to 2.
    // The game hears of them in chair order, and the unknown user 99 leaves no trace in the log.
    Deliver(3, 4);
    Deliver(3, 5);
    EXPECT_EQ(game.Take(), "state 11@1=3; state 10@0=5; state 11@1=5; state 12@2=5; state 10@0=2; state 11@1=2; "
                           "state 12@2=2");

    // A line of the table is a threshold and a name. The score of 600 sent below passes both 100
    // and 500, so the higher rank, Expert, is reported.
    kernel.Ranks().Parse("100,Novice\n500,Expert\n");
    // The record is 4 + 4 + 8 + 8 bytes and six counters of 4, which makes 48. Cutting the last
    // byte gives the 47 that are dropped.
    Bytes stats;
    platform::ByteWriter w(stats);
    w.WriteU32LE(12);
    w.WriteU32LE(0);
    w.WriteI64LE(7000);
    w.WriteI64LE(600);
    // The counters take the values 1 to 6, so a field read from the wrong offset shows: the first
    // is the wins and the fifth lands in scoreDword9.
    for (int i = 0; i < 6; ++i)
        w.WriteU32LE(i + 1);
    Deliver(3, 3, Bytes(stats.begin(), stats.end() - 1));
    EXPECT_EQ(game.Take(), "") << "47 bytes are dropped";
    Deliver(3, 3, stats);
    EXPECT_EQ(game.Take(), "stats 12 Expert");
    const tagUserData* u = utility.GetUserByChair(2);
    EXPECT_EQ(u->beans, 7000);
    EXPECT_EQ(u->score, 600);
    EXPECT_EQ(u->wins, 1u);
    EXPECT_EQ(u->scoreDword9, 5u);
}

// When the own user leaves, the table is emptied but the own record and three engine timers stay.
// Code that holds the own user pointer depends on that record living on.
TEST_F(KernelTest, OwnResetKeepsTheFrameTimersRunning)
{
    SeatThree(1);
    // Ids 1 and 150 stand for timers the reset has to stop at the engine, and 2, 3 and 4 for those
    // it has to leave running there. The kernel forgets its entries all the same, as the check on
    // timer 2 shows.
    for (UINT id : {1u, 2u, 3u, 4u, 150u})
        ASSERT_TRUE(kernel.StartGameTimer(TXR::kAnyChair, id, 1000, false));
    Server(101, 101);
    game.log.clear();
    // The pointer is taken before the reset, so the later checks can tell whether the same object
    // is still in use and still holds its own id.
    tagUserData* own = utility.GetOwnUser();

    // The own user going to state 1 produces a single reset for the game, with no separate state
    // event.
    Deliver(3, 2, StateRecord(10, 1));
    EXPECT_EQ(game.Take(), "reset");
    for (WORD id : {WORD(2), WORD(3), WORD(4)})
        EXPECT_EQ(host.running.count(id), 1u) << "timer " << id << " keeps running at the engine";
    EXPECT_EQ(host.running.count(1), 0u);
    EXPECT_EQ(host.running.count(150), 0u);
    EXPECT_FALSE(kernel.HasTimer(2)) << "the table is emptied";
    EXPECT_EQ(utility.GetOwnUser(), own);
    EXPECT_EQ(own->status, USER_FREE);
    // After a reset the state is 1, while a kernel that has only been seated reports 0.
    EXPECT_EQ(utility.GetGameState(), 1);
    EXPECT_EQ(utility.GetUserByChair(0), nullptr);
    EXPECT_EQ(forms.chat.back(), "clear");

    // A newcomer must not take over the own record.
    Deliver(3, 1, UserRecord({.id = 30, .table = 4, .chair = 0, .nick = "New"}));
    // The newcomer sits at the chair just emptied. Reading id 10 through the old pointer proves
    // that he was given another record.
    EXPECT_EQ(own->userId, 10u);
}

// Short messages and messages whose inner length runs past their end must leave no trace: no box,
// no chat line, no event for the game and no changed value.
TEST_F(KernelTest, MessageSizeGates)
{
    SeatThree();
    struct Row
    {
        const char* name;
        WORD main;
        WORD sub;
        Bytes data;
    };
    // Bit 0x08 in byte 1 sends an award to the chat, so an award wrongly accepted would show up as
    // a chat line. The length at byte 10 claims text, although the message ends at byte 12.
    Bytes award(12, 0);
    award[1] = 0x08;
    award[10] = 5; // claims 5 bytes of text that are not there
    Bytes reward(8, 0);
    Bytes confirm = {7, 0, 0, 0, 9, 'a'}; // text length 9, one byte there
    // Most sizes sit just below the limit. The message row claims 3 bytes of text but brings 2, so
    // it has 6 bytes where 4 + 3 = 7 are needed.
    const Row dropped[] = {
        {"prop result below 12", 3, 40, Bytes(11, 0)},
        {"prop confirm text past the end", 3, 41, confirm},
        {"award text past the end", 3, 107, award},
        {"user record below 104", 3, 1, Bytes(103, 0)},
        {"state below 8", 3, 2, Bytes(7, 0)},
        {"game status below 2", 1, 2, ServerPacket(101, 100, {3})},
        {"value64 not 8", 1, 2, ServerPacket(101, 102, Bytes(7, 1))},
        {"message size not L + 4", 1, 2, ServerPacket(101, 300, {2, 0, 3, 0, 'a', 'b'})},
        {"task reward of 8", 40, 8, reward},
    };
    for (const Row& r : dropped)
    {
        SCOPED_TRACE(r.name);
        forms.warningVisible = false;
        // The -1 marks a style nobody has set. Style 0 is a real one, so 0 could not serve as the
        // mark.
        forms.warningStyle = -1;
        forms.chat.clear();
        Deliver(r.main, r.sub, r.data);
        EXPECT_EQ(forms.warningStyle, -1);
        EXPECT_FALSE(forms.warningVisible);
        EXPECT_TRUE(forms.chat.empty());
        EXPECT_EQ(game.Take(), "");
        // Had the one-byte status been taken, the state could have become 3, and the seven bytes
        // of ones would have left a value other than 0.
        EXPECT_EQ(utility.GetGameState(), 0);
        EXPECT_EQ(utility.GetFrameValue64(), 0);
    }
}

// Prop messages share one warning box. While it is visible, a further result must not replace the
// question the player is looking at, so the test hides the box by hand between the steps.
TEST_F(KernelTest, PropMessagesUseTheWarningBoxWhileHidden)
{
    SeatThree();
    kernel.Props().Parse("7,Flower\n");
    // The prop id is at offset 4 and the subtype at offset 8. The prop table turns id 7 into the
    // name used in the text.
    Bytes result(12, 0);
    result[4] = 7;
    result[8] = 0;
    Deliver(3, 40, result);
    EXPECT_EQ(forms.warningText, G("没有Flower,您是否去商城购买"));
    EXPECT_EQ(forms.warningStyle, 7);
    EXPECT_EQ(forms.warningSubtype, 0);
    EXPECT_TRUE(forms.warningVisible);

    result[8] = 2;
    Deliver(3, 40, result);
    EXPECT_EQ(forms.warningSubtype, 0) << "taken only while the box is hidden";

    forms.warningVisible = false;
    // The message is a four-byte prop id, a length byte and the text. With length 0 the box falls
    // back to a default question, and id 8 is kept as the pending prop.
    Deliver(3, 41, {8, 0, 0, 0, 0});
    EXPECT_EQ(forms.warningText, G("您是否使用游戏道具"));
    EXPECT_EQ(forms.warningStyle, 6);
    EXPECT_EQ(utility.GetPendingPropID(), 8);

    forms.warningVisible = false;
    // The box is hidden at this point, so only the switched-off tips can be the reason why id 9 is
    // not taken.
    kernel.SetPropTips(false);
    Deliver(3, 41, {9, 0, 0, 0, 2, 'h', 'i'});
    EXPECT_EQ(utility.GetPendingPropID(), 8) << "no confirmations after no-tips";
}

// The room is answered at both starts, with or without data in the message. The stored option goes
// out as 0 or 1: the 3 set between the two starts is sent as 1.
TEST_F(KernelTest, FrameStartAnswersWithTheLookonOption)
{
    Deliver(4, 1, {0});
    host.options["GameOption/AllowLookon"] = 3;
    Deliver(4, 1);
    EXPECT_EQ(channel.ServerPackets(), (std::vector<std::string>{"101/1:1", "101/1:1"}));
    // A channel message for the server begins with two words, main and sub, so the first payload
    // byte is at index 4.
    EXPECT_EQ(channel.sent[0].data[4], 0);
    EXPECT_EQ(channel.sent[1].data[4], 1);
    EXPECT_TRUE(kernel.GetOwnLookonOption());
}

// Three different events have to end in the same way: the exit flag is set and the channel is
// closed. A server packet of 3 bytes belongs here because it cannot even hold its two header
// words.
TEST_F(KernelTest, ShutdownLostRoomAndHeadlessPacketsEndTheGame)
{
    struct Row
    {
        const char* name;
        std::function<void(KernelTest&)> act;
    };
    const Row rows[] = {
        {"shutdown command", [](KernelTest& t) { t.Deliver(4, 2); }},
        {"room gone", [](KernelTest& t) { t.kernel.OnChannelLost(); }},
        {"server packet of 3 bytes", [](KernelTest& t) { t.Deliver(1, 2, {1, 0, 2}); }},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        // Flag and counter are reset for every row; otherwise the first row would make the later
        // ones pass.
        host.exitFlag = false;
        channel.closes = 0;
        r.act(*this);
        EXPECT_TRUE(host.exitFlag);
        // At least one close is required rather than exactly one, so an event may close the
        // channel more than once.
        EXPECT_GE(channel.closes, 1);
    }
    // The flag is cleared again because the last row has set it, and the two ignored messages must
    // leave it false.
    host.exitFlag = false;
    Deliver(4, 6, Bytes(2052, 0));
    Deliver(0, 1);
    EXPECT_FALSE(host.exitFlag) << "control block and main 0 are ignored";
}

// Main 100 goes to the game as it is. Main 101 belongs to the frame, which handles it or passes it
// on, and main 102 reaches nobody, so it is missing from the log.
TEST_F(KernelTest, ServerPacketsReachTheGame)
{
    SeatThree();
    Server(100, 7, {1, 2, 3});
    Server(100, 8);
    Server(101, 504, {9, 9});
    Server(101, 1109, {1, 0});
    Server(102, 1, {1});
    EXPECT_EQ(game.Take(), "game 7:3; game 8:0; framepacket 504:2; game 302:0");

    // The first byte is the game state and the second the permission to watch.
    Server(101, 100, {5, 1});
    EXPECT_EQ(utility.GetGameState(), 5);
    EXPECT_TRUE(utility.IsWatchPermitted());
    // The eight bytes are little-endian: the first gives the lowest bit and 0x80 in the last gives
    // the sign bit, so the value has to survive as a full 64-bit number.
    Server(101, 102, {1, 0, 0, 0, 0, 0, 0, 0x80});
    EXPECT_EQ(utility.GetFrameValue64(), static_cast<std::int64_t>(0x8000000000000001ull));
    // The answer goes back under sub 754 with the same 12 bytes of size.
    Server(101, 753, Bytes(12, 4));
    EXPECT_EQ(channel.ServerPackets().back(), "101/754:12");
}

TEST_F(KernelTest, WarningBoxTexts)
{
    struct Row
    {
        const char* name;
        WORD sub;
        Bytes payload;
        std::string text;
        int style;
        bool shown;
    };
    // The text follows two leading bytes. With {1, 0} the failure text is used; with {1, 1} and a
    // text, the server's own words replace it.
    const std::string own = "Own text";
    Bytes ownResult = {1, 1};
    ownResult.insert(ownResult.end(), own.begin(), own.end());
    // The rows keep text, style and visibility apart, since a message may set only some of them. A
    // text message starts with a type word and a length that counts the NUL: 4 + 3 = 7 bytes for
    // "hi". Type 0x0002 gives style 1, 0x1002 gives style 2 and 0x0001 stays out of the box. The
    // system text ends at its first NUL, so the x is dropped.
    const Row rows[] = {
        {"report ok", 14, {0, 0}, G("举报成功"), 5, true},
        {"report failed", 14, {1, 0}, G("举报失败"), 5, true},
        {"report own text", 14, ownResult, own, 5, true},
        {"report other result keeps the text", 14, {2, 0}, "old", -1, true},
        {"message with 0x1002", 300, {0x02, 0x10, 3, 0, 'h', 'i', 0}, "hi", 2, true},
        {"message with 0x0002", 300, {0x02, 0x00, 3, 0, 'h', 'i', 0}, "hi", 1, true},
        {"message to the chat only", 300, {0x01, 0x00, 3, 0, 'h', 'i', 0}, "old", -1, false},
        {"system text is taken, not shown", 6, {'s', 'y', 0, 'x'}, "sy", 2, false},
        {"fee short", 501, {}, G("您的余额不足交报名费！"), 2, true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        // The preset values tell an untouched field from one that was written, which the rows
        // expecting "old" and -1 rely on.
        forms.warningText = "old";
        forms.warningStyle = -1;
        forms.warningVisible = false;
        Server(101, r.sub, r.payload);
        EXPECT_EQ(forms.warningText, r.text);
        EXPECT_EQ(forms.warningStyle, r.style);
        EXPECT_EQ(forms.warningVisible, r.shown);
    }
}

// A line needs a known sender who is not hidden, a known target or 0, and a length that matches
// the message. The looker-on with the gm mark gets a line of another kind and no bubble.
TEST_F(KernelTest, IncomingChat)
{
    SeatThree();
    Deliver(3, 1, UserRecord({.id = 20, .table = 4, .chair = 1, .status = USER_WATCHING, .nick = "Hid",
                              .chatHidden = USER_CHAT_HIDDEN}));
    Deliver(3, 1, UserRecord({.id = 21, .table = 4, .chair = 1, .status = USER_WATCHING, .nick = "Gm", .gender = 2,
                              .gm = 1}));
    struct Row
    {
        const char* name;
        Bytes payload;
        std::vector<std::string> lines;
    };
    // The header takes 16 bytes, and "abc" with its NUL makes 20. The next payload claims 5 text
    // bytes in the same 20.
    Bytes twenty = ChatPayload(11, 0, "abc");
    Bytes badLength = ChatPayload(11, 0, "abc", 5);
    Bytes zeroLength = ChatPayload(11, 0, "", 0);
    // Removing the NUL leaves the bare header, so length 0 agrees with the size and the row tests
    // the zero length alone.
    zeroLength.pop_back();
    // The bubble appears at seat 2 because P1 sits at chair 1 of three and the own user at chair
    // 0, which turns into view seat 2.
    const Row rows[] = {
        {"20 bytes with length 4", twenty, {"user:P1:abc:1", "bubble:2:abc"}},
        {"length 5 in 20 bytes", badLength, {}},
        {"length 0", zeroLength, {}},
        {"empty text", ChatPayload(11, 0, ""), {}},
        {"unknown sender", ChatPayload(99, 0, "x"), {}},
        {"unknown target", ChatPayload(11, 98, "x"), {}},
        {"hidden sender", ChatPayload(20, 0, "x"), {}},
        {"GM looker-on: no bubble", ChatPayload(21, 0, "x"), {"gm:Gm:x"}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        forms.chat.clear();
        Server(101, 200, r.payload);
        EXPECT_EQ(forms.chat, r.lines);
    }

    // Byte 3 is the length of the name, and a length word stands before the text. Raising byte 3
    // from 2 to 3 moves what follows the name by one byte, the lengths no longer fit and no second
    // line appears.
    Bytes ex = {1, 0, 0, 2, 'N', 'm', 0, 0, 0, 0, 2, 0, 'h', 'i'};
    forms.chat.clear();
    Server(101, 205, ex);
    ex[3] = 3; // the name now eats into the rest
    Server(101, 205, ex);
    EXPECT_EQ(forms.chat, (std::vector<std::string>{"user:Nm:hi:1"}));
}

// The return value does not say whether a line was sent. Without an own user the call gives false;
// a line refused by a rule gives true and explains itself in the chat.
TEST_F(KernelTest, OutgoingChatRulesOnTheInjectedClock)
{
    EXPECT_FALSE(send.SendChatLine(0, "hi", 0)) << "no own user";
    Deliver(2, 1, SeatRecord(10, 4, 0, 3));
    // Member 0 marks a guest. The second record for the same id raises it to 1, which lifts the
    // ban without a new seat record.
    Deliver(3, 1, UserRecord({.id = 10, .table = 4, .chair = 0, .nick = "Me", .member = 0}));
    EXPECT_TRUE(send.SendChatLine(0, "hi", 0));
    EXPECT_EQ(forms.chat.back(), "sys:" + G("游客不能在此发言，请先登录大厅或注册帐号"));
    EXPECT_TRUE(channel.sent.empty());

    Deliver(3, 1, UserRecord({.id = 10, .table = 4, .chair = 0, .nick = "Me", .member = 1}));
    // No time has passed since the guest's attempt, so a refused line does not start the waiting
    // time.
    EXPECT_TRUE(send.SendChatLine(12, "hi", 0x00112233));
    ASSERT_EQ(channel.ServerPackets(), (std::vector<std::string>{"101/200:19"}));
    // In order: text length 3 with the NUL, the colour with its lowest byte first, sender 10,
    // target 12 and the text. That is 16 + 3 = 19 bytes.
    const Bytes expected = {3, 0, 0, 0, 0x33, 0x22, 0x11, 0, 10, 0, 0, 0, 12, 0, 0, 0, 'h', 'i', 0};
    EXPECT_EQ(Bytes(channel.sent[0].data.begin() + 4, channel.sent[0].data.end()), expected);

    // Two seconds after the first line is too early; one more makes three and is allowed. The
    // refused try in between must not restart the wait, or the last line would fail.
    host.nowSeconds += 2;
    EXPECT_TRUE(send.SendChatLine(0, "again", 0));
    EXPECT_EQ(forms.chat.back(), "sys:" + G("聊天每次发送间隔请大于3秒。"));
    EXPECT_EQ(channel.sent.size(), 1u);
    host.nowSeconds += 1;
    EXPECT_TRUE(send.SendChatLine(0, std::string(600, 'x').c_str(), 0));
    ASSERT_EQ(channel.sent.size(), 2u);
    EXPECT_EQ(channel.sent[1].data.size(), 4u + 16 + 512) << "text cut to 511 bytes and its NUL";
}

// The greatest payload is 2046 bytes, which makes 2050 with the four header bytes. One byte more
// is refused as a whole and not cut, so the count of sent messages stays at 1.
TEST_F(KernelTest, ServerPacketSizeLimit)
{
    const Bytes full(2046, 1);
    EXPECT_TRUE(send.SendServerPacket(100, 1, full.data(), 2046));
    EXPECT_EQ(channel.sent.back().data.size(), 2050u);
    const Bytes over(2047, 1);
    EXPECT_FALSE(send.SendServerPacket(100, 1, over.data(), 2047));
    EXPECT_EQ(channel.sent.size(), 1u);
    // Without a channel both ways of sending report failure through their return value.
    kernel.SetChannel(nullptr);
    EXPECT_FALSE(send.SendGamePacket(1));
    EXPECT_FALSE(send.SendChannelData(4, 3));
}

TEST_F(KernelTest, MatchMessagesReachTheMatchForms)
{
    // The length at byte 4 says 2 and two letters follow the eight-byte head. The copy below
    // claims 3 and must be dropped.
    Bytes marquee = {1, 0, 3, 0, 2, 0, 0, 0, 'a', 'b'}; // fragment 1 of 3 with 2 bytes
    Bytes longMarquee = marquee;
    longMarquee[4] = 3; // claims a byte that is not there
    Bytes award(12, 0);
    // Bit 0x10 in byte 1 sends the award to the marquee, while bit 0x08 alone keeps it in the
    // chat.
    award[1] = 0x10;
    Bytes chatAward(12, 0);
    chatAward[1] = 0x08;
    struct Row
    {
        const char* name;
        WORD main;
        WORD sub;
        Bytes data;
        const char* forms;   // what the match forms are handed
        bool refresh;        // the game hears the match refresh when no match form takes the message
    };
    // The forms column shows the message as the forms receive it, with its size after the colon;
    // an empty string means it was dropped before them. The elimination of 8 bytes is an exception
    // to the size gates: it is still handed on, since the match ends either way.
    const Row rows[] = {
        {"game begin", 3, 4, {}, "3/4:0", false},
        {"match information", 3, 912, Bytes(16, 0), "3/912:16", false},
        {"match information below 16", 3, 912, Bytes(15, 0), "", false},
        {"elimination", 3, 915, Bytes(9, 0), "3/915:9", true},
        {"elimination below 9 still ends the match", 3, 915, Bytes(8, 0), "3/915:8", true},
        {"ranking notice", 3, 916, {}, "3/916:0", true},
        {"award for the marquee", 3, 107, award, "award:12", false},
        {"award for the chat only", 3, 107, chatAward, "", false},
        {"marquee fragment", 3, 710, marquee, "fragment:10", false},
        {"marquee fragment past its end", 3, 710, longMarquee, "", false},
        {"diploma", 1, 2, ServerPacket(101, 1101, Bytes(40, 0)), "101/1101:40", false},
        {"ranking list", 1, 2, ServerPacket(101, 1103, Bytes(19, 0)), "101/1103:19", false},
        {"ranking item", 1, 2, ServerPacket(101, 1104, Bytes(15, 0)), "101/1104:15", false},
        {"ranking item below 15", 1, 2, ServerPacket(101, 1104, Bytes(14, 0)), "", false},
        {"match state", 1, 2, ServerPacket(101, 1105, Bytes(21, 0)), "101/1105:21", false},
        {"match state below 21", 1, 2, ServerPacket(101, 1105, Bytes(20, 0)), "", false},
        {"match end", 1, 2, ServerPacket(101, 1106, {0, 6, 0}), "101/1106:3", false},
        {"promotion notice", 1, 2, ServerPacket(101, 1109, {1, 1, 'x'}), "101/1109:3", true},
        {"other notice", 1, 2, ServerPacket(101, 1109, {2, 0}), "101/1109:2", false},
        {"notice text past its end", 1, 2, ServerPacket(101, 1109, {1, 2, 'x'}), "", false},
        {"task remove", 40, 6, Bytes(9, 0), "task 6:9", false},
        {"task remove of 8", 40, 6, Bytes(8, 0), "", false},
        {"task update", 40, 9, Bytes(12, 0), "task 9:12", false},
        {"task reward with one item", 40, 8, Bytes(24, 0), "task 8:24", false},
        {"task list", 40, 2, Bytes(4, 0), "task 2:4", false},
    };
    // A queue room, where the marquee takes the room's notices.
    SeatThree(0, TXR::kGenreQueue);
    // The table runs twice. The fake forms first decline the messages and then take them, which
    // decides who passes the refresh on to the game.
    for (const bool wired : {false, true})
    {
        forms.matchForms = wired;
        for (const Row& r : rows)
        {
            SCOPED_TRACE(std::string(r.name) + (wired ? " (wired)" : " (no forms)"));
            // Taking empties the record, so nothing left over from the row before can count for
            // this one.
            forms.TakeMatch();
            Deliver(r.main, r.sub, r.data);
            const std::string handed = forms.TakeMatch();
            // The log is searched rather than compared, because a message such as the game begin
            // may cause other events for the game too. Taking it also clears it for the next row.
            const bool refreshed = game.Take().find("game 302") != std::string::npos;
            // Task messages wait for the task forms; every other message is offered either way.
            EXPECT_EQ(handed, !wired && r.main == 40 ? "" : r.forms);
            // The game hears the refresh once: from the kernel only while no match form took it.
            EXPECT_EQ(refreshed, r.refresh && !wired);
        }
    }

    // The game's end reaches the match forms before the game.
    Server(100, 105, {7});
    EXPECT_EQ(forms.TakeMatch(), "100/105:1");
    EXPECT_EQ(game.Take(), "game 105:1");
    // Only sub 105 marks the end for the match forms. The neighbouring 106 shows that other game
    // packets are not offered to them.
    Server(100, 106, {7});
    EXPECT_EQ(forms.TakeMatch(), "");
    // So does the own stand-up (the match moves the player), not another user's.
    Deliver(3, 2, StateRecord(11, 1));
    EXPECT_EQ(forms.TakeMatch(), "");
    const Bytes standUp = StateRecord(10, 1);
    Deliver(3, 2, standUp);
    EXPECT_EQ(forms.TakeMatch(), "3/2:" + std::to_string(standUp.size()));

    // Outside queue rooms the marquee takes no notices of the room.
    Deliver(2, 1, SeatRecord(10, 4, 0, 3, 0));
    // This drops whatever the new seat record has caused, so the next check sees the marquee
    // message alone.
    forms.TakeMatch();
    Deliver(3, 710, marquee);
    EXPECT_EQ(forms.TakeMatch(), "");
}

// Both timers fire once and are armed again by their handler, so the test watches after each tick
// whether the entry is still there.
TEST_F(KernelTest, MatchClockAndTabCountdownTimers)
{
    SeatThree();
    forms.matchForms = true;
    forms.matchState = 1;
    // The match forms arm them through the utility frame with the game ids that wrap to 2 and 4.
    ASSERT_TRUE(utility.StartGameTimer(99, 65438, 1000, false));
    kernel.OnEngineTimer(2, 1000, false);
    kernel.OnEngineTimer(2, 1000, false);
    EXPECT_EQ(forms.TakeMatch(), "clock; clock");
    EXPECT_TRUE(kernel.HasTimer(2)) << "armed again while the match runs";
    // Once the state leaves 1, the tick neither updates the clock nor arms the timer again.
    forms.matchState = 2;
    kernel.OnEngineTimer(2, 1000, false);
    EXPECT_EQ(forms.TakeMatch(), "");
    EXPECT_FALSE(kernel.HasTimer(2));

    // The first tick brings the countdown from 2 to 1 and arms the timer again; the second reaches
    // 0 and leaves it off.
    forms.countdown = 2;
    ASSERT_TRUE(utility.StartGameTimer(99, 65440, 1000, false));
    kernel.OnEngineTimer(4, 1000, false);
    EXPECT_TRUE(kernel.HasTimer(4));
    kernel.OnEngineTimer(4, 1000, false);
    EXPECT_FALSE(kernel.HasTimer(4)) << "the countdown ran out";
    EXPECT_EQ(forms.TakeMatch(), "countdown; countdown");
    EXPECT_EQ(game.Take(), "") << "kernel timers never reach the game";
}

// Game timers run at the engine under their id plus 100, so game id 3 comes back as 103. Ids below
// that range stay within the kernel.
TEST_F(KernelTest, KernelTimersAndTheirRouting)
{
    Deliver(2, 1, SeatRecord(10, 4, 0, 3));
    // Chairs run from 0 to 2 here. Chair 5 is refused, yet 99 is accepted below, because it stands
    // for no particular chair and is not held to the count.
    EXPECT_FALSE(kernel.StartGameTimer(5, 3, 500, false)) << "chair beyond the count";
    EXPECT_FALSE(kernel.StartGameTimer(1, 3, 0, false)) << "elapse 0";
    EXPECT_TRUE(kernel.StartGameTimer(99, 3, 500, false));

    ASSERT_TRUE(utility.StartGameTimer(2, 3, 1000, false));
    ASSERT_TRUE(utility.StartGameTimer(1, 4, 3000, true));
    kernel.OnEngineTimer(103, 1000, false);
    // The first tick removed the entry, and the chair with it. The second one still reaches the
    // game, now with chair 0 instead of 2.
    kernel.OnEngineTimer(103, 1000, false);
    kernel.OnEngineTimer(104, 2000, true);
    kernel.OnEngineTimer(104, 1000, true);
    EXPECT_EQ(game.Take(), "timer 2 3 1000; timer 0 3 1000; timer 1 4 2000 down; timer 1 4 1000 down")
        << "a one-shot timer leaves the table when it fires; a count-down keeps its entry";
    EXPECT_FALSE(kernel.HasTimer(103));
    // The count-down kept its entry, so the first stop finds it and the second has nothing left to
    // stop.
    EXPECT_TRUE(utility.StopGameTimer(4));
    EXPECT_FALSE(utility.StopGameTimer(4));

    // Restarting the same id stops it first.
    ASSERT_TRUE(utility.StartGameTimer(0, 5, 100, false));
    ASSERT_TRUE(utility.StartGameTimer(0, 5, 200, false));
    // The engine holds the new 200 and not the old 100, so the second start has replaced the
    // first.
    EXPECT_EQ(host.running[105].first, 200u);

    // Frame timer 2 (match clock) without match information stops itself.
    ASSERT_TRUE(utility.StartGameTimer(99, 65438, 1000, false));
    EXPECT_TRUE(kernel.HasTimer(2));
    kernel.OnEngineTimer(2, 1000, false);
    EXPECT_FALSE(kernel.HasTimer(2));
    EXPECT_EQ(game.Take(), "") << "kernel timers never reach the game";
}

// The engine id is the game id plus 100 within 16 bits. 65435 gives 65535, the last that fits.
// 65438 gives 65538 - 65536 = 2, one of the three allowed wraps, while 65437 would hit timer 1 and
// is refused. 0x10001 does not fit in 16 bits itself and must not be cut down to 1.
TEST(UtilityTimerIdsTest, OnlyTheThreeFrameIdsMayWrap)
{
    struct Row
    {
        UINT id;
        int timer;
    };
    for (const Row r : {Row{0, 100}, Row{3, 103}, Row{65435, 65535}, Row{65436, -1}, Row{65437, -1},
                        Row{65438, 2}, Row{65439, 3}, Row{65440, 4}, Row{65441, -1}, Row{0x10001, -1}})
    {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(CUtilityFrame::EngineTimerOf(r.id), r.timer);
    }
}

// The own connection and another player's are tested with different packets. An answer stops the
// watch timer, and if none comes, the timer reports the slow connection.
TEST_F(KernelTest, SpeedTestRepliesAndWatch)
{
    SeatThree();
    // The own user leads to sub 750 with 4 bytes and user 12 to sub 752 with 8. User 99 is unknown
    // and sends nothing.
    kernel.StartSpeedTest(10);
    kernel.StartSpeedTest(12);
    kernel.StartSpeedTest(99);
    EXPECT_EQ(channel.ServerPackets(), (std::vector<std::string>{"101/750:4", "101/752:8"}));
    EXPECT_TRUE(kernel.HasTimer(1));

    // The answer carries the user id and the time in milliseconds, here 12 and 40.
    Server(101, 755, {12, 0, 0, 0, 40, 0, 0, 0});
    EXPECT_FALSE(kernel.HasTimer(1));
    EXPECT_EQ(forms.chat.back(), "sys:" + G("P2连接正常，响应时间为40毫秒"));
    // The own answer brings back a tick count, and the time is the difference to now: 50100 -
    // 50000 = 100 milliseconds.
    host.tick = 50'100;
    Server(101, 751, {0x50, 0xC3, 0, 0}); // 50 000
    EXPECT_EQ(forms.chat.back(), "sys:" + G("您连接正常，响应时间为100毫秒"));
    forms.chat.clear();
    // The value is 65535, above the current 50100. An unsigned difference would wrap to a huge
    // time, so no line may appear.
    Server(101, 751, {0xFF, 0xFF, 0, 0}); // later than now
    EXPECT_TRUE(forms.chat.empty());

    kernel.StartSpeedTest(11);
    kernel.OnEngineTimer(1, 10000, false);
    EXPECT_EQ(forms.chat.back(), "sys:" + G("P1网络缓慢，响应时间已超过10秒"));
    EXPECT_FALSE(forms.warningVisible) << "the open chat box shows the answers";
}

// The answer is what the player asked for: with the chat box closed (or none) it shows in the
// warning box too, unless that box already asks something of him.
TEST_F(KernelTest, SpeedTestAnswerShowsWhereTheChatBoxIsClosed)
{
    struct Row
    {
        bool hasChat;
        bool chatVisible;
        bool busyWarning;
        bool boxShows;
    };
    SeatThree();
    // The columns are chat box present, chat box visible, warning box busy, and answer expected in
    // the warning box. Only the first two rows have no open chat and a free box.
    for (const Row r : {Row{true, false, false, true}, Row{false, false, false, true}, Row{true, true, false, false},
                        Row{true, false, true, false}})
    {
        SCOPED_TRACE(testing::Message() << r.hasChat << r.chatVisible << r.busyWarning);
        forms.hasChat = r.hasChat;
        forms.chatVisible = r.chatVisible;
        forms.warningVisible = r.busyWarning;
        forms.warningText = r.busyWarning ? "question" : "";
        kernel.StartSpeedTest(12);
        Server(101, 755, {12, 0, 0, 0, 40, 0, 0, 0});
        EXPECT_EQ(forms.warningText, r.boxShows ? G("P2连接正常，响应时间为40毫秒") : std::string(r.busyWarning ? "question" : ""));
        EXPECT_EQ(forms.warningVisible, r.boxShows || r.busyWarning);
        if (r.boxShows)
        {
            EXPECT_EQ(forms.warningStyle, 1) << "a notice closed by its close button";
        }
        // The box is freed for the second half even in the busy row, so the report of a slow
        // connection depends only on whether the chat is visible.
        forms.warningVisible = false;
        forms.warningText.clear();
        kernel.StartSpeedTest(11);
        kernel.OnEngineTimer(1, 10000, false);
        EXPECT_EQ(forms.warningText, !r.chatVisible ? G("P1网络缓慢，响应时间已超过10秒") : "");
    }
}

TEST_F(KernelTest, ChairToViewSeat)
{
    Deliver(2, 1, SeatRecord(10, 4, 2, 3));
    EXPECT_EQ(utility.ChairToViewSeat(0), 0xFFFF) << "no own user yet";
    struct Row
    {
        WORD chairs;
        WORD own;
        WORD chair;
        WORD seat;
    };
    // The seat is (chair + chairs - own + shift) % chairs, which puts the own chair at a fixed
    // seat. The rows give a shift of 1 for two and three chairs, 0 for four and nine, 2 for five
    // and 3 for six. With 3 chairs and own chair 2, chair 0 gives (0 + 3 - 2 + 1) % 3 = 2.
    for (const Row r : {Row{3, 2, 2, 1}, Row{3, 2, 0, 2}, Row{3, 2, 1, 0}, Row{4, 1, 1, 0}, Row{4, 1, 3, 2},
                        Row{5, 0, 0, 2}, Row{6, 0, 0, 3}, Row{9, 4, 4, 0}, Row{2, 1, 0, 0}})
    {
        SCOPED_TRACE(testing::Message() << r.chairs << " chairs, own " << r.own << ", chair " << r.chair);
        Deliver(2, 1, SeatRecord(10, 4, r.own, r.chairs));
        Deliver(3, 1, UserRecord({.id = 10, .table = 4, .chair = r.own, .nick = "Me"}));
        EXPECT_EQ(utility.ChairToViewSeat(r.chair), r.seat);
    }
}

// A state change of 2 or more asks for the standings in a match room whose ranking list is empty.
TEST_F(KernelTest, AStateChangeInAMatchRoomWithEmptyStandingsAsksForThem)
{
    struct Case
    {
        bool match;
        bool empty;
        BYTE status;
        bool asks;
    };
    // The first two rows ask. Each of the others changes one condition: the list has entries, the
    // room is no match room, or the state is 1, which is a departure.
    for (const Case c : {Case{true, true, USER_READY, true}, Case{true, true, USER_SEATED, true},
                         Case{true, false, USER_READY, false}, Case{false, true, USER_READY, false},
                         Case{true, true, 1, false}})
    {
        SCOPED_TRACE(testing::Message() << c.match << c.empty << int(c.status));
        Bytes mode(258, 0);
        mode[1] = c.match ? 0x60 : 0;
        Deliver(2, 5, mode);
        SeatThree();
        forms.rankListEmpty = c.empty;
        // Seating the users may already have sent something, so only packets caused by the state
        // change are counted.
        channel.sent.clear();
        Deliver(3, 2, StateRecord(11, c.status));
        const std::vector<std::string> packets = channel.ServerPackets();
        // Two requests belong together, and the result is true only when both were sent.
        const bool asked = std::find(packets.begin(), packets.end(), "101/1102:0") != packets.end() &&
                           std::find(packets.begin(), packets.end(), "101/911:0") != packets.end();
        EXPECT_EQ(asked, c.asks);
    }
}

// The false from ConfirmExit comes back in both cases, so it does not tell whether the game
// closes: during play the box asks first, otherwise the exit flag is set at once.
TEST_F(KernelTest, ExitConfirmationsAndOptions)
{
    SeatThree();
    Deliver(3, 2, StateRecord(10, USER_PLAYING));
    EXPECT_FALSE(utility.ConfirmExit());
    EXPECT_EQ(forms.warningText, G("你正在游戏中,强行退出将被扣更多积分,确实要强退吗?"));
    EXPECT_EQ(forms.warningStyle, 0);
    EXPECT_TRUE(forms.warningVisible);
    EXPECT_FALSE(host.exitFlag);

    // The close text is cut from 300 to 259 characters.
    utility.SetCloseConfirmText(std::string(300, 'q').c_str());
    EXPECT_EQ(forms.closeText.size(), 259u);
    forms.warningVisible = false;
    EXPECT_FALSE(utility.ConfirmLeave("leave?"));
    EXPECT_EQ(forms.warningText, "leave?");

    Deliver(3, 2, StateRecord(10, USER_SEATED));
    EXPECT_FALSE(utility.ConfirmExit());
    EXPECT_TRUE(host.exitFlag) << "not playing: closes at once";
    EXPECT_GE(channel.closes, 1);

    // Both volumes start at 50 and sound is on. Changing the sound volume and switching the music
    // off must leave the music volume as it was.
    EXPECT_EQ(utility.GetSoundVolume(), 50);
    EXPECT_TRUE(utility.GetEnableSound());
    utility.SetSoundVolume(80);
    utility.SetEnableMusic(false);
    EXPECT_EQ(utility.GetSoundVolume(), 80);
    EXPECT_FALSE(utility.GetEnableMusic());
    EXPECT_EQ(utility.GetMusicVolume(), 50);
}

TEST_F(KernelTest, ALeaveForNotStartingTellsTheRoomWhyOnlyWhenItLeaves)
{
    SeatThree();
    // Playing: the player is asked, nothing is explained.
    Deliver(3, 2, StateRecord(10, USER_PLAYING));
    // Packets from seating are removed, so the empty list below proves that the call itself sent
    // nothing.
    channel.sent.clear();
    EXPECT_FALSE(utility.LeaveForNotStarting());
    EXPECT_TRUE(channel.sent.empty());
    EXPECT_FALSE(host.exitFlag);

    // Seated after the hand: the reason goes to the room, then the game closes.
    Deliver(3, 2, StateRecord(10, USER_SEATED));
    EXPECT_FALSE(utility.LeaveForNotStarting());
    // The reason must be the first message sent, ahead of the exit, since nothing can be sent once
    // the channel is closed.
    ASSERT_FALSE(channel.sent.empty());
    EXPECT_EQ(channel.sent[0].main, TXR::IPC_MAIN_COMMAND);
    EXPECT_EQ(channel.sent[0].sub, TXR::IPC_SUB_LEAVE_REASON);
    EXPECT_EQ(channel.sent[0].data, (Bytes{1, 0, 0, 0}));
    EXPECT_TRUE(host.exitFlag);
}

TEST_F(KernelTest, LookonOptionAndPages)
{
    Deliver(2, 1, SeatRecord(10, 4, 0, 3));
    // The own user arrives as a looker-on, which decides below that the option is stored but not
    // sent to the room.
    Deliver(3, 1, UserRecord({.id = 10, .table = 4, .chair = 1, .status = USER_WATCHING, .nick = "Me"}));
    EXPECT_TRUE(utility.IsWatcher());
    EXPECT_TRUE(utility.SetWatchOption(0, true));
    EXPECT_EQ(host.options["GameOption/AllowLookon"], 1);
    EXPECT_TRUE(channel.sent.empty()) << "a looker-on writes the option but sends nothing";

    // The permission is the fifth byte, after four bytes that are zero here.
    Server(101, 3, {0, 0, 0, 0, 1});
    EXPECT_TRUE(utility.IsWatchPermitted());
    EXPECT_EQ(forms.chat.back(), "sys:" + G("您被允许观看玩家游戏"));

    // Five kinds are opened but only three messages go out, so two of them send nothing to the
    // room.
    for (int kind : {1, 2, 3, 4, 0})
        utility.OpenPage(kind);
    ASSERT_EQ(channel.sent.size(), 3u);
    EXPECT_EQ(channel.sent[0].data, (Bytes{23, 0, 0, 0}));
    EXPECT_EQ(channel.sent[2].data, (Bytes{11, 0, 0, 0}));
    EXPECT_EQ(channel.sent[2].main, 4);
    EXPECT_EQ(channel.sent[2].sub, 8);

    utility.RequestSitDown(2);
    // The request is two words: the own table 4, taken from the seat record, and the chair 2 that
    // was asked for.
    EXPECT_EQ(channel.sent.back().data, (Bytes{4, 0, 2, 0}));
}

} // namespace
} // namespace frame_test
