// CHttpDownload: queued HTTP file downloads.
#include "common/HttpDownload.h"
#include "platform/Log.h"

#include "platform/Http.h"
#include "platform/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Downloads are queued by file name, and a worker fetches each into a temporary file beside its
// target, which takes the final name only after the whole body was written, flushed and accepted.
// AddJob and Run share a set of names under one lock, so a name stays taken until its download has
// ended. During a transfer a FetchSink writes the blocks, reports progress and asks whether to go
// on; its flags then tell Fetch why a transfer broke off. The outcome goes to the job's callback,
// except when the task is stopping or the callback threw.
constexpr const char* kCodeNames[] = {"Refused",  "Ok",      "OpenFailed", "TempFile", "ReadFailed",
                                      "NoFolder", "Offline", "Cancelled",  "Duplicate"};
// The codes start at -1, so the table has two entries more than the highest code: with Duplicate
// at 7 there are nine names.
static_assert(std::size(kCodeNames) == static_cast<std::size_t>(DownloadCode::Duplicate) + 2);

// The job travelling through the task's queue.
struct DownloadJob : TXR::Job
{
    tagDownloadJob record{};
};

int ClampInt(std::uint64_t value)
{
    // The callbacks take int, so 3,000,000,000 bytes are reported as 2,147,483,647 instead of
    // turning negative.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool IsFolder(const char* path)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a folder counts as one; a missing path gives false.
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    // A write may take only part of the data: if 4 of 10 bytes went out, the next pass starts at
    // byte 4 with 6 left. A call broken off by a signal is simply repeated.
    while (size > 0)
    {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Streams one body into the temporary file and turns the sink calls into the callback's.
class FetchSink final : public platform::IHttpSink
{
public:
    // The job, the clock and the task are kept by reference, so the sink must not outlive them;
    // Fetch holds it as a local object.
    FetchSink(const tagDownloadJob& job, std::string tempPath, platform::IClock& clock, const TXR::Task& task)
        : m_job(job), m_tempPath(std::move(tempPath)), m_clock(clock), m_task(task)
    {
    }
    // Only closes the file. Deleting it is left to RemoveTemp, which Fetch calls on its failure
    // paths.
    ~FetchSink() override { CloseFile(); }

    bool OnHead(const platform::HttpHead& head) override
    {
        m_headSeen = true;
        m_length = head.contentLength;
        // The temporary name is ours: an existing one (left by a crash) is emptied, a link is
        // not followed.
        m_fd = ::open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0)
        {
            LAND_LOG(platform::LogLevel::Error, "download", "Download %s: cannot create %s: %s", m_job.szUrl,
                     m_tempPath.c_str(), std::strerror(errno));
            // Returning false breaks off the transfer; the flag lets Fetch tell a disk problem
            // from a network one.
            m_tempFailed = true;
            return false;
        }
        // Set only once the file is open, so that RemoveTemp does not delete something this job
        // failed to open, such as a link.
        m_createdTemp = true;
        m_windowStart = m_clock.Now();
        return true;
    }

    bool OnBody(std::span<const std::uint8_t> block) override
    {
        if (!WriteAll(m_fd, block.data(), block.size()))
        {
            LAND_LOG(platform::LogLevel::Error, "download", "Download %s: cannot write %s: %s", m_job.szUrl,
                     m_tempPath.c_str(), std::strerror(errno));
            m_tempFailed = true;
            return false;
        }
        // Counted before the callback runs, so the reported progress includes this block.
        m_received += block.size();
        m_windowBytes += block.size();
        // Without an announced length there is no total to report, so the callback gets no
        // progress at all.
        if (m_length && m_job.pCallback)
        {
            try
            {
                m_job.pCallback->OnDownloadProgress(ClampInt(*m_length), ClampInt(m_received), m_speed,
                                                    m_job.nUserValue);
            }
            catch (...)
            {
                // The exception stops here instead of passing through the HTTP code that called
                // the sink; the flag carries it to Fetch.
                m_callbackThrew = true;
                return false;
            }
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.Now() - m_windowStart).count();
        // The speed is renewed once a window is longer than a second, so the divisor is at least
        // 1. A window of 2,500 ms with 500,000 bytes is divided by 2 and gives 250,000. Until the
        // first window ends, the speed is reported as 0.
        if (elapsed > 1000)
        {
            m_speed = ClampInt(m_windowBytes / static_cast<std::uint64_t>(elapsed / 1000));
            m_windowStart = m_clock.Now();
            m_windowBytes = 0;
        }
        return true;
    }

    bool IsCancelled() override
    {
        // The task's stop comes before the owner's answer, because Fetch treats the two
        // differently: a stop is silent, a cancel is reported.
        if (m_task.IsStopRequested())
        {
            m_stopped = true;
            return true;
        }
        if (!m_job.pCallback)
            return false;
        try
        {
            if (m_job.pCallback->IsDownloadCancelled(m_job.nUserValue))
            {
                m_cancelled = true;
                return true;
            }
        }
        catch (...)
        {
            m_callbackThrew = true;
            return true;
        }
        return false;
    }

    // Flushes and closes the temporary file; false when the data did not reach the disk.
    bool Finish()
    {
        if (m_fd < 0)
            return false;
        const bool synced = ::fsync(m_fd) == 0;
        // Closed even when the flush failed, so the descriptor is not lost. Clearing the number
        // afterwards keeps the destructor from closing it a second time.
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        return synced && closed;
    }
    void CloseFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Deletes the temporary file if this job created it.
    void RemoveTemp()
    {
        // Clearing both the descriptor and the created mark makes a second call do nothing.
        CloseFile();
        if (m_createdTemp)
            ::unlink(m_tempPath.c_str());
        m_createdTemp = false;
    }

    [[nodiscard]] bool HeadSeen() const { return m_headSeen; }
    [[nodiscard]] std::uint64_t Received() const { return m_received; }

    bool m_tempFailed = false;    // the temporary file could not be created or written
    bool m_cancelled = false;     // the owner cancelled
    bool m_stopped = false;       // the task is stopping
    bool m_callbackThrew = false; // a callback threw; the job ends silently

private:
    const tagDownloadJob& m_job;
    std::string m_tempPath;                    // "<target>.dt!"
    platform::IClock& m_clock;                 // for the speed windows
    const TXR::Task& m_task;                   // for its stop request
    int m_fd = -1;                             // the open temporary file
    bool m_headSeen = false;                   // the reply's head arrived
    bool m_createdTemp = false;                // this job created (or emptied) the temporary file
    std::optional<std::uint64_t> m_length;     // announced body length
    std::uint64_t m_received = 0;              // body bytes written
    std::uint64_t m_windowBytes = 0;           // bytes in the current speed window
    platform::IClock::TimePoint m_windowStart; // start of the current speed window
    int m_speed = 0;                           // bytes per second of the last whole window
};

} // namespace

