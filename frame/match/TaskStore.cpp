// The game tasks: reading the task records and composing their lines.
#include "frame/match/TaskStore.h"

#include "frame/FrameRecords.h"
#include "frame/FrameText.h"
#include "platform/ByteReader.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <string_view>

namespace TXR
{

namespace
{

// A text of `length` bytes from the reader, stopped at a NUL and cut on a character boundary
// so that it fits a slot of `slot` bytes with its terminator.
bool ReadSlotText(platform::ByteReader& in, std::size_t length, std::size_t slot, std::string& out)
{
    std::span<const std::uint8_t> bytes;
    if (!in.ReadSpan(bytes, length))
        return false;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Without a NUL, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    // The reader has already passed all `length` bytes, so a text shortened here does not shift
    // the fields after it.
    out.assign(platform::GbkCut(text, slot - 1));
    return true;
}

// Cuts a composed line to at most 255 bytes without splitting a double-byte character; a shorter
// line comes back as it was.
std::string CutLine(std::string line)
{
    line.resize(platform::GbkCutLength(line, kTaskLineSlot - 1));
    return line;
}

} // namespace

// The size tests stand before the handler calls, so a message of the wrong size reaches no
// handler. A reward of 38 bytes passes as 10 + 2 * 14, one of 30 does not. List and progress
// messages vary in length with their records, so their handlers do the checking while they read.
bool TaskStore::Dispatch(WORD sub, const void* data, WORD size)
{
    switch (sub)
    {
    case IPC_SUB_TASK_LIST:
        return OnTaskList(data, size);
    case IPC_SUB_TASK_PROGRESS:
        return OnTaskProgress(data, size);
    case IPC_SUB_TASK_REMOVE:
        return size == 9 && OnTaskRemove(data, size);
    case IPC_SUB_TASK_REWARD:
        return size >= 10 && (size - 10) % 14 == 0 && OnTaskReward(data, size);
    case IPC_SUB_TASK_UPDATE:
        return size == 12 && OnTaskUpdate(data, size);
    default:
        LAND_LOG(platform::LogLevel::Warning, "frame", "tasks: unknown task message %u (%u bytes)", sub,
                 size);
        return false;
    }
}

bool TaskStore::OnTaskList(const void* data, WORD size)
{
    if (!data || size == 0)
        return false;
    platform::ByteReader in(data, size);
    WORD count = 0;
    WORD limit = 0;
    // The second word is just an upper bound for the first; the loop below runs on count alone.
    if (!in.ReadU16LE(count) || !in.ReadU16LE(limit) || count > limit)
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "tasks: list head refused (%u bytes)", size);
        return false;
    }
    for (WORD i = 0; i < count; ++i)
    {
        WORD length = 0;
        std::span<const std::uint8_t> record;
        // The length prefix moves the reader past the whole record before it is parsed. That is
        // why a record ParseTask refuses can be dropped while the next one is still found.
        if (!in.ReadU16LE(length) || !in.ReadSpan(record, length))
        {
            LAND_LOG(platform::LogLevel::Warning, "frame",
                     "tasks: record %u of %u runs past the list (%u bytes)", i, count, size);
            return false;
        }
        // Definitions are appended even when the id is already stored; TaskLine then uses the
        // earliest one with that id.
        if (auto task = ParseTask(record.data(), record.size()))
            m_definitions.push_back(std::move(*task));
        else
            LAND_LOG(platform::LogLevel::Warning, "frame", "tasks: task record %u (%u bytes) dropped", i,
                     length);
    }
    return true;
}

