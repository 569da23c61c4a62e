// The HTTP client object: request table, asynchronous GETs on the queue, download threads and
// the progress tick.
#include "net/sarvik/SarvikObj.h"
#include "platform/Log.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace sarvik
{

namespace
{

// Takes a byte-for-byte copy of the struct, so Record must be trivially copyable and hold no
// pointers to short-lived data.
template <typename Record> std::vector<std::uint8_t> RecordBytes(const Record& r)
{
    std::vector<std::uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return bytes;
}

// Copies `text` into a fixed zero-terminated field; false (field unchanged) when it is too long.
template <std::size_t N> bool CopyText(char (&field)[N], const char* text)
{
    // Null means "keep the field" and counts as success, so SetProxy can change some texts and
    // leave the others.
    if (!text)
        return true;
    const std::size_t length = std::strlen(text);
    // The last byte is kept for the terminator: with N = 32, 31 characters fit and 32 are refused.
    if (length >= N)
        return false;
    std::memset(field, 0, N);
    std::memcpy(field, text, length);
    return true;
}

} // namespace

// Works on copies only, without locks or the sink, so OnTimer can take its snapshot under the
// table lock and make the calls after releasing it.
std::vector<ProgressReport> BuildProgressReports(const std::vector<ProgressEntry>& entries)
{
    std::vector<ProgressReport> reports;
    for (const auto& e : entries)
    {
        ProgressReport r;
        r.id = e.id;
        r.status = e.progress.status;
        switch (e.progress.status)
        {
        case SarvikDownloadStatus::Header:
        {
            SarvikDownloadHead head{};
            head.total = e.progress.total;
            // At most 259 bytes are copied into the zeroed struct, so the last byte stays 0 and
            // the path is terminated.
            std::strncpy(head.file, e.path.c_str(), sizeof head.file - 1);
            r.record = RecordBytes(head);
            break;
        }
        case SarvikDownloadStatus::Receiving:
            r.record = RecordBytes(
                SarvikDownloadProgress{e.progress.total, e.progress.received, e.progress.bytesPerSecond});
            break;
        // These leave the switch with an empty record and are still reported; OnTimer turns the
        // empty record into a null pointer and size 0.
        case SarvikDownloadStatus::Cancelled:
        case SarvikDownloadStatus::Failed:
            break;
        default:
            // Continues the for loop, not the switch, so push_back below is skipped.
            continue; // not started (every GET) or finished: nothing to tell
        }
        reports.push_back(std::move(r));
    }
    return reports;
}

// A negative buffer size is stored as 0. The queue gets this object as its callback here, but its
// use by the client begins with Start.
CSarvikObj::CSarvikObj(SarvikCallback* sink, int bufferSize, std::unique_ptr<TXR::ITimer> timer,
                       const platform::IClock& clock)
    : m_sink(sink), m_bufferSize(bufferSize > 0 ? bufferSize : 0), m_timer(std::move(timer)), m_clock(clock)
{
    m_queue.Init(this, kQueueInitialBytes, kQueueGrowBytes, kQueueLimitBytes, kWorkers, kMaxItemBytes,
                 IEQueue::kWaitForever);
}

CSarvikObj::~CSarvikObj()
{
    Shutdown();
}

// May fail with the queue already running; the caller then has to destroy the object, whose
// destructor stops what was started.
bool CSarvikObj::Start()
{
    if (!m_queue.Start())
        return false;
    if (m_timer && !m_timer->Start())
        return false;
    return true;
}

// The order matters: the timer goes first so that no tick starts during the teardown, then the
// requests end, then the queue and download threads stop. The sink is cleared last, because
// requests that are ending may still report to it.
void CSarvikObj::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_timer)
    {
        (void)m_timer->Stop();
        m_timer.reset();
    }
    {
        std::unique_lock lock(m_tableLock);
        // From here TakeRequest hands out nothing and AsyncGet and asynchronous Download return
        // -3, so the set of running requests can only shrink.
        m_releasing = true;
        for (auto& [id, entry] : m_requests)
            entry.request->AbortForRelease();
        // The shut-down sockets end running requests at their next wait.
        m_idle.wait(lock,
                    [this]
                    {
                        for (const auto& [id, entry] : m_requests)
                        {
                            if (entry.running)
                                return false;
                        }
                        return true;
                    });
        // Only entries that never ran are left, so no thread holds a pointer to a request
        // destroyed here. A job that comes for one later gets null from TakeRequest.
        m_requests.clear();
        m_files.clear();
    }
    m_queue.Stop();
    ReapDownloads(true);
    m_sink = nullptr;
}

