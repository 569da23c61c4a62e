/*
 * Checks the two halves of MarqueeQueue: taking in texts, and showing them frame by frame. Room
 * notices arrive as numbered fragments of XML, as whole XML or as an award record, and task texts
 * are added directly. Update then moves one item at a time through the view, with task texts ahead
 * of notices: a notice scrolls from right to left, a task text stands still and rolls line by
 * line. The show tests use a fixed strip and a fake text measure, so positions and frame counts
 * can be worked out by hand. Items already shown stay in the task list with a count of 0, which
 * several tests rely on.
 */
#include "frame/match/MarqueeQueue.h"

#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using namespace TXR;
using Bytes = std::vector<std::uint8_t>;

// Text that fails to convert becomes "?", so a bad conversion shows up as a failed comparison.
std::string Utf8(const std::string& gbk)
{
    return platform::GbkToUtf8(gbk).value_or("?");
}

// Every byte is 10 pixels wide.
int Measure(const std::string& text, int)
{
    return static_cast<int>(text.size()) * 10;
}

// The form of 400 less the icon of 20 leaves 380 pixels for task text. A notice moves 5 pixels an
// update.
MarqueeSettings Strip()
{
    MarqueeSettings s;
    s.delayMs = 1000;
    s.taskFontSize = 16;
    s.moveLength = 5.0f;
    s.formWidth = 400;
    s.iconWidth = 20;
    return s;
}

// The head is 8 bytes: number, count and data length. The default length 0xFFFFFFFF stands for the
// real size of the data, so a test can claim any false length but that one.
Bytes Fragment(WORD number, WORD count, const std::string& data, DWORD length = 0xFFFFFFFF)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(number);
    w.WriteU16LE(count);
    w.WriteU32LE(length == 0xFFFFFFFF ? static_cast<DWORD>(data.size()) : length);
    w.WriteBytes(data.data(), data.size());
    return out;
}

FragmentResult Add(MarqueeQueue& q, const Bytes& b)
{
    return q.AddNoticeFragment(b.data(), b.size());
}

std::vector<std::string> NoticeTexts(const MarqueeQueue& q)
{
    std::vector<std::string> out;
    for (const auto& item : q.Notices())
        out.push_back(item.text);
    return out;
}

// The second message gives neither colour, icon nor link. The cuts used below, at 30, 50 and 70,
// all fall inside the first msg tag, so no piece can be parsed alone.
const std::string kNotice =
    R"(<notice><room delay="3"><msg font="0" color="255" iconid="2" urlid="9" text="one"/>)"
    R"(<msg font="1" text="two"/></room></notice>)";

TEST(MarqueeFragmentTest, AssemblyInOrderLostAndRestarted)
{
    const std::string a = kNotice.substr(0, 30), b = kNotice.substr(30, 40), c = kNotice.substr(70);
    {
        SCOPED_TRACE("three fragments in order");
        MarqueeQueue q(Strip(), Measure);
        EXPECT_EQ(Add(q, Fragment(0, 3, a)), FragmentResult::Taken);
        EXPECT_EQ(Add(q, Fragment(1, 3, b)), FragmentResult::Taken);
        EXPECT_EQ(q.LastFragment(), 1);
        EXPECT_EQ(Add(q, Fragment(2, 3, c)), FragmentResult::Completed);
        // -1 means that no assembly is under way.
        EXPECT_EQ(q.LastFragment(), -1);
        EXPECT_EQ(NoticeTexts(q), (std::vector<std::string>{"one", "two"}));
    }
    {
        SCOPED_TRACE("a lost fragment, then a new notice from fragment 0");
        MarqueeQueue q(Strip(), Measure);
        EXPECT_EQ(Add(q, Fragment(0, 3, a)), FragmentResult::Taken);
        // Fragment 1 is missing, so 2 is refused. The next fragment 0 must discard the 30 bytes
        // held from the old notice, or the joined text would not parse.
        EXPECT_EQ(Add(q, Fragment(2, 3, c)), FragmentResult::Refused);
        EXPECT_EQ(Add(q, Fragment(0, 2, kNotice.substr(0, 50))), FragmentResult::Taken);
        EXPECT_EQ(Add(q, Fragment(1, 2, kNotice.substr(50))), FragmentResult::Completed);
        EXPECT_EQ(NoticeTexts(q), (std::vector<std::string>{"one", "two"}));
    }
}

