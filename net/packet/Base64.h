// Base64 encoder used for proxy authentication.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Base64 coder (RFC 4648 section 4 alphabet, '=' padding, no line breaks).
class CBase64CodingChar
{
public:
    CBase64CodingChar();
    virtual ~CBase64CodingChar() = default;
    CBase64CodingChar(const CBase64CodingChar&) = delete;
    CBase64CodingChar& operator=(const CBase64CodingChar&) = delete;

    // Fills the decode table: 0xFF for bytes outside the alphabet, the value for alphabet
    // characters, 0xFE for tab, line feed, carriage return and space.
    void InitDecodeTable();
    [[nodiscard]] std::uint8_t DecodeValue(std::uint8_t c) const { return m_decode[c]; }

    // Encodes `length` bytes of `data` into a new zero-terminated buffer stored in *out, which
    // the caller frees with delete[]. Returns 1, or 0 (with *out null) for bad arguments or a
    // failed allocation.
    [[nodiscard]] int Encode(const char* data, char** out, int length);

    // The same encoding as a string.
    [[nodiscard]] static std::string Encode(std::string_view data);

private:
    std::uint8_t m_decode[256];
};
