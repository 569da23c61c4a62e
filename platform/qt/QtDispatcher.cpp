// The Qt event loop behind IUiDispatcher.
#include "platform/qt/QtDispatcher.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{

struct QtDispatcher::Waiter
{
    enum class State
    {
        Pending, // queued, not started
        Done,    // ran
        Dropped, // the dispatcher closed before it ran
    };
    State state = State::Pending; // guarded by m_mutex
};

QtDispatcher::QtDispatcher(IClock& clock)
    : m_clock(clock), m_receiver(std::make_unique<QObject>()), m_owner(std::this_thread::get_id())
{
    if (!QCoreApplication::instance())
        LAND_LOG(LogLevel::Error, "QtDispatcher", "created without a QCoreApplication: nothing will run");
    // Posting threads wake the loop through an eventfd, not through Qt's posted events: the
    // queue is handed over under our own lock alone, which thread checkers can follow.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        LAND_LOG(LogLevel::Error, "QtDispatcher", "cannot create the wake descriptor (errno %d)", errno);
    else
    {
        m_wake = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, m_receiver.get());
        QObject::connect(m_wake, &QSocketNotifier::activated, m_receiver.get(), [this] { RunPosted(); });
    }
    m_timer = new QTimer(m_receiver.get());
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, m_receiver.get(), [this] { RunDueTimers(); });
}

QtDispatcher::~QtDispatcher()
{
    Close();
    {
        std::unique_lock lock(m_mutex);
        m_waitersChanged.wait(lock, [&] { return m_waitingCallers == 0; });
    }
    for (auto& [fd, watch] : m_watchByFd)
        Retire(watch);
    m_watchByFd.clear();
    // Deleting the receiver deletes the notifiers and the timer.
    m_receiver.reset();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool QtDispatcher::IsDispatcherThread() const
{
    return std::this_thread::get_id() == m_owner;
}

std::size_t QtDispatcher::QueuedTaskCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void QtDispatcher::RunGuarded(const Task& task, const char* what)
{
    try
    {
        task();
    }
    catch (const std::exception& e)
    {
        LAND_LOG(LogLevel::Error, "QtDispatcher", "%s threw: %s", what, e.what());
    }
    catch (...)
    {
        LAND_LOG(LogLevel::Error, "QtDispatcher", "%s threw", what);
    }
}

void QtDispatcher::RequestDrain()
{
    if (m_drainPosted || m_wakeFd < 0)
        return;
    m_drainPosted = true;
    const std::uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof(one));
}

bool QtDispatcher::Post(Task task)
{
    if (!task)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_closed.load() || m_wakeFd < 0)
        return false;
    m_queue.push_back({std::move(task), nullptr});
    RequestDrain();
    return true;
}

bool QtDispatcher::PostAndWait(Task task)
{
    if (!task || m_closed.load())
        return false;
    if (IsDispatcherThread())
    {
        RunGuarded(task, "task");
        return true;
    }
    auto waiter = std::make_shared<Waiter>();
    std::unique_lock lock(m_mutex);
    if (m_closed.load() || m_wakeFd < 0)
        return false;
    m_queue.push_back({std::move(task), waiter});
    RequestDrain();
    ++m_waitingCallers;
    m_waitersChanged.wait(lock, [&] { return waiter->state != Waiter::State::Pending; });
    --m_waitingCallers;
    const bool ran = waiter->state == Waiter::State::Done;
    m_waitersChanged.notify_all(); // the destructor may be waiting for the last caller to leave
    return ran;
}

void QtDispatcher::RunPosted()
{
    std::uint64_t drained;
    (void)!::read(m_wakeFd, &drained, sizeof(drained));
    std::deque<Queued> batch;
    {
        std::lock_guard lock(m_mutex);
        m_drainPosted = false;
        batch.swap(m_queue);
    }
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
        if (q.waiter)
        {
            std::lock_guard lock(m_mutex);
            q.waiter->state = Waiter::State::Done;
        }
    }
    if (!batch.empty())
        m_waitersChanged.notify_all();
}

void QtDispatcher::Close()
{
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed.exchange(true))
            return;
        dropped.swap(m_queue);
        for (auto& q : dropped)
            if (q.waiter)
                q.waiter->state = Waiter::State::Dropped;
    }
    m_waitersChanged.notify_all();
    // The dropped tasks are destroyed here, outside the lock, in case their captures post.
}

