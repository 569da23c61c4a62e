/*
 * Pins the exact bytes of room messages by calling the encoders and decoders directly, with no
 * link or server. Encoders are compared with literal byte lists or sizes, while decoders get
 * hand-built bodies, then shortened or contradictory ones that must be refused or read only as far
 * as they go. Chat and user records also go through both directions. The last tests cover text
 * built for display and the choice of a proxy from a list. No test keeps state for another, so
 * they can run in any order.
 */
#include "room/core/RoomMessages.h"
#include "room/core/tests/RoomFakes.h"

#include <gtest/gtest.h>

using namespace roomtest;

TEST(RoomMessages, LogonRequestBytesInBothForms)
{
    tagRoomStartInfo info = MakeStartInfo();
    // The digits differ so that byte order shows: 0x11223344 must go out as 44 33 22 11.
    info.logonValue = 0x11223344;
    // 0x10005 does not fit 16 bits, so the wire carries only 5, and memberOrder 9 shrinks to the
    // flag 1.
    info.tnId = 0x10005;
    info.memberOrder = 9;
    info.platId = 3;
    const Bytes longForm = EncodeLogon(info);
    ASSERT_EQ(longForm.size(), 52u);
    EXPECT_EQ(LogonSubFor(info), LOGON_SUB_REQUEST_EX);
    EXPECT_EQ(Bytes(longForm.begin(), longForm.begin() + 12), (Bytes{0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&longForm[12])), "token-of-the-account");
    EXPECT_EQ(longForm[44], 0);
    EXPECT_EQ(longForm[45], 0);
    EXPECT_EQ(Bytes(longForm.begin() + 46, longForm.end()), (Bytes{3, 0, 5, 0, 1, 0})) << "platId, tnId low 16 bits, member flag";

    // With platId 2 instead of 3 the two last words go, 52 - 4 = 48 bytes, the word at 46 is zero
    // and the request takes the other sub command. Size and sub command must change together.
    info.platId = 2;
    const Bytes shortForm = EncodeLogon(info);
    EXPECT_EQ(shortForm.size(), 48u);
    EXPECT_EQ(LogonSubFor(info), LOGON_SUB_REQUEST);
    EXPECT_EQ(shortForm[46], 0);
    EXPECT_EQ(shortForm[47], 0);

    // The text starts at 12, so byte 44 is the last of its 33 bytes and must stay zero even when
    // 40 characters are offered.
    CopyField(info.logonText, std::string(40, 'x'));
    EXPECT_EQ(EncodeLogon(info)[44], 0) << "the log-on text always ends inside its 33 bytes";
}

TEST(RoomMessages, SeatRequests)
{
    struct Row
    {
        const char* name;
        bool lookOn;
        std::string password;
        Bytes expected;
    };
    // Table and chair are two little-endian words, then comes a length that counts the terminator:
    // "ab" gives 3. Without a password, sitting sends length 0 and nothing more, while looking on
    // sends length 1 and a lone zero. With a password both requests have the same bytes.
    const Row rows[] = {
        {"sit, no password", false, "", {3, 0, 1, 0, 0}},
        {"look on, no password", true, "", {3, 0, 1, 0, 1, 0}},
        {"sit with password", false, "ab", {3, 0, 1, 0, 3, 'a', 'b', 0}},
        {"look on with password", true, "ab", {3, 0, 1, 0, 3, 'a', 'b', 0}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EncodeSeatRequest(3, 1, row.password, row.lookOn), row.expected);
    }
    const Bytes cut = EncodeSeatRequest(0, 0, std::string(50, 'p'), false);
    EXPECT_EQ(cut[4], 33) << "cut to 32 characters plus the terminator";
    EXPECT_EQ(cut.size(), 5u + 33u);
}

TEST(RoomMessages, ChatRecordRoundTripAndRefusals)
{
    // The first word is the text length with its terminator, 3 for "hi", and the text follows a
    // 16-byte header, 19 bytes in all.
    const Bytes chat = EncodeChat(7, 0, "hi", 0xFF);
    EXPECT_EQ(chat, (Bytes{3, 0, 0, 0, 0xFF, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 'h', 'i', 0}));
    const auto back = DecodeChat(chat.data(), chat.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, "hi");
    EXPECT_EQ(back->sender, 7u);

    EXPECT_EQ(EncodeChat(1, 2, std::string(600, 'a'), 0).size(), 16u + 512u) << "text cut to 511 bytes";

    struct Row
    {
        const char* name;
        Bytes body;
    };
    // The header and a length of 10 make 26 bytes, but this body has 2 + 14 + 11 = 27. The decoder
    // wants an exact match, so a surplus byte is refused just like a missing one.
    Bytes disagree = Body().u16(10).zeros(14).zeros(11);
    const Row refused[] = {
        {"15 bytes", Bytes(15, 0)},
        {"one byte short", Bytes(chat.begin(), chat.end() - 1)},
        {"length word says 10, 27 bytes", disagree},
        {"one byte long", [&] { Bytes b = chat; b.push_back(0); return b; }()},
    };
    for (const Row& row : refused)
    {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(DecodeChat(row.body.data(), row.body.size()));
    }
    const Bytes unterminated = Body().u16(3).u16(0).u32(0).u32(1).u32(0).text("abc");
    const auto text = DecodeChat(unterminated.data(), unterminated.size());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "abc") << "an unterminated text ends with the body";
}

