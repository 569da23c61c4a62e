/*
 * Checks how the task store reads task packets, tracks progress and passes everything on to the
 * game. Small builders put together the raw bytes: TaskRecord makes one record, TaskList joins
 * records into a packet, and Progress makes a user's progress packet. The tests feed these to the
 * store, look at the parsed tasks and entries, and capture through a callback what SendTaskState
 * hands over. Lists and progress are matched by task id, so a task is only named as unfinished
 * once both have arrived.
 */
#include "room/core/TaskStore.h"
#include "room/core/tests/RoomFakes.h"

#include <gtest/gtest.h>

using namespace roomtest;

namespace
{

// A task-list record: id, text 3 as its progress text, kind-3 targets, and optional sections.
Bytes TaskRecord(DWORD id, const std::string& progress, const std::vector<std::pair<DWORD, DWORD>>& targets,
                 std::size_t padBody = 0)
{
    Body body;
    // The fixed part has 12 bytes: the id and then the lengths of six texts, 2, 1, 0, the progress
    // text's, 1 and 0. Two of the texts are therefore empty and do not appear in the next line.
    // The progress length is a single byte, so the text must stay below 256 characters.
    body.u32(id).u8(2).u16(1).u8(0).u8(static_cast<std::uint8_t>(progress.size())).u8(1).u16(0);
    body.text("t0").text("1").text(progress).text("4");
    body.u16(4).u16(1).u32(0);                                  // a kind-4 section
    body.u16(3).u16(static_cast<WORD>(targets.size()));         // the targets
    for (auto [key, goal] : targets)
        body.u32(key).u32(goal);
    body.u16(1).u16(1).u16(0).u16(2).u16(1).text("ab").u8(9);   // a kind-1 section
    // Entries of this section take 14 bytes, so the padding is rounded down to whole entries: 150
    // gives 10 entries and 140 bytes.
    if (padBody)
        body.u16(2).u16(static_cast<WORD>(padBody / 14)).zeros(padBody / 14 * 14);
    Body record;
    // The length in front counts the body only, not its own two bytes. It is what lets a reader
    // skip a broken record.
    record.u16(static_cast<WORD>(body.bytes.size())).text(std::string(body.bytes.begin(), body.bytes.end()));
    return record;
}

Bytes TaskList(const std::vector<Bytes>& records)
{
    Body b;
    // The same count is written twice, which makes a list header of 4 bytes.
    b.u16(static_cast<WORD>(records.size())).u16(static_cast<WORD>(records.size()));
    for (const Bytes& r : records)
        b.bytes.insert(b.bytes.end(), r.begin(), r.end());
    return b;
}

Bytes Progress(DWORD user, const std::vector<std::tuple<DWORD, BYTE, std::vector<std::pair<DWORD, DWORD>>>>& entries)
{
    Body b;
    // The header takes 6 bytes and each entry 7 plus 8 per item, so an entry with one item has 15.
    // The chunk sizes in the last test follow from this.
    b.u32(user).u16(static_cast<WORD>(entries.size()));
    for (const auto& [id, state, items] : entries)
    {
        b.u32(id).u16(static_cast<WORD>(items.size())).u8(state);
        for (auto [key, value] : items)
            b.u32(key).u32(value);
    }
    return b;
}

struct Sent
{
    WORD sub;
    WORD size;
};

} // namespace

TEST(TaskStore, ParsesTasksAndNamesTheUnfinishedOne)
{
    CTaskStore store;
    const Bytes list = TaskList({TaskRecord(11, "win %d more games (%d)", {{500, 3}}), TaskRecord(12, "x", {{600, 1}}, 150)});
    store.OnTaskList(list.data(), static_cast<WORD>(list.size()));
    ASSERT_EQ(store.Tasks().size(), 2u) << "a record with a long body is read whole";
    EXPECT_EQ(store.Tasks().at(0).targets.size(), 1u);

    // One of the three required wins is done, which leaves the 2 in the expected text.
    const Bytes progress = Progress(7, {{11, 1, {{500, 1}}}});
    store.OnTaskProgress(progress.data(), static_cast<WORD>(progress.size()), true);
    EXPECT_EQ(store.GetUnfinishedTaskText(), "win 2 more games (%d)") << "only the first %d is replaced";

    // An update is an amount to add, not a new total: 1 + 2 reaches the goal of 3. Task 12 has no
    // progress entry and is not named either.
    const Bytes update = Body().u32(7).u32(500).u32(2);
    store.OnTaskUpdate(update.data(), static_cast<WORD>(update.size()));
    EXPECT_EQ(store.GetUnfinishedTaskText(), "") << "complete";
    const Bytes otherKey = Body().u32(7).u32(999).u32(5);
    store.OnTaskUpdate(otherKey.data(), static_cast<WORD>(otherKey.size()));
    EXPECT_EQ(store.ProgressEntries().at(0).items[0].value, 3u) << "an unknown key changes nothing";
    // Updates for a user other than the one whose progress is stored are ignored.
    const Bytes otherUser = Body().u32(8).u32(500).u32(5);
    store.OnTaskUpdate(otherUser.data(), static_cast<WORD>(otherUser.size()));
    EXPECT_EQ(store.ProgressEntries().at(0).items[0].value, 3u);
}