TEST(MarqueeFragmentTest, HostileHeadsAndLengths)
{
    struct Case
    {
        const char* name;
        Bytes fragment;
        FragmentResult result;
        int last; // LastFragment afterwards
    };
    // Number 0 and count 1, but no length field.
    Bytes shortHead = {0, 0, 1, 0};
    const std::string big(kMarqueeAssembly, 'x');
    // Each case follows fragment 0 of 4. A bad head or number is refused and leaves the assembly
    // waiting at 0, while a bad length or an overflow drops it and resets the last number to -1.
    // The overflow case adds kMarqueeAssembly bytes to the 3 already held.
    const Case cases[] = {
        {"head cut short", shortHead, FragmentResult::Refused, 0},
        {"count of zero", Fragment(0, 0, "x"), FragmentResult::Refused, 0},
        {"number at the count", Fragment(3, 3, "x"), FragmentResult::Refused, 0},
        {"not the next number", Fragment(2, 4, "x"), FragmentResult::Refused, 0},
        {"length beyond the record", Fragment(1, 4, "xy", 3), FragmentResult::Dropped, -1},
        {"length near 4 GB", Fragment(1, 4, "xy", 0xFFFFFFF0u), FragmentResult::Dropped, -1},
        {"assembly overflows", Fragment(1, 4, big), FragmentResult::Dropped, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MarqueeQueue q(Strip(), Measure);
        ASSERT_EQ(Add(q, Fragment(0, 4, "<a>")), FragmentResult::Taken);
        EXPECT_EQ(Add(q, c.fragment), c.result);
        EXPECT_EQ(q.LastFragment(), c.last);
        EXPECT_TRUE(q.Notices().empty());
    }
}

TEST(MarqueeNoticeTest, TemplateCarriesAttributesAndAMessageWithoutTextEndsTheNotice)
{
    MarqueeQueue q(Strip(), Measure);
    // The second message names only font and text, and takes the rest from the first. The third
    // has no text: it ends the notice, so "lost" is not queued, yet the parse succeeds and the two
    // earlier items stay.
    const std::string xml =
        R"(<n><room><msg font="0" color="255" iconid="2" urlid="9" event="4" text="a"/>)"
        R"(<msg font="1" text="b%s"/><msg font="7" color="1"/><msg text="lost"/></room></n>)";
    ASSERT_TRUE(q.ParseNotice(xml.data(), xml.size()));
    ASSERT_EQ(q.Notices().size(), 2u);
    const MarqueeItem& second = q.Notices().back();
    EXPECT_EQ(second.size, 14);
    EXPECT_EQ(second.colour, 255u);
    EXPECT_EQ(second.mode, 2);
    EXPECT_EQ(second.page, 9);
    EXPECT_EQ(second.event, 4);
    // The text is kept literally; a percent sign has no formatting effect.
    EXPECT_EQ(second.text, "b%s");
    EXPECT_EQ(second.count, 1);

    // The template was cleared: a later notice starts from defaults.
    const std::string next = R"(<n><room><msg text="c"/></room></n>)";
    ASSERT_TRUE(q.ParseNotice(next.data(), next.size()));
    EXPECT_EQ(q.Notices().back().page, 0);
    EXPECT_EQ(q.Notices().back().colour, 0u);

    // No room element, an unclosed room and empty input all fail, and none of them adds an item.
    for (const std::string& bad :
         {std::string("<n><msg text='x'/></n>"), std::string("<n><room>"), std::string()})
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(q.ParseNotice(bad.data(), bad.size()));
    }
    EXPECT_EQ(q.Notices().size(), 3u);
}

TEST(MarqueeNoticeTest, AwardRecord)
{
    Bytes award;
    platform::ByteWriter w(award);
    w.WriteU8(3);
    w.WriteU8(0x10);
    w.WriteU8(14);
    w.WriteU8(0);
    w.WriteU32LE(0x00FF00);
    // The page number, then the length of the text that follows.
    w.WriteU16LE(5);
    w.WriteU16LE(4);
    w.WriteBytes("gift", 4);
    MarqueeQueue q(Strip(), Measure);
    ASSERT_TRUE(q.AddAwardNotice(award.data(), award.size()));
    EXPECT_EQ(q.Notices().back().text, "gift");
    EXPECT_EQ(q.Notices().back().page, 5);
    EXPECT_EQ(q.Notices().back().size, 14);
    // The length field still says 4 with 3 bytes left, so the record is refused and the queue
    // keeps its single item.
    award.pop_back();
    EXPECT_FALSE(q.AddAwardNotice(award.data(), award.size()));
    EXPECT_EQ(q.Notices().size(), 1u);
}

