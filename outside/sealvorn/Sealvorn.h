// Sealvorn: the text digest the lobby signs web requests with and compares downloads against
// (extern "C" exports). The digest is MD5, written as 32 lower-case hexadecimal characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

extern "C"
{
    // Digest of the zero-terminated `text` into `out` (32 characters and a zero). A null
    // `text` digests the empty text; a null `out` does nothing.
    void SealvornDigest(const char* text, char out[33]);
    // Digest of `size` bytes at `data` (null only with size 0) into `out`.
    void SealvornDigestBytes(const void* data, std::size_t size, char out[33]);
}

namespace sealvorn
{
// The digest of any bytes, as a 32-character text.
[[nodiscard]] inline std::string Digest(std::string_view bytes)
{
    char out[33] = {};
    SealvornDigestBytes(bytes.data(), bytes.size(), out);
    return std::string(out, 32);
}
} // namespace sealvorn
