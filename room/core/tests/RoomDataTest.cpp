/*
 * Tests the room rules file and the CRoomData object behind a room. The file tests write XML to a
 * temporary folder and load or save it by game name. The others build a CoreFixture, pass records
 * straight to CRoomData or through the fake socket, and check getters, raw block bytes, sent
 * packets or the text log of the fake host. Calls posted to the dispatcher show up only once the
 * test runs it.
 */
#include "room/core/RoomData.h"
#include "room/core/tests/RoomFakes.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace roomtest;

namespace
{

void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // next call reads it.
    std::ofstream(path) << text;
}

} // namespace

TEST(RoomConfig, LoadsTheGamesElementWithLoaderDefaults)
{
    testkit::TempFolder dir;
    const std::string path = dir.Path() + "/RoomConfig.xml";
    // The two games hold opposite bwin values, so reading the wrong element would show up in the
    // first check.
    WriteFile(path, "<RoomSet><other><bwin value=\"0\"/></other><land><bwin value=\"1\"/><win value=\"60\"/>"
                    "<bscore value=\"\"/></land></RoomSet>");
    CoreFixture f(MakeStartInfo(), RoomSettings{}, dir.Path()); // the lobby names the folder
    CRoomData& data = f.core.Data();
    EXPECT_TRUE(data.IsWinRateLimitOn());
    EXPECT_EQ(data.GetWinRateLimit(), 60);
    EXPECT_FALSE(data.IsScoreLimitOn()) << "an empty value keeps the loader default";
    EXPECT_FALSE(data.IsInOutTip());
    // The loader's defaults differ slightly from the constructor's: 0x7FFFFFFE here against
    // 0x7FFFFFFF below for the score gap. The exact numbers therefore tell which of the two set
    // the value.
    EXPECT_EQ(data.GetScoreLimit(), static_cast<std::int32_t>(0x80000002u));
    EXPECT_EQ(data.GetScoreGapLimit(), 0x7FFFFFFE);

    CoreFixture noFile; // no data folder: the constructor's values
    EXPECT_TRUE(noFile.core.Data().IsInOutTip());
    EXPECT_EQ(noFile.core.Data().GetScoreGapLimit(), 0x7FFFFFFF);
}

TEST(RoomConfig, RoundTripKeepsOtherGames)
{
    testkit::TempFolder dir;
    const std::string path = dir.Path() + "/RoomConfig.xml";
    // The entry of the other game must survive the save for land; it is checked near the end.
    WriteFile(path, "<RoomSet><other><bwin value=\"1\"/></other></RoomSet>");
    RoomRules rules;
    rules.escapeRule = true;
    rules.escapeRate = 12;
    rules.scoreFloor = -300;
    rules.gapRule = true;
    rules.scoreGap = 5000;
    rules.inOutTip = true;
    rules.beanRule = true;
    rules.bean = 99;
    // Quote, less-than and ampersand have a meaning in XML, so they come back unchanged only if
    // the writer escapes them.
    rules.tablePassword = "pw\"<&";
    // The file holds the table password: written whole, 0600 whatever the umask and the old file's mode.
    ::chmod(path.c_str(), 0644);
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // Under this mask a file created with the usual 0666 would get 0644, so a result of 0600 has
    // to come from the save itself. The old mask is restored before the first assertion that could
    // leave the test.
    const mode_t mask = ::umask(022);
    const bool saved = SaveRoomConfig(path, "land", rules);
    ::umask(mask);
    ASSERT_TRUE(saved);
    struct stat after{};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one";
    // Starts from a fresh object, so the values checked below must come from the file or the
    // defaults and not from the rules just saved.
    RoomRules back;
    ASSERT_TRUE(LoadRoomConfig(path, "land", back));
    EXPECT_TRUE(back.escapeRule);
    EXPECT_EQ(back.escapeRate, 12);
    EXPECT_EQ(back.scoreFloor, -300);
    EXPECT_EQ(back.scoreGap, 5000);
    EXPECT_TRUE(back.inOutTip);
    EXPECT_TRUE(back.beanRule);
    EXPECT_EQ(back.bean, 99);
    EXPECT_EQ(back.tablePassword, "pw\"<&");
    RoomRules other;
    ASSERT_TRUE(LoadRoomConfig(path, "other", other));
    EXPECT_TRUE(other.winRule) << "the other game's element stays";

    EXPECT_FALSE(LoadRoomConfig(dir.Path() + "/missing.xml", "land", back));
    WriteFile(path, "<RoomSet><land>");
    EXPECT_FALSE(LoadRoomConfig(path, "land", back)) << "a broken file reads as missing";
    EXPECT_FALSE(SaveRoomConfig(path, "../x", rules)) << "the game name becomes an element, never a path";
}

