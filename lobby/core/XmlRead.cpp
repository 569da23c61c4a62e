// The lobby's XML files over platform::ParseXmlText.
#include "lobby/core/XmlRead.h"

#include "platform/Log.h"
#include "platform/XmlRead.h"

#include <string>

namespace lobby
{

// Hands the text to the platform's reader once its size is checked, so an oversized text is
// refused before it is copied. Exactly kMaxXmlFileSize bytes still pass. Both refusals are logged
// here, so callers need only return false.
bool ParseXml(std::string_view text, TiXmlDocument& doc, const char* what)
{
    if (text.size() > kMaxXmlFileSize)
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "%s: %zu bytes, above the %zu-byte limit", what, text.size(),
                 kMaxXmlFileSize);
        return false;
    }
    const std::string copy(text); // the reader takes a zero-terminated text
    std::string error;
    if (!platform::ParseXmlText(doc, copy.c_str(), TIXML_ENCODING_LEGACY, error))
    {
        LAND_LOG(platform::LogLevel::Warning, "lobby", "%s: refused (%s)", what, error.c_str());
        return false;
    }
    return true;
}

} // namespace lobby
