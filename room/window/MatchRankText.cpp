// The texts of the match ranking panel.
#include "room/window/MatchRankText.h"

#include "platform/ByteReader.h"
#include "platform/Text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

namespace room
{
namespace
{

// Code page 936 texts of the panel.
const std::string kScoreLabel = "\xB5\xB1\xC7\xB0\xBB\xFD\xB7\xD6\xA3\xBA"; // 当前积分：
const std::string kGamesLabel = "\xBE\xD6\xCA\xFD\xA3\xBA";                 // 局数：
const std::string kRateLabel = "\xCA\xA4\xC2\xCA\xA3\xBA";                  // 胜率：
const std::string kLevelLabel = "\xB5\xC8\xBC\xB6\xA3\xBA";                 // 等级：
// The leading blank matches the one before each value in the list lines, so titles and numbers
// start in the same column.
const std::string kHeadScore = " \xBB\xFD\xB7\xD6";                         // " 积分"
const std::string kHeadGames = " \xBE\xD6\xCA\xFD";                         // " 局数"
const std::string kHeadRate = " \xCA\xA4\xC2\xCA";                          // " 胜率"

// Counts bytes and does not shorten. In code page 936 a Chinese character takes two bytes and, in
// a fixed-width font, two columns, so byte counts line up.
std::string PadTo(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

std::string Format(const char* format, auto... args)
{
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof(buffer), format, args...);
    // snprintf returns the length it wanted, not what it wrote. A result of 200 is cut to the 127
    // characters in the buffer; an error gives an empty text.
    return n > 0 ? std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof(buffer) - 1))
                 : std::string();
}

} // namespace

// The rank is at offset 2, the score at 10, the games at 18 and the wins at 22, so an item needs
// 26 bytes. The reads are checked together at the end.
std::optional<RankTopItem> ReadRankTopItem(std::span<const std::uint8_t> item)
{
    platform::ByteReader r(item);
    RankTopItem out;
    r.Skip(2);
    r.ReadU16LE(out.rank);
    r.Skip(6);
    r.ReadI64LE(out.score);
    r.ReadU32LE(out.games);
    r.ReadU32LE(out.wins);
    if (!r.Ok())
        return std::nullopt;
    return out;
}

// The numbers end at offset 19. The name starts at 21, so an item of 19 to 21 bytes is accepted
// with an empty name.
std::optional<RankDetailItem> ReadRankDetailItem(std::span<const std::uint8_t> item)
{
    platform::ByteReader r(item);
    RankDetailItem out;
    r.Skip(2);
    r.ReadU8(out.roomKind);
    r.ReadI64LE(out.score);
    r.ReadU32LE(out.games);
    r.ReadU32LE(out.wins);
    if (!r.Ok())
        return std::nullopt;
    if (item.size() > 21)
    {
        // The level name runs to its NUL, or to the item's end when the server left it out.
        const auto* name = reinterpret_cast<const char*>(item.data() + 21);
        out.levelName.assign(name, strnlen(name, item.size() - 21));
    }
    return out;
}

RuleLines SplitRuleText(const std::string& gbk)
{
    // Marks become '\n' (or a blank) between characters; both bytes of a two-byte character
    // are copied as they are, whatever their values.
    std::string text;
    text.reserve(gbk.size());
    for (std::size_t i = 0; i < gbk.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(gbk[i]);
        // Tested before the marks because a second byte can equal '@' or a backslash. A lead byte
        // at the very end has no partner and is copied alone.
        if (platform::IsGbkLeadByte(c) && i + 1 < gbk.size())
        {
            text += gbk[i];
            text += gbk[++i];
        }
        else if (c == '@')
            text += ' ';
        else if (c == '*')
            text += '\n';
        else if (c == '\\' && i + 1 < gbk.size() && gbk[i + 1] == 'n')
        {
            text += '\n';
            ++i;
        }
        else
            text += static_cast<char>(c);
    }
    RuleLines out;
    // Cuts at most three lines; later breaks stay inside the fourth text. An empty line between
    // two marks counts as a line.
    for (int line = 0; line < 3; ++line)
    {
        const auto brk = text.find('\n');
        if (brk == std::string::npos)
            break;
        out.text[line] = text.substr(0, brk);
        out.shown[line] = true;
        ++out.count;
        text.erase(0, brk + 1);
    }
    out.text[out.count] = text;
    // A remainder of one byte or none stays hidden, while a single two-byte character is enough to
    // show it.
    out.shown[out.count] = text.size() > 1;
    return out;
}

