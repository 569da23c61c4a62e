// The room's user messages that the room shows or hands on: prop results and confirmations,
// the magic list over several stays, user-list columns, titles, awards, rank details, refused
// requests and look-on requests.
#include "room/core/tests/RoomFakes.h"

#include <gtest/gtest.h>

using namespace roomtest;
using namespace std::chrono_literals;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// USER_SUB_MAGIC_LIST with one item per id, each with the text "name".
Bytes MagicList(const std::vector<DWORD>& ids, WORD textLength = 4)
{
    // The packet is an 8-byte head with the item count at offset 4, then 24 fixed bytes and the
    // text per item, so two items with the default length make 8 + 2 x 28 = 64 bytes. The text is
    // the letter n repeated textLength times, which lets a test pick a length at or past the
    // limit.
    Body b;
    b.u32(0).u16(static_cast<WORD>(ids.size())).u16(0);
    for (DWORD id : ids)
        b.u32(id).u32(0).u32(1).u32(2).u16(3).u16(textLength).u32(0).text(std::string(textLength, 'n'));
    return b;
}

// Keeps the list's own order and would show a repeated id twice, so one comparison checks content,
// order and duplicates together.
std::vector<DWORD> MagicIds(CoreFixture& f)
{
    std::vector<DWORD> ids;
    for (const MagicRecord& m : f.core.Users().GetMagicList())
        ids.push_back(m.id);
    return ids;
}

} // namespace

// Walks a table of prop and result pairs, each with a fresh fixture so that no answer or log entry
// carries over, then checks that the record must be exactly 12 bytes long.
TEST(UserMessages, PropResults)
{
    struct Row
    {
        DWORD prop;
        DWORD result;
        bool running;
        int answer;
        const char* host; // the transcript, in UTF-8
        // Entries read "ipc main/sub size"; the 12 is the whole record, three 32-bit values.
        std::vector<std::string> channel;
        std::vector<std::string> lobby;
    };
    // Result 0 offers a purchase, and a yes opens page 11 in the lobby while a no opens nothing.
    // Only prop 301 with a running game goes to that game instead, without a question; prop 302 is
    // still asked by the room while a game runs. Results 1 and 2 show a notice chosen by the prop,
    // or nothing where the prop has no text, such as prop 4 with result 1. Result 3 opens the prop
    // page with the record's first two values, and result 4 is accepted silently.
    const Row rows[] = {
        {301, 0, true, kAnswerYes, "", {"ipc 3/40 12"}, {}},
        {301, 0, false, kAnswerYes, "ask 温馨提示|对不起，您的复活券道具数量不足,是否去商城购买一些？\n", {}, {"open 11 "}},
        {303, 0, false, kAnswerNo, "ask 温馨提示|您的旁观券不够，是否购买？\n", {}, {}},
        {302, 0, true, kAnswerNo, "ask 温馨提示|您的补血券不够，是否购买？\n", {}, {}},
        {4, 0, false, kAnswerYes, "ask 温馨提示|亲爱的玩家，您没有可使用的烟花，是否确定购买一个进行使用？\n", {}, {"open 11 "}},
        {301, 1, false, 0, "notice 温馨提示|亲爱的玩家，晋级赛阶段不能使用复活券，请购买补血券使用。\n", {}, {}},
        {302, 1, false, 0, "notice 温馨提示|对不起，您已达到补血券使用上限，不能再使用此道具。\n", {}, {}},
        {303, 1, false, 0, "notice 温馨提示|游戏不可以旁观\n", {}, {}},
        {4, 1, false, 0, "", {}, {}},
        {5, 2, false, 0, "notice 温馨提示|“双倍积分(2小时)”道具使用成功！\n", {}, {}},
        {301, 2, false, 0, "notice 温馨提示|您成功使用了复活券，land比赛记录已为初始值。\n", {}, {}},
        {302, 2, false, 0, "notice 温馨提示|补血券使用成功，本次您增加了XXX点积分。\n", {}, {}},
        {303, 2, false, 0, "", {}, {}},
        {9, 3, false, 0, "proppage 77,9\n", {}, {}},
        {9, 4, false, 0, "", {}, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.prop) + " result " + std::to_string(row.result));
        CoreFixture f;
        f.LogOn();
        // Cleared after the logon so that the log compared below holds only what the prop result
        // caused.
        f.lobby.log.clear();
        f.channel.running = row.running;
        // Queued before the delivery because the question is asked inside Deliver. Rows that ask
        // nothing simply leave their answer unused.
        f.host.answers.push_back(row.answer);
        EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_PROP_RESULT, Body().u32(77).u32(row.prop).u32(row.result)));
        EXPECT_EQ(f.host.Take(), row.host);
        EXPECT_EQ(f.channel.log, row.channel);
        EXPECT_EQ(f.lobby.log, row.lobby);
    }
    CoreFixture f;
    f.LogOn();
    // Empty, one byte short and one byte too long: the size has to match exactly, so trailing
    // bytes are refused as well.
    for (std::size_t size : {0u, 11u, 13u})
        EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_PROP_RESULT, Bytes(size, 0))) << size << " bytes";
    EXPECT_EQ(f.host.Take(), "");
}

