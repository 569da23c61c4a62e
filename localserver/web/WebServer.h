// CWebServer: the local server's HTTPS side, serving the platform's pages by URL id.
#pragma once

#include "localserver/web/HttpsHost.h"
#include "localserver/web/TlsIdentity.h"
#include "localserver/web/WebPages.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace localserver
{

// The [web] section of the local server's ini file.
struct WebSettings
{
    bool enabled = false;        // the section is present
    std::uint16_t port = 0;      // 0: any free port
    std::string address = "127.0.0.1";
    std::string pagesFolder;     // empty: "pages" in the program folder
    std::string accountOrigin;   // where the log-in pages live ("https://host:port"); empty: nowhere yet
    std::string checkText;       // the shared text of the pages' check code (CheckText)
};

// Reads [web] port, pages, accountOrigin and CheckText from the ini file at `path`. A missing
// section leaves `enabled` false. False with `error` for a port outside 0..65535 or an account
// origin that is not https.
[[nodiscard]] bool ReadWebSettings(const std::string& path, WebSettings& out, std::string& error);

// Serves "/web?urlid=N&..." (GET and POST) on HTTPS:
//   - the log-in pages' ids redirect (302) to the account origin with the same query;
//   - an id with a registered handler gets the handler's answer;
//   - anything else, any other path and every id without a page gets the Chinese
//     "页面不存在" page with status 404.
class CWebServer
{
public:
    explicit CWebServer(WebSettings settings);
    ~CWebServer();
    CWebServer(const CWebServer&) = delete;
    CWebServer& operator=(const CWebServer&) = delete;

    // Makes or loads the TLS identity in `identityFolder` (beside the database) and listens.
    // False with `error` when either fails.
    [[nodiscard]] bool Start(const std::string& identityFolder, std::string& error);
    void Stop();

    // Handlers of later services; may be filled before or after Start.
    [[nodiscard]] CWebPageRegistry& Pages() { return m_pages; }
    // A handler of a whole path other than "/web" (as "/installlog.asp"); any thread. False when
    // the path is "/web", does not start with '/', or is taken (the first handler stays).
    [[nodiscard]] bool RegisterPath(const std::string& path, WebPageHandler handler);
    // The page folder, for handlers that serve files from it.
    [[nodiscard]] const CPageFolder& PageFolder() const { return m_folder; }
    [[nodiscard]] std::uint16_t GetPort() const { return m_host.GetPort(); }
    [[nodiscard]] std::string Origin() const { return m_host.Origin(); }
    [[nodiscard]] const TlsIdentity& Identity() const { return m_identity; }
    [[nodiscard]] const WebSettings& Settings() const { return m_settings; }
    // Sets where the log-in pages live; any thread.
    void SetAccountOrigin(const std::string& origin);
    // Where the log-in pages live now (empty: nowhere); any thread.
    [[nodiscard]] std::string AccountOrigin() const;

    // Worker threads. Answers one request (the dispatch above), for the server and for tests.
    [[nodiscard]] WebResponse Dispatch(const WebRequest& request) const;

private:
    [[nodiscard]] WebResponse NotFound() const;
    [[nodiscard]] WebResponse DispatchPath(const std::string& path, const WebRequest& request) const;

    WebSettings m_settings;              // as read; accountOrigin guarded by m_originLock
    CPageFolder m_folder;                // the pages
    std::string m_notFoundPage;          // read from the page folder at start
    mutable std::mutex m_originLock;     // guards m_settings.accountOrigin
    CWebPageRegistry m_pages;            // handlers by URL id
    mutable std::mutex m_pathLock;       // guards m_paths
    std::map<std::string, WebPageHandler> m_paths; // handlers of other paths
    TlsIdentity m_identity;              // key, certificate and pin
    CHttpsHost m_host;                   // the listener
};

} // namespace localserver
