// The room's background error reports.
#include "room/window/HttpCall.h"

#include "platform/Http.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace room
{
namespace
{

constexpr int kDefaultPort = 80;

// A sink that keeps nothing of the answer and gives up when the reporter stops.
class DiscardSink final : public platform::IHttpSink
{
public:
    explicit DiscardSink(const std::function<bool()>& cancelled) : m_cancelled(cancelled) {}
    bool OnBody(std::span<const std::uint8_t>) override { return true; }
    bool IsCancelled() override { return m_cancelled(); }

private:
    const std::function<bool()>& m_cancelled; // borrowed for the request
};

bool SendOverHttp(const std::string& url, const std::function<bool()>& cancelled)
{
    platform::HttpOptions options;
    options.connectTimeout = std::chrono::seconds(10);
    options.stallTimeout = std::chrono::seconds(15);
    options.totalTimeout = std::chrono::seconds(30);
    // A redirect is not followed; its status alone already counts as delivery below.
    options.maxRedirects = 0;
    options.maxBodyBytes = 64 * 1024;
    options.failOnErrorStatus = false; // the answer is not examined
    options.userAgent = "InternetSession";
    DiscardSink sink(cancelled);
    // Any status at all, a 404 included, shows that the server answered and makes the report count
    // as sent. False is left for requests that got no status, such as a failed connection.
    const platform::HttpResult result = platform::HttpGetStream(url, sink, options);
    // A body cut short or refused by the cap still means the server took the report.
    if (result.Ok() || result.head.status != 0)
        return true;
    LAND_LOG(platform::LogLevel::Info, "HttpCall", "report not sent: %s (%s)",
             platform::HttpErrorName(result.error), result.message.c_str());
    return false;
}

void CopyField(char* dst, std::size_t size, const std::string& value)
{
    // One byte is kept back for the NUL, so `size` must be at least 1.
    const std::size_t n = platform::GbkCutLength(value, size - 1); // never half a character
    std::memcpy(dst, value.data(), n);
    dst[n] = '\0';
}

bool IsHostText(std::string_view host)
{
    // BuildUrl puts the server into the URL unescaped, so characters such as '/', ':' or '@' would
    // change which host or path is addressed. Run makes this check before building the URL.
    return std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

void AppendEscaped(std::string& out, std::string_view text)
{
    static const char* hex = "0123456789ABCDEF";
    for (const unsigned char c : text)
    {
        // Spaces, control bytes, bytes from 0x7F up and the listed characters become %XX: "a b"
        // turns into "a%20b" and byte 0xC4 into "%C4". '%', '&' and '=' pass unchanged, so a query
        // keeps its separators and escapes it already has are not escaped twice.
        const bool plain = c > 0x20 && c < 0x7F && std::strchr("\"<>\\^`{|}#", c) == nullptr;
        if (plain)
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

} // namespace

// An empty folder means the program's own folder, and an empty sender means SendOverHttp; passing
// a sender replaces the network.
CHttpCall::CHttpCall(std::string moduleFolder, Sender sender)
    : m_moduleFolder(moduleFolder.empty() ? platform::ProgramFolder() : std::move(moduleFolder)),
      m_sender(sender ? std::move(sender) : Sender(SendOverHttp))
{
}

CHttpCall::~CHttpCall()
{
    {
        // The flag is set under the lock that Run holds while testing it, so the worker cannot
        // miss it between its test and its sleep. Reports still queued are dropped.
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    // Has to happen here, while the lock, queue and settings that Run uses still exist.
    StopAndWait();
}

void CHttpCall::LoadConfig(const char* fileName)
{
    // Held across the file read as well, so no other thread sees the map between the clearing and
    // the new entry.
    std::lock_guard lock(m_lock);
    m_settings.clear();
    const std::string name = fileName ? fileName : "";
    // The name is joined to the module folder, so a path separator or a dot name would lead out of
    // it. After a refusal the map stays empty, and Run drops reports for lack of settings.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    {
        LAND_LOG(platform::LogLevel::Error, "HttpCall", "refused settings file name \"%s\"", name.c_str());
        return;
    }
    const std::string path = m_moduleFolder + "/" + name;
    // Only type 0 is configured; its section name is made the way every type's would be.
    const int type = 0;
    const std::string section = "type" + std::to_string(type);
    HttpCallSettings s;
    const auto doc = platform::LoadIniFile(path);
    if (doc)
    {
        CopyField(s.server, sizeof(s.server), doc->GetString(section, "server", ""));
        CopyField(s.page, sizeof(s.page), doc->GetString(section, "page", ""));
        s.port = doc->GetInt(section, "port", kDefaultPort);
    }
    else
        LAND_LOG(platform::LogLevel::Info, "HttpCall", "no %s: reports go nowhere", path.c_str());
    // Stored even when the file could not be loaded, so GetSettings finds type 0 in that case too.
    m_settings[type] = s;
}

bool CHttpCall::IsHeld() const
{
    std::lock_guard lock(m_lock);
    // Held means that a failed send has paused the queue; AddCall releases it.
    return m_started && !m_go;
}

bool CHttpCall::GetSettings(int type, HttpCallSettings& out) const
{
    std::lock_guard lock(m_lock);
    auto it = m_settings.find(type);
    if (it == m_settings.end())
        return false;
    out = it->second;
    return true;
}

std::size_t CHttpCall::QueuedCount() const
{
    std::lock_guard lock(m_lock);
    return m_queue.size();
}

void CHttpCall::AddCall(int type, std::string query)
{
    bool start = false;
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            return;
        m_queue.push_back({type, std::move(query)});
        // Lifts the pause after a failed send, so older reports still in the queue go out along
        // with this one, oldest first.
        m_go = true;
        start = !m_started;
        // Claimed under the lock, so that of several threads adding their first report at once
        // just one starts the worker.
        m_started = true;
    }
    m_wake.notify_all();
    if (start && Start() != 0)
    {
        LAND_LOG(platform::LogLevel::Error, "HttpCall", "cannot start the report worker");
        std::lock_guard lock(m_lock);
        // The report stays in the queue, and a later successful start will send it.
        m_started = false; // the next call tries again
    }
}

std::string CHttpCall::BuildUrl(const HttpCallSettings& settings, const std::string& query)
{
    // The length is bounded by the array, so a field without a NUL is not read past its end.
    const std::string server(settings.server, strnlen(settings.server, sizeof(settings.server)));
    const std::string page(settings.page, strnlen(settings.page, sizeof(settings.page)));
    // Zero and negative ports become 80; Run turns away those above 65535 before calling this.
    const int port = settings.port >= 1 ? settings.port : kDefaultPort;
    std::string url = "http://";
    url += server;
    url += ':';
    url += std::to_string(port);
    url += '/';
    AppendEscaped(url, page);
    url += '?';
    AppendEscaped(url, query);
    return url;
}

void CHttpCall::OnStopRequested()
{
    m_wake.notify_all();
}

bool CHttpCall::Send(const std::string& url)
{
    // Lets a request in progress notice the stop, so that stopping need not wait out its full
    // timeouts.
    const std::function<bool()> cancelled = [this] { return IsStopRequested(); };
    try
    {
        return m_sender(url, cancelled);
    }
    catch (const std::exception& e)
    {
        LAND_LOG(platform::LogLevel::Error, "HttpCall", "report sender threw: %s", e.what());
        // A sender that throws counts as a failed send: Run pauses the queue and its loop goes on.
        return false;
    }
}

int CHttpCall::Run()
{
    for (;;)
    {
        HttpCallJob job;
        HttpCallSettings settings;
        bool known = false;
        {
            std::unique_lock lock(m_lock);
            // A stop is noticed even with an empty or paused queue; otherwise the worker sleeps
            // until there is a report and the queue is not paused.
            m_wake.wait(lock, [&] { return m_stopping || IsStopRequested() || (m_go && !m_queue.empty()); });
            if (m_stopping || IsStopRequested())
                return 0;
            // Job and settings are copied out so that the lock is free during the slow request,
            // and AddCall does not block on it. The job has left the queue for good and is not
            // retried if sending fails.
            job = std::move(m_queue.front());
            m_queue.pop_front();
            if (auto it = m_settings.find(job.type); it != m_settings.end())
            {
                settings = it->second;
                known = true;
            }
        }
        if (!known)
        {
            LAND_LOG(platform::LogLevel::Info, "HttpCall", "report of type %d dropped: no settings",
                     job.type);
            // Missing settings do not pause the queue, unlike a failed send: the next report may
            // be of a type that has them.
            continue;
        }
        const std::string server(settings.server, strnlen(settings.server, sizeof(settings.server)));
        bool sent = false;
        if (settings.port > 65535 || !IsHostText(server))
            LAND_LOG(platform::LogLevel::Warning, "HttpCall", "report of type %d dropped: bad server or port",
                     job.type);
        else
            sent = Send(BuildUrl(settings, job.query));
        if (!sent)
        {
            // The rest waits for the next AddCall.
            std::lock_guard lock(m_lock);
            m_go = false;
        }
    }
}

} // namespace room