// Takes the confirmation through its cases in one stay: handed to a running game, asked with the
// server's text, asked with the built-in text for prop 301, nothing to ask, and malformed. The
// count of use-prop packets stays at 1 from the first yes to the end.
TEST(UserMessages, PropConfirmations)
{
    CoreFixture f;
    f.LogOn();
    // A record is the prop id, one length byte and the text, so an empty text gives the 5 bytes
    // seen in the channel log below.
    auto confirm = [](DWORD prop, const std::string& text) { return Body().u32(prop).u8(static_cast<BYTE>(text.size())).text(text); };

    f.channel.running = true;
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_PROP_CONFIRM, confirm(301, "")));
    EXPECT_EQ(f.channel.log, (std::vector<std::string>{"ipc 3/41 5"})) << "a running game gets the record unchanged";
    EXPECT_EQ(f.host.Take(), "");
    f.channel.running = false;

    f.host.answers = {kAnswerYes};
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_PROP_CONFIRM, confirm(5, G("确定使用？"))));
    EXPECT_EQ(f.host.Take(), "ask 温馨提示|确定使用？\n");
    ASSERT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_USE_PROP), 1u);
    // The request carries the player's own user id, 7, and then the prop id, 5, both as 32-bit
    // little-endian values.
    EXPECT_EQ(f.socket.Last(ROOM_MAIN_USER, USER_SUB_USE_PROP)->body, (Bytes{7, 0, 0, 0, 5, 0, 0, 0}));

    f.host.answers = {kAnswerNo};
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_PROP_CONFIRM, confirm(301, "")));
    EXPECT_EQ(f.host.Take(), "ask 温馨提示|您此刻的胜率在此阶段比赛中处于较低的级别，是否需要使用复活券？\n");
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_PROP_CONFIRM, confirm(5, "")));
    EXPECT_EQ(f.host.Take(), "") << "no text and not the revive ticket: nothing to ask";
    EXPECT_EQ(f.socket.Count(ROOM_MAIN_USER, USER_SUB_USE_PROP), 1u) << "a no uses nothing";

    // The first record promises 4 text bytes and holds 3; the next one ends before its length
    // byte. Both are refused before any question is asked.
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_PROP_CONFIRM, Body().u32(5).u8(4).text("abc")));
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_PROP_CONFIRM, Body().u32(5)));
    EXPECT_EQ(f.host.Take(), "");
}

