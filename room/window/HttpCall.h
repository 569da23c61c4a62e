// CHttpCall: the room's error reports, small HTTP requests sent in the background and forgotten.
#pragma once

#include "common/Task.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace room
{

// One section "type<n>" of httpcall.ini.
struct HttpCallSettings
{
    char server[24] = {};   // host name or address; at most 23 characters
    std::int32_t port = 80; // server port; below 1 means the default HTTP port
    char page[64] = {};     // page path without the leading '/'; at most 63 characters
};

// One queued report.
struct HttpCallJob
{
    std::int32_t type = 0; // call type: the section of httpcall.ini it goes to
    std::string query;     // ready-made query text, sent without the leading '?'
};

// The room's report sender. AddCall queues a report on the room's thread; one worker thread,
// started with the first call and kept until the reporter is destroyed, sends the queue in
// order. Nothing waits for a report or reads its answer; each is sent at most once.
//
// When a report cannot be sent (no connection, no reply), the worker leaves the rest of the
// queue where it is until the next AddCall wakes it, so an unreachable server costs one attempt
// per new report, not one per queued report.
class CHttpCall final : public TXR::Task
{
public:
    // Sends one GET to `url`; true when a response came (whatever its status). Tests put a fake
    // here. It runs on the worker thread and must give up soon once `cancelled` returns true.
    using Sender = std::function<bool(const std::string& url, const std::function<bool()>& cancelled)>;

    // `moduleFolder`: the folder of the room library, where httpcall.ini lies (default: the
    // program folder). `sender`: empty for real HTTP.
    explicit CHttpCall(std::string moduleFolder = {}, Sender sender = {});
    // Stops the worker (an exchange in flight is cancelled) and drops what is still queued.
    ~CHttpCall() override;

    // Room thread, before the first AddCall. Reads section type0 of "<module folder>/<fileName>"
    // into the settings under type 0; a missing file or key gives the defaults (empty server and
    // page, port 80). A file name with a folder in it is refused (the map stays empty).
    void LoadConfig(const char* fileName);

    // Room thread. Queues a report and wakes the worker. Returns at once.
    void AddCall(int type, std::string query);

    // Any thread. Reports still queued.
    [[nodiscard]] std::size_t QueuedCount() const;
    // Any thread. True while the worker waits for the next AddCall after a failed report.
    [[nodiscard]] bool IsHeld() const;
    // Any thread. The settings of a call type, when there are any.
    [[nodiscard]] bool GetSettings(int type, HttpCallSettings& out) const;

    // The address a report goes to: "http://<server>:<port>/<page>?<query>". Bytes that cannot
    // stand in a request line (blanks, controls, non-ASCII, quotes and the like) are
    // percent-escaped; everything else is sent as it stands.
    [[nodiscard]] static std::string BuildUrl(const HttpCallSettings& settings, const std::string& query);

    // The worker body.
    int Run() override;

protected:
    void OnStopRequested() override;

private:
    [[nodiscard]] bool Send(const std::string& url);

    std::string m_moduleFolder;                 // where httpcall.ini is read from
    Sender m_sender;                            // how a report goes out
    mutable std::mutex m_lock;                  // guards everything below
    std::condition_variable m_wake;             // AddCall or stop
    std::deque<HttpCallJob> m_queue;            // reports in arrival order
    std::map<int, HttpCallSettings> m_settings; // call type -> where it goes
    bool m_go = false;                          // the worker may take jobs (cleared after a failure)
    bool m_started = false;                     // the worker thread was started
    bool m_stopping = false;                    // the reporter is being destroyed
};

} // namespace room
