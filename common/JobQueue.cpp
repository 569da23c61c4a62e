// A task's job queue and its events.
#include "common/JobQueue.h"

namespace TXR
{

// Passes jobs from posting threads to taking threads, oldest first, and lets threads wait for a
// flag that another thread sets. Both classes guard their state with a mutex and wait with a
// predicate, so a spurious wake-up does no harm. Post relies on the waiter count that Take keeps
// under the same lock. Close empties the queue and releases the waiters.
bool JobQueue::Post(std::unique_ptr<Job> job)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_jobs.push_back(std::move(job));
        // Busy takers find the job without a wake-up; only a waiting one needs the signal.
        wake = m_waiting > 0;
    }
    if (wake)
        m_ready.notify_one();
    return true;
}

TakeResult JobQueue::Take(std::unique_ptr<Job>& out,
                          std::optional<std::chrono::steady_clock::duration> timeout)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [this] { return m_closed || !m_jobs.empty(); };
    if (!ready())
    {
        ++m_waiting;
        bool arrived = true;
        if (timeout)
            arrived = m_ready.wait_for(lock, *timeout, ready);
        else
            m_ready.wait(lock, ready);
        --m_waiting;
        // The predicate is tested once more at the deadline, so a job posted just in time is still
        // taken.
        if (!arrived)
            return TakeResult::Timeout;
    }
    // Tested before front(), because Close has emptied the queue a woken taker would read.
    if (m_closed)
        return TakeResult::Closed;
    out = std::move(m_jobs.front());
    m_jobs.pop_front();
    return TakeResult::Taken;
}

void JobQueue::Close()
{
    std::deque<std::unique_ptr<Job>> left;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        left.swap(m_jobs);
    }
    m_ready.notify_all();
    // `left` destroys the jobs outside the lock: a job's destructor may post elsewhere.
}

void JobQueue::Reopen()
{
    std::lock_guard lock(m_mutex);
    m_closed = false;
}

bool JobQueue::IsClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::size_t JobQueue::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

void Event::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    // An auto event wakes one waiter, since that waiter clears the flag; two Sets before a Wait
    // release only one.
    if (m_mode == EventReset::Auto)
        m_cond.notify_one();
    else
        m_cond.notify_all();
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::Wait(std::chrono::steady_clock::duration timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_cond.wait_for(lock, timeout, [this] { return m_set; }))
        return false;
    if (m_mode == EventReset::Auto)
        m_set = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

} // namespace TXR
