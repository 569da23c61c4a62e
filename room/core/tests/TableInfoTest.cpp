/*
 * Checks the room's picture of its tables: which are locked or playing, who sits where, and
 * whether the own user may take a chair. State comes in as server packets through the fixture's
 * socket or as user records and status changes, and CTableInfo is then asked directly. Effects on
 * the outside are read from the host's transcript of redraws and the channel's log of messages to
 * the running game. The two arguments of LogOn fix the number of tables and chairs first, since
 * the range checks depend on them.
 */
#include "room/core/TableInfo.h"
#include "room/core/tests/RoomFakes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace roomtest;

TEST(TableInfo, StatusListsAndLocks)
{
    CoreFixture f;
    f.LogOn(3, 3);
    CTableInfo& tables = f.core.Tables();
    // After the count come byte pairs of locked and playing. Five pairs arrive for three tables:
    // (1,0) locks table 0, (0,1) starts table 1, (1,1) does both to table 2, and the remaining two
    // are passed over.
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_TABLE, TABLE_SUB_STATUS_LIST, Body().u16(5).u8(1).u8(0).u8(0).u8(1).u8(1).u8(1).u8(1).u8(1).u8(1).u8(1)));
    EXPECT_TRUE(tables.IsTableLocked(0));
    EXPECT_TRUE(tables.IsTablePlaying(1));
    EXPECT_TRUE(tables.IsTablePlaying(2)) << "more entries than tables update the existing ones";
    EXPECT_FALSE(tables.IsTablePlaying(3));
    // A count of 2 needs four bytes of pairs and only three follow.
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_TABLE, TABLE_SUB_STATUS_LIST, Body().u16(2).u8(0).u8(0).u8(0)))
        << "a size that does not fit its count drops the link";
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_TABLE, TABLE_SUB_LOCK, Body().u16(3).u8(1).u8(0))) << "table out of range";
    // One byte short: a lock message is a 16-bit table number and two bytes.
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_TABLE, TABLE_SUB_LOCK, Body().u16(1).u8(1)));
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_TABLE, TABLE_SUB_LOCK, Body().u16(1).u8(1).u8(0)));
    EXPECT_TRUE(tables.IsTableLocked(1));
    f.host.log.clear();

    // The own table starts and stops: the running game hears of it, a game not running does not.
    ASSERT_TRUE(f.Status(7, 2, 0, USER_SEATED));
    f.channel.running = true;
    f.channel.log.clear();
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_TABLE, TABLE_SUB_STATUS, Body().u16(2).u8(0).u8(1)));
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_TABLE, TABLE_SUB_STATUS, Body().u16(2).u8(0).u8(0)));
    f.channel.running = false;
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_TABLE, TABLE_SUB_STATUS, Body().u16(2).u8(0).u8(1)));
    // The start gives 3/4 and the stop 3/5. The third change arrives while no game is running and
    // adds no entry.
    EXPECT_EQ(f.channel.log, (std::vector<std::string>{"ipc 3/4 0", "ipc 3/5 0"}));
}

TEST(TableInfo, SeatsFollowUsers)
{
    CoreFixture f;
    f.LogOn(3, 3);
    CTableInfo& tables = f.core.Tables();
    ASSERT_TRUE(f.AddUser(MakeUser(8, "bob", 1, 0, USER_SEATED)));
    EXPECT_EQ(tables.GetSeatUser(1, 0), f.User(8));
    f.host.log.clear();
    ASSERT_TRUE(f.Status(8, 1, 2, USER_READY));
    // The move stays on table 1, from chair 0 to chair 2. The old chair is redrawn before the new
    // one, so the user is not shown twice.
    EXPECT_EQ(f.host.Take(), "list 3,8\nseat 1,0\nseat 1,2\n") << "cleared from A, drawn on B";
    EXPECT_FALSE(tables.GetChairState(1, 0, nullptr));
    ASSERT_TRUE(f.Status(8, 2, 1, USER_WATCHING));
    EXPECT_EQ(tables.GetSeatUser(1, 2), nullptr) << "looking on elsewhere empties the old chair";
    // A watcher has a table and chair in his status but occupies no seat, so the search by user id
    // finds nothing.
    EXPECT_FALSE(tables.FindUserSeat(8, nullptr, nullptr, nullptr));
    EXPECT_EQ(f.host.Take(), "list 3,8\nseat 1,2\n");
    // Chair 0 was left by the first move, so it is the first free one. For a table that does not
    // exist the answer is 0xFFFF, not a chair number.
    EXPECT_EQ(tables.FindFreeChair(1), 0);
    EXPECT_EQ(tables.FindFreeChair(9), 0xFFFF);
    EXPECT_FALSE(tables.SetTableLocked(3, true));
}

