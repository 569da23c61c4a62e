// The level names of GameRank.ini and the prop names of GameProp.ini.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TXR
{

// Levels by score: entries {threshold, name} in file order; a threshold is the exclusive upper
// bound of its level, and the last entry names every score above all thresholds.
class RankTable
{
public:
    struct Entry
    {
        std::int64_t threshold;
        std::string name; // at most 31 bytes (code page 936)
    };

    // Reads "threshold,name" lines; a missing or unreadable file leaves the table empty.
    void Load(const std::string& path);
    // Parses the file's text; lines that are not "number,name" are skipped.
    void Parse(const std::string& text);
    // The level name of a score; "游戏等级" for an empty table. Valid while the table lives.
    [[nodiscard]] const char* NameOf(std::int64_t score) const;
    [[nodiscard]] const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries; // in file order
};

// Prop names by id: entries {id, name} in file order.
class PropTable
{
public:
    struct Entry
    {
        std::uint32_t id;
        std::string name; // at most 63 bytes (code page 936)
    };

    void Load(const std::string& path);
    void Parse(const std::string& text);
    // The first entry's name for that id; "游戏道具" when there is none.
    [[nodiscard]] const char* NameOf(std::uint32_t id) const;
    [[nodiscard]] const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries; // in file order
};

// The code-page-936 bytes of a UTF-8 literal, converted once per distinct literal.
[[nodiscard]] const char* Gbk(const char* utf8);

} // namespace TXR
