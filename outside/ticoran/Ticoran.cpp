/*
 * Runs timers on one thread of its own. Start launches the thread, SetTimer and KillTimer edit the
 * timer map from whatever thread calls them, and Run sleeps until the earliest due time and then
 * calls what is due. One mutex guards the map and the flags, and it is released around each
 * callback, so a callback may set or kill timers itself. SetTimer needs a started engine.
 */
#include "outside/ticoran/Ticoran.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace
{

class CTicoranObj : public ITicoranObj
{
public:
    ~CTicoranObj() { Stop(); }
    // Adds no reference: a caller that keeps the pointer calls AddRef itself.
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_ITicoranObj, VER_ITicoranObj))
            return static_cast<ITicoranObj*>(this);
        if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<IUnknownEx*>(this);
        return nullptr;
    }
    bool Start() override
    {
        std::lock_guard lock(m_lock);
        if (m_thread.joinable())
            return true;
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop() override
    {
        {
            // The lock ends with this block, before the join. Run needs it to wake up and see
            // m_stop, so joining while holding it would wait forever.
            std::lock_guard lock(m_lock);
            m_stop = true;
            m_timers.clear();
        }
        m_wake.notify_all();
        // A callback that calls Stop runs on the engine's thread, which can't join itself.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }
    DWORD SetTimer(DWORD intervalMs, bool once, TicoranCallback callback, void* context) override
    {
        std::lock_guard lock(m_lock);
        if (!callback || !m_thread.joinable() || m_stop)
            return 0;
        const DWORD id = ++m_nextId;
        const auto interval = std::chrono::milliseconds(intervalMs == 0 ? 1 : intervalMs);
        m_timers[id] = Timer{Clock::now() + interval, interval, once, callback, context};
        // The new timer may be due earlier than the time Run is sleeping towards, so Run has to
        // wake and work out its wait again.
        m_wake.notify_all();
        return id;
    }
    bool KillTimer(DWORD timerId) override
    {
        std::lock_guard lock(m_lock);
        return m_timers.erase(timerId) > 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer
    {
        Clock::time_point due;
        Clock::duration interval;
        bool once = false;
        TicoranCallback callback = nullptr;
        void* context = nullptr;
    };

    void Run()
    {
        std::unique_lock lock(m_lock);
        while (!m_stop)
        {
            auto next = Clock::time_point::max();
            for (const auto& [id, t] : m_timers)
                next = std::min(next, t.due);
            if (next == Clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
            const auto now = Clock::now();
            for (auto it = m_timers.begin(); it != m_timers.end() && !m_stop;)
            {
                if (it->second.due > now)
                {
                    ++it;
                    continue;
                }
                const DWORD id = it->first;
                // A copy, because once the lock is released the callback or another thread may
                // erase the map entry.
                const Timer timer = it->second;
                // A repeating timer counts from this pass, not from its old due time, so missed
                // turns are not made up: due at 3 ms with interval 2, but reached at 10 ms, it is
                // next due at 12.
                if (timer.once)
                    it = m_timers.erase(it);
                else
                    (it++)->second.due = now + timer.interval;
                lock.unlock();
                timer.callback(timer.context, id);
                lock.lock();
                // The map may have changed during the callback, so the old iterator can't be used.
                // Searching by id goes on correctly: if timer 2 killed 3 and added 4, the pass
                // continues at 4.
                it = m_timers.upper_bound(id);
            }
        }
    }

    std::mutex m_lock;                 // guards everything below
    std::condition_variable m_wake;    // a timer changed or Stop
    std::map<DWORD, Timer> m_timers;   // by id
    DWORD m_nextId = 0;                // last id given
    bool m_stop = false;               // Stop was asked
    std::thread m_thread;              // the engine's thread
};

} // namespace

extern "C" __attribute__((visibility("default"))) ITicoranObj* CreateTicoranObj()
{
    auto* engine = new CRefImpl<CTicoranObj>;
    engine->AddRef();
    return engine;
}