// Reads a 12-byte head (the id, five text lengths of 1, 2, 1, 1 and 1 bytes, two more bytes), then
// the five texts, then typed blocks until the record is used up. Any read that runs past the
// record drops the whole task.
std::optional<TaskDefinition> TaskStore::ParseTask(const std::uint8_t* record, std::size_t length)
{
    platform::ByteReader in(record, length);
    TaskDefinition task;
    BYTE len0 = 0;
    WORD len1 = 0;
    BYTE len2 = 0;
    BYTE len3 = 0;
    BYTE len4 = 0;
    // The final Skip(2) also proves that bytes 10 and 11 exist, which the direct indexing of
    // record below relies on.
    if (!in.ReadU32LE(task.taskId) || !in.ReadU8(len0) || !in.ReadU16LE(len1) || !in.ReadU8(len2) ||
        !in.ReadU8(len3) || !in.ReadU8(len4) || !in.Skip(2))
        return std::nullopt;
    // Puts the little-endian words back together from the fields already read: lengths 0x10,
    // 0x0020 and 0x05 give 0x05002010.
    task.header4 = static_cast<DWORD>(len0) | static_cast<DWORD>(len1) << 8 | static_cast<DWORD>(len2) << 24;
    task.header8 = static_cast<DWORD>(len3) | static_cast<DWORD>(len4) << 8 |
                   static_cast<DWORD>(record[10]) << 16 | static_cast<DWORD>(record[11]) << 24;
    // The reader checks the running sum of the text lengths against the record.
    const std::size_t lengths[5] = {len0, len1, len2, len3, len4};
    for (int t = 0; t < 5; ++t)
        if (!ReadSlotText(in, lengths[t], kTaskTextSlot, task.texts[t]))
            return std::nullopt;

    while (in.Remaining() > 0)
    {
        DWORD head = 0;
        if (!in.ReadU32LE(head))
            return std::nullopt;
        // The low half of the head is the item type and the high half the item count, so
        // 0x00020003 announces two goals, 16 bytes in all.
        const WORD type = static_cast<WORD>(head & 0xFFFF);
        const WORD count = static_cast<WORD>(head >> 16);
        // Type 4 items are four bytes each and are passed over. For a type outside 1 to 4 the loop
        // body never runs, so such a head uses up its own four bytes and nothing more.
        for (WORD k = 0; k < count && type >= 1 && type <= 4; ++k)
        {
            if (type == 1)
            {
                WORD lenA = 0;
                WORD lenB = 0;
                TaskTextPair pair;
                // Both lengths come before the first text, so they must be read together before
                // either text is taken.
                if (!in.Skip(2) || !in.ReadU16LE(lenA) || !in.ReadU16LE(lenB) ||
                    !ReadSlotText(in, lenA, kTaskPairTextSlot, pair.first) ||
                    !ReadSlotText(in, lenB, kTaskPairTextSlot, pair.second))
                    return std::nullopt;
                task.pairs.push_back(std::move(pair));
            }
            else if (type == 2)
            {
                std::array<std::uint8_t, 14> item{};
                if (!in.ReadBytes(item.data(), item.size()))
                    return std::nullopt;
                task.items.push_back(item);
            }
            else if (type == 3)
            {
                TaskGoal goal;
                if (!in.ReadU32LE(goal.kind) || !in.ReadU32LE(goal.value))
                    return std::nullopt;
                task.goals.push_back(goal);
            }
            else if (!in.Skip(4))
                return std::nullopt;
        }
    }
    return task;
}

// Parses into a local list first and appends to m_progress after the last record has been read, so
// a packet that breaks off midway leaves the store unchanged.
bool TaskStore::OnTaskProgress(const void* data, WORD size)
{
    platform::ByteReader in(data, size);
    WORD count = 0;
    if (!in.Skip(4) || !in.ReadU16LE(count))
        return false;
    std::vector<TaskProgress> records;
    records.reserve(count);
    for (WORD i = 0; i < count; ++i)
    {
        TaskProgress progress;
        // The goals are measured before the vector is sized: three goals need 24 remaining bytes.
        // Once this holds, the goal reads below cannot run short, so their results are ignored.
        if (!in.ReadU32LE(progress.taskId) || !in.ReadU16LE(progress.goalCount) ||
            !in.ReadU8(progress.state) || progress.goalCount * std::size_t{8} > in.Remaining())
        {
            LAND_LOG(platform::LogLevel::Warning, "frame",
                     "tasks: progress record %u of %u runs past the packet (%u bytes)", i, count, size);
            return false;
        }
        progress.goals.resize(progress.goalCount);
        for (auto& goal : progress.goals)
        {
            (void)in.ReadU32LE(goal.kind);
            (void)in.ReadU32LE(goal.value);
        }
        records.push_back(std::move(progress));
    }
    const TaskProgress* firstActive = nullptr;
    for (auto& progress : records)
        if (!firstActive && progress.state == 1)
            firstActive = &progress;
    // The id is taken before the records are moved into the store; kNoTaskLine stands for no
    // active record in this packet.
    const DWORD lineTask = firstActive ? firstActive->taskId : kNoTaskLine;
    const bool compose = firstActive != nullptr;
    // Records are added behind the stored ones, and TaskLine takes the first match by id, so an
    // older record of the same task stays in use until it is removed.
    for (auto& progress : records)
        m_progress.push_back(std::move(progress));
    // This must follow the append, since TaskLine looks the task up in m_progress.
    if (compose)
        ComposeTaskLine(lineTask);
    return true;
}

