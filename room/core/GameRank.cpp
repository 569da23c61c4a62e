#include "room/core/GameRank.h"

#include "platform/Paths.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace room
{

namespace
{

constexpr std::size_t kMaxLevels = 1000;
constexpr std::size_t kMaxLine = 4096;

} // namespace

bool CGameRank::LoadFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    while (m_levels.size() < kMaxLevels && std::getline(file, line))
    {
        if (line.size() > kMaxLine)
            continue;
        const char* p = line.c_str();
        char* end = nullptr;
        errno = 0;
        const long long threshold = std::strtoll(p, &end, 10);
        if (end == p || errno == ERANGE || *end != ',')
            continue;
        ++end;
        std::size_t n = 0;
        while (end[n] != '\0' && !std::isspace(static_cast<unsigned char>(end[n])) && n < 31)
            ++n;
        if (n == 0)
            continue;
        m_levels.push_back({threshold, std::string(end, n)});
    }
    return true;
}

bool CGameRank::Load(const std::string& baseFolder, const std::string& programFileName)
{
    m_levels.clear();
    std::string game = programFileName.size() > 4 ? programFileName.substr(0, programFileName.size() - 4) : std::string();
    if (!game.empty() && platform::IsPlainFileName(game) &&
        LoadFile(platform::JoinPath(baseFolder, game + "/GameRank.ini")))
        return true;
    return LoadFile(platform::JoinPath(baseFolder, "Default/GameRank.ini"));
}

const char* CGameRank::GetLevelName(std::int64_t score) const
{
    if (m_levels.empty())
        return "\xD3\xCE\xCF\xB7\xB5\xC8\xBC\xB6"; // "游戏等级" in code page 936
    for (const Level& level : m_levels)
        if (level.threshold > score)
            return level.name.c_str();
    return m_levels.back().name.c_str();
}

} // namespace room
