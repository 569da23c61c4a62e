/*
 * Checks the messenger link's codecs from both sides: encoded values must decode to the fields
 * compared here, and bodies with a wrong length, count or zero must be refused. Sizes and byte
 * offsets are asserted as literals, so a layout change made in encoder and decoder together still
 * fails. The chat refusal cases each change a copy of one valid record.
 */
#include "outside/nuvolet/NuvoletApi.h"
#include "outside/nuvolet/NuvoletProtocol.h"

#include <gtest/gtest.h>

using namespace nuvolet;

namespace
{

// The span borrows the bytes. A temporary, as in S(Encode(c)), lives until the end of the full
// expression, so the decoder must be called within it.
Span S(const Bytes& b)
{
    return Span(b.data(), b.size());
}

} // namespace

TEST(NuvoletProtocol, RecordsRoundTripAndFixedSizes)
{
    FriendInfo f{7, 3, true, true, "nick", "remark", "sig"};
    const Bytes fb = Encode(f);
    EXPECT_EQ(fb.size(), 4u + 4 + 1 + 1 + 32 + 32 + 64);
    const auto f2 = DecodeFriend(S(fb));
    ASSERT_TRUE(f2);
    EXPECT_EQ(f2->userId, 7u);
    EXPECT_EQ(f2->group, 3);
    EXPECT_TRUE(f2->online && f2->male);
    EXPECT_EQ(f2->nickname, "nick");
    EXPECT_EQ(f2->remark, "remark");
    EXPECT_EQ(f2->signature, "sig");

    const Bytes lb = Encode(LogonRequest{42, std::string(32, 't')});
    ASSERT_EQ(lb.size(), 36u);
    const auto l2 = DecodeLogonRequest(S(lb));
    ASSERT_TRUE(l2);
    EXPECT_EQ(l2->token, std::string(32, 't')); // a full field has no zero and loses nothing
    EXPECT_EQ(l2->userId, 42u);

    const auto g = DecodeGroups(S(EncodeGroups({{1, "我的好友"}, {5, "b"}})));
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 2u);
    EXPECT_EQ((*g)[1].id, 5);

    const auto r = DecodeFriendResult(S(Encode(FriendResult{9, "x", kFriendRefused})));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, kFriendRefused);
    EXPECT_EQ(*DecodeNotice(S(EncodeNotice("hi"))), "hi");
    // 2000 characters are cut to 1023, and the terminating zero makes 1024.
    EXPECT_EQ(EncodeNotice(std::string(2000, 'n')).size(), 1024u);
}

TEST(NuvoletProtocol, ChatRecordLayoutMatchesTheMessengersRecord)
{
    ChatRecord c;
    c.sender = 1;
    c.receiver = 2;
    c.colour = 0x00FF00;
    c.text = "abc";
    const Bytes b = Encode(c);
    ASSERT_EQ(b.size(), 40u + 3); // head, text, zero, three bytes of padding
    // Numbers are little-endian, so the low byte of a DWORD comes first: kind 3 at 0, sender 1 at
    // 16, text length 3 at 32, with the text from 36.
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[16], 1);
    EXPECT_EQ(b[32], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[36]), 3), "abc");
    EXPECT_EQ(b[39], 0);
    const auto back = DecodeChat(S(b));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, "abc");
    EXPECT_EQ(back->colour, 0x00FF00u);
    // The longest text: 499 bytes and the zero fill the 500-byte field.
    c.text.assign(600, 'x');
    const auto cut = DecodeChat(S(Encode(c)));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->text.size(), kNuvoletChatTextMax);
}

TEST(NuvoletProtocol, ShortLongAndHostileBodiesAreRefused)
{
    const Bytes friendBody = Encode(FriendInfo{7, 3, true, true, "n", "", ""});
    Bytes shorter(friendBody.begin(), friendBody.end() - 1);
    Bytes longer = friendBody;
    longer.push_back(0);
    EXPECT_FALSE(DecodeFriend(S(shorter)));
    EXPECT_FALSE(DecodeFriend(S(longer)));
    EXPECT_FALSE(DecodeUserId(S(Bytes{1, 2, 3})));
    EXPECT_FALSE(DecodeLogonResult(S(Bytes{})));

    // Group counts that do not match the body, or above the packet's room.
    Bytes groups = EncodeGroups({{1, "a"}});
    // The count is in the first four bytes. With 2 the body would need 4 + 2 * 36 = 76 bytes, but
    // one group gives 40.
    groups[0] = 2;
    EXPECT_FALSE(DecodeGroups(S(groups)));
    groups[0] = 0xFF;
    // The bytes FF 00 00 FF give 0xFF0000FF, which is outside 0 to 50 whether taken as signed or
    // unsigned.
    groups[3] = 0xFF;
    EXPECT_FALSE(DecodeGroups(S(groups)));

    ChatRecord c;
    c.text = "hello";
    const Bytes chat = Encode(c);
    struct Case
    {
        const char* what;
        Bytes body;
    };
    std::vector<Case> cases;
    {
        Bytes b = chat;
        // 0x01F4 is 500, the smallest length above the limit.
        b[32] = 0xF4; // length 500 and more
        b[33] = 0x01;
        cases.push_back({"length above 499", b});
    }
    {
        Bytes b = chat;
        b[32] = 200; // length past the body
        cases.push_back({"length past the body", b});
    }
    {
        Bytes b = chat;
        // The text starts at 36 and has five bytes, so its zero is at 41.
        b[36 + 5] = 'x'; // no zero after the text
        cases.push_back({"no terminating zero", b});
    }
    {
        Bytes b = chat;
        b[37] = 0; // a zero inside the text
        cases.push_back({"zero inside the text", b});
    }
    {
        Bytes b = chat;
        // Four more bytes exceed the three allowed, however many the record already has.
        b.insert(b.end(), 4, 0);
        cases.push_back({"too much padding", b});
    }
    cases.push_back({"head only", Bytes(chat.begin(), chat.begin() + 36)});
    for (const auto& c2 : cases)
        EXPECT_FALSE(DecodeChat(S(c2.body))) << c2.what;

    EXPECT_FALSE(DecodeNotice(S(Bytes{'a', 'b'})));        // no zero
    EXPECT_FALSE(DecodeNotice(S(Bytes(1025, 'a'))));       // too long
    EXPECT_FALSE(DecodeNotice(S(Bytes{'a', 0, 'b', 0}))); // a zero inside
}
