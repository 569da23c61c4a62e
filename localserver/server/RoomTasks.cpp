// The room server's game tasks: the chain of tasks, their records and their rewards.
#include "localserver/server/RoomTasks.h"

#include "platform/ByteWriter.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <algorithm>

namespace localserver
{

namespace
{

std::string Gbk(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

// A text of the task record, cut to what its length field holds.
std::string Field(std::string_view utf8, std::size_t max)
{
    std::string text = Gbk(utf8);
    text.resize(platform::GbkCutLength(text, max));
    return text;
}

} // namespace

const std::vector<RoomTask>& DefaultRoomTasks()
{
    static const std::vector<RoomTask> tasks = {
        {1, "新手任务", "新手上路", "完成2局游戏", "您的任务“新手上路”再玩%d局就完成了，确定要离开房间吗？", "200豆",
         kTaskGoalGames, 2, 200},
        {2, "新手任务", "小试牛刀", "赢得2局游戏", "您的任务“小试牛刀”再赢%d局就完成了，确定要离开房间吗？", "300豆",
         kTaskGoalWins, 2, 300},
        {3, "新手任务", "渐入佳境", "完成10局游戏", "您的任务“渐入佳境”再玩%d局就完成了，确定要离开房间吗？",
         "1000豆", kTaskGoalGames, 10, 1000},
    };
    return tasks;
}

CRoomTasks::CRoomTasks(CTotalsStore& store, std::vector<RoomTask> tasks) : m_store(store), m_tasks(std::move(tasks))
{
}

// List: WORD count; WORD count again; records {WORD body length; body}. Body: DWORD task id;
// BYTE len0; WORD len1; BYTE len2; BYTE len3; BYTE len4; 2 zero bytes; the five texts; one
// section of kind 3 with the goal {DWORD goal kind; DWORD goal}.
std::vector<std::uint8_t> CRoomTasks::EncodeList() const
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU16LE(static_cast<WORD>(m_tasks.size()));
    w.WriteU16LE(static_cast<WORD>(m_tasks.size()));
    for (const RoomTask& task : m_tasks)
    {
        const std::string texts[5] = {Field(task.kind, 255), Field(task.name, 255), Field(task.detail, 255),
                                      Field(task.leaving, 255), Field(task.reward, 255)};
        std::vector<std::uint8_t> body;
        platform::ByteWriter b(body);
        b.WriteU32LE(static_cast<DWORD>(task.taskId));
        b.WriteU8(static_cast<BYTE>(texts[0].size()));
        b.WriteU16LE(static_cast<WORD>(texts[1].size()));
        b.WriteU8(static_cast<BYTE>(texts[2].size()));
        b.WriteU8(static_cast<BYTE>(texts[3].size()));
        b.WriteU8(static_cast<BYTE>(texts[4].size()));
        b.WriteZeros(2);
        for (const std::string& text : texts)
            b.WriteBytes(text.data(), text.size());
        b.WriteU16LE(3);
        b.WriteU16LE(1);
        b.WriteU32LE(task.goalKind);
        b.WriteU32LE(task.goal);
        w.WriteU16LE(static_cast<WORD>(body.size()));
        w.WriteBytes(body.data(), body.size());
    }
    return out;
}

std::vector<std::uint8_t> CRoomTasks::EncodeProgress(DWORD userId, const RoomTask* task, DWORD value)
{
    std::vector<std::uint8_t> out;
    platform::ByteWriter w(out);
    w.WriteU32LE(userId);
    if (!task)
    {
        w.WriteU16LE(0);
        w.WriteZeros(2);
        return out;
    }
    w.WriteU16LE(1);
    w.WriteU32LE(static_cast<DWORD>(task->taskId));
    w.WriteU16LE(1);
    w.WriteU8(kTaskRunning);
    w.WriteU32LE(task->goalKind);
    w.WriteU32LE(value);
    return out;
}

const RoomTask* CRoomTasks::Running(DWORD userId, DWORD& value)
{
    const std::vector<StoredTask> stored = m_store.Tasks(userId);
    for (const RoomTask& task : m_tasks)
    {
        const auto found = std::find_if(stored.begin(), stored.end(),
                                        [&](const StoredTask& s) { return s.taskId == task.taskId; });
        if (found != stored.end() && found->done)
            continue;
        value = found != stored.end() ? static_cast<DWORD>(std::clamp<std::int64_t>(found->value, 0, task.goal)) : 0;
        return &task;
    }
    return nullptr;
}

std::vector<TaskRecord> CRoomTasks::OnEnter(DWORD userId)
{
    std::vector<TaskRecord> records;
    DWORD value = 0;
    const RoomTask* running = Running(userId, value);
    // A player who has done every task hears only that he has none.
    if (running)
        records.push_back({kTaskSubList, EncodeList()});
    records.push_back({kTaskSubProgress, EncodeProgress(userId, running, value)});
    return records;
}

TaskGameOutcome CRoomTasks::OnGamePlayed(DWORD userId, bool won, const PlayerTotals& initial, std::int64_t nowSec)
{
    TaskGameOutcome outcome;
    DWORD before = 0;
    const RoomTask* task = Running(userId, before);
    if (!task || (task->goalKind == kTaskGoalWins && !won))
        return outcome;
    const TaskStep step = m_store.AdvanceTask(userId, task->taskId, 1, task->goal, task->rewardBeans, initial,
                                                nowSec, Gbk(task->name));
    if (!step.ok)
    {
        LAND_LOG(platform::LogLevel::Error, "localserver", "user %u's task %d was not stored", userId, task->taskId);
        return outcome;
    }
    if (step.done && !step.paid)
        return outcome; // done before (the list could not be read): nothing moved
    // The goal moved by one: the room adds it to his running task, the game counts it.
    std::vector<std::uint8_t> update;
    platform::ByteWriter u(update);
    u.WriteU32LE(userId);
    u.WriteU32LE(task->goalKind);
    u.WriteU32LE(1);
    outcome.records.push_back({kTaskSubUpdate, std::move(update)});
    if (!step.paid)
        return outcome;
    outcome.paid = true;
    outcome.beans = step.beans;
    LAND_LOG(platform::LogLevel::Info, "localserver", "user %u did task %d: %lld beans paid", userId, task->taskId,
             static_cast<long long>(task->rewardBeans));
    // Reward {DWORD user; DWORD task; WORD items; items {WORD; DWORD kind 2 (beans); DWORD; DWORD amount}}.
    std::vector<std::uint8_t> reward;
    platform::ByteWriter r(reward);
    r.WriteU32LE(userId);
    r.WriteU32LE(static_cast<DWORD>(task->taskId));
    r.WriteU16LE(1);
    r.WriteU16LE(0);
    r.WriteU32LE(2);
    r.WriteU32LE(0);
    r.WriteU32LE(static_cast<DWORD>(std::clamp<std::int64_t>(task->rewardBeans, 0, 0xFFFFFFFF)));
    outcome.records.push_back({kTaskSubReward, std::move(reward)});
    // State {DWORD user; DWORD task; BYTE state}: the task is done.
    std::vector<std::uint8_t> state;
    platform::ByteWriter s(state);
    s.WriteU32LE(userId);
    s.WriteU32LE(static_cast<DWORD>(task->taskId));
    s.WriteU8(kTaskDone);
    outcome.records.push_back({kTaskSubState, std::move(state)});
    // The next task runs.
    DWORD value = 0;
    if (const RoomTask* next = Running(userId, value))
        outcome.records.push_back({kTaskSubProgress, EncodeProgress(userId, next, value)});
    return outcome;
}

} // namespace localserver