TEST(TaskStore, HostileListsStopWithoutReadingPastThePacket)
{
    CTaskStore store;
    Bytes list = TaskList({TaskRecord(1, "a", {{1, 1}})});
    // Bytes 0 to 3 are the list header, so 4 and 5 hold the first record's length, low byte first.
    // They now read 0x7FFF, or 32767.
    list[4] = 0xFF; // body length far past the packet
    list[5] = 0x7F;
    store.OnTaskList(list.data(), static_cast<WORD>(list.size()));
    EXPECT_TRUE(store.Tasks().empty());
    EXPECT_EQ(store.PacketCount(), 1u) << "the packet itself is still kept for the game";

    Bytes badSection = TaskList({TaskRecord(2, "b", {{1, 1}}), TaskRecord(3, "c", {{1, 1}})});
    // The offset skips the list header (4), the record length (2), the fixed part (12) and the
    // texts "t0", "1", "b" and "4" (5), which gives 23.
    badSection[4 + 2 + 12 + 5] = 9; // first record's first section kind: not a section
    store.OnTaskList(badSection.data(), static_cast<WORD>(badSection.size()));
    ASSERT_EQ(store.Tasks().size(), 1u) << "the broken record is dropped, the next one read";
    EXPECT_EQ(store.Tasks().begin()->second.taskId, 3u);
}

TEST(TaskStore, ProgressReplacesAndEmptyNoticeSticks)
{
    CTaskStore store;
    const Bytes first = Progress(7, {{1, 2, {{10, 1}}}});
    store.OnTaskProgress(first.data(), static_cast<WORD>(first.size()), true);
    const Bytes again = Progress(7, {{1, 1, {{10, 4}}}});
    store.OnTaskProgress(again.data(), static_cast<WORD>(again.size()), true);
    ASSERT_EQ(store.ProgressEntries().size(), 1u);
    EXPECT_EQ(store.ProgressEntries().at(0).state, 1) << "a stored state of 2 is replaced";
    // Progress packets carry totals: the value becomes 4 and not 1 + 4.
    EXPECT_EQ(store.ProgressEntries().at(0).items[0].value, 4u);

    const Bytes none = Progress(7, {});
    store.OnTaskProgress(none.data(), static_cast<WORD>(none.size()), true);
    // Real progress after the empty packet does not take the "no tasks" mark back.
    store.OnTaskProgress(again.data(), static_cast<WORD>(again.size()), true);
    EXPECT_TRUE(store.HasNoTasks());
    std::vector<Sent> sent;
    store.SendTaskState([&](WORD sub, const std::uint8_t*, WORD size) { sent.push_back({sub, size}); }, 7);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().sub, 3);
    EXPECT_EQ(sent.back().size, 8) << "the empty notice ends every hand-over";
}

TEST(TaskStore, HandOverKeepsOrderAndChunks)
{
    CTaskStore store;
    const Bytes a = TaskList({TaskRecord(1, "a", {{1, 1}})}), b = TaskList({TaskRecord(2, "b", {{1, 1}})});
    store.OnTaskList(a.data(), static_cast<WORD>(a.size()));
    store.OnTaskList(b.data(), static_cast<WORD>(b.size()));
    const Bytes progress = Progress(7, {{1, 1, {{1, 0}}}, {2, 1, {{1, 0}}}, {3, 1, {{1, 0}}}, {4, 1, {{1, 0}}}});
    store.OnTaskProgress(progress.data(), static_cast<WORD>(progress.size()), true);
    std::vector<std::pair<WORD, Bytes>> sent;
    store.SendTaskState([&](WORD sub, const std::uint8_t* d, WORD size) { sent.push_back({sub, Bytes(d, d + size)}); }, 7);
    // Two task lists and two progress chunks; no empty notice follows, since no empty progress
    // packet came in.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].second, a) << "task lists in arrival order";
    EXPECT_EQ(sent[1].second, b);
    // 6 + 15 + 15 = 36 takes a third entry; at 51 bytes the fourth starts a new chunk.
    EXPECT_EQ(sent[2].second.size(), 51u + 2u);
    // Byte 4 is the low byte of the entry count, just behind the 4-byte user id. Each chunk
    // carries its own count, 3 and then 1.
    EXPECT_EQ(sent[2].second[4], 3) << "three entries in the first chunk";
    EXPECT_EQ(sent[3].second[4], 1);
}