const char* DownloadCodeName(int code)
{
    if (code < -1 || code > static_cast<int>(DownloadCode::Duplicate))
        return "Unknown";
    // Shifted by one, so that -1 finds the first name.
    return kCodeNames[code + 1];
}

CHttpDownload::CHttpDownload(platform::IClock& clock, const IConnectionState* state, DownloadOptions options)
    : TXR::Task(TXR::TaskBuild::General), m_clock(clock), m_state(state), m_options(std::move(options))
{
}

CHttpDownload::~CHttpDownload()
{
    // Waits for the workers here, while the members that Run uses still exist.
    StopAndWait();
}

int CHttpDownload::AddJob(IDownloadCallback* callback, const char* url, const char* folder, const char* file,
                          int userValue)
{
    if (!url || !folder || !file)
        return static_cast<int>(DownloadCode::Refused);
    // Checked before anything is queued, because the strcpy calls below do not look at lengths.
    if (std::strlen(url) > kMaxField || std::strlen(folder) > kMaxField || std::strlen(file) > kMaxField)
    {
        LAND_LOG(platform::LogLevel::Warning, "download",
                 "Download refused: a field is longer than %zu bytes (%s)", kMaxField, file);
        return static_cast<int>(DownloadCode::Refused);
    }
    // The name is later joined to the folder with a slash, so it must not carry a path of its own.
    if (!platform::IsPlainFileName(file))
    {
        LAND_LOG(platform::LogLevel::Warning, "download", "Download refused: \"%s\" is not a plain file name",
                 file);
        return static_cast<int>(DownloadCode::Refused);
    }

    // Held until the job is posted. A quick worker therefore cannot take the name out of the set
    // before this call has finished with it.
    TXR::AutoLock lock(&m_jobLock);
    // The file name alone is the key: a second "a.zip" is a duplicate even with another folder or
    // address.
    if (m_jobs.count(file))
        return static_cast<int>(DownloadCode::Duplicate);
    m_jobs.insert(file);
    // Each job asks for a worker, since Run takes a single job and returns. If that fails, the
    // name is given back, or it could not be queued again.
    if (Start() != 0)
    {
        m_jobs.erase(file);
        return static_cast<int>(DownloadCode::Refused);
    }
    auto job = std::make_unique<DownloadJob>();
    job->record.nUserValue = userValue;
    job->record.pCallback = callback;
    std::strcpy(job->record.szUrl, url);
    std::strcpy(job->record.szFolder, folder);
    std::strcpy(job->record.szFile, file);
    // Counted before it is posted: a worker may take it (and count it off) at once.
    ++m_nPendingJobs;
    if (!PostJob(std::move(job)))
    {
        // The task is stopping; the worker just started ends on the closed queue.
        --m_nPendingJobs;
        m_jobs.erase(file);
        return static_cast<int>(DownloadCode::Refused);
    }
    return static_cast<int>(DownloadCode::Ok);
}

