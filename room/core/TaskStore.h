// CTaskStore: the player's game tasks as the room server sends them under ROOM_MAIN_TASK, kept
// for a game that starts later and for the unfinished-task question when the room closes.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace room
{

class CTaskStore
{
public:
    struct Target
    {
        DWORD key = 0;
        DWORD goal = 0;
    };
    struct Task
    {
        DWORD taskId = 0;
        std::string progressText; // text 3, at most 511 bytes
        std::vector<Target> targets;
    };
    struct ProgressItem
    {
        DWORD key = 0;
        DWORD value = 0;
    };
    struct Progress
    {
        DWORD taskId = 0;
        WORD itemCount = 0;
        BYTE state = 0; // 1 running
        std::vector<ProgressItem> items;
    };
    // Sends one IPC message (main 40, sub, data, size) to the game.
    using Sender = std::function<void(WORD sub, const std::uint8_t* data, WORD size)>;

    // Task list (sub 2): the packet is kept and its records parsed.
    void OnTaskList(const void* data, WORD size);
    // Task progress (sub 3).
    void OnTaskProgress(const void* data, WORD size, bool mayInsert);
    // Task state (sub 6): 9 bytes {user id, task id, state}.
    void OnTaskState(const void* data, WORD size);
    // Task update (sub 9): 12 bytes {user id, target key, amount}.
    void OnTaskUpdate(const void* data, WORD size);

    [[nodiscard]] bool HasNoTasks() const { return m_noTasks; }
    // The progress text of the running task with its first "%d" replaced by what remains; empty
    // when nothing is unfinished.
    [[nodiscard]] std::string GetUnfinishedTaskText() const;
    // Hands the store to a game: every kept list packet, then the progress in chunks, then the
    // empty notice (with `ownUserId`) when the player has no tasks.
    void SendTaskState(const Sender& send, DWORD ownUserId) const;

    [[nodiscard]] std::size_t PacketCount() const { return m_packets.size(); }
    [[nodiscard]] const std::map<WORD, Task>& Tasks() const { return m_tasks; }
    [[nodiscard]] const std::map<WORD, Progress>& ProgressEntries() const { return m_progress; }

private:
    mutable std::mutex m_mutex;                        // held while a handler changes the store
    std::map<WORD, std::vector<std::uint8_t>> m_packets; // task-list packets by arrival (2,048 bytes kept)
    DWORD m_userId = 0;
    DWORD m_entryCount = 0;
    std::map<WORD, Progress> m_progress;
    std::map<WORD, Task> m_tasks;
    bool m_noTasks = false;
};

} // namespace room
