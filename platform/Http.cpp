// GET and POST requests over libcurl, limited to http and https.
#include "platform/Http.h"

#include "platform/TlsTrust.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>

namespace platform
{
namespace
{

// Performs one HTTP request at a time on the calling thread and passes the response to a sink. Run
// checks the input, configures a curl handle and starts the transfer; curl then calls OnHeader,
// OnWrite and OnProgressTick, which share a Transfer. The sink gets the head once, before the
// first body block, or after the transfer if the body is empty. A callback that stops the transfer
// records its reason in the Transfer, and Run prefers that reason to curl's own code. HttpGet and
// HttpPost collect the body in a MemorySink, while HttpGetStream uses the caller's sink.
constexpr const char* kErrorNames[] = {
    "None",     "BadUrl",  "Resolve", "Connect",  "Timeout",   "TooManyRedirects", "Status", "TooLarge",
    "CutShort", "Receive", "Tls",     "Protocol", "Cancelled", "SinkFailed",       "Other"};
// Catches an enumerator added before Other without a name here. It compares only the count, so the
// order of the names must be kept by hand.
static_assert(std::size(kErrorNames) == static_cast<std::size_t>(HttpError::Other) + 1);

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Folds only ASCII letters and so does not depend on the locale. The sizes are compared first
    // because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y)
                      { return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y); });
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// curl's global set-up must finish before a handle is used; call_once also makes threads that
// arrive during it wait.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whether the address asks for TLS: its scheme is https, in any case.
bool IsHttpsUrl(std::string_view url)
{
    // The colon is part of the comparison, so a longer scheme that begins with "https" does not
    // match. substr clamps, so a URL shorter than six characters is simply unequal.
    constexpr std::string_view scheme = "https:";
    return EqualsNoCase(url.substr(0, scheme.size()), scheme);
}

// The state of one transfer, shared with the curl callbacks.
struct Transfer
{
    CURL* curl = nullptr;      // the handle running the transfer
    IHttpSink* sink = nullptr; // where the body goes
    const HttpOptions* options = nullptr;
    HttpHead head;                           // headers of the latest response seen
    bool headDelivered = false;              // OnHead has been called (or the status refused)
    std::uint64_t received = 0;              // body bytes handed on
    HttpError abortReason = HttpError::None; // why a callback stopped the transfer
    std::string abortMessage;                // detail for abortReason
    curl_off_t lastBytes = 0;                // bytes moved at the last progress tick
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now(); // when they moved

    // The false result lets a caller record the reason and stop in one return statement.
    bool Abort(HttpError why, std::string message)
    {
        abortReason = why;
        abortMessage = std::move(message);
        return false;
    }

    // Completes the head from curl's view and hands it to the sink once.
    bool DeliverHead()
    {
        // Later calls repeat the verdict of the first: true unless something has stopped the
        // transfer.
        if (headDelivered)
            return abortReason == HttpError::None;
        headDelivered = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        head.status = status;
        // curl reports -1 when the server announced no length, as with a chunked body;
        // contentLength then stays unset.
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            head.contentLength = static_cast<std::uint64_t>(length);
        char* url = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            head.effectiveUrl = url;
        // Tested before the size, so a 404 with an oversized body is reported as Status and not as
        // TooLarge. In both cases the sink never sees the head.
        if (options->failOnErrorStatus && status >= 400)
            return Abort(HttpError::Status, "HTTP status " + std::to_string(status));
        // A cap of 0 means no limit. An oversized announcement is refused before any of the body
        // reaches the sink.
        if (options->maxBodyBytes && head.contentLength && *head.contentLength > options->maxBodyBytes)
            return Abort(HttpError::TooLarge, "announced body of " + std::to_string(*head.contentLength) +
                                                  " bytes exceeds the cap of " +
                                                  std::to_string(options->maxBodyBytes));
        if (!sink->OnHead(head))
            return Abort(HttpError::SinkFailed, "the response head was refused");
        return true;
    }

