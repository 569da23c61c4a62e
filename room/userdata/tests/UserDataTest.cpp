// The user record's layout and the reading of its descriptors.
#include "room/userdata/UserData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The tests below reach fields through raw offsets and the header uses offsetof, both of which
// rely on standard layout. Being trivially copyable lets a record be copied as plain bytes.
static_assert(std::is_trivially_copyable_v<tagUserData>);
static_assert(std::is_standard_layout_v<tagUserData>);

namespace
{

// One item {size, type, data}; `data` is taken as it is, without adding a terminator.
Bytes Item(WORD type, const std::string& data)
{
    Bytes out;
    // Goes through AppendUserDescriptor rather than the text variant, because the tests need items
    // that one refuses: unknown types, texts over their limit and texts without a NUL.
    EXPECT_TRUE(AppendUserDescriptor(out, static_cast<UserDescriptorType>(type), data.data(), data.size()));
    return out;
}

// A text item as the writers send it: with its NUL.
Bytes Text(WORD type, const std::string& text)
{
    // The NUL is added as a one-character string; appending the literal "\0" would add nothing,
    // since it is taken as an empty C string.
    return Item(type, text + std::string(1, '\0'));
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

bool Read(const Bytes& run, UserDescriptorReader reader, tagUserData& user)
{
    return ReadUserDescriptors(run.data(), run.size(), reader, user);
}

} // namespace

TEST(UserData, WritesDescriptorsAsSizeTypeAndData)
{
    Bytes out;
    ASSERT_TRUE(AppendUserDescriptorText(out, UserDescriptorType::Province, "ab"));
    ASSERT_TRUE(AppendUserDescriptorText(out, UserDescriptorType::Text88, ""));
    // The first item is size 3 (two letters and the NUL), type 15, then its data. The second is an
    // empty text, which still has size 1 for its NUL, and type 301 is 0x012D, low byte first.
    EXPECT_EQ(out, (Bytes{3, 0, 15, 0, 'a', 'b', 0, 1, 0, 0x2D, 0x01, 0}));
    // 14 letters and the NUL need 15 bytes, one more than the field; 13 letters fill it exactly.
    // ChatVisibility has no text field, so even one letter is refused.
    EXPECT_FALSE(AppendUserDescriptorText(out, UserDescriptorType::Province, std::string(14, 'p')));
    EXPECT_TRUE(AppendUserDescriptorText(out, UserDescriptorType::Province, std::string(13, 'p')));
    EXPECT_FALSE(AppendUserDescriptorText(out, UserDescriptorType::ChatVisibility, "x"));
}

TEST(UserData, ReadsEachTextIntoItsField)
{
    const Bytes run = Join({Text(3, "nick"), Text(9, "nine"), Text(13, "second"), Text(14, "title"),
                            Text(15, "prov"), Text(16, "city"), Text(301, "three01")});
    tagUserData user{};
    // Set beforehand to show that fields no descriptor carries survive the read.
    user.userId = 42;
    ASSERT_TRUE(Read(run, UserDescriptorReader::Room, user));
    EXPECT_STREQ(user.nickname, "nick");
    EXPECT_STREQ(user.text120, "nine");
    EXPECT_STREQ(user.secondName, "second");
    EXPECT_STREQ(user.title, "title");
    EXPECT_STREQ(user.province, "prov");
    EXPECT_STREQ(user.city, "city");
    EXPECT_STREQ(user.text88, "three01");
    EXPECT_EQ(user.userId, 42u);
}

TEST(UserData, CutsTextsToTheirFieldsAndSkipsOversizedItems)
{
    // Type, field size and offset are written out as numbers on purpose of comparison with the
    // record's layout: a field that moved or changed size makes its row fail.
    const struct
    {
        WORD type;
        std::size_t field;
        std::size_t offset;
    } rows[] = {{3, 32, 56},   {9, 32, 120},  {13, 32, 24}, {14, 256, 208},
                {15, 14, 464}, {16, 14, 478}, {301, 32, 88}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE("type " + std::to_string(row.type));
        // One record serves the three reads of a row, and each check depends on what the read
        // before it left in the field.
        tagUserData user{};
        auto fieldOf = [&](const tagUserData& u) { return reinterpret_cast<const char*>(&u) + row.offset; };

        // Exactly the field's size, no terminator: filled, and the last byte becomes NUL.
        ASSERT_TRUE(Read(Item(row.type, std::string(row.field, 'x')), UserDescriptorReader::Room, user));
        EXPECT_EQ(std::string(fieldOf(user)), std::string(row.field - 1, 'x'));
        EXPECT_EQ(fieldOf(user)[row.field - 1], '\0');

        // One byte over: skipped, the field keeps its text.
        ASSERT_TRUE(Read(Item(row.type, std::string(row.field + 1, 'y')), UserDescriptorReader::Room, user));
        EXPECT_EQ(std::string(fieldOf(user)), std::string(row.field - 1, 'x'));

        // A shorter text without a terminator leaves nothing of the older one behind.
        ASSERT_TRUE(Read(Item(row.type, "ab"), UserDescriptorReader::Room, user));
        EXPECT_EQ(std::string(fieldOf(user)), "ab");
    }
    // The record around the fields is untouched.
    tagUserData user{};
    user.gender = 1;
    user.beans = -7;
    // 40 bytes are over the city's 14, so the item is skipped. The province item then fills its
    // field up to offset 477, and the city's first byte at 478 must still be NUL.
    ASSERT_TRUE(Read(Item(16, std::string(40, 'z')), UserDescriptorReader::Room, user));
    ASSERT_TRUE(Read(Item(15, std::string(14, 'z')), UserDescriptorReader::Room, user));
    EXPECT_EQ(user.city[0], '\0');
    EXPECT_EQ(user.gender, 1);
    EXPECT_EQ(user.beans, -7);
}

TEST(UserData, NicknameOfFortyBytesIsSkippedAndOfThirtyTwoFillsTheField)
{
    // The Game reader applies the same limits as the Room reader used in the test above.
    tagUserData user{};
    ASSERT_TRUE(Read(Item(3, std::string(40, 'n')), UserDescriptorReader::Game, user));
    EXPECT_EQ(user.nickname[0], '\0');
    ASSERT_TRUE(Read(Item(3, std::string(32, 'n')), UserDescriptorReader::Game, user));
    EXPECT_EQ(std::strlen(user.nickname), 31u);
    EXPECT_EQ(user.nickname[31], '\0');
}

TEST(UserData, StopsAtTypeZeroAndSkipsUnknownTypes)
{
    // Type 77 has no field, so its seven bytes are stepped over; the type-0 item then ends the run
    // before the text of type 9 is reached.
    const Bytes run = Join({Text(3, "first"), Item(77, "ignored"), Item(0, ""), Text(9, "after")});
    tagUserData user{};
    ASSERT_TRUE(Read(run, UserDescriptorReader::Room, user));
    EXPECT_STREQ(user.nickname, "first");
    EXPECT_EQ(user.text120[0], '\0');
    // A terminator item with garbage after it: nothing past it is looked at.
    Bytes stop = {0, 0, 0, 0, 0xFF};
    // Without the stop, the lone 0xFF would count as a header cut short and the run would be
    // refused.
    EXPECT_TRUE(Read(stop, UserDescriptorReader::Room, user));
    EXPECT_TRUE(ReadUserDescriptors(nullptr, 0, UserDescriptorReader::Room, user));
}

TEST(UserData, RefusesATruncatedRunAndKeepsTheRecord)
{
    tagUserData user{};
    std::strcpy(user.nickname, "old");
    // In the first three rows this valid item comes ahead of the damage. It has been taken into
    // the working copy by the time the read fails, so finding "old" afterwards shows that nothing
    // was committed.
    const Bytes good = Text(3, "new");
    const struct
    {
        const char* name;
        Bytes run;
    } rows[] = {
        {"data cut short", Join({good, Bytes{10, 0, 9, 0, 'a', 'b'}})},
        {"header cut short", Join({good, Bytes{4, 0, 9}})},
        {"one byte of header", Join({good, Bytes{4}})},
        {"size over the run", Bytes{0xFF, 0xFF, 3, 0, 'a'}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(Read(row.run, UserDescriptorReader::Room, user));
        EXPECT_STREQ(user.nickname, "old");
    }
    // Four bytes are claimed but the pointer is null, which is refused before any reading.
    EXPECT_FALSE(ReadUserDescriptors(nullptr, 4, UserDescriptorReader::Room, user));
}

TEST(UserData, TitleAndChatVisibilityDependOnTheReader)
{
    // The chat item is exactly one byte, without a NUL, as the reader demands.
    const Bytes run = Join({Text(14, "queue"), Item(304, "\x02")});
    const struct
    {
        UserDescriptorReader reader;
        const char* title;
        BYTE chat;
    } rows[] = {
        {UserDescriptorReader::Room, "queue", 0},
        {UserDescriptorReader::Game, "", USER_CHAT_HIDDEN},
        {UserDescriptorReader::GameInQueueRoom, "queue", USER_CHAT_HIDDEN},
    };
    for (const auto& row : rows)
    {
        tagUserData user{};
        // Items a reader does not take are passed over, so the run succeeds for all three readers.
        ASSERT_TRUE(Read(run, row.reader, user));
        EXPECT_STREQ(user.title, row.title);
        EXPECT_EQ(user.chatVisibility, row.chat);
    }
    // The game reads the chat byte only from a one-byte item.
    tagUserData user{};
    // An item of two bytes and one of none are both ignored without failing the run, and the byte
    // stays 0.
    ASSERT_TRUE(
        Read(Join({Item(304, std::string("\x02\x02", 2)), Item(304, "")}), UserDescriptorReader::Game, user));
    EXPECT_EQ(user.chatVisibility, 0);
}
