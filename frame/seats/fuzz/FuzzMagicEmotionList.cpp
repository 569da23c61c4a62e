// Feeds arbitrary bytes to the reader of the room's magic list and applies what it accepts.
#include "frame/seats/MagicEmotionBook.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<TXR::MagicEmotionRecord> records;
    if (!TXR::ReadMagicEmotionList(data, size, records))
        return 0;
    TXR::MagicEmotionBook book("/nonexistent", [] { return std::int64_t{1000}; },
                               [](const std::string&) { return true; });
    book.ApplyList(records);
    for (int i = 0; i < TXR::MagicEmotionBook::kEmotionCount; ++i)
    {
        (void)book.TipText(i);
        (void)book.Click(i);
    }
    return 0;
}