// The list is not emptied by a new packet, but every stay in the room starts it empty: after
// leaving, and after a link that ended without leaving.
TEST(UserMessages, MagicListStartsEveryStayEmpty)
{
    CoreFixture f;
    for (int stay = 0; stay < 5; ++stay)
    {
        SCOPED_TRACE("stay " + std::to_string(stay));
        f.LogOn();
        ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, MagicList({1, 2})));
        // The second packet adds to the first, so the ids of both are expected, in the order they
        // came.
        ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, MagicList({3})));
        EXPECT_EQ(MagicIds(f), (std::vector<DWORD>{1, 2, 3}));
        // Even stays end by leaving and odd ones by a closed link, so the same fixture goes
        // through both endings and logs on again after each.
        if (stay % 2 == 0)
        {
            f.core.Data().LeaveRoom(false);
            EXPECT_TRUE(f.core.Users().GetMagicList().empty()) << "leaving drops the list";
        }
        else
            (void)f.socket.Close(true);
        // Runs whatever the end of the stay posted before the next logon begins, so that old work
        // cannot run in the new stay.
        f.ui.RunPending();
    }
    const MagicRecord& m = f.core.Users().GetMagicList().front();
    EXPECT_EQ(m.valueA, 1u);
    EXPECT_EQ(m.valueB, 2u);
    EXPECT_EQ(m.valueC, 3);
    EXPECT_STREQ(m.text, "nnnn");
}

// A list that comes while a game runs reaches it at once (a face bought during the game becomes
// usable there): the whole list kept, as the game reads it. Without a game it only waits for the
// state the game gets when it connects.
TEST(UserMessages, MagicListReachesARunningGameAtOnce)
{
    CoreFixture f;
    f.LogOn();
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, MagicList({201})));
    EXPECT_TRUE(f.channel.log.empty());
    f.channel.running = true;
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, MagicList({202})));
    // The size covers both faces, 2 x 56 = 112 bytes, although the packet brought only the second
    // one.
    EXPECT_EQ(f.channel.log, (std::vector<std::string>{"ipc 3/6 112"}));
    // The channel log shows only the command and the size, so the content is checked by encoding
    // the kept list here. Ids below 256 let a single byte identify a record.
    const Bytes records = EncodeMagicRecords(f.core.Users().GetMagicList());
    ASSERT_EQ(records.size(), 2 * kMagicRecordSize);
    EXPECT_EQ(records[56], 202) << "the second record is the new face";
    EXPECT_EQ(records[56 + 8], 1) << "its usable-until value, low half";
    EXPECT_EQ(records[56 + 12], 2) << "and high half";
}

// Each purchase sends the face's entry again: it replaces the face's record, so that after many
// purchases in one stay a face bought for the first time still reaches the list.
TEST(UserMessages, MagicListKeepsOneRecordAFace)
{
    CoreFixture f;
    f.LogOn();
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, MagicList({201, 202, 203})));
    // More purchases than the list has room for: if each one added a record, the list would be
    // full and face 210 could no longer get in.
    for (DWORD i = 0; i < kMaxMagicRecords + 5; ++i)
    {
        Body b;
        b.u32(0).u16(1).u16(0).u32(202).u32(0).u32(1000 + i).u32(0).u16(1).u16(4).u32(0).text("face");
        ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, b));
    }
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, MagicList({210})));
    EXPECT_EQ(MagicIds(f), (std::vector<DWORD>{201, 202, 203, 210})) << "a new face after many purchases is listed";
    // Face 202 keeps its place at index 1 when its record is replaced. The loop's last i is
    // kMaxMagicRecords + 4, which gives the value expected next.
    const MagicRecord& again = f.core.Users().GetMagicList()[1];
    EXPECT_EQ(again.valueA, 1000u + kMaxMagicRecords + 4) << "the last entry of a face counts";
    EXPECT_STREQ(again.text, "face");
}