TEST(MarqueeShowTest, NoticeScrollsUntilItsRightEndPassesTheLeftEdge)
{
    MarqueeQueue q(Strip(), Measure);
    const std::string xml = R"(<n><room><msg urlid="6" text="abcd"/></room></n>)"; // 40 pixels
    ASSERT_TRUE(q.ParseNotice(xml.data(), xml.size()));
    q.Update(0.016f);
    ASSERT_TRUE(q.View().visible);
    // One move of 5 from the right edge at 400; the text follows the icon's 20 pixels.
    EXPECT_FLOAT_EQ(q.View().iconX, 395.0f);
    EXPECT_FLOAT_EQ(q.View().textX, 415.0f);
    EXPECT_EQ(q.PageForClick(), 6);
    // Starts at 1 because the Update above already made the first move.
    int frames = 1;
    while (q.IsBusy() && frames < 1000)
    {
        q.Update(0.016f);
        ++frames;
    }
    // x runs from 400 down while x - 5 + 40 > 0: 87 moves, then one frame ends the item.
    EXPECT_EQ(frames, 88);
    // The click target goes as soon as the item ends, one update before the strip is hidden.
    EXPECT_EQ(q.PageForClick(), 0);
    q.Update(0.016f);
    EXPECT_FALSE(q.View().visible);
}

TEST(MarqueeShowTest, TaskTextComesFirstAndRollsAfterEachPause)
{
    MarqueeQueue q(Strip(), Measure);
    const std::string xml = R"(<n><room><msg text="notice"/></room></n>)";
    ASSERT_TRUE(q.ParseNotice(xml.data(), xml.size()));
    // Queued after the notice, yet shown before it.
    q.AddTaskText(std::string(80, 't'), 7); // 800 pixels on a 380-pixel strip: two rolls
    // Zero elapsed time puts the item on show without using up any of its first pause.
    q.Update(0.0f);
    ASSERT_NE(q.View().item, nullptr);
    EXPECT_EQ(q.View().item->id, 7);
    EXPECT_EQ(q.View().textWidth, 380);
    EXPECT_FLOAT_EQ(q.View().textX, 20.0f);
    EXPECT_FLOAT_EQ(q.View().iconX, 0.0f);

    // Pauses of one second; the show time is 1 s x (800 / 380 + 1) = 3 s of pauses: the text
    // rolls after the first two, then stays.
    int rolledPixels = 0;
    // Counts the time of updates that leave the text in place. Steps of 0.25 are exact in binary,
    // so the sums can be compared with whole seconds.
    float pausedSeconds = 0;
    int guard = 0;
    while (q.IsBusy() && ++guard < 1000)
    {
        const int before = q.View().textY;
        q.Update(0.25f);
        if (q.View().textY != before)
        {
            ++rolledPixels;
            // The first 18 moves must all fall after exactly one second of pause and the next 18
            // after two, which shows that rolling uses up no pause time.
            EXPECT_FLOAT_EQ(pausedSeconds, rolledPixels <= 18 ? 1.0f : 2.0f);
        }
        else if (q.IsBusy())
            pausedSeconds += 0.25f;
    }
    EXPECT_GE(pausedSeconds, 3.0f);
    EXPECT_EQ(rolledPixels, 2 * 18);
    q.Update(0.0f);
    ASSERT_NE(q.View().item, nullptr);
    EXPECT_EQ(q.View().item->text, "notice");
}

// A task text (the 任务 button's line) stays on show at least as many frames as a room notice of
// the same text takes to cross the strip, short or long, with pauses short or long.
TEST(MarqueeShowTest, TaskTextStaysAsLongAsANoticeOfItsWidth)
{
    struct Case
    {
        std::size_t letters;
        int delayMs;
    };
    // The first update, which puts the item on show, is not counted. The cap of 100000 ends the
    // loop if an item never finishes.
    const auto framesOnShow = [](MarqueeQueue& q) {
        int frames = 0;
        q.Update(1.0f / 30);
        while (q.IsBusy() && ++frames < 100000)
            q.Update(1.0f / 30);
        return frames;
    };
    for (const Case c : {Case{6, 1500}, Case{30, 1500}, Case{80, 1500}, Case{6, 100}, Case{80, 5000}})
    {
        SCOPED_TRACE(std::to_string(c.letters) + " letters, pause " + std::to_string(c.delayMs));
        MarqueeSettings s = Strip();
        s.delayMs = c.delayMs;
        const std::string text(c.letters, 'x');
        MarqueeQueue notice(s, Measure);
        const std::string xml = "<n><room><msg text=\"" + text + "\"/></room></n>";
        ASSERT_TRUE(notice.ParseNotice(xml.data(), xml.size()));
        MarqueeQueue task(s, Measure);
        task.ShowTaskLine(text, 3);
        const int noticeFrames = framesOnShow(notice);
        const int taskFrames = framesOnShow(task);
        EXPECT_GE(taskFrames, noticeFrames);
        // The upper bound keeps a task text from lingering: two frames over the notice, or four
        // pauses if that is longer. Six letters cross in (400 + 60) / 5 = 92 updates, 91 of them
        // counted, so a 100 ms pause (3 frames) gives a bound of 93 and a 1500 ms pause (45
        // frames) one of 180.
        EXPECT_LE(taskFrames, std::max(noticeFrames + 2, static_cast<int>(c.delayMs * 30 / 1000) * 4));
    }
}

