// IUiDispatcher over epoll and an eventfd, driven by the thread that calls RunOnce/RunUntil.
#pragma once

#include "platform/Clock.h"
#include "platform/UiDispatcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform
{

// An event loop for tests and for processes without a Qt loop. The thread that creates it is
// the dispatcher thread (see BindToCurrentThread); that thread drives it with RunOnce or
// RunUntil and is the only one on which tasks, timers and fd callbacks run. Timers read the
// injected clock, so a ManualClock makes them fire exactly when a test advances it.
class EpollDispatcher final : public IUiDispatcher
{
public:
    // `clock` is borrowed and must outlive the dispatcher.
    explicit EpollDispatcher(IClock& clock = SteadyClock::Instance());
    // Closes, then waits until every thread blocked in PostAndWait has returned false.
    ~EpollDispatcher() override;

    // False when the epoll or eventfd descriptor could not be made (then every call fails).
    [[nodiscard]] bool IsValid() const { return m_epollFd >= 0 && m_wakeFd >= 0; }

    // Makes the calling thread the dispatcher thread (before it starts driving the loop).
    void BindToCurrentThread();

    // Dispatcher thread. Waits at most `timeout` (0: just polls) for something to do, then runs
    // the posted tasks queued so far, the ready fd callbacks and the due timers. Returns the
    // number of callbacks run; 0 also after Close or on a foreign thread.
    std::size_t RunOnce(std::chrono::milliseconds timeout);
    // Dispatcher thread. Runs until `done` returns true, the dispatcher closes, or `bound` of
    // real time has passed. Returns done().
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

    // IUiDispatcher
    bool Post(Task task) override;
    bool PostAndWait(Task task) override;
    TimerId SetTimer(std::chrono::milliseconds interval, Task callback) override;
    void KillTimer(TimerId id) override;
    bool WatchFd(int fd, unsigned events, FdCallback callback) override;
    void UnwatchFd(int fd) override;
    [[nodiscard]] bool IsDispatcherThread() const override;
    void Close() override;
    [[nodiscard]] bool IsClosed() const override { return m_closed.load(); }

    // Live timers and watches, for tests that check nothing was left behind.
    [[nodiscard]] std::size_t TimerCount() const { return m_timers.size(); }
    [[nodiscard]] std::size_t WatchCount() const { return m_watchByFd.size(); }
    // Any thread. Posted tasks not yet run.
    [[nodiscard]] std::size_t QueuedTaskCount() const;

private:
    struct Waiter; // the rendezvous of one PostAndWait
    struct Queued
    {
        Task task;                      // what to run
        std::shared_ptr<Waiter> waiter; // set for PostAndWait
    };
    struct Timer
    {
        std::chrono::milliseconds interval; // period
        IClock::TimePoint due;              // next firing
        std::shared_ptr<Task> callback;     // shared so a running callback survives KillTimer
    };
    struct Watch
    {
        int fd;                               // the watched descriptor
        std::shared_ptr<FdCallback> callback; // shared so a running callback survives UnwatchFd
    };

    void Wake();
    // Under m_mutex: whether a post must write a wake-up (none is pending yet); marks one pending.
    [[nodiscard]] bool TakeWakeTurnLocked();
    std::size_t RunPosted();
    std::size_t RunTimers();
    static void RunGuarded(const Task& task, const char* what);

    IClock& m_clock;                      // time source of the timers (borrowed)
    int m_epollFd = -1;                   // epoll instance
    int m_wakeFd = -1;                    // eventfd that wakes RunOnce for posts and Close
    std::atomic<std::thread::id> m_owner; // the dispatcher thread
    std::atomic<bool> m_closed{false};    // Close has been called

    mutable std::mutex m_mutex;               // guards m_queue and every waiter's state
    std::condition_variable m_waitersChanged; // signalled when a PostAndWait task ends or is dropped
    std::deque<Queued> m_queue;               // posted, not yet run
    std::size_t m_waitingCallers = 0;         // threads inside PostAndWait
    bool m_wakePending = false;               // a wake-up for the queue is written and not yet taken

    // Dispatcher thread only:
    std::map<TimerId, Timer> m_timers;                  // live timers by id
    TimerId m_nextTimer = 1;                            // next timer id
    std::unordered_map<std::uint64_t, Watch> m_watches; // live watches by watch id (epoll data)
    std::unordered_map<int, std::uint64_t> m_watchByFd; // fd -> its watch id
    std::uint64_t m_nextWatch = 1;                      // next watch id (never reused)
};

} // namespace platform
