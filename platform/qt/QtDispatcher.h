// IUiDispatcher on the Qt event loop: posted tasks, timers on an injected clock, fd watches.
#pragma once

#include "platform/Clock.h"
#include "platform/UiDispatcher.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

class QObject;
class QSocketNotifier;
class QTimer;

namespace platform
{

// The dispatcher of every Qt process: the thread that creates it (the one that runs the Qt
// event loop, normally the GUI thread) is the dispatcher thread. Network libraries and the room
// logic use it exactly like EpollDispatcher; nothing here needs a loop of its own.
//
// Timers read the injected clock: with the real clock a Qt timer wakes the loop when the next
// one is due; with a ManualClock a test moves the clock and calls RunDueTimers.
class QtDispatcher final : public IUiDispatcher
{
public:
    // Dispatcher thread (the caller becomes it). `clock` is borrowed and must outlive the
    // dispatcher. Needs a QCoreApplication (or QApplication) on this thread for its events.
    explicit QtDispatcher(IClock& clock = SteadyClock::Instance());
    // Dispatcher thread. Closes, then waits until every thread blocked in PostAndWait has
    // returned false.
    ~QtDispatcher() override;

    // Dispatcher thread. Runs every timer that is due by the clock now; returns how many ran.
    std::size_t RunDueTimers();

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
    struct Waiter;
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
        std::uint64_t id = 0;                 // changes with every WatchFd of the fd
        unsigned events = 0;                  // FdReadable/FdWritable asked for
        QSocketNotifier* read = nullptr;      // owned by m_receiver; null when not asked
        QSocketNotifier* write = nullptr;     // owned by m_receiver; null when not asked
        std::shared_ptr<FdCallback> callback; // shared so a running callback survives UnwatchFd
    };

    void RequestDrain();                            // any thread, m_mutex held
    void RunPosted();                               // dispatcher thread
    void ArmTimer();                                // dispatcher thread
    void OnNotifier(int fd, std::uint64_t watchId); // dispatcher thread
    static void Retire(Watch& watch);               // disables and schedules deletion of notifiers
    static void RunGuarded(const Task& task, const char* what);

    IClock& m_clock;                     // time source of the timers (borrowed)
    std::unique_ptr<QObject> m_receiver; // lives on the dispatcher thread; target of posted events
    QTimer* m_timer = nullptr;           // child of m_receiver; wakes the loop for the next timer
    int m_wakeFd = -1;                   // eventfd that posting threads write to wake the loop
    QSocketNotifier* m_wake = nullptr;   // child of m_receiver; reads m_wakeFd on the loop's thread
    const std::thread::id m_owner;       // the dispatcher thread (the creating one)
    std::atomic<bool> m_closed{false};   // Close has been called

    mutable std::mutex m_mutex;               // guards the queue, the drain flag and waiter states
    std::condition_variable m_waitersChanged; // signalled when a PostAndWait task ends or is dropped
    std::deque<Queued> m_queue;               // posted, not yet run
    bool m_drainPosted = false;               // the wake descriptor was written since the last drain
    std::size_t m_waitingCallers = 0;         // threads inside PostAndWait

    // Dispatcher thread only:
    std::map<TimerId, Timer> m_timers;          // live timers by id
    TimerId m_nextTimer = 1;                    // next timer id
    std::unordered_map<int, Watch> m_watchByFd; // live watches by fd
    std::uint64_t m_nextWatch = 1;              // next watch id (never reused)
};

} // namespace platform
