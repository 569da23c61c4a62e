// The page registry, the log-in page ids, the not-found page and the page folder.
#include "localserver/web/WebPages.h"

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace localserver
{

// Picks values out of requests, keeps page handlers by URL id and puts pages together from a
// folder. ParseUrlId and CWebPageRegistry agree on ids: a parse failure gives -1, which Register
// refuses, so no handler is found for it. Handlers return a WebResponse, for which Html and
// Redirect are shortcuts. Param returns a pointer into the request, valid only while its params
// stay unchanged; of a repeated name the first counts.
const std::string* WebRequest::Param(std::string_view name) const
{
    for (const auto& [key, value] : params)
        if (key == name)
            return &value;
    return nullptr;
}

// The result is a view into `cookie`, still encoded, so it must not outlive the request.
std::optional<std::string_view> WebRequest::Cookie(std::string_view name) const
{
    // "a=1; b=2": pairs split at ';', blanks around them dropped; the first of a name counts.
    std::string_view rest = cookie;
    while (!rest.empty())
    {
        const std::size_t semicolon = rest.find(';');
        std::string_view pair = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        while (!pair.empty() && pair.back() == ' ')
            pair.remove_suffix(1);
        const std::size_t equals = pair.find('=');
        // Only the first '=' splits, so "t=a=b" gives "a=b" for "t"; a pair without '=' is passed
        // over.
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return pair.substr(equals + 1);
    }
    return std::nullopt;
}

WebResponse WebResponse::Html(std::string body, int status)
{
    WebResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

WebResponse WebResponse::Redirect(std::string location)
{
    WebResponse r;
    r.status = 302;
    r.location = std::move(location);
    return r;
}

bool CWebPageRegistry::Register(int urlId, WebPageHandler handler)
{
    if (urlId < 0 || !handler)
        return false;
    std::lock_guard lock(m_lock);
    // emplace leaves an existing entry alone, so a second handler for an id is dropped and the
    // result is false.
    return m_handlers.emplace(urlId, std::move(handler)).second;
}

void CWebPageRegistry::Unregister(int urlId)
{
    std::lock_guard lock(m_lock);
    m_handlers.erase(urlId);
}

// Returns a copy, so the caller runs the handler without holding the lock. A copy taken before
// Unregister can therefore still run after it.
WebPageHandler CWebPageRegistry::Find(int urlId) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_handlers.find(urlId);
    return it == m_handlers.end() ? WebPageHandler() : it->second;
}

bool IsLogInPageId(int urlId)
{
    static constexpr std::array<int, 9> kLogInPages = {14, 15, 20, 36, 37, 44, 52, 53, 59};
    return std::find(kLogInPages.begin(), kLogInPages.end(), urlId) != kLogInPages.end();
}

int ParseUrlId(std::string_view text)
{
    // Nine digits reach at most 999,999,999, which fits a 32-bit int, so the sum below cannot
    // overflow.
    if (text.empty() || text.size() > 9)
        return -1;
    int value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

const std::string& FallbackNotFoundPage()
{
    static const std::string kPage =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>页面不存在</title></head>"
        "<body style=\"font-family:sans-serif;text-align:center;padding-top:80px\">"
        "<h1>页面不存在</h1><p>您要找的页面不存在或已经移走。</p></body></html>";
    return kPage;
}

// Replaces each include directive by the named file's text: with "B" in b.html, `A<!--#include
// file="b.html" -->C` becomes "ABC". On failure `out` is left empty.
bool CPageFolder::Read(std::string_view name, std::string& out) const
{
    static constexpr std::string_view kOpen = "<!--#include file=\"";
    static constexpr std::string_view kEnd = "-->";
    if (!ReadFile(name, out))
        return false;
    if (out.find(kOpen) == std::string::npos)
        return true;
    std::string page;
    page.swap(out);
    std::size_t at = 0;
    for (;;)
    {
        const std::size_t open = page.find(kOpen, at);
        if (open == std::string::npos)
            break;
        const std::size_t first = open + kOpen.size();
        const std::size_t quote = page.find('"', first);
        std::size_t end = quote == std::string::npos ? quote : page.find_first_not_of(' ', quote + 1);
        if (end == std::string::npos || page.compare(end, kEnd.size(), kEnd) != 0)
            break; // not a complete directive: the rest stays text
        std::string part;
        // Parts come through ReadFile, not Read, so a directive inside a part stays text and files
        // cannot include each other endlessly.
        if (!ReadFile(std::string_view(page).substr(first, quote - first), part))
        {
            out.clear();
            return false;
        }
        out.append(page, at, open - at);
        out += part;
        at = end + kEnd.size();
        // Stops reading parts once the cap is passed; the check after the loop then refuses the
        // page.
        if (out.size() > kMaxPageBytes)
            break;
    }
    out.append(page, at, std::string::npos);
    if (out.size() > kMaxPageBytes)
    {
        LAND_LOG(platform::LogLevel::Warning, "web", "the page with its parts is larger than %zu bytes", kMaxPageBytes);
        out.clear();
        return false;
    }
    return true;
}

bool CPageFolder::ReadFile(std::string_view name, std::string& out) const
{
    out.clear();
    // The name is checked before it joins the path, and this covers included names as well as the
    // page's own. Names with a leading dot, such as ".hidden", are refused.
    if (!platform::IsPlainFileName(name) || name.front() == '.')
    {
        LAND_LOG(platform::LogLevel::Warning, "web", "page name refused");
        return false;
    }
    const std::string path = platform::JoinPath(m_folder, name);
    if (!platform::ReadFileCapped(path, out, kMaxPageBytes))
    {
        LAND_LOG(platform::LogLevel::Warning, "web", "cannot read the page %s: %s", path.c_str(),
                 std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace localserver
