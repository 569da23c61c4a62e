// CGameRank: a game's level names by score, from GameRank.ini in the game's folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace room
{

class CGameRank
{
public:
    // Empties the table, then reads the game folder's "<base>/<program name>/GameRank.ini" (a name
    // ending in ".exe" loses it), else "<base>/Default/GameRank.ini". Each line adds an entry in file
    // order: "<score>,<name>" a threshold and a name of at most 31 characters; what a line lacks
    // stays 0 or empty. False when neither file opens (the table stays empty) or reading fails
    // (the entries read so far stay).
    [[nodiscard]] bool Load(const std::string& baseFolder, const std::string& programFileName);
    // "游戏等级" (code page 936) for an empty table; else the name of the first entry whose threshold is
    // above the score, or the last entry's name.
    [[nodiscard]] const char* GetLevelName(std::int64_t score) const;
    [[nodiscard]] std::size_t Size() const { return m_levels.size(); }

private:
    // Nothing when the file does not open; else whether it was read to its end.
    [[nodiscard]] std::optional<bool> LoadFile(const std::string& path);

    struct Level
    {
        std::int64_t threshold = 0;
        std::string name;
    };
    std::vector<Level> m_levels;
};

} // namespace room
