// Reading the lobby's XML files: a size cap and a nesting bound checked before TinyXML parses,
// so a hostile file can neither exhaust memory nor the stack.
#pragma once

#include "platform/XmlRead.h"

#include <cstddef>
#include <string>
#include <string_view>

class TiXmlDocument;

namespace lobby
{

inline constexpr std::size_t kMaxXmlFileSize = 1u << 20;
inline constexpr int kMaxXmlDepth = platform::kMaxXmlDepth;

// True when no element of `text` is nested deeper than `maxDepth` levels (comments, CDATA,
// declarations and quoted attribute values are skipped as the parser skips them).
[[nodiscard]] bool XmlDepthWithin(std::string_view text, int maxDepth);

// Parses `text` (code page 936 bytes) into `doc`; false, logged with `what`, when it is
// nested too deeply, larger than the cap, or not XML.
[[nodiscard]] bool ParseXml(std::string_view text, TiXmlDocument& doc, const char* what);
// Reads and parses the file at `path`; false when it is missing (not logged) or refused.
[[nodiscard]] bool LoadXmlFile(const std::string& path, TiXmlDocument& doc);

} // namespace lobby
