/*
 * Queues posted events and delivers them to listeners on the timer engine's thread. PostEvent
 * appends to the queue and sets a one-shot timer unless one is pending; the timer's callback
 * empties the queue, calling each listener in turn. m_lock guards the queue and the listener list
 * and is held briefly, while m_deliver is held for a whole delivery so that Stop and
 * RemoveListener can wait for it. Where both are held, m_deliver is taken first. Events are
 * accepted only after Start and AttachTimer.
 */
#include "outside/trellan/Trellan.h"

#include "outside/ticoran/Ticoran.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace
{

class CTrellanObj : public ITrellanObj
{
public:
    ~CTrellanObj()
    {
        // Ends the deliveries first, as they use this object, and only then gives up the timer
        // engine that runs them.
        Stop();
        if (m_timer)
            m_timer->Release();
        if (m_account)
            m_account->Release();
    }
    void* QueryInterface(const GUID* iid, DWORD version) override
    {
        if (IsInterfaceMatch(iid, version, IID_ITrellanObj, VER_ITrellanObj))
            return static_cast<ITrellanObj*>(this);
        if (IsInterfaceMatch(iid, version, IID_IUnknownEx, VER_IUnknownEx))
            return static_cast<IUnknownEx*>(this);
        return nullptr;
    }
    bool Start(int) override
    {
        std::lock_guard lock(m_lock);
        m_started = true;
        return true;
    }
    // Must not be called from OnTrellanEvent: the delivering thread already holds m_deliver, and
    // the mutex is not recursive. The same goes for RemoveListener.
    void Stop() override
    {
        DWORD pending = 0;
        {
            std::lock_guard lock(m_lock);
            m_started = false;
            m_events.clear();
            pending = std::exchange(m_timerId, 0);
        }
        if (pending && m_timer)
            (void)m_timer->KillTimer(pending);
        // A delivery under way finishes before Stop returns.
        std::lock_guard delivering(m_deliver);
    }
    bool AttachTimer(IUnknownEx* timer) override
    {
        auto* engine = timer ? static_cast<ITicoranObj*>(timer->QueryInterface(&IID_ITicoranObj, VER_ITicoranObj)) : nullptr;
        if (!engine)
            return false;
        // The query adds no reference, so one is taken here. It comes before the old one is
        // released, so attaching the same engine again can't drop its last reference in between.
        engine->AddRef();
        if (m_timer)
            m_timer->Release();
        m_timer = engine;
        return true;
    }
    bool AttachAccount(IUnknownEx* account) override
    {
        if (account)
            account->AddRef();
        if (m_account)
            m_account->Release();
        m_account = account;
        return true;
    }
    IUnknownEx* GetAccount() override { return m_account; }
    bool AddListener(ITrellanListener* listener) override
    {
        std::lock_guard lock(m_lock);
        if (!listener || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            return false;
        m_listeners.push_back(listener);
        return true;
    }
    bool RemoveListener(ITrellanListener* listener) override
    {
        // Waits for a delivery under way, which may hold a copy of the list that includes this
        // listener. After the return the listener is no longer called and may be destroyed.
        std::lock_guard delivering(m_deliver);
        std::lock_guard lock(m_lock);
        const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (it == m_listeners.end())
            return false;
        m_listeners.erase(it);
        return true;
    }
    bool PostEvent(DWORD code, DWORD value) override
    {
        std::lock_guard lock(m_lock);
        if (!m_started || !m_timer)
            return false;
        m_events.emplace_back(code, value);
        // One timer serves a burst: five quick posts set one timer, and its delivery takes all
        // five. The engine runs callbacks without its own lock, so calling it here with m_lock
        // held can't deadlock with DeliverAll.
        if (m_timerId == 0)
            m_timerId = m_timer->SetTimer(1, true, &CTrellanObj::Deliver, this);
        return m_timerId != 0;
    }

private:
    static void Deliver(void* context, DWORD) { static_cast<CTrellanObj*>(context)->DeliverAll(); }
    void DeliverAll()
    {
        std::lock_guard delivering(m_deliver);
        for (;;)
        {
            std::pair<DWORD, DWORD> event;
            std::vector<ITrellanListener*> listeners;
            {
                std::lock_guard lock(m_lock);
                if (m_events.empty() || !m_started)
                {
                    // Cleared under the same lock that found the queue empty. A post after this
                    // sees 0 and sets a new timer; a post before it is still picked up by this
                    // loop.
                    m_timerId = 0;
                    return;
                }
                event = m_events.front();
                m_events.pop_front();
                // The copy lets listeners run without m_lock, so they can post further events from
                // inside the call.
                listeners = m_listeners;
            }
            for (ITrellanListener* l : listeners)
                l->OnTrellanEvent(event.first, event.second);
        }
    }

    std::mutex m_lock;                              // guards the fields below
    std::mutex m_deliver;                           // held while events are delivered
    bool m_started = false;                         // Start was called, Stop was not
    std::deque<std::pair<DWORD, DWORD>> m_events;   // posted, not delivered yet
    std::vector<ITrellanListener*> m_listeners;     // borrowed
    DWORD m_timerId = 0;                            // the pending delivery's timer
    ITicoranObj* m_timer = nullptr;                 // one reference
    IUnknownEx* m_account = nullptr;                // one reference
};

} // namespace

extern "C" __attribute__((visibility("default"))) ITrellanObj* CreateTrellanObj()
{
    auto* object = new CRefImpl<CTrellanObj>;
    object->AddRef();
    return object;
}