TEST(MarqueeShowTest, ShortTaskTextIsCentredWithItsIcon)
{
    MarqueeQueue q(Strip(), Measure);
    q.AddTaskText("abcdef", 1); // 60 pixels
    q.Update(0.0f);
    // Icon and text together are 80 pixels wide, centred on 200: the icon starts at 160, the text
    // at 180, and it ends at 240.
    EXPECT_FLOAT_EQ(q.View().textX, 10 - 30 + 200);
    EXPECT_FLOAT_EQ(q.View().iconX, -30 - 10 + 200);
}

TEST(MarqueeShowTest, StripNoWiderThanItsIconShowsOnePause)
{
    MarqueeSettings s = Strip();
    // Leaves a text width of 0, the divisor in the count of pauses. The test asks that the item
    // still comes to an end.
    s.iconWidth = s.formWidth;
    MarqueeQueue q(s, Measure);
    q.AddTaskText("abc", 1);
    int guard = 0;
    q.Update(0.5f);
    while (q.IsBusy() && ++guard < 1000)
        q.Update(0.5f);
    EXPECT_LT(guard, 1000);
}

TEST(MarqueeShowTest, TaskNoticeButtonArmsOrAddsTheNoTaskText)
{
    MarqueeQueue q(Strip(), Measure);
    q.ShowTaskNotice(true, true);
    ASSERT_EQ(q.Tasks().size(), 1u);
    EXPECT_EQ(q.Tasks().front().id, -1);
    EXPECT_EQ(Utf8(q.Tasks().front().text), "您当前没有任务信息.");

    q.AddTaskText("old", 5);
    // 1000 seconds in all, far more than both texts need, so both are spent but still listed.
    for (int frame = 0; frame < 2000; ++frame)
        q.Update(0.5f);
    ASSERT_FALSE(q.IsBusy());
    EXPECT_EQ(q.Tasks().front().count, 0);
    q.ShowTaskNotice(true, true); // the first item is the no-task text already: armed again
    EXPECT_EQ(q.Tasks().size(), 2u);
    EXPECT_EQ(q.Tasks().front().count, 1);

    MarqueeQueue r(Strip(), Measure);
    r.AddTaskText("task", 5);
    r.ShowTaskNotice(true, true); // the store is empty now: the old text goes
    // The waiting text is removed although it was never shown, and the no-task text takes its
    // place.
    ASSERT_EQ(r.Tasks().size(), 1u);
    EXPECT_EQ(r.Tasks().front().id, -1);
}

// The task button's line: the task texts already shown go, one still waiting stays before it,
// the text on show is not cut short, and a line waiting already is not added twice.
TEST(MarqueeShowTest, TaskLineReplacesTheTextsShownAndWaitsBehindTheOthers)
{
    // Writes each item as text:count, where 1 is still to be shown or on show and 0 is spent.
    const auto texts = [](const MarqueeQueue& q) {
        std::string all;
        for (const MarqueeItem& item : q.Tasks())
            all += item.text + ":" + std::to_string(item.count) + " ";
        return all;
    };
    const auto runOut = [](MarqueeQueue& q) {
        for (int frame = 0; frame < 2000; ++frame)
            q.Update(0.5f);
        // ASSERT leaves only this lambda, which must return void for it; the calling test goes on
        // after a failure here.
        ASSERT_FALSE(q.IsBusy());
    };
    MarqueeQueue q(Strip(), Measure);
    q.AddTaskText("first", 1);
    runOut(q);
    q.ShowTaskLine("next", 2);
    EXPECT_EQ(texts(q), "next:1 ");
    q.ShowTaskLine("next", 2);
    EXPECT_EQ(texts(q), "next:1 ");
    runOut(q);
    // "next" is spent by now, so it no longer counts as waiting and gets a fresh showing.
    q.ShowTaskLine("next", 2);
    EXPECT_EQ(texts(q), "next:1 ") << "shown again";

    q.AddTaskText("paid", 2);
    q.Update(0.0f); // "next" is on show, "paid" waits
    ASSERT_TRUE(q.IsBusy());
    q.ShowTaskLine("third", 3);
    // The item on show keeps its count of 1 until it ends, which is what protects it from removal
    // here.
    EXPECT_EQ(texts(q), "next:1 paid:1 third:1 ");
    runOut(q);
    EXPECT_EQ(texts(q), "next:0 paid:0 third:0 ");
    q.ShowTaskLine("third", 3);
    EXPECT_EQ(texts(q), "third:1 ");
    q.Update(0.0f);
    // The view points into the task list itself, not at a copy, so after spent items are removed
    // it has to refer to an entry that still exists.
    EXPECT_EQ(q.View().item, &q.Tasks().front());
}

} // namespace
