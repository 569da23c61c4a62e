// Feeds arbitrary bytes to the marquee as a run of notice fragments: each fragment is
// [WORD size][size bytes], and the whole input is also tried as an award record and as an
// assembled notice. The marquee then runs a few frames over what it took.
#include "frame/match/MarqueeQueue.h"
#include "platform/ByteReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TXR::MarqueeSettings settings;
    settings.delayMs = 10;
    settings.formWidth = 200;
    settings.iconWidth = 20;
    TXR::MarqueeQueue queue(settings,
                            [](const std::string& text, int) { return static_cast<int>(text.size()) * 7; });
    platform::ByteReader in(data, size);
    WORD length = 0;
    std::span<const std::uint8_t> fragment;
    while (in.ReadU16LE(length) && in.ReadSpan(fragment, length))
        (void)queue.AddNoticeFragment(fragment.data(), fragment.size());
    (void)queue.AddAwardNotice(data, size);
    (void)queue.ParseNotice(reinterpret_cast<const char*>(data), size);
    queue.ShowTaskNotice(true, true);
    for (int frame = 0; frame < 64; ++frame)
        queue.Update(0.5f);
    (void)queue.PageForClick();
    return 0;
}
