// Fuzz target: the table layout file reader, and the arithmetic drawing and hit tests do on a
// layout that fits its cell.
#include "room/windows/TableLayout.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    room::tagTableLayout layout;
    if (room::ParseTableLayout({data, size}, layout) != room::TableLayoutError::None ||
        !room::LayoutFitsCell(layout, 180, 160))
        return 0;
    // What the table view and area compute from a layout: inclusive corners, head boxes, the
    // lock picture's corner, chair rectangles moved into a cell far down a long list.
    long long sum = layout.lockAnchor.x - 32 + layout.lockAnchor.y - 32;
    for (std::size_t c = 0; c < room::kMaxChairs; ++c)
    {
        const room::LayoutRect& chair = layout.chairRects[c];
        const room::LayoutRect& name = layout.nameRects[c];
        sum += (chair.right - 1) + (chair.bottom - 1) + (chair.left + 1) + (chair.top + 33);
        sum += (name.right - 1 - name.left) + (name.bottom - 1 - name.top);
        sum += chair.left + 999 * 180 + chair.top + 999 * 160;
        sum += chair.Contains(chair.left, chair.top) ? 1 : 0;
    }
    volatile long long kept = sum;
    (void)kept;
    return 0;
}
