// The sign-up records: every decoder against exact, one-byte-short and hostile packets.
#include "room/match/SignUpRecords.h"

#include "room/core/tests/RoomFakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using room::kAnswerNo;
using room::kAnswerYes;
using room::tagRoomStartInfo;
using namespace room::match;
using roomtest::Body;
using roomtest::G;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Builds one list entry: id byte, four value bytes, a length byte, then the name without a
// terminator. The length is cast to a byte, so names must stay within 255 characters for the entry
// to be consistent.
Bytes Item(BYTE id, std::string_view name)
{
    return Body().u8(id).u32(0x01020304).u8(static_cast<BYTE>(name.size())).text(name);
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The leading 5 and 6 are the lengths of "Title" and "reward", and the closing pair of ones
// announces one condition and one fee, so a change to the texts or lists must change these numbers
// too. The condition is placed before the fee because the two lists are told apart only by order.
Bytes MatchInfoBody(BYTE conditionNameLength = 4, BYTE feeNameLength = 3)
{
    return Concat({Body().u8(5).u8(6).u16(41).u16(2).u16(0).u32(6).u32(0).u32(0).u16(15).u8(1).u8(1),
                   Body().text("Title").text("reward"), Item(1, std::string(conditionNameLength, 'c')),
                   Item(9, std::string(feeNameLength, 'f'))});
}

} // namespace

TEST(SignUpRecords, EachDecoderTakesExactAndRefusesOneByteShort)
{
    struct Case
    {
        const char* name;
        Bytes body;
        // Reduces decoders that return an optional and the one that returns a MatchInfoRead to a
        // single yes or no, so one loop can drive them.
        std::function<bool(const Bytes&)> decodes;
    };
    const auto view = [](const Bytes& b) { return std::pair<const void*, std::size_t>(b.data(), b.size()); };
    // Each body must end exactly where its decoder's required data ends, or the one-byte cut would
    // prove nothing. The status body therefore stops after its pairs (1,1) and (9,0), leaving out
    // the optional room.
    const std::vector<Case> cases = {
        {"result", Body().u8(3).u8(2).text("no"), [&](const Bytes& b) { return DecodeApplyResult(b.data(), b.size()).has_value(); }},
        {"notice", Body().u8(0).u16(2).text("hi"), [&](const Bytes& b) { return DecodeApplyNotice(b.data(), b.size()).has_value(); }},
        {"text", Body().u16(3).text("abc"), [&](const Bytes& b) { return DecodeApplyText(b.data(), b.size()).has_value(); }},
        {"room", Body().u32(7).u32(0x0100007F).u16(5000), [&](const Bytes& b) { return DecodeMatchRoom(b.data(), b.size()).has_value(); }},
        {"counts", Body().u32(6).u32(2), [&](const Bytes& b) { return DecodeCounts(b.data(), b.size()).has_value(); }},
        {"progress", Body().u32(1).u32(2).u32(3).u32(4), [&](const Bytes& b) { return DecodeMatchProgress(b.data(), b.size()).has_value(); }},
        {"status", Body().u32(1).u32(2).u32(3).u8(2).u8(1).u8(1).u8(1).u8(1).u8(9).u8(0),
         [&](const Bytes& b) { return DecodeOwnStatus(b.data(), b.size()).has_value(); }},
        {"info", MatchInfoBody(), [&](const Bytes& b) {
             ApplyMatchInfo info;
             return DecodeMatchInfo(b.data(), b.size(), info) == MatchInfoRead::Ok;
         }},
    };
    (void)view;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.decodes(c.body));
        // For "text" this leaves a declared length of 3 with only two characters behind it. The
        // bodies must not be empty, since end() - 1 needs an element.
        Bytes shorter(c.body.begin(), c.body.end() - 1);
        EXPECT_FALSE(c.decodes(shorter));
        EXPECT_FALSE(c.decodes(Bytes{}));
    }
}

