#!/usr/bin/python3
"""Draws the default avatar pictures a seat shows while a player has no picture of his own (or
it is still downloading): python3 make_default_avatars.py <output folder>.

Writes Avata/default/<gender>_<kind>.png for the genders male and female and the kinds head,
body and full: a plain figure on a round-cornered card, blue for male and pink for female. A
magic face plays over the avatar at the picture's size."""

import sys
from pathlib import Path

from PIL import Image, ImageDraw

SIZES = {"head": (96, 96), "body": (96, 112), "full": (96, 112)}
COLOURS = {"male": ((64, 132, 230), (214, 228, 250)), "female": ((236, 96, 160), (250, 220, 234))}


def draw(size, kind, colour, back):
    w, h = size
    picture = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(picture)
    d.rounded_rectangle((0, 0, w - 1, h - 1), radius=12, fill=back + (255,), outline=colour + (255,), width=2)
    head = w * 0.36 if kind == "head" else w * 0.26
    cx, cy = w / 2, (h * 0.45 if kind == "head" else h * 0.32)
    d.ellipse((cx - head / 2, cy - head / 2, cx + head / 2, cy + head / 2), fill=colour + (255,))
    if kind != "head":
        top = cy + head / 2 + 4
        d.rounded_rectangle((cx - w * 0.28, top, cx + w * 0.28, h - 8), radius=14, fill=colour + (255,))
    else:
        d.pieslice((cx - w * 0.32, cy + head / 2, cx + w * 0.32, cy + head / 2 + w * 0.5), 180, 360,
                   fill=colour + (255,))
    return picture


def main():
    out = Path(sys.argv[1]) / "Avata" / "default"
    out.mkdir(parents=True, exist_ok=True)
    for gender, (colour, back) in COLOURS.items():
        for kind, size in SIZES.items():
            draw(size, kind, colour, back).save(out / f"{gender}_{kind}.png")


if __name__ == "__main__":
    main()
