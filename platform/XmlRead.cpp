// The nesting scan and the bounded XML readers.
#include "platform/XmlRead.h"

#include "platform/FileIo.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace platform
{
namespace
{

// The byte tests and case folding TinyXML uses, through the same C library calls so that they
// agree under any locale.
bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\n' || c == '\r';
}

bool IsNameStart(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 127 || std::isalpha(u) != 0 || c == '_';
}

bool IsNamePart(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 127 || std::isalnum(u) != 0 || c == '_' || c == '-' || c == '.' || c == ':';
}

bool StartsWith(const char* p, const char* prefix, bool ignoreCase)
{
    for (; *prefix != '\0'; ++p, ++prefix)
    {
        const auto a = static_cast<unsigned char>(*p);
        const auto b = static_cast<unsigned char>(*prefix);
        if (a == '\0')
            return false;
        const bool same = ignoreCase ? std::tolower(a) == std::tolower(b) : a == b;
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

// Bytes TinyXML takes as one character in UTF-8 from its lead byte.
int Utf8Length(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0xC2 && u <= 0xDF)
        return 2;
    if (u >= 0xE0 && u <= 0xEF)
        return 3;
    if (u >= 0xF0 && u <= 0xF4)
        return 4;
    return 1;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads the text of `text` (up to its first NUL) the way TinyXML's parser walks it, without
// building anything and without recursion, and keeps the deepest element nesting reached. It
// follows the parser's own steps: where TinyXML stops with an error the scan stops too, and an
// element counts from the moment TinyXML creates it, before its tag has been read. The places
// where the two must agree are those where TinyXML steps over more than one byte at a time:
// quoted values and the text between tags go by character (a numeric character reference
// "&#...;" or, in UTF-8, a multi-byte character may run over a quote, a '>' or a '<'), and an XML
// declaration reads its version, encoding and standalone values as quoted values.
class DepthScan
{
public:
    DepthScan(const char* text, TiXmlEncoding encoding, int limit, int attributeLimit)
        : m_text(text), m_limit(limit), m_attributeLimit(attributeLimit), m_utf8(encoding == TIXML_ENCODING_UTF8),
          m_undecided(encoding == TIXML_ENCODING_UNKNOWN)
    {
    }

    XmlShape Run()
    {
        if (m_text == nullptr)
            return {};
        if (m_undecided && StartsWith(m_text, "\xEF\xBB\xBF", false))
        {
            m_utf8 = true;
            m_undecided = false;
        }
        ReadDocument();
        return {m_deepest, m_mostAttributes};
    }

private:
    enum class Node
    {
        Declaration,
        Comment,
        CData,
        Unknown,
        Element,
    };

    // TinyXML's white space skip; in UTF-8 it also passes byte order marks and the two
    // non-characters U+FFFE and U+FFFF.
    const char* SkipSpace(const char* p) const
    {
        while (*p != '\0')
        {
            if (m_utf8 && static_cast<unsigned char>(p[0]) == 0xEF &&
                ((static_cast<unsigned char>(p[1]) == 0xBB && static_cast<unsigned char>(p[2]) == 0xBF) ||
                 (static_cast<unsigned char>(p[1]) == 0xBF &&
                  (static_cast<unsigned char>(p[2]) == 0xBE || static_cast<unsigned char>(p[2]) == 0xBF))))
                p += 3;
            else if (IsSpace(*p))
                ++p;
            else
                break;
        }
        return p;
    }

    // One character of a quoted value or of text, as TinyXML reads it: past it, at the
    // terminating NUL when a multi-byte character runs into it, or null for a character
    // reference TinyXML refuses (which ends its parse). `decoded` gets the character's byte
    // outside UTF-8, when asked for.
    const char* Step(const char* p, std::string* decoded) const
    {
        if (m_utf8)
        {
            const int length = Utf8Length(*p);
            if (length > 1)
            {
                for (int i = 1; i < length; ++i)
                    if (p[i] == '\0')
                        return p + i;
                return p + length;
            }
        }
        if (*p != '&')
        {
            if (decoded)
                decoded->push_back(*p);
            return p + 1;
        }
        if (p[1] == '#' && p[2] != '\0')
        {
            // "&#x" hex digits ";" or "&#" decimal digits ";": the digits are read backwards from
            // the first ';' to the nearest 'x' or '#', so anything between may hide there.
            const bool hex = p[2] == 'x';
            if (hex && p[3] == '\0')
                return nullptr;
            const char* semicolon = std::strchr(p + (hex ? 3 : 2), ';');
            if (semicolon == nullptr)
                return nullptr;
            unsigned long value = 0;
            unsigned long scale = 1;
            for (const char* q = semicolon - 1; *q != (hex ? 'x' : '#'); --q)
            {
                if (hex ? !IsHexDigit(*q) : !(*q >= '0' && *q <= '9'))
                    return nullptr;
                const unsigned long digit = *q <= '9' ? *q - '0' : (*q | 0x20) - 'a' + 10;
                value += scale * digit;
                scale *= hex ? 16 : 10;
            }
            if (decoded)
                decoded->push_back(static_cast<char>(value));
            return semicolon + 1;
        }
        static const struct
        {
            const char* name;
            char value;
        } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& entity : kEntities)
            if (StartsWith(p, entity.name, false))
            {
                if (decoded)
                    decoded->push_back(entity.value);
                return p + std::strlen(entity.name);
            }
        return p + 1; // a lone '&' is dropped from the value
    }

    // An element or attribute name; null when p does not start one.
    static const char* ReadName(const char* p)
    {
        if (!IsNameStart(*p))
            return nullptr;
        while (IsNamePart(*p))
            ++p;
        return p;
    }

    // An attribute "name = value"; past it, or null where TinyXML refuses it or reaches the end.
    const char* ReadAttribute(const char* p, std::string* decoded) const
    {
        p = ReadName(SkipSpace(p));
        if (p == nullptr || *p == '\0')
            return nullptr;
        p = SkipSpace(p);
        if (*p != '=')
            return nullptr;
        p = SkipSpace(p + 1);
        if (*p == '\0')
            return nullptr;
        if (*p == '"' || *p == '\'')
        {
            const char quote = *p++;
            while (p != nullptr && *p != '\0' && *p != quote)
                p = Step(p, decoded);
            if (p == nullptr || *p == '\0' || p[1] == '\0')
                return nullptr;
            return p + 1;
        }
        for (; *p != '\0' && !IsSpace(*p) && *p != '/' && *p != '>'; ++p)
        {
            if (*p == '"' || *p == '\'')
                return nullptr;
            if (decoded)
                decoded->push_back(*p);
        }
        return p;
    }

    // "<?xml ... >": its values are read as quoted values; past its '>', or null.
    const char* ReadDeclaration(const char* p, std::string* encoding) const
    {
        p += 5;
        while (*p != '\0')
        {
            if (*p == '>')
                return p + 1;
            p = SkipSpace(p);
            const bool isEncoding = StartsWith(p, "encoding", true);
            if (isEncoding || StartsWith(p, "version", true) || StartsWith(p, "standalone", true))
            {
                // The last encoding value counts.
                std::string* value = isEncoding ? encoding : nullptr;
                if (value)
                    value->clear();
                p = ReadAttribute(p, value);
                if (p == nullptr)
                    return nullptr;
            }
            else
                while (*p != '\0' && *p != '>' && !IsSpace(*p))
                    ++p;
        }
        return nullptr;
    }

    static Node Identify(const char* p)
    {
        if (StartsWith(p, "<?xml", true))
            return Node::Declaration;
        if (StartsWith(p, "<!--", false))
            return Node::Comment;
        if (StartsWith(p, "<![CDATA[", false))
            return Node::CData;
        if (p[1] != '!' && IsNameStart(p[1]))
            return Node::Element;
        return Node::Unknown;
    }

    // A node that holds no elements; past it, or null where TinyXML stops.
    const char* ReadLeaf(Node node, const char* p, std::string* encoding) const
    {
        switch (node)
        {
        case Node::Declaration:
            return ReadDeclaration(p, encoding);
        case Node::Comment:
            return SkipPast(p + 4, "-->");
        case Node::CData:
        {
            p = SkipPast(p + 9, "]]>");
            return *p != '\0' ? p : nullptr;
        }
        case Node::Unknown:
        case Node::Element:
            break;
        }
        return SkipPast(p + 1, ">");
    }

    // The text between tags: up to the next '<' that TinyXML sees, or null.
    const char* ReadText(const char* p) const
    {
        while (p != nullptr && *p != '\0' && *p != '<')
            p = IsSpace(*p) ? p + 1 : Step(p, nullptr);
        if (p == nullptr || *p == '\0' || p[1] == '\0')
            return nullptr;
        return p;
    }

    // Reads the start tag of the element whose '<' is at p, which TinyXML has created: past the
    // tag, or null where TinyXML stops or the nesting or the attributes pass their limit. An
    // element with content stays open (its name on m_names).
    const char* OpenElement(const char* p)
    {
        if (static_cast<int>(m_names.size()) + 1 > m_deepest)
            m_deepest = static_cast<int>(m_names.size()) + 1;
        if (m_deepest > m_limit)
            return nullptr;
        p = SkipSpace(p + 1);
        const char* nameEnd = ReadName(p);
        if (nameEnd == nullptr || *nameEnd == '\0')
            return nullptr;
        const std::pair<const char*, std::size_t> name(p, static_cast<std::size_t>(nameEnd - p));
        p = nameEnd;
        for (int attributes = 0;; ++attributes)
        {
            if (attributes > m_mostAttributes)
                m_mostAttributes = attributes;
            if (m_mostAttributes > m_attributeLimit)
                return nullptr;
            p = SkipSpace(p);
            if (*p == '\0')
                return nullptr;
            if (*p == '/')
                return p[1] == '>' ? p + 2 : nullptr;
            if (*p == '>')
            {
                m_names.push_back(name);
                return p + 1;
            }
            p = ReadAttribute(p, nullptr);
            if (p == nullptr || *p == '\0')
                return nullptr;
        }
    }

    // The content of the open elements and everything after them, until TinyXML would stop.
    void ReadDocument()
    {
        const char* p = SkipSpace(m_text);
        while (*p != '\0')
        {
            if (m_names.empty())
            {
                // Between the top-level nodes only markup may stand.
                if (*p != '<')
                    return;
            }
            else if (*p != '<')
            {
                p = ReadText(p);
                if (p == nullptr)
                    return;
                p = SkipSpace(p);
                continue;
            }
            else if (p[1] == '/')
            {
                // The end tag must name the innermost open element.
                const auto& [name, length] = m_names.back();
                if (std::strncmp(p + 2, name, length) != 0)
                    return;
                p = SkipSpace(p + 2 + length);
                if (*p != '>')
                    return;
                m_names.pop_back();
                p = SkipSpace(p + 1);
                continue;
            }
            const Node node = Identify(p);
            if (node == Node::Element)
            {
                p = OpenElement(p);
                if (p == nullptr)
                    return;
            }
            else
            {
                // Only a top-level declaration of a document without a known encoding sets one.
                const bool setsEncoding = node == Node::Declaration && m_undecided && m_names.empty();
                std::string encoding;
                p = ReadLeaf(node, p, setsEncoding ? &encoding : nullptr);
                if (setsEncoding)
                {
                    encoding.resize(std::strlen(encoding.c_str()));
                    m_utf8 = encoding.empty() || StartsWith(encoding.c_str(), "UTF-8", true) ||
                             StartsWith(encoding.c_str(), "UTF8", true);
                    m_undecided = false;
                }
                if (p == nullptr)
                    return;
            }
            p = SkipSpace(p);
        }
    }

    const char* m_text;                                        // the text scanned
    int m_limit;                                               // the scan stops past this depth
    int m_attributeLimit;                                      // ... or past this many attributes
    bool m_utf8;                                               // characters are read as UTF-8
    bool m_undecided;                                          // a declaration may still set the encoding
    int m_deepest = 0;                                         // the deepest nesting reached
    int m_mostAttributes = 0;                                  // the most attributes of one element
    std::vector<std::pair<const char*, std::size_t>> m_names;  // names of the open elements
};

constexpr std::size_t kParsePadding = 8;

bool Refuse(TiXmlDocument& doc, std::string& error, std::string reason)
{
    doc.Clear();
    error = std::move(reason);
    return false;
}

} // namespace

int XmlNestingDepth(const char* text, TiXmlEncoding encoding, int limit)
{
    return DepthScan(text, encoding, limit, std::numeric_limits<int>::max()).Run().depth;
}

XmlShape XmlScanShape(const char* text, TiXmlEncoding encoding, int depthLimit, int attributeLimit)
{
    return DepthScan(text, encoding, depthLimit, attributeLimit).Run();
}

bool ParseXmlText(TiXmlDocument& doc, const char* text, TiXmlEncoding encoding, std::string& error)
{
    doc.Clear();
    doc.ClearError();
    if (text == nullptr)
        return Refuse(doc, error, "no XML text");
    const XmlShape shape = XmlScanShape(text, encoding);
    if (shape.depth > kMaxXmlDepth)
        return Refuse(doc, error, "XML nested deeper than " + std::to_string(kMaxXmlDepth) + " elements");
    if (shape.attributes > kMaxXmlAttributes)
        return Refuse(doc, error,
                      "XML element with more than " + std::to_string(kMaxXmlAttributes) + " attributes");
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
