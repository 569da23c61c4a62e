// Reads any bytes as the downloaded magic-face list: the entries handed over hold no more text
// than the input, and a refused list names its reason.
#include "lobby/views/DownloadAvata.h"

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
    return 0;
}
