// The HTTP client Sarvik: its interface, its sink, its records and its exports.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>

// Proxy settings of the client, copied byte for byte into each request when it starts.
// Texts are zero-terminated code-page-936 bytes.
struct SarvikProxy
{
    BYTE type;         // 0 no proxy, 1 HTTP CONNECT, 2 SOCKS5 (others fail every request with 2)
    BYTE typeHigh;     // second byte of the 16-bit type field; never set or read
    WORD port;         // proxy port
    char user[32];     // user name, at most 31 characters
    char password[32]; // password, at most 31 characters
    char host[32];     // proxy host name or dotted address, at most 31 characters
    char extra[64];    // stored, read by no request; at most 63 characters
};
static_assert(sizeof(SarvikProxy) == 164);
static_assert(offsetof(SarvikProxy, port) == 2);
static_assert(offsetof(SarvikProxy, user) == 4);
static_assert(offsetof(SarvikProxy, password) == 36);
static_assert(offsetof(SarvikProxy, host) == 68);
static_assert(offsetof(SarvikProxy, extra) == 100);

// The outcome of one request; every failure sets exactly one code.
enum class SarvikResult : std::int32_t
{
    Success = 0,
    ServerUnreachable = 1, // the TCP connection to the web server failed or timed out; bad URL
    ProxyFailed = 2,       // proxy connection, proxy type or handshake failed
    NoResponseHeader = 3,  // no complete, well-formed header in time, or a status below 200
    ReceiveError = 5,      // a receive failed, or the body ended before its Content-Length
    BodyTooSlow = 6,       // the body did not complete within the receive time-out
    HttpError = 7,         // status 400 or above, or a redirect that cannot be followed
    BodyTooLarge = 8,      // the body exceeds the caller's buffer (or 2 GiB for a download)
    Cancelled = 9,         // Cancel or the client's release ended the request
    FileNotCreated = 10,   // the temporary download file could not be opened
    ReceiveTimeout = 11,   // one receive waited longer than its limit
    NoLength = 12,         // no usable Content-Length, or 0
};

// Stage reported by SarvikCallback::OnDownload.
enum class SarvikDownloadStatus : std::int32_t
{
    Started = 0,   // no record
    Header = 1,    // SarvikDownloadHead
    Receiving = 2, // SarvikDownloadProgress
    Finished = 3,  // SarvikDownloadDone
    Cancelled = 4, // no record
    Failed = 5,    // SarvikDownloadFailure from the download thread, no record from the timer
};

inline constexpr std::size_t kSarvikPathSize = 260;

struct SarvikDownloadHead
{
    std::int32_t total;         // Content-Length in bytes
    char file[kSarvikPathSize]; // target file path
};
static_assert(sizeof(SarvikDownloadHead) == 264);

struct SarvikDownloadProgress
{
    std::int32_t total;          // Content-Length in bytes
    std::int32_t received;       // bytes received so far
    std::int32_t bytesPerSecond; // last speed sample
};
static_assert(sizeof(SarvikDownloadProgress) == 12);
static_assert(offsetof(SarvikDownloadProgress, received) == 4);

struct SarvikDownloadDone
{
    std::int32_t elapsedMs;     // from the start of the body to its end
    std::int32_t total;         // Content-Length in bytes
    char file[kSarvikPathSize]; // target file path
};
static_assert(sizeof(SarvikDownloadDone) == 268);

struct SarvikDownloadFailure
{
    std::int32_t result;        // SarvikResult
    char file[kSarvikPathSize]; // target file path
};
static_assert(sizeof(SarvikDownloadFailure) == 264);

// The sink of the client. Called on the client's worker, download and timer threads, possibly
// at the same time, and never while a lock of the client is held. It must not call
// ReleaseSarvik. Exceptions thrown here are caught and logged by the client.
class SarvikCallback
{
public:
    // The outcome of an AsyncGet. `data` is the worker's response buffer (bufferSize bytes, the
    // body at its start), valid only during the call. `length` is the body length on success, 0
    // with NoLength and the buffer size after any other failure.
    virtual void OnResponse(int requestId, int result, const char* data, int length) = 0;
    // A download stage with its record (see SarvikDownloadStatus), valid only during the call.
    virtual void OnDownload(int requestId, int status, const void* data, int size) = 0;

protected:
    ~SarvikCallback() = default;
};

// The HTTP client. Lives from CreateSarvik to ReleaseSarvik; all operations are called from the
// owner's threads.
class ISarvik
{
public:
    // Synchronous GET on the caller's thread. On entry *inOutLength is the buffer's capacity, on
    // success the body length. Time-outs in seconds; 0 means 60.
    virtual SarvikResult Get(const char* url, void* buffer, unsigned* inOutLength, int connectTimeoutSec,
                             int recvTimeoutSec) = 0;
    // Queues a GET whose outcome arrives through OnResponse. 0 when queued, -1 when the id is
    // busy, -3 when the URL is refused (null, or too long for the queue) or the queue is full.
    virtual int AsyncGet(const char* url, int requestId) = 0;
    // async false: synchronous download into `file`, returns the SarvikResult. async true: 0
    // when started, -1 busy id, -2 another download writes `file`, -3 the URL or the path is
    // longer than 259 bytes or the thread could not start.
    virtual int Download(const char* url, const char* file, int requestId, bool async, int connectTimeoutSec,
                         int recvTimeoutSec) = 0;
    // Ends a queued or running request; an unknown id changes nothing. Returns 0.
    virtual int Cancel(int requestId) = 0;
    // Proxy for requests that start afterwards. Null texts keep their field. A text longer than
    // its field refuses the whole call (nothing changes).
    virtual void SetProxy(int type, int port, const char* host, const char* user, const char* password,
                          const char* extra) = 0;
    // For requests that start afterwards: https servers are trusted when the system's CAs vouch
    // for them or when their key's SHA-256 is `pinSha256` (64 hexadecimal characters, the client
    // setting [account] pinSha256); null or "" trusts the CAs only. An untrusted server ends the
    // request with ServerUnreachable before anything is sent.
    virtual void SetKeyPin(const char* pinSha256) = 0;

protected:
    ~ISarvik() = default;
};

extern "C"
{
    // Creates a client whose sink (borrowed; may be null) gets its callbacks; every
    // asynchronous GET gets a response buffer of `bufferSize` bytes. Null on failure.
    __attribute__((visibility("default"))) ISarvik* CreateSarvik(SarvikCallback* sink, int bufferSize);
    // Ends every request, waits for them, stops the threads and frees the client. Null is ignored.
    __attribute__((visibility("default"))) void ReleaseSarvik(ISarvik* client);
}
