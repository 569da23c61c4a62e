// TXR::Timer: timers keyed by two 16-bit ids that fire on a thread of their own.
#include "common/Timer.h"
#include "platform/Log.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>

namespace TXR
{

// A request posted to the timer thread; the counterpart of the timer thread messages.
struct Timer::Request : Job
{
    enum class Kind
    {
        Set,  // arm {key, sink, interval}
        Kill, // remove the timer with key
        Wake, // only read the clock again
        Sync, // set `done` after this loop turn
    };
    // A default-constructed request is a Wake, which leaves the tables alone.
    Kind kind = Kind::Wake;
    DWORD key = 0;
    ITimerService* sink = nullptr;
    UINT interval = 0;
    // Shared by the caller and the queued request, so the event outlives a Sync that timed out and
    // returned first.
    std::shared_ptr<Event> done; // Sync only
};

ITimer* CreateTimer()
{
    return new (std::nothrow) Timer();
}

Timer::Timer(platform::IClock& clock) : Task(TaskBuild::General), m_clock(clock) {}

Timer::~Timer()
{
    // The thread must end inside this body: Run works on m_table and m_deadlines, which are
    // destroyed before the Task base is.
    StopAndWait();
}

bool Timer::Start()
{
    if (GetRunningCount() != 0)
        return false;
    return Task::Start() == 0;
}

bool Timer::Stop()
{
    if (GetRunningCount() == 0)
        return false;
    {
        // Stop may run inside OnTimer, where this thread already holds the lock, so the mutex has
        // to allow re-entry.
        AutoLock lock(&m_timerLock);
        m_table.clear();
        m_deadlines.clear();
    }
    // The timer lock is not held here: the thread may be waiting for it before it can end.
    StopAll();
    return true;
}

bool Timer::IsAccepting() const
{
    // The count alone is not enough: it can still be nonzero while a stopping thread winds down.
    return GetRunningCount() != 0 && !IsStopRequested();
}

bool Timer::SetTimer(WORD idLow, WORD idHigh, UINT interval, ITimerService* sink)
{
    AutoLock lock(&m_timerLock);
    if (!IsAccepting())
        return false;
    auto request = std::make_unique<Request>();
    request->kind = Request::Kind::Set;
    // MAKELONG puts idLow in the low word: ids (2, 1) give 0x00010002.
    request->key = MAKELONG(idLow, idHigh);
    request->sink = sink;
    request->interval = interval;
    return PostJob(std::move(request));
}

bool Timer::KillTimer(WORD idLow, WORD idHigh)
{
    AutoLock lock(&m_timerLock);
    if (!IsAccepting())
        return false;
    auto request = std::make_unique<Request>();
    request->kind = Request::Kind::Kill;
    request->key = MAKELONG(idLow, idHigh);
    // True means that the request was queued, not that such a timer existed.
    return PostJob(std::move(request));
}

void Timer::Wake()
{
    auto request = std::make_unique<Request>();
    request->kind = Request::Kind::Wake;
    (void)PostJob(std::move(request));
}

bool Timer::Sync(std::chrono::milliseconds bound)
{
    // On the timer thread the wait would block the very loop that sets the event.
    if (!IsAccepting() || IsTaskThread())
        return false;
    auto request = std::make_unique<Request>();
    request->kind = Request::Kind::Sync;
    request->done = std::make_shared<Event>(EventReset::Manual);
    // Copied before the move, because the request belongs to the queue afterwards.
    auto done = request->done;
    if (!PostJob(std::move(request)))
        return false;
    return done->Wait(bound);
}

std::size_t Timer::GetTimerCount()
{
    AutoLock lock(&m_timerLock);
    // Counts applied requests only; a Set still in the queue is missing until the thread takes it.
    return m_table.size();
}

UINT Timer::GetTimerInterval(WORD idLow, WORD idHigh)
{
    AutoLock lock(&m_timerLock);
    const DWORD key = MAKELONG(idLow, idHigh);
    for (const auto& [id, entry] : m_table)
    {
        if (entry.key == key)
            return entry.interval;
    }
    return 0;
}

int Timer::Run()
{
    while (!IsStopRequested())
    {
        std::optional<std::chrono::steady_clock::duration> wait;
        {
            AutoLock lock(&m_timerLock);
            if (!m_deadlines.empty())
            {
                const auto left = m_deadlines.begin()->first - m_clock.Now();
                // An overdue deadline gives a negative rest, for example -30 ms, which becomes a
                // zero wait.
                wait = left.count() > 0 ? left : std::chrono::steady_clock::duration::zero();
            }
        }
        std::unique_ptr<Job> job;
        // Called without the timer lock, since SetTimer needs that lock to post the request that
        // ends this wait.
        const TakeResult taken = TakeJob(job, wait);
        if (taken == TakeResult::Closed)
            break;
        std::shared_ptr<Event> syncDone;
        {
            AutoLock lock(&m_timerLock);
            if (taken == TakeResult::Taken)
            {
                // Valid only while the queue holds nothing but Request objects.
                auto* request = static_cast<Request*>(job.get());
                if (request->kind == Request::Kind::Sync)
                    syncDone = request->done;
                else
                    Apply(*request);
            }
            FireDue();
        }
        // Set after FireDue, so the waiter finds due timers fired, and outside the lock, so it can
        // query the tables at once.
        if (syncDone)
            syncDone->Set();
    }
    return 0;
}

void Timer::Apply(const Request& request)
{
    switch (request.kind)
    {
    case Request::Kind::Set:
    {
        // Keeps at most one entry per key, which lets KillByKey stop at the first match.
        KillByKey(request.key);
        const UINT id = m_nextId++;
        const UINT wait = request.interval < kMinimumInterval ? kMinimumInterval : request.interval;
        const auto due = m_clock.Now() + std::chrono::milliseconds(wait);
        m_table.emplace(id, Entry{request.key, request.sink, request.interval, due});
        // Must equal Entry::due, because KillByKey finds the deadline through that value.
        m_deadlines.emplace(due, id);
        break;
    }
    case Request::Kind::Kill:
        KillByKey(request.key);
        break;
    case Request::Kind::Wake:
    case Request::Kind::Sync:
        break;
    }
}

void Timer::KillByKey(DWORD key)
{
    for (auto it = m_table.begin(); it != m_table.end(); ++it)
    {
        if (it->second.key != key)
            continue;
        // Several timers can share one due time, so the id picks the right deadline.
        auto [first, last] = m_deadlines.equal_range(it->second.due);
        for (auto d = first; d != last; ++d)
        {
            if (d->second == it->first)
            {
                m_deadlines.erase(d);
                break;
            }
        }
        m_table.erase(it);
        return;
    }
}

void Timer::FireDue()
{
    const auto now = m_clock.Now();
    // Timers re-armed in this turn are due no earlier than now + interval, so the loop ends.
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now && !IsStopRequested())
    {
        const UINT id = m_deadlines.begin()->second;
        m_deadlines.erase(m_deadlines.begin());
        auto it = m_table.find(id);
        if (it == m_table.end())
            continue;
        if (it->second.sink == nullptr)
        {
            m_table.erase(it);
            continue;
        }
        // A copy, because Stop in the callback clears the table and leaves `it` dangling.
        const Entry entry = it->second;
        // Stays true if OnTimer throws, so the timer is re-armed.
        bool keep = true;
        try
        {
            keep = entry.sink->OnTimer(entry.key, entry.key >> 16, entry.interval);
        }
        catch (const std::exception& e)
        {
            LAND_LOG(platform::LogLevel::Error, "timer", "Timer %#x: OnTimer threw: %s",
                     static_cast<unsigned>(entry.key), e.what());
        }
        catch (...)
        {
            LAND_LOG(platform::LogLevel::Error, "timer", "Timer %#x: OnTimer threw",
                     static_cast<unsigned>(entry.key));
        }
        // The callback may have stopped the timer object, which empties the table.
        it = m_table.find(id);
        if (it == m_table.end())
            continue;
        if (!keep)
        {
            m_table.erase(it);
            continue;
        }
        const UINT wait = entry.interval < kMinimumInterval ? kMinimumInterval : entry.interval;
        // Counting from the due time avoids drift. Due 1000, interval 100: at 1030 the next is
        // 1100; at 1250 that has passed, so it becomes 1350.
        auto next = entry.due + std::chrono::milliseconds(wait);
        if (next <= now)
            next = now + std::chrono::milliseconds(wait); // missed expiries are not replayed
        it->second.due = next;
        m_deadlines.emplace(next, id);
    }
}

} // namespace TXR
