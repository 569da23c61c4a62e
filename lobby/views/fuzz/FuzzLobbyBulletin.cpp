// Merges any bytes as bulletin XML into a queue and takes every line out again: the queue stays
// within its cap, its count matches what comes out, and nothing crashes.
#include "lobby/views/BulletinQueue.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lobbyviews::CBulletinQueue queue;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool convert = size > 0 && (data[0] & 1);
    queue.Merge(text, convert, 5);
    queue.Merge(text, !convert, 0);
    if (queue.LineCount() > lobbyviews::CBulletinQueue::kMaxLines)
        std::abort();
    for (int slot = 0; slot < 2; ++slot)
    {
        lobbyviews::BulletinSlot line;
        int delay = 0;
        std::size_t taken = 0;
        while (queue.Next(slot, slot ? 5 : 0, line, &delay))
            if (++taken > lobbyviews::CBulletinQueue::kMaxLines)
                std::abort();
    }
    if (queue.LineCount() != 0)
        std::abort();
    return 0;
}
