// A hand-driven IUiDispatcher for logic tests: posted tasks, timers and fd readiness run only when told.
#pragma once

#include "platform/UiDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace testkit
{

// Nothing happens by itself: RunPending runs the posted tasks, Advance moves the fake time and
// fires the timers that fall due on the way (a 100 ms timer fires three times in Advance(350ms),
// in time order with the others), FireFd calls a watch's callback as if the descriptor were
// ready. The thread that constructs it is the dispatcher thread; Post and PostAndWait may come
// from any thread (a PostAndWait then waits until RunPending runs its task, or Close).
class FakeDispatcher final : public platform::IUiDispatcher
{
public:
    FakeDispatcher();
    ~FakeDispatcher() override;

    // Runs posted tasks until none are left (tasks posted meanwhile included); returns how many.
    std::size_t RunPending();
    // Moves the fake time forward, firing due timers in order; posted tasks are run first.
    // Returns the number of timer calls.
    std::size_t Advance(std::chrono::milliseconds step);
    // Calls the callback of the watch on `fd` with `events` (masked by what it asked for, plus
    // FdError). False when `fd` is not watched or asked for none of them.
    bool FireFd(int fd, unsigned events);

    [[nodiscard]] std::chrono::milliseconds Now() const { return m_now; }
    [[nodiscard]] bool IsWatched(int fd) const { return m_watches.count(fd) != 0; }
    // The events the watch on `fd` asked for (0 when not watched).
    [[nodiscard]] unsigned WatchedEvents(int fd) const;
    [[nodiscard]] std::size_t TimerCount() const { return m_timers.size(); }
    [[nodiscard]] std::size_t PendingCount() const;

    // IUiDispatcher
    bool Post(Task task) override;
    bool PostAndWait(Task task) override;
    TimerId SetTimer(std::chrono::milliseconds interval, Task callback) override;
    void KillTimer(TimerId id) override;
    bool WatchFd(int fd, unsigned events, FdCallback callback) override;
    void UnwatchFd(int fd) override;
    [[nodiscard]] bool IsDispatcherThread() const override { return std::this_thread::get_id() == m_owner; }
    void Close() override;
    [[nodiscard]] bool IsClosed() const override;

private:
    struct Pending
    {
        Task task;                  // what to run
        std::shared_ptr<int> state; // PostAndWait: 0 waiting, 1 ran, 2 dropped
    };
    struct Timer
    {
        std::chrono::milliseconds interval; // period
        std::chrono::milliseconds due;      // next firing in fake time
        std::shared_ptr<Task> callback;     // shared so a running callback survives KillTimer
    };
    struct Watch
    {
        unsigned events;                      // asked for
        std::shared_ptr<FdCallback> callback; // shared so a running callback survives UnwatchFd
        std::uint64_t generation;             // tells a replaced watch from the original
    };

    std::thread::id m_owner;            // the dispatcher thread
    mutable std::mutex m_mutex;         // guards m_queue, m_closed, m_waiting and waiter states
    std::condition_variable m_changed;  // a waited-for task ran or was dropped
    std::deque<Pending> m_queue;        // posted, not run
    bool m_closed = false;              // Close was called
    std::size_t m_waiting = 0;          // threads inside PostAndWait
    std::chrono::milliseconds m_now{0}; // fake time
    std::map<TimerId, Timer> m_timers;  // live timers
    TimerId m_nextTimer = 1;            // next id
    std::map<int, Watch> m_watches;     // live watches by fd
    std::uint64_t m_nextGeneration = 1; // next watch generation
};

} // namespace testkit
