// The web side's pages by URL id: requests, responses, the handler registry and the page folder.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace localserver
{

// One request for "/web?urlid=N&...", as a page handler sees it.
struct WebRequest
{
    std::string method;                                      // "GET" or "POST"
    int urlId = 0;                                           // the page asked for
    std::string query;                                       // the query as sent (still encoded)
    std::vector<std::pair<std::string, std::string>> params; // decoded query and form pairs, in order
    std::string body;                                        // a POST's body (capped by the server)
    std::string remoteAddress;                               // the client's address
    std::string cookie;                                      // the Cookie header, as sent

    // The first value of `name`, or null.
    [[nodiscard]] const std::string* Param(std::string_view name) const;
    // The value of the cookie `name`, or null.
    [[nodiscard]] std::optional<std::string_view> Cookie(std::string_view name) const;
};

// What a handler answers.
struct WebResponse
{
    int status = 200;                                  // HTTP status
    std::string contentType = "text/html; charset=utf-8";
    std::string body;                                  // the page
    std::string location;                              // set: a redirect there (status 302 unless given)
    std::vector<std::pair<std::string, std::string>> headers; // more header lines (Set-Cookie)

    [[nodiscard]] static WebResponse Html(std::string body, int status = 200);
    [[nodiscard]] static WebResponse Redirect(std::string location);
};

// Handlers run on the server's worker threads, several at a time; they must not throw (a throw
// is caught and answered with status 500).
using WebPageHandler = std::function<WebResponse(const WebRequest& request)>;

// URL id -> handler. Each later service registers its pages here before or while the server
// runs. Thread-safe.
class CWebPageRegistry
{
public:
    // False when the id is negative or already taken (the first handler stays).
    [[nodiscard]] bool Register(int urlId, WebPageHandler handler);
    // Removes the id's handler; calls already running finish.
    void Unregister(int urlId);
    // The handler of the id, or an empty function.
    [[nodiscard]] WebPageHandler Find(int urlId) const;

private:
    mutable std::mutex m_lock;                 // guards m_handlers
    std::map<int, WebPageHandler> m_handlers;  // by URL id
};

// The URL ids of the log-in pages, which the account service serves on its own origin.
[[nodiscard]] bool IsLogInPageId(int urlId);

// Reads "urlid" as sent: decimal digits only, at most nine of them. -1 for anything else.
[[nodiscard]] int ParseUrlId(std::string_view text);

// A short "page not found" page, used when the page folder's "notfound.html" cannot be read.
[[nodiscard]] const std::string& FallbackNotFoundPage();

// Pages kept as files in one folder (the built copy of assets/pages). A page takes the parts it
// shares with others (the common stylesheet) from files beside it: each
// `<!--#include file="NAME" -->` is replaced by the file NAME of the same folder, as it stands
// (a part includes nothing further).
class CPageFolder
{
public:
    static constexpr std::size_t kMaxPageBytes = 512 * 1024;

    explicit CPageFolder(std::string folder) : m_folder(std::move(folder)) {}

    // Reads the page `name` (a plain file name; anything else is refused) with its parts, at
    // most kMaxPageBytes in all, into `out`. False (logged, `out` empty) when the page or one of
    // its parts is refused, missing or too large.
    [[nodiscard]] bool Read(std::string_view name, std::string& out) const;
    [[nodiscard]] const std::string& Folder() const { return m_folder; }

private:
    // One file of the folder, as it stands.
    [[nodiscard]] bool ReadFile(std::string_view name, std::string& out) const;

    std::string m_folder; // where the pages are
};

} // namespace localserver
