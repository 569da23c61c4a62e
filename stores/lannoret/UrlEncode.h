// Percent-encoding of query values that callers of the URL table build from user data.
#pragma once

#include <string>
#include <string_view>

// Every byte except the unreserved ones (A-Z a-z 0-9 - _ . ~) becomes %XX (upper-case hex);
// code-page-936 bytes are encoded as they are.
[[nodiscard]] inline std::string UrlEncodeQueryValue(std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char c : value)
    {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '_' || b == '.' || b == '~')
        {
            out += c;
        }
        else
        {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}