TEST(RoomMessages, OutsideChatBounds)
{
    // name "bob" (n = 3) at 4, text length at n + 8 = 11, text from n + 10 = 13
    const Bytes ok = Body().u16(0).u8(0).u8(3).text("bob").zeros(4).u8(2).u8(0).text("yo");
    const auto chat = DecodeOutsideChat(ok.data(), ok.size());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->text, "yo");
    EXPECT_EQ(chat->name.substr(0, 3), "bob");

    struct Row
    {
        const char* name;
        Bytes body;
    };
    // The last two bodies are exactly 10 bytes, enough to pass the minimum size, so it is the name
    // length of 200 and the text length of 50 that get them refused.
    const Row refused[] = {
        {"under 10 bytes", Bytes(9, 0)},
        {"name runs past the body", Body().u16(0).u8(0).u8(200).zeros(6)},
        {"text runs past the body", Body().u16(0).u8(0).u8(0).zeros(4).u8(50).u8(0)},
    };
    for (const Row& row : refused)
    {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(DecodeOutsideChat(row.body.data(), row.body.size()));
    }
}

TEST(RoomMessages, LogonMessageKeepsOnlyWhatTheBodyHolds)
{
    // Three text lengths and the number fill 8 bytes, then the texts follow back to back. The
    // second is cut to 263 when kept, yet the reader must step over all 300 bytes, or the third
    // would not start at "c".
    const Bytes body = Body().u16(5).u16(300).u16(60000).u16(42).text("hello").text(std::string(300, 'b')).text("c");
    const auto m = DecodeLogonMessage(body.data(), body.size());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->texts[0], "hello");
    EXPECT_EQ(m->texts[1].size(), 263u) << "kept up to 263 bytes";
    EXPECT_EQ(m->texts[2], "c") << "a hostile length reads only the body";
    EXPECT_EQ(m->number, 42);
    EXPECT_FALSE(DecodeLogonMessage(body.data(), 7));
}

TEST(RoomMessages, UserNamesReadOnlyWholeEntries)
{
    // A whole entry is a 4-byte id and a 32-byte name field. The third has only 7 bytes, so two
    // names come back, whatever the leading 5 says.
    Body b;
    b.u16(5);
    for (DWORD id : {1u, 2u})
        b.u32(id).text("name").zeros(28);
    b.u32(3).text("cut");
    const auto names = DecodeUserNames(b.bytes.data(), b.bytes.size());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].first, 2u);
    EXPECT_EQ(names[1].second, "name");
}

TEST(RoomMessages, UserRecordRoundTripAndHiddenForm)
{
    tagUserData u = MakeUser(42, "alice", 3, 1, USER_SEATED);
    u.serverDword8 = 0xAA;
    u.serverDword12 = 0xBB;
    u.score = -5;
    u.wins = 4;
    CopyField(u.city, "a-very-long-city-name");
    const Bytes wire = EncodeUserCome(u);
    tagUserData back{};
    ASSERT_TRUE(DecodeUserCome(wire.data(), wire.size(), false, "x", back));
    EXPECT_EQ(back.userId, 42u);
    EXPECT_EQ(back.serverDword8, 0xAAu) << "the two DWORDs change places on the wire and back";
    EXPECT_EQ(back.serverDword12, 0xBBu);
    EXPECT_EQ(back.score, -5);
    EXPECT_EQ(back.table, 3);
    EXPECT_STREQ(back.nickname, "alice");
    EXPECT_STREQ(back.city, "a-very-long-c") << "texts end inside their fields";

    // The same bytes are read in hidden form: the given name replaces the nickname and the score
    // and wins are cleared, but the seat stays.
    tagUserData hidden{};
    ASSERT_TRUE(DecodeUserCome(wire.data(), wire.size(), true, "anon", hidden));
    EXPECT_STREQ(hidden.nickname, "anon");
    EXPECT_EQ(hidden.score, 0);
    EXPECT_EQ(hidden.wins, 0u);
    EXPECT_EQ(hidden.chair, 1);

    // The fixed part is 104 bytes and must be complete, whereas the run behind it may be cut
    // without the record being refused.
    EXPECT_FALSE(DecodeUserCome(wire.data(), 103, false, "x", back)) << "one byte short of the fixed part";
    const Bytes cutRun(wire.begin(), wire.end() - 2);
    ASSERT_TRUE(DecodeUserCome(cutRun.data(), cutRun.size(), false, "x", back));
    EXPECT_EQ(back.userId, 42u) << "a descriptor run cut short keeps the fixed fields";
}

