// The room tools without windows: RoomConfig.xml, the operator's records and their limits, the
// private chat rules.
#include "room/window/ManualLists.h"
#include "room/window/PrivateChatRules.h"
#include "room/window/RoomSetConfig.h"

#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "testkit/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace room;

namespace
{

// A failed read is recorded without ending the test, since gtest's ASSERT macros need a void
// function; the caller then goes on with whatever `out` holds. The cap is 1 << 20 bytes, 1 MiB.
std::string ReadAll(const std::string& path)
{
    std::string out;
    EXPECT_TRUE(platform::ReadFileCapped(path, out, 1 << 20));
    return out;
}

// Gives the permission bits alone: the mask drops the file type bits that st_mode also carries.
// `st` starts zeroed, so a failed stat yields 0 as well as a recorded failure.
unsigned ModeOf(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

// Takes int so that decimal and hex values can be written without casts. Each value must lie in
// 0..255, because the cast keeps just the low eight bits.
ToolBytes Hex(std::initializer_list<int> bytes)
{
    ToolBytes out;
    for (int b : bytes)
        out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

} // namespace

TEST(RoomConfig, FirstRunWritesTheDefaultsUnderRoomSet)
{
    testkit::TempFolder dir("roomcfg");
    const std::string path = dir / "RoomConfig.xml";
    RoomSetValues v;
    // The load must come before the save: it needs the file to be absent, and the checks after it
    // pin the defaults that the save then writes out.
    EXPECT_EQ(LoadRoomSetConfig(path, "land", v), RoomConfigRead::Missing);
    EXPECT_TRUE(v.sameIpRule);
    EXPECT_TRUE(v.inOutTip);
    EXPECT_FALSE(v.winRule || v.escapeRule || v.scoreRule || v.gapRule || v.beanRule || v.guestRule);
    ASSERT_TRUE(SaveRoomSetConfig(path, "land", v));
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.find("<?xml"), std::string::npos) << "no declaration is written";
    // rfind with position 0 can match at the very start alone, so this is a prefix test.
    EXPECT_EQ(text.rfind("<RoomSet>", 0), 0u) << text;
    // The leading "<" and the trailing " value=" keep short names apart from longer ones: "<win
    // value=" is not found inside "<bwin value=".
    for (const char* element : {"bwin", "bescape", "bscore", "bgap", "bsameip", "escape", "score", "gap", "win",
                                "bInOutTip", "TablePwd", "bbean", "bguest", "bean"})
        EXPECT_NE(text.find(std::string("<") + element + " value="), std::string::npos) << element;
    EXPECT_NE(text.find("<bsameip value=\"1\""), std::string::npos);
    EXPECT_NE(text.find("<bInOutTip value=\"1\""), std::string::npos);
    EXPECT_EQ(ModeOf(path), 0600u) << "the file holds the table password";
}

TEST(RoomConfig, RoundTripKeepsOtherGamesAndTheRoot)
{
    testkit::TempFolder dir("roomcfg");
    const std::string path = dir / "RoomConfig.xml";
    // The root is not called RoomSet and a second game stands beside "land", so the save has
    // something foreign to preserve. The empty bean and the old password test two kinds of stored
    // value.
    ASSERT_TRUE(dir.Write("RoomConfig.xml",
                          "<Settings><chess><bwin value=\"1\" /><win value=\"40\" /></chess>"
                          "<land><bean value=\"\" /><TablePwd value=\"old\" /></land></Settings>"));
    RoomSetValues v;
    v.bean = 7;
    ASSERT_EQ(LoadRoomSetConfig(path, "land", v), RoomConfigRead::Loaded);
    EXPECT_EQ(v.password, "old");
    EXPECT_EQ(v.bean, 7) << "an empty value leaves the member as it was";
    EXPECT_FALSE(v.winRule) << "another game's element is not read";

    // Every flag is set to the opposite of its default (six off, two on), so a flag that was not
    // written or not read back shows up below.
    v.winRule = v.escapeRule = v.scoreRule = v.gapRule = v.beanRule = v.guestRule = true;
    v.sameIpRule = v.inOutTip = false;
    v.winRate = 55;
    v.escapeRate = 9;
    v.score = -2000;
    v.gap = 99999999;
    v.bean = 2147483647;
    // The literal is split because a hex escape takes all the hex digits that follow it: "\xEB12"
    // would be read as one escape, not as a byte and two digits.
    v.password = "\xC3\xDC\xC2\xEB" "12"; // 密码12
    ASSERT_TRUE(SaveRoomSetConfig(path, "land", v));

    // A fresh object, so each value checked below comes from the file or from a default, not from
    // `v`.
    RoomSetValues back;
    ASSERT_EQ(LoadRoomSetConfig(path, "land", back), RoomConfigRead::Loaded);
    EXPECT_TRUE(back.winRule && back.escapeRule && back.scoreRule && back.gapRule && back.beanRule && back.guestRule);
    EXPECT_FALSE(back.sameIpRule || back.inOutTip);
    EXPECT_EQ(back.winRate, 55);
    EXPECT_EQ(back.escapeRate, 9);
    EXPECT_EQ(back.score, -2000);
    EXPECT_EQ(back.gap, 99999999);
    EXPECT_EQ(back.bean, 2147483647);
    EXPECT_EQ(back.password, v.password);

    const std::string text = ReadAll(path);
    EXPECT_EQ(text.rfind("<Settings>", 0), 0u) << "the root keeps its name";
    // Read after "land" was saved: the save has to rewrite the file with the chess section still
    // in it.
    RoomSetValues chess;
    ASSERT_EQ(LoadRoomSetConfig(path, "chess", chess), RoomConfigRead::Loaded);
    EXPECT_TRUE(chess.winRule);
    EXPECT_EQ(chess.winRate, 40);
}

TEST(RoomConfig, UnreadableFileIsKeptAsBackupAndReplaced)
{
    testkit::TempFolder dir("roomcfg");
    const std::string path = dir / "RoomConfig.xml";
    // Not well-formed XML: bwin is left open and the last tag lacks its ">".
    ASSERT_TRUE(dir.Write("RoomConfig.xml", "<RoomSet><land><bwin value=\"1\"></RoomSet"));
    RoomSetValues v;
    v.winRate = 12;
    EXPECT_EQ(LoadRoomSetConfig(path, "land", v), RoomConfigRead::Unreadable);
    EXPECT_EQ(v.winRate, 12) << "values unchanged";
    ASSERT_TRUE(SaveRoomSetConfig(path, "land", v));
    EXPECT_EQ(ReadAll(path + ".bak"), "<RoomSet><land><bwin value=\"1\"></RoomSet");
    RoomSetValues back;
    ASSERT_EQ(LoadRoomSetConfig(path, "land", back), RoomConfigRead::Loaded);
    EXPECT_EQ(back.winRate, 12);

    // A game name that is no element name, and a folder that cannot be written, are refused.
    EXPECT_FALSE(SaveRoomSetConfig(path, "../x", v));
    EXPECT_FALSE(SaveRoomSetConfig(path, "", v));
    EXPECT_FALSE(SaveRoomSetConfig(dir / "missing/RoomConfig.xml", "land", v));
}

TEST(RoomConfig, NumberEditsReadTheirLeadingDigits)
{
    EXPECT_EQ(LeadingNumber("9x"), 9);
    EXPECT_EQ(LeadingNumber(""), 0);
    EXPECT_EQ(LeadingNumber("x9"), 0);
    EXPECT_EQ(LeadingNumber("-12"), -12);
    // Too many digits for a long: the result stops at the largest value instead of wrapping.
    EXPECT_EQ(LeadingNumber("99999999999999999999999"), std::numeric_limits<long>::max());
}

TEST(ManualRecords, SeatsByteForByteAndTheirRules)
{
    // Add takes the user, the table and the chair. A user may hold one seat and a chair one user,
    // so 0x01020304 is refused at the free chair (4, 0) and user 77 at the occupied (3, 1). Table
    // 256 does not fit the single byte a record has for it.
    ManualSeatList seats;
    EXPECT_EQ(seats.Add(0x01020304, 3, 1), ManualSeatList::Check::Free);
    EXPECT_EQ(seats.Add(0x01020304, 4, 0), ManualSeatList::Check::UserSeated);
    EXPECT_EQ(seats.Add(77, 3, 1), ManualSeatList::Check::ChairTaken);
    EXPECT_EQ(seats.Add(77, 256, 0), ManualSeatList::Check::NoChair);
    EXPECT_EQ(seats.Add(77, 200, 2), ManualSeatList::Check::Free);
    // A four-byte head with the count 2 in its third byte, then six bytes a seat in the order
    // added: table, chair and the user id, low byte first. The three refused seats leave no trace.
    EXPECT_EQ(seats.Encode(), Hex({0, 0, 2, 0, 3, 1, 4, 3, 2, 1, 200, 2, 77, 0, 0, 0}));
    EXPECT_EQ(seats.RemoveAt(3, 1)->userId, 0x01020304u);
    EXPECT_FALSE(seats.RemoveAt(3, 1)) << "an empty chair gives nothing back";
    // User 77 holds the one seat left, so this undo empties the list. The filling loop below
    // relies on that.
    EXPECT_EQ(seats.Undo()->userId, 77u);
    EXPECT_FALSE(seats.Undo()) << "undo with no seat does nothing";
    EXPECT_EQ(seats.Encode(), Hex({0, 0, 0, 0}));

    // Three chairs a table: seat 169, the last, goes to table 56, chair 1. User 5000 and chair
    // (100, 0) are both unused afterwards, so the limit alone can refuse them.
    for (DWORD i = 0; i < ManualSeatList::kMaxSeats; ++i)
        ASSERT_EQ(seats.Add(1000 + i, static_cast<int>(i / 3), static_cast<int>(i % 3)), ManualSeatList::Check::Free);
    EXPECT_EQ(seats.Add(5000, 100, 0), ManualSeatList::Check::Full);
    // 4 + 6 * 170 = 1,024, exactly the body; one more seat would need 1,030.
    EXPECT_EQ(seats.Encode().size(), 4u + 6 * 170) << "fits the 1,024-byte body";
}

TEST(ManualRecords, GroupsAndPairingsByteForByte)
{
    TeamGroups groups;
    EXPECT_EQ(groups.AddMember(0, 11), TeamGroups::Add::Added);
    EXPECT_EQ(groups.AddMember(2, 0x0A0B0C0D), TeamGroups::Add::Added);
    EXPECT_EQ(groups.AddMember(0, 12), TeamGroups::Add::Added);
    EXPECT_EQ(groups.AddMember(1, 12), TeamGroups::Add::AlreadyIn);
    EXPECT_EQ(groups.AddMember(26, 13), TeamGroups::Add::BadGroup);
    // The count 3 in two bytes, then five bytes a member: the group's index plus one, and the user
    // id, low byte first. User 12 was added after the member of group 2 but is written before it.
    EXPECT_EQ(groups.Encode(), Hex({3, 0, 1, 11, 0, 0, 0, 1, 12, 0, 0, 0, 3, 0x0D, 0x0C, 0x0B, 0x0A}))
        << "groups in list order, members in order";

    TeamPairings pairings;
    pairings.SetGroups(groups.Indexes());
    EXPECT_EQ(pairings.FreeGroups(), (std::vector<BYTE>{0, 2}));
    EXPECT_EQ(pairings.AddGroup(0, 2), TeamPairings::Add::Added);
    // Group 2 already stands in pairing 0, and a group may be in one pairing at a time.
    EXPECT_EQ(pairings.AddGroup(1, 2), TeamPairings::Add::NotFree);
    EXPECT_EQ(pairings.AddGroup(0, 0), TeamPairings::Add::Added);
    EXPECT_EQ(pairings.AddGroup(3, 5), TeamPairings::Add::NotFree) << "group 5 is not handed over";
    // One pairing: the count in two bytes, then an eleven-byte record of the number of groups and
    // ten slots. The slots hold index plus one in the order added, so 2 and 0 become 3 and 1, and
    // the unused ones are zero.
    EXPECT_EQ(pairings.Encode(), Hex({1, 0, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The last member of C leaves: the group goes, and with it its place in every pairing.
    EXPECT_TRUE(groups.RemoveMember(2, 0x0A0B0C0D));
    EXPECT_FALSE(groups.RemoveMember(2, 0x0A0B0C0D));
    EXPECT_EQ(groups.Indexes(), (std::vector<BYTE>{0}));
    // The pairings take up the change in the groups through this call: index 2 is no longer handed
    // over, so it drops out of pairing 0.
    pairings.SetGroups(groups.Indexes());
    EXPECT_EQ(pairings.GroupsOf(0), (std::vector<BYTE>{0}));
    EXPECT_TRUE(pairings.RemoveGroup(0, 0));
    EXPECT_TRUE(pairings.Pairings().empty()) << "a pairing left empty goes";
    EXPECT_EQ(pairings.Encode(), Hex({0, 0})) << "empty pairings are not counted";

    EXPECT_EQ(GroupLabel(0), "A\xD7\xE9");
    EXPECT_EQ(GroupLabel(25), "Z\xD7\xE9");
    // Pairing labels count from 1. The literal is split so that the digit is not read as part of
    // the hex escape.
    EXPECT_EQ(PairingLabel(0), "\xB6\xD4\xBE\xF6" "1");
}

TEST(ManualRecords, GroupAndPairingLimits)
{
    TeamGroups groups;
    // The remainder spreads the members over all 26 groups, so groups 0 to 10 exist for the
    // pairings below.
    for (DWORD i = 0; i < TeamGroups::kMaxMembers; ++i)
        ASSERT_EQ(groups.AddMember(static_cast<BYTE>(i % 26), 100 + i), TeamGroups::Add::Added);
    EXPECT_EQ(groups.AddMember(0, 9999), TeamGroups::Add::Full);
    // 2 + 5 * 204 = 1,022 bytes.
    EXPECT_EQ(groups.Encode().size(), 2u + 5 * 204);

    TeamPairings pairings;
    pairings.SetGroups(groups.Indexes());
    for (BYTE g = 0; g < TeamPairings::kMaxGroupsPerPairing; ++g)
        ASSERT_EQ(pairings.AddGroup(0, g), TeamPairings::Add::Added);
    EXPECT_EQ(pairings.AddGroup(0, 10), TeamPairings::Add::Full);
    // The refused try left group 10 free, so another pairing can still take it.
    EXPECT_EQ(pairings.AddGroup(1, 10), TeamPairings::Add::Added);
    const ToolBytes body = pairings.Encode();
    ASSERT_EQ(body.size(), 2u + 11 * 2);
    // Byte 2 is the first pairing's number of groups. Its slots are bytes 3 to 12, so byte 12 is
    // the tenth group, index 9 written as 10; the two equal values mean different things.
    EXPECT_EQ(body[2], 10);
    EXPECT_EQ(body[12], 10) << "group J is number 10";
}

TEST(PrivateChat, LengthEntitiesAndPeers)
{
    platform::ManualClock clock;
    using V = PrivateChatRules::Verdict;
    struct Case
    {
        const char* name;
        std::string text;
        BYTE level;
        V verdict;
        std::string sent;
    };
    // Two limits apply: 500 bytes as typed, and a larger one after escaping. Each "<" grows to
    // four bytes, so 127 of them make 508 and pass, while 200 make 800 and fail although the typed
    // text is short enough.
    const Case cases[] = {
        {"plain", "hello", 1, V::Send, "hello"},
        {"500 bytes pass", std::string(500, 'a'), 1, V::Send, std::string(500, 'a')},
        {"501 bytes are too long", std::string(501, 'a'), 1, V::TooLong, ""},
        {"entities", "a<b>c", 1, V::Send, "a&lt;b&gt;c"},
        {"escaped text over the body is too long, not cut", std::string(200, '<'), 1, V::TooLong, ""},
        {"escaped text that fits", std::string(127, '<'), 1, V::Send, [] {
             std::string s;
             for (int i = 0; i < 127; ++i)
                 s += "&lt;";
             return s;
         }()},
        {"empty", "", 1, V::Empty, ""},
        {"guest", "hi", 0, V::Guest, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PrivateChatRules rules(clock); // one window each: no speed limit in the way
        const auto r = rules.Check(c.text, c.level);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.text, c.sent);
    }
    // The entities &lt; and &gt; are turned back, but &amp; is left alone, so "&amp;lt;" does not
    // end up as "<".
    EXPECT_EQ(PrivateChatRules::Unescape("a&lt;b&gt;&amp;lt;"), "a<b>&amp;lt;");
    // With both other arguments 0 the first must be above 10; a 1 in either of them lifts that
    // bound.
    EXPECT_FALSE(PrivateChatRules::MayChatWith(10, 0, 0));
    EXPECT_TRUE(PrivateChatRules::MayChatWith(11, 0, 0));
    EXPECT_TRUE(PrivateChatRules::MayChatWith(1, 1, 0));
    EXPECT_TRUE(PrivateChatRules::MayChatWith(1, 0, 1));
}

TEST(PrivateChat, ThreeLinesPerThreeSecondsPerWindow)
{
    // Time stands still until Advance, so the three lines below all fall on the same instant.
    platform::ManualClock clock;
    using V = PrivateChatRules::Verdict;
    PrivateChatRules a(clock);
    PrivateChatRules b(clock);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.Check("x", 1).verdict, V::Send);
    clock.Advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(a.Check("x", 1).verdict, V::Blocked) << "the fourth within 3 s is refused silently";
    EXPECT_EQ(b.Check("x", 1).verdict, V::Send) << "another window is not affected";
    // The silence runs from the refused line at 2,000 ms to 7,000 ms. At 6,999 ms the first three
    // lines are long out of the 3 s window, so the silence alone refuses, and this refused try
    // does not prolong it.
    clock.Advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(a.Check("x", 1).verdict, V::TooFast);
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(a.Check("x", 1).verdict, V::Send) << "the silence ends after 5 s";
    // Attempts count too: two empty presses and a too long one use the window up.
    PrivateChatRules c(clock);
    EXPECT_EQ(c.Check("", 1).verdict, V::Empty);
    EXPECT_EQ(c.Check("", 1).verdict, V::Empty);
    EXPECT_EQ(c.Check(std::string(501, 'a'), 1).verdict, V::TooLong);
    EXPECT_EQ(c.Check("x", 1).verdict, V::Blocked);
}
