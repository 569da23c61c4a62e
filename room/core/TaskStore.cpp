/*
 * Parses task packets into task definitions and progress entries, answers what the running task
 * still needs, and replays the stored state to a game through a sender callback. Definitions and
 * progress live in separate maps keyed by order of arrival, so they are joined by task id through
 * a linear search. A progress packet also sets the user id that later state and update packets
 * must match, so those have no effect until progress has come. The handlers change the maps; the
 * text and send methods only read them.
 */
#include "room/core/TaskStore.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <algorithm>
#include <cstring>

namespace room
{

namespace
{

// Limits only the stored copy of a list packet; parsing still reads the packet at its full size.
constexpr std::size_t kPacketKeep = 2048;
constexpr std::size_t kChunkSize = 2048;

} // namespace

// Task list: WORD count; WORD second count; records {WORD body length L; L body bytes}. Body:
// DWORD id; BYTE len0; WORD len1; BYTE len2; BYTE len3; BYTE len4; 2 bytes; texts 0..4; sections
// {WORD kind; WORD items; items} to the body's end (kind 1 {WORD; WORD t; WORD d; t; d},
// kind 2 14 bytes, kind 3 {DWORD key; DWORD goal}, kind 4 4 bytes).
void CTaskStore::OnTaskList(const void* data, WORD size)
{
    if (!data)
        return;
    std::lock_guard lock(m_mutex);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The key is the current map size; nothing is erased, so iterating the map replays packets in
    // arrival order. The copy is stored before any parsing, so a packet whose records are dropped
    // is still handed on.
    m_packets.emplace(static_cast<WORD>(m_packets.size()),
                      std::vector<std::uint8_t>(bytes, bytes + std::min<std::size_t>(size, kPacketKeep)));
    if (size <= 4)
        return;
    platform::ByteReader list(data, size);
    WORD count = 0;
    list.ReadU16LE(count);
    list.Skip(2);
    for (WORD i = 0; i < count; ++i)
    {
        WORD length = 0;
        std::span<const std::uint8_t> body;
        // A body that would run past the packet ends the list.
        if (!list.ReadU16LE(length) || length == 0 || !list.ReadSpan(body, length))
            return;
        platform::ByteReader r(body);
        Task task;
        BYTE len0 = 0, len2 = 0, len3 = 0, len4 = 0;
        WORD len1 = 0;
        r.ReadU32LE(task.taskId);
        r.ReadU8(len0);
        r.ReadU16LE(len1);
        r.ReadU8(len2);
        r.ReadU8(len3);
        r.ReadU8(len4);
        r.Skip(2);
        // Only text 3 is wanted, so texts 0 to 2 are passed over. With lengths 5, 10 and 0, 15
        // bytes are skipped after the 12-byte head and text 3 starts at byte 27 of the body.
        r.Skip(std::size_t(len0) + len1 + len2);
        std::span<const std::uint8_t> text;
        r.ReadSpan(text, len3);
        r.Skip(len4);
        if (!r.Ok())
            continue; // the record's texts do not fit its body: the record is dropped
        // The text ends at its first zero byte or at 511 bytes, whichever comes first.
        task.progressText.assign(reinterpret_cast<const char*>(text.data()),
                                 strnlen(reinterpret_cast<const char*>(text.data()), std::min<std::size_t>(text.size(), 511)));
        // A body that ends right after its texts is a valid task without targets.
        bool keep = r.Remaining() == 0;
        while (r.Remaining() > 0)
        {
            WORD kind = 0, items = 0;
            if (!r.ReadU16LE(kind) || kind < 1 || kind > 4 || !r.ReadU16LE(items))
            {
                // Only this record is lost: the list reader has already moved past the whole body,
                // so the next record still starts at the right place.
                keep = false; // not a section: the record is dropped
                break;
            }
            for (WORD k = 0; k < items && r.Ok(); ++k)
            {
                if (kind == 1)
                {
                    WORD t = 0, d = 0;
                    r.Skip(2);
                    r.ReadU16LE(t);
                    r.ReadU16LE(d);
                    // An item of kind 1 has a variable size: with t = 3 and d = 4 it takes 6 + 7 =
                    // 13 bytes.
                    r.Skip(std::size_t(t) + d);
                }
                else if (kind == 2)
                    r.Skip(14);
                else if (kind == 3)
                {
                    Target target;
                    r.ReadU32LE(target.key);
                    if (r.ReadU32LE(target.goal))
                        task.targets.push_back(target);
                }
                else
                    r.Skip(4);
            }
            // The current task is lost too, while tasks stored from earlier records stay.
            if (!r.Ok())
                return; // a section ran past its body: the rest of the list is not trusted
            if (r.Remaining() == 0)
            {
                keep = true;
                break;
            }
        }
        if (keep)
            m_tasks.emplace(static_cast<WORD>(m_tasks.size()), std::move(task));
    }
}

// Progress: DWORD user id; WORD entries; entries {DWORD task id; WORD n; BYTE state;
// n x {DWORD key; DWORD value}}.
void CTaskStore::OnTaskProgress(const void* data, WORD size, bool mayInsert)
{
    if (!data)
        return;
    std::lock_guard lock(m_mutex);
    platform::ByteReader r(data, size);
    DWORD userId = 0;
    WORD count = 0;
    if (!r.ReadU32LE(userId))
        return;
    // Set before the count is read, so even a packet that ends here changes whose state and update
    // packets are accepted.
    m_userId = userId;
    if (!r.ReadU16LE(count))
        return;
    if (count == 0)
    {
        m_noTasks = true;
        return;
    }
    if (size < 7)
        return;
    for (WORD i = 0; i < count; ++i)
    {
        Progress entry;
        if (!r.ReadU32LE(entry.taskId) || !r.ReadU16LE(entry.itemCount) || !r.ReadU8(entry.state))
            break;
        for (WORD k = 0; k < entry.itemCount && r.Remaining() >= 8; ++k)
        {
            ProgressItem item;
            r.ReadU32LE(item.key);
            r.ReadU32LE(item.value);
            entry.items.push_back(item);
        }
        // With itemCount 3 and 20 bytes left, two items are read and the entry is cut; what was
        // read is still stored before the loop ends.
        const bool cut = entry.items.size() < entry.itemCount; // the entry ran past the packet
        auto found = std::find_if(m_progress.begin(), m_progress.end(),
                                  [&](const auto& p) { return p.second.taskId == entry.taskId; });
        if (found == m_progress.end())
        {
            // Without mayInsert, an unknown task ends the whole packet, and the entries after it
            // are not read.
            if (!mayInsert)
                break;
            m_progress.emplace(static_cast<WORD>(m_progress.size()), std::move(entry));
        }
        else
        {
            Progress& stored = found->second;
            // Without mayInsert, an entry whose stored state is above 1 keeps its state and
            // values, and the rest of the packet is skipped.
            if (!mayInsert && stored.state > 1)
                break;
            stored.state = entry.state;
            stored.itemCount = entry.itemCount;
            // Merges by key: only items already stored take a new value, and a key the entry does
            // not hold is not added.
            for (const ProgressItem& item : entry.items)
                for (ProgressItem& mine : stored.items)
                    if (mine.key == item.key)
                        mine.value = item.value;
        }
        if (cut)
            break;
    }
    m_entryCount = static_cast<DWORD>(m_progress.size());
}

void CTaskStore::OnTaskState(const void* data, WORD size)
{
    if (!data || size < 9)
        return;
    std::lock_guard lock(m_mutex);
    platform::ByteReader r(data, size);
    DWORD userId = 0, taskId = 0;
    BYTE state = 0;
    r.ReadU32LE(userId);
    r.ReadU32LE(taskId);
    r.ReadU8(state);
    if (userId != m_userId)
        return;
    for (auto& [seq, p] : m_progress)
        if (p.taskId == taskId)
        {
            p.state = state;
            break;
        }
}

void CTaskStore::OnTaskUpdate(const void* data, WORD size)
{
    if (!data || size < 12)
        return;
    std::lock_guard lock(m_mutex);
    platform::ByteReader r(data, size);
    DWORD userId = 0, key = 0, amount = 0;
    r.ReadU32LE(userId);
    r.ReadU32LE(key);
    r.ReadU32LE(amount);
    if (userId != m_userId)
        return;
    // Credits only the first running entry that has items. The search stops there even if none of
    // its items has the key. An amount of 2 turns a matching value of 3 into 5.
    for (auto& [seq, p] : m_progress)
    {
        if (p.state != 1 || p.itemCount == 0)
            continue;
        for (ProgressItem& item : p.items)
            if (item.key == key)
                item.value += amount;
        break;
    }
}

// Takes the first running entry, finds its task by id, and reports the first item and target pair
// that still has something left. A running entry whose task is not in the list gives an empty
// text.
std::string CTaskStore::GetUnfinishedTaskText() const
{
    if (m_noTasks)
        return std::string();
    const Progress* running = nullptr;
    for (const auto& [seq, p] : m_progress)
        if (p.state == 1)
        {
            running = &p;
            break;
        }
    if (!running)
        return std::string();
    const Task* task = nullptr;
    for (const auto& [seq, t] : m_tasks)
        if (t.taskId == running->taskId)
        {
            task = &t;
            break;
        }
    if (!task)
        return std::string();
    for (const ProgressItem& item : running->items)
        for (const Target& target : task->targets)
        {
            if (target.key != item.key)
                continue;
            // A value past its goal counts as done, not as a negative remainder.
            const std::int64_t remaining = std::int64_t(target.goal) - std::int64_t(item.value);
            if (remaining <= 0)
                continue;
            // With goal 10 and value 4, the first "%d" becomes 6; a text without one is returned
            // unchanged.
            std::string text = task->progressText;
            const std::size_t at = text.find("%d");
            if (at != std::string::npos)
                text.replace(at, 2, std::to_string(remaining));
            // The number can be longer than the two characters it replaces, so the 511-byte limit
            // is applied again.
            if (text.size() > 511)
                text.resize(511);
            return text;
        }
    return std::string();
}

void CTaskStore::SendTaskState(const Sender& send, DWORD ownUserId) const
{
    // Calling an empty std::function would throw.
    if (!send)
        return;
    for (const auto& [seq, packet] : m_packets)
        send(2, packet.data(), static_cast<WORD>(packet.size()));
    if (m_entryCount > 0)
    {
        std::vector<std::uint8_t> chunk(kChunkSize, 0);
        // The first 6 bytes are left for the user id and entry count, which flush writes once the
        // count is known.
        std::size_t used = 6;
        WORD inChunk = 0;
        auto flush = [&] {
            platform::ByteWriter head(chunk.data(), 6);
            head.WriteU32LE(m_userId);
            head.WriteU16LE(inChunk);
            // Two zero bytes follow the entries, which is why entries must end by kChunkSize - 2.
            // One entry with two items takes 7 + 16 = 23 bytes, so used is 29 and 31 bytes are
            // sent.
            send(3, chunk.data(), static_cast<WORD>(std::min(used + 2, kChunkSize)));
            // Without clearing, a shorter next chunk would end in bytes left over from this one.
            std::fill(chunk.begin(), chunk.end(), 0);
            used = 6;
            inChunk = 0;
        };
        for (const auto& [seq, p] : m_progress)
        {
            const std::size_t need = 7 + 8 * p.items.size();
            // A chunk is closed early once used passes 43, even with room left: an entry of two
            // items (used 29) lets another join, one of four (used 45) does not. The inChunk test
            // keeps a large first entry from sending an empty chunk.
            if (used > 43 || (inChunk > 0 && used + need > kChunkSize - 2))
                flush();
            if (used + need > kChunkSize - 2)
                continue; // cannot happen for entries read from one packet
            platform::ByteWriter w(chunk.data() + used, need);
            w.WriteU32LE(p.taskId);
            // Writes the number of items held, not itemCount, so the count matches the pairs that
            // follow even for a cut entry.
            w.WriteU16LE(static_cast<WORD>(p.items.size()));
            w.WriteU8(p.state);
            for (const ProgressItem& item : p.items)
            {
                w.WriteU32LE(item.key);
                w.WriteU32LE(item.value);
            }
            used += need;
            ++inChunk;
        }
        // The loop flushes only before adding an entry, so the last chunk is still waiting here.
        flush();
    }
    if (m_noTasks)
    {
        // Same layout as a progress chunk with no entries: user id, a zero count and two zero
        // bytes.
        std::uint8_t empty[8] = {};
        platform::ByteWriter w(empty, sizeof empty);
        w.WriteU32LE(ownUserId);
        send(3, empty, sizeof empty);
    }
}

} // namespace room
