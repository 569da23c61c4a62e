// TXR::Timer: timers keyed by two 16-bit ids that fire on a thread of their own.
#pragma once

#include "common/Mutex.h"
#include "common/Task.h"
#include "platform/Clock.h"
#include "platform/WinTypes.h"

#include <chrono>
#include <cstddef>
#include <map>

namespace TXR
{

// Sink of a timer's owner. Called on the timer thread with the timer lock held.
class ITimerService
{
public:
    // Called at every expiry with the full key (its low word is idLow), the key's high word and
    // the interval in ms. True keeps the timer running; false removes it. An exception counts
    // as true and is logged.
    virtual bool OnTimer(DWORD key, DWORD idHigh, UINT interval) = 0;

protected:
    ~ITimerService() = default;
};

// The timer interface handed to owners. Slots in order: Start, Stop, SetTimer, KillTimer; the
// destructor follows them, so an owner stops the timer and then deletes it.
class ITimer
{
public:
    // Starts the timer thread; false when it already runs or cannot be started.
    virtual bool Start() = 0;
    // Forgets every timer and ends the thread; false when no thread runs. May be called from an
    // OnTimer callback: the thread then ends once the callback has returned.
    virtual bool Stop() = 0;
    // Any thread. Arms (or re-arms, replacing the running one) the timer (idHigh << 16 | idLow)
    // with `interval` ms and `sink` (borrowed; it must outlive the timer or be killed first).
    // False when the thread does not run. Takes effect on the timer thread, in call order.
    virtual bool SetTimer(WORD idLow, WORD idHigh, UINT interval, ITimerService* sink) = 0;
    // Any thread. Removes the timer with these ids, if any; false when the thread does not run.
    virtual bool KillTimer(WORD idLow, WORD idHigh) = 0;

    virtual ~ITimer() = default;
};

// Creates a timer over the steady clock, not started; null when it cannot be allocated.
[[nodiscard]] ITimer* CreateTimer();

// The timer object: a task with one thread that keeps a table of timers and a deadline map.
class Timer final : public Task, public ITimer
{
public:
    // `clock` is borrowed and must outlive the timer. With a clock that jumps (a test's manual
    // clock) call Wake after moving it, so that the thread reads it again.
    explicit Timer(platform::IClock& clock = platform::SteadyClock::Instance());
    ~Timer() override;

    bool Start() override;
    bool Stop() override;
    bool SetTimer(WORD idLow, WORD idHigh, UINT interval, ITimerService* sink) override;
    bool KillTimer(WORD idLow, WORD idHigh) override;

    // Any thread. Makes the timer thread read the clock again and fire what is due.
    void Wake();
    // Any thread but the timer thread. Waits up to `bound` until every request made before the
    // call has taken effect and the timers due at that moment have fired. False on time-out or
    // when the thread does not run.
    [[nodiscard]] bool Sync(std::chrono::milliseconds bound);
    // Any thread. Number of running timers.
    [[nodiscard]] std::size_t GetTimerCount();
    // Any thread. Interval of the timer with these ids, 0 when there is none.
    [[nodiscard]] UINT GetTimerInterval(WORD idLow, WORD idHigh);

    int Run() override;

    // Shortest interval a timer waits between expiries, as the window system's timers do.
    static constexpr UINT kMinimumInterval = 10;

private:
    struct Entry
    {
        DWORD key;                       // idHigh << 16 | idLow
        ITimerService* sink;             // borrowed owner sink, may be null
        UINT interval;                   // ms, as given by the owner
        platform::IClock::TimePoint due; // next expiry
    };
    struct Request;

    void Apply(const Request& request);
    void KillByKey(DWORD key);
    void FireDue();
    [[nodiscard]] bool IsAccepting() const;

    platform::IClock& m_clock;                                    // time source of the deadlines
    ThreadMutex m_timerLock;                                      // guards the tables; held around OnTimer
    std::map<UINT, Entry> m_table;                                // timers by id
    std::multimap<platform::IClock::TimePoint, UINT> m_deadlines; // due time -> timer id
    UINT m_nextId = 1;                                            // id of the next timer armed
};

} // namespace TXR