TEST(RoomData, RuleBlocks)
{
    CoreFixture f;
    CRoomData& data = f.core.Data();
    data.SetTablePassword(std::string(40, 'p'));
    // 40 characters go in and 35 are kept.
    EXPECT_EQ(std::string(data.GetTablePassword()).size(), 35u);
    EXPECT_TRUE(data.HasTablePassword());
    EXPECT_EQ(data.GetRulesBlock()[0], 1);
    // The password starts at byte 20 of the block: 35 characters fill bytes 20 to 54, and byte 55
    // is the terminator.
    EXPECT_EQ(data.GetRulesBlock()[20 + 34], 'p');
    EXPECT_EQ(data.GetRulesBlock()[20 + 35], 0);
    data.SetTablePassword("");
    EXPECT_FALSE(data.HasTablePassword());
    EXPECT_EQ(data.GetRulesBlock()[0], 0);

    data.SetWinRateLimit(true, 70000);
    // 70000 - 65536 = 4464, stored low byte first in bytes 6 and 7.
    EXPECT_EQ(data.GetRulesBlock()[6] | data.GetRulesBlock()[7] << 8, 4464) << "low 16 bits";
    data.SetScoreLimit(true, -2);
    // -2 is 0xFFFFFFFE, so the low byte at 16 is FE and the high byte at 19 is FF.
    EXPECT_EQ(data.GetRulesBlock()[16], 0xFE);
    EXPECT_EQ(data.GetRulesBlock()[19], 0xFF);
    data.SetBeanLimit(true, 0x0102);
    data.SetGuestLimit(true);
    // Bit 0 stands for the bean limit and bit 1 for the guest limit, giving 3 together; switching
    // off the bean limit must leave 2.
    EXPECT_EQ(data.GetRulesExBlock()[0], 3);
    EXPECT_EQ(data.GetRulesExBlock()[8], 2);
    data.SetBeanLimit(false, 0);
    EXPECT_EQ(data.GetRulesExBlock()[0], 2);
}

TEST(RoomData, OptionsAndServerConfig)
{
    CoreFixture f;
    CRoomData& data = f.core.Data();
    // One byte short of the 12 accepted below. Every bit is set, so a flag taken from the refused
    // record would show.
    const Bytes eleven(11, 0xFF);
    EXPECT_FALSE(data.OnRoomOptions(eleven.data(), eleven.size()));
    EXPECT_FALSE(data.IsAnonymous());
    const Bytes hide = Body().u32(0x2).zeros(8);
    EXPECT_TRUE(data.OnRoomOptions(hide.data(), hide.size()));
    const Bytes none = Body().u32(0).zeros(8);
    EXPECT_TRUE(data.OnRoomOptions(none.data(), none.size()));
    EXPECT_TRUE(data.IsAnonymous()) << "options only ever set flags";
    // The host hears of the options through the dispatcher, so its log has the entry only after
    // this call.
    f.ui.RunPending();
    EXPECT_TRUE(f.host.Has("options"));

    // The fields add up to 16 bytes, and the same record offered as 15 is refused.
    const Bytes config = Body().u16(0).u16(5).u16(3).u16(0x7000).u32(0).u16(0x20).u8(1).u8(0);
    EXPECT_FALSE(data.OnServerConfig(config.data(), 15));
    ASSERT_TRUE(data.OnServerConfig(config.data(), config.size()));
    EXPECT_TRUE(data.IsAutoSeat());
    EXPECT_TRUE(data.IsMatchKindRoom());
    struct Kind
    {
        WORD word;
        bool match;
    };
    // Values at the edges of the range in the fourth word: 0x1000 and 0x5FFF count as a match
    // room, 0x0000, 0x6000 and 0x8000 do not.
    for (Kind k : {Kind{0x0000, false}, Kind{0x1000, true}, Kind{0x5FFF, true}, Kind{0x6000, false}, Kind{0x8000, false}})
    {
        const Bytes c = Body().u16(0).u16(1).u16(1).u16(k.word).zeros(8);
        ASSERT_TRUE(data.OnServerConfig(c.data(), c.size()));
        EXPECT_EQ(data.IsMatchKindRoom(), k.match) << k.word;
    }
}