bool TaskStore::OnTaskRemove(const void* data, WORD size)
{
    platform::ByteReader in(data, size);
    DWORD taskId = 0;
    if (!in.Skip(4) || !in.ReadU32LE(taskId))
        return false;
    // Removes the first record with the id, at most one per message. The loop has to stop after
    // erase, which invalidates the iterator. An unknown id changes nothing and still returns true.
    for (auto it = m_progress.begin(); it != m_progress.end(); ++it)
        if (it->taskId == taskId)
        {
            m_progress.erase(it);
            break;
        }
    return true;
}

// Builds two texts from the same items: the chat and marquee line, which grows at its front, and
// the gift list for the note, which grows at its end. The exact size check makes the item reads
// below certain to succeed.
bool TaskStore::OnTaskReward(const void* data, WORD size)
{
    platform::ByteReader in(data, size);
    DWORD taskId = 0;
    WORD count = 0;
    if (!in.Skip(4) || !in.ReadU32LE(taskId) || !in.ReadU16LE(count) ||
        in.Remaining() != count * std::size_t{14})
    {
        LAND_LOG(platform::LogLevel::Warning, "frame", "tasks: reward refused (%u bytes, %u items)", size,
                 count);
        return false;
    }
    std::string text = FormatGbk("完成任务,现在赠送");
    std::string gifts; // the note's list of what was given
    for (WORD i = 0; i < count; ++i)
    {
        DWORD kind = 0;
        DWORD amount = 0;
        (void)in.Skip(2);
        (void)in.ReadU32LE(kind);
        (void)in.Skip(4);
        (void)in.ReadU32LE(amount);
        const int value = static_cast<int>(amount);
        switch (kind)
        {
        case 1:
            // Each item goes before the text so far: gold 100, then beans 5, gives "豆5,
            // 金币100,完成任务,现在赠送". As the cut takes the end, an overlong line loses its closing words
            // and earliest items first.
            text = CutLine(FormatGbk("金币%d,%s", value, text.c_str()));
            // The separator is added from the second gift on, so the same two items read
            // "100金币，5豆" in arrival order.
            gifts += (gifts.empty() ? std::string() : FormatGbk("，")) + FormatGbk("%d金币", value);
            break;
        case 2:
            text = CutLine(FormatGbk("豆%d,  %s", value, text.c_str()));
            gifts += (gifts.empty() ? std::string() : FormatGbk("，")) + FormatGbk("%d豆", value);
            break;
        case 3:
            text = CutLine(FormatGbk("道具%d,%s", value, text.c_str()));
            gifts += (gifts.empty() ? std::string() : FormatGbk("，")) + FormatGbk("%d个道具", value);
            break;
        case 4:
            text = CutLine(FormatGbk("任务物品%d,%s", value, text.c_str()));
            gifts += (gifts.empty() ? std::string() : FormatGbk("，")) + FormatGbk("%d个任务物品", value);
            break;
        // An unknown kind adds to neither text. If no item has a known kind, the chat line still
        // goes out but the note does not.
        default:
            break;
        }
    }
    m_output.ChatSystemLine(text);
    if (m_output.HasMarquee())
        m_output.MarqueeTaskLine(text, taskId);
    if (!gifts.empty())
    {
        // The game shows it beside the result that the beans came with, named by the task.
        const TaskDefinition* done = nullptr;
        // The loop runs to the end, so with repeated ids the latest definition names the task.
        for (const auto& d : m_definitions)
            if (d.taskId == taskId)
                done = &d;
        m_output.RewardNote(CutLine(done && !done->texts[1].empty()
                                        ? FormatGbk("完成任务“%s”，奖励%s", done->texts[1].c_str(), gifts.c_str())
                                        : FormatGbk("完成任务，奖励%s", gifts.c_str())));
    }
    return true;
}

