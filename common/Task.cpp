// TXR::Task: the worker-thread base class.
#include "common/Task.h"
#include "platform/Log.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <unistd.h>

namespace TXR
{

// Hand-over from Start to the new thread: the thread signals that it runs and leaves its id.
struct Task::StartBlock
{
    Event started{EventReset::Auto}; // set by the new thread once its running count is in
    std::uint32_t threadId = 0;      // written by the new thread before it signals
};

Task::Task(TaskBuild build) : m_build(build) {}

Task::~Task()
{
    StopAndWait();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_stateMutex);
        threads.swap(m_finished);
        for (auto& [index, entry] : m_registry)
            threads.push_back(std::move(entry.thread));
        m_registry.clear();
    }
    for (auto& thread : threads)
    {
        // A task destroyed by its own thread (a programming error) leaves that thread detached
        // rather than aborting the process.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }
}

void Task::StopAndWait()
{
    if (IsTaskThread())
        LAND_LOG(platform::LogLevel::Warning, "task",
                 "Task stopped and waited for by its own thread; its owner must do that");
    if (StopAll())
        return;
    LAND_LOG(platform::LogLevel::Warning, "task", "threads did not end within %lld ms; waiting for them",
             static_cast<long long>(kDefaultStopBound.count()));
    {
        std::unique_lock lock(m_stateMutex);
        m_threadEnded.wait(lock,
                           [this]
                           {
                               if (m_registry.empty())
                                   return true;
                               // Only the calling thread may remain (see above).
                               return m_registry.size() == 1 && m_registry.begin()->second.thread.get_id() ==
                                                                    std::this_thread::get_id();
                           });
    }
    ReapFinished();
}

int Task::Start()
{
    return Start(1);
}

int Task::Start(int count)
{
    if (count < 1)
        return -1;
    ReapFinished();
    for (int i = 0; i < count; ++i)
    {
        if (StartOne() != 0)
            return -1;
    }
    return 0;
}

int Task::StartOne()
{
    auto block = std::make_shared<StartBlock>();
    {
        // The registry lock is held until the thread is registered, so that a thread whose Run
        // returns at once still finds its own entry when it ends.
        std::lock_guard lock(m_stateMutex);
        if (m_stopRequested.load())
        {
            // Threads of an earlier stop request may still be ending; they must not be revived.
            if (m_nRunning.load() != 0)
                return -1;
            m_stopRequested.store(false);
        }
        // Queue and exit event are made ready in the same locked step as the thread start, so
        // that a last thread ending meanwhile cannot close them under the new one.
        if (m_port.IsClosed())
            m_port.Reopen();
        if (!m_exitEvent)
            m_exitEvent = std::make_shared<Event>(EventReset::Auto);
        const int index = m_nextIndex++;
        std::thread thread;
        try
        {
            thread = std::thread(&Task::ThreadMain, this, block, index);
        }
        catch (const std::system_error& e)
        {
            LAND_LOG(platform::LogLevel::Error, "task", "cannot start thread %d: %s", index, e.what());
            return -1;
        }
        // The new thread signals before it calls Run and needs no lock for it.
        while (!block->started.Wait(std::chrono::seconds(1)))
        {
        }
        m_registry.emplace(index, ThreadEntry{std::move(thread), block->threadId});
    }
    return 0;
}

void Task::ThreadMain(std::shared_ptr<StartBlock> block, int index)
{
    m_nRunning.fetch_add(1);
    block->threadId = static_cast<std::uint32_t>(::gettid());
    block->started.Set();
    block.reset();

    int result = 0;
    try
    {
        result = Run();
    }
    catch (const std::exception& e)
    {
        LAND_LOG(platform::LogLevel::Error, "task", "Task thread %d: Run ended with an exception: %s", index,
                 e.what());
        result = -1;
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "task", "Task thread %d: Run ended with an unknown exception",
                 index);
        result = -1;
    }

    const TaskBuild build = m_build;
    std::shared_ptr<Event> exitEvent;
    bool last = false;
    {
        std::lock_guard lock(m_stateMutex);
        if (build == TaskBuild::Socket)
        {
            // The socket build unregisters first, then counts down.
            auto it = m_registry.find(index);
            if (it != m_registry.end())
            {
                m_finished.push_back(std::move(it->second.thread));
                m_registry.erase(it);
            }
            last = m_nRunning.fetch_sub(1) == 1;
        }
        else
        {
            last = m_nRunning.fetch_sub(1) == 1;
            auto it = m_registry.find(index);
            if (it != m_registry.end())
            {
                m_finished.push_back(std::move(it->second.thread));
                m_registry.erase(it);
            }
        }
        if (last)
        {
            m_port.Close();
            exitEvent = std::move(m_exitEvent);
            if (exitEvent)
                exitEvent->Set();
        }
        m_threadEnded.notify_all();
        // Nothing of the task is touched after this block: the owner may be joining us.
    }
    if (last && build == TaskBuild::General)
        LAND_LOG(platform::LogLevel::Trace, "task", "All Task end\n");
    else if (last && build == TaskBuild::Socket)
        LAND_LOG(platform::LogLevel::Trace, "task", "All Task Close\n");
    if (build == TaskBuild::General)
        LAND_LOG(platform::LogLevel::Trace, "task", "\nTask thread end,return value %d\n", result);
    else if (build == TaskBuild::Socket)
        LAND_LOG(platform::LogLevel::Trace, "task", "\nTask thread end\n");
}

bool Task::StopAll(std::chrono::milliseconds bound)
{
    {
        std::lock_guard lock(m_stateMutex);
        // With nothing running this only closes a queue left by a failed start.
        m_stopRequested.store(!(m_registry.empty() && m_nRunning.load() == 0));
        m_port.Close();
    }
    if (m_stopRequested.load())
        OnStopRequested();

    bool allEnded = true;
    if (IsTaskThread())
    {
        allEnded = false;
    }
    else
    {
        std::unique_lock lock(m_stateMutex);
        allEnded = m_threadEnded.wait_for(lock, bound, [this] { return m_registry.empty(); });
        if (allEnded)
            m_stopRequested.store(false);
    }
    ReapFinished();
    return allEnded;
}

void Task::ReapFinished()
{
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(m_stateMutex);
        finished.swap(m_finished);
    }
    for (auto& thread : finished)
    {
        if (thread.get_id() == std::this_thread::get_id())
        {
            // A thread that ended its Run and started a new worker from its tail cannot join
            // itself; hand it back for a later reap.
            std::lock_guard lock(m_stateMutex);
            m_finished.push_back(std::move(thread));
        }
        else if (thread.joinable())
        {
            thread.join();
        }
    }
}

std::vector<int> Task::GetThreadIndexes() const
{
    std::lock_guard lock(m_stateMutex);
    std::vector<int> indexes;
    for (const auto& [index, entry] : m_registry)
        indexes.push_back(index);
    return indexes;
}

bool Task::HasJobQueue() const
{
    return !m_port.IsClosed();
}

std::shared_ptr<Event> Task::GetExitEvent() const
{
    std::lock_guard lock(m_stateMutex);
    return m_exitEvent;
}

bool Task::IsTaskThread() const
{
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(m_stateMutex);
    for (const auto& [index, entry] : m_registry)
    {
        if (entry.thread.get_id() == self)
            return true;
    }
    return false;
}

bool Task::PostJob(std::unique_ptr<Job> job)
{
    return m_port.Post(std::move(job));
}

TakeResult Task::TakeJob(std::unique_ptr<Job>& out,
                         std::optional<std::chrono::steady_clock::duration> timeout)
{
    return m_port.Take(out, timeout);
}

} // namespace TXR
