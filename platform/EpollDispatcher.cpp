// The epoll event loop behind IUiDispatcher.
#include "platform/EpollDispatcher.h"
#include "platform/Log.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace platform
{

// Runs posted tasks, descriptor callbacks and timers on the owner thread, which sleeps in
// epoll_wait between rounds. Other threads hand in work through Post and PostAndWait, which queue
// it under m_mutex and write the eventfd; RunOnce then takes the whole queue, calls the ready
// watches and ends with the due timers. PostAndWait shares a Waiter with its queue entry and
// sleeps until RunPosted or Close settles the state. Timers and watches have no lock, so they
// belong to the owner thread. After Close, new work is refused and queued tasks are dropped.
struct EpollDispatcher::Waiter
{
    enum class State
    {
        Pending, // queued, not started
        Done,    // ran
        Dropped, // the dispatcher closed before it ran
    };
    State state = State::Pending; // guarded by m_mutex
};

EpollDispatcher::EpollDispatcher(IClock& clock) : m_clock(clock), m_owner(std::this_thread::get_id())
{
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, so draining a counter that is already zero returns at once instead of hanging
    // the loop.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epollFd >= 0 && m_wakeFd >= 0)
    {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0; // watch id 0 is the wake descriptor
        // Without this registration a post could not interrupt epoll_wait, so a failure here
        // closes the eventfd and makes IsValid false.
        if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &ev) != 0)
        {
            ::close(m_wakeFd);
            m_wakeFd = -1;
        }
    }
    if (!IsValid())
        LAND_LOG(platform::LogLevel::Error, "dispatcher", "cannot create the event descriptors (errno %d)",
                 errno);
}

EpollDispatcher::~EpollDispatcher()
{
    Close();
    {
        std::unique_lock lock(m_mutex);
        // Callers released by Close still need m_mutex and the condition variable to leave
        // PostAndWait, so neither may be destroyed before the count reaches zero.
        m_waitersChanged.wait(lock, [&] { return m_waitingCallers == 0; });
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_epollFd >= 0)
        ::close(m_epollFd);
}

void EpollDispatcher::BindToCurrentThread()
{
    m_owner.store(std::this_thread::get_id());
}

std::size_t EpollDispatcher::QueuedTaskCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

bool EpollDispatcher::IsDispatcherThread() const
{
    return m_owner.load() == std::this_thread::get_id();
}

void EpollDispatcher::Wake()
{
    if (m_wakeFd < 0)
        return;
    // An eventfd adds up its writes and one read resets it, so several wake-ups before a read cost
    // the loop a single round.
    const std::uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof(one));
}

// Keeps an exception of one callback from unwinding through the loop: it is logged under `what`,
// and the round goes on.
void EpollDispatcher::RunGuarded(const Task& task, const char* what)
{
    try
    {
        task();
    }
    catch (const std::exception& e)
    {
        LAND_LOG(platform::LogLevel::Error, "dispatcher", "%s threw: %s", what, e.what());
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "dispatcher", "%s threw", what);
    }
}

bool EpollDispatcher::TakeWakeTurnLocked()
{
    // One wake-up serves every post until the loop takes the queue: later posts of the same
    // batch write nothing.
    if (m_wakePending)
        return false;
    m_wakePending = true;
    return true;
}

bool EpollDispatcher::Post(Task task)
{
    if (!task)
        return false;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // Checked under the lock that Close takes to empty the queue; otherwise a task could slip
        // in after the emptying and be neither run nor dropped.
        if (m_closed.load() || !IsValid())
            return false;
        m_queue.push_back({std::move(task), nullptr});
        wake = TakeWakeTurnLocked();
    }
    if (wake)
        Wake();
    return true;
}

bool EpollDispatcher::PostAndWait(Task task)
{
    if (!task || m_closed.load() || !IsValid())
        return false;
    // Waiting here would block the only thread able to run the task, so it runs in place, ahead of
    // tasks already queued. True means it was run, even if it threw.
    if (IsDispatcherThread())
    {
        RunGuarded(task, "task");
        return true;
    }
    // Owned by both the queue entry and this caller, so it lives until the later of the two lets
    // go.
    auto waiter = std::make_shared<Waiter>();
    std::unique_lock lock(m_mutex);
    // Repeats the first check, since Close may have run before the lock was obtained.
    if (m_closed.load())
        return false;
    m_queue.push_back({std::move(task), waiter});
    ++m_waitingCallers;
    if (TakeWakeTurnLocked())
        Wake();
    // All callers share one condition variable, so each one tests its own state. The wait releases
    // m_mutex, which the loop needs to take the queue.
    m_waitersChanged.wait(lock, [&] { return waiter->state != Waiter::State::Pending; });
    --m_waitingCallers;
    const bool ran = waiter->state == Waiter::State::Done;
    m_waitersChanged.notify_all(); // the destructor may be waiting for the last caller to leave
    return ran;
}

