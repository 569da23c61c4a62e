// Unpacks a verified upgrade package (a zip archive in memory) into an installation, all or nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dorvallo
{

// What a package may hold. Sizes are counted while inflating; the archive's own size fields
// are never trusted for them.
struct UnpackLimits
{
    std::size_t maxEntries = 10000;           // entries, folders included
    std::uint64_t maxTotalBytes = 512u << 20; // all entries together
    std::uint64_t maxEntryBytes = 256u << 20; // one entry
    std::uint64_t ratioFloor = 1u << 20;      // the ratio is checked once an entry is larger
    std::uint64_t maxRatio = 200;             // inflated bytes per compressed byte
};

// Why a package was refused. Each value has a name (UnpackErrorName).
enum class UnpackError
{
    None,
    NotZip,         // no readable archive (truncated, not a zip)
    BadName,        // an absolute name, "..", ".", an empty part, a backslash, NUL or control byte
    Link,           // a symbolic link or another special file
    Duplicate,      // a name twice, or a file where a folder of the package goes
    TooManyEntries, // more than maxEntries
    TooLarge,       // an entry or the whole over its limit
    Ratio,          // an entry that inflates more than maxRatio times
    Corrupt,        // a bad deflate stream, a wrong CRC or size, an unknown method, encryption
    Conflict,       // the installation has a folder where a file goes, or a link or file on a path
    Write,          // the staging folder or a file in it cannot be written
    Move,           // moving into place failed part way (logged; the rest stays staged away)
};
[[nodiscard]] const char* UnpackErrorName(UnpackError error);

struct UnpackResult
{
    UnpackError error = UnpackError::None;
    std::string detail;      // the entry or reason, for the log
    std::size_t files = 0;   // files moved into place
    std::uint64_t bytes = 0; // their bytes

    [[nodiscard]] bool Ok() const { return error == UnpackError::None; }
};

// Unpacks `archive` into `installFolder`: every entry is checked and written into a staging
// folder inside the installation, and only when all are good are the files renamed into place
// (permissions 0755 for entries marked executable, else 0644). On any refusal the staging folder
// is removed and the installation is left as it was.
[[nodiscard]] UnpackResult UnpackPackage(std::span<const std::uint8_t> archive, const std::string& installFolder,
                                         const UnpackLimits& limits = {});

} // namespace dorvallo
