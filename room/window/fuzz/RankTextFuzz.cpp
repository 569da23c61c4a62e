// Fuzz target: ranking items and rule texts from the room server, through the panel's texts.
#include "room/window/MatchRankText.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The same input bytes serve as rule text, as top list items and as detail items.
    const std::span<const std::uint8_t> bytes(data, size);
    (void)room::SplitRuleText(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<room::RankTopItem> top;
    // The last piece may be shorter than 61 bytes, so cut items are tried too: 130 bytes give
    // pieces of 61, 61 and 8.
    for (std::size_t at = 0; at < size; at += 61)
        if (auto item = room::ReadRankTopItem(bytes.subspan(at, std::min<std::size_t>(61, size - at))))
            top.push_back(*item);
    const room::TopListText text = room::FormatTopList(top);
    (void)text;
    // Starts again at byte 0, now in steps of 37.
    for (std::size_t at = 0; at < size; at += 37)
        if (auto item = room::ReadRankDetailItem(bytes.subspan(at, std::min<std::size_t>(37, size - at))))
            (void)room::FormatRankDetail(*item);
    return 0;
}
