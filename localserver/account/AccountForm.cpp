// Strict form parsing for the account service.
#include "localserver/account/AccountForm.h"

#include "platform/UrlEscapes.h"

#include <algorithm>
#include <cstdint>

namespace localserver
{
namespace
{

// The bytes `text` stands for; nothing for a broken escape, or (when `clean`) for bytes that are
// not UTF-8 free of control characters.
std::optional<std::string> Decode(std::string_view text, bool clean = true)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '+')
            out.push_back(' ');
        else if (c == '%')
        {
            // Both digits must lie inside the text: "%4" at the end has i + 2 equal to the size
            // and is refused, while "%41" just fits.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = platform::HexDigitValue(text[i + 1]);
            const int low = platform::HexDigitValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "%E4" gives 14 * 16 + 4 = 228, one raw byte. A multi-byte character arrives as
            // several such escapes.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        }
        else
            out.push_back(c);
    }
    // Judged only after all escapes are decoded, so that "%0A" counts as a line break and a
    // character split over escapes is seen whole.
    if (clean && !IsCleanUtf8(out))
        return std::nullopt;
    return out;
}

} // namespace

bool IsCleanUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
        {
            if (c < 0x20 || c == 0x7F)
                return false;
            ++i;
            continue;
        }
        // The lead byte tells how many continuation bytes follow and gives the top bits of the
        // code point.
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if ((c & 0xE0) == 0xC0)
            extra = 1, code = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, code = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, code = c & 0x07;
        else
            return false;
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D. The finished
            // code is range-checked below, which also refuses U+0080 to U+009F, so C2 85 fails
            // although it is well formed.
            code = (code << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point.
        if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || (code >= 0x80 && code < 0xA0))
            return false;
        i += extra + 1;
    }
    return true;
}

std::optional<CAccountForm> CAccountForm::Parse(std::string_view body, std::string_view checkedElsewhere)
{
    if (body.size() > kMaxFormBytes)
        return std::nullopt;
    CAccountForm form;
    // Without this the loop would see one empty pair without '=' and refuse an empty body.
    if (body.empty())
        return form;
    std::size_t start = 0;
    // The bound is inclusive, so "a=1&" leaves an empty last pair, which is refused. After the
    // final pair start is size + 1 and the loop ends.
    while (start <= body.size())
    {
        const std::size_t amp = std::min(body.find('&', start), body.size());
        const std::string_view pair = body.substr(start, amp - start);
        // Only the first '=' splits: "a=b=c" has the value "b=c".
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return std::nullopt;
        // The name is decoded first because it decides whether the value's bytes are checked.
        auto name = Decode(pair.substr(0, eq));
        auto value = Decode(pair.substr(eq + 1), !name || checkedElsewhere.empty() || *name != checkedElsewhere);
        // Names are compared decoded, so "a" and "%61" count as a repeat.
        if (!name || !value || name->empty() || form.Find(*name) || form.m_pairs.size() >= kMaxFormPairs)
            return std::nullopt;
        form.m_pairs.emplace_back(std::move(*name), std::move(*value));
        start = amp + 1;
    }
    return form;
}

// The pointer leads into m_pairs and is good only as long as the form lives.
const std::string* CAccountForm::Find(std::string_view name) const
{
    for (const auto& [key, value] : m_pairs)
        if (key == name)
            return &value;
    return nullptr;
}

// An absent field and an empty one look alike here; Find tells them apart.
std::string CAccountForm::Get(std::string_view name) const
{
    const std::string* value = Find(name);
    return value ? *value : std::string();
}

std::optional<int> CAccountForm::GetInt(std::string_view name) const
{
    const std::string* value = Find(name);
    if (!value || value->empty())
        return std::nullopt;
    std::string_view digits = *value;
    const bool negative = digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    // Nine digits reach at most 999999999, which fits a 32-bit int with either sign, so the sum
    // below cannot overflow.
    if (digits.empty() || digits.size() > 9)
        return std::nullopt;
    int number = 0;
    for (const char c : digits)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return negative ? -number : number;
}

std::string FormEscape(std::string_view text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text)
    {
        // A plain char may be negative for bytes from 0x80 up, and the shift below would then
        // index outside kHex.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out.push_back(c);
        else
        {
            // A blank becomes "%20", not '+'; Decode reads both.
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}

} // namespace localserver
