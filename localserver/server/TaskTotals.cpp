// Game tasks in the totals file: each player's task values and whether each task is done, kept
// beside his totals so that a task's reward is paid in the same transaction that marks it done.
#include "localserver/server/StoreStatement.h"
#include "localserver/server/TotalsStore.h"

#include "platform/Log.h"

#include <sqlite3.h>

namespace localserver
{

namespace
{

using store::BindTotalsRow;
using store::Statement;

// Reads a player's stored task values and moves one task forward, paying its reward in beans at
// the moment it is finished. AdvanceTask runs one transaction over the task row, the totals row
// and the reward's mail, so a failure in one part undoes the others. It uses the store's
// connection and prepared totals statements, and creates the task table before the transaction
// starts; Tasks reads that table without creating it.
constexpr const char* kTaskSchema = "CREATE TABLE IF NOT EXISTS game_tasks ("
                                    " user_id INTEGER NOT NULL,"
                                    " task_id INTEGER NOT NULL,"
                                    " value INTEGER NOT NULL DEFAULT 0,"
                                    " done INTEGER NOT NULL DEFAULT 0,"
                                    " PRIMARY KEY (user_id, task_id))";

} // namespace

// Does not check whether the file was replaced; a closed store gives an empty list.
std::vector<StoredTask> CTotalsStore::Tasks(DWORD userId)
{
    std::vector<StoredTask> tasks;
    if (!m_db)
        return tasks;
    // A file that never stored a task has no table yet: the player has none.
    Statement s(m_db, "SELECT task_id, value, done FROM game_tasks WHERE user_id = ?1 ORDER BY task_id");
    if (!s)
        return tasks;
    sqlite3_bind_int64(s.get(), 1, userId);
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        tasks.push_back({static_cast<int>(sqlite3_column_int64(s.get(), 0)), sqlite3_column_int64(s.get(), 1),
                         sqlite3_column_int64(s.get(), 2) != 0});
    return tasks;
}

// Returns a default step on refused input or failure, and sets ok only after the commit. CheckFile
// has to run before BEGIN, because it may reopen the database and so replace the connection and
// its statements.
TaskStep CTotalsStore::AdvanceTask(DWORD userId, int taskId, std::int64_t amount, std::int64_t goal,
                                   std::int64_t reward, const PlayerTotals& initial, std::int64_t nowSec,
                                   const std::string& taskName)
{
    TaskStep step;
    if (taskId <= 0 || amount < 0 || goal <= 0 || reward < 0 || !CheckFile())
        return step;
    if (!Exec(kTaskSchema) || !Exec("BEGIN IMMEDIATE"))
        return step;
    const auto fail = [&](const char* what)
    {
        LAND_LOG(platform::LogLevel::Error, "totals", "user %u's task %d: %s failed: %s", userId, taskId, what,
                 sqlite3_errmsg(m_db));
        (void)Exec("ROLLBACK");
        return TaskStep{};
    };
    {
        // The row is made if missing, so that the update below finding none can only mean the task
        // was done already.
        Statement make(m_db, "INSERT OR IGNORE INTO game_tasks (user_id, task_id) VALUES (?1, ?2)");
        if (!make)
            return fail("preparing the row");
        sqlite3_bind_int64(make.get(), 1, userId);
        sqlite3_bind_int64(make.get(), 2, taskId);
        if (sqlite3_step(make.get()) != SQLITE_DONE)
            return fail("making the row");
    }
    // A task done stays as it is: its value no longer moves and its reward went out once.
    Statement advance(m_db, "UPDATE game_tasks SET value = MIN(value + ?3, ?4), done = (value + ?3 >= ?4)"
                            " WHERE user_id = ?1 AND task_id = ?2 AND done = 0 RETURNING value, done");
    if (!advance)
        return fail("preparing the step");
    sqlite3_bind_int64(advance.get(), 1, userId);
    sqlite3_bind_int64(advance.get(), 2, taskId);
    sqlite3_bind_int64(advance.get(), 3, amount);
    sqlite3_bind_int64(advance.get(), 4, goal);
    // With value 8, amount 5 and goal 10 the row becomes value 10, done 1; both expressions see
    // the old value.
    const int rc = sqlite3_step(advance.get());
    if (rc == SQLITE_ROW)
    {
        step.value = sqlite3_column_int64(advance.get(), 0);
        // Only a row not yet done is updated, so a returned done flag marks the very step that
        // finished the task and owes the reward.
        step.paid = sqlite3_column_int64(advance.get(), 1) != 0;
        // The step after this runs the statement to its end, since an unfinished write would block
        // the COMMIT.
        step.done = step.paid;
        (void)sqlite3_step(advance.get());
    }
    else if (rc == SQLITE_DONE)
    {
        Statement stored(m_db, "SELECT value FROM game_tasks WHERE user_id = ?1 AND task_id = ?2");
        if (!stored)
            return fail("reading the task");
        sqlite3_bind_int64(stored.get(), 1, userId);
        sqlite3_bind_int64(stored.get(), 2, taskId);
        if (sqlite3_step(stored.get()) != SQLITE_ROW)
            return fail("reading the task");
        step.value = sqlite3_column_int64(stored.get(), 0);
        step.done = true;
    }
    else
        return fail("the step");
    // The totals row must exist before the reward is added: with 1000 initial beans and a reward
    // of 50 the player gets 1050, while adding to a missing row would leave him 50 and lose the
    // initial beans.
    BindTotalsRow(m_ensure, userId, initial);
    const int made = sqlite3_step(m_ensure);
    sqlite3_reset(m_ensure);
    if (made != SQLITE_DONE)
        return fail("making the totals row");
    if (step.paid)
    {
        PlayerTotals add;
        add.beans = reward;
        BindTotalsRow(m_add, userId, add);
        const int added = sqlite3_step(m_add);
        sqlite3_reset(m_add);
        if (added != SQLITE_DONE)
            return fail("paying the reward");
        if (!AddMail(userId, {nowSec, MailKind::TaskReward, taskId, reward, taskName}))
            return fail("the reward's mail");
    }
    const std::optional<PlayerTotals> totals = Load(userId);
    if (!totals)
        return fail("reading the beans");
    if (!Exec("COMMIT"))
    {
        (void)Exec("ROLLBACK");
        return TaskStep{};
    }
    step.ok = true;
    step.beans = totals->beans;
    return step;
}

} // namespace localserver
