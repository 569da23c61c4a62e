// AvatarDownload: the avatar show's download task.
#include "avatar/AvatarDownload.h"

#include "avatar/AvatarPaths.h"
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

namespace avatar
{

struct AvatarDownload::Record
{
    int userValue = 0;                           // handed back in every callback
    IAvatarDownloadCallback* callback = nullptr; // borrowed; may be null
    unsigned generation = 0;                     // the task's generation when queued
    char url[kMaxField + 1] = {};                // http or https address
    char folder[kMaxField + 1] = {};             // target folder
    char file[kMaxField + 1] = {};               // plain file name inside the folder
};

namespace
{

// The job travelling through the task's queue.
template <typename R> struct QueuedJob : TXR::Job
{
    R record{};
};

int ClampInt(std::uint64_t value)
{
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool IsFolder(const char* path)
{
    struct stat st
    {
    };
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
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

// Why a fetch refused the answer, beyond what the HTTP layer reports.
enum class Refusal
{
    None,
    Status,     // the final status was not 200
    NotPicture, // the body does not start like a picture
};

// Streams one body into the temporary file and turns the sink calls into the callback's.
class PictureSink final : public platform::IHttpSink
{
public:
    PictureSink(const char* url, IAvatarDownloadCallback* callback, std::string tempPath,
                const TXR::Task& task, const std::atomic<unsigned>& generation, unsigned jobGeneration)
        : m_url(url), m_callback(callback), m_tempPath(std::move(tempPath)), m_task(task),
          m_generation(generation), m_jobGeneration(jobGeneration)
    {
    }
    ~PictureSink() override { CloseFile(); }

    bool OnHead(const platform::HttpHead& head) override
    {
        if (head.status != 200)
        {
            m_refusal = Refusal::Status;
            m_status = head.status;
            return false;
        }
        m_length = head.contentLength;
        // The temporary name is ours: an existing one (left by a crash) is emptied, a link is
        // not followed.
        m_fd = ::open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0)
        {
            std::fprintf(stderr, "Avatar download %s: cannot create %s: %s\n", m_url, m_tempPath.c_str(),
                         std::strerror(errno));
            m_tempFailed = true;
            return false;
        }
        m_createdTemp = true;
        m_windowStart = std::chrono::steady_clock::now();
        return true;
    }

    bool OnBody(std::span<const std::uint8_t> block) override
    {
        // The picture test needs the first bytes, which may come in several blocks.
        if (m_headSize < kSniffBytes)
        {
            const std::size_t take = std::min(kSniffBytes - m_headSize, block.size());
            std::memcpy(m_head + m_headSize, block.data(), take);
            m_headSize += take;
            if (m_headSize == kSniffBytes && !IsPictureHead())
            {
                m_refusal = Refusal::NotPicture;
                return false;
            }
        }
        if (!WriteAll(m_fd, block.data(), block.size()))
        {
            std::fprintf(stderr, "Avatar download %s: cannot write %s: %s\n", m_url, m_tempPath.c_str(),
                         std::strerror(errno));
            m_tempFailed = true;
            return false;
        }
        m_received += block.size();
        m_windowBytes += block.size();
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - m_windowStart).count();
        if (elapsed > 1000)
        {
            m_speed = ClampInt(m_windowBytes * 1000 / static_cast<std::uint64_t>(elapsed));
            m_windowStart = now;
            m_windowBytes = 0;
        }
        if (m_length && m_callback)
        {
            try
            {
                m_callback->OnDownloadProgress(ClampInt(*m_length), ClampInt(m_received), m_speed);
            }
            catch (...)
            {
                m_callbackThrew = true;
                return false;
            }
        }
        return true;
    }

    bool IsCancelled() override
    {
        if (m_task.IsStopRequested())
        {
            m_stopped = true;
            return true;
        }
        if (m_generation.load() != m_jobGeneration)
        {
            m_cancelled = true;
            return true;
        }
        if (!m_callback)
            return false;
        try
        {
            if (m_callback->IsDownloadCancelled())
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

    [[nodiscard]] bool IsPictureHead() const
    {
        return SniffPicture(std::span<const std::uint8_t>(m_head, m_headSize)) != PictureFormat::None;
    }

    // Flushes and closes the temporary file; false when the data did not reach the disk.
    bool Finish()
    {
        if (m_fd < 0)
            return false;
        const bool synced = ::fsync(m_fd) == 0;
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
        CloseFile();
        if (m_createdTemp)
            ::unlink(m_tempPath.c_str());
        m_createdTemp = false;
    }

    [[nodiscard]] std::uint64_t Received() const { return m_received; }
    [[nodiscard]] bool HasTemp() const { return m_createdTemp; }

    Refusal m_refusal = Refusal::None; // why the answer was refused
    long m_status = 0;                 // the refused status
    bool m_tempFailed = false;         // the temporary file could not be created or written
    bool m_cancelled = false;          // the owner cancelled
    bool m_stopped = false;            // the task is stopping
    bool m_callbackThrew = false;      // a callback threw; the job ends silently

private:
    const char* m_url;                                     // for log lines
    IAvatarDownloadCallback* m_callback;                   // borrowed, or null
    std::string m_tempPath;                                // "<target>.dt!"
    const TXR::Task& m_task;                               // for its stop request
    const std::atomic<unsigned>& m_generation;             // the task's current generation
    unsigned m_jobGeneration;                              // the job's generation
    int m_fd = -1;                                         // the open temporary file
    bool m_createdTemp = false;                            // this job created the temporary file
    std::uint8_t m_head[kSniffBytes] = {};                 // first body bytes
    std::size_t m_headSize = 0;                            // how many of them arrived
    std::optional<std::uint64_t> m_length;                 // announced body length
    std::uint64_t m_received = 0;                          // body bytes written
    std::uint64_t m_windowBytes = 0;                       // bytes in the current speed window
    std::chrono::steady_clock::time_point m_windowStart{}; // start of the current speed window
    int m_speed = 0;                                       // bytes per second of the last window
};

} // namespace

AvatarDownload::AvatarDownload(const AvatarDownloadLimits& limits)
    : TXR::Task(TXR::TaskBuild::General), m_limits(limits), m_generation(0)
{
}

AvatarDownload::~AvatarDownload()
{
    StopAll();
}

int AvatarDownload::AddJob(IAvatarDownloadCallback* callback, const char* url, const char* folder,
                           const char* file, int userValue)
{
    if (!url || !folder || !file)
        return static_cast<int>(DownloadCode::Refused);
    if (std::strlen(url) > kMaxField || std::strlen(folder) > kMaxField || std::strlen(file) > kMaxField)
    {
        std::fprintf(stderr, "Avatar download refused: a field is longer than %zu bytes (%s)\n", kMaxField,
                     file);
        return static_cast<int>(DownloadCode::Refused);
    }
    if (!IsWebUrl(url))
    {
        std::fprintf(stderr, "Avatar download refused: %s is not an http or https address\n", url);
        return static_cast<int>(DownloadCode::Refused);
    }
    if (!platform::IsPlainFileName(file))
    {
        std::fprintf(stderr, "Avatar download refused: \"%s\" is not a plain file name\n", file);
        return static_cast<int>(DownloadCode::Refused);
    }

    TXR::AutoLock lock(&m_jobLock);
    if (m_jobs.count(file))
        return static_cast<int>(DownloadCode::Duplicate);
    m_jobs.insert(file);
    if (Start() != 0)
    {
        m_jobs.erase(file);
        return static_cast<int>(DownloadCode::Refused);
    }
    auto job = std::make_unique<QueuedJob<Record>>();
    job->record.userValue = userValue;
    job->record.callback = callback;
    job->record.generation = m_generation.load();
    std::strcpy(job->record.url, url);
    std::strcpy(job->record.folder, folder);
    std::strcpy(job->record.file, file);
    if (!PostJob(std::move(job)))
    {
        // The task is stopping; the worker just started ends on the closed queue.
        m_jobs.erase(file);
        return static_cast<int>(DownloadCode::Refused);
    }
    ++m_nPendingJobs;
    return static_cast<int>(DownloadCode::Ok);
}

bool AvatarDownload::IsJobQueued(const std::string& file) const
{
    TXR::AutoLock lock(&m_jobLock);
    return m_jobs.count(file) != 0;
}

int AvatarDownload::Run()
{
    std::unique_ptr<TXR::Job> taken;
    if (TakeJob(taken) != TXR::TakeResult::Taken)
        return 0;
    --m_nPendingJobs;
    const Record job = static_cast<QueuedJob<Record>*>(taken.get())->record;
    taken.reset();
    try
    {
        Download(job);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "Avatar download %s: ended by an exception: %s\n", job.file, e.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "Avatar download %s: ended by an exception\n", job.file);
    }
    TXR::AutoLock lock(&m_jobLock);
    m_jobs.erase(job.file);
    return 0;
}

void AvatarDownload::Download(const Record& job)
{
    IAvatarDownloadCallback* callback = job.callback;
    if (!IsFolder(job.folder))
    {
        if (callback && !IsStopRequested())
            callback->OnDownloadError(job.file, static_cast<int>(DownloadCode::NoFolder), job.userValue);
        return;
    }
    const std::string target = std::string(job.folder) + "/" + job.file;
    bool silent = false;
    const int result = Fetch(job, target, silent);
    if (silent || !callback)
        return;
    if (result != static_cast<int>(DownloadCode::Ok))
        callback->OnDownloadError(target.c_str(), result, job.userValue);
    else
        callback->OnDownloadComplete(target.c_str(), job.userValue);
}

int AvatarDownload::Fetch(const Record& job, const std::string& target, bool& silent)
{
    platform::HttpOptions options;
    options.connectTimeout = m_limits.connectTimeout;
    options.stallTimeout = m_limits.stallTimeout;
    options.totalTimeout = m_limits.totalTimeout;
    options.maxBodyBytes = m_limits.maxBodyBytes;
    options.failOnErrorStatus = true;
    options.proxyMode = platform::ProxyMode::Environment;
    options.headers = {"Accept: image/png, image/jpeg, image/gif, */*"};

    const std::string tempPath = target + ".dt!";
    PictureSink sink(job.url, job.callback, tempPath, *this, m_generation, job.generation);
    const platform::HttpResult result = platform::HttpGetStream(job.url, sink, options);

    auto fail = [&](DownloadCode code)
    {
        sink.RemoveTemp();
        return static_cast<int>(code);
    };

    if (sink.m_stopped || sink.m_callbackThrew)
    {
        silent = true;
        return fail(DownloadCode::Cancelled);
    }
    if (sink.m_cancelled)
        return fail(DownloadCode::Cancelled);
    if (sink.m_tempFailed)
        return fail(DownloadCode::TempFile);
    if (sink.m_refusal == Refusal::Status)
    {
        std::fprintf(stderr, "Avatar download %s: answer %ld, not 200\n", job.url, sink.m_status);
        return fail(DownloadCode::OpenFailed);
    }
    if (sink.m_refusal == Refusal::NotPicture)
    {
        std::fprintf(stderr, "Avatar download %s: the body is not a picture\n", job.url);
        return fail(DownloadCode::OpenFailed);
    }
    if (!result.Ok())
    {
        std::fprintf(stderr, "Avatar download %s: %s (%s)\n", job.url, platform::HttpErrorName(result.error),
                     result.message.c_str());
        // Before the reply's head the address could not be opened; after it the body failed.
        return fail(sink.HasTemp() ? DownloadCode::ReadFailed : DownloadCode::OpenFailed);
    }
    // A body shorter than the picture test (or empty) never became a picture.
    if (sink.Received() == 0 || !sink.IsPictureHead())
    {
        std::fprintf(stderr, "Avatar download %s: the body is empty or not a picture\n", job.url);
        return fail(DownloadCode::OpenFailed);
    }
    if (!sink.Finish())
    {
        std::fprintf(stderr, "Avatar download %s: cannot flush %s: %s\n", job.url, tempPath.c_str(),
                     std::strerror(errno));
        return fail(DownloadCode::TempFile);
    }
    if (::rename(tempPath.c_str(), target.c_str()) != 0)
    {
        std::fprintf(stderr, "Avatar download %s: cannot move %s into place: %s\n", job.url, tempPath.c_str(),
                     std::strerror(errno));
        return fail(DownloadCode::TempFile);
    }
    return static_cast<int>(DownloadCode::Ok);
}

} // namespace avatar
