#!/usr/bin/python3
"""Renders the chat faces, the chat and seat icons and the targeting cursors from the colour
emoji font: python3 make_faces.py <font> <output folder>."""

import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

# 42 faces, numbered 01..42 in this order.
FACES = [
    "😀", "😁", "😂", "🤣", "😃", "😄", "😅", "😆", "😉", "😊", "😋",
    "😎", "😍", "😘", "🥰", "😗", "🙂", "🤗", "🤩", "🤔", "😐", "😑",
    "🙄", "😏", "😣", "😥", "😮", "🤐", "😯", "😪", "😫", "😴", "😌",
    "😛", "😜", "😝", "🤤", "😒", "😓", "😔", "😲", "😭",
]
# Icons under Frame/icon and the resource pictures of the chat's icon column.
ICONS = {
    "Frame/icon/gm.png": "👑",
    "Frame/icon/male.png": "👨",
    "Frame/icon/female.png": "👩",
    "Frame/icon/guest.png": "👤",
    "Frame/icon/lookon.png": "👀",
    "Frame/icon/Handset.png": "📱",
    "Frame/icon/laba.png": "📢",
    "Frame/icon/sys.png": "🔔",
    "Frame/icon/award.png": "🏆",
}
FACE_SIZE = 24
ICON_SIZE = 16
EMOJI_PX = 109  # the only size of the bitmap strikes in the font


def render(font, emoji):
    canvas = Image.new("RGBA", (160, 160), (0, 0, 0, 0))
    ImageDraw.Draw(canvas).text((10, 10), emoji, font=font, embedded_color=True)
    box = canvas.getbbox()
    return canvas.crop(box) if box else canvas


def fit(picture, size, scale=1.0, dy=0):
    side = max(1, int(size * scale))
    small = picture.resize((side, side), Image.LANCZOS)
    out = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    out.alpha_composite(small, ((size - side) // 2, (size - side) // 2 + dy))
    return out


def to_gif_frame(rgba):
    # Palette frame with index 255 as the transparent colour.
    rgb = Image.new("RGB", rgba.size, (255, 255, 255))
    rgb.paste(rgba, mask=rgba.split()[3])
    pal = rgb.quantize(colors=255, method=Image.MEDIANCUT)
    alpha = rgba.split()[3]
    pixels = pal.load()
    mask = alpha.load()
    for y in range(rgba.size[1]):
        for x in range(rgba.size[0]):
            if mask[x, y] < 128:
                pixels[x, y] = 255
    palette = pal.getpalette()[: 255 * 3] + [255, 0, 255]
    pal.putpalette(palette)
    pal.info["transparency"] = 255
    return pal


def write_cursor(path, picture, hotspot):
    # One 32-bit BMP entry (the form every cursor reader takes): header, bottom-up BGRA, AND mask.
    w, h = picture.size
    px = picture.load()
    xor = bytearray()
    for y in reversed(range(h)):
        for x in range(w):
            r, g, b, a = px[x, y]
            xor += bytes((b, g, r, a))
    mask_row = ((w + 31) // 32) * 4
    mask = bytearray(mask_row * h)
    for row, y in enumerate(reversed(range(h))):
        for x in range(w):
            if px[x, y][3] == 0:
                mask[row * mask_row + x // 8] |= 0x80 >> (x % 8)
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    body = info + xor + mask
    head = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, hotspot[0], hotspot[1], len(body), 6 + 16)
    path.write_bytes(head + entry + body)


def cursor_picture(ok):
    img = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    colour = (40, 200, 80, 255) if ok else (220, 40, 40, 255)
    d.ellipse((4, 4, 27, 27), outline=colour, width=3)
    if ok:
        d.line((10, 16, 14, 21), fill=colour, width=3)
        d.line((14, 21, 22, 10), fill=colour, width=3)
    else:
        d.line((9, 22, 22, 9), fill=colour, width=3)
    return img


def main():
    font_path, out = sys.argv[1], Path(sys.argv[2])
    font = ImageFont.truetype(font_path, EMOJI_PX)
    face_dir = out / "Frame/Emotion/face/Face"
    face_dir.mkdir(parents=True, exist_ok=True)
    for number, emoji in enumerate(FACES, start=1):
        picture = render(font, emoji)
        frames = [to_gif_frame(fit(picture, FACE_SIZE, s, dy)) for s, dy in
                  ((0.92, 0), (0.96, -1), (1.0, -1), (0.96, 0))]
        frames[0].save(face_dir / f"{number:02d}.gif", save_all=True, append_images=frames[1:],
                       duration=200, loop=0, disposal=2, transparency=255, optimize=False)
    for name, emoji in ICONS.items():
        target = out / name
        target.parent.mkdir(parents=True, exist_ok=True)
        fit(render(font, emoji), ICON_SIZE).save(target)
    skin = out / "Skin"
    skin.mkdir(parents=True, exist_ok=True)
    write_cursor(skin / "enable.cur", cursor_picture(True), (16, 16))
    write_cursor(skin / "disable.cur", cursor_picture(False), (16, 16))


if __name__ == "__main__":
    main()
