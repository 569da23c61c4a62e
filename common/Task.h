// TXR::Task: the worker-thread base class with a thread registry, a job queue and an exit event.
#pragma once

#include "common/JobQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace TXR
{

// Which build of the task a module compiles in; only the progress lines differ.
enum class TaskBuild
{
    General,   // lobby modules, downloads, timers: lines on standard output
    Socket,    // the TCP socket library: lines on standard error (the debug output)
    Messenger, // the messenger build of the TCP client: no lines
};

// Worker-thread base. A subclass supplies Run, the body of every thread it starts. The task
// keeps a registry of its threads by index, a job queue that is created on the first Start and
// closed when the last thread ends, a running count, and an exit event that is set when the
// last thread ends.
//
// Threads are never killed: StopAll asks them to stop (stop flag, closed job queue,
// OnStopRequested) and joins them within a bound. A Run that waits on anything other than the
// job queue must watch IsStopRequested or wake in OnStopRequested.
//
// A subclass whose Run uses the subclass's own members must call StopAndWait in its own destructor:
// by the time ~Task runs, those members are gone. A task must not be destroyed by one of its own
// threads.
class Task
{
public:
    // Worker threads only. The thread body; its result is the thread's exit value.
    virtual int Run() = 0;

    explicit Task(TaskBuild build = TaskBuild::General);
    // Stops and joins every thread (see StopAll); when a thread does not end within the bound it
    // is still joined, because freeing the task under a running thread would be worse than a hang.
    virtual ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    // Any thread. Starts one more thread; 0 on success, -1 on failure. Returns once the thread
    // runs (its running count is in).
    [[nodiscard]] int Start();
    // Any thread. Starts `count` threads with consecutive indexes; -1 when count < 1 or a thread
    // cannot be started (threads already started keep running). Also -1 while threads of a
    // stop request are still ending.
    [[nodiscard]] int Start(int count);

    // Any thread. Asks every thread to end and waits up to `bound` for them; true when none is
    // left. Called on one of the task's own threads it only asks (a thread cannot join itself)
    // and returns false while that thread still runs; the thread ends when its Run returns.
    bool StopAll(std::chrono::milliseconds bound = kDefaultStopBound);

    // Any thread but the task's own. StopAll, and when threads outlive the bound, logs that and
    // keeps waiting for them: for destructors, which must not free what a thread still uses.
    void StopAndWait();

    // Any thread. The running-thread count.
    [[nodiscard]] int GetRunningCount() const { return m_nRunning.load(); }
    // Any thread. The pending-job count that subclasses keep.
    [[nodiscard]] int GetPendingJobCount() const { return m_nPendingJobs.load(); }
    // Any thread. Indexes of the registered (running) threads, in order.
    [[nodiscard]] std::vector<int> GetThreadIndexes() const;
    // Any thread. True while the task has a job queue (from the first Start to the last end).
    [[nodiscard]] bool HasJobQueue() const;
    // Any thread. The exit event while the task runs, else null. It is set once, when the last
    // thread ends; waiters bound their wait.
    [[nodiscard]] std::shared_ptr<Event> GetExitEvent() const;
    // Any thread. True from a stop request until every thread has ended.
    [[nodiscard]] bool IsStopRequested() const { return m_stopRequested.load(); }
    // Any thread. True when called on one of this task's threads.
    [[nodiscard]] bool IsTaskThread() const;

    static constexpr std::chrono::milliseconds kDefaultStopBound{5000};

protected:
    // Any thread, after the stop flag is set and the job queue closed. Wakes whatever a Run
    // waits on besides the job queue. Must not block.
    virtual void OnStopRequested() {}

    // Any thread. Posts a job to the current queue; false when the task has no open queue.
    bool PostJob(std::unique_ptr<Job> job);
    // Worker threads. Takes a job from the current queue (Closed when there is none).
    [[nodiscard]] TakeResult
    TakeJob(std::unique_ptr<Job>& out,
            std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt);

    std::atomic<int> m_nPendingJobs{0}; // jobs posted and not yet taken; kept by subclasses

private:
    struct ThreadEntry
    {
        std::thread thread; // the worker
        std::uint32_t id;   // its kernel thread id
    };
    struct StartBlock;

    void ThreadMain(std::shared_ptr<StartBlock> block, int index);
    [[nodiscard]] int StartOne();
    void ReapFinished();

    const TaskBuild m_build;                  // which progress lines to write
    mutable std::mutex m_stateMutex;          // guards the registry, the queue and the event
    std::condition_variable m_threadEnded;    // signalled when a thread leaves the registry
    std::map<int, ThreadEntry> m_registry;    // running threads by index
    std::vector<std::thread> m_finished;      // ended threads not joined yet
    int m_nextIndex = 0;                      // index of the next thread started
    JobQueue m_port{false};                   // the job queue; closed while idle
    std::shared_ptr<Event> m_exitEvent;       // set when the last thread ends, null while idle
    std::atomic<int> m_nRunning{0};           // threads between start signal and end
    std::atomic<bool> m_stopRequested{false}; // set by StopAll until all threads ended
};

} // namespace TXR
