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

const std::string* WebRequest::Param(std::string_view name) const
{
    for (const auto& [key, value] : params)
        if (key == name)
            return &value;
    return nullptr;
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
    return m_handlers.emplace(urlId, std::move(handler)).second;
}

void CWebPageRegistry::Unregister(int urlId)
{
    std::lock_guard lock(m_lock);
    m_handlers.erase(urlId);
}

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

bool CPageFolder::Read(std::string_view name, std::string& out) const
{
    out.clear();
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