bool CHttpDownload::IsJobQueued(const std::string& file) const
{
    // Also true while the file is being downloaded, as Run removes the name only at the end.
    TXR::AutoLock lock(&m_jobLock);
    return m_jobs.count(file) != 0;
}

int CHttpDownload::Run()
{
    std::unique_ptr<TXR::Job> taken;
    // Anything but a taken job means there is nothing to do, and neither the count nor the set is
    // touched.
    if (TakeJob(taken) != TXR::TakeResult::Taken)
        return 0;
    --m_nPendingJobs;
    // Copied, so that the queue's object can be freed before the long download.
    const tagDownloadJob job = static_cast<DownloadJob*>(taken.get())->record;
    taken.reset();
    // Exceptions are caught so that the name below is removed in every case; otherwise later
    // requests for it would be refused as duplicates.
    try
    {
        Download(job);
    }
    catch (const std::exception& e)
    {
        LAND_LOG(platform::LogLevel::Error, "download", "Download %s: ended by an exception: %s", job.szFile,
                 e.what());
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "download", "Download %s: ended by an exception", job.szFile);
    }
    // Taken only after the download and its callbacks, which therefore run without the lock. A
    // callback that queues the same file again still gets Duplicate.
    TXR::AutoLock lock(&m_jobLock);
    m_jobs.erase(job.szFile);
    return 0;
}

void CHttpDownload::Download(const tagDownloadJob& job)
{
    IDownloadCallback* callback = job.pCallback;
    // Errors found before the transfer are reported with the bare file name, those from Fetch with
    // the full target path.
    if (!IsFolder(job.szFolder))
    {
        if (callback)
            callback->OnDownloadError(job.szFile, static_cast<int>(DownloadCode::NoFolder), job.nUserValue);
        return;
    }
    // Without a connection state object the download is tried as if online.
    const DWORD state = m_state ? m_state->GetConnectedState() : 0;
    if (state & IConnectionState::kOffline)
    {
        if (callback)
            callback->OnDownloadError(job.szFile, static_cast<int>(DownloadCode::Offline), job.nUserValue);
        return;
    }
    const std::string target = std::string(job.szFolder) + "/" + job.szFile;
    bool silent = false;
    const int result = Fetch(job, target, silent);
    if (silent || !callback)
        return;
    if (result != static_cast<int>(DownloadCode::Ok))
        callback->OnDownloadError(target.c_str(), result, job.nUserValue);
    else
        callback->OnDownloadComplete(job.szFolder, job.szFile, job.nUserValue);
}

