// Capped, depth-checked XML reading over TinyXML.
#include "lobby/core/XmlRead.h"

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/XmlRead.h"

#include <tinyxml.h>

#include <cerrno>

namespace lobby
{

bool XmlDepthWithin(std::string_view text, int maxDepth)
{
    const std::string copy(text); // TinyXML reads up to the first zero byte, and so does the scan
    return platform::XmlNestingDepth(copy.c_str(), maxDepth) <= maxDepth;
}

bool ParseXml(std::string_view text, TiXmlDocument& doc, const char* what)
{
    if (text.size() > kMaxXmlFileSize)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "%s: %zu bytes, above the %zu-byte limit", what, text.size(),
                 kMaxXmlFileSize);
        return false;
    }
    if (!XmlDepthWithin(text, kMaxXmlDepth))
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "%s: nested deeper than %d levels", what, kMaxXmlDepth);
        return false;
    }
    const std::string copy(text); // TinyXML reads a zero-terminated text
    std::string error;
    if (!platform::ParseXmlText(doc, copy.c_str(), TIXML_ENCODING_LEGACY, error))
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "%s: %s", what, error.c_str());
        return false;
    }
    return true;
}

bool LoadXmlFile(const std::string& path, TiXmlDocument& doc)
{
    std::string text;
    if (!platform::ReadFileCapped(path, text, kMaxXmlFileSize))
    {
        if (errno != ENOENT)
            LAND_LOG(platform::LogLevel::Warning, "lobby", "%s: cannot be read (errno %d)", path.c_str(), errno);
        return false;
    }
    return ParseXml(text, doc, path.c_str());
}

} // namespace lobby