void EpollDispatcher::Close()
{
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(m_mutex);
        // The exchange lets the first call alone do the work; later calls return without touching
        // the queue.
        if (m_closed.exchange(true))
            return;
        dropped.swap(m_queue);
        for (auto& q : dropped)
            if (q.waiter)
                q.waiter->state = Waiter::State::Dropped;
    }
    m_waitersChanged.notify_all();
    // Gets a loop that is asleep in epoll_wait to return and notice m_closed.
    Wake();
    // The dropped tasks are destroyed here, outside the lock, in case their captures post.
}

std::size_t EpollDispatcher::RunPosted()
{
    std::deque<Queued> batch;
    {
        std::lock_guard lock(m_mutex);
        // Taking the whole queue keeps the lock free while tasks run, so they may post. What they
        // post waits for the next round, and a task that reposts itself cannot starve descriptors
        // and timers.
        batch.swap(m_queue);
        // Posts from here on find the queue taken and write a wake-up of their own.
        m_wakePending = false;
    }
    std::size_t ran = 0;
    for (auto& q : batch)
    {
        if (m_closed.load())
        {
            // Closed by one of the tasks of this batch: the rest is dropped.
            std::lock_guard lock(m_mutex);
            if (q.waiter)
                q.waiter->state = Waiter::State::Dropped;
            continue;
        }
        RunGuarded(q.task, "task");
        ++ran;
        if (q.waiter)
        {
            std::lock_guard lock(m_mutex);
            q.waiter->state = Waiter::State::Done;
        }
    }
    // One notification serves the batch: blocked callers are released after its last task, not
    // right after their own.
    if (!batch.empty())
        m_waitersChanged.notify_all();
    return ran;
}

std::size_t EpollDispatcher::RunTimers()
{
    std::size_t ran = 0;
    const auto now = m_clock.Now();
    // Collect first: callbacks may set and kill timers.
    std::vector<TimerId> due;
    for (const auto& [id, t] : m_timers)
        if (t.due <= now)
            due.push_back(id);
    for (const TimerId id : due)
    {
        if (m_closed.load())
            break;
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            continue; // killed by an earlier callback of this round
        // Rescheduled before the call, so the callback can kill its own timer for good. Missed
        // periods are not made up: with a 100 ms interval due at 100 and a round at 350, it fires
        // once and is next due at 450.
        it->second.due = now + it->second.interval;
        const std::shared_ptr<Task> callback = it->second.callback;
        RunGuarded(*callback, "timer");
        ++ran;
    }
    return ran;
}

std::size_t EpollDispatcher::RunOnce(std::chrono::milliseconds timeout)
{
    if (!IsValid() || m_closed.load() || !IsDispatcherThread())
        return 0;
    // Sleep no longer than the next timer (as far as the clock lets us know).
    long long waitMs = std::max<long long>(0, timeout.count());
    if (!m_timers.empty())
    {
        auto next = m_timers.begin()->second.due;
        for (const auto& [id, t] : m_timers)
            next = std::min(next, t.due);
        // Rounded up, since rounding down would wake the loop before the timer is due: with 12.3
        // ms left and a timeout of 50, the wait is 13 ms.
        const auto untilNext = std::chrono::ceil<std::chrono::milliseconds>(next - m_clock.Now()).count();
        waitMs = std::min(waitMs, std::max<long long>(0, untilNext));
    }
    {
        std::lock_guard lock(m_mutex);
        // Queued tasks need no wake-up to be noticed here; a post after this check is caught by
        // the eventfd instead.
        if (!m_queue.empty())
            waitMs = 0;
    }
    // At most 32 descriptors are taken per round. The watches are level-triggered, so those left
    // over are reported again by the next call.
    epoll_event events[32];
    int n;
    do
        n = ::epoll_wait(m_epollFd, events, 32, static_cast<int>(std::min<long long>(waitMs, 1 << 30)));
    while (n < 0 && errno == EINTR);

    std::size_t ran = 0;
    // Readiness of this round, looked up again before each call: a callback may unwatch
    // another descriptor, or replace its own watch.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> ready;
    for (int i = 0; i < n; ++i)
    {
        if (events[i].data.u64 == 0)
        {
            // Drained before RunPosted takes the queue. A post in between adds no second wake-up,
            // but its task is still in the queue that is about to be taken.
            std::uint64_t drained;
            (void)!::read(m_wakeFd, &drained, sizeof(drained));
            continue;
        }
        const std::uint64_t id = events[i].data.u64;
        const std::uint32_t bits = events[i].events;
        ready.emplace_back(id, bits);
    }
    ran += RunPosted();
    for (const auto& [watchId, bits] : ready)
    {
        if (m_closed.load())
            return ran;
        // A replaced watch has a new id, so readiness collected for the old one finds nothing here
        // and is not passed to the new callback.
        auto it = m_watches.find(watchId);
        if (it == m_watches.end())
            continue;
        unsigned report = 0;
        // A peer that shut down its sending side counts as readable, so the callback gets to read
        // the end of the stream.
        if (bits & (EPOLLIN | EPOLLRDHUP | EPOLLPRI))
            report |= FdReadable;
        if (bits & EPOLLOUT)
            report |= FdWritable;
        // epoll reports these two even when they were not asked for, so a callback can receive
        // FdError whatever events it chose.
        if (bits & (EPOLLERR | EPOLLHUP))
            report |= FdError;
        const std::shared_ptr<FdCallback> callback = it->second.callback;
        RunGuarded([&] { (*callback)(report); }, "fd callback");
        ++ran;
    }
    if (!m_closed.load())
        ran += RunTimers();
    return ran;
}

