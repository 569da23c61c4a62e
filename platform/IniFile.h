// Ini (profile) files with the semantics of the Windows profile-string calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

// An ini file held in memory as its lines, so that an edit changes only the lines it must and
// every other byte of the file stays as it was.
//
// Reading follows the profile-string calls: section and key names compare ignoring ASCII case
// (never inside a two-byte code page 936 character); names and values are trimmed of blanks;
// a value wrapped in matching single or double quotes loses them; a section name may occur in
// several blocks, which then count as one section, and the first matching key wins. Lines
// starting with ';', and lines that are neither "[section]" nor "key=value", are kept
// but never match. Texts are bytes (code page 936) and are never converted.
class IniDocument
{
public:
    IniDocument() = default;
    // Parses `text`; any bytes are accepted.
    explicit IniDocument(std::string_view text);

    // The file's bytes, with every untouched line exactly as it was read.
    [[nodiscard]] std::string Serialize() const;

    // The value of `key` in `section`, or nothing when absent.
    [[nodiscard]] std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // The value, or `def` when the key is absent.
    [[nodiscard]] std::string GetString(std::string_view section, std::string_view key,
                                        std::string_view def) const;
    // The value as a number the way the profile integer call reads it: an absent or empty value
    // gives `def`; otherwise leading blanks, an optional sign and decimal digits up to the first
    // other character (none: 0), wrapped to 32 bits.
    [[nodiscard]] int GetInt(std::string_view section, std::string_view key, int def) const;

    // Section names in file order (each once), and the key names of one section.
    [[nodiscard]] std::vector<std::string> SectionNames() const;
    [[nodiscard]] std::vector<std::string> KeyNames(std::string_view section) const;

    // Sets a value: replaces the first matching key line, or appends the key to the section's
    // last block, or appends a new section at the end. False (and nothing changed) for a name
    // or value that could not be read back as written (empty names, line breaks, NUL bytes,
    // ']' in a section name, '=' in a key name, blanks around names).
    [[nodiscard]] bool Set(std::string_view section, std::string_view key, std::string_view value);
    // Removes every line of `key` in `section`; true when one was removed.
    bool DeleteKey(std::string_view section, std::string_view key);
    // Removes every block of `section` with all its lines; true when one was removed.
    bool DeleteSection(std::string_view section);

    // True when Set would accept these names and value.
    [[nodiscard]] static bool IsWritable(std::string_view section, std::string_view key,
                                         std::string_view value);

private:
    struct Line
    {
        std::string text; // the line without its terminator
        std::string eol;  // "\r\n", "\n" or "" (last line without one)
    };
    std::string NewLineEnding() const;

    std::vector<Line> m_lines; // the file, line by line
};

// Profile-string calls on a file path. Each call reads the file afresh, as the system calls
// do, so that changes by other programs are seen; writes replace the file atomically (a
// temporary file renamed over it) and create it when it is missing (not its folder).
// Thread-safe; writes within this process are serialised.

// The value or `def`; a missing or unreadable file gives `def`.
[[nodiscard]] std::string ProfileGetString(const std::string& path, std::string_view section,
                                           std::string_view key, std::string_view def);
// The value as read by IniDocument::GetInt, or `def`.
[[nodiscard]] int ProfileGetInt(const std::string& path, std::string_view section, std::string_view key,
                                int def);
// Writes a value; false when the value is refused or the file cannot be written.
// `newFileMode` is used only when the file is created (0600 for files that hold secrets).
[[nodiscard]] bool ProfileWriteString(const std::string& path, std::string_view section, std::string_view key,
                                      std::string_view value, unsigned newFileMode = 0644);
// Removes a key (or, with DeleteSection, a whole section). False when the file cannot be
// written; removing what is absent succeeds without touching the file.
[[nodiscard]] bool ProfileDeleteKey(const std::string& path, std::string_view section, std::string_view key);
[[nodiscard]] bool ProfileDeleteSection(const std::string& path, std::string_view section);

// Reads a whole profile file; nothing when it is missing, unreadable or larger than 16 MiB.
[[nodiscard]] std::optional<IniDocument> LoadIniFile(const std::string& path);
// Writes a document over `path` atomically; false with the file untouched on failure.
[[nodiscard]] bool SaveIniFile(const std::string& path, const IniDocument& doc, unsigned newFileMode = 0644);

} // namespace platform