// Covers the limits of the list and of one packet. A list that is too long is still accepted and
// only its surplus is dropped, while a malformed item makes the packet fail but leaves the items
// before it in place.
TEST(UserMessages, MagicListBoundsAndRefusals)
{
    CoreFixture f;
    f.LogOn();
    std::vector<DWORD> many(kMaxMagicRecords + 20);
    // Ids count up from 1, so the id of the last record kept equals the number of records.
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<DWORD>(i + 1);
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, MagicList(many)));
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, MagicList({999})));
    ASSERT_EQ(f.core.Users().GetMagicList().size(), kMaxMagicRecords) << "no more than one channel packet holds";
    EXPECT_EQ(f.core.Users().GetMagicList().back().id, kMaxMagicRecords) << "the first ones are kept";

    CoreFixture g;
    g.LogOn();
    Bytes list = MagicList({1, 2, 3});
    // The third item now has 2 of its 4 text bytes. The packet is refused, yet items 1 and 2 have
    // already been stored.
    list.resize(list.size() - 2);
    EXPECT_FALSE(g.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, list)) << "the last item runs past the body";
    // 32 is the longest text taken and 33 the first refused. The 32 letters must read back as a
    // terminated string, so the record's text field needs room for one byte more.
    Bytes longText = MagicList({4}, 32);
    const Bytes tooLong = MagicList({5}, 33);
    EXPECT_TRUE(g.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, longText));
    EXPECT_FALSE(g.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, tooLong)) << "texts of more than 32 bytes";
    // One byte less than the 8-byte head, so there is no complete head to read a count from.
    EXPECT_FALSE(g.socket.Deliver(ROOM_MAIN_USER, USER_SUB_MAGIC_LIST, Bytes(7, 0)));
    EXPECT_EQ(MagicIds(g), (std::vector<DWORD>{1, 2, 4})) << "items before an error stay";
    EXPECT_EQ(std::string(g.core.Users().GetMagicList().back().text), std::string(32, 'n'));
}

// Checks three things that change the user list display: the columns sent by the server, a user's
// title and a user's second name. Each accepted change makes one "list" entry in the host
// transcript, and refused or ignored input makes none.
TEST(UserMessages, ColumnsTitlesAndNames)
{
    CoreFixture f;
    f.LogOn();
    // Each column takes 20 bytes: width, column id and a 16-byte title field, here 5 letters and
    // 11 zeros. Three columns make 2 + 3 x 20 = 62 bytes, and `extra` adds bytes that the count
    // does not explain.
    auto columns = [](WORD count, std::size_t extra = 0)
    {
        Body b;
        b.u16(count);
        for (WORD i = 0; i < count; ++i)
            b.u16(static_cast<WORD>(40 + i)).u16(static_cast<WORD>(100 + i)).text("title").zeros(11);
        return b.zeros(extra);
    };
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_COLUMNS, columns(3)));
    EXPECT_EQ(f.host.Take(), "list 0,0\n");
    const auto& list = f.core.Users().GetColumnList();
    // Two fixed columns, ids 11 and 10, stand in front of the three from the server. The last
    // entry is therefore the server's third column, with width 40 + 2 = 42.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].columnId, 11);
    EXPECT_EQ(list[1].columnId, 10);
    EXPECT_EQ(list[0].width, 30);
    EXPECT_EQ(list[2].columnId, 100);
    EXPECT_EQ(list[4].width, 42);
    EXPECT_STREQ(list[4].title, "title");
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_COLUMNS, columns(3, 1))) << "2 + 20 x count + 1";
    EXPECT_FALSE(f.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_COLUMNS, Bytes{1}));
    EXPECT_EQ(f.core.Users().GetColumnList().size(), 5u) << "a refused list changes nothing";
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_CONFIG, CONFIG_SUB_COLUMNS, columns(40)));
    EXPECT_EQ(f.core.Users().GetColumnList().size(), 34u) << "the two fixed ones and the first 32";
    f.host.log.clear();

    ASSERT_TRUE(f.AddUser(MakeUser(8, "bob")));
    f.host.log.clear();
    // The length byte says 5, which is past the end of the text, so the title takes just the bytes
    // that are there.
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_USER_TITLE, Body().u32(8).u8(3).u8(5).text(G("冠军"))));
    EXPECT_EQ(f.host.Take(), "list 3,8\n");
    EXPECT_EQ(f.User(8)->GetUserData()->titleKind, 3);
    EXPECT_EQ(std::string(f.User(8)->GetUserData()->title), G("冠军")) << "only what the record holds";
    // Unlike a malformed column list, these count as handled: Deliver returns true and the record
    // is dropped without a trace.
    for (const Bytes& ignored : {Bytes(Body().u32(9).u8(1).u8(1).text("x")), Bytes(Body().u32(0).u8(1).u8(1).text("x")), Bytes{8, 0}})
        EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_USER_TITLE, ignored));
    EXPECT_EQ(f.host.Take(), "") << "unknown users, user 0 and short records change nothing";

    f.core.Users().SetUserName(8, "second");
    f.core.Users().SetUserName(99, "nobody");
    EXPECT_EQ(f.host.Take(), "list 5,8\n");
    EXPECT_STREQ(f.User(8)->GetSecondName(), "second");
}

