// Text and version functions of the lobby.
#include "lobby/core/LobbyText.h"

#include "platform/ProgramVersion.h"
#include "platform/Text.h"

#include <cstdio>

namespace lobby
{

// Converts texts between UTF-8 and GBK, encodes them for web forms, and reads and prints numbers
// and versions. The two conversions are lossy and give an empty string when the platform yields no
// result. FormEncode goes through AppendFormEncoded, which feeds pieces to FormEncodeInto, and
// that looks up each byte in a table. The encoder sees bytes and not characters, so the text must
// already be in the code page the receiver expects.
std::string Utf8ToGbk(std::string_view utf8)
{
    return platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or(std::string());
}

std::string GbkToUtf8(std::string_view gbk)
{
    // ASCII is the same in both; most texts (tokens, keys, numbers) are.
    bool ascii = true;
    // One byte of 0x80 or above is enough to send the whole text through the converter.
    for (const char c : gbk)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return std::string(gbk);
    return platform::GbkToUtf8(gbk, platform::Conversion::Lossy).value_or(std::string());
}

namespace
{

// 0: copied; 1: '+'; 2: "%XX".
struct FormClasses
{
    // The table is filled at compile time. Only ASCII letters and digits are copied; '-', '.' and
    // '_' are escaped too, so '-' becomes "%2D". Tab to carriage return turn into '+' just like a
    // space.
    constexpr FormClasses() : kind{}
    {
        for (int b = 0; b < 256; ++b)
        {
            const bool alnum = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
            const bool blank = b == ' ' || (b >= '\t' && b <= '\r');
            kind[b] = alnum ? 0 : blank ? 1 : 2;
        }
    }
    unsigned char kind[256];
};
constexpr FormClasses kForm;

// Encodes `text` into `out`, which has room for three bytes per input byte; returns the end.
char* FormEncodeInto(char* out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text)
    {
        // A plain char may be negative, which would index before the table and spoil the shift
        // below.
        const auto b = static_cast<unsigned char>(c);
        const unsigned char kind = kForm.kind[b];
        if (kind == 0)
        {
            *out++ = c;
        }
        else if (kind == 1)
        {
            *out++ = '+';
        }
        else
        {
            out[0] = '%';
            out[1] = kHex[b >> 4];
            out[2] = kHex[b & 0x0F];
            out += 3;
        }
    }
    return out;
}

} // namespace

void AppendFormEncoded(std::string& out, std::string_view text)
{
    // One pass through a stack buffer, a piece at a time.
    constexpr std::size_t kPiece = 256;
    // Sized for the worst case of three bytes out per byte in. A text of 600 bytes goes through as
    // 256, 256 and 88; a cut inside a double-byte character is harmless because bytes are encoded
    // singly. The text must not view into out, as append may move its storage.
    char buffer[kPiece * 3];
    while (!text.empty())
    {
        const std::string_view piece = text.substr(0, kPiece);
        out.append(buffer, static_cast<std::size_t>(FormEncodeInto(buffer, piece) - buffer));
        text.remove_prefix(piece.size());
    }
}

std::string FormEncode(std::string_view text)
{
    std::string out;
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
    // Unsigned arithmetic wraps where int overflow would be undefined: "4294967297" gives 1.
    // Reading stops at the first non-digit, so "12ab" gives 12, and text without digits gives 0.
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

std::string DottedVersionText(std::uint32_t packed)
{
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF,
                  packed >> 24);
    return text;
}

} // namespace lobby
