// Event queue: posted items handed to a callback by a fixed set of workers.
#include "net/sarvik/EventQueue.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>

namespace sarvik
{

// Takes items from any thread, copies them into a byte pool and lets worker threads copy them out
// again for the user's callback. Init stores the settings once, Start opens the event and the pool
// before it creates the threads, and Stop joins the threads before it frees the pool. Post fills
// the pool and then sets the event; a worker in Run wakes on it and pops until the pool is empty.
// Where locks nest, the order is m_lock, m_eventLock, pool lock.
CEventQueue::CEventQueue()
{
    m_threads.Bind(this, this);
}

CEventQueue::~CEventQueue()
{
    Stop();
    m_pool.Free();
}

void CEventQueue::Init(IQueCallBack* callback, DWORD initialPoolBytes, DWORD growStepBytes,
                       DWORD maxPoolBytes, BYTE workerCount, DWORD maxItemBytes, DWORD waitMs)
{
    std::lock_guard lock(m_lock);
    if (m_configured)
        return;
    m_callback = callback;
    m_initialPool = initialPoolBytes;
    m_growStep = growStepBytes;
    m_workerCount = workerCount == 0 ? 1 : workerCount;
    // For example, maxItemBytes 100 with maxPoolBytes 0 gives an item limit of 1,024 and a pool
    // limit of 2,048.
    m_maxItem = std::max<DWORD>(maxItemBytes, 1024);
    m_poolLimit = static_cast<DWORD>(std::max<std::uint64_t>(maxPoolBytes, std::uint64_t(m_maxItem) * 2));
    m_waitMs = waitMs;
    m_configured = true;
}

bool CEventQueue::Start()
{
    bool ok = true;
    BYTE workers = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_callback)
            return false;
        {
            std::lock_guard event(m_eventLock);
            m_eventOpen = true;
        }
        if (!m_pool.Init(m_initialPool, m_growStep, m_poolLimit))
            ok = false;
        // Must be cleared before the threads start, or the workers would skip their loops. The
        // failure path needs it too: with the flag left set by an earlier stop, Stop would return
        // without cleaning up.
        m_stopping = false;
        workers = m_workerCount;
    }
    // The workers register their scratch buffers under the queue lock, so it is not held here.
    if (ok && !m_threads.Start(workers))
        ok = false;
    if (!ok)
    {
        Stop();
        return false;
    }
    return true;
}

void CEventQueue::Stop()
{
    // The exchange lets one caller through; a second one returns without waiting for the join.
    if (m_stopping.exchange(true))
        return;
    {
        // Taken after the flag is set, so a worker between testing its condition and going to
        // sleep cannot miss the wake-up.
        std::lock_guard event(m_eventLock);
        m_signalled = true;
    }
    m_eventCv.notify_all();
    // Every worker sees the stopping flag at its next wake-up and leaves; joining waits for that.
    m_threads.Stop();
    {
        std::lock_guard event(m_eventLock);
        m_signalled = false;
        m_eventOpen = false;
    }
    m_pool.Free();
    std::lock_guard lock(m_lock);
    // Released only after the join, because the workers hand out pointers into these buffers.
    m_scratch.clear();
}

int CEventQueue::Post(const void* head, WORD headLength, const void* data, WORD dataLength)
{
    // Two 16-bit lengths need a 32-bit sum: 40,000 + 30,000 = 70,000 is refused here even if
    // m_maxItem is larger.
    const DWORD total = DWORD(headLength) + dataLength;
    if (total > m_maxItem || total > 0xFFFF)
        return 0;
    // The pool is configured only while the queue runs, so a stopped queue refuses here.
    if (!m_pool.Push(head, headLength, data, dataLength))
        return 0;
    {
        std::lock_guard event(m_eventLock);
        if (!m_eventOpen)
            return 0; // stopped in the meantime; the pool is being freed
        // Set after the push. In the other order a worker could find the pool empty, reset the
        // event and leave the item lying until a later Post.
        m_signalled = true;
    }
    m_eventCv.notify_all();
    return 1;
}

DWORD CEventQueue::GetCount()
{
    return m_pool.GetCount();
}
void CEventQueue::Clear()
{
    m_pool.Clear();
}
DWORD CEventQueue::GetCapacity()
{
    return m_pool.GetCapacity();
}
DWORD CEventQueue::GetQueuedBytes()
{
    return m_pool.GetQueuedBytes();
}

