#!/usr/bin/env python3
"""Card atlases of the game from a scalable card deck.

Usage: make_cards.py <deck.svgz> <rsvg-convert> <output folder>

Writes big.png, mid.png and small.png: 13 columns x 5 rows of equal card images, frame n at
column n mod 13, row n div 13. Frames 0..51 are the four suits by suit index (0 diamonds,
1 clubs, 2 hearts, 3 spades) in value order A, 2, ..., K; 52 the small (black) joker, 53 the
big (red) joker, 54 the back. Also back.png, one back at the middle size, for stacks of backs.
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

SIZES = {"big": (90, 122), "mid": (64, 87), "small": (48, 65)}
SUITS = ["diamond", "club", "heart", "spade"]
VALUES = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "jack", "queen", "king"]
RENDER = (180, 244)  # rendered once at twice the big size, then scaled down


def frame_ids():
    ids = [f"{v}_{s}" for s in SUITS for v in VALUES]
    return ids + ["black_joker", "red_joker", "back"]


def render(deck, rsvg, element, folder):
    out = os.path.join(folder, element + ".png")
    subprocess.run([rsvg, "--export-id", element, "--format", "png", "--output", out, deck], check=True)
    image = Image.open(out).convert("RGBA")
    box = image.getchannel("A").getbbox()  # the back comes with a transparent margin
    if box:
        image = image.crop(box)
    return image.resize(RENDER, Image.LANCZOS)


def main():
    deck, rsvg, outdir = sys.argv[1:4]
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        frames = [render(deck, rsvg, element, scratch) for element in frame_ids()]
    for name, (w, h) in SIZES.items():
        atlas = Image.new("RGBA", (13 * w, 5 * h), (0, 0, 0, 0))
        for n, frame in enumerate(frames):
            atlas.paste(frame.resize((w, h), Image.LANCZOS), ((n % 13) * w, (n // 13) * h))
        atlas.save(os.path.join(outdir, name + ".png"), optimize=True)
    # The single back for stacks of backs: a darker top edge, so that backs stacked a few pixels
    # apart show as separate cards.
    w, h = SIZES["mid"]
    back = frames[54].resize((w, h), Image.LANCZOS)
    edge = ImageDraw.Draw(back)
    edge.line([(5, 0), (w - 6, 0)], fill=(120, 110, 96, 255))
    edge.line([(3, 1), (w - 4, 1)], fill=(196, 188, 170, 255))
    back.save(os.path.join(outdir, "back.png"), optimize=True)


if __name__ == "__main__":
    main()
