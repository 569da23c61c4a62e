// CGameRank: a game's level names by score, from GameRank.ini in the game's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace room
{

class CGameRank
{
public:
    // Empties the table, then reads "<base>/<program name without extension>/GameRank.ini", else
    // "<base>/Default/GameRank.ini". Each line "<score>,<name>" adds a threshold and a name of at
    // most 31 characters, in file order. False when neither file opens (the table stays empty).
    [[nodiscard]] bool Load(const std::string& baseFolder, const std::string& programFileName);
    // "游戏等级" (code page 936) for an empty table; else the name of the first entry whose threshold is
    // above the score, or the last entry's name.
    [[nodiscard]] const char* GetLevelName(std::int64_t score) const;
    [[nodiscard]] std::size_t Size() const { return m_levels.size(); }

private:
    [[nodiscard]] bool LoadFile(const std::string& path);

    struct Level
    {
        std::int64_t threshold = 0;
        std::string name;
    };
    std::vector<Level> m_levels;
};

} // namespace room