// Hands award records straight to OnAward and checks where each flag sends the text: to the
// running game, the lobby, the chat or a notice. A record counts as handled even when its flags
// lead nowhere at the moment.
TEST(UserMessages, Awards)
{
    struct Row
    {
        BYTE kind;
        BYTE flags;
        bool running;
        bool handled;
        const char* host;
        std::vector<std::string> channel;
        std::vector<std::string> lobby;
    };
    // Font 12, colour 255 and urlid 6 are fields of the award built below. The text is escaped
    // here because it goes into markup; chat and notice show the same a&b as it came.
    const std::string bulletin = "bulletin <bulletin> <room ver=\"1\" delay=\"30\"> <msg font=\"12\" color=\"255\" event=\"0\" "
                                 "iconid=\"%d\" text=\"a&amp;b\" urlid=\"6\"/> </room> </bulletin>";
    auto withIcon = [&](int icon) { return bulletin.substr(0, bulletin.find("%d")) + std::to_string(icon) + bulletin.substr(bulletin.find("%d") + 2); };
    // Flag 0x04 gives the lobby bulletin, with icon 1 for kind 1 and icon 0 for kind 2; 0x02 gives
    // the chat line and 0x01 the notice. Flags combine: 0x13 is 0x10 + 0x02 + 0x01, and with a
    // running game it gives the chat line, then the notice, and the packet to the game.
    const Row rows[] = {
        {0, 0x08, true, true, "", {"ipc 3/107 15"}, {}},
        {0, 0x20, false, true, "", {}, {}},
        {1, 0x04, false, true, "", {}, {withIcon(1)}},
        {2, 0x04, false, true, "", {}, {withIcon(0)}},
        {0, 0x02, false, true, "chat 1 >: a&b\n", {}, {}},
        {0, 0x01, false, true, "notice 信息提示|a&b\n", {}, {}},
        {0, 0x13, true, true, "chat 1 >: a&b\nnotice 信息提示|a&b\n", {"ipc 3/107 15"}, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("flags " + std::to_string(row.flags));
        CoreFixture f;
        f.LogOn();
        f.lobby.log.clear();
        f.channel.running = row.running;
        // A 12-byte head and 3 text bytes make the 15 bytes that the channel rows expect.
        const Bytes award = Body().u8(row.kind).u8(row.flags).u16(12).u32(255).u16(6).u16(3).text("a&b");
        EXPECT_EQ(f.core.Users().OnAward(award.data(), award.size()), row.handled);
        EXPECT_EQ(f.host.Take(), row.host);
        EXPECT_EQ(f.channel.log, row.channel);
        EXPECT_EQ(f.lobby.log, row.lobby);
    }
    CoreFixture f;
    f.LogOn();
    const Bytes longer = Body().u8(0).u8(0x01).u16(12).u32(255).u16(6).u16(600).text("cut here");
    EXPECT_TRUE(f.core.Users().OnAward(longer.data(), longer.size()));
    EXPECT_EQ(f.host.Take(), "notice 信息提示|cut here\n") << "a size past the record takes what it holds";
    // One byte less than the head, which is refused, whereas a text length that is too large is
    // only cut to what is there.
    const Bytes shortRecord(11, 0);
    EXPECT_FALSE(f.core.Users().OnAward(shortRecord.data(), shortRecord.size()));
}

// Each item is kept in a fixed 37-byte block, cut to the length it states itself and filled up
// with zeros. The three items cover a length within the block, one beyond it and an item too short
// to state one.
TEST(UserMessages, RankDetails)
{
    CoreFixture f;
    f.LogOn();
    auto item = [](std::size_t length, BYTE at20)
    {
        // The filler is not zero, so bytes copied from the item can be told from the zero padding
        // behind them.
        Bytes bytes(length, 0xAA);
        if (length > 20)
            bytes[20] = at20;
        return bytes;
    };
    const Bytes items[] = {item(32, 10), item(40, 30), item(8, 0)};
    // Worked out: 19 + 10 = 29 for the first, 19 + 30 = 49 cut to 37 for the second, and all 8
    // bytes of the third, which has no byte 20.
    const std::size_t kept[] = {29, 37, 8}; // 19 + the item's byte 20, at most 37; a short item whole
    Body detail;
    detail.u8(1).u16(3);
    for (const Bytes& i : items)
        detail.u16(static_cast<WORD>(i.size())).text(std::string(i.begin(), i.end()));
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_RANK_DETAIL, detail));
    const auto& list = f.core.Users().GetRankDetail();
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        Bytes expected(37, 0);
        std::copy_n(items[i].begin(), kept[i], expected.begin());
        EXPECT_EQ(list[i], expected) << "item " << i;
    }
    Bytes overrun = detail;
    // The last item now promises 8 bytes and has 7. The packet still counts as handled, but the
    // two complete items before it go too, unlike the magic list, which keeps them.
    overrun.resize(overrun.size() - 1);
    EXPECT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_RANK_DETAIL, overrun));
    EXPECT_TRUE(f.core.Users().GetRankDetail().empty()) << "an item past the record empties the list";
}

