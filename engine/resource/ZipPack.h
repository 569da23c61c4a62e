// Reading whole entries out of zip packs, with an optional password.
#pragma once

#include "engine/resource/ResourceBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine
{

// The result of looking an entry up in a pack and reading it.
enum class PackReadStatus
{
    Ok,
    NotFound,    // the pack has no entry of that name (or the pack is gone)
    OpenFailed,  // the entry could not be opened
    TooLarge,    // the entry is larger than the size cap
    OutOfMemory, // the block could not be allocated
    ReadFailed,  // inflating or reading failed, or the entry was shorter than its header said
    BadChecksum, // the data read does not match the entry's CRC: a wrong password or damage
};

// Access to a zip pack on disk; each call opens and closes the archive. Where the entries lie is
// read once per version of a pack file (its path, identity, size and modification time) and kept
// for the process; a changed file is read again.
class ZipPack
{
public:
    // True when the file opens as a zip archive.
    [[nodiscard]] static bool CanOpen(const std::string& path);

    // Upper-cases ASCII letters and turns slashes into backslashes: the form in which
    // entry names and looked-up names are compared.
    [[nodiscard]] static std::string NormaliseName(std::string_view name);

    // Finds the first entry (in archive order) whose normalised name equals
    // `normalisedName` and reads it whole with `password` (empty for none). `out` is set
    // only on Ok. The password is used for decryption only; it is never logged.
    // With `headBytes` below the entry's size only that many bytes are decoded, from the start
    // (without the CRC check, which needs the whole entry); the size cap still applies to the
    // whole entry.
    [[nodiscard]] static PackReadStatus Read(const std::string& path, std::string_view normalisedName,
                                             const std::string& password, std::size_t maxSize,
                                             ResourceBuffer& out, std::size_t headBytes = SIZE_MAX);
};

} // namespace engine
