// Reading XML documents with TinyXML behind a nesting bound and an attribute bound: every reader
// of XML files and texts goes through here. TinyXML parses an element's children by recursion, so
// a document nested a few thousand levels deep exhausts the stack, and its time grows with the
// square of the depth; it checks each new attribute of an element against all the earlier ones,
// so its time also grows with the square of the attributes on one element. Such documents are
// refused by a quick scan before TinyXML sees them.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <string>

namespace platform
{

// The deepest element nesting a document may have (the root element is depth 1).
inline constexpr int kMaxXmlDepth = 64;
// The most attributes one element may have (our own files hold at most a few dozen).
inline constexpr int kMaxXmlAttributes = 256;
// The largest XML file LoadXmlFile reads.
inline constexpr std::size_t kMaxXmlFileBytes = 16u << 20;

// The deepest element nesting TinyXML would build from `text` (up to its first NUL byte) when
// parsing it with `encoding`, or a number above `limit` as soon as the scan passes it. The scan
// walks the text the way TinyXML's parser does, character by character where TinyXML goes by
// character (quoted values, the values of an XML declaration and the text between tags, where a
// character reference or a UTF-8 character may run over a quote, '>' or '<'), and stops where
// TinyXML stops with an error. Never less than the depth of the tree TinyXML builds, even from a
// text it refuses part way.
[[nodiscard]] int XmlNestingDepth(const char* text, TiXmlEncoding encoding, int limit = kMaxXmlDepth);

// What the scan of XmlNestingDepth finds: the deepest nesting and the most attributes in the start
// tag of one element (counted as TinyXML reads them, also those it then refuses as duplicates).
struct XmlShape
{
    int depth = 0;
    int attributes = 0;
};

// The scan of XmlNestingDepth, which also counts the attributes of each start tag. It stops as
// soon as the depth passes `depthLimit` or one element's attributes pass `attributeLimit`, with
// that number above its limit.
[[nodiscard]] XmlShape XmlScanShape(const char* text, TiXmlEncoding encoding, int depthLimit = kMaxXmlDepth,
                                    int attributeLimit = kMaxXmlAttributes);

// Parses `text` (up to its first NUL byte) into `doc`, emptied first. False with the reason in
// `error` for a text nested deeper than kMaxXmlDepth or with an element of more than
// kMaxXmlAttributes attributes (neither is handed to TinyXML), or one TinyXML refuses; `doc` is
// then empty.
[[nodiscard]] bool ParseXmlText(TiXmlDocument& doc, const char* text, TiXmlEncoding encoding,
                                std::string& error);

// Reads the file at `path` (at most kMaxXmlFileBytes), turns "\r\n" and lone "\r" into "\n" as
// TinyXML's own file loading does, and parses it with ParseXmlText. The document's value is the
// path. False with the reason in `error`; `doc` is then empty.
[[nodiscard]] bool LoadXmlFile(TiXmlDocument& doc, const std::string& path, TiXmlEncoding encoding,
                               std::string& error);

} // namespace platform
