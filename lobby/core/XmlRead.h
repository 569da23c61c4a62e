// Reading the lobby's XML files through the platform's one XML reader, with the lobby's size cap.
#pragma once

#include <cstddef>
#include <string_view>

class TiXmlDocument;

namespace lobby
{

// The largest configuration file the lobby reads.
inline constexpr std::size_t kMaxXmlFileSize = 1u << 20;

// Parses `text` (code page 936 bytes) into `doc`; false, logged with `what`, when it is larger
// than the cap, nested too deeply (never handed to TinyXML) or not XML.
[[nodiscard]] bool ParseXml(std::string_view text, TiXmlDocument& doc, const char* what);

} // namespace lobby
