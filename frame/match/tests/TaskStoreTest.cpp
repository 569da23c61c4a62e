/*
 * Builds task packets byte by byte, feeds them to a TaskStore and compares both the records it
 * keeps and the text lines it emits. The builders nest: a task record goes into a list packet, and
 * progress, update, remove and reward packets then refer to its task id. A list has to arrive
 * first, because the lines take their names, targets and reward texts from the definitions. Output
 * stands in for the receiving side and collects the lines as UTF-8. The later tests pass in short,
 * oversized or inconsistent packets and check what survives.
 */
#include "frame/match/TaskStore.h"

#include "frame/FrameRecords.h"
#include "platform/ByteWriter.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace TXR;
using Bytes = std::vector<std::uint8_t>;

// The optional is unwrapped with value(), so text that can't be converted throws in the test
// instead of giving an empty name.
std::string Gbk(const std::string& utf8)
{
    return platform::Utf8ToGbk(utf8).value();
}
std::string Utf8(const std::string& gbk)
{
    return platform::GbkToUtf8(gbk).value_or("?");
}

// Chat, marquee and note lines share one vector, each with a prefix, so a single comparison checks
// the text, the channel and the order of calls.
struct Output final : ITaskOutput
{
    bool marquee = true;
    std::vector<std::string> lines; // "chat ..." / "marquee <id> ..." in UTF-8
    void ChatSystemLine(const std::string& text) override { lines.push_back("chat " + Utf8(text)); }
    void MarqueeTaskLine(const std::string& text, DWORD id) override
    {
        lines.push_back("marquee " + std::to_string(id) + " " + Utf8(text));
    }
    bool HasMarquee() override { return marquee; }
    void RewardNote(const std::string& text) override { lines.push_back("note " + Utf8(text)); }
};

// Serves both sides of a task: in a definition the value is the target, in a progress record it is
// the count so far. Definition {1, 3} with progress {1, 2} reads as 2/3.
struct Goal
{
    DWORD kind;
    DWORD value;
};

// A task record with the name and reward texts and type 3 goals, plus optional extra items.
Bytes TaskRecord(DWORD id, const std::string& name, const std::string& reward, const std::vector<Goal>& goals,
                 const Bytes& extraItems = {})
{
    // Lengths are taken after conversion, since the record counts GBK bytes, not UTF-8 ones.
    const std::string n = Gbk(name);
    const std::string r = Gbk(reward);
    Bytes out;
    platform::ByteWriter w(out);
    // The head is 12 bytes: the id at 0, the length of text 0 at 4, of text 1 at 5 and 6, of texts
    // 2 to 4 at 7 to 9, then a word. The text bytes follow in the same order. Tests that patch a
    // byte by index depend on these offsets.
    w.WriteU32LE(id);
    w.WriteU8(1);                                   // text 0
    w.WriteU16LE(static_cast<WORD>(n.size()));      // text 1
    w.WriteU8(0);                                   // text 2
    w.WriteU8(0);                                   // text 3
    w.WriteU8(static_cast<std::uint8_t>(r.size())); // text 4
    w.WriteU16LE(0);
    w.WriteBytes("x", 1);
    w.WriteBytes(n.data(), n.size());
    w.WriteBytes(r.data(), r.size());
    if (!goals.empty())
    {
        // Item type in the low word, entry count in the high word: two goals give the bytes 3, 0,
        // 2, 0. With no goals the item is left out, so extraItems starts right after the texts.
        w.WriteU32LE(3u | static_cast<DWORD>(goals.size()) << 16);
        for (const Goal& g : goals)
        {
            w.WriteU32LE(g.kind);
            w.WriteU32LE(g.value);
        }
    }
    w.WriteBytes(extraItems.data(), extraItems.size());
    return out;
}

// A list whose record count exceeds the limit word is refused; the default lets any 16-bit count
// through.
Bytes TaskList(const std::vector<Bytes>& records, WORD limit = 0xFFFF)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU16LE(static_cast<WORD>(records.size()));
    w.WriteU16LE(limit);
    for (const Bytes& r : records)
    {
        // The size prefix lets the store step over a record it can't parse and go on with the next
        // one.
        w.WriteU16LE(static_cast<WORD>(r.size()));
        w.WriteBytes(r.data(), r.size());
    }
    return out;
}

struct Progress
{
    DWORD id;
    BYTE state;
    std::vector<Goal> goals;
};

