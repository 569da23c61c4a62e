// Reading GameRank.ini and GameProp.ini.
#include "frame/NameTables.h"

#include "platform/FileIo.h"
#include "platform/Log.h"
#include "platform/Text.h"

#include <charconv>
#include <map>
#include <mutex>
#include <string_view>

namespace TXR
{
namespace
{

constexpr std::size_t kMaxTableFile = 1 << 20; // far above any real table

// Calls take(number text, name) for every line of the form "<number>,<name>"; the name ends at
// the first white space.
template <typename Take> void ForEachLine(const std::string& text, const char* file, Take take)
{
    std::size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size())
    {
        // The last line needs no line feed: end becomes the text size, and pos then lands past it
        // and ends the loop.
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        // Advanced before any continue, so a skipped line cannot be read again. Blank lines count
        // too, which keeps the logged number equal to the one in the file.
        pos = end + 1;
        ++lineNo;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Dropping the carriage return lets files with Windows line ends parse like others.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos || comma == 0)
        {
            LAND_LOG(platform::LogLevel::Warning, "frame", "%s line %d: no \"number,name\"; skipped", file, lineNo);
            continue;
        }
        std::string_view name = line.substr(comma + 1);
        // Whatever follows the first blank is ignored: "10,Gold star" yields the name "Gold".
        const std::size_t space = name.find_first_of(" \t");
        if (space != std::string_view::npos)
            name = name.substr(0, space);
        if (!take(line.substr(0, comma), name))
            LAND_LOG(platform::LogLevel::Warning, "frame", "%s line %d: bad number; skipped", file, lineNo);
    }
}

// Takes the text only if all of it is one number in T's range. "12x" stops early and "12 " leaves
// a blank, so both are refused, as is a value that overflows T.
template <typename T> bool ParseNumber(std::string_view text, T& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

// Clearing before the read means that a failed reload also drops the levels loaded earlier.
void RankTable::Load(const std::string& path)
{
    m_entries.clear();
    std::string text;
    if (!platform::ReadFileCapped(path, text, kMaxTableFile))
        return;
    Parse(text);
}

void RankTable::Parse(const std::string& text)
{
    m_entries.clear();
    ForEachLine(text, "GameRank.ini",
                [this](std::string_view number, std::string_view name)
                {
                    std::int64_t threshold = 0;
                    if (!ParseNumber(number, threshold))
                        return false;
                    m_entries.push_back({threshold, std::string(platform::GbkCut(name, 31))});
                    return true;
                });
}

// Returns the first entry whose threshold is above the score, so the file must list thresholds in
// ascending order. With 100, 500 and 900, a score of 99 gets the first name, 100 the second, and
// 900 or more the last.
const char* RankTable::NameOf(std::int64_t score) const
{
    if (m_entries.empty())
        return Gbk("游戏等级");
    for (const Entry& e : m_entries)
        if (e.threshold > score)
            return e.name.c_str();
    return m_entries.back().name.c_str();
}

void PropTable::Load(const std::string& path)
{
    m_entries.clear();
    std::string text;
    if (!platform::ReadFileCapped(path, text, kMaxTableFile))
        return;
    Parse(text);
}

void PropTable::Parse(const std::string& text)
{
    m_entries.clear();
    ForEachLine(text, "GameProp.ini",
                [this](std::string_view number, std::string_view name)
                {
                    std::int32_t id = 0;
                    if (!ParseNumber(number, id))
                        return false;
                    // The id is parsed as signed and stored as unsigned, so a file entry of -1 is
                    // found under 4294967295.
                    m_entries.push_back({static_cast<std::uint32_t>(id), std::string(platform::GbkCut(name, 63))});
                    return true;
                });
}

const char* PropTable::NameOf(std::uint32_t id) const
{
    for (const Entry& e : m_entries)
        if (e.id == id)
            return e.name.c_str();
    return Gbk("游戏道具");
}

// The returned pointer stays valid after the lock is released, because map nodes do not move on
// insertion and nothing is erased. The key is the text, not its address. A conversion without a
// result is cached as an empty string.
const char* Gbk(const char* utf8)
{
    static std::mutex lock;
    static std::map<std::string, std::string> cache; // UTF-8 literal -> its GBK bytes; never shrinks
    std::lock_guard guard(lock);
    auto it = cache.find(utf8);
    if (it == cache.end())
        it = cache.emplace(utf8, platform::Utf8ToGbk(utf8, platform::Conversion::Lossy).value_or("")).first;
    return it->second.c_str();
}

} // namespace TXR
