// A task's job queue and its events: the in-process stand-in for a completion port.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace TXR
{

// One unit of work posted to a job queue. Subclasses carry the job's data; a job that is never
// taken (the queue closed first) is destroyed with the queue.
struct Job
{
    virtual ~Job() = default;
};

// What JobQueue::Take found.
enum class TakeResult
{
    Taken,   // a job was taken
    Timeout, // the wait ran out first
    Closed,  // the queue is closed; no more jobs will come
};

// Multi-producer, multi-consumer FIFO of jobs. Any thread may post and take.
class JobQueue
{
public:
    // A queue starts open unless `open` is false.
    explicit JobQueue(bool open = true) : m_closed(!open) {}
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Queues `job`. False (the job is destroyed) once the queue is closed.
    bool Post(std::unique_ptr<Job> job);
    // Takes the oldest job, waiting up to `timeout` (no value: without limit). A closed queue
    // returns Closed at once, even when jobs were left in it.
    [[nodiscard]] TakeResult Take(std::unique_ptr<Job>& out,
                                  std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt);
    // Refuses further posts, wakes every waiting taker and destroys the jobs left. Idempotent.
    void Close();
    // Accepts posts again after Close. Call only when no thread waits in Take.
    void Reopen();

    [[nodiscard]] bool IsClosed() const;
    [[nodiscard]] std::size_t Size() const;

private:
    mutable std::mutex m_mutex;              // guards the members below
    std::condition_variable m_ready;         // signalled on post and on close
    std::deque<std::unique_ptr<Job>> m_jobs; // queued jobs, oldest first
    bool m_closed = false;                   // set once by Close
    int m_waiting = 0;                       // takers blocked in Take
};

// Reset mode of an Event.
enum class EventReset
{
    Auto,   // a successful wait clears the event
    Manual, // the event stays set until Reset
};

// A Win32-style event on a condition variable. Any thread.
class Event
{
public:
    explicit Event(EventReset mode) : m_mode(mode) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits up to `timeout` for the event; true when it was set (an auto event is cleared).
    [[nodiscard]] bool Wait(std::chrono::steady_clock::duration timeout);
    [[nodiscard]] bool IsSet() const;

private:
    const EventReset m_mode;        // auto or manual reset
    mutable std::mutex m_mutex;     // guards m_set
    std::condition_variable m_cond; // signalled by Set
    bool m_set = false;             // the event's state
};

} // namespace TXR