// Six bytes of head, then for each record the id, the goal count, the state and 8 bytes per goal.
// The first record's goal count is therefore at offset 10.
Bytes ProgressPacket(const std::vector<Progress>& records)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(0);
    w.WriteU16LE(static_cast<WORD>(records.size()));
    for (const Progress& p : records)
    {
        w.WriteU32LE(p.id);
        w.WriteU16LE(static_cast<WORD>(p.goals.size()));
        w.WriteU8(p.state);
        for (const Goal& g : p.goals)
        {
            w.WriteU32LE(g.kind);
            w.WriteU32LE(g.value);
        }
    }
    return out;
}

Bytes Update(DWORD kind)
{
    Bytes out;
    platform::ByteWriter w(out);
    w.WriteU32LE(0);
    w.WriteU32LE(kind);
    w.WriteU32LE(0);
    return out;
}

// The size is narrowed to a WORD, so a test packet must stay below 65536 bytes.
bool Send(TaskStore& store, WORD sub, const Bytes& b)
{
    return store.Dispatch(sub, b.data(), static_cast<WORD>(b.size()));
}

class TaskStoreTest : public ::testing::Test
{
protected:
    // Task 8 lists kind 2 before kind 1, so a test can tell a goal found by kind from one found by
    // position.
    void SetUp() override
    {
        ASSERT_TRUE(Send(store, IPC_SUB_TASK_LIST,
                         TaskList({TaskRecord(7, "打牌", "金币100", {{1, 3}}),
                                   TaskRecord(8, "赢牌", "豆50", {{2, 2}, {1, 5}})})));
    }
    // Must stay declared before the store, which is constructed from it.
    Output out;
    TaskStore store{out};
};

TEST_F(TaskStoreTest, ListKeepsDefinitionsWithTextsAndGoals)
{
    ASSERT_EQ(store.Definitions().size(), 2u);
    const TaskDefinition& second = store.Definitions()[1];
    EXPECT_EQ(second.taskId, 8u);
    EXPECT_EQ(Utf8(second.texts[1]), "赢牌");
    EXPECT_EQ(Utf8(second.texts[4]), "豆50");
    ASSERT_EQ(second.goals.size(), 2u);
    EXPECT_EQ(second.goals[1].kind, 1u);
    EXPECT_EQ(second.goals[1].value, 5u);
}

TEST_F(TaskStoreTest, ProgressComposesOneLineForTheFirstActiveRecord)
{
    // The first record is inactive and the two after task 8's are active but silent. All four are
    // kept, repeated ids included.
    ASSERT_TRUE(
        Send(store, IPC_SUB_TASK_PROGRESS,
             ProgressPacket({{7, 0, {{1, 1}}}, {8, 1, {{2, 1}}}, {7, 1, {{1, 2}}}, {8, 1, {{2, 0}}}})));
    EXPECT_EQ(out.lines, (std::vector<std::string>{"marquee 8 任务:赢牌 赢局(1/2) 奖励:豆50"}));
    EXPECT_EQ(store.Progress().size(), 4u);
}

