// CSarvikObj: the HTTP client object behind ISarvik, with its request table, queue and threads.
#pragma once

#include "common/Timer.h"
#include "net/sarvik/EventQueue.h"
#include "net/sarvik/Sarvik.h"
#include "net/sarvik/SarvikRequest.h"
#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sarvik
{

// One request as the progress tick sees it.
struct ProgressEntry
{
    int id = 0;
    DownloadProgress progress;
    std::string path; // target file of a download, "" for a GET
};

// One OnDownload call that a progress tick makes.
struct ProgressReport
{
    int id = 0;
    SarvikDownloadStatus status = SarvikDownloadStatus::Started;
    std::vector<std::uint8_t> record; // SarvikDownloadHead or SarvikDownloadProgress bytes, or empty
};

// The reports of one tick, in the order of `entries` (ascending id): a header record for
// status 1, a progress record for status 2, no record for 4 and 5; requests that have not
// started (every GET) or have finished are skipped.
[[nodiscard]] std::vector<ProgressReport> BuildProgressReports(const std::vector<ProgressEntry>& entries);

class CSarvikObj final : public ISarvik, private IQueCallBack, public TXR::ITimerService
{
public:
    static constexpr DWORD kQueueInitialBytes = 1024;
    static constexpr DWORD kQueueGrowBytes = 1024;
    static constexpr DWORD kQueueLimitBytes = 1048576;
    static constexpr BYTE kWorkers = 3;
    static constexpr DWORD kMaxItemBytes = 16384;
    static constexpr WORD kProgressTimerId = 1001;
    static constexpr UINT kProgressIntervalMs = 1000;

    // `sink` is borrowed (may be null). `timer` is owned and may be null (no progress ticks;
    // tests call OnTimer themselves). `clock` (borrowed) times the requests.
    CSarvikObj(SarvikCallback* sink, int bufferSize, std::unique_ptr<TXR::ITimer> timer,
               const platform::IClock& clock = platform::SteadyClock::Instance());
    ~CSarvikObj();
    CSarvikObj(const CSarvikObj&) = delete;
    CSarvikObj& operator=(const CSarvikObj&) = delete;

    // Starts the queue and the timer; false when either fails.
    [[nodiscard]] bool Start();
    // Ends every request and waits for them, stops the timer, the queue and the download
    // threads. Idempotent; must not be called from a sink call.
    void Shutdown();

    // --- ISarvik (owner's threads) -----------------------------------------------------------
    SarvikResult Get(const char* url, void* buffer, unsigned* inOutLength, int connectTimeoutSec,
                     int recvTimeoutSec) override;
    int AsyncGet(const char* url, int requestId) override;
    int Download(const char* url, const char* file, int requestId, bool async, int connectTimeoutSec,
                 int recvTimeoutSec) override;
    int Cancel(int requestId) override;
    void SetProxy(int type, int port, const char* host, const char* user, const char* password,
                  const char* extra) override;
    void SetKeyPin(const char* pinSha256) override;

    // Timer thread: the progress tick.
    bool OnTimer(DWORD key, DWORD idHigh, UINT interval) override;

    // Any thread. The current proxy settings.
    [[nodiscard]] SarvikProxy GetProxy();
    // Any thread. Whom https trusts now.
    [[nodiscard]] platform::TlsTrust GetTrust();
    // Any thread. Requests in the table.
    [[nodiscard]] std::size_t GetRequestCount();
    [[nodiscard]] CEventQueue& GetQueue() { return m_queue; }

private:
    struct Entry
    {
        std::unique_ptr<SarvikRequest> request; // owned
        bool running = false;                   // a worker or download thread has it
    };
    struct DownloadThread
    {
        std::thread thread;                      // the download
        std::shared_ptr<std::atomic<bool>> done; // set as the thread's last step
    };

    // --- IQueCallBack (worker threads) ------------------------------------------------------
    void* OnThreadStart() override;
    void OnItem(const void* head, WORD headLength, const void* data, DWORD dataLength,
                void* threadValue) override;
    void OnThreadEnd(void* threadValue) override;

    // Download thread body.
    void RunDownloadJob(int id, const std::string& url, const std::string& path);
    // Under the table lock: marks the request running (after a reset) and returns it; null when
    // it is gone or the client is being released.
    SarvikRequest* TakeRequest(int id);
    // Drops the request (and the file entry) and wakes Shutdown's wait.
    void RemoveRequest(int id, const std::string& path);
    // Joins download threads that have finished.
    void ReapDownloads(bool all);
    void CallResponse(int id, int result, const char* data, int length);
    void CallDownload(int id, SarvikDownloadStatus status, const void* data, int size);

    std::atomic<SarvikCallback*> m_sink;   // borrowed; null after Shutdown
    std::mutex m_tableLock;                // guards the two tables, m_releasing, m_proxy and m_trust
    std::condition_variable m_idle;        // signalled when a request stops running
    std::map<int, Entry> m_requests;       // request id -> request
    std::map<std::string, int> m_files;    // target path of an async download -> request id
    bool m_releasing = false;              // Shutdown has begun: nothing new is taken
    SarvikProxy m_proxy{};                 // settings copied into each request
    platform::TlsTrust m_trust;            // https trust copied into each request
    int m_bufferSize = 0;                  // response buffer of each asynchronous GET
    CEventQueue m_queue;                   // asynchronous GETs
    std::unique_ptr<TXR::ITimer> m_timer;  // progress ticks, or null
    const platform::IClock& m_clock;       // times the requests
    std::mutex m_downloadLock;             // guards m_downloads
    std::list<DownloadThread> m_downloads; // threads of asynchronous downloads
    bool m_shutDown = false;               // Shutdown has completed
};

} // namespace sarvik
