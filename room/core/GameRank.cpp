/*
 * Reads a table of level names from a text file and finds the name for a score. Load empties the
 * table and chooses the file, LoadFile appends one entry per line, and GetLevelName walks the
 * entries in file order. Nothing sorts them, so a level is found only if its threshold is above
 * all those before it.
 */
#include "room/core/GameRank.h"

#include "platform/Paths.h"
#include "platform/Text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>

namespace room
{

namespace
{

constexpr std::size_t kMaxLevels = 1000;
constexpr std::size_t kMaxName = 31;

} // namespace

std::optional<bool> CGameRank::LoadFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::string line;
    while (m_levels.size() < kMaxLevels && std::getline(file, line))
    {
        // "<threshold>,<name>": what does not match stays 0 or empty, and the line still counts.
        Level level;
        const char* p = line.c_str();
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it, so an old ERANGE would discard a
        // good number.
        errno = 0;
        const long long threshold = std::strtoll(p, &end, 10);
        if (end != p && errno != ERANGE)
        {
            level.threshold = threshold;
            if (*end == ',')
            {
                const char* name = end + 1;
                while (*name != '\0' && std::isspace(static_cast<unsigned char>(*name)))
                    ++name;
                // The name also ends at a blank: "10, Gold Cup" gives "Gold".
                std::size_t n = 0;
                while (name[n] != '\0' && !std::isspace(static_cast<unsigned char>(name[n])) && n < kMaxName)
                    ++n;
                level.name.assign(name, n);
            }
        }
        m_levels.push_back(std::move(level));
    }
    // Reaching the end sets only the eof and fail bits; bad means a real read error.
    return !file.bad();
}

bool CGameRank::Load(const std::string& baseFolder, const std::string& programFileName)
{
    m_levels.clear();
    // The game's folder is named like its program; a Windows-style name loses its ".exe".
    std::string game = programFileName;
    if (game.size() > 4 && platform::StartsWithNoCase(std::string_view(game).substr(game.size() - 4), ".exe"))
        game.resize(game.size() - 4);
    std::optional<bool> read;
    if (!game.empty() && platform::IsPlainFileName(game))
        read = LoadFile(platform::JoinPath(baseFolder, game + "/GameRank.ini"));
    // Only a file that did not open leads to the default; a failed read does not.
    if (!read)
        read = LoadFile(platform::JoinPath(baseFolder, "Default/GameRank.ini"));
    return read.value_or(false);
}

const char* CGameRank::GetLevelName(std::int64_t score) const
{
    if (m_levels.empty())
        return "\xD3\xCE\xCF\xB7\xB5\xC8\xBC\xB6"; // "游戏等级" in code page 936
    // With thresholds 100 and 200, a score of 100 gives the second name. The pointer returned is
    // good until the table changes.
    for (const Level& level : m_levels)
        if (level.threshold > score)
            return level.name.c_str();
    return m_levels.back().name.c_str();
}

} // namespace room