DWORD TopListWinRate(DWORD games, DWORD wins)
{
    // The server's counts can disagree (more wins than games): the rate stops at 100.
    if (games == 0)
        return wins == 0 ? 0 : 100;
    const std::uint64_t w = std::min(wins, games);
    // The 64-bit product cannot overflow for 32-bit counts. The result is rounded down: 2 wins in
    // 3 games give 666, then 66.
    return static_cast<DWORD>(w * 1000 / games / 10);
}

// Subtracts the rounded-down loss rate, so the result rounds up: 2 wins in 3 games give 100 - 33 =
// 67, where the top list shows 66. No games gives 100. Capping the wins keeps the subtraction from
// wrapping.
DWORD DetailWinRate(DWORD games, DWORD wins)
{
    const std::uint64_t w = std::min(wins, games);
    const std::uint64_t d = games == 0 ? 1 : games;
    return static_cast<DWORD>(100 - (games - w) * 100 / d);
}

TopListText FormatTopList(const std::vector<RankTopItem>& items)
{
    // Equal ranks keep their arrival order, so lower_bound finds the one received first. The
    // pointers are good as long as `items` is unchanged.
    std::multimap<WORD, const RankTopItem*> byRank;
    for (const auto& item : items)
        byRank.emplace(item.rank, &item);
    TopListText out;
    // Column width used when there is no first place to derive it from.
    std::size_t w = 8;
    std::size_t firstEnd = 0;
    std::size_t scoreEnd = 0;
    std::size_t gamesEnd = 0;
    for (WORD rank = 1; rank <= 3; ++rank)
    {
        const auto it = byRank.lower_bound(rank); // the first item of that rank
        if (it == byRank.end() || it->first != rank)
            continue;
        const RankTopItem& item = *it->second;
        const DWORD r = TopListWinRate(item.games, item.wins);
        if (rank == 1)
        {
            const std::string plain = Format("NO.1 %" PRId64 " %d %d%%", item.score,
                                             static_cast<int>(item.games), static_cast<int>(r));
            // A longer first line gets narrower columns, and the later ranks reuse its width.
            // "NO.1 1200 35 60%" has 16 characters: 15 - 5.92 = 9.08, so 9. From 41 characters on
            // the value is negative and becomes 0; the blank before each value still separates
            // them.
            const double width = 15 - 0.37 * static_cast<double>(plain.size());
            w = width > 0 ? static_cast<std::size_t>(width) : 0;
        }
        std::string line = PadTo(Format("NO.%d", rank), w);
        const std::size_t first = line.size();
        line += PadTo(Format(" %" PRId64, item.score), w);
        const std::size_t score = line.size();
        line += PadTo(Format(" %d", static_cast<int>(item.games)), w);
        const std::size_t games = line.size();
        line += Format(" %d%%", static_cast<int>(r));
        out.lines[rank - 1] = line;
        if (rank == 1)
        {
            // Remembers where the columns of first place end. With width 9 and short values these
            // are 9, 18 and 27.
            firstEnd = first;
            scoreEnd = score;
            gamesEnd = games;
        }
    }
    // The header is built from first place's columns, so without a first place there is none.
    if (out.lines[0])
    {
        std::string header(firstEnd, ' ');
        header = PadTo(header + kHeadScore, scoreEnd);
        header = PadTo(header + kHeadGames, gamesEnd);
        header += kHeadRate;
        out.header = header;
    }
    return out;
}

DetailText FormatRankDetail(const RankDetailItem& item)
{
    DetailText out;
    out.score = kScoreLabel + Format("%" PRId64, item.score);
    // The label takes 10 bytes, so a score of up to 6 characters fits: 123456 gives 16 and stays
    // narrow, 1234567 gives 17 and is wide.
    out.wide = out.score.size() > 16;
    out.games = kGamesLabel + Format("%d", static_cast<int>(item.games));
    out.rate = kRateLabel + Format("%d%%", static_cast<int>(DetailWinRate(item.games, item.wins)));
    out.level = kLevelLabel + item.levelName;
    return out;
}

} // namespace room
