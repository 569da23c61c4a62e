// The texts of the match ranking panel, made from the room server's ranking records.
#pragma once

#include "platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace room
{

// One item of the top list (items of 61 bytes; only these fields are used).
struct RankTopItem
{
    WORD rank = 0;          // offset 2
    std::int64_t score = 0; // offset 10
    DWORD games = 0;        // offset 18
    DWORD wins = 0;         // offset 22
};

// One item of the player's own ranking detail (items of up to 37 bytes).
struct RankDetailItem
{
    BYTE roomKind = 0;      // offset 2
    std::int64_t score = 0; // offset 3
    DWORD games = 0;        // offset 11
    DWORD wins = 0;         // offset 15
    std::string levelName;  // offset 21, up to the first NUL or the item's end (code page 936)
};

// Reads the used fields of a top-list item; nothing when the item is too short for them.
[[nodiscard]] std::optional<RankTopItem> ReadRankTopItem(std::span<const std::uint8_t> item);
// Reads a detail item; nothing when it is too short for its numbers.
[[nodiscard]] std::optional<RankDetailItem> ReadRankDetailItem(std::span<const std::uint8_t> item);

// The match rules split into the panel's rule lines.
struct RuleLines
{
    int count = 0;                   // full lines (0 to 3): how far the top list moves down
    std::array<std::string, 4> text; // lines 1 to 4; the last one holds the remainder
    std::array<bool, 4> shown{};     // which lines become visible
};

// Splits the rule text: '@' becomes a blank, backslash-n and '*' end a line; at most three
// lines are cut off, the rest goes into the fourth place, shown only when longer than one byte.
// The marks are looked for between characters only, never inside a two-byte character.
[[nodiscard]] RuleLines SplitRuleText(const std::string& gbk);

// The top list as the panel shows it: three lines (empty when that rank has no item) and the
// column header (empty without a rank-1 item). Texts are code page 936, padded with blanks so
// that the columns line up in a fixed-width font.
struct TopListText
{
    std::array<std::optional<std::string>, 3> lines; // NO.1, NO.2, NO.3
    std::optional<std::string> header;               // "积分 局数 胜率" over the columns
};

// Orders the items by rank (equal ranks keep their order; the first of each rank counts) and
// formats ranks 1 to 3.
[[nodiscard]] TopListText FormatTopList(const std::vector<RankTopItem>& items);

// Win rate of a top-list line in percent: wins per games, never above 100.
[[nodiscard]] DWORD TopListWinRate(DWORD games, DWORD wins);
// Win rate of the own detail in percent: 100 with no games, never above 100.
[[nodiscard]] DWORD DetailWinRate(DWORD games, DWORD wins);

// The own detail lines (code page 936).
struct DetailText
{
    std::string score; // "当前积分：%I64d"
    std::string games; // "局数：%d"
    std::string rate;  // "胜率：%d%"
    std::string level; // "等级：%s"
    bool wide = false; // the score text is longer than 16 bytes
};

[[nodiscard]] DetailText FormatRankDetail(const RankDetailItem& item);

} // namespace room
