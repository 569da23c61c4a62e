// Capped, depth-checked XML reading over TinyXML.
#include "lobby/core/XmlRead.h"

#include "platform/FileIo.h"
#include "platform/Log.h"

#include <tinyxml.h>

#include <cerrno>

namespace lobby
{

bool XmlDepthWithin(std::string_view text, int maxDepth)
{
    int depth = 0;
    std::size_t pos = 0;
    const std::size_t n = text.size();
    auto skipPast = [&](std::string_view end) {
        const std::size_t at = text.find(end, pos);
        pos = at == std::string_view::npos ? n : at + end.size();
    };
    while (pos < n)
    {
        const std::size_t open = text.find('<', pos);
        if (open == std::string_view::npos)
            break;
        pos = open + 1;
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("!--"))
        {
            skipPast("-->");
        }
        else if (rest.starts_with("![CDATA["))
        {
            skipPast("]]>");
        }
        else if (rest.starts_with("?"))
        {
            skipPast("?>");
        }
        else if (rest.starts_with("!"))
        {
            skipPast(">");
        }
        else if (rest.starts_with("/"))
        {
            if (depth > 0)
                --depth;
            skipPast(">");
        }
        else
        {
            // A start tag: find its end outside quoted attribute values.
            char quote = 0;
            char last = 0;
            while (pos < n)
            {
                const char c = text[pos++];
                if (quote)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }
                last = c;
            }
            if (last != '/' && ++depth > maxDepth)
                return false;
        }
    }
    return true;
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
    doc.Parse(copy.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (doc.Error())
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "%s: not XML (%s, row %d)", what, doc.ErrorDesc(),
                 doc.ErrorRow());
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
