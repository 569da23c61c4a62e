// Reading "<program>.version" files.
#include "platform/ProgramVersion.h"

#include "platform/FileIo.h"
#include "platform/Log.h"

namespace platform
{

namespace
{

// Turns the small text file beside a program into one 32-bit number. ReadProgramVersion fetches
// the text under a size cap and hands it to ParseProgramVersion, which walks it once from left to
// right and refuses anything left over. The reader reports failure as 0, so a file holding
// "0,0,0,0" gives the same result as no file.
constexpr std::size_t kMaxVersionFileSize = 64;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::optional<std::uint32_t> ParseProgramVersion(std::string_view text)
{
    std::uint32_t packed = 0;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i)
    {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        std::uint32_t number = 0;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        {
            number = number * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            // Tested after every digit, so number stays far below overflow. "256" fails by value,
            // "0255" by its fourth digit.
            if (++digits > 3 || number > 255)
                return std::nullopt;
            ++pos;
        }
        if (digits == 0)
            return std::nullopt;
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        if (i < 3)
        {
            if (pos >= text.size() || text[pos] != ',')
                return std::nullopt;
            ++pos;
        }
        // The first number lands in the lowest byte: "1,2,3,4" gives 0x04030201.
        packed |= number << (8 * i);
    }
    if (pos != text.size())
        return std::nullopt;
    return packed;
}

std::uint32_t ReadProgramVersion(const std::string& programPath)
{
    if (programPath.empty())
        return 0;
    const std::string path = programPath + ".version";
    std::string text;
    if (!ReadFileCapped(path, text, kMaxVersionFileSize))
        return 0;
    if (const auto version = ParseProgramVersion(text))
        return *version;
    LAND_LOG(LogLevel::Warning, "platform", "version file %s is not \"a,b,c,d\"", path.c_str());
    return 0;
}

} // namespace platform
