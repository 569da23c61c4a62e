// Fuzz target: the match rule text of the start record, read as the quick-match window does.
#include "room/windows/QuickMatchInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const room::QuickMatchRule rule = room::ReadQuickMatchRule(text);
    // Every line read is taken from the text: none is longer than it.
    for (const auto* line : {&rule.first, &rule.second, &rule.rank[0], &rule.rank[1]})
        if (*line && (*line)->size() > size)
            std::abort();
    return 0;
}
