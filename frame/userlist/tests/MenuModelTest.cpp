/*
 * Checks the menu's logic without a GUI: caption texts, item width, placement, the leave rule, the
 * leave record, the clipboard text and the frame pieces. Users are built from zeroed records, and
 * a test sets only the fields it depends on. Placement and the leave rule run from tables whose
 * row name appears in a failure message. Texts are made in code page 936 and converted to UTF-8
 * for comparison.
 */
#include "frame/userlist/MenuModel.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using namespace TXR;

// The defaults, member level 1 and seated, let a viewer of a higher level ask this user to leave,
// so the rule tests can spoil one condition at a time.
tagUserData User(DWORD id)
{
    tagUserData u;
    std::memset(&u, 0, sizeof u);
    u.userId = id;
    u.memberLevel = 1;
    u.status = USER_SEATED;
    return u;
}

std::string Utf8(const std::string& gbk)
{
    // Text that cannot be converted becomes "?", so the comparison fails with a readable value.
    return platform::GbkToUtf8(gbk).value_or("?");
}

TEST(MenuTextsTest, FillsTheUsersFacts)
{
    tagUserData u = User(7);
    std::strcpy(u.nickname, "ann");
    u.wins = 1;
    u.losses = 2;
    u.draws = 0;
    u.flights = 1;
    u.score = 1200;
    const std::string level = *platform::Utf8ToGbk("新手");
    const MenuTexts t = FillMenuTexts(u, level.c_str());
    EXPECT_EQ(Utf8(t[MENU_NICK_LEVEL]), "ann 【新手】");
    EXPECT_EQ(Utf8(t[MENU_COPY_NICK]), "复制昵称");
    EXPECT_EQ(Utf8(t[MENU_RECORD]), "胜:1 负:2 平:0");
    // The total is 1 + 2 + 0 + 1 = 4 because flights count as games, so one win and one flight are
    // 25% each.
    EXPECT_EQ(Utf8(t[MENU_RATES]), "胜率:25% 逃跑率:25% 总:4");
    EXPECT_EQ(Utf8(t[MENU_SCORE]), "积分:1200");
    EXPECT_EQ(Utf8(t[MENU_PROVINCE]), "省份:未知");
    EXPECT_EQ(Utf8(t[MENU_CITY]), "城市:未知");
    EXPECT_EQ(Utf8(t[MENU_ASK_LEAVE]), "请他离开");
}

TEST(MenuTextsTest, WidthGrowsOnlyPastTheMinimum)
{
    // A fixed advance turns widths into character counts: a text must exceed 28 characters to pass
    // the minimum of 112.
    struct Fixed4 final : IGlyphMetrics
    {
        float Advance(char16_t) const override { return 4.0f; }
    } metrics;
    tagUserData u = User(7);
    std::strcpy(u.nickname, "a");
    MenuTexts t = FillMenuTexts(u, "");
    EXPECT_EQ(MenuItemWidth(t, metrics), 112); // menu 128 wide
    // Fills 31 bytes and leaves the last one zero as the terminator.
    std::memset(u.nickname, 'w', 31);
    t = FillMenuTexts(u, "");
    // Widths are counted per UTF-16 unit, so each two-byte bracket counts once: 34 characters make
    // 136 pixels.
    EXPECT_EQ(MenuItemWidth(t, metrics), (31 + 3) * 4); // nickname, space and brackets
    EXPECT_EQ(MenuHeight(20), 236);
}

