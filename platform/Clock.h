// Monotonic clock behind an interface, so that timers and loops can be driven by tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform
{

class IClock
{
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~IClock() = default;
    // Any thread. The current monotonic time.
    [[nodiscard]] virtual TimePoint Now() const = 0;
    // Any thread. Milliseconds since an arbitrary fixed start, like a system tick counter.
    [[nodiscard]] std::uint64_t NowMs() const
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count());
    }
};

// The real steady clock.
class SteadyClock final : public IClock
{
public:
    [[nodiscard]] TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    // A process-wide instance for callers that take an optional clock.
    static SteadyClock& Instance()
    {
        static SteadyClock clock;
        return clock;
    }
};

// A clock that moves only when told to; for tests. Safe to read from any thread.
class ManualClock final : public IClock
{
public:
    explicit ManualClock(TimePoint start = TimePoint(std::chrono::hours(1))) : m_now(start.time_since_epoch().count()) {}

    [[nodiscard]] TimePoint Now() const override { return TimePoint(Duration(m_now.load())); }
    void Advance(Duration d) { m_now.fetch_add(d.count()); }
    void Set(TimePoint t) { m_now.store(t.time_since_epoch().count()); }

private:
    std::atomic<Duration::rep> m_now; // current time in steady_clock ticks
};

} // namespace platform
