/*
 * Turns bytes into Base64 text, three input bytes to four characters, and builds the table that
 * maps a character back to its 6-bit value. The string form of Encode does the work; the buffer
 * form checks its arguments, calls it and copies the text out. The constructor fills the table,
 * which encoding never reads.
 */
#include "net/packet/Base64.h"

#include <cstring>
#include <new>

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

CBase64CodingChar::CBase64CodingChar()
{
    InitDecodeTable();
}

void CBase64CodingChar::InitDecodeTable()
{
    // The fill must come first: the loops below set just 68 of the 256 entries.
    std::memset(m_decode, 0xFF, sizeof(m_decode));
    for (int i = 0; i < 64; ++i)
        m_decode[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    for (char c : {'\t', '\n', '\r', ' '})
        m_decode[static_cast<std::uint8_t>(c)] = 0xFE;
}

std::string CBase64CodingChar::Encode(std::string_view data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Without the step through uint8_t, a byte of 0x80 or above would sign-extend where char is
    // signed and spoil the other bits of v.
    const auto byte = [&](std::size_t k)
    { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[k])); };
    for (; i + 3 <= data.size(); i += 3)
    {
        // "abc" gives 0x616263, cut into 24, 22, 9 and 35: "YWJj".
        const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest == 1)
    {
        const std::uint32_t v = byte(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    }
    else if (rest == 2)
    {
        const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

int CBase64CodingChar::Encode(const char* data, char** out, int length)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (length < 0 || (!data && length > 0))
        return 0;
    const std::string text = Encode(std::string_view(data ? data : "", static_cast<std::size_t>(length)));
    char* buffer = new (std::nothrow) char[text.size() + 1];
    if (!buffer)
        return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *out = buffer;
    return 1;
}