TEST(MenuPlaceTest, StaysInsideTheView)
{
    struct Row
    {
        const char* name;
        float x, y;
        int wantX, wantY;
    };
    // menu 128 x 236, view 800 x 600, caption 32; mouse at (700, 500)
    const Row rows[] = {
        {"inside", 10, 20, 10, 20},
        {"at the mouse", -1, 5, 672, 332},
        {"right edge", 700, 0, 672, 0},
        {"bottom edge leaves the caption", 0, 400, 0, 332},
        {"exact fit right", 672, 0, 672, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        // The limits are 800 - 128 = 672 across and 600 - 32 - 236 = 332 down. In the mouse row
        // only x is -1, yet y comes from the mouse as well: 500 is limited to 332, where the given
        // 5 would have stayed.
        const MenuPoint p = PlaceMenu(r.x, r.y, 700, 500, 128, 236, 800, 600, 32);
        EXPECT_EQ(p.x, r.wantX);
        EXPECT_EQ(p.y, r.wantY);
    }
}

TEST(MenuRulesTest, WhoMayAskWhomToLeave)
{
    tagUserData own = User(1);
    own.memberLevel = 3;
    struct Row
    {
        const char* name;
        void (*change)(tagUserData& user, tagUserData& own, WORD& genre);
        bool enabled;
    };
    // Each refusal differs from the allowed first row by one change, so that change alone must
    // cause it. In the last row the levels would still permit the request; only the equal ids
    // forbid it.
    const Row rows[] = {
        {"lower member", [](tagUserData&, tagUserData&, WORD&) {}, true},
        {"same member level", [](tagUserData& u, tagUserData&, WORD&) { u.memberLevel = 3; }, false},
        {"user is privileged", [](tagUserData& u, tagUserData&, WORD&) { u.operatorFlag = 1; }, false},
        {"genre 0x40", [](tagUserData&, tagUserData&, WORD& g) { g = 0x40; }, false},
        {"own looks on", [](tagUserData&, tagUserData& o, WORD&) { o.status = USER_WATCHING; }, false},
        {"user playing", [](tagUserData& u, tagUserData&, WORD&) { u.status = USER_PLAYING; }, false},
        {"user offline", [](tagUserData& u, tagUserData&, WORD&) { u.status = USER_OFFLINE; }, false},
        {"privileged viewer, playing user",
         [](tagUserData& u, tagUserData& o, WORD&) {
             // The viewer's flag outweighs two obstacles at once: the user is playing and has the
             // higher member level, 9 against 3.
             o.operatorFlag = 1;
             u.status = USER_PLAYING;
             u.memberLevel = 9;
         },
         true},
        {"own user", [](tagUserData& u, tagUserData& o, WORD&) { u.userId = o.userId; }, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        tagUserData u = User(2);
        // A fresh copy for every row, so one row's change to the viewer does not reach the next.
        tagUserData o = own;
        WORD genre = 1;
        r.change(u, o, genre);
        EXPECT_EQ(AskLeaveEnabled(u, &o, genre), r.enabled);
    }
    EXPECT_FALSE(AskLeaveEnabled(User(2), nullptr, 1));
}

TEST(MenuRulesTest, RecordsAndClipboardText)
{
    EXPECT_EQ(EncodeAskLeave(0x01020304), (std::array<std::uint8_t, 4>{4, 3, 2, 1}));
    tagUserData u = User(1);
    std::memset(u.nickname, 'x', 30);
    const std::string wide = *platform::Utf8ToGbk("好"); // two bytes: would cross byte 31
    // The character takes bytes 30 and 31, filling the field with no terminator. A cut at 31 bytes
    // would keep half of it, so the whole character is dropped.
    std::memcpy(u.nickname + 30, wide.data(), 2);
    EXPECT_EQ(ClipboardNickname(u), std::string(30, 'x'));
    const auto pieces = MenuFramePieces(100, 50, 40, 30);
    // The bottom-right corner starts one border inside the far edges: 100 + 40 - 10 = 130 and 50 +
    // 30 - 10 = 70. The centre loses a border on each side, leaving 20 by 10.
    EXPECT_EQ(pieces[3].x, 130);
    EXPECT_EQ(pieces[3].y, 70);
    EXPECT_EQ(pieces[8].w, 20);
    EXPECT_EQ(pieces[8].h, 10);
}

} // namespace
