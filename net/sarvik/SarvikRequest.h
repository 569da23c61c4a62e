// One HTTP request of the client: connect (directly or through a proxy), GET, header,
// redirects, and the body into a buffer or a file.
#pragma once

#include "net/sarvik/HttpText.h"
#include "net/sarvik/Sarvik.h"
#include "platform/Clock.h"
#include "platform/TlsTrust.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

struct ssl_st;

namespace sarvik
{

// Counters of a running download, read by the client's progress tick.
struct DownloadProgress
{
    SarvikDownloadStatus status = SarvikDownloadStatus::Started;
    std::int32_t total = 0;          // Content-Length
    std::int32_t received = 0;       // bytes written to the file
    std::int32_t bytesPerSecond = 0; // last speed sample
    std::int32_t elapsedMs = 0;      // body time once the download ended
};

// Bytes per second between a sample and now: the bytes since the sample divided by the whole
// seconds since it; nullopt while less than a second has passed (the sample stays).
[[nodiscard]] std::optional<std::int32_t> SpeedSince(std::uint64_t sampleMs, std::int32_t sampleBytes,
                                                     std::uint64_t nowMs, std::int32_t receivedBytes);

// A request runs entirely on one thread (the "request thread": the caller's, a queue worker's
// or a download thread's). Other threads only call Cancel, AbortForRelease, GetProgress and the
// flag getters, which take the request lock. The socket is only ever closed by the request
// thread; other threads shut it down, which wakes the request thread's wait at once.
class SarvikRequest
{
public:
    static constexpr int kDefaultTimeoutSec = 60;
    static constexpr int kDownloadRecvTimeoutSec = 99999;
    static constexpr std::uint64_t kReceiveCapMs = 60000; // no single receive waits longer
    static constexpr int kMaxRedirects = 6;

    // `clock` (borrowed) times every wait and the download counters.
    explicit SarvikRequest(const platform::IClock& clock = platform::SteadyClock::Instance());
    ~SarvikRequest();
    SarvikRequest(const SarvikRequest&) = delete;
    SarvikRequest& operator=(const SarvikRequest&) = delete;

    // Back to the state of a new request: no socket, no flags but notify, every counter 0,
    // time-outs 30 s, result Success. Called by whoever hands the request to its thread, before
    // that thread runs it (under the client's table lock), so that a later Cancel holds.
    void Reset();

    // Request thread. GET into `buffer` (the run keeps the cancel and notify flags); *inOutLength is its
    // capacity on entry and the body length on success. Time-outs in seconds; 0 means 60.
    // https addresses are trusted by `trust` (the system's CAs, or the pinned key; see
    // platform/TlsTrust.h); TLS starts after any proxy handshake, and a server that is not
    // trusted ends the request with ServerUnreachable before the request is sent.
    SarvikResult RunGet(const char* url, void* buffer, unsigned* inOutLength, int connectTimeoutSec,
                        int recvTimeoutSec, const SarvikProxy& proxy, const platform::TlsTrust& trust = {});
    // Request thread. Downloads into `file` through "<file>.tmp"; the target is replaced only by
    // a complete body. Connect time-out 0 means 60 s, receive time-out 0 means 99,999 s.
    bool RunDownload(const char* url, const char* file, int connectTimeoutSec, int recvTimeoutSec,
                     const SarvikProxy& proxy, const platform::TlsTrust& trust = {});

    // Any thread. Ends the request at its next wait: shuts the socket down, sets the cancel and
    // notify flags. A request that has not started yet is reset when it starts.
    void Cancel();
    // Any thread. As Cancel, but clears the notify flag so that no final sink call follows.
    void AbortForRelease();

    // Request thread: closes the socket (shutting it down first) and ends its TLS session.
    void CloseSocket();

