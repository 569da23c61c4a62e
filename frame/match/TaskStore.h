// The game tasks the room relays: task definitions, progress records, and the progress,
// completion and reward lines they produce for the chat box and the marquee.
#pragma once

#include "platform/WinTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TXR
{

inline constexpr std::size_t kTaskTextSlot = 256;     // a stored task text, terminator included
inline constexpr std::size_t kTaskPairTextSlot = 512; // a stored text of a text pair
inline constexpr std::size_t kTaskLineSlot = 256;     // a composed line, terminator included
inline constexpr DWORD kNoTaskLine = 255;             // a task id that never gets a line

struct TaskGoal
{
    DWORD kind = 0;  // 1 games played, 2 games won, 3 and 4 other counts
    DWORD value = 0; // target (definitions) or current value (progress)
};

struct TaskTextPair
{
    std::string first;  // code page 936, cut to its slot
    std::string second; // code page 936, cut to its slot
};

struct TaskDefinition
{
    DWORD taskId = 0;
    std::array<std::string, 5> texts; // text 1 is the name, text 4 the reward; cut to their slots
    DWORD header4 = 0;                // wire bytes 4..7, kept as they came
    DWORD header8 = 0;                // wire bytes 8..11, kept as they came
    std::vector<TaskTextPair> pairs;  // type 1 items
    std::vector<std::array<std::uint8_t, 14>> items; // type 2 items, as they came
    std::vector<TaskGoal> goals;                     // type 3 items: kind and target value
};

struct TaskProgress
{
    DWORD taskId = 0;
    WORD goalCount = 0;
    BYTE state = 0; // 1 = active
    std::vector<TaskGoal> goals;
};

// Where the store's lines go. Texts are code page 936.
class ITaskOutput
{
public:
    virtual ~ITaskOutput() = default;
    // A line for the chat box (system line).
    virtual void ChatSystemLine(const std::string& text) = 0;
    // A task line for the marquee (only called when the marquee exists).
    virtual void MarqueeTaskLine(const std::string& text, DWORD taskId) = 0;
    [[nodiscard]] virtual bool HasMarquee() = 0;
    // The line of a task reward paid, for the game to show where the player looks.
    virtual void RewardNote(const std::string& text) { (void)text; }
};

// The task store. Every record is read through the bounds-checked reader; a record that does
// not fit its message is refused. Main thread only.
class TaskStore
{
public:
    // `output` is borrowed and must outlive the store.
    explicit TaskStore(ITaskOutput& output) : m_output(output) {}
    TaskStore(const TaskStore&) = delete;
    TaskStore& operator=(const TaskStore&) = delete;

    // Hands one channel message of the task main command to its handler. Messages whose size
    // does not match their kind (remove 9, update 12, reward 10 + 14n) are ignored; false then.
    bool Dispatch(WORD sub, const void* data, WORD size);

    // The task list: [WORD n][WORD >= n] then n times [WORD L][L bytes]. False for a malformed
    // packet; the definitions read before the fault stay.
    bool OnTaskList(const void* data, WORD size);
    // One task record of L bytes; nothing when it is malformed (it is then dropped alone).
    [[nodiscard]] static std::optional<TaskDefinition> ParseTask(const std::uint8_t* record,
                                                                 std::size_t length);
    // Progress: [4 bytes][WORD n] then n times [DWORD id][WORD g][BYTE state][g x (DWORD, DWORD)].
    // A packet that does not hold its records is refused whole.
    bool OnTaskProgress(const void* data, WORD size);
    // Remove: [4 bytes][DWORD id][1 byte].
    bool OnTaskRemove(const void* data, WORD size);
    // Reward: [4 bytes][DWORD id][WORD n] then n items of 14 bytes; the size must be 10 + 14n.
    bool OnTaskReward(const void* data, WORD size);
    // Update: [4 bytes][DWORD goal kind][4 bytes].
    bool OnTaskUpdate(const void* data, WORD size);

    // Sends the progress line of a task to the marquee (see the source for the rules).
    void ComposeTaskLine(DWORD taskId);
    // The progress line of a task; nothing when its progress runs past its goal.
    [[nodiscard]] std::optional<std::string> TaskLine(DWORD taskId) const;
    // The line and id of the running task (the first active one); nothing when none runs.
    [[nodiscard]] std::optional<std::pair<std::string, DWORD>> RunningTaskLine() const;
    // Counts one for the first goal of `kind`; its new value, or 0 when the record has none.
    static int CountGoal(TaskProgress& progress, DWORD kind);

    [[nodiscard]] const std::vector<TaskDefinition>& Definitions() const { return m_definitions; }
    [[nodiscard]] const std::vector<TaskProgress>& Progress() const { return m_progress; }
    // True while the store holds no task definition.
    [[nodiscard]] bool IsEmpty() const { return m_definitions.empty(); }

private:
    void SendLine(const std::string& line, DWORD taskId);

    ITaskOutput& m_output;                     // chat and marquee, borrowed
    std::vector<TaskDefinition> m_definitions; // in arrival order, never cleared
    std::vector<TaskProgress> m_progress;      // in arrival order, removed one by one
};

} // namespace TXR
