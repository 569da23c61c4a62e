// The thread set that starts and ends the event queue's workers.
#pragma once

#include "platform/WinTypes.h"

#include <map>
#include <mutex>
#include <thread>

namespace sarvik
{

// The body of a worker thread.
class IThreadCallBack
{
public:
    // Worker thread. Runs until the body decides to return; `owner` is the argument given to Bind.
    virtual void Run(void* owner) = 0;

protected:
    ~IThreadCallBack() = default;
};

class IThread
{
public:
    virtual ~IThread() = default;
    // Stores the body and its argument (both borrowed; they must outlive the threads).
    virtual void Bind(IThreadCallBack* body, void* owner) = 0;
    // Stops the running set, then starts `count` threads numbered 0 to count - 1 and returns once
    // every one of them runs. False when a thread cannot be created (those already started keep
    // running until Stop).
    [[nodiscard]] virtual bool Start(BYTE count) = 0;
    // Waits for every thread to end and forgets them. The body must be on its way out (the owner
    // tells it to stop first). Must not be called from one of the set's own threads.
    virtual void Stop() = 0;
};

class CIOThread final : public IThread
{
public:
    CIOThread() = default;
    ~CIOThread() override;
    CIOThread(const CIOThread&) = delete;
    CIOThread& operator=(const CIOThread&) = delete;

    void Bind(IThreadCallBack* body, void* owner) override;
    [[nodiscard]] bool Start(BYTE count) override;
    void Stop() override;

    // Number of threads in the table.
    [[nodiscard]] std::size_t GetThreadCount();

private:
    struct Entry
    {
        std::thread thread; // the worker
        CIOThread* set;     // the owning set
    };

    std::mutex m_lock;                 // guards the table
    std::map<BYTE, Entry> m_threads;   // worker index -> thread
    IThreadCallBack* m_body = nullptr; // thread body (borrowed)
    void* m_owner = nullptr;           // argument handed to the body
};

} // namespace sarvik