// Adds one to the matching goal of all active tasks, then sends one line, for the first task that
// counted.
bool TaskStore::OnTaskUpdate(const void* data, WORD size)
{
    platform::ByteReader in(data, size);
    DWORD kind = 0;
    if (!in.Skip(4) || !in.ReadU32LE(kind))
        return false;
    const TaskProgress* first = nullptr;
    for (auto& progress : m_progress)
        if (progress.state == 1 && CountGoal(progress, kind) > 0 && !first)
            first = &progress;
    if (first)
        ComposeTaskLine(first->taskId);
    return true;
}

// Counts in place and stops at the first goal of the kind, so a second goal of the same kind in
// one record stays as it is.
int TaskStore::CountGoal(TaskProgress& progress, DWORD kind)
{
    for (auto& goal : progress.goals)
        if (goal.kind == kind)
        {
            ++goal.value;
            return static_cast<int>(goal.value);
        }
    return 0;
}

void TaskStore::ComposeTaskLine(DWORD taskId)
{
    if (std::optional<std::string> line = TaskLine(taskId))
        SendLine(*line, taskId);
}

std::optional<std::pair<std::string, DWORD>> TaskStore::RunningTaskLine() const
{
    // The first active record decides: if it yields no line, later active records are not tried.
    for (const auto& progress : m_progress)
        if (progress.state == 1)
        {
            std::optional<std::string> line = TaskLine(progress.taskId);
            if (!line)
                return std::nullopt;
            return std::make_pair(std::move(*line), progress.taskId);
        }
    return std::nullopt;
}

std::optional<std::string> TaskStore::TaskLine(DWORD taskId) const
{
    if (taskId == kNoTaskLine || m_progress.empty() || m_definitions.empty())
        return std::nullopt;
    // An id without a definition falls back to the first one; the emptiness check above makes
    // front() valid.
    const TaskDefinition* definition = &m_definitions.front();
    for (const auto& d : m_definitions)
        if (d.taskId == taskId)
        {
            definition = &d;
            break;
        }
    const TaskProgress* progress = nullptr;
    for (const auto& p : m_progress)
        if (p.taskId == taskId)
        {
            progress = &p;
            break;
        }
    const std::string& name = definition->texts[1];
    const std::string& reward = definition->texts[4];
    std::string progressText;
    std::string targetText;
    // Goals are paired by position, up to the shorter list; without a progress record there are no
    // pairs to compare.
    const std::size_t common = progress ? std::min(progress->goals.size(), definition->goals.size()) : 0;
    for (std::size_t p = 0; p < common; ++p)
    {
        const TaskGoal& target = definition->goals[p];
        const TaskGoal& current = progress->goals[p];
        if (target.kind != current.kind)
            continue;
        // With a target of 5 for kind 1, a value of 4 gives "局数(4/5)", 5 gives the completion line
        // and 6 gives no line, so counting on after completion sends nothing more.
        if (current.value > target.value)
            return std::nullopt;
        if (current.value == target.value)
            return CutLine(FormatGbk("任务:%s 完成 奖励:%s", name.c_str(), reward.c_str()));
        const int now = static_cast<int>(current.value);
        switch (current.kind)
        {
        case 1:
            progressText = FormatGbk("局数(%d/", now);
            break;
        case 2:
            progressText = FormatGbk("赢局(%d/", now);
            break;
        case 3:
        case 4:
            progressText = FormatGbk("%d/", now);
            break;
        default:
            break;
        }
        if (current.kind >= 1 && current.kind <= 4)
            targetText = FormatGbk("%d", static_cast<int>(target.value));
        // Leaves the loop over the goals: the first pair of equal kind settles the line, and later
        // goals are not looked at.
        break;
    }
    return CutLine(FormatGbk("任务:%s %s%s) 奖励:%s", name.c_str(), progressText.c_str(), targetText.c_str(),
                             reward.c_str()));
}

// The marquee is the sole outlet for progress lines; without one the line is dropped and not sent
// to the chat box.
void TaskStore::SendLine(const std::string& line, DWORD taskId)
{
    if (m_output.HasMarquee())
        m_output.MarqueeTaskLine(line, taskId);
}

} // namespace TXR
