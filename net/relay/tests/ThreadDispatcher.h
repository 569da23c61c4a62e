// A small IUiDispatcher that runs its own loop thread, for tests of code that hands work to a
// UI thread. Posted tasks, timers and fd watches (poll) run on that thread.
#pragma once

#include "platform/UiDispatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace nettest
{

// One thread sleeps in poll on an eventfd and the watched descriptors, then serves watches, due
// timers and posted tasks, in that order. m_lock guards only the task queue, m_closed and the
// result of PostAndWait. Timers and watches have no lock, so SetTimer, KillTimer, WatchFd and
// UnwatchFd belong on the loop thread, which also lets the next pass pick up the change without a
// wake-up.
class ThreadDispatcher final : public platform::IUiDispatcher
{
public:
    ThreadDispatcher() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // Started in the body, when all members that Loop uses have been built.
        m_thread = std::thread([this] { Loop(); });
    }
    ~ThreadDispatcher() override
    {
        Close();
        // Set before the wake-up; in the other order the loop could see the old value and go back
        // to sleep in a poll without a timeout, and the join would hang.
        m_stop = true;
        Wake();
        m_thread.join();
        ::close(m_wake);
    }

    bool Post(Task task) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_closed)
                return false;
            m_tasks.push_back(std::move(task));
        }
        Wake();
        return true;
    }

    bool PostAndWait(Task task) override
    {
        // Waiting for the queue on the loop thread would block the thread that has to empty it, so
        // the task runs at once.
        if (IsDispatcherThread())
        {
            if (IsClosed())
                return false;
            task();
            return true;
        }
        struct Done
        {
            bool ran = false;
        };
        // Shared with the task, because Close can send the waiter away while the task is still
        // running.
        auto done = std::make_shared<Done>();
        if (!Post(
                [this, task = std::move(task), done]()
                {
                    // Runs without m_lock, so the task may itself call Post or IsClosed.
                    task();
                    std::lock_guard<std::mutex> hold(m_lock);
                    done->ran = true;
                    m_changed.notify_all();
                }))
            return false;
        std::unique_lock<std::mutex> hold(m_lock);
        // m_closed is part of the condition because Close discards queued tasks, and a discarded
        // task never sets ran.
        m_changed.wait(hold, [&] { return done->ran || m_closed; });
        return done->ran;
    }

    TimerId SetTimer(std::chrono::milliseconds interval, Task callback) override
    {
        // Counts up from 1, so 0 is not handed out as the id of a first timer.
        const TimerId id = ++m_nextTimer;
        m_timers[id] = Timer{interval, std::chrono::steady_clock::now() + interval, std::move(callback)};
        return id;
    }
    void KillTimer(TimerId id) override { m_timers.erase(id); }

    bool WatchFd(int fd, unsigned events, FdCallback callback) override
    {
        if (fd < 0)
            return false;
        m_watches[fd] = Watch{events, std::move(callback)};
        return true;
    }
    void UnwatchFd(int fd) override { m_watches.erase(fd); }

    [[nodiscard]] bool IsDispatcherThread() const override
    {
        return std::this_thread::get_id() == m_thread.get_id();
    }

    void Close() override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_closed = true;
            // The discarded tasks are destroyed while m_lock is held, so the destructor of
            // anything they captured must not call back into this dispatcher.
            m_tasks.clear();
        }
        m_changed.notify_all();
    }
    [[nodiscard]] bool IsClosed() const override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_closed;
    }

    // Any thread: runs `task` on the loop and waits (a test convenience over PostAndWait).
    void Run(Task task) { (void)PostAndWait(std::move(task)); }

private:
    struct Timer
    {
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
        Task callback;
    };
    struct Watch
    {
        unsigned events;
        FdCallback callback;
    };

    void Wake()
    {
        const std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof(one));
    }

    void Loop()
    {
        while (!m_stop)
        {
            // Entry 0 is the wake-up descriptor; the watches follow from index 1. The list is
            // rebuilt on each pass, so a watch added by a callback is first polled on the next
            // one.
            std::vector<pollfd> fds{{m_wake, POLLIN, 0}};
            for (const auto& [fd, w] : m_watches)
            {
                short ev = 0;
                if (w.events & platform::FdReadable)
                    ev |= POLLIN;
                if (w.events & platform::FdWritable)
                    ev |= POLLOUT;
                fds.push_back({fd, ev, 0});
            }
            int timeout = -1;
            const auto now = std::chrono::steady_clock::now();
            for (const auto& [id, t] : m_timers)
            {
                // Rounds down: with 2.7 ms left the wait is 2 ms, and below 1 ms it is 0, so the
                // loop polls again until the timer is due.
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
                const int wait = ms < 0 ? 0 : static_cast<int>(ms);
                // A timeout of -1 means no timer yet. Timers due in 30 ms and 10 ms take it from
                // -1 to 30 to 10.
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            }
            (void)::poll(fds.data(), fds.size(), timeout);
            if (fds[0].revents)
            {
                // Reading resets the counter, so several wake-ups merge into one. That loses
                // nothing, because the whole queue is taken below, and a task posted after that
                // raises the counter again.
                std::uint64_t v;
                (void)!::read(m_wake, &v, sizeof(v));
            }
            for (std::size_t i = 1; i < fds.size(); ++i)
            {
                if (!fds[i].revents)
                    continue;
                auto it = m_watches.find(fds[i].fd);
                if (it == m_watches.end())
                    continue; // unwatched by an earlier callback of this pass
                unsigned ev = 0;
                if (fds[i].revents & POLLIN)
                    ev |= platform::FdReadable;
                if (fds[i].revents & POLLOUT)
                    ev |= platform::FdWritable;
                // poll reports these conditions even when they were not asked for, so a watch with
                // no events set still learns of an error or hang-up.
                if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL))
                    ev |= platform::FdError;
                FdCallback cb = it->second.callback; // the callback may unwatch or rewatch
                cb(ev);
            }
            const auto after = std::chrono::steady_clock::now();
            // The ids are collected first because a callback may add or kill timers, which would
            // disturb a walk over the map; each id is then looked up again.
            std::vector<TimerId> due;
            for (const auto& [id, t] : m_timers)
                if (t.due <= after)
                    due.push_back(id);
            for (TimerId id : due)
            {
                auto it = m_timers.find(id);
                if (it == m_timers.end())
                    continue;
                // Counted from now, not from the missed time: a 10 ms timer due at 100 and served
                // at 135 fires once and is next due at 145.
                it->second.due = after + it->second.interval;
                Task cb = it->second.callback;
                cb();
            }
            std::deque<Task> tasks;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                // Taking the queue in one step lets tasks run unlocked; what they post waits for
                // the next pass, so timers and watches get their turn.
                tasks.swap(m_tasks);
            }
            for (Task& t : tasks)
                t();
        }
    }

    const int m_wake;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Task> m_tasks;
    bool m_closed = false;
    std::atomic<bool> m_stop{false};
    TimerId m_nextTimer = 0;
    std::map<TimerId, Timer> m_timers;
    std::map<int, Watch> m_watches;
    std::thread m_thread;
};

} // namespace nettest
