// AvatarDownload: the avatar show's download task, with its own callback shape and limits.
#pragma once

#include "common/HttpDownload.h"
#include "common/Mutex.h"
#include "common/Task.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace avatar
{

// What the owner of an AvatarDownload implements. Every call comes on the job's worker thread,
// several at a time when several jobs run; the owner hands events to its own thread itself.
// Once the task's destructor has returned no call comes any more.
class IAvatarDownloadCallback
{
public:
    // The job failed with `code` (DownloadCode 1 to 6); `name` is the target path, or the bare
    // file name for codes 4 and 5.
    virtual void OnDownloadError(const char* name, int code, int userValue) = 0;
    // The file is in place at `targetPath` (folder + "/" + file): the answer was HTTP 200 and
    // the body starts like a PNG, JPEG or GIF picture.
    virtual void OnDownloadComplete(const char* targetPath, int userValue) = 0;
    // After each block written, only when the server sent a length.
    virtual void OnDownloadProgress(int totalBytes, int receivedBytes, int bytesPerSecond) = 0;
    // Asked before each block and about once a second while waiting; true ends the job (code 6).
    virtual bool IsDownloadCancelled() = 0;

protected:
    ~IAvatarDownloadCallback() = default;
};

// Bounds of one download.
struct AvatarDownloadLimits
{
    std::chrono::milliseconds connectTimeout{10000}; // name lookup and connect
    std::chrono::milliseconds stallTimeout{20000};   // no byte for this long ends the job
    std::chrono::milliseconds totalTimeout{60000};   // the whole job
    std::uint64_t maxBodyBytes = 2u << 20;           // larger pictures are refused
};

// Downloads pictures in the background, one worker thread per job, into "<folder>/<file>.dt!",
// moved into place only when the whole body arrived, the answer was 200 and the body is a
// picture. Anything else leaves no file behind. Results use the codes of DownloadCode.
class AvatarDownload final : public TXR::Task
{
public:
    explicit AvatarDownload(const AvatarDownloadLimits& limits = {});
    // Stops the running jobs (they end without callbacks and delete their temporary files) and
    // joins their threads.
    ~AvatarDownload() override;

    // Any thread. Queues a download of `url` (http or https) into folder/file. Returns 0
    // (queued), 7 (a job for `file` is queued or running) or -1 (refused: a null, over-long or
    // unsafe argument, or no worker thread).
    [[nodiscard]] int AddJob(IAvatarDownloadCallback* callback, const char* url, const char* folder,
                             const char* file, int userValue);

    // Any thread. Ends every job queued or running now, as if its callback had cancelled it
    // (code 6); jobs added afterwards run normally. Does not wait.
    void CancelAll() { m_generation.fetch_add(1); }

    // Any thread. True while a job for `file` is queued or running.
    [[nodiscard]] bool IsJobQueued(const std::string& file) const;

    // Worker threads. Takes one job, runs it and ends.
    int Run() override;

    static constexpr std::size_t kMaxField = 259; // longest URL, folder or file name

private:
    struct Record;
    void Download(const Record& job);
    [[nodiscard]] int Fetch(const Record& job, const std::string& target, bool& silent);

    const AvatarDownloadLimits m_limits; // time-outs and body cap of every job
    std::atomic<unsigned> m_generation;  // jobs of an older generation are cancelled
    mutable TXR::ThreadMutex m_jobLock;  // guards m_jobs
    std::set<std::string> m_jobs;        // file names of the jobs queued or running
};

} // namespace avatar
