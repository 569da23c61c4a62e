// Reading the diploma record.
#include "frame/match/DiplomaRecord.h"

#include "platform/ByteReader.h"
#include "platform/Text.h"

#include <cstdio>
#include <string_view>

namespace TXR
{

namespace
{

// The text ends at its first NUL, or at the end of the bytes if there is none, and is then cut to
// max. The four spaces come on top of max.
std::string Indented(std::span<const std::uint8_t> bytes, std::size_t max)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    text = text.substr(0, text.find('\0'));
    return "    " + std::string(platform::GbkCut(text, max));
}

} // namespace

// 2012020509 gives year 2012, month 2 and day 5, and the text "2012-02-5": the day is not padded.
// Each out pointer may be null.
std::string DiplomaDate(DWORD value, int* year, int* month, int* day)
{
    // yyyymmddhh: the hour is the last two digits.
    const int y = static_cast<int>(value / 1000000u);
    const int m = static_cast<int>(value / 10000u % 100u);
    const int d = static_cast<int>(value / 100u % 100u);
    if (year)
        *year = y;
    if (month)
        *month = m;
    if (day)
        *day = d;
    char text[40];
    std::snprintf(text, sizeof text, m >= 10 ? "%d-%d-%d" : "%d-0%d-%d", y, m, d);
    return text;
}

std::optional<DiplomaContent> ReadDiploma(const void* data, std::size_t size)
{
    platform::ByteReader in(data, size < kDiplomaRecordMax ? size : kDiplomaRecordMax);
    DiplomaContent out;
    DWORD date = 0;
    BYTE length = 0;
    std::span<const std::uint8_t> content;
    BYTE prizes = 0;
    // The reads run in record order and stop at the first that fails. The prize count is read for
    // each kind, so a certificate without that byte is refused too.
    if (!in.ReadU16LE(out.kind) || !in.Skip(2) || !in.ReadU32LE(date) || !in.Skip(4) || !in.ReadU8(length) ||
        !in.ReadSpan(content, length) || !in.ReadU8(prizes))
        return std::nullopt;
    out.date = DiplomaDate(date, &out.year, &out.month, &out.day);
    out.content = Indented(content, kDiplomaContentMax);
    if (out.kind != static_cast<WORD>(DiplomaKind::Award))
        return out;
    // A prize of length 0 still adds an entry, made of the four spaces alone.
    for (BYTE k = 0; k < prizes; ++k)
    {
        BYTE m = 0;
        std::span<const std::uint8_t> prize;
        if (!in.ReadU8(m) || !in.ReadSpan(prize, m))
        {
            out.complete = false;
            break;
        }
        out.prizes.push_back(Indented(prize, kDiplomaPrizeMax));
    }
    return out;
}

} // namespace TXR
