// Text and version functions of the lobby.
#include "lobby/core/LobbyText.h"

#include "platform/ProgramVersion.h"
#include "platform/Text.h"

#include <cstdio>

namespace lobby
{

std::string Utf8ToGbk(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

std::string GbkToUtf8(std::string_view gbk)
{
    return platform::GbkToUtf8(gbk, platform::Conversion::Lossy).value_or(std::string());
}

void AppendFormEncoded(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text)
    {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
        {
            out += c;
        }
        else if (b == ' ' || (b >= '\t' && b <= '\r'))
        {
            out += '+';
        }
        else
        {
            const char hex[3] = {'%', kHex[b >> 4], kHex[b & 0x0F]};
            out.append(hex, 3);
        }
    }
}

std::string FormEncode(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    AppendFormEncoded(out, text);
    return out;
}

int ReadDecimal(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    std::uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10u + static_cast<std::uint32_t>(text[pos++] - '0');
    return static_cast<int>(negative ? 0u - value : value);
}

std::uint32_t FileVersion(const std::string& programPath)
{
    return platform::ReadProgramVersion(programPath);
}

std::string VersionText(std::uint32_t packed)
{
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (packed >> 8) & 0xFF, packed & 0xFF, (packed >> 24) & 0xFF,
                  (packed >> 16) & 0xFF);
    return text;
}

} // namespace lobby
