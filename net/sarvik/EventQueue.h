// Work queue with a fixed set of worker threads that hand each posted item to a callback.
#pragma once

#include "net/sarvik/IOThread.h"
#include "net/sarvik/QueBuffPool.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace sarvik
{

// Implemented by the queue's user. Every call runs on a worker thread with no lock of the queue
// held; exceptions are caught and logged by the worker.
class IQueCallBack
{
public:
    // A worker starts; the value returned is handed to every OnItem of that worker.
    virtual void* OnThreadStart() = 0;
    // One item. `head` and `data` point into the worker's scratch buffer and are valid only
    // during the call (null when their length is 0). After a wait that timed out the call comes
    // with null, 0, null, 0.
    virtual void OnItem(const void* head, WORD headLength, const void* data, DWORD dataLength,
                        void* threadValue) = 0;
    // The worker ends; `threadValue` is what its OnThreadStart returned.
    virtual void OnThreadEnd(void* threadValue) = 0;

protected:
    ~IQueCallBack() = default;
};

class IEQueue
{
public:
    static constexpr DWORD kWaitForever = 0xFFFFFFFFu;

    virtual ~IEQueue() = default;
    // Configures the queue once; later calls change nothing. A worker count of 0 becomes 1, a
    // largest item below 1,024 bytes becomes 1,024, and the pool limit is at least twice the
    // largest item. `callback` is borrowed and must outlive the queue's workers.
    virtual void Init(IQueCallBack* callback, DWORD initialPoolBytes, DWORD growStepBytes, DWORD maxPoolBytes,
                      BYTE workerCount, DWORD maxItemBytes, DWORD waitMs) = 0;
    // Starts the workers. False without a callback, or when the pool or the threads fail (the
    // queue is then stopped).
    [[nodiscard]] virtual bool Start() = 0;
    // Stops and joins the workers and drops the waiting items without a callback. Must not be
    // called from a worker.
    virtual void Stop() = 0;
    // Any thread. Queues a copy of the item; 1 when queued, 0 when it is larger than the largest
    // item (or than 65,535 bytes), the queue is not started, or the pool is full.
    [[nodiscard]] virtual int Post(const void* head, WORD headLength, const void* data, WORD dataLength) = 0;
    [[nodiscard]] virtual DWORD GetCount() = 0;
    virtual void Clear() = 0;
    [[nodiscard]] virtual DWORD GetMaxItemSize() = 0;
    [[nodiscard]] virtual DWORD GetCapacity() = 0;
    [[nodiscard]] virtual DWORD GetQueuedBytes() = 0;
};

class CEventQueue final : public IEQueue, private IThreadCallBack
{
public:
    CEventQueue();
    ~CEventQueue() override;
    CEventQueue(const CEventQueue&) = delete;
    CEventQueue& operator=(const CEventQueue&) = delete;

    void Init(IQueCallBack* callback, DWORD initialPoolBytes, DWORD growStepBytes, DWORD maxPoolBytes,
              BYTE workerCount, DWORD maxItemBytes, DWORD waitMs) override;
    [[nodiscard]] bool Start() override;
    void Stop() override;
    [[nodiscard]] int Post(const void* head, WORD headLength, const void* data, WORD dataLength) override;
    [[nodiscard]] DWORD GetCount() override;
    void Clear() override;
    [[nodiscard]] DWORD GetMaxItemSize() override;
    [[nodiscard]] DWORD GetCapacity() override;
    [[nodiscard]] DWORD GetQueuedBytes() override;

    // Workers that are inside their loop right now.
    [[nodiscard]] int GetRunningCount() const { return m_running.load(); }
    // The worker count the queue starts.
    [[nodiscard]] BYTE GetWorkerCount();

private:
    // Worker thread: the loop described at IQueCallBack.
    void Run(void* owner) override;
    // Worker thread: one OnItem call with exceptions caught.
    void CallItem(const void* head, WORD headLength, const void* data, DWORD dataLength, void* value);

    std::mutex m_lock;   // queue lock: configuration, event existence, scratch list
    CIOThread m_threads; // the worker threads
    CQueBuffPool m_pool; // the waiting items

    // The item event (manual reset): set while items may be waiting.
    std::mutex m_eventLock;            // guards m_signalled and m_eventOpen
    std::condition_variable m_eventCv; // woken when the event is set or the queue stops
    bool m_signalled = false;          // event state
    bool m_eventOpen = false;          // the event exists (between Start and Stop)

    std::atomic<bool> m_stopping{false};            // workers leave their loops when set
    std::atomic<int> m_running{0};                  // workers inside their loops
    IQueCallBack* m_callback = nullptr;             // borrowed
    DWORD m_initialPool = 0;                        // initial pool size in bytes
    DWORD m_growStep = 0;                           // pool growth step in bytes
    DWORD m_poolLimit = 0;                          // pool limit in bytes
    BYTE m_workerCount = 1;                         // workers to start
    DWORD m_maxItem = 1024;                         // largest head + data, also the scratch-buffer size
    std::vector<std::unique_ptr<BYTE[]>> m_scratch; // scratch buffers of every worker started
    bool m_configured = false;                      // Init has run
    DWORD m_waitMs = kWaitForever;                  // wait time-out of the workers
};

} // namespace sarvik