// --- sink calls ------------------------------------------------------------------------------

void CSarvikObj::CallResponse(int id, int result, const char* data, int length)
{
    // Loaded once, so that the null check and the call use the same pointer even if Shutdown
    // clears m_sink in between.
    SarvikCallback* sink = m_sink.load();
    if (!sink)
        return;
    try
    {
        sink->OnResponse(id, result, data, length);
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "sarvik", "OnResponse of request %d threw", id);
    }
}

void CSarvikObj::CallDownload(int id, SarvikDownloadStatus status, const void* data, int size)
{
    SarvikCallback* sink = m_sink.load();
    if (!sink)
        return;
    try
    {
        sink->OnDownload(id, int(status), data, size);
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "sarvik", "OnDownload of request %d (status %d) threw", id,
                 int(status));
    }
}

// --- table -----------------------------------------------------------------------------------

SarvikRequest* CSarvikObj::TakeRequest(int id)
{
    std::lock_guard lock(m_tableLock);
    if (m_releasing)
        return nullptr;
    auto it = m_requests.find(id);
    if (it == m_requests.end())
        return nullptr;
    // Reset under the table lock, so that a Cancel or a release that follows is never undone.
    it->second.request->Reset();
    // Nothing sets this back to false; a job ends its run by erasing the entry through
    // RemoveRequest. Until then Shutdown waits, which keeps the returned raw pointer valid outside
    // the lock.
    it->second.running = true;
    return it->second.request.get();
}

void CSarvikObj::RemoveRequest(int id, const std::string& path)
{
    {
        std::lock_guard lock(m_tableLock);
        if (auto it = m_requests.find(id); it != m_requests.end())
        {
            it->second.request->CloseSocket();
            m_requests.erase(it);
        }
        // The file entry goes only if this id owns it, so another download's claim on the path
        // survives. GETs pass an empty path and skip this.
        if (auto it = m_files.find(path); !path.empty() && it != m_files.end() && it->second == id)
            m_files.erase(it);
    }
    m_idle.notify_all();
}

// Returns a copy, so a request keeps the settings it started with when SetProxy runs later.
SarvikProxy CSarvikObj::GetProxy()
{
    std::lock_guard lock(m_tableLock);
    return m_proxy;
}

platform::TlsTrust CSarvikObj::GetTrust()
{
    std::lock_guard lock(m_tableLock);
    return m_trust;
}

std::size_t CSarvikObj::GetRequestCount()
{
    std::lock_guard lock(m_tableLock);
    return m_requests.size();
}

// --- ISarvik ---------------------------------------------------------------------------------

SarvikResult CSarvikObj::Get(const char* url, void* buffer, unsigned* inOutLength, int connectTimeoutSec,
                             int recvTimeoutSec)
{
    // Lives on the caller's stack and never enters the table, so Cancel can't reach it and
    // Shutdown doesn't wait for it.
    SarvikRequest request(m_clock);
    return request.RunGet(url, buffer, inOutLength, connectTimeoutSec, recvTimeoutSec, GetProxy(), GetTrust());
}

int CSarvikObj::AsyncGet(const char* url, int requestId)
{
    if (!url)
        return -3;
    const std::size_t length = std::strlen(url);
    // The item's limit covers the 4-byte id as well: 16384 - 4 = 16380 URL bytes are accepted,
    // 16381 are refused. This also keeps the length within a WORD.
    if (length > kMaxItemBytes - sizeof(std::int32_t))
        return -3;
    {
        std::lock_guard lock(m_tableLock);
        if (m_releasing)
            return -3;
        if (m_requests.count(requestId))
            return -1;
        auto request = std::unique_ptr<SarvikRequest>(new (std::nothrow) SarvikRequest(m_clock));
        if (!request)
            return -3;
        // Entered before the item is posted, because a worker may pop it at once and must find the
        // request in the table.
        m_requests.emplace(requestId, Entry{std::move(request), false});
    }
    BYTE head[4];
    platform::ByteWriter w(head, sizeof head);
    (void)w.WriteI32LE(requestId);
    // The URL travels without its terminator; OnItem rebuilds the string from the length.
    if (!m_queue.Post(head, sizeof head, url, static_cast<WORD>(length)))
    {
        // The queue is full or stopped: the request is not left behind in the table.
        RemoveRequest(requestId, {});
        return -3;
    }
    return 0;
}

