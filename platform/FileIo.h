// Whole-file reads with a size cap, and writes that a reader or a crash never sees half done.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

// Which mode WriteFileAtomic gives the file it writes.
enum class FileModeRule
{
    Always,       // `mode`, whatever mode a file already there had
    KeepExisting, // the mode of a file already there; `mode` only for a new file
};

// Any thread. Replaces the file at `path` with `bytes`: writes a temporary file in the same
// folder, flushes it to disk, gives it its mode and renames it over `path`, so a reader sees
// either the old or the whole new content. A symbolic link at `path` is followed: the link
// stays and the file it names is replaced. A path that exists and is not a regular file (a
// folder, a device) is refused. On failure the old file is untouched, no temporary file is
// left, and errno says why. The mode is set exactly (the umask does not apply).
[[nodiscard]] bool WriteFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes,
                                   unsigned mode, FileModeRule rule = FileModeRule::Always);
[[nodiscard]] inline bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode,
                                          FileModeRule rule = FileModeRule::Always)
{
    return WriteFileAtomic(
        path,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        mode, rule);
}

// Any thread. Reads the whole regular file at `path` into `out`, refusing a file larger than
// `maxBytes` (also one that grows past it while being read). The file is opened non-blocking,
// so a FIFO or device named by outside input cannot hang the caller; anything but a regular
// file is refused. On failure `out` is empty and errno says why (EFBIG for an oversized file).
[[nodiscard]] bool ReadFileCapped(const std::string& path, std::vector<std::uint8_t>& out,
                                  std::size_t maxBytes);
[[nodiscard]] bool ReadFileCapped(const std::string& path, std::string& out, std::size_t maxBytes);

} // namespace platform
