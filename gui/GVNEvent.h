// Bound event of a control: a callback that is skipped once its owner has died.
#pragma once

#include <concepts>
#include <functional>
#include <memory>

// Base of every object that binds control events to its own member functions. Its life token
// lets an event see that the owner is gone, so a control that outlives its owner never calls
// into freed memory.
class GVNEventTarget
{
public:
    GVNEventTarget() : m_lifeToken(std::make_shared<char>(0)) {}
    // A copy is a different owner with a life token of its own.
    GVNEventTarget(const GVNEventTarget&) : GVNEventTarget() {}
    GVNEventTarget& operator=(const GVNEventTarget&) { return *this; }
    ~GVNEventTarget() = default;

    // Expires when this object is destroyed.
    [[nodiscard]] std::weak_ptr<void> GetLifeToken() const { return m_lifeToken; }

private:
    std::shared_ptr<char> m_lifeToken; // held only here; events hold weak references
};

// One event member of GVNControl. The owner sets it (usually right after loading a layout) and
// may replace or clear it at any time. Firing an unset event, or one whose owner has died, does
// nothing. Handlers run synchronously on the UI thread; a handler may delete the control that
// fires it.
class GVNEvent
{
public:
    using Handler = std::function<void(float x, float y)>;

    // Binds owner->fn(); the event stops firing when owner is destroyed.
    template <std::derived_from<GVNEventTarget> T> void Bind(T* owner, void (T::*fn)())
    {
        BindGuarded(owner, [owner, fn](float, float) { (owner->*fn)(); });
    }
    // Binds owner->fn(x, y) (the left-button-down event passes the pointer position).
    template <std::derived_from<GVNEventTarget> T> void Bind(T* owner, void (T::*fn)(float, float))
    {
        BindGuarded(owner, [owner, fn](float x, float y) { (owner->*fn)(x, y); });
    }
    // Binds a handler whose lifetime is guarded by owner's life token (null owner: unguarded,
    // for handlers that capture nothing that can die).
    void BindGuarded(const GVNEventTarget* owner, Handler handler)
    {
        m_handler = std::move(handler);
        m_guarded = owner != nullptr;
        m_guard = owner ? owner->GetLifeToken() : std::weak_ptr<void>();
    }
    void Clear()
    {
        m_handler = nullptr;
        m_guard.reset();
        m_guarded = false;
    }
    [[nodiscard]] bool IsSet() const { return static_cast<bool>(m_handler); }

    // Calls the handler when it is set and its owner lives.
    void Fire(float x = 0, float y = 0) const
    {
        if (!m_handler)
            return;
        std::shared_ptr<void> alive;
        if (m_guarded)
        {
            alive = m_guard.lock();
            if (!alive)
                return;
        }
        // A copy, so that the handler may replace this event or delete its control.
        Handler call = m_handler;
        call(x, y);
    }

private:
    Handler m_handler;           // the bound call, empty when unset
    std::weak_ptr<void> m_guard; // owner's life token
    bool m_guarded = false;      // whether m_guard must be alive to fire
};