// A refusal gives up the player's own seat at once, without waiting for a status packet from the
// server, and then shows the server's text.
TEST(UserMessages, RequestRefusedFreesTheOwnSeat)
{
    CoreFixture f;
    f.LogOn(3, 3);
    // User 7 is the player himself, seated at table 1, chair 2, the seat that has to be free
    // afterwards.
    ASSERT_TRUE(f.Status(7, 1, 2, USER_SEATED));
    f.host.log.clear();
    // The text ends at its zero byte, so "junk" must not appear in the notice.
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_REQUEST_FAILED, Body().text(G("位置已满")).u8(0).text("junk")));
    f.ui.RunPending();
    EXPECT_EQ(f.host.Take(), "seat 1,2\nnotice 信息提示|位置已满\nseatnotice 2\n");
    // Both directions are checked, seat to user and user to seat, since a seat cleared in only one
    // of them would leave the tables inconsistent.
    EXPECT_EQ(f.core.Tables().GetSeatUser(1, 2), nullptr);
    EXPECT_FALSE(f.core.Tables().FindUserSeat(7, nullptr, nullptr, nullptr));

    // Without a seat only the notice; a text without its end is taken to the record's end.
    ASSERT_TRUE(f.socket.Deliver(ROOM_MAIN_USER, USER_SUB_REQUEST_FAILED, Body().text("busy")));
    f.ui.RunPending();
    EXPECT_EQ(f.host.Take(), "notice 信息提示|busy\nseatnotice 2\n");
}

