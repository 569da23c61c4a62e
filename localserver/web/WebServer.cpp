// The web side's dispatch by URL id over the HTTPS host.
#include "localserver/web/WebServer.h"

#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <exception>

namespace localserver
{
namespace
{

// Answers requests that arrive on the HTTPS host. Start gives the host one handler, which turns
// each request into a WebRequest, has it answered by path or by URL id, and copies the WebResponse
// back with Apply. "/web" goes to Dispatch, which redirects log-in ids to the account origin and
// calls the registered handler for others; other paths go to DispatchPath. The account origin and
// the path table can change while the server runs, so each has its own mutex, and neither is held
// while a page handler runs.
bool IsHttpsOrigin(const std::string& origin)
{
    if (origin.rfind("https://", 0) != 0 || origin.size() <= 8)
        return false;
    // Dispatch appends "/web?" straight to the origin, so only a host and port may follow the
    // scheme; spaces and control characters are refused because the value ends up in a Location
    // header line. The cast keeps bytes above 0x7F from comparing as negative.
    for (const char c : std::string_view(origin).substr(8))
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '\\' ||
            c == '@')
            return false;
    return true;
}

WebRequest ToWebRequest(const HttpsRequest& req)
{
    WebRequest r;
    r.method = req.method;
    r.query = req.query;
    r.params = req.params;
    // A missing urlid becomes an empty string, for which ParseUrlId gives -1, and Dispatch answers
    // that with the 404 page.
    const std::string* param = req.Param("urlid");
    std::string urlId = param ? *param : std::string();
    // A package's signature is asked for as the package's address with ".sig" behind it, which
    // then ends the last value ("...&urlid=2.sig").
    if (r.query.ends_with(".sig") && urlId.ends_with(".sig"))
        urlId.resize(urlId.size() - 4);
    // Only the id loses its ".sig" ("2.sig" is read as 2); `query` and `params` keep it, so a
    // handler can still tell the two requests apart.
    r.urlId = ParseUrlId(urlId);
    r.body = req.body;
    r.remoteAddress = req.remoteAddress;
    r.cookie = req.cookie;
    return r;
}

void Apply(const WebResponse& from, HttpsResponse& to)
{
    to.status = from.status;
    to.headers.insert(to.headers.end(), from.headers.begin(), from.headers.end());
    if (!from.location.empty())
    {
        // A handler that sets only `location` has the default status 200, which becomes 302 here;
        // a 3xx of its own, such as 307, stays.
        to.status = from.status >= 300 && from.status < 400 ? from.status : 302;
        to.headers.emplace_back("Location", from.location);
        to.body.clear();
        return;
    }
    to.body = from.body;
    to.contentType = from.contentType;
    // no-store keeps browsers and proxies from reusing an answer, and nosniff holds browsers to
    // the declared content type.
    to.headers.emplace_back("Cache-Control", "no-store");
    to.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

} // namespace

// `out` is reset first, so nothing of an earlier read remains. On failure it may be partly filled
// (`enabled` is already true when the port is refused), so callers must go by the result.
bool ReadWebSettings(const std::string& path, WebSettings& out, std::string& error)
{
    out = WebSettings{};
    std::string text;
    if (!platform::ReadFileCapped(path, text, 1 << 20))
    {
        error = "cannot read " + path;
        return false;
    }
    const platform::IniDocument ini(text);
    // Section names compare ignoring case.
    for (const auto& name : ini.SectionNames())
        out.enabled = out.enabled || (name.size() == 3 && (name[0] | 0x20) == 'w' && (name[1] | 0x20) == 'e' &&
                                      (name[2] | 0x20) == 'b');
    if (!out.enabled)
        return true;
    const int port = ini.GetInt("web", "port", 0);
    // Checked before the cast, which would otherwise wrap 70000 to port 4464.
    if (port < 0 || port > 65535)
    {
        error = "[web] port must be 0 to 65535";
        return false;
    }
    out.port = static_cast<std::uint16_t>(port);
    out.pagesFolder = ini.GetString("web", "pages", "");
    // A relative folder counts from the ini file's own folder, not the working directory:
    // "pages=p" in "/srv/b.ini" gives "/srv/p".
    if (!out.pagesFolder.empty() && out.pagesFolder.front() != '/')
    {
        const auto slash = path.rfind('/');
        out.pagesFolder = platform::JoinPath(slash == std::string::npos ? "." : path.substr(0, slash), out.pagesFolder);
    }
    out.accountOrigin = ini.GetString("web", "accountOrigin", "");
    if (!out.accountOrigin.empty() && !IsHttpsOrigin(out.accountOrigin))
    {
        error = "[web] accountOrigin must be an https origin";
        return false;
    }
    out.checkText = ini.GetString("web", "CheckText", "");
    return true;
}

// m_folder is built from m_settings, as the parameter has been moved from by then; this needs
// m_settings to stay declared before m_folder.
CWebServer::CWebServer(WebSettings settings)
    : m_settings(std::move(settings)),
      m_folder(m_settings.pagesFolder.empty() ? platform::JoinPath(platform::ProgramFolder(), "pages")
                                              : m_settings.pagesFolder)
{
}

CWebServer::~CWebServer()
{
    // The host's handler captures `this`, so the host is stopped while the members it reads still
    // exist.
    Stop();
}

void CWebServer::SetAccountOrigin(const std::string& origin)
{
    // Dispatch copies the origin under this lock for each log-in request, so a change takes effect
    // without a restart.
    std::lock_guard lock(m_originLock);
    m_settings.accountOrigin = origin;
}

std::string CWebServer::AccountOrigin() const
{
    std::lock_guard lock(m_originLock);
    return m_settings.accountOrigin;
}

// The identity and the not-found page are set before the host starts, because the worker threads
// then read them without a lock.
bool CWebServer::Start(const std::string& identityFolder, std::string& error)
{
    if (!EnsureTlsIdentity(identityFolder, m_identity, error))
        return false;
    LAND_LOG(platform::LogLevel::Info, "web", "key pin (the clients' [account] pinSha256): %s",
             m_identity.pinSha256.c_str());
    if (!m_folder.Read("notfound.html", m_notFoundPage))
        m_notFoundPage = FallbackNotFoundPage();
    const auto handle = [this](const HttpsRequest& req, HttpsResponse& res)
    {
        // Other methods, HEAD included, get the 404 page and reach no handler.
        if (req.method != "GET" && req.method != "POST")
        {
            Apply(NotFound(), res);
            return;
        }
        if (req.path != "/web")
        {
            Apply(DispatchPath(req.path, ToWebRequest(req)), res);
            return;
        }
        Apply(Dispatch(ToWebRequest(req)), res);
    };
    return m_host.Start(m_identity, m_settings.address, m_settings.port, HttpsLimits{}, handle, error);
}

void CWebServer::Stop()
{
    m_host.Stop();
}

bool CWebServer::RegisterPath(const std::string& path, WebPageHandler handler)
{
    // "/web" is refused because Start's handler sends it to Dispatch, so an entry for it would
    // never be looked up.
    if (!handler || path == "/web" || !path.starts_with('/'))
        return false;
    std::lock_guard lock(m_pathLock);
    return m_paths.emplace(path, std::move(handler)).second;
}

WebResponse CWebServer::DispatchPath(const std::string& path, const WebRequest& request) const
{
    // The handler is copied out so that the lock is free before it runs; a slow page then holds up
    // no other request, and a handler may itself call RegisterPath.
    WebPageHandler handler;
    {
        std::lock_guard lock(m_pathLock);
        const auto found = m_paths.find(path);
        if (found != m_paths.end())
            handler = found->second;
    }
    if (!handler)
        return NotFound();
    try
    {
        return handler(request);
    }
    catch (const std::exception& e)
    {
        LAND_LOG(platform::LogLevel::Error, "web", "%s failed: %s", path.c_str(), e.what());
    }
    return WebResponse::Html("", 500);
}

WebResponse CWebServer::NotFound() const
{
    // The member is empty until Start has run, and Dispatch can be called before that.
    return WebResponse::Html(m_notFoundPage.empty() ? FallbackNotFoundPage() : m_notFoundPage, 404);
}

WebResponse CWebServer::Dispatch(const WebRequest& request) const
{
    if (request.urlId < 0)
        return NotFound();
    // Tested before the registry, so a handler registered under a log-in id is never called.
    if (IsLogInPageId(request.urlId))
    {
        std::string origin;
        {
            std::lock_guard lock(m_originLock);
            origin = m_settings.accountOrigin;
        }
        if (origin.empty())
        {
            LAND_LOG(platform::LogLevel::Warning, "web", "log-in page %d asked for, but no account service is set",
                     request.urlId);
            return NotFound();
        }
        // The query goes on as sent, still encoded: in "token=a%26b" a decoded '&' would split the
        // value in two.
        return WebResponse::Redirect(origin + "/web?" + request.query);
    }
    // Find returns a copy, so this call can finish even if the id is unregistered meanwhile.
    const WebPageHandler handler = m_pages.Find(request.urlId);
    if (!handler)
        return NotFound();
    try
    {
        return handler(request);
    }
    catch (const std::exception& e)
    {
        LAND_LOG(platform::LogLevel::Error, "web", "page %d failed: %s", request.urlId, e.what());
    }
    catch (...)
    {
        LAND_LOG(platform::LogLevel::Error, "web", "page %d failed", request.urlId);
    }
    return WebResponse::Html("<!DOCTYPE html><meta charset=\"utf-8\"><title>服务器错误</title><h1>服务器错误</h1>", 500);
}

} // namespace localserver