    // Handles one block from curl: head first, then cancellation, then the cap, and only then the
    // sink. A false result stops the transfer, with the reason already recorded.
    bool Body(const char* data, std::size_t size)
    {
        if (!DeliverHead())
            return false;
        if (sink->IsCancelled())
            return Abort(HttpError::Cancelled, "cancelled");
        // Needed besides the announced length, which may be absent. received never exceeds the
        // cap, so the subtraction cannot wrap: with a cap of 1000 and 900 received, a block of 200
        // is refused whole.
        if (options->maxBodyBytes && size > options->maxBodyBytes - received)
            return Abort(HttpError::TooLarge,
                         "body exceeds the cap of " + std::to_string(options->maxBodyBytes) + " bytes");
        if (!sink->OnBody({reinterpret_cast<const std::uint8_t*>(data), size}))
            return Abort(HttpError::SinkFailed, "the body was refused");
        // Counted only after the sink accepted the block, so a refused block is missing from the
        // reported total.
        received += size;
        sink->OnProgress(received, head.contentLength);
        return true;
    }
};

// Exceptions of the sink end here, because they must not unwind through curl's C code. Returning
// fewer bytes than offered makes curl fail the transfer, and the reason stored by Abort explains
// why.
std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    try
    {
        return t->Body(data, size * count) ? size * count : 0;
    }
    catch (const std::exception& e)
    {
        t->Abort(HttpError::SinkFailed, std::string("the sink threw: ") + e.what());
    }
    catch (...)
    {
        t->Abort(HttpError::SinkFailed, "the sink threw");
    }
    return 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/"))
    {
        // A new response (after a redirect or a 100 Continue): forget the previous headers.
        t->head.headers.clear();
        return line.size();
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
        t->head.headers.push_back(
            {std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
    return line.size();
}

// curl calls this regularly even while nothing arrives, so stalls and cancellation are noticed
// without a body block. A non-zero result ends the transfer.
int OnProgressTick(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t sent)
{
    auto* t = static_cast<Transfer*>(user);
    // The stall clock restarts whenever a byte moves either way.
    const auto tick = std::chrono::steady_clock::now();
    // Adding both directions keeps a slow upload from counting as a stall while no response has
    // arrived yet. With a stall timeout of 30000 ms, the transfer ends at the first tick more than
    // 30 seconds after the last change.
    if (now + sent != t->lastBytes)
    {
        t->lastBytes = now + sent;
        t->lastActivity = tick;
    }
    else if (t->options->stallTimeout.count() > 0 && tick - t->lastActivity > t->options->stallTimeout)
    {
        t->Abort(HttpError::Timeout,
                 "no data for " + std::to_string(t->options->stallTimeout.count()) + " ms");
        return 1;
    }
    try
    {
        if (t->sink->IsCancelled())
        {
            t->Abort(HttpError::Cancelled, "cancelled");
            return 1;
        }
    }
    catch (...)
    {
        t->Abort(HttpError::SinkFailed, "the sink threw");
        return 1;
    }
    return 0;
}

// Used only when no callback stopped the transfer; the generic codes curl returns after a
// callback's refusal are not listed and would become Other.
HttpError MapCode(CURLcode code)
{
    switch (code)
    {
    case CURLE_OK:
        return HttpError::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpError::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::Resolve;
    case CURLE_COULDNT_CONNECT:
        return HttpError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::TooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError::TooLarge;
    case CURLE_PARTIAL_FILE:
        return HttpError::CutShort;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return HttpError::Receive;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return HttpError::Tls;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return HttpError::Protocol;
    default:
        return HttpError::Other;
    }
}

// Owns the easy handle and its header list and frees both on every way out of Run. Copying is
// disabled because two owners would free them twice.
class CurlHandle
{
public:
    CurlHandle() : m_curl(curl_easy_init()) {}
    ~CurlHandle()
    {
        if (m_headers)
            curl_slist_free_all(m_headers);
        if (m_curl)
            curl_easy_cleanup(m_curl);
    }
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    CURL* Get() const { return m_curl; }
    // Returned by reference because curl_slist_append yields the new list head, which has to be
    // stored back.
    curl_slist*& Headers() { return m_headers; }

private:
    CURL* m_curl;                    // the easy handle
    curl_slist* m_headers = nullptr; // extra request headers
};

// Installs the pinned-or-CA rule on each TLS context curl makes for the transfer.
CURLcode OnSslContext(CURL*, void* sslContext, void* user)
{
    // curl hands over the context of its TLS library as a plain pointer; the cast expects that
    // library to be OpenSSL or one compatible with it.
    UseTlsTrust(static_cast<ssl_ctx_st*>(sslContext), *static_cast<const TlsTrust*>(user));
    return CURLE_OK;
}

// The body of a POST; null for a GET.
struct PostBody
{
    // Both views are borrowed and must stay valid until Run returns.
    std::string_view body;        // sent as it stands
    std::string_view contentType; // empty: a form
};

// Carries out a request from validation to result. The sink is called on this thread from within
// curl_easy_perform or just after it. On failure the result still carries the head and the byte
// count as far as they are known.
HttpResult Run(const std::string& url, IHttpSink& sink, const HttpOptions& options, const PostBody* post = nullptr)
{
    HttpResult result;
    // curl takes the URL as a C string, so a NUL byte would silently cut it and request a
    // different address.
    if (url.empty() || url.find('\0') != std::string::npos)
    {
        result.error = HttpError::BadUrl;
        result.message = "empty URL or URL with a NUL byte";
        return result;
    }
    // A line break inside a header would start another header line in the request, and a NUL byte
    // would cut the text short.
    for (const auto& h : options.headers)
        if (h.find_first_of("\r\n") != std::string::npos || h.find('\0') != std::string::npos)
        {
            result.error = HttpError::Other;
            result.message = "request header holds a line break";
            return result;
        }
    GlobalInit();
    // The system's CAs are read before the connection opens, not in its handshake (a redirect
    // to https from http still reads them there, once per process).
    if (IsHttpsUrl(url))
        LoadSystemTrust();
    CurlHandle handle;
    CURL* c = handle.Get();
    if (!c)
    {
        result.message = "cannot create an HTTP handle";
        return result;
    }
    Transfer t;
    t.curl = c;
    t.sink = &sink;
    t.options = &options;
    // Zeroed so that an empty buffer after the transfer shows that curl wrote no detail.
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for its timeouts, which would disturb a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Set separately for redirects, so a server cannot send the transfer on to another kind of
    // address such as file or ftp.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // curl reads -1 as unlimited, so negative values are raised to 0, with which the first
    // redirect fails as TooManyRedirects.
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, options.maxRedirects)));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    // Left unset for zero or less, which leaves the whole transfer without a time limit; the
    // connect and stall limits are separate.
    if (options.totalTimeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    // Lets curl itself refuse an announced size above the cap; Transfer::Body counts what really
    // arrives.
    if (options.maxBodyBytes)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    // In any other mode the option stays unset, and curl looks for a proxy in environment
    // variables such as http_proxy.
    if (options.proxyMode == ProxyMode::None)
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    else if (options.proxyMode == ProxyMode::Explicit)
        curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.c_str());
    if (!options.userAgent.empty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
    // Peer and name verification stay on; the pin only adds a way for the chain to pass.
    const TlsTrust trust = TlsTrust::FromSetting(options.pinSha256);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The CAs come from the shared store UseTlsTrust installs; curl's own copy of the bundle
    // would be read again for every request.
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    // curl keeps only the pointer, so `trust` has to live until the transfer is over.
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &trust);
    if (post)
    {
        // The type is placed in a header line below, so it obeys the same rule as the caller's
        // headers.
        if (post->contentType.find_first_of("\r\n") != std::string_view::npos ||
            post->contentType.find('\0') != std::string_view::npos)
        {
            result.error = HttpError::Other;
            result.message = "content type holds a line break";
            return result;
        }
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl does not copy the body. An empty view may hold a null pointer, which would make
        // curl ask its read callback for data instead.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post->body.empty() ? "" : post->body.data());
        // With an explicit size curl does not look for a terminating NUL, so a body may contain
        // any bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->body.size()));
        const std::string type = "Content-Type: " + std::string(post->contentType.empty()
                                                                    ? "application/x-www-form-urlencoded"
                                                                    : post->contentType);
        // The append copies the text, so `type` may go out of scope before the transfer.
        handle.Headers() = curl_slist_append(handle.Headers(), type.c_str());
        // No "Expect: 100-continue" pause before larger bodies.
        handle.Headers() = curl_slist_append(handle.Headers(), "Expect:");
    }
    for (const auto& h : options.headers)
        handle.Headers() = curl_slist_append(handle.Headers(), h.c_str());
    // curl refers to this list without copying it; CurlHandle keeps it alive through the transfer.
    if (handle.Headers())
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, handle.Headers());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgressTick);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default, and without them neither the stall timeout nor
    // cancellation between blocks would work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(c);
    // Restricted to success, so a transfer that failed before its first body block does not call
    // OnHead.
    if (code == CURLE_OK)
    {
        // An empty body never reached the write callback: check and hand on the head now.
        if (!t.DeliverHead() && t.abortReason == HttpError::None)
            t.abortReason = HttpError::Other;
    }
    // Checked first because curl knows only that a callback stopped it. A cancelled download, for
    // example, is reported as Cancelled and not as the write error curl returns.
    if (t.abortReason != HttpError::None)
    {
        result.error = t.abortReason;
        result.message = t.abortMessage;
    }
    else
    {
        result.error = MapCode(code);
        // The buffer holds details of this transfer, such as the host name; the fixed text for the
        // code is the fallback.
        if (code != CURLE_OK)
            result.message = errorText[0] ? errorText : curl_easy_strerror(code);
        if (code == CURLE_FILESIZE_EXCEEDED && result.message.empty())
            result.message = "body exceeds the cap";
    }
    // The transfer ended before the head was handed on, so the status and final address are
    // fetched here for the caller's report.
    if (!t.headDelivered)
    {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        t.head.status = status;
        char* effective = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            t.head.effectiveUrl = effective;
    }
    result.head = std::move(t.head);
    result.received = t.received;
    return result;
}

