// Reads any bytes as the downloaded magic-face list: the entries handed over hold no more text
// than the input, a refused list names its reason, and a text the XML reader accepts (as the list
// reader calls it) nests no deeper and holds no element with more attributes than its bounds.
#include "lobby/views/DownloadAvata.h"

#include "platform/XmlRead.h"
#include "platform/fuzz/XmlTreeDepth.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int badFaces = 0;
    std::size_t files = 0, bytes = 0;
    std::string error;
    const bool read = lobbyviews::ReadMagicFaceList(
        text,
        [&](const lobbyviews::MagicFaceFile& file)
        {
            ++files;
            for (const char* value : {file.name, file.md5, file.url})
                bytes += value ? std::strlen(value) : 0;
        },
        badFaces, error);
    if (!read && error.empty())
        std::abort();
    if (badFaces < 0 || bytes > size)
        std::abort();

    TiXmlDocument document;
    if (platform::ParseXmlText(document, text.c_str(), TIXML_DEFAULT_ENCODING, error) &&
        (platform::fuzz::XmlTreeDepth(&document) > platform::kMaxXmlDepth ||
         platform::fuzz::XmlMostAttributes(&document) > platform::kMaxXmlAttributes))
        std::abort();
    return 0;
}