    [[nodiscard]] SarvikResult GetResult() const { return m_result; }
    [[nodiscard]] DownloadProgress GetProgress();
    [[nodiscard]] bool GetNotify();
    [[nodiscard]] bool IsCancelled();
    [[nodiscard]] const std::string& GetRedirectUrl() const { return m_redirectUrl; }
    [[nodiscard]] int GetRedirectCount() const { return m_redirects; }
    [[nodiscard]] const std::string& GetTargetHost() const { return m_url.server; }

private:
    // Request thread: Reset without touching the cancel, abort and notify flags.
    void ResetForRun();

    // --- connection -------------------------------------------------------------------------
    bool ConnectAndSend(const std::string& url);
    bool ConnectSocket(const char* host, std::uint16_t port);
    // TLS on the connected socket for m_url.server, bounded by the connect time-out.
    bool StartTls();
    // Waits until `fd` is ready for `events`, at most until `limit` ms after `start`; false
    // when the time is up.
    bool WaitReady(int fd, short events, std::uint64_t start, std::uint64_t limit);
    // Sends every byte, waiting for room at most the connect time-out.
    bool SendAll(const void* data, std::size_t size);
    // Bytes received (0: the server closed), or -1 with the result set.
    int Receive(void* buffer, std::size_t size);
    // Exactly `size` bytes; false on a failed receive or an early close.
    bool ReceiveExact(void* buffer, std::size_t size);
    // The socket to use now, or -1 once it is closed or the request was cancelled.
    int CurrentSocket();

    // --- proxies ----------------------------------------------------------------------------
    bool HttpConnectHandshake();
    bool Socks5Handshake();
    bool Socks5Authenticate();
    bool Socks5Connect();

    // --- response ---------------------------------------------------------------------------
    bool ReadHeader(std::string& header);
    // 0 success status, -1 status below 200 or unreadable, -2 redirect, -3 status 400 and above.
    int ParseStatus(const std::string& header);
    // Header, status and redirects until a 2xx header; false when the request ended.
    bool ReadFinalHeader(std::string& header);
    void ReadResponse();
    bool DownloadBody();
    // Download failure after the temporary file was opened: closes and deletes it.
    void FailDownload(std::FILE*& file, const std::string& tmpPath, SarvikResult result);

    [[nodiscard]] std::uint64_t NowMs() const { return m_clock.NowMs(); }

    const platform::IClock& m_clock; // times waits and counters (borrowed)
    HttpUrl m_url;                   // server, object and port of the current connection
    SarvikProxy m_proxy{};           // proxy settings copied when the run started
    platform::TlsTrust m_trust;      // whom https trusts, copied when the run started
    ssl_st* m_tls = nullptr;         // the TLS session of an https connection (request thread only)
    std::string m_requestText;       // the GET request of the current connection
    char* m_buffer = nullptr;        // caller's response buffer (GET)
    std::uint32_t m_capacity = 0;    // its capacity
    unsigned* m_length = nullptr;    // caller's in/out length

    std::mutex m_lock;            // guards everything down to m_notify
    int m_socket = -1;            // the connection; closed only by the request thread
    bool m_aborted = false;       // Cancel or the release ended the connection
    std::int32_t m_total = 0;     // Content-Length of a download
    std::int32_t m_received = 0;  // bytes received of a download
    std::int32_t m_speed = 0;     // last speed sample in bytes per second
    std::uint64_t m_startMs = 0;  // when the download body started
    std::int32_t m_elapsedMs = 0; // body time once the download ended
    SarvikDownloadStatus m_status = SarvikDownloadStatus::Started;
    bool m_cancel = false; // Cancel was called
    bool m_notify = true;  // the final sink call is wanted

    std::string m_targetPath;  // download target
    std::string m_redirectUrl; // URL of the last redirect
    SarvikResult m_result = SarvikResult::Success;
    std::string m_currentUrl;     // URL being fetched
    int m_connectTimeoutSec = 30; // connect time-out
    int m_recvTimeoutSec = 30;    // receive time-out
    int m_redirects = 0;          // redirects followed in this run
};

} // namespace sarvik