TEST(SignUpRecords, MatchInfoReadsFieldsAndHandlesLongNamesByList)
{
    ApplyMatchInfo info;
    Bytes body = MatchInfoBody();
    ASSERT_EQ(DecodeMatchInfo(body.data(), body.size(), info), MatchInfoRead::Ok);
    EXPECT_EQ(info.title, "Title");
    EXPECT_EQ(info.reward, "reward");
    EXPECT_EQ(info.urlId, 41);
    EXPECT_EQ(info.urlSubId, 2);
    EXPECT_EQ(info.capacity, 6u);
    EXPECT_EQ(info.minutes, 15);
    ASSERT_EQ(info.conditions.size(), 1u);
    // The entry's value 0x01020304 travels low byte first, so the first kept byte is 0x04.
    EXPECT_EQ(info.conditions[0].kept[0], 0x04);
    ASSERT_EQ(info.fees.size(), 1u);
    EXPECT_EQ(info.fees[0].id, 9);

    // A 64-byte name fits; stored cut to 63 bytes. 65 bytes: a condition empties the list and
    // leaves the link, a fee refuses the packet.
    body = MatchInfoBody(64, 3);
    ASSERT_EQ(DecodeMatchInfo(body.data(), body.size(), info), MatchInfoRead::Ok);
    EXPECT_EQ(info.conditions[0].name.size(), 63u);
    // The length keeps the 64 from the packet although the stored name has 63 characters, so the
    // two must not be assumed equal.
    EXPECT_EQ(info.conditions[0].nameLength, 64);
    body = MatchInfoBody(65, 3);
    EXPECT_EQ(DecodeMatchInfo(body.data(), body.size(), info), MatchInfoRead::BadCondition);
    EXPECT_TRUE(info.conditions.empty());
    body = MatchInfoBody(4, 65);
    EXPECT_EQ(DecodeMatchInfo(body.data(), body.size(), info), MatchInfoRead::Refused);
    // The four-letter condition was valid by itself, yet a refused fee leaves neither list filled.
    EXPECT_TRUE(info.conditions.empty());
    EXPECT_TRUE(info.fees.empty());
}

TEST(SignUpRecords, OwnStatusWithAndWithoutItsRoom)
{
    ApplyOwnStatus status;
    status.head = {1, 2, 3, 5, 0, 0};
    status.conditions = {{1, 1}};
    status.fees = {{9, 0}};
    status.room = ApplyMatchRoom{77, 0x0100007F, 6000};
    const Bytes full = EncodeOwnStatus(status);
    // 15 bytes of head and counts, two 2-byte pairs, then 10 bytes of room: 29 in all.
    ASSERT_EQ(full.size(), 15u + 4 + 10);
    const auto back = DecodeOwnStatus(full.data(), full.size());
    ASSERT_TRUE(back && back->room);
    EXPECT_EQ(back->room->roomId, 77u);
    EXPECT_EQ(back->fees[0].id, 9);
    // The address is held low byte first: 0x0100007F gives 7F, 00, 00, 01.
    EXPECT_EQ(DottedAddress(back->room->address), "127.0.0.1");
    // Without the 10-byte tail the status decodes and the room is absent.
    const auto cut = DecodeOwnStatus(full.data(), full.size() - 1);
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->room);
    // Hostile counts that run past the packet.
    const Bytes hostile = Body().u32(0).u32(0).u32(0).u8(1).u8(255).u8(255);
    // Two counts of 255 would need 1020 bytes of pairs, but the packet ends right after the
    // counts.
    EXPECT_FALSE(DecodeOwnStatus(hostile.data(), hostile.size()));
}

TEST(SignUpRecords, LogonRequestAndTextConversion)
{
    tagRoomStartInfo start;
    start.logonValue = 0xA1B2C3D4;
    start.userId = 42;
    start.platId = 0x12345;
    start.tnId = 7;
    std::strcpy(start.logonText, "ticket");
    const Bytes logon = room::match::EncodeLogon(start);
    ASSERT_EQ(logon.size(), kLogonRequestSize);
    // Byte 20 holds the text length, 6 for "ticket"; the request keeps its fixed size whatever
    // that length is.
    EXPECT_EQ(logon[20], 6);
    const auto back = DecodeLogon(logon.data(), logon.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->userId, 42u);
    EXPECT_EQ(back->platId, 0x2345u); // a WORD widened
    EXPECT_EQ(back->logonText, "ticket");

    // UTF-8 becomes code page 936; a format-looking text stays as it is.
    const std::string utf8 = "报名%s%n";
    EXPECT_EQ(ConvertText(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()), G("报名%s%n"));
    // The size counts two header bytes plus the UTF-8 length before conversion. The encoded packet
    // is a temporary that dies with this statement, so the result read below must hold its own
    // text.
    const auto result = DecodeApplyResult(EncodeApplyResult(0, utf8).data(), 2 + utf8.size());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, G("报名%s%n"));
}