void* CSarvikObj::OnThreadStart()
{
    // At least one byte is allocated, even for a buffer size of 0. A failed allocation gives null,
    // which OnItem handles for each item.
    return new (std::nothrow) char[m_bufferSize > 0 ? m_bufferSize : 1];
}

void CSarvikObj::OnThreadEnd(void* threadValue)
{
    delete[] static_cast<char*>(threadValue);
}

// Runs one queued GET from start to finish on a worker: find the request, fetch into the worker's
// buffer, report, remove the entry.
void CSarvikObj::OnItem(const void* head, WORD headLength, const void* data, DWORD dataLength,
                        void* threadValue)
{
    platform::ByteReader r(head, headLength);
    std::int32_t id = 0;
    if (!r.ReadI32LE(id))
        return; // a timed-out wait or a malformed item
    auto* buffer = static_cast<char*>(threadValue);
    const int size = m_bufferSize;
    if (!buffer)
    {
        LAND_LOG(platform::LogLevel::Warning, "sarvik", "worker without a response buffer drops request %d",
                 id);
        RemoveRequest(id, {});
        return;
    }
    // The buffer is reused by each item of this worker, so bytes of an earlier response are wiped
    // first.
    std::memset(buffer, 0, std::size_t(size > 0 ? size : 1));
    SarvikRequest* request = TakeRequest(id);
    if (!request)
        return;
    const std::string url(static_cast<const char*>(data), data ? dataLength : 0);
    unsigned length = unsigned(size);
    const SarvikResult result =
        request->RunGet(url.c_str(), buffer, &length, SarvikRequest::kDefaultTimeoutSec,
                        SarvikRequest::kDefaultTimeoutSec, GetProxy(), GetTrust());
    // With a 4096-byte buffer, a 1200-byte body reports 1200, NoLength reports 0 and a time-out
    // reports 4096.
    int reported = size;
    if (result == SarvikResult::Success)
        reported = int(length);
    else if (result == SarvikResult::NoLength)
        reported = 0;
    if (request->GetNotify())
        CallResponse(id, int(result), buffer, reported);
    // Comes after the callback, so the id is still busy inside OnResponse: an AsyncGet with the
    // same id there returns -1.
    RemoveRequest(id, {});
}

int CSarvikObj::Download(const char* url, const char* file, int requestId, bool async, int connectTimeoutSec,
                         int recvTimeoutSec)
{
    if (!async)
    {
        SarvikRequest request(m_clock);
        (void)request.RunDownload(url, file, connectTimeoutSec, recvTimeoutSec, GetProxy(), GetTrust());
        return int(request.GetResult());
    }
    if (!url || !file || std::strlen(url) >= kSarvikPathSize || std::strlen(file) >= kSarvikPathSize ||
        !*file)
        return -3;
    // Each new download joins the threads that have finished, so they don't pile up until
    // Shutdown.
    ReapDownloads(false);
    const std::string path(file);
    {
        std::lock_guard lock(m_tableLock);
        if (m_releasing)
            return -3;
        if (m_requests.count(requestId))
            return -1;
        // One writer per target: the path is compared as text, so two spellings of the same file
        // count as different.
        if (m_files.count(path))
            return -2;
        auto request = std::unique_ptr<SarvikRequest>(new (std::nothrow) SarvikRequest(m_clock));
        if (!request)
            return -3;
        m_requests.emplace(requestId, Entry{std::move(request), false});
        m_files.emplace(path, requestId);
    }
    try
    {
        // Shared by the thread and its list entry, so the flag outlives whichever lets go first.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread(
            [this, requestId, u = std::string(url), path, done]
            {
                try
                {
                    RunDownloadJob(requestId, u, path);
                }
                catch (const std::exception& e)
                {
                    LAND_LOG(platform::LogLevel::Error, "sarvik", "download %d ended by an exception: %s",
                             requestId, e.what());
                    RemoveRequest(requestId, path);
                }
                done->store(true);
            });
        std::lock_guard lock(m_downloadLock);
        m_downloads.push_back(DownloadThread{std::move(thread), std::move(done)});
    }
    catch (const std::system_error& e)
    {
        LAND_LOG(platform::LogLevel::Error, "sarvik", "download %d could not start a thread: %s", requestId,
                 e.what());
        // Frees both the id and the path, so the same download can be tried again.
        RemoveRequest(requestId, path);
        return -3;
    }
    if (m_timer)
        (void)m_timer->SetTimer(kProgressTimerId, kProgressTimerId, kProgressIntervalMs, this);
    return 0;
}

