// Formatting of the frame's code-page-936 texts.
#include "frame/FrameText.h"

#include "frame/NameTables.h"

#include <cstdarg>
#include <cstdio>

namespace TXR
{

// Formats in two passes, one to measure and one to print into a string of exactly that length; an
// empty result or a formatting error returns an empty string.
std::string FormatGbk(const char* utf8Format, ...)
{
    const char* format = Gbk(utf8Format);
    va_list args;
    va_start(args, utf8Format);
    // The measuring pass uses up args, so the printing pass needs its own copy.
    va_list again;
    va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int len = std::vsnprintf(nullptr, 0, format, args);
    std::string out(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
    if (len > 0)
        std::vsnprintf(out.data(), out.size() + 1, format, again);
#pragma GCC diagnostic pop
    va_end(again);
    va_end(args);
    return out;
}

} // namespace TXR