// Builds a packed system message with the text area at `offset`.
static Bytes Packed(WORD type, BYTE routing, DWORD end, DWORD show, std::string title, std::string message, BYTE off1 = 36,
                    WORD off2 = 0)
{
    // These fields add up to 36 bytes, the default `off1`, so by default the text follows them
    // directly.
    Body b;
    b.u8(off1).u16(type).u16(off2).u8(routing).u8(0).u32(end).u32(show).u8(0).u8(12).u32(0x123456);
    b.u8(static_cast<std::uint8_t>(title.size())).u16(static_cast<WORD>(message.size())).u16(1).u16(2).u8(3).u8(0).u32(77).u16(5);
    // The sum is made in int, so 255 + 65535 gives 65790 without wrapping. Offsets up to 36 add no
    // padding.
    b.zeros(off1 + off2 > 36 ? off1 + off2 - 36 : 0);
    b.text(title).text(message);
    return b;
}

TEST(RoomMessages, PackedSystemMessage)
{
    const Bytes plain = Packed(101, 1, 0, 1, "", "msg");
    auto m = DecodePackedSystemMessage(plain.data(), plain.size());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, G("信息提示")) << "no title: the default";
    EXPECT_EQ(m->message, "msg");
    EXPECT_EQ(m->button1, G("确定"));
    EXPECT_EQ(m->button2, G("取消"));
    EXPECT_EQ(m->item, 77u);
    EXPECT_EQ(m->dialogKind, 3);

    const Bytes hostile = Packed(101, 1, 0, 1, "t", "message", 255, 0xFFFF);
    // Only 40 bytes are declared although the buffer is far longer, so the offset of 65790 lies
    // outside the body the decoder may read.
    m = DecodePackedSystemMessage(hostile.data(), 40);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->message.empty()) << "a text offset past the body reads nothing";

    // Decodes the plain message afresh, because `m` now holds the result of the cut one.
    const Bytes record = BuildMessageDialog(*DecodePackedSystemMessage(plain.data(), plain.size()));
    ASSERT_EQ(record.size(), 1876u);
    EXPECT_EQ(record[8], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[42])), "msg");
    EXPECT_EQ(record[844], 1);
    EXPECT_EQ(record[848], 2);
}

TEST(RoomMessages, BulletinEscapesTheText)
{
    // The expected text has `&quot;` and not `&amp;quot;`, so an ampersand produced by escaping
    // must not be escaped again.
    EXPECT_EQ(BuildBulletin(12, 255, 1, "a\"b<c>&", 4),
              "<bulletin> <room ver=\"1\" delay=\"30\"> <msg font=\"12\" color=\"255\" event=\"0\" iconid=\"1\" "
              "text=\"a&quot;b&lt;c&gt;&amp;\" urlid=\"4\"/> </room> </bulletin>");
}

TEST(RoomMessages, DesktopProxyList)
{
    struct Row
    {
        const char* list;
        int result;
        const char* host;
        WORD port;
    };
    // A bare entry serves the asked scheme, and hosts come back in upper case. In the second row
    // the http entry is followed by another one and is chosen; in the third it ends the list and
    // the result is -1.
    const Row rows[] = {
        {"proxy.lan:8080", 3, "PROXY.LAN", 8080},
        {"ftp=f:21 http=h.lan:3128 https=s:443", 3, "H.LAN", 3128},
        {"ftp=f:21 http=h.lan:3128", -1, "", 0},
        {"", -1, "", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.list);
        const ProxyChoice c = ParseProxyList(row.list, "http");
        EXPECT_EQ(c.result, row.result);
        // Host and port are compared only for result 3, so the blanks in the -1 rows are
        // placeholders that nothing checks.
        if (row.result == 3)
        {
            EXPECT_EQ(c.host, row.host);
            EXPECT_EQ(c.port, row.port);
        }
    }
}