DWORD CEventQueue::GetMaxItemSize()
{
    std::lock_guard lock(m_lock);
    return m_maxItem;
}

BYTE CEventQueue::GetWorkerCount()
{
    std::lock_guard lock(m_lock);
    return m_workerCount;
}

// Keeps the worker alive when the callback throws. A real item has already left the pool by then,
// so it is not delivered a second time.
void CEventQueue::CallItem(const void* head, WORD headLength, const void* data, DWORD dataLength, void* value)
{
    try
    {
        m_callback->OnItem(head, headLength, data, dataLength, value);
    }
    catch (const std::exception& e)
    {
        LAND_LOG(platform::LogLevel::Error, "sarvik", "event queue %p: item callback threw: %s",
                 static_cast<void*>(this), e.what());
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "sarvik", "event queue %p: item callback threw",
                 static_cast<void*>(this));
    }
}

void CEventQueue::Run(void*)
{
    IQueCallBack* callback = nullptr;
    DWORD maxItem = 0;
    DWORD waitMs = 0;
    {
        std::lock_guard lock(m_lock);
        callback = m_callback;
        maxItem = m_maxItem;
        waitMs = m_waitMs;
    }
    // Not covered by a try block here: an exception goes up to the thread function in CIOThread,
    // which logs it and ends the thread before it is counted.
    void* value = callback->OnThreadStart();
    m_running.fetch_add(1);

    BYTE* scratch = nullptr;
    {
        std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[maxItem]);
        if (buffer)
        {
            scratch = buffer.get();
            std::lock_guard lock(m_lock);
            // Moving the owner into the list leaves the buffer at its address, so scratch stays
            // valid even when the vector reallocates.
            m_scratch.push_back(std::move(buffer));
        }
        else
        {
            // Without a scratch buffer this worker cannot take items; the others carry on.
            LAND_LOG(platform::LogLevel::Error, "sarvik",
                     "event queue %p: no scratch buffer of %u bytes, worker ends", static_cast<void*>(this),
                     unsigned(maxItem));
        }
    }

    while (scratch && !m_stopping.load())
    {
        bool woken = true;
        {
            std::unique_lock event(m_eventLock);
            // Tested before sleeping as well, so an event set earlier is not lost. wait_for yields
            // false only when the time ran out with the condition still unmet; with waitMs 0 an
            // idle worker therefore calls back without pause.
            auto ready = [this] { return m_signalled || m_stopping.load(); };
            if (waitMs == kWaitForever)
                m_eventCv.wait(event, ready);
            else
                woken = m_eventCv.wait_for(event, std::chrono::milliseconds(waitMs), ready);
        }
        // Stopping wins over items still waiting; Stop drops those with the pool.
        if (m_stopping.load())
            break;
        if (!woken)
        {
            CallItem(nullptr, 0, nullptr, 0, value);
            continue;
        }
        const void* head = nullptr;
        const void* data = nullptr;
        WORD headLength = 0;
        DWORD dataLength = 0;
        if (m_pool.Pop(scratch, maxItem, &head, &headLength, &data, &dataLength))
        {
            CallItem(head, headLength, data, dataLength, value);
            // The event stays set, so the next wait returns at once and the pool is drained
            // without sleeping.
            continue;
        }
        // Nothing waiting: reset the event, unless an item arrived in the meantime.
        std::lock_guard event(m_eventLock);
        // Decided under the event lock: an item pushed earlier shows in the count, and a Post that
        // pushes later sets the event again after this reset.
        if (m_pool.GetCount() == 0 && !m_stopping.load())
            m_signalled = false;
    }

    try
    {
        callback->OnThreadEnd(value);
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "sarvik", "event queue %p: thread-end callback threw",
                 static_cast<void*>(this));
    }
    // fetch_sub returns the old value, so the last of 4 workers to leave logs "4 >> 0".
    const int running = m_running.fetch_sub(1) - 1;
    LAND_LOG(platform::LogLevel::Trace, "sarvik", "class%ju EventQueue Thread exit (%d >> %d)\n",
             std::uintmax_t(reinterpret_cast<std::uintptr_t>(this)), int(m_workerCount), running);
}

} // namespace sarvik