// Gathers the body in memory; its size is limited only by maxBodyBytes. It accepts each block and
// can stop a transfer only through the optional cancel function.
class MemorySink final : public IHttpSink
{
public:
    MemorySink() = default;
    explicit MemorySink(const std::function<bool()>* cancelled) : m_cancelled(cancelled) {}
    bool OnBody(std::span<const std::uint8_t> block) override
    {
        m_body.append(reinterpret_cast<const char*>(block.data()), block.size());
        return true;
    }
    // A missing pointer and an empty function both mean that the request cannot be cancelled.
    bool IsCancelled() override { return m_cancelled && *m_cancelled && (*m_cancelled)(); }
    std::string m_body; // everything received

private:
    const std::function<bool()>* m_cancelled = nullptr; // borrowed for the request
};

} // namespace

const char* HttpErrorName(HttpError error)
{
    const auto i = static_cast<std::size_t>(error);
    // A value outside the enumeration, for instance from a cast, gets "Unknown" instead of reading
    // past the table.
    return i < std::size(kErrorNames) ? kErrorNames[i] : "Unknown";
}

const std::string* HttpHead::Find(std::string_view name) const
{
    // Returns the first match, so repeated headers have to be read from `headers` directly. The
    // pointer refers into that list and is invalid once the list changes.
    for (const auto& h : headers)
        if (EqualsNoCase(h.name, name))
            return &h.value;
    return nullptr;
}

