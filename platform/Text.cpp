// Code page 936 conversions over iconv.
#include "platform/Text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace platform
{
namespace
{

// Converts text between GBK, UTF-8 and UTF-16 through iconv, and measures, checks and escapes text
// byte by byte. The six public conversions each pick a Pair and pass raw bytes to Convert, which
// does the looping, the strict or lossy handling and the replacements. UTF-16 travels through it
// as little-endian bytes, packed by FromU16 and unpacked by ToU16. The iconv handles are the only
// state kept between calls, one set per thread.
constexpr const char* kGbk = "CP936"; // GBK plus the single byte 0x80 for the euro sign
constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kUtf16 = "UTF-16LE"; // no byte-order mark; char16_t is little-endian here

// Indexes kFrom, kTo and the handle array alike, so a new pair needs an entry at the same position
// in both tables, ahead of PairCount.
enum Pair
{
    GbkUtf8,
    Utf8Gbk,
    GbkUtf16,
    Utf16Gbk,
    Utf8Utf16,
    Utf16Utf8,
    PairCount,
};

constexpr const char* kFrom[PairCount] = {kGbk, kUtf8, kGbk, kUtf16, kUtf8, kUtf16};
constexpr const char* kTo[PairCount] = {kUtf8, kGbk, kUtf16, kGbk, kUtf16, kUtf8};

// iconv handles are not thread-safe; each thread keeps its own, opened on first use.
struct Converters
{
    iconv_t cd[PairCount];
    Converters()
    {
        for (auto& c : cd)
            c = reinterpret_cast<iconv_t>(-1);
    }
    ~Converters()
    {
        for (auto c : cd)
            if (c != reinterpret_cast<iconv_t>(-1))
                iconv_close(c);
    }
    // Opens the handle on first use; iconv_open takes the target before the source. A failed open
    // leaves the slot at -1, so the caller must check the result, and the next call tries again.
    iconv_t Get(Pair p)
    {
        if (cd[p] == reinterpret_cast<iconv_t>(-1))
            cd[p] = iconv_open(kTo[p], kFrom[p]);
        return cd[p];
    }
};

// Must name the same encoding as the "from" side of the Pair, since it decides how far SkipLength
// steps.
enum class Source
{
    Gbk,
    Utf8,
    Utf16,
};

// Bytes to step over at a spot the converter refused: one whole character when it is well
// formed (it just has no counterpart in the target), else one code unit.
std::size_t SkipLength(Source source, const unsigned char* p, std::size_t left)
{
    switch (source)
    {
    case Source::Gbk:
        // After a refused lead byte, the byte behind it is tried again as the start of a
        // character.
        return 1;
    case Source::Utf8:
    {
        // The second test also gives 3 for 0xF5 and above; the check below turns those into 1.
        const std::size_t n = p[0] >= 0xF0 && p[0] <= 0xF4  ? 4
                              : p[0] >= 0xE0                ? 3
                              : p[0] >= 0xC2 && p[0] < 0xE0 ? 2
                                                            : 1;
        if (n > left || p[0] >= 0xF5)
            return 1;
        for (std::size_t i = 1; i < n; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return 1;
        return n;
    }
    case Source::Utf16:
    {
        if (left < 2)
            return left;
        // Bytes 3D D8 00 DE give 0xD83D and 0xDE00, a surrogate pair: 4 bytes, so one replacement
        // and not two.
        const unsigned first = p[0] | (p[1] << 8);
        if (first >= 0xD800 && first < 0xDC00 && left >= 4)
        {
            const unsigned second = p[2] | (p[3] << 8);
            if (second >= 0xDC00 && second < 0xE000)
                return 4;
        }
        return 2;
    }
    }
    return 1;
}

// Converts `size` bytes; the replacement is written in the target encoding for each bad spot.
std::optional<std::string> Convert(Pair pair, const char* data, std::size_t size, Conversion mode,
                                   std::string_view replacement, Source source)
{
    thread_local Converters converters;
    iconv_t cd = converters.Get(pair);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // The handle is reused, and an earlier call may have returned in the middle of a text.
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // reset the shift state
    std::string out;
    out.resize(size * 4 + 16);
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    std::size_t used = 0;
    while (inLeft > 0)
    {
        // Taken anew each round, because a resize may have moved the buffer.
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        const std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        // Counts on failure too: iconv has already written the good text before the bad spot and
        // moved `in` up to it.
        used = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1))
        {
            // Characters with no exact counterpart count as errors in strict mode.
            if (r > 0 && mode == Conversion::Strict)
                return std::nullopt;
            break;
        }
        if (errno == E2BIG)
        {
            // `in` stands at the first unconverted character, so the next round carries on without
            // repeating output.
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ (bad or unmappable input) or EINVAL (incomplete input at the end).
        if (mode == Conversion::Strict)
            return std::nullopt;
        // Drops the unused tail so that the replacement follows the converted text directly; room
        // for the remaining input is added again below.
        out.resize(used);
        out.append(replacement);
        used = out.size();
        out.resize(used + inLeft * 4 + 16);
        const std::size_t skip =
            std::min(inLeft, SkipLength(source, reinterpret_cast<const unsigned char*>(in), inLeft));
        in += skip;
        // The skip is at least 1 while input is left, so the loop always ends.
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    used = out.size() - dstLeft;
    out.resize(used);
    return out;
}

const std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
// The bytes of U+FFFD in little-endian order, since Convert appends the replacement without
// converting it.
const std::string_view kReplacementUtf16("\xFD\xFF", 2);
const std::string_view kReplacementGbk = "?";

std::u16string ToU16(const std::string& bytes)
{
    std::u16string s(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return s;
}

std::string FromU16(std::u16string_view s)
{
    std::string bytes(s.size() * 2, '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(s[i] >> 8);
    }
    return bytes;
}

} // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk, Conversion mode)
{
    return Convert(GbkUtf8, gbk.data(), gbk.size(), mode, kReplacementUtf8, Source::Gbk);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8, Conversion mode)
{
    return Convert(Utf8Gbk, utf8.data(), utf8.size(), mode, kReplacementGbk, Source::Utf8);
}

std::optional<std::u16string> GbkToUtf16(std::string_view gbk, Conversion mode)
{
    auto bytes = Convert(GbkUtf16, gbk.data(), gbk.size(), mode, kReplacementUtf16, Source::Gbk);
    if (!bytes)
        return std::nullopt;
    return ToU16(*bytes);
}

std::optional<std::string> Utf16ToGbk(std::u16string_view utf16, Conversion mode)
{
    const std::string bytes = FromU16(utf16);
    return Convert(Utf16Gbk, bytes.data(), bytes.size(), mode, kReplacementGbk, Source::Utf16);
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8, Conversion mode)
{
    auto bytes = Convert(Utf8Utf16, utf8.data(), utf8.size(), mode, kReplacementUtf16, Source::Utf8);
    if (!bytes)
        return std::nullopt;
    return ToU16(*bytes);
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16, Conversion mode)
{
    const std::string bytes = FromU16(utf16);
    return Convert(Utf16Utf8, bytes.data(), bytes.size(), mode, kReplacementUtf8, Source::Utf16);
}

// Walks from the start because a trail byte can also look like a lead byte, so a boundary cannot
// be found from the cut point. For 41 81 40 and a limit of 2, the pair would end at 3, so the
// result is 1.
std::size_t GbkCutLength(std::string_view gbk, std::size_t maxBytes)
{
    std::size_t i = 0;
    while (i < gbk.size())
    {
        const bool pair = IsGbkLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size();
        const std::size_t width = pair ? 2 : 1;
        if (i + width > maxBytes)
            break;
        i += width;
    }
    return i;
}

// Steps by the same widths as GbkCutLength, without checking trail bytes: 81 40 41 81 counts as 3,
// the last lead byte standing alone.
std::size_t GbkCharCount(std::string_view gbk)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < gbk.size(); ++count)
        i += IsGbkLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
    return count;
}

bool IsValidGbk(std::string_view gbk)
{
    for (std::size_t i = 0; i < gbk.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c <= 0x80)
            continue; // ASCII, or the euro sign of code page 936
        if (!IsGbkLeadByte(c) || i + 1 >= gbk.size() ||
            !IsGbkTrailByte(static_cast<unsigned char>(gbk[i + 1])))
            return false;
        // Steps over the trail byte; the loop header steps over the lead.
        ++i;
    }
    // Well-formed pairs may still be unassigned: let the converter have the last word.
    return GbkToUtf8(gbk).has_value();
}

// Working by byte cannot split a GBK character: trail bytes start at 0x40, above '<' (0x3C) and
// '>' (0x3E).
std::string EscapeAngles(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
    {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

} // namespace platform
