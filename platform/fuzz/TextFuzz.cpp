// Feeds any bytes to the code page 936 conversions and the boundary cutter.
#include "platform/Text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!platform::GbkToUtf8(bytes, platform::Conversion::Lossy) ||
        !platform::Utf8ToGbk(bytes, platform::Conversion::Lossy) ||
        !platform::GbkToUtf16(bytes, platform::Conversion::Lossy))
        std::abort(); // lossy conversions always give a result
    (void)platform::GbkToUtf8(bytes);
    const std::size_t max = size ? data[0] : 0;
    const std::size_t cut = platform::GbkCutLength(bytes, max);
    if (cut > max || cut > size || platform::GbkCharCount(bytes.substr(0, cut)) > cut)
        std::abort();
    if (platform::IsValidGbk(bytes) && !platform::IsValidGbk(bytes.substr(0, cut)))
        std::abort(); // a cut of valid text never splits a character
    return 0;
}
