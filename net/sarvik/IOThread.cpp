// Worker thread set of the event queue.
#include "net/sarvik/IOThread.h"
#include "platform/Log.h"

#include <cstdio>
#include <exception>
#include <latch>
#include <system_error>

namespace sarvik
{

// Runs one bound body on a numbered set of threads and joins them on request. Start copies the
// body and its argument into each thread, waits until that thread runs and files it in the table;
// Stop empties the table and joins what was in it. Nothing here tells a body to return, so its
// owner must do that before Stop or destruction, or the join waits on.
CIOThread::~CIOThread()
{
    Stop();
}

// Affects only threads started later; running ones keep the pointers they were given.
void CIOThread::Bind(IThreadCallBack* body, void* owner)
{
    std::lock_guard lock(m_lock);
    m_body = body;
    m_owner = owner;
}

bool CIOThread::Start(BYTE count)
{
    // Called before the lock is taken, because Stop locks the same non-recursive mutex.
    Stop();
    std::lock_guard lock(m_lock);
    for (BYTE index = 0; index < count; ++index)
    {
        // Each new thread reports that it runs before the next one is made.
        std::latch started(1);
        IThreadCallBack* body = m_body;
        void* owner = m_owner;
        try
        {
            std::thread thread(
                [&started, body, owner]
                {
                    // Comes first because `started` lives in the loop of Start, which may move on
                    // after this. Without a body the thread still counts as started and then ends.
                    started.count_down();
                    if (!body)
                        return;
                    // An exception leaving a thread function would end the whole process through
                    // std::terminate.
                    try
                    {
                        body->Run(owner);
                    }
                    catch (const std::exception& e)
                    {
                        LAND_LOG(platform::LogLevel::Error, "sarvik",
                                 "worker thread ended by an exception: %s", e.what());
                    }
                    catch (...)
                    {
                        LAND_LOG(platform::LogLevel::Error, "sarvik",
                                 "worker thread ended by an unknown exception");
                    }
                });
            started.wait();
            m_threads.emplace(index, Entry{std::move(thread), this});
        }
        catch (const std::system_error& e)
        {
            // If number 2 of 4 fails, threads 0 and 1 stay in the table until the caller stops the
            // set.
            LAND_LOG(platform::LogLevel::Error, "sarvik", "worker thread %u could not be started: %s",
                     unsigned(index), e.what());
            return false;
        }
    }
    return true;
}

void CIOThread::Stop()
{
    std::map<BYTE, Entry> threads;
    {
        // The table is swapped out so that the joins run without the lock; a concurrent Stop
        // simply finds it empty.
        std::lock_guard lock(m_lock);
        threads.swap(m_threads);
    }
    for (auto& [index, entry] : threads)
    {
        if (!entry.thread.joinable())
            continue;
        if (entry.thread.get_id() == std::this_thread::get_id())
        {
            // Joining itself would never return; the thread ends on its own once its body returns.
            LAND_LOG(platform::LogLevel::Warning, "sarvik", "worker thread %u asked to stop its own set",
                     unsigned(index));
            // Needed because destroying a joinable std::thread calls std::terminate.
            entry.thread.detach();
            continue;
        }
        entry.thread.join();
    }
}

// Threads whose body has already returned still count until Stop removes them.
std::size_t CIOThread::GetThreadCount()
{
    std::lock_guard lock(m_lock);
    return m_threads.size();
}

} // namespace sarvik
