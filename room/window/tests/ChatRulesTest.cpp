/*
 * Checks the chat rules for message length, sending speed and member rights. Time comes from a
 * manual clock that the tests advance themselves, so the limits are met to the millisecond without
 * waiting. A ChatRules object remembers earlier messages, which is why the speed tests keep one
 * object for a whole sequence and the length test takes a new one per case.
 */
#include "room/window/ChatRules.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;
using room::ChatRules;
using room::ChatVerdict;

TEST(ChatRules, LengthLimitBelowDiamondMembers)
{
    platform::ManualClock clock;
    struct Case
    {
        std::size_t bytes;
        BYTE level;
        ChatVerdict verdict;
    };
    // The borders are 60 bytes and level 10: byte 61 is refused up to level 10 and allowed from
    // 11. An empty message passes.
    const Case cases[] = {
        {60, 0, ChatVerdict::Pass},  {61, 0, ChatVerdict::TooLong}, {61, 10, ChatVerdict::TooLong},
        {61, 11, ChatVerdict::Pass}, {500, 100, ChatVerdict::Pass}, {0, 0, ChatVerdict::Pass},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, level " << int(c.level));
        // The clock stands still here, so a shared object would count the cases as one burst and
        // run into the speed limit.
        ChatRules rules(clock);
        EXPECT_EQ(rules.Check(std::string(c.bytes, 'a'), c.level, 0), c.verdict);
    }
    ChatRules rules(clock);
    EXPECT_EQ(rules.Check(std::string(61, 'a'), 0, 1), ChatVerdict::TooLong) << "operators too";
}

TEST(ChatRules, SpeedLimitOnTheClock)
{
    // (milliseconds after the previous message, operator flag, verdict)
    struct Step
    {
        int after;
        BYTE op;
        ChatVerdict verdict;
        const char* why;
    };
    // Steps build on each other, so inserting or moving one shifts those after it. The first four
    // fall at 0, 1000, 2000 and 2500 ms; the block starts at 2500, still holds at 7499 and ends at
    // 7500.
    const Step steps[] = {
        {0, 0, ChatVerdict::Pass, "first"},
        {1000, 0, ChatVerdict::Pass, "second"},
        {1000, 0, ChatVerdict::Pass, "third within 3 s"},
        {500, 0, ChatVerdict::Blocked, "fourth within 3 s: silent, block starts"},
        {1000, 0, ChatVerdict::TooFast, "blocked"},
        {3999, 0, ChatVerdict::TooFast, "still blocked 4999 ms after the block began"},
        {1, 0, ChatVerdict::Pass, "5 s after the block: a new window"},
        {100, 0, ChatVerdict::Pass, ""},
        {100, 0, ChatVerdict::Pass, ""},
        {3000, 0, ChatVerdict::Pass, "a full window later the count starts again"},
        {10, 7, ChatVerdict::Pass, "operators have no limit"},
        {10, 7, ChatVerdict::Pass, ""},
        {10, 255, ChatVerdict::Pass, "flag 255 counts like 0: second of this window"},
        {10, 255, ChatVerdict::Pass, "third"},
        {10, 255, ChatVerdict::Blocked, "fourth"},
    };
    platform::ManualClock clock;
    ChatRules rules(clock);
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.why);
        // The clock moves before the check, because "after" is the gap since the previous step.
        clock.Advance(std::chrono::milliseconds(s.after));
        EXPECT_EQ(rules.Check("hi", 5, s.op), s.verdict);
    }
}

TEST(ChatRules, SpeedLimitAcrossTheTickCountWrap)
{
    // The tick count is 32 bits: 2 s before it wraps.
    platform::ManualClock clock(platform::IClock::TimePoint(std::chrono::milliseconds(0xFFFFFFFFull - 2000)));
    ChatRules rules(clock);
    EXPECT_EQ(rules.Check("a", 0, 0), ChatVerdict::Pass);
    clock.Advance(1000ms);
    EXPECT_EQ(rules.Check("a", 0, 0), ChatVerdict::Pass);
    // The clock is now 2500 ms past its start, where a 32-bit tick count has restarted and reads
    // 499.
    clock.Advance(1500ms); // past the wrap, 2.5 s into the window
    EXPECT_EQ(rules.Check("a", 0, 0), ChatVerdict::Pass);
    clock.Advance(100ms);
    // The fourth message comes 2600 ms after the first, still inside the 3 s window. Blocked shows
    // that the elapsed time was measured correctly across the wrap.
    EXPECT_EQ(rules.Check("a", 0, 0), ChatVerdict::Blocked);
}

TEST(ChatRules, TextsAndMemberRights)
{
    // The constants hold GBK bytes while the literals here are UTF-8, so they are converted before
    // comparing.
    EXPECT_EQ(platform::GbkToUtf8(ChatRules::TooLongText).value(),
              "您好，游客和注册用户的聊天字数不能超过60个字符");
    EXPECT_EQ(platform::GbkToUtf8(ChatRules::TooFastText).value(), "您说话速度太快了，请休息一下！");
    EXPECT_EQ(platform::GbkToUtf8(ChatRules::ColourRefusedText).value(),
              "您好，只有钻石会员才能选择聊天文字颜色。");
    EXPECT_EQ(platform::GbkToUtf8(ChatRules::GuestPropText).value(), "您好，游客不能使用道具！");
    // Colours start at level 11, the same border as long messages, and props at level 1.
    EXPECT_FALSE(ChatRules::CanChooseColour(10));
    EXPECT_TRUE(ChatRules::CanChooseColour(11));
    EXPECT_FALSE(ChatRules::CanUseProps(0));
    EXPECT_TRUE(ChatRules::CanUseProps(1));
}