IUiDispatcher::TimerId QtDispatcher::SetTimer(std::chrono::milliseconds interval, Task callback)
{
    if (!callback || m_closed.load())
        return 0;
    const auto period = std::max(interval, std::chrono::milliseconds(1));
    const TimerId id = m_nextTimer++;
    m_timers.emplace(id, Timer{period, m_clock.Now() + period, std::make_shared<Task>(std::move(callback))});
    ArmTimer();
    return id;
}

void QtDispatcher::KillTimer(TimerId id)
{
    if (m_timers.erase(id) != 0)
        ArmTimer();
}

void QtDispatcher::ArmTimer()
{
    if (m_timers.empty() || m_closed.load())
    {
        m_timer->stop();
        return;
    }
    auto next = m_timers.begin()->second.due;
    for (const auto& [id, t] : m_timers)
        next = std::min(next, t.due);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - m_clock.Now()).count();
    // A clock that does not move with real time (a test's) is checked again at the same pace.
    m_timer->start(static_cast<int>(std::clamp<long long>(wait, 0, 1 << 30)));
}

std::size_t QtDispatcher::RunDueTimers()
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
        it->second.due = now + it->second.interval;
        const std::shared_ptr<Task> callback = it->second.callback;
        RunGuarded(*callback, "timer");
        ++ran;
    }
    ArmTimer();
    return ran;
}

void QtDispatcher::Retire(Watch& watch)
{
    // A notifier may be the sender of the signal being handled: disable now, delete later.
    for (QSocketNotifier* n : {watch.read, watch.write})
        if (n)
        {
            n->setEnabled(false);
            n->deleteLater();
        }
    watch.read = nullptr;
    watch.write = nullptr;
}

bool QtDispatcher::WatchFd(int fd, unsigned events, FdCallback callback)
{
    if (fd < 0 || !callback || m_closed.load())
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return false; // readiness of files and folders means nothing; the epoll loop refuses them too
    UnwatchFd(fd);
    Watch watch;
    watch.id = m_nextWatch++;
    watch.events = events & (FdReadable | FdWritable);
    watch.callback = std::make_shared<FdCallback>(std::move(callback));
    const std::uint64_t id = watch.id;
    auto make = [&](QSocketNotifier::Type type)
    {
        auto* n = new QSocketNotifier(fd, type, m_receiver.get());
        QObject::connect(n, &QSocketNotifier::activated, m_receiver.get(),
                         [this, fd, id] { OnNotifier(fd, id); });
        return n;
    };
    // Hang-ups and errors wake the read notifier; a watch that asks for neither direction
    // still wants them, so it gets one too.
    if ((watch.events & FdReadable) || !(watch.events & FdWritable))
        watch.read = make(QSocketNotifier::Read);
    if (watch.events & FdWritable)
        watch.write = make(QSocketNotifier::Write);
    m_watchByFd.emplace(fd, std::move(watch));
    return true;
}

void QtDispatcher::UnwatchFd(int fd)
{
    auto it = m_watchByFd.find(fd);
    if (it == m_watchByFd.end())
        return;
    Retire(it->second);
    m_watchByFd.erase(it);
}

void QtDispatcher::OnNotifier(int fd, std::uint64_t watchId)
{
    if (m_closed.load())
        return;
    auto it = m_watchByFd.find(fd);
    if (it == m_watchByFd.end() || it->second.id != watchId)
        return; // unwatched or replaced since the notifier was armed
    // Ask the descriptor itself, so that the report has the same bits as the epoll loop's.
    pollfd p{};
    p.fd = fd;
    p.events = POLLRDHUP | POLLPRI;
    if (it->second.events & FdReadable)
        p.events |= POLLIN;
    if (it->second.events & FdWritable)
        p.events |= POLLOUT;
    int n;
    do
        n = ::poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return;
    unsigned report = 0;
    if (p.revents & (POLLIN | POLLRDHUP | POLLPRI))
        report |= FdReadable;
    if (p.revents & POLLOUT)
        report |= FdWritable;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        report |= FdError;
    if (report == 0)
        return;
    const std::shared_ptr<FdCallback> callback = it->second.callback;
    RunGuarded([&] { (*callback)(report); }, "fd callback");
}

} // namespace platform
