// The records and names the room's end of the game channel makes.
#include "room/ctrl/GameChannel.h"
#include "room/core/tests/RoomFakes.h"
#include "testkit/TempFolder.h"

#if ROOM_CTRL_TEST_GAME_READERS
#include "frame/FrameRecords.h"
#endif

#include <gtest/gtest.h>

using namespace roomtest;

namespace
{

// Pins the bytes and strings the room hands to a game: its start arguments, its tokens and the
// seat and user records, along with which mains may be relayed. The record tests fill a struct,
// encode it and read fields back at fixed offsets through the two little-endian helpers, so a
// moved field fails. With ROOM_CTRL_TEST_GAME_READERS on, the game's own readers parse the same
// buffers as well.
DWORD Dword(const Bytes& b, std::size_t at)
{
    // The top byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
    // not fit an int. Bytes 04 03 02 01 give 0x01020304. Nothing checks the range here, so callers
    // assert the size first.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}
WORD Word(const Bytes& b, std::size_t at)
{
    return static_cast<WORD>(b[at] | b[at + 1] << 8);
}

// The speed test's switch: the user's cfg (written by the server the lobby plays on) decides,
// else the room library's; neither setting it leaves it off.
TEST(GameChannelRecords, TheSpeedTestIsSwitchedOnByTheUsersCfgElseTheLibrarys)
{
    const testkit::TempFolder folder("speed-switch");
    const struct
    {
        const char* user;    // the user's cfg text (null: no file)
        const char* library; // the library's
        bool on;
    } rows[] = {
        {"[Ex]\nCheckSpeed=1\n", nullptr, true},
        {nullptr, "[Ex]\nCheckSpeed=1\n", true},
        {"[Ex]\nCheckSpeed=0\n", "[Ex]\nCheckSpeed=1\n", false},
        {"[search]\npartner=local\n", "[Ex]\nCheckSpeed=1\n", true},
        {"[search]\npartner=local\n", "[flash]\nexeName=fireworks\n", false},
        {nullptr, nullptr, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i)
    {
        // Names differ per row, so a row with a null text finds no file left by an earlier one.
        const std::string user = "user" + std::to_string(i), library = "library" + std::to_string(i);
        if (rows[i].user)
            ASSERT_TRUE(folder.Write(user, rows[i].user));
        if (rows[i].library)
            ASSERT_TRUE(folder.Write(library, rows[i].library));
        EXPECT_EQ(room::SpeedTestSwitchedOn(folder / user, folder / library), rows[i].on) << i;
    }
}

TEST(GameChannelRecords, ProgramNamesMustBePlainFileNames)
{
    struct Row
    {
        const char* name;
        bool plain;
    };
    // Only the exact names "." and ".." and names with a slash are refused for their dots or path,
    // so "..land" passes.
    const Row rows[] = {{"land", true},       {"land.exe", true}, {"", false},         {".", false},
                        {"..", false},        {"../land", false}, {"/bin/sh", false},  {"a/b", false},
                        {"..land", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsPlainProgramName(row.name), row.plain);
    }
    // The explicit length keeps the embedded zero in view; as a C string the name would end at
    // "la" and look plain.
    EXPECT_FALSE(IsPlainProgramName(std::string_view("la\0nd", 5)));
}

TEST(GameChannelRecords, ExtTokenIsHostPortTimeAndNumberAndAlwaysAValidName)
{
    EXPECT_EQ(MakeExtToken("127.0.0.1", 9001, 1700000000, 42), "127.0.0.19001170000000042");
    // The space and the slash are dropped, and 199 contributes only 99: "roomsrv", "1", "2", "99".
    EXPECT_EQ(MakeExtToken("r oom/srv", 1, 2, 199), "roomsrv1299");
    const std::string longToken = MakeExtToken(std::string(80, 'h'), 1, 2, 3);
    // 80 letters and three digits make 83 characters, cut to 63.
    EXPECT_EQ(longToken.size(), 63u);
    EXPECT_FALSE(pellucet::MapRecordName(kRoomToken, MakeExtToken("x$y", 5, 6, 7)).empty());
    EXPECT_EQ(kRoomToken.size(), 12u);
}

TEST(GameChannelRecords, GameArgumentsAreSeparateWords)
{
    EXPECT_EQ(GameArguments("tok", 7, true),
              (std::vector<std::string>{"/RoomToken:LandRoomTk01", "/ExtToken:tok", "/ServerType:7", "/HideUserInfo:1"}));
    EXPECT_EQ(GameArguments("", 0, false).back(), "/HideUserInfo:0");
}

TEST(GameChannelRecords, OnlyTheGameProtocolLeavesForTheServer)
{
    // Sweeping the whole range, not just the three relayed values, catches a main that is let
    // through by mistake.
    for (WORD main = 0; main < 300; ++main)
        EXPECT_EQ(IsRelayedGameMain(main), main == 100 || main == 101 || main == 200) << main;
}

TEST(GameChannelRecords, RoomSeatLayoutAndTheGameReadsIt)
{
    RoomSeatFields seat;
    seat.userId = 0x01020304;
    seat.table = 5;
    seat.chair = 2;
    seat.gameId = 100;
    seat.roomId = 0x1234;
    seat.serverType = 9;
    seat.chairCount = 3;
    seat.gameValue = 0xAB;
    const std::string longName(40, 'n');
    seat.gameName = longName;
    seat.roomName = "room";
    seat.flags = kSeatFlagAutoSeat | kSeatFlagSettingsLocked;
    const Bytes b = EncodeRoomSeat(seat);
    // Asserted, not expected, because the reads below index the buffer directly.
    ASSERT_EQ(b.size(), kRoomSeatSize);
    EXPECT_EQ(Dword(b, 0), 0x01020304u);
    EXPECT_EQ(Word(b, 4), 5);
    EXPECT_EQ(Word(b, 6), 2);
    EXPECT_EQ(Word(b, 8), 100);
    EXPECT_EQ(Word(b, 10), 0x1234);
    EXPECT_EQ(Word(b, 12), 9);
    EXPECT_EQ(Word(b, 14), 3);
    EXPECT_EQ(b[16], 0xAB);
    // The name field runs from 24 to 55, so 40 letters keep 31 and a terminator and leave the room
    // name at 56 untouched.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24])), std::string(31, 'n')) << "cut to 31 and terminated";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[56])), "room");
    // Both flags share one word, so 0x11 shows that neither overwrote the other.
    EXPECT_EQ(Dword(b, 88), 0x11u);

#if ROOM_CTRL_TEST_GAME_READERS
    TXR::RoomSeat read;
    ASSERT_TRUE(TXR::ReadRoomSeat(b.data(), b.size(), read));
#endif
}

TEST(GameChannelRecords, UserEnterCarriesTheRecordAndItsTexts)
{
    tagUserData u = MakeUser(77, "nick", 4, 1, USER_PLAYING);
    // These two values equal the offsets they must land on, which exposes a swap.
    u.serverDword8 = 8;
    u.serverDword12 = 12;
    u.score = -3;
    u.wins = 6;
    u.flights = 2;
    u.titleKind = 5;
    u.chatVisibility = USER_CHAT_HIDDEN;
    CopyField(u.secondName, "second");
    CopyField(u.title, "champion");
    CopyField(u.city, "city");
    const Bytes b = EncodeUserEnter(u);
    ASSERT_GT(b.size(), kUserHeadSize);
    EXPECT_EQ(Dword(b, 4), 77u);
    EXPECT_EQ(Dword(b, 8), 8u) << "the server record's order";
    EXPECT_EQ(Dword(b, 12), 12u);
    EXPECT_EQ(Word(b, 28), 4);
    EXPECT_EQ(Word(b, 30), 1);
    EXPECT_EQ(b[32], USER_PLAYING);
    // A negative score travels as two's complement: -3 is 0xFFFFFFFD.
    EXPECT_EQ(Dword(b, 48), static_cast<DWORD>(-3));
    EXPECT_EQ(Dword(b, 56), 6u);
    EXPECT_EQ(Dword(b, 68), 2u);
    EXPECT_EQ(b[80], 5);

#if ROOM_CTRL_TEST_GAME_READERS
    // The game reads it back as it was.
    tagUserData read{};
    // This round trip is the only check on the texts and chatVisibility, as no offset above covers
    // them.
    ASSERT_TRUE(TXR::ReadUserEnter(b.data(), b.size(), true, read));
    EXPECT_EQ(read.userId, 77u);
    EXPECT_STREQ(read.nickname, "nick");
    EXPECT_STREQ(read.secondName, "second");
    EXPECT_STREQ(read.title, "champion");
    EXPECT_STREQ(read.city, "city");
    EXPECT_EQ(read.chatVisibility, USER_CHAT_HIDDEN);
    EXPECT_EQ(read.score, -3);
#endif
}

} // namespace
