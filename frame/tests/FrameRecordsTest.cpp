// The readers of the room's records and of the frame's server records.
#include "frame/FrameRecords.h"
#include "frame/tests/FrameFakes.h"

namespace frame_test
{
namespace
{

// Hand-built byte records go through the readers, which must return the right fields and keep to
// the record's length even when an inner length or a terminator is wrong. The tests start from
// records made by the shared helpers or written out as bytes, then cut, overwrite or extend them.
// The user test reuses one output struct, so its later checks for an empty nickname also show that
// a read clears what the previous one left.
TEST(FrameRecordsTest, UserRecordFixedPartAndDescriptors)
{
    Bytes b = UserRecord({.id = 77, .table = 3, .chair = 2, .status = USER_READY, .nick = "Nick", .score = -5,
                          .beans = 123456789012, .gender = 1, .member = 2, .gm = 9, .chatHidden = 2});
    EXPECT_TRUE(AppendUserDescriptorText(b, UserDescriptorType::Title, "queue text"));
    tagUserData u;
    ASSERT_TRUE(TXR::ReadUserEnter(b.data(), b.size(), false, u));
    EXPECT_EQ(u.firstWord, 0x1234);
    EXPECT_EQ(u.userId, 77u);
    EXPECT_EQ(u.gmRights, 9u);
    EXPECT_EQ(u.table, 3);
    EXPECT_EQ(u.chair, 2);
    EXPECT_EQ(u.status, USER_READY);
    EXPECT_EQ(u.beans, 123456789012);
    EXPECT_EQ(u.score, -5);
    EXPECT_EQ(u.memberLevel, 2);
    EXPECT_STREQ(u.nickname, "Nick");
    EXPECT_EQ(u.chatVisibility, 2);
    EXPECT_STREQ(u.title, "") << "the title only in a queue room";
    ASSERT_TRUE(TXR::ReadUserEnter(b.data(), b.size(), true, u));
    EXPECT_STREQ(u.title, "queue text");

    // A descriptor of type 3 with 40 bytes is skipped; a run cut short keeps the fixed part.
    Bytes longNick(b.begin(), b.begin() + 104);
    const std::string forty(40, 'n');
    EXPECT_TRUE(AppendUserDescriptor(longNick, UserDescriptorType::Nickname, forty.data(), forty.size()));
    ASSERT_TRUE(TXR::ReadUserEnter(longNick.data(), longNick.size(), false, u));
    EXPECT_STREQ(u.nickname, "");
    // Keeps the 104 bytes of the fixed part and drops the descriptors, so the one appended next is
    // the only one.
    Bytes full(b.begin(), b.begin() + 104);
    // Exactly as long as the nickname field and without a NUL: the reader accepts it but keeps 31
    // characters, whereas the 40 bytes above were skipped whole.
    const std::string thirtyTwo(32, 'm');
    EXPECT_TRUE(AppendUserDescriptor(full, UserDescriptorType::Nickname, thirtyTwo.data(), thirtyTwo.size()));
    ASSERT_TRUE(TXR::ReadUserEnter(full.data(), full.size(), false, u));
    EXPECT_EQ(std::string(u.nickname), std::string(31, 'm')) << "the terminator stays inside the field";
    EXPECT_EQ(u.text88[0], '\0') << "nothing spills into the next field";
    // Leaves 6 bytes after the fixed part, too few for the nickname descriptor to be complete.
    Bytes cut(b.begin(), b.begin() + 110);
    ASSERT_TRUE(TXR::ReadUserEnter(cut.data(), cut.size(), false, u));
    EXPECT_EQ(u.userId, 77u);
    EXPECT_STREQ(u.nickname, "");
    // One byte short of the fixed part, so the whole record is refused.
    EXPECT_FALSE(TXR::ReadUserEnter(b.data(), 103, false, u));
}

TEST(FrameRecordsTest, ChatRecordsStayInsideTheirBytes)
{
    TXR::ChatRecord c;
    Bytes ok = ChatPayload(1, 2, "abc");
    ASSERT_TRUE(TXR::ReadChatRecord(ok.data(), ok.size(), c));
    EXPECT_EQ(c.text, "abc");
    Bytes noNul = ChatPayload(1, 2, "abc");
    noNul.back() = 'd'; // length 4 with no terminator: the text is the first three bytes
    ASSERT_TRUE(TXR::ReadChatRecord(noNul.data(), noNul.size(), c));
    EXPECT_EQ(c.text, "abc");
    Bytes big = ChatPayload(1, 2, std::string(512, 'x'));
    EXPECT_FALSE(TXR::ReadChatRecord(big.data(), big.size(), c)) << "513 bytes of text";

    struct Row
    {
        const char* name;
        Bytes bytes;
        bool ok;
        std::string nameText;
        std::string text;
    };
    // In the first row three leading bytes are followed by name length 2, the name, four colour
    // bytes, a little-endian text length of 2 and the text. The second row claims 3 bytes of text
    // but holds 2.
    const Row rows[] = {
        {"plain", {1, 0, 1, 2, 'N', 'm', 1, 2, 3, 4, 2, 0, 'h', 'i'}, true, "Nm", "hi"},
        {"text runs past", {1, 0, 1, 2, 'N', 'm', 1, 2, 3, 4, 3, 0, 'h', 'i'}, false, "", ""},
        {"name runs past", {1, 0, 1, 20, 'N', 'm'}, false, "", ""},
        {"text NUL inside", {1, 0, 1, 1, 'N', 1, 2, 3, 4, 3, 0, 'h', 0, 'i'}, true, "N", "h"},
        {"no text", {1, 0, 1, 1, 'N', 1, 2, 3, 4, 0, 0}, false, "", ""},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        TXR::ChatExRecord e;
        ASSERT_EQ(TXR::ReadChatExRecord(r.bytes.data(), r.bytes.size(), e), r.ok);
        if (r.ok)
        {
            EXPECT_EQ(e.name, r.nameText);
            EXPECT_EQ(e.text, r.text);
            EXPECT_TRUE(e.gm);
            // The bytes 1, 2, 3, 4 are read in little-endian order.
            EXPECT_EQ(e.colour, 0x04030201u);
        }
    }
}

TEST(FrameRecordsTest, SeatRecordFields)
{
    TXR::RoomSeat s;
    Bytes b = SeatRecord(5, 6, 2, 3, 0x41, 0x12, "", "Room");
    // Fills all 32 bytes of the field, 24 to 55. The reader must give up the last one for a
    // terminator, leaving 31 characters, and the room name must still come out whole.
    std::fill(b.begin() + 24, b.begin() + 56, 'g'); // a game name without its NUL
    ASSERT_TRUE(TXR::ReadRoomSeat(b.data(), b.size(), s));
    EXPECT_EQ(s.userId, 5u);
    EXPECT_EQ(s.words[2], 0x41);
    EXPECT_EQ(s.flags, 0x12u);
    EXPECT_EQ(std::string(s.gameName).size(), 31u);
    EXPECT_STREQ(s.roomName, "Room");
}

} // namespace
} // namespace frame_test
