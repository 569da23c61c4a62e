// CHttpDownload: queued HTTP file downloads, one worker thread per job, reported through a callback.
#pragma once

#include "common/Mutex.h"
#include "common/Task.h"
#include "platform/Clock.h"
#include "platform/WinTypes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

// Results of a download job, as reported through IDownloadCallback and returned by AddJob.
enum class DownloadCode : int
{
    Refused = -1,   // AddJob: a missing, over-long or unsafe argument, or no worker thread; nothing queued
    Ok = 0,         // downloaded; AddJob: queued
    OpenFailed = 1, // the URL cannot be opened (also an HTTP status of 400 or more, a connect time-out or
                    // an announced body over the cap), the body is empty, or acceptBody refused it
    TempFile = 2,   // the temporary file cannot be created, written or moved into place
    ReadFailed = 3, // reading the body failed, stalled, took too long, ended short or grew over the cap
    NoFolder = 4,   // the target folder does not exist
    Offline = 5,    // the machine is offline
    Cancelled = 6,  // IDownloadCallback::IsDownloadCancelled returned true
    Duplicate = 7,  // AddJob: a job for this file name is queued or running
};

// A stable English name of a code, for logs ("OpenFailed").
[[nodiscard]] const char* DownloadCodeName(int code);

// What an owner of a CHttpDownload implements. Every call comes on the job's worker thread,
// several at a time when several jobs run; owners hand events to their own thread themselves.
// A call that throws ends its job without further calls.
class IDownloadCallback
{
public:
    // The job failed with `code` (DownloadCode 1 to 6). `name` is the bare file name for codes 4
    // and 5 and "folder/file" for the others.
    virtual void OnDownloadError(const char* name, int code, int userValue) = 0;
    // The file is in place at folder/file.
    virtual void OnDownloadComplete(const char* folder, const char* file, int userValue) = 0;
    // After each block written, only when the server sent a length. Sizes are clamped to INT_MAX.
    virtual void OnDownloadProgress(int totalBytes, int receivedBytes, int bytesPerSecond, int userValue) = 0;
    // Asked before each block and about once a second while waiting; true ends the job (code 6).
    virtual bool IsDownloadCancelled(int userValue) = 0;

protected:
    ~IDownloadCallback() = default;
};

// Where a download learns whether the machine is offline. Flags as the connection-state call
// of the original platform reports them.
class IConnectionState
{
public:
    static constexpr DWORD kProxy = 0x04;   // a proxy is configured
    static constexpr DWORD kOffline = 0x20; // the machine is in offline mode

    // Any thread. The current connection-state flags.
    [[nodiscard]] virtual DWORD GetConnectedState() const = 0;

protected:
    ~IConnectionState() = default;
};

// The job record handed through the task's queue. Texts are zero-terminated, at most 259 bytes.
struct tagDownloadJob
{
    int nUserValue;               // handed back in every callback
    IDownloadCallback* pCallback; // borrowed; may be null (the job runs without reports)
    char szUrl[260];              // http or https address
    char szFolder[260];           // target folder
    char szFile[260];             // plain file name inside the folder
};
static_assert(offsetof(tagDownloadJob, nUserValue) == 0);
static_assert(offsetof(tagDownloadJob, szUrl) == offsetof(tagDownloadJob, pCallback) + sizeof(void*));
static_assert(offsetof(tagDownloadJob, szFolder) == offsetof(tagDownloadJob, szUrl) + 260);
static_assert(offsetof(tagDownloadJob, szFile) == offsetof(tagDownloadJob, szFolder) + 260);

// A complete body on disk, before it replaces its target (see DownloadOptions::acceptBody).
struct DownloadedBody
{
    const char* url;      // the job's address
    long status;          // the final HTTP status (after redirects)
    const char* tempPath; // the flushed and closed temporary file holding the body
    std::uint64_t size;   // body bytes, at least 1
};

// Bounds and checks of every job of one CHttpDownload. The defaults keep a download unbounded
// in size and time (only a silent connection ends it) and every complete body.
struct DownloadOptions
{
    std::chrono::milliseconds connectTimeout{30000}; // name lookup and connect, proxy included
    std::chrono::milliseconds stallTimeout{30000};   // no byte for this long fails the job; 0: off
    std::chrono::milliseconds totalTimeout{0};       // the whole request; 0: no limit
    std::uint64_t maxBodyBytes = 0;                  // larger bodies fail the job; 0: no cap
    // https servers are trusted by the system's CAs or by this key pin (64 hexadecimal
    // characters, the client setting [account] pinSha256; see platform/TlsTrust.h); empty: CAs
    // only. An untrusted server fails the job with code 1 before the request is sent.
    std::string pinSha256;
    // Worker threads, several at a time. Asked once per job when the whole body is on disk;
    // false (or a throw) fails the job with code 1 and deletes the temporary file, so the
    // target stays as it was. Empty: every complete body is kept.
    std::function<bool(const DownloadedBody& body)> acceptBody;
};

// Downloads files in the background: each job runs on a worker thread of its own, fetches the
// URL into "<folder>/<file>.dt!" and moves that into place atomically when the whole body has
// arrived (and DownloadOptions::acceptBody, if set, took it). A failed job deletes its temporary
// file and leaves the target untouched.
class CHttpDownload final : public TXR::Task
{
public:
    // `clock` (for the speed figures) and `state` (offline detection; null: never offline) are
    // borrowed and must outlive the task; `options` bound every job.
    explicit CHttpDownload(platform::IClock& clock = platform::SteadyClock::Instance(),
                           const IConnectionState* state = nullptr, DownloadOptions options = {});
    // Stops the running jobs (they end without callbacks and delete their temporary files) and
    // joins their threads.
    ~CHttpDownload() override;

    // Any thread. Queues a download of `url` into folder/file and starts its worker. Returns 0
    // (queued), 7 (a job for `file` is queued or running) or -1 (refused: a null or over-long
    // argument, a file name that is not a plain name, or no worker thread).
    [[nodiscard]] int AddJob(IDownloadCallback* callback, const char* url, const char* folder,
                             const char* file, int userValue);

    // Any thread. True while a job for `file` is queued or running.
    [[nodiscard]] bool IsJobQueued(const std::string& file) const;

    // Worker threads. Takes one job, runs it and ends.
    int Run() override;

    static constexpr std::size_t kMaxField = 259;    // longest URL, folder or file name
    static constexpr std::size_t kBlockSize = 16384; // bytes per read

private:
    void Download(const tagDownloadJob& job);
    [[nodiscard]] int Fetch(const tagDownloadJob& job, const std::string& target, bool& silent);
    [[nodiscard]] bool AcceptBody(const tagDownloadJob& job, long status, const std::string& tempPath,
                                  std::uint64_t size) const;

    platform::IClock& m_clock;          // time source of the agent name and the speed
    const IConnectionState* m_state;    // offline detection, or null
    const DownloadOptions m_options;    // time-outs, body cap and body check of every job
    mutable TXR::ThreadMutex m_jobLock; // guards m_jobs
    std::set<std::string> m_jobs;       // file names of the jobs queued or running
};
