// Fuzz target: the table layout file reader.
#include "room/windows/TableLayout.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    room::tagTableLayout layout;
    if (room::ParseTableLayout({data, size}, layout) == room::TableLayoutError::None)
    {
        // Exercise what parsed: every chair's hit area.
        int hits = 0;
        for (const room::LayoutRect& r : layout.chairRects)
            hits += r.Contains(r.left, r.top) ? 1 : 0;
        (void)hits;
    }
    return 0;
}
