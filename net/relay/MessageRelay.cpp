/*
 * Turns a packet that arrived on one thread into a blocking call of the handler on the dispatcher
 * thread. HandOver copies the packet into a Job, posts a task and sleeps on State::changed; the
 * task runs the handler and records the outcome. One mutex in State guards the closed flag and the
 * outcome, and Close wakes the sleepers through the same condition variable. State and Job are
 * held by shared_ptr, so a task that runs after the waiter or the relay has gone still finds them.
 */
#include "net/relay/MessageRelay.h"
#include "platform/Log.h"

#include "platform/UiDispatcher.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace net
{

struct MessageRelay::State
{
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    Handler handler; // read only on the dispatcher thread once set
};

namespace
{

// One packet in hand, copied so that the waiter may leave before the task runs.
struct Job
{
    PacketHeader header;
    std::vector<std::uint8_t> body;
    bool done = false;
};

} // namespace

MessageRelay::MessageRelay(platform::IUiDispatcher& ui, Handler handler)
    : m_ui(ui), m_state(std::make_shared<State>())
{
    m_state->handler = std::move(handler);
}

MessageRelay::~MessageRelay()
{
    Close();
}

void MessageRelay::Close()
{
    {
        // The flag changes under the lock, so a waiter that has just tested its condition and is
        // about to sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->closed = true;
    }
    m_state->changed.notify_all();
}

bool MessageRelay::IsClosed() const
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->closed;
}

bool MessageRelay::HandOver(const PacketHeader& header, const void* body, std::size_t bodyLen)
{
    if (bodyLen > kMaxBody || (bodyLen > 0 && !body))
    {
        LAND_LOG(platform::LogLevel::Warning, "relay", "packet %u/%u with %zu body bytes refused (limit %zu)",
                 header.MainCmd, header.SubCmd, bodyLen, kMaxBody);
        return false;
    }
    std::shared_ptr<State> state = m_state;
    if (IsClosed())
        return false;

    // Queuing here would make this thread wait for a task that only it can run.
    if (m_ui.IsDispatcherThread())
    {
        const auto* bytes = bodyLen ? static_cast<const std::uint8_t*>(body) : nullptr;
        state->handler(header, bytes, bodyLen);
        return true;
    }

    auto job = std::make_shared<Job>();
    job->header = header;
    if (bodyLen)
        job->body.assign(static_cast<const std::uint8_t*>(body),
                         static_cast<const std::uint8_t*>(body) + bodyLen);

    // The guard lives inside the queued task: whether the task runs or is dropped, its
    // destruction marks the job done and wakes the waiter.
    struct Finisher
    {
        std::shared_ptr<State> state;
        std::shared_ptr<Job> job;
        ~Finisher()
        {
            if (!state)
                return;
            {
                std::lock_guard<std::mutex> hold(state->lock);
                job->done = true;
            }
            state->changed.notify_all();
        }
        Finisher(std::shared_ptr<State> s, std::shared_ptr<Job> j) : state(std::move(s)), job(std::move(j)) {}
    };
    auto finisher = std::make_shared<Finisher>(state, job);
    bool ran = false;
    auto ranFlag = std::make_shared<bool>(false);
    const bool queued = m_ui.Post(
        [finisher, ranFlag]()
        {
            State& s = *finisher->state;
            {
                std::lock_guard<std::mutex> hold(s.lock);
                // Close may have come after the task was queued. The lock ends with this block, so
                // the handler itself may call Close or IsClosed.
                if (s.closed)
                    return;
            }
            const Job& j = *finisher->job;
            s.handler(j.header, j.body.empty() ? nullptr : j.body.data(), j.body.size());
            std::lock_guard<std::mutex> hold(s.lock);
            *ranFlag = true;
            finisher->job->done = true;
            s.changed.notify_all();
        });
    // If this reference stayed, dropping the task would not run ~Finisher, and the waiter would
    // sleep until Close.
    finisher.reset(); // the queued task now holds the only reference
    if (!queued)
        return false;

    std::unique_lock<std::mutex> hold(state->lock);
    // All hand-overs share this condition variable, so each one tests its own job after a wake-up.
    state->changed.wait(hold, [&] { return job->done || state->closed; });
    ran = *ranFlag;
    return ran;
}

} // namespace net
