// The hand-driven dispatcher for tests.
#include "testkit/FakeDispatcher.h"

#include <cstdio>
#include <exception>

namespace testkit
{
namespace
{

// An exception ends here as a line on stderr, so a throwing task still counts as run: RunPending
// goes on to the next one and still answers a waiting PostAndWait, which returns true.
void RunGuarded(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "FakeDispatcher: callback threw: %s\n", e.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "FakeDispatcher: callback threw\n");
    }
}

} // namespace

FakeDispatcher::FakeDispatcher() : m_owner(std::this_thread::get_id()) {}

FakeDispatcher::~FakeDispatcher()
{
    Close();
    std::unique_lock lock(m_mutex);
    // A thread woken by Close still needs m_mutex and m_changed on its way out of PostAndWait;
    // destroying them earlier would pull them from under it.
    m_changed.wait(lock, [&] { return m_waiting == 0; });
}

std::size_t FakeDispatcher::PendingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

bool FakeDispatcher::IsClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool FakeDispatcher::Post(Task task)
{
    std::lock_guard lock(m_mutex);
    if (m_closed || !task)
        return false;
    m_queue.push_back({std::move(task), nullptr});
    return true;
}

bool FakeDispatcher::PostAndWait(Task task)
{
    if (!task || IsClosed())
        return false;
    // Queued from this thread, the task would wait for a RunPending that the same thread can no
    // longer reach. It runs at once instead, ahead of tasks already posted.
    if (IsDispatcherThread())
    {
        RunGuarded(task);
        return true;
    }
    auto state = std::make_shared<int>(0);
    std::unique_lock lock(m_mutex);
    // Close may have come between the check above and this lock; a task queued after it would
    // never be run or dropped, and the wait would not end.
    if (m_closed)
        return false;
    m_queue.push_back({std::move(task), state});
    ++m_waiting;
    m_changed.wait(lock, [&] { return *state != 0; });
    --m_waiting;
    // Wakes the destructor, which waits for m_waiting to reach 0.
    m_changed.notify_all();
    return *state == 1;
}

std::size_t FakeDispatcher::RunPending()
{
    std::size_t ran = 0;
    for (;;)
    {
        Pending next;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed || m_queue.empty())
                return ran;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the lock, so the task may itself call Post, PendingCount or Close.
        RunGuarded(next.task);
        ++ran;
        if (next.state)
        {
            std::lock_guard lock(m_mutex);
            *next.state = 1;
            m_changed.notify_all();
        }
    }
}

// With timers of 100 ms (set first) and 150 ms, Advance(300ms) fires at 100, 150, 200, 300 and 300
// and returns 5. The search starts afresh after each call, since a callback may set or kill
// timers.
std::size_t FakeDispatcher::Advance(std::chrono::milliseconds step)
{
    RunPending();
    const auto end = m_now + step;
    std::size_t fired = 0;
    for (;;)
    {
        // The earliest due timer within the step (lowest id first on a tie).
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == m_timers.end() || IsClosed())
            break;
        m_now = next->second.due;
        // Moved on before the call, because a callback that kills its own timer leaves `next`
        // dangling.
        next->second.due += next->second.interval;
        const auto callback = next->second.callback;
        RunGuarded(*callback);
        ++fired;
        RunPending();
    }
    m_now = end;
    return fired;
}

bool FakeDispatcher::FireFd(int fd, unsigned events)
{
    auto it = m_watches.find(fd);
    if (it == m_watches.end() || IsClosed())
        return false;
    const unsigned report = events & (it->second.events | platform::FdError);
    if (report == 0)
        return false;
    const auto callback = it->second.callback;
    RunGuarded([&] { (*callback)(report); });
    return true;
}

unsigned FakeDispatcher::WatchedEvents(int fd) const
{
    auto it = m_watches.find(fd);
    return it == m_watches.end() ? 0u : it->second.events;
}

platform::IUiDispatcher::TimerId FakeDispatcher::SetTimer(std::chrono::milliseconds interval, Task callback)
{
    if (!callback || IsClosed())
        return 0;
    // A period of 0 would leave `due` where it is, and Advance would fire the same timer forever.
    const auto period = std::max(interval, std::chrono::milliseconds(1));
    const TimerId id = m_nextTimer++;
    m_timers.emplace(id, Timer{period, m_now + period, std::make_shared<Task>(std::move(callback))});
    return id;
}

void FakeDispatcher::KillTimer(TimerId id)
{
    m_timers.erase(id);
}

bool FakeDispatcher::WatchFd(int fd, unsigned events, FdCallback callback)
{
    if (fd < 0 || !callback || IsClosed())
        return false;
    m_watches[fd] = Watch{events, std::make_shared<FdCallback>(std::move(callback)), m_nextGeneration++};
    return true;
}

void FakeDispatcher::UnwatchFd(int fd)
{
    m_watches.erase(fd);
}

void FakeDispatcher::Close()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    m_closed = true;
    // State 2 makes the waiting PostAndWait return false; tasks from Post are dropped without
    // notice. Timers and watches stay listed, but Advance and FireFd no longer call them.
    for (auto& p : m_queue)
        if (p.state)
            *p.state = 2;
    m_queue.clear();
    m_changed.notify_all();
}

} // namespace testkit