HttpResponse HttpGet(const std::string& url, const HttpOptions& options)
{
    MemorySink sink;
    HttpResponse response;
    // Assigns only the HttpResult part of the response; the body is added separately.
    static_cast<HttpResult&>(response) = Run(url, sink, options);
    // After a failure the body stays empty, even if `received` shows that part of it had arrived.
    if (response.Ok())
        response.body = std::move(sink.m_body);
    return response;
}

HttpResult HttpGetStream(const std::string& url, IHttpSink& sink, const HttpOptions& options)
{
    return Run(url, sink, options);
}

HttpResponse HttpPost(const std::string& url, std::string_view body, std::string_view contentType,
                      const HttpOptions& options)
{
    // The extra argument becomes an empty function, which selects the overload below and makes the
    // request one that cannot be cancelled.
    return HttpPost(url, body, contentType, options, {});
}

HttpResponse HttpPost(const std::string& url, std::string_view body, std::string_view contentType,
                      const HttpOptions& options, const std::function<bool()>& cancelled)
{
    // The sink keeps a pointer to `cancelled`, which is called during the transfer on this thread,
    // before each block and at progress ticks.
    MemorySink sink(&cancelled);
    HttpResponse response;
    const PostBody post{body, contentType};
    static_cast<HttpResult&>(response) = Run(url, sink, options, &post);
    if (response.Ok())
        response.body = std::move(sink.m_body);
    return response;
}

} // namespace platform
