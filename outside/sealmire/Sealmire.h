// Sealmire: encrypted files holding one authenticated AES-256-GCM record (extern "C" exports).
#pragma once

#include <cstdint>

extern "C"
{
    // Opens `path`. Mode 0 reads an existing file: the whole file is checked and decrypted now,
    // so a wrong key, a truncated file or a changed byte gives 0. Mode 1 creates or replaces the
    // file: the bytes written are encrypted and stored, atomically and with mode 0600, by
    // CloseEncrpytFile. `key` holds `keyLength` bytes (at least 1). Returns 0 on failure.
    void* OpenEncrpytFile(const char* path, int mode, const char* key, int keyLength);
    // The number of plain bytes a file opened for reading holds (0 for a write handle).
    unsigned int GetEncrpytFileLength(void* handle);
    // Copies up to `length` plain bytes from the read position; returns the count copied.
    int ReadEncrpytFile(void* handle, void* buffer, unsigned int length);
    // Appends `length` plain bytes to a file opened for writing; returns the count taken, or -1.
    int WriteEncrpytFile(void* handle, const void* data, unsigned int length);
    // Ends the handle. For a write handle this stores the file; returns 1 on success, else 0.
    int CloseEncrpytFile(void* handle);
}

namespace sealmire
{
// Layout of a file, little-endian: "SLMR", version 1, 3 zero bytes, 16-byte salt, 12-byte nonce,
// 32-bit plain length, the ciphertext, a 16-byte tag. The first 40 bytes are authenticated data;
// the AES key is HKDF-SHA256 of the key text with the salt.
inline constexpr std::uint32_t kHeaderSize = 40;
inline constexpr std::uint32_t kTagSize = 16;
inline constexpr std::uint32_t kMaxPlainSize = 64u << 20; // larger files are refused
} // namespace sealmire