// Runs RequestLookOn for table 1, chair 2 under one changed condition per row. A refusal either
// returns its reason in `text` for the caller to show, or leaves `text` empty because the player
// has already seen a notice or has declined himself.
TEST(UserMessages, LookOnRequests)
{
    struct Row
    {
        const char* name;
        DWORD options;
        bool playing;
        bool locked;
        bool passwordOk;
        BYTE ownStatus;
        BYTE memberLevel;
        BYTE operatorFlag;
        int answer;
        bool sendOk;
        bool result;
        const char* text;
        const char* host;
        // Table and chair as 16-bit values, then the password's length with its terminator, and
        // the password. No password is {1, 0, 2, 0, 1, 0}, and "pw" gives length 3.
        Bytes sent; // the look-on body; empty: none sent
    };
    // In a room with ROOM_OPTION_SETTINGS_LOCKED, member level 0 is turned away with a notice, and
    // other players are asked whether to spend a ticket. A set operator flag skips that question.
    const Row rows[] = {
        {"a table that plays", 0, true, false, true, USER_FREE, 1, 0, 0, true, true, "", "", {1, 0, 2, 0, 1, 0}},
        {"a table that waits", 0, false, false, true, USER_FREE, 1, 0, 0, true, false, "游戏还没开始，不能进行旁观 ！", "", {}},
        {"the player plays", 0, true, false, true, USER_PLAYING, 1, 0, 0, true, false, "你正在游戏中，暂时不能旁观，请先结束游戏！", "", {}},
        {"a locked table", 0, true, true, true, USER_FREE, 1, 0, 0, true, true, "", "password\n", {1, 0, 2, 0, 3, 'p', 'w', 0}},
        {"a locked table, cancelled", 0, true, true, false, USER_FREE, 1, 0, 0, true, false, "", "password\n", {}},
        {"ticket room, guest", ROOM_OPTION_SETTINGS_LOCKED, true, false, true, USER_FREE, 0, 0, 0, true, false, "",
         "notice 提示|您好，游客不能使用道具！\n", {}},
        {"ticket room, no", ROOM_OPTION_SETTINGS_LOCKED, true, false, true, USER_FREE, 1, 0, kAnswerNo, true, false, "",
         "ask 温馨提示|进入本桌旁观需要消耗一张旁观券，是否继续\n", {}},
        {"ticket room, yes", ROOM_OPTION_SETTINGS_LOCKED, true, false, true, USER_FREE, 1, 0, kAnswerYes, true, true, "",
         "ask 温馨提示|进入本桌旁观需要消耗一张旁观券，是否继续\n", {1, 0, 2, 0, 1, 0}},
        {"ticket room, operator", ROOM_OPTION_SETTINGS_LOCKED, true, false, true, USER_FREE, 1, 1, 0, true, true, "", "", {1, 0, 2, 0, 1, 0}},
        {"the link fails", 0, true, false, true, USER_FREE, 1, 0, 0, false, false,
         "由于网络不稳定导致旁观操作失败，请重新进入游戏房间再执行操作！", "", {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CoreFixture f;
        f.LogOn(3, 3, row.options);
        ASSERT_TRUE(f.core.Tables().SetTablePlaying(1, row.playing));
        ASSERT_TRUE(f.core.Tables().SetTableLocked(1, row.locked));
        tagUserData& me = *f.User(7)->GetUserData();
        me.status = row.ownStatus;
        me.memberLevel = row.memberLevel;
        me.operatorFlag = row.operatorFlag;
        f.host.passwordOk = row.passwordOk;
        f.host.typedPassword = "pw";
        f.host.answers = {row.answer};
        // Set after the logon, so that in the failing row only the look-on request meets the
        // broken link.
        f.socket.sendResult = row.sendOk;
        // Starts with old content, so the comparison also proves that the call empties the text
        // when it has no reason to report.
        std::string text = "left over";
        EXPECT_EQ(f.core.Users().RequestLookOn(1, 2, text), row.result);
        EXPECT_EQ(U(text), row.text);
        EXPECT_EQ(f.host.Take(), row.host);
        const SentPacket* sent = f.socket.Last(ROOM_MAIN_USER, USER_SUB_LOOK_ON);
        // No look-on packet on record compares as an empty body, which is what the refused rows
        // and the failed send expect.
        EXPECT_EQ(sent ? sent->body : Bytes{}, row.sent);
    }
}
