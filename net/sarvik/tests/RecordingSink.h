// A SarvikCallback that records every call, for the client tests.
#pragma once

#include "net/sarvik/Sarvik.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One shape for both callbacks, so a single list keeps their order. The bytes are copied into
// data, and length keeps the number as passed, which for a failed GET is the buffer size.
struct SinkEvent
{
    bool response = false; // OnResponse, else OnDownload
    int id = 0;
    int code = 0;     // result or status
    std::string data; // body (up to the length) or record bytes
    int length = 0;   // length or size as passed
};

class RecordingSink final : public SarvikCallback
{
public:
    void OnResponse(int requestId, int result, const char* data, int length) override
    {
        // A null pointer or a length of 0 or less gives a count of 0. Without that test a negative
        // length would turn into a huge size_t.
        Add(SinkEvent{true, requestId, result,
                      std::string(data, data && length > 0 ? std::size_t(length) : 0), length});
    }
    void OnDownload(int requestId, int status, const void* data, int size) override
    {
        Add(SinkEvent{false, requestId, status,
                      std::string(static_cast<const char*>(data), data && size > 0 ? std::size_t(size) : 0),
                      size});
    }

    // Waits (bounded) for an event that matches.
    bool WaitFor(const std::function<bool(const SinkEvent&)>& match,
                 std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_lock);
        // The whole history is searched, so an event that came before the wait also counts. The
        // match runs with m_lock held and must not call back into this sink, because std::mutex is
        // not recursive. A timeout returns false.
        return m_cv.wait_for(lock, bound,
                             [&]
                             {
                                 for (const auto& e : m_events)
                                 {
                                     if (match(e))
                                         return true;
                                 }
                                 return false;
                             });
    }
    bool WaitResponse(int id)
    {
        return WaitFor([id](const SinkEvent& e) { return e.response && e.id == id; });
    }
    bool WaitDownload(int id, int status)
    {
        return WaitFor([=](const SinkEvent& e) { return !e.response && e.id == id && e.code == status; });
    }
    // Returns a copy, so a test can walk through the events while callbacks go on adding new ones.
    std::vector<SinkEvent> Events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }

private:
    void Add(SinkEvent e)
    {
        std::lock_guard lock(m_lock);
        // Events are appended and not removed, so front() is the first callback and back() the
        // latest.
        m_events.push_back(std::move(e));
        m_cv.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<SinkEvent> m_events;
};
