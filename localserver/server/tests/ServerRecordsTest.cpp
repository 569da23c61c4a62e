// Exact bytes of the server's record encoders, and the decoders' size rules.
#include "localserver/server/ServerRecords.h"

#include "room/core/RoomMessages.h"
#include "room/userdata/UserData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace localserver;

// Each encoder runs once while the table is built, and the loop then compares whole byte vectors,
// so a wrong length fails as well as a wrong byte. Numbers are little-endian.
TEST(ServerRecords, EncodersWriteTheExactBytes)
{
    // The values are chosen to expose layout mistakes. The four bytes of userId all differ, so a
    // swapped order shows, and beans of -2 must come out as 0xFE and seven 0xFF, which proves a
    // signed field of eight bytes.
    tagUserData user{};
    user.userId = 0x01020304;
    user.beans = -2;
    user.score = 0x0102;
    user.wins = 3;
    user.losses = 4;
    user.draws = 5;
    user.flights = 6;
    user.scoreDword9 = 7;
    // Some sizes worked out: one column takes 22 bytes, a count of 2 and then 2 for the width, 2
    // for the kind and 16 for the padded title. The system message gives length 3 for "hi" because
    // the terminator is counted. Table 258 is 0x0102 and is written as 2, 1.
    const struct
    {
        const char* name;
        Bytes actual;
        Bytes expected;
    } cases[] = {
        {"server configuration",
         EncodeServerConfig(20, 3, 0x1000, 0x48, 9),
         {0, 0, 20, 0, 3, 0, 0, 0x10, 0, 0, 0, 0, 0x48, 0, 9, 0}},
        {"room options", EncodeRoomOptions(0x12), {0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"columns", EncodeColumns({{60, 3, "ab"}}), {1, 0, 60, 0, 3, 0, 'a', 'b', 0, 0, 0,
                                                     0, 0, 0,  0, 0, 0, 0,   0,   0, 0, 0}},
        {"table list", EncodeTableStatusList({{false, true}, {true, false}}), {2, 0, 0, 1, 1, 0}},
        {"table status", EncodeTableStatus(258, false, true), {2, 1, 0, 1}},
        {"user status", EncodeUserStatus(0x01020304, 1, 2, 5), {4, 3, 2, 1, 1, 0, 2, 0, 5, 0, 0, 0}},
        {"user score",
         EncodeUserScore(user),
         {4, 3, 2, 1, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 1, 0, 0, 0, 0, 0, 0,
          3, 0, 0, 0, 4, 0, 0, 0, 5,    0,    0,    0,    6,    0,    0,    0,    7, 0, 0, 0, 0, 0, 0, 0}},
        {"refusal text", EncodeText("no"), {'n', 'o', 0}},
        {"log-on failure", EncodeLogonFailure(1, "x"), {1, 0, 0, 0, 'x', 0}},
        {"system message", EncodeSystemMessage(0x1002, "hi"), {2, 0x10, 3, 0, 'h', 'i', 0}},
        {"system line", EncodeSystemLine("hi"), {0, 0, 0, 0, 0, 0, 'h', 'i', 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    // 4 for the id, 4 zero bytes, 8 for beans, 8 for score, five counters of 4 and 4 zero bytes at
    // the end.
    EXPECT_EQ(EncodeUserScore(user).size(), 48u);
}

TEST(ServerRecords, DecodersKeepToTheirSizes)
{
    room::tagRoomStartInfo info;
    info.userId = 77;
    info.logonValue = 5;
    info.platId = 3;
    Bytes logon = room::EncodeLogon(info);
    // The field covers offsets 12 to 44 of the 52 bytes. With no zero in it, a decoder that looked
    // for a terminator would read on into the bytes behind it.
    std::memset(logon.data() + 12, 'a', 33); // a text without a terminator inside its field
    ASSERT_EQ(logon.size(), 52u);
    const auto request = DecodeLogonRequest(7, logon.data(), logon.size());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->userId, 77u);
    EXPECT_EQ(request->logonValue, 5u);
    EXPECT_EQ(request->platId, 3);
    EXPECT_EQ(request->logonText, std::string(33, 'a')) << "the text stays inside its field";
    EXPECT_FALSE(DecodeLogonRequest(2, logon.data(), logon.size())) << "52 bytes under the short sub";
    EXPECT_FALSE(DecodeLogonRequest(7, logon.data(), 51));
    // The size that sub 7 accepts does not help a sub the decoder does not take.
    EXPECT_FALSE(DecodeLogonRequest(9, logon.data(), logon.size()));

    const Bytes sit = room::EncodeSeatRequest(3, 1, "pw", false);
    const auto seat = DecodeSeatRequest(sit.data(), sit.size());
    ASSERT_TRUE(seat);
    EXPECT_EQ(seat->table, 3);
    EXPECT_EQ(seat->chair, 1);
    EXPECT_EQ(seat->password, "pw");
    // The decoder is not told which kind of request it gets, so sitting down and looking on must
    // share one layout. An empty password is accepted.
    const Bytes lookOn = room::EncodeSeatRequest(3, 1, "", true);
    EXPECT_TRUE(DecodeSeatRequest(lookOn.data(), lookOn.size()));
    EXPECT_FALSE(DecodeSeatRequest(sit.data(), sit.size() - 1));
    // The fifth byte announces 34 bytes of password, but the record ends right there.
    const Bytes longLength{0, 0, 0, 0, 34};
    EXPECT_FALSE(DecodeSeatRequest(longLength.data(), longLength.size()));

    // The text length is the little-endian 2 at offset 2, and the text starts at offset 4. Cut to
    // 5 bytes, the record still claims two characters but holds one, so it is refused below.
    const Bytes message{1, 2, 2, 0, 'o', 'k'};
    const auto manage = DecodeManageMessage(message.data(), message.size());
    ASSERT_TRUE(manage);
    EXPECT_EQ(manage->text, "ok");
    EXPECT_FALSE(DecodeManageMessage(message.data(), 5));
    // A complete header with a text length of 0 is refused too.
    const Bytes empty{1, 2, 0, 0};
    EXPECT_FALSE(DecodeManageMessage(empty.data(), empty.size()));
}