TEST(RoomData, VersionCheck)
{
    struct Row
    {
        const char* name;
        DWORD server; // b0 b1 b2 b3 in memory order, as the own 1.2.3.4
        int answer;
        const char* expect; // host transcript
        bool relogon;
    };
    const Row rows[] = {
        {"minor update declined", 0x05030201, kAnswerNo, "ask 升级提示|游戏版本已经升级，现在是否下载？\n", true},
        {"minor update taken", 0x05030201, kAnswerYes, "ask 升级提示|游戏版本已经升级，现在是否下载？\nclose loud\n", false},
        {"major update closes whatever the answer", 0x00000301, kAnswerNo,
         "ask 升级提示|您当前游戏版本太旧，不能再继续游戏，现在是否马上下载新版本？\nclose loud\n", false},
        {"own version not older", 0x04030201, kAnswerNo, "", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CoreFixture f;
        f.socket.Connected();
        f.host.answers.push_back(row.answer);
        const Bytes body = Body().u32(100).u32(row.server);
        EXPECT_TRUE(f.core.Data().OnVersionCheck(body.data(), body.size()));
        EXPECT_EQ(f.host.Take(), row.expect);
        // One logon request is already counted from the connection, so a check that lets the user
        // go on makes it two.
        EXPECT_EQ(f.socket.Count(ROOM_MAIN_LOGON, LOGON_SUB_REQUEST_EX), row.relogon ? 2u : 1u);
        // The lobby is told only when the user agrees to the download.
        EXPECT_EQ(f.lobby.log.size(), row.answer == kAnswerYes ? 1u : 0u);
    }
    CoreFixture f;
    // A record for another game id is refused, and so is one of 7 bytes, as the two fields need 8.
    const Bytes otherGame = Body().u32(101).u32(0);
    EXPECT_FALSE(f.core.Data().OnVersionCheck(otherGame.data(), otherGame.size()));
    EXPECT_FALSE(f.core.Data().OnVersionCheck(otherGame.data(), 7));
}

TEST(RoomData, ChatLines)
{
    CoreFixture f;
    f.LogOn();
    ASSERT_TRUE(f.AddUser(MakeUser(8, "bob")));
    ASSERT_TRUE(f.AddUser(MakeUser(9, "gm")));
    ASSERT_TRUE(f.AddUser(MakeUser(10, "shy")));
    // The sender's privilege makes an operator's line; the hidden-chat flag does not.
    f.User(9)->GetUserData()->operatorFlag = 1;
    f.User(10)->GetUserData()->chatVisibility = USER_CHAT_HIDDEN;
    // Drops what logging on and adding users wrote, so the transcript below holds chat alone.
    f.host.log.clear();
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(8, 0, "hello", 1)));
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(9, 8, "psst", 1)));
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(10, 0, "hi", 1)));
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(55, 0, "ghost", 1))) << "unknown sender: accepted";
    // An unknown target is treated like an unknown sender: the link stays up and no line appears.
    // Seven deliveries thus give five lines.
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_CHAT, EncodeChat(8, 56, "to ghost", 1)));
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_PRIVATE_CHAT, EncodeChat(8, 7, "private", 1)));
    // The sender's name travels in the record itself, so no user called zed has to be in the
    // table. The bytes 3 and 2 are the lengths of the name and the text.
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_OUTSIDE_CHAT,
                                 Body().u16(0).u8(0).u8(3).text("zed").zeros(4).u8(2).u8(0).text("yo")));
    EXPECT_EQ(f.host.Take(),
              "chat 3 bob>: hello\nchat 2 gm>bob: psst\nchat 3 shy>: hi\nprivate bob: private\nchat 3 zed>: yo\n");
    Bytes bad = EncodeChat(8, 0, "hello", 1);
    bad.pop_back();
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_CHAT, bad)) << "a chat record one byte short drops the link";
}