bool CHttpDownload::AcceptBody(const tagDownloadJob& job, long status, const std::string& tempPath,
                               std::uint64_t size) const
{
    // With no check set, every body is accepted; a check that throws counts as a refusal.
    if (!m_options.acceptBody)
        return true;
    try
    {
        if (m_options.acceptBody(DownloadedBody{job.szUrl, status, tempPath.c_str(), size}))
            return true;
        LAND_LOG(platform::LogLevel::Warning, "download",
                 "Download %s: the body (status %ld, %llu bytes) was refused", job.szUrl, status,
                 static_cast<unsigned long long>(size));
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "download", "Download %s: the body check failed", job.szUrl);
    }
    return false;
}

int CHttpDownload::Fetch(const tagDownloadJob& job, const std::string& target, bool& silent)
{
    platform::HttpOptions options;
    options.userAgent = "Agent" + std::to_string(m_clock.NowMs());
    options.headers = {"Accept: */*"};
    options.proxyMode = platform::ProxyMode::Environment;
    options.connectTimeout = m_options.connectTimeout;
    options.stallTimeout = m_options.stallTimeout;
    options.totalTimeout = m_options.totalTimeout;
    options.maxBodyBytes = m_options.maxBodyBytes; // a download goes to disk: no cap unless asked
    // An error status fails the transfer, so the server's error page is not saved under the file's
    // name.
    options.failOnErrorStatus = true;
    options.pinSha256 = m_options.pinSha256;

    // In the target's own folder, so that the final rename stays within one directory.
    const std::string tempPath = target + ".dt!";
    FetchSink sink(job, tempPath, m_clock, *this);
    const platform::HttpResult result = platform::HttpGetStream(job.szUrl, sink, options);

    // The failure exits below go through here, so that no partial file is left behind.
    auto fail = [&](DownloadCode code)
    {
        sink.RemoveTemp();
        return static_cast<int>(code);
    };

    // The sink's flags are looked at before the transfer's result. A transfer that the sink broke
    // off would otherwise be reported as a failed read.
    if (sink.m_stopped || sink.m_callbackThrew)
    {
        silent = true;
        return fail(DownloadCode::Cancelled);
    }
    if (sink.m_cancelled)
        return fail(DownloadCode::Cancelled);
    if (sink.m_tempFailed)
        return fail(DownloadCode::TempFile);
    if (!result.Ok())
    {
        LAND_LOG(platform::LogLevel::Warning, "download", "Download %s: %s (%s)", job.szUrl,
                 platform::HttpErrorName(result.error), result.message.c_str());
        // Before the reply's head the address could not be opened; after it the body failed.
        return fail(sink.HeadSeen() ? DownloadCode::ReadFailed : DownloadCode::OpenFailed);
    }
    // An empty body is a failure even when the transfer itself succeeded.
    if (sink.Received() == 0)
        return fail(DownloadCode::OpenFailed);
    // Flushed and closed before the check and the rename, so that the check sees the whole file
    // and the final name is not given to data still waiting to be written.
    if (!sink.Finish())
    {
        LAND_LOG(platform::LogLevel::Error, "download", "Download %s: cannot flush %s: %s", job.szUrl,
                 tempPath.c_str(), std::strerror(errno));
        return fail(DownloadCode::TempFile);
    }
    if (!AcceptBody(job, result.head.status, tempPath, sink.Received()))
        return fail(DownloadCode::OpenFailed);
    // Replaces an existing target in one step, so readers find either the old file or the complete
    // new one.
    if (::rename(tempPath.c_str(), target.c_str()) != 0)
    {
        LAND_LOG(platform::LogLevel::Error, "download", "Download %s: cannot move %s into place: %s",
                 job.szUrl, tempPath.c_str(), std::strerror(errno));
        return fail(DownloadCode::TempFile);
    }
    return static_cast<int>(DownloadCode::Ok);
}