TEST(TableInfo, CheckSeatRules)
{
    struct Row
    {
        const char* name;
        std::function<void(CRoomData&)> rules;
        DWORD wins, losses, flights;
        std::int64_t score;
        bool ok;
        const char* message;
    };
    // The low 32 bits of this value are all zero, so a gap kept in 32 bits would look like no gap
    // at all.
    constexpr std::int64_t kFourG = std::int64_t(1) << 32;
    // Rates are percentages of the games played. One win and three losses make 25, below the limit
    // of 50; two flights in ten games make 20, above 10. With no games the rate counts as 0, which
    // passes a win limit of 0 and fails a limit of 1. The huge win count times 100 does not fit in
    // 32 bits, so the calculation needs a wider type.
    const Row rows[] = {
        {"no rules", [](CRoomData&) {}, 0, 0, 0, 0, true, ""},
        {"win rate too low", [](CRoomData& d) { d.SetWinRateLimit(true, 50); }, 1, 3, 0, 0, false, "[ bob ] 的胜率太低了，与你的设置不符！"},
        {"no games pass a win limit of 0", [](CRoomData& d) { d.SetWinRateLimit(true, 0); }, 0, 0, 0, 0, true, ""},
        {"no games fail a win limit of 1", [](CRoomData& d) { d.SetWinRateLimit(true, 1); }, 0, 0, 0, 0, false, "[ bob ] 的胜率太低了，与你的设置不符！"},
        {"huge win count does not overflow", [](CRoomData& d) { d.SetWinRateLimit(true, 90); }, 0xFFFFFFF0u, 1, 0, 0, true, ""},
        {"escape rate too high", [](CRoomData& d) { d.SetEscapeRateLimit(true, 10); }, 8, 0, 2, 0, false, "[ bob ] 的逃跑率太高了，与你的设置不符！"},
        {"no games pass an escape limit of 0", [](CRoomData& d) { d.SetEscapeRateLimit(true, 0); }, 0, 0, 0, 0, true, ""},
        {"score below the floor", [](CRoomData& d) { d.SetScoreLimit(true, -10); }, 0, 0, 0, -11, false, "[ bob ] 的积分太低了，与你的设置不符！"},
        {"gap of 2^32 is a gap", [](CRoomData& d) { d.SetScoreGapLimit(true, 100); }, 0, 0, 0, kFourG, false, "[ bob ] 与您的分差过大，与你的设置不符！"},
        {"gap within the limit", [](CRoomData& d) { d.SetScoreGapLimit(true, 100); }, 0, 0, 0, -100, true, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CoreFixture f;
        f.LogOn(2, 3);
        // Bob sits in chair 1 of the table whose chair 0 is tested, because the limits are applied
        // to the people already at the table.
        tagUserData bob = MakeUser(8, "bob", 0, 1, USER_SEATED);
        bob.wins = row.wins;
        bob.losses = row.losses;
        bob.flights = row.flights;
        bob.score = row.score;
        ASSERT_TRUE(f.AddUser(bob));
        row.rules(f.core.Data());
        std::string message;
        EXPECT_EQ(f.core.Tables().CheckSeat(0, 0, false, message), row.ok);
        EXPECT_EQ(U(message), row.message);
    }
}

// The gap between two 64-bit scores from the server, whatever their signs and sizes.
TEST(TableInfo, ScoreGapAtTheExtremes)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // The true gap between the two extremes is 2^64 - 1, and kMax against -1 is already 2^63, so a
    // plain signed subtraction would overflow. The limit 0x7FFFFFFF is 2147483647: a gap of
    // exactly that passes and 2147483648 fails. In the last rows the gaps are 10 and 11 against a
    // limit of 10.
    const struct
    {
        std::int64_t mine, his;
        long long limit;
        bool ok;
    } rows[] = {
        {kMin, kMax, 0x7FFFFFFF, false},
        {kMax, kMin, 0x7FFFFFFF, false},
        {kMax, -1, 0x7FFFFFFF, false},
        {kMin, 1, 0x7FFFFFFF, false},
        {kMin, kMin, 0, true},
        {kMax, kMax, 0, true},
        {kMax, kMax - 0x7FFFFFFF, 0x7FFFFFFF, true},
        {kMin + 0x7FFFFFFF, kMin, 0x7FFFFFFF, true},
        {kMin + 0x80000000LL, kMin, 0x7FFFFFFF, false},
        {-5, 5, 10, true},
        {5, -6, 10, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.mine) + " against " + std::to_string(row.his));
        CoreFixture f;
        f.LogOn(2, 3);
        // The own user's record already exists after LogOn, so the score is written into it in
        // place.
        f.User(7)->GetUserData()->score = row.mine;
        tagUserData bob = MakeUser(8, "bob", 0, 1, USER_SEATED);
        bob.score = row.his;
        ASSERT_TRUE(f.AddUser(bob));
        f.core.Data().SetScoreGapLimit(true, row.limit);
        std::string message;
        EXPECT_EQ(f.core.Tables().CheckSeat(0, 0, false, message), row.ok);
        EXPECT_EQ(U(message), row.ok ? "" : "[ bob ] 与您的分差过大，与你的设置不符！");
    }
}

TEST(TableInfo, CheckSeatOccupiedAndPlaying)
{
    CoreFixture f;
    f.LogOn(2, 3);
    ASSERT_TRUE(f.Status(7, 0, 0, USER_SEATED));
    ASSERT_TRUE(f.AddUser(MakeUser(8, "bob", 0, 1, USER_SEATED)));
    // The limit is set to show precedence: the refusals below speak of the chair or the state of
    // the table, not of the win rate.
    f.core.Data().SetWinRateLimit(true, 100);
    std::string message;
    EXPECT_FALSE(f.core.Tables().CheckSeat(0, 0, false, message));
    EXPECT_EQ(message, "") << "the own chair refuses without a text";
    EXPECT_FALSE(f.core.Tables().CheckSeat(0, 1, false, message));
    EXPECT_EQ(U(message), "该位置已经有人捷足先登了，请选择其它的桌子进行游戏 ！");
    EXPECT_FALSE(f.core.Tables().CheckSeat(1, 0, true, message));
    EXPECT_EQ(U(message), "游戏还没开始，不能进行旁观 ！");
    // Starting the table turns both answers around: watching becomes possible and sitting down is
    // refused.
    ASSERT_TRUE(f.core.Tables().SetTablePlaying(1, true));
    EXPECT_TRUE(f.core.Tables().CheckSeat(1, 0, true, message));
    EXPECT_FALSE(f.core.Tables().CheckSeat(1, 0, false, message));
    EXPECT_EQ(U(message), "游戏已经开始，不能进行坐下该位置 ！");
}