TEST_F(TaskStoreTest, LinesForReachedPassedAndMissingGoals)
{
    struct Case
    {
        const char* name;
        Progress progress;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"under target", {7, 1, {{1, 2}}}, {"marquee 7 任务:打牌 局数(2/3) 奖励:金币100"}},
        {"reached", {7, 1, {{1, 3}}}, {"marquee 7 任务:打牌 完成 奖励:金币100"}},
        {"passed", {7, 1, {{1, 4}}}, {}},
        {"no goal of that kind", {7, 1, {{4, 1}}}, {"marquee 7 任务:打牌 ) 奖励:金币100"}},
        {"unknown task uses the first", {99, 1, {{1, 1}}}, {"marquee 99 任务:打牌 局数(1/3) 奖励:金币100"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new output and store for each case keep lines and progress from leaking into the next
        // one.
        Output o;
        TaskStore s(o);
        ASSERT_TRUE(Send(s, IPC_SUB_TASK_LIST, TaskList({TaskRecord(7, "打牌", "金币100", {{1, 3}})})));
        ASSERT_TRUE(Send(s, IPC_SUB_TASK_PROGRESS, ProgressPacket({c.progress})));
        EXPECT_EQ(o.lines, c.lines);
    }
}

TEST_F(TaskStoreTest, UpdateCountsEveryActiveRecordAndReportsTheFirst)
{
    ASSERT_TRUE(
        Send(store, IPC_SUB_TASK_PROGRESS, ProgressPacket({{7, 0, {{1, 0}}}, {8, 1, {{2, 0}, {1, 0}}}})));
    // The progress packet has already emitted a line, which would otherwise be counted as the
    // update's.
    out.lines.clear();
    ASSERT_TRUE(Send(store, IPC_SUB_TASK_UPDATE, Update(1)));
    EXPECT_EQ(store.Progress()[0].goals[0].value, 0u); // inactive: not counted
    EXPECT_EQ(store.Progress()[1].goals[1].value, 1u);
    // Task 8's first position holds kind 2 under target, so the line shows that goal.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"marquee 8 任务:赢牌 赢局(0/2) 奖励:豆50"}));

    out.lines.clear();
    // No goal here is of kind 3, so nothing is counted and no line is repeated.
    ASSERT_TRUE(Send(store, IPC_SUB_TASK_UPDATE, Update(3)));
    EXPECT_TRUE(out.lines.empty());
}

TEST_F(TaskStoreTest, RemoveTakesTheFirstRecordOfThatTask)
{
    ASSERT_TRUE(
        Send(store, IPC_SUB_TASK_PROGRESS, ProgressPacket({{7, 0, {}}, {8, 0, {}}, {7, 0, {{1, 1}}}})));
    // A remove packet is exactly 9 bytes, with the task id starting at offset 4.
    Bytes remove(9, 0);
    remove[4] = 7;
    ASSERT_TRUE(Send(store, IPC_SUB_TASK_REMOVE, remove));
    ASSERT_EQ(store.Progress().size(), 2u);
    EXPECT_EQ(store.Progress()[0].taskId, 8u);
    EXPECT_EQ(store.Progress()[1].taskId, 7u);
    // A record of task 7 is still there, so the unchanged count shows that the size was refused,
    // not that the id wasn't found.
    remove.push_back(0);
    EXPECT_FALSE(Send(store, IPC_SUB_TASK_REMOVE, remove)); // wrong size: ignored
    EXPECT_EQ(store.Progress().size(), 2u);
}

TEST_F(TaskStoreTest, RewardBuildsItsPhrasesAroundTheTextSoFar)
{
    Bytes reward;
    platform::ByteWriter w(reward);
    w.WriteU32LE(0);
    w.WriteU32LE(7);
    w.WriteU16LE(3);
    // Each entry takes 14 bytes after a 10-byte head. Kind 9 has no phrase and leaves no trace in
    // the texts.
    for (auto [kind, amount] : {std::pair<DWORD, DWORD>{1, 100}, {9, 5}, {3, 2}})
    {
        w.WriteU16LE(0);
        w.WriteU32LE(kind);
        w.WriteU32LE(0);
        w.WriteU32LE(amount);
    }
    ASSERT_TRUE(Send(store, IPC_SUB_TASK_REWARD, reward));
    // Each phrase goes in front of the text so far: kind 1 puts 金币100 before the closing words,
    // then kind 3 puts 道具2 before that. The note keeps gold ahead of items.
    const std::string text = "道具2,金币100,完成任务,现在赠送";
    EXPECT_EQ(out.lines, (std::vector<std::string>{"chat " + text, "marquee 7 " + text,
                                                   "note 完成任务“打牌”，奖励100金币，2个道具"}));

    out.lines.clear();
    out.marquee = false;
    // Drops exactly one entry, 52 bytes to 38. The two whole entries left must not produce a
    // partial line.
    reward.resize(reward.size() - 14); // the count says 3, the packet holds 2
    EXPECT_FALSE(Send(store, IPC_SUB_TASK_REWARD, reward));
    EXPECT_TRUE(out.lines.empty());
}

// The running task's line follows the records: the first active task as it stands, the next one
// once a paid task's record is removed, none when no task runs.
TEST_F(TaskStoreTest, TheRunningLineIsTheLatestOfTheFirstActiveTask)
{
    EXPECT_FALSE(store.RunningTaskLine());
    ASSERT_TRUE(Send(store, IPC_SUB_TASK_PROGRESS, ProgressPacket({{7, 1, {{1, 2}}}})));
    // Flattens the optional pair of text and task id into one string, "none" when no task runs.
    const auto line = [&] {
        const auto running = store.RunningTaskLine();
        return running ? std::to_string(running->second) + " " + Utf8(running->first) : std::string("none");
    };
    EXPECT_EQ(line(), "7 任务:打牌 局数(2/3) 奖励:金币100");
    // Raises the count from 2 to 3, which meets the target, so the line changes from the count to
    // 完成.
    ASSERT_TRUE(Send(store, IPC_SUB_TASK_UPDATE, Update(1)));
    EXPECT_EQ(line(), "7 任务:打牌 完成 奖励:金币100");
    Bytes remove(9, 0);
    remove[4] = 7;
    ASSERT_TRUE(Send(store, IPC_SUB_TASK_REMOVE, remove));
    EXPECT_EQ(line(), "none");
    ASSERT_TRUE(Send(store, IPC_SUB_TASK_PROGRESS, ProgressPacket({{8, 1, {{2, 0}, {1, 0}}}})));
    EXPECT_EQ(line(), "8 任务:赢牌 赢局(0/2) 奖励:豆50");
}

TEST(TaskRecordTest, HostileListsAndRecords)
{
    const Bytes good = TaskRecord(1, "a", "b", {{1, 1}});
    Bytes badText = good;
    // Offset 5 is the low byte of text 1's length.
    badText[5] = 0xFF; // the name claims 255 bytes
    // Two goals need 16 bytes and only 4 follow the item header, so this record is dropped while
    // the list itself still succeeds.
    Bytes shortItem =
        TaskRecord(2, "a", "b", {}, {3, 0, 2, 0, 1, 0, 0, 0}); // two goals, room for less than one
    // Type 1 holds a pair of texts: after the header and a zero word come the lengths 2 and 1,
    // then "hi" and "x".
    Bytes pairs = TaskRecord(3, "a", "b", {}, {1, 0, 1, 0, 0, 0, 2, 0, 1, 0, 'h', 'i', 'x'});
    Bytes unknownType = TaskRecord(4, "a", "b", {}, {9, 0, 5, 0});
    Bytes skipped = TaskRecord(5, "a", "b", {}, {4, 0, 1, 0, 1, 2, 3, 4});

    // The result and the kept ids are checked apart, because a refused list can still leave the
    // records read before the break.
    struct Case
    {
        const char* name;
        Bytes packet;
        bool result;
        std::vector<DWORD> ids;
    };
    Bytes cutShort = TaskList({good, good});
    // Cuts into the second record only, so the first is stored before the list fails.
    cutShort.resize(cutShort.size() - 3);
    const Case cases[] = {
        {"exact", TaskList({good}), true, {1}},
        {"count above the limit word", TaskList({good}, 0), false, {}},
        {"record runs past the list", cutShort, false, {1}},
        {"text longer than the record", TaskList({badText, good}), true, {1}},
        {"goal cut short", TaskList({shortItem}), true, {}},
        {"text pair", TaskList({pairs}), true, {3}},
        {"unknown item type has no entries", TaskList({unknownType}), true, {4}},
        {"type 4 skipped", TaskList({skipped}), true, {5}},
        {"empty", {}, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Output o;
        TaskStore s(o);
        EXPECT_EQ(Send(s, IPC_SUB_TASK_LIST, c.packet), c.result);
        std::vector<DWORD> ids;
        for (const auto& d : s.Definitions())
            ids.push_back(d.taskId);
        EXPECT_EQ(ids, c.ids);
    }
    const auto pair = TaskStore::ParseTask(pairs.data(), pairs.size());
    ASSERT_TRUE(pair);
    ASSERT_EQ(pair->pairs.size(), 1u);
    EXPECT_EQ(pair->pairs[0].first, "hi");
    EXPECT_EQ(pair->pairs[0].second, "x");
}

TEST(TaskRecordTest, LongTextsAreCutToTheirSlots)
{
    // Only text 1 has a 16-bit length, so it is the one that can claim 300 bytes.
    const std::string longName(300, 'n');
    Bytes record;
    platform::ByteWriter w(record);
    w.WriteU32LE(1);
    w.WriteU8(0);
    w.WriteU16LE(300);
    w.WriteU8(0);
    w.WriteU8(0);
    w.WriteU8(0);
    w.WriteU16LE(0);
    w.WriteBytes(longName.data(), longName.size());
    const auto task = TaskStore::ParseTask(record.data(), record.size());
    ASSERT_TRUE(task);
    // An overlong text is shortened, not refused: the task still parses and keeps one byte less
    // than the slot size.
    EXPECT_EQ(task->texts[1].size(), kTaskTextSlot - 1);
}

TEST(TaskProgressTest, PacketThatDoesNotHoldItsGoalsIsRefusedWhole)
{
    Output o;
    TaskStore s(o);
    Bytes p = ProgressPacket({{1, 1, {{1, 1}}}, {2, 1, {{1, 1}, {2, 2}}}});
    // Only the last goal of the second record is incomplete, yet the first record isn't kept
    // either, unlike in a task list.
    p.resize(p.size() - 1);
    EXPECT_FALSE(Send(s, IPC_SUB_TASK_PROGRESS, p));
    EXPECT_TRUE(s.Progress().empty());
    Bytes huge = ProgressPacket({{1, 1, {}}});
    huge[10] = 0xFF; // 65 535 goals claimed
    huge[11] = 0xFF;
    EXPECT_FALSE(Send(s, IPC_SUB_TASK_PROGRESS, huge));
    EXPECT_TRUE(o.lines.empty());
}

} // namespace