void CSarvikObj::RunDownloadJob(int id, const std::string& url, const std::string& path)
{
    SarvikRequest* request = TakeRequest(id);
    if (!request)
    {
        RemoveRequest(id, path);
        return;
    }
    CallDownload(id, SarvikDownloadStatus::Started, nullptr, 0);
    const bool ok = request->RunDownload(url.c_str(), path.c_str(), SarvikRequest::kDefaultTimeoutSec,
                                         SarvikRequest::kDownloadRecvTimeoutSec, GetProxy(), GetTrust());
    if (request->GetNotify())
    {
        if (ok)
        {
            SarvikDownloadDone done{};
            // Read before RemoveRequest, which destroys the request.
            const DownloadProgress p = request->GetProgress();
            done.elapsedMs = p.elapsedMs;
            done.total = p.total;
            std::strncpy(done.file, path.c_str(), sizeof done.file - 1);
            CallDownload(id, SarvikDownloadStatus::Finished, &done, sizeof done);
        }
        else
        {
            SarvikDownloadFailure failure{};
            failure.result = int(request->GetResult());
            std::strncpy(failure.file, path.c_str(), sizeof failure.file - 1);
            CallDownload(id, SarvikDownloadStatus::Failed, &failure, sizeof failure);
        }
    }
    RemoveRequest(id, path);
}

// Finished threads are moved out under the lock and joined after it is released, so a slow join
// doesn't block a Download that is adding its thread.
void CSarvikObj::ReapDownloads(bool all)
{
    std::list<DownloadThread> finished;
    {
        std::lock_guard lock(m_downloadLock);
        for (auto it = m_downloads.begin(); it != m_downloads.end();)
        {
            if (all || it->done->load())
                finished.splice(finished.end(), m_downloads, it++);
            else
                ++it;
        }
    }
    for (auto& d : finished)
    {
        if (d.thread.joinable())
            d.thread.join();
    }
}

int CSarvikObj::Cancel(int requestId)
{
    std::lock_guard lock(m_tableLock);
    // Only signals the request; the entry stays, and the id stays busy, until the job removes it.
    if (auto it = m_requests.find(requestId); it != m_requests.end())
        it->second.request->Cancel();
    return 0;
}

void CSarvikObj::SetProxy(int type, int port, const char* host, const char* user, const char* password,
                          const char* extra)
{
    std::lock_guard lock(m_tableLock);
    // All changes go into a copy, so a text that is too long leaves the current settings whole,
    // type and port included.
    SarvikProxy next = m_proxy;
    next.type = static_cast<BYTE>(type & 0xFF);
    // Only the low 16 bits are kept: 65616 becomes 80. The type keeps its low 8 bits, so 258
    // becomes 2.
    next.port = static_cast<WORD>(port & 0xFFFF);
    if (!CopyText(next.host, host) || !CopyText(next.user, user) || !CopyText(next.password, password) ||
        !CopyText(next.extra, extra))
    {
        LAND_LOG(platform::LogLevel::Warning, "sarvik",
                 "proxy settings refused: a text is longer than its field");
        return;
    }
    m_proxy = next;
}

void CSarvikObj::SetKeyPin(const char* pinSha256)
{
    // Parsed before the lock is taken, so the lock covers just the assignment.
    const platform::TlsTrust trust = platform::TlsTrust::FromSetting(pinSha256 ? pinSha256 : "");
    std::lock_guard lock(m_tableLock);
    m_trust = trust;
}

bool CSarvikObj::OnTimer(DWORD, DWORD, UINT)
{
    std::vector<ProgressEntry> entries;
    {
        std::lock_guard lock(m_tableLock);
        if (m_requests.empty())
            return true;
        if (!m_sink.load())
            return false;
        // The map is walked in ascending id order, which gives the reports their order. A GET has
        // no entry in m_files and keeps an empty path.
        for (const auto& [id, entry] : m_requests)
        {
            std::string path;
            for (const auto& [file, owner] : m_files)
            {
                if (owner == id)
                    path = file;
            }
            entries.push_back(ProgressEntry{id, entry.request->GetProgress(), std::move(path)});
        }
    }
    // The lock is released by now, so the sink may call Cancel or AsyncGet from OnDownload without
    // a deadlock. A request may have ended since the snapshot, so a report can arrive after its
    // final callback.
    for (const auto& report : BuildProgressReports(entries))
    {
        CallDownload(report.id, report.status, report.record.empty() ? nullptr : report.record.data(),
                     int(report.record.size()));
    }
    return true;
}

} // namespace sarvik
