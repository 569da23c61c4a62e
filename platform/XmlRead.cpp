// The nesting scan and the bounded XML readers.
#include "platform/XmlRead.h"

#include "platform/FileIo.h"

#include <cerrno>
#include <cstring>

namespace platform
{
namespace
{

bool StartsWith(const char* p, const char* prefix, bool ignoreCase)
{
    for (; *prefix != '\0'; ++p, ++prefix)
    {
        const auto a = static_cast<unsigned char>(*p);
        const auto b = static_cast<unsigned char>(*prefix);
        if (a == '\0')
            return false;
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        const bool same = ignoreCase ? lower(a) == lower(b) : a == b;
        if (!same)
            return false;
    }
    return true;
}

// Past the first `end` at or after p; at the terminating NUL when there is none.
const char* SkipPast(const char* p, const char* end)
{
    const char* found = std::strstr(p, end);
    return found ? found + std::strlen(end) : p + std::strlen(p);
}

// What TinyXML takes as the first character of an element name: a letter, '_', or any byte
// from 127 up (part of a multi-byte character).
bool IsNameStart(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 127;
}

constexpr std::size_t kParsePadding = 8;

bool Refuse(TiXmlDocument& doc, std::string& error, std::string reason)
{
    doc.Clear();
    error = std::move(reason);
    return false;
}

} // namespace

int XmlNestingDepth(const char* text, int limit)
{
    int depth = 0;
    int deepest = 0;
    const char* p = text;
    while (p != nullptr && *p != '\0')
    {
        if (*p != '<')
        {
            const char* next = std::strchr(p, '<');
            p = next ? next : p + std::strlen(p);
            continue;
        }
        if (StartsWith(p, "<?xml", true))
            p = SkipPast(p, ">");
        else if (StartsWith(p, "<!--", false))
            p = SkipPast(p + 4, "-->");
        else if (StartsWith(p, "<![CDATA[", false))
            p = SkipPast(p + 9, "]]>");
        else if (p[1] == '/')
        {
            depth = depth > 0 ? depth - 1 : 0;
            p = SkipPast(p, ">");
        }
        else if (IsNameStart(p[1]))
        {
            // The start tag runs to its '>' outside quoted attribute values.
            char quote = '\0';
            char last = '\0';
            for (++p; *p != '\0'; last = *p++)
            {
                if (quote != '\0')
                {
                    if (*p == quote)
                        quote = '\0';
                }
                else if (*p == '"' || *p == '\'')
                    quote = *p;
                else if (*p == '>')
                    break;
            }
            if (*p == '\0' || last != '/')
            {
                // A tag cut short still opens its element before TinyXML gives up.
                if (++depth > deepest)
                    deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
            if (*p != '\0')
                ++p;
        }
        else
            p = SkipPast(p, ">"); // "<!...>" and any other markup TinyXML keeps as unknown
    }
    return deepest;
}

bool ParseXmlText(TiXmlDocument& doc, const char* text, TiXmlEncoding encoding, std::string& error)
{
    doc.Clear();
    doc.ClearError();
    if (text == nullptr)
        return Refuse(doc, error, "no XML text");
    if (XmlNestingDepth(text) > kMaxXmlDepth)
        return Refuse(doc, error, "XML nested deeper than " + std::to_string(kMaxXmlDepth) + " elements");
    // TinyXML copies a multi-byte character whole, so a text ending inside one lets it step up to
    // three bytes past the terminator: those bytes are ours and zero.
    std::string padded(text);
    padded.append(kParsePadding, '\0');
    doc.Parse(padded.c_str(), nullptr, encoding);
    if (doc.Error())
    {
        std::string reason = std::string("XML does not parse: ") + (doc.ErrorDesc() ? doc.ErrorDesc() : "") +
                             " (line " + std::to_string(doc.ErrorRow()) + ")";
        return Refuse(doc, error, std::move(reason));
    }
    return true;
}

bool LoadXmlFile(TiXmlDocument& doc, const std::string& path, TiXmlEncoding encoding, std::string& error)
{
    std::string bytes;
    if (!ReadFileCapped(path, bytes, kMaxXmlFileBytes))
    {
        const int code = errno;
        doc.Clear();
        doc.ClearError();
        return Refuse(doc, error, "cannot read " + path + ": " + std::strerror(code));
    }
    // Line ends as TinyXML's file loading gives them: "\r\n" and a lone "\r" become "\n".
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\r')
        {
            text.push_back('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        }
        else
            text.push_back(bytes[i]);
    }
    if (!ParseXmlText(doc, text.c_str(), encoding, error))
    {
        error = path + ": " + error;
        return false;
    }
    doc.SetValue(path.c_str());
    return true;
}

} // namespace platform
