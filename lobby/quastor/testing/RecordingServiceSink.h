// A lobby service sink for the tests of the module and of its servers: it records every call as
// one word (with the node id where there is one) and waits, bounded, for them.
#pragma once

#include "lobby/quastor/Quastor.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace quastor
{

class RecordingServiceSink final : public ILobbyServiceSink
{
public:
    void OnConnectFailed(const char*, WORD) override { Add("failed"); }
    void OnListsReady(bool) override { Add("ready"); }
    void OnOnlineChanged() override { Add("online"); }
    void OnNodeRoomsReady(int id) override { Add("rooms " + std::to_string(id)); }
    void OnNodeRoomsFailed(int id) override { Add("roomsfailed " + std::to_string(id)); }
    void OnListsCleared() override { Add("cleared"); }
    void OnListEvent5(int) override { Add("event5"); }

    // Waits at most `bound` until `event` has come `count` times in all.
    // A bound with room for a loaded machine (a list fetch from a real server beside a full
    // parallel test run took over ten seconds); the wait ends as soon as the event is there.
    [[nodiscard]] bool WaitFor(const std::string& event, std::size_t count = 1,
                               std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return Count(event) >= count; });
    }
    [[nodiscard]] std::size_t CountOf(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        return Count(event);
    }
    [[nodiscard]] std::vector<std::string> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    void Add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    std::size_t Count(const std::string& event) const
    {
        return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), event));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events; // every call, in order
};

} // namespace quastor