bool EpollDispatcher::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    // The bound is measured on the steady clock, not on m_clock, so it still expires when an
    // injected clock stands still.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done())
    {
        if (m_closed.load() || !IsDispatcherThread())
            return done();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast cuts off fractions, so less than one millisecond left counts as expired.
        if (left.count() <= 0)
            return done();
        // Short slices keep a ManualClock-driven timer responsive to the predicate.
        RunOnce(std::min(left, std::chrono::milliseconds(50)));
    }
    return true;
}

IUiDispatcher::TimerId EpollDispatcher::SetTimer(std::chrono::milliseconds interval, Task callback)
{
    if (!callback || m_closed.load())
        return 0;
    // At least 1 ms, so a zero or negative interval does not leave the timer permanently due.
    const auto period = std::max(interval, std::chrono::milliseconds(1));
    // Ids start at 1, which leaves 0 free to report a refusal.
    const TimerId id = m_nextTimer++;
    m_timers.emplace(id, Timer{period, m_clock.Now() + period, std::make_shared<Task>(std::move(callback))});
    return id;
}

void EpollDispatcher::KillTimer(TimerId id)
{
    m_timers.erase(id);
}

bool EpollDispatcher::WatchFd(int fd, unsigned events, FdCallback callback)
{
    if (fd < 0 || !callback || !IsValid() || m_closed.load())
        return false;
    epoll_event ev{};
    ev.events = EPOLLRDHUP;
    if (events & FdReadable)
        ev.events |= EPOLLIN;
    if (events & FdWritable)
        ev.events |= EPOLLOUT;
    const std::uint64_t id = m_nextWatch++;
    ev.data.u64 = id;
    // A descriptor has one watch at most. Watching fd 7 again while it holds id 3 modifies the
    // epoll entry to carry the new id, say 4, and then discards watch 3. If the kernel refuses the
    // change for a reason other than ENOENT, the old watch stays in force.
    auto old = m_watchByFd.find(fd);
    const int op = old == m_watchByFd.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (::epoll_ctl(m_epollFd, op, fd, &ev) != 0)
    {
        if (op == EPOLL_CTL_MOD && errno == ENOENT)
        {
            // The old descriptor was closed without UnwatchFd and the number reused.
            m_watches.erase(old->second);
            m_watchByFd.erase(old);
            if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev) != 0)
                return false;
        }
        else
            return false;
    }
    if (op == EPOLL_CTL_MOD)
        m_watches.erase(old->second);
    m_watches[id] = Watch{fd, std::make_shared<FdCallback>(std::move(callback))};
    m_watchByFd[fd] = id;
    return true;
}

void EpollDispatcher::UnwatchFd(int fd)
{
    auto it = m_watchByFd.find(fd);
    if (it == m_watchByFd.end())
        return;
    (void)::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr);
    // Done whatever epoll_ctl returned: a descriptor closed beforehand has already left the epoll
    // set, but its entries here still have to go.
    m_watches.erase(it->second);
    m_watchByFd.erase(it);
}

} // namespace platform
