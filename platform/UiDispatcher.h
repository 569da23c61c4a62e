// The hand-over point from worker threads to one UI thread: posted tasks, timers, fd watches.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform
{

// Bits of a file-descriptor watch, asked for in WatchFd and reported to its callback.
enum FdEvent : unsigned
{
    FdReadable = 1u << 0, // data (or a pending connection or end of stream) can be read
    FdWritable = 1u << 1, // the socket can take more bytes, or a connect finished
    FdError = 1u << 2,    // error or hang-up; always reported, never needs asking for
};

// One UI thread's event loop as the rest of the system sees it. Tasks, timer callbacks and fd
// callbacks all run on that thread (the "dispatcher thread"), one at a time, in posting order
// for posted tasks. No exception may escape a callback: implementations catch and log it.
class IUiDispatcher
{
public:
    using Task = std::function<void()>;
    using FdCallback = std::function<void(unsigned events)>;
    using TimerId = std::uint64_t; // 0 is never a valid timer

    IUiDispatcher() = default;
    IUiDispatcher(const IUiDispatcher&) = delete;
    IUiDispatcher& operator=(const IUiDispatcher&) = delete;
    virtual ~IUiDispatcher() = default;

    // Any thread. Queues `task` to run on the dispatcher thread. False once the dispatcher is
    // closed (the task is dropped).
    virtual bool Post(Task task) = 0;

    // Any thread. Runs `task` on the dispatcher thread and waits until it has run. On the
    // dispatcher thread itself it runs inline. False, without running it, once the dispatcher
    // is closed, including when it closes while the caller waits.
    virtual bool PostAndWait(Task task) = 0;

    // Dispatcher thread. Calls `callback` every `interval` until KillTimer. Returns its id.
    virtual TimerId SetTimer(std::chrono::milliseconds interval, Task callback) = 0;
    // Dispatcher thread. Stops a timer; an unknown or already killed id is ignored. A timer
    // killed inside its own callback is not called again.
    virtual void KillTimer(TimerId id) = 0;

    // Dispatcher thread. Calls `callback` whenever `fd` is ready for any of `events`
    // (FdReadable/FdWritable bits; FdError is always reported). A second watch of the same fd
    // replaces the first (use it to change the events). False if the fd cannot be watched.
    virtual bool WatchFd(int fd, unsigned events, FdCallback callback) = 0;
    // Dispatcher thread. Stops watching `fd` at once: its callback is not called after this
    // returns, even for readiness already collected. The fd is not closed.
    virtual void UnwatchFd(int fd) = 0;

    // Any thread. True on the dispatcher thread.
    [[nodiscard]] virtual bool IsDispatcherThread() const = 0;

    // Any thread. Refuses new posts, fails pending and future PostAndWait calls, drops queued
    // tasks. Idempotent.
    virtual void Close() = 0;
    [[nodiscard]] virtual bool IsClosed() const = 0;
};

} // namespace platform
