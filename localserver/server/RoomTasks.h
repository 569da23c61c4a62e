// CRoomTasks: the game tasks the room server sets its players (play so many games, win so many),
// one after the other, each with a reward in beans. It writes the task records the room keeps
// and relays to the game (room main 40) and keeps each player's task state in the totals store,
// where a finished task's reward is paid once.
#pragma once

#include "localserver/server/TotalsStore.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace localserver
{

// Kinds of a task's goal, as the game counts them.
inline constexpr DWORD kTaskGoalGames = 1; // games played to their end
inline constexpr DWORD kTaskGoalWins = 2;  // games won

// One task of the chain. Texts are UTF-8; they reach the wire in code page 936.
struct RoomTask
{
    int taskId = 0;
    std::string kind;     // the task's group, as the list shows it
    std::string name;     // what the game's task lines call it
    std::string detail;   // what it asks
    std::string leaving;  // the question when the player leaves the room before it is done; %d: what is left
    std::string reward;   // the reward as the game's lines name it
    DWORD goalKind = kTaskGoalGames;
    DWORD goal = 1;
    std::int64_t rewardBeans = 0;
};

// The tasks a player is given, in order: the first one not done runs.
[[nodiscard]] const std::vector<RoomTask>& DefaultRoomTasks();

// Task sub commands of room main 40.
inline constexpr WORD kTaskSubList = 2;
inline constexpr WORD kTaskSubProgress = 3;
inline constexpr WORD kTaskSubState = 6;
inline constexpr WORD kTaskSubReward = 8;
inline constexpr WORD kTaskSubUpdate = 9;
inline constexpr BYTE kTaskRunning = 1;
inline constexpr BYTE kTaskDone = 2;

// One record for the player's room.
struct TaskRecord
{
    WORD sub = 0;
    std::vector<std::uint8_t> body;
};

// What a game played did to the player's tasks.
struct TaskGameOutcome
{
    std::vector<TaskRecord> records; // for his room, in order
    bool paid = false;               // a task was done and its reward paid
    std::int64_t beans = 0;          // his stored beans afterwards (when paid)
};

// Not thread-safe: the room server calls it under its own lock.
class CRoomTasks
{
public:
    // `store` is borrowed and outlives the object.
    CRoomTasks(CTotalsStore& store, std::vector<RoomTask> tasks = DefaultRoomTasks());

    // The records the player's room gets with the room's data: the task list and the progress of
    // his running task, or only the notice that he has no task when every one is done.
    [[nodiscard]] std::vector<TaskRecord> OnEnter(DWORD userId);
    // The player played a game to its end (and won it or not): his running task moves on, is
    // done and pays its reward (with a mail dated `nowSec`), and the next task starts. `initial`:
    // his totals when he has none.
    [[nodiscard]] TaskGameOutcome OnGamePlayed(DWORD userId, bool won, const PlayerTotals& initial,
                                               std::int64_t nowSec);

    // ---- the records (tests read them)
    [[nodiscard]] std::vector<std::uint8_t> EncodeList() const;
    // Progress {DWORD user; WORD entries; entries {DWORD task; WORD items; BYTE state; items
    // {DWORD goal kind; DWORD value}}}: one entry, or none (the no-task notice, 8 bytes).
    [[nodiscard]] static std::vector<std::uint8_t> EncodeProgress(DWORD userId, const RoomTask* task, DWORD value);

private:
    // The first task of the chain the player has not done, and its value; null when all are done.
    [[nodiscard]] const RoomTask* Running(DWORD userId, DWORD& value);

    CTotalsStore& m_store;
    std::vector<RoomTask> m_tasks;
};

} // namespace localserver
