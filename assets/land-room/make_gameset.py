#!/usr/bin/env python3
"""Writes the table layout file GameSet.dll of the land game (three chairs, variable form).

Usage: make_gameset.py <output file>

The layout matches GameWait.svg and GamePlay.svg (cells of 180 x 160 pixels): chairs on the
left, on the right and at the bottom of a round table; names under the chairs; the table
number in the middle of the felt; the lock at the lower right of the table.
"""
import struct
import sys


def colorref(r, g, b):
    return r | (g << 8) | (b << 16)


NAME_COLOUR = colorref(0x4A, 0x2A, 0x10)
SPARE_COLOUR = colorref(0, 0, 0)
CAPTION_COLOUR = colorref(0xFF, 0xF2, 0xC8)
LOCK_ANCHOR = (122, 92)
SPARE_RECT = (0, 0, 0, 0)
CAPTION_RECT = (60, 72, 120, 86)

LEFT, CENTRE, VCENTRE = 0x4, 0x2, 0x20
# name rectangle, chair rectangle, ready point, name flags
CHAIRS = [
    ((0, 76, 52, 92), (8, 40, 42, 74), (44, 28), CENTRE | VCENTRE),
    ((128, 76, 180, 92), (138, 40, 172, 74), (118, 28), CENTRE | VCENTRE),
    ((40, 140, 140, 156), (73, 104, 107, 138), (109, 104), CENTRE | VCENTRE),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    n = len(CHAIRS)
    size = 56 + 44 * n
    data = struct.pack("<HBB", size, 2, n)
    data += struct.pack("<III", NAME_COLOUR, SPARE_COLOUR, CAPTION_COLOUR)
    data += struct.pack("<ii", *LOCK_ANCHOR)
    data += struct.pack("<iiii", *SPARE_RECT)
    data += struct.pack("<iiii", *CAPTION_RECT)
    for name, chair, ready, flags in CHAIRS:
        data += struct.pack("<iiii", *name) + struct.pack("<iiii", *chair)
        data += struct.pack("<ii", *ready) + struct.pack("<I", flags)
    assert len(data) == size
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
