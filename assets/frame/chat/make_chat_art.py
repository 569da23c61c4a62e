#!/usr/bin/python3
"""Draws the chat's pictures: faces, chat and seat icons from the colour emoji font, the
targeting cursors, the chat box's panels, buttons, scroll parts and speech bubbles, and the
seats' match level icons:
python3 make_chat_art.py <emoji font> <text font> <output folder>."""

import struct
import shutil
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
# The seats' match level icons, levels 1 to 5 from left to right in one strip: a badge in the
# level's metal (bronze, silver, gold, jade, ruby) with the level's number.
LEVELS = [((176, 104, 52), (110, 58, 22)), ((196, 200, 210), (104, 110, 124)), ((246, 196, 52), (150, 100, 10)),
          ((72, 186, 130), (20, 100, 64)), ((220, 56, 72), (120, 16, 32))]
FACE_SIZE = 24
ICON_SIZE = 16
LEVEL_SIZE = 20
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


def rounded(size, radius, fill, outline=None, width=1):
    img = Image.new("RGBA", size, (0, 0, 0, 0))
    ImageDraw.Draw(img).rounded_rectangle((0, 0, size[0] - 1, size[1] - 1), radius, fill=fill,
                                          outline=outline, width=width)
    return img


def strip(frames):
    # Four button states side by side: normal, hover, pressed, disabled.
    w, h = frames[0].size
    out = Image.new("RGBA", (w * len(frames), h), (0, 0, 0, 0))
    for i, f in enumerate(frames):
        out.alpha_composite(f, (i * w, 0))
    return out


STATES = [((196, 72, 40), (250, 236, 214)), ((226, 98, 56), (255, 248, 230)),
          ((150, 50, 28), (236, 214, 196)), ((150, 140, 130), (226, 222, 216))]


def button(size, draw_face):
    frames = []
    for fill, ink in STATES:
        img = rounded(size, 5, fill + (255,), (90, 30, 16, 255))
        draw_face(img, ink)
        frames.append(img)
    return strip(frames)


def chat_skin(out, text_font_path, smile, sparkle):
    skin = out / "Skin/Chat"
    skin.mkdir(parents=True, exist_ok=True)
    text_font = ImageFont.truetype(text_font_path, 13)
    back = rounded((260, 230), 10, (24, 52, 36, 215), (196, 160, 92, 255), 2)
    back.save(skin / "chat_back.png")
    rounded((260, 40), 6, (60, 34, 20, 230), (196, 160, 92, 255)).save(skin / "chat_edit_back.png")

    def label(text):
        def draw(img, ink):
            d = ImageDraw.Draw(img)
            w = d.textlength(text, font=text_font)
            d.text(((img.size[0] - w) / 2, 3), text, font=text_font, fill=ink + (255,))
        return draw

    def smiley(img, ink):
        img.alpha_composite(fit(smile, 16), (3, 3))

    def arrow(down):
        def draw(img, ink):
            w, h = img.size
            pts = [(w / 2 - 5, h / 2 - 3), (w / 2 + 5, h / 2 - 3), (w / 2, h / 2 + 3)] if down else \
                  [(w / 2 - 5, h / 2 + 3), (w / 2 + 5, h / 2 + 3), (w / 2, h / 2 - 3)]
            ImageDraw.Draw(img).polygon(pts, fill=ink + (255,))
        return draw

    button((48, 22), label("发送")).save(skin / "btn_send.png")
    button((22, 22), smiley).save(skin / "btn_face.png")
    button((20, 22), arrow(False)).save(skin / "btn_phrases.png")
    button((16, 16), arrow(False)).save(skin / "scroll_up.png")
    button((16, 16), arrow(True)).save(skin / "scroll_down.png")
    button((16, 16), lambda img, ink: None).save(skin / "scroll_thumb.png")
    rounded((170, 118), 4, (250, 242, 226, 240), (140, 100, 60, 255)).save(skin / "phrase_back.png")
    rounded((64, 64), 9, (252, 246, 232, 245), (150, 104, 52, 255), 2).save(skin / "menu_back.png")
    rounded((300, 180), 8, (24, 52, 36, 215), (196, 160, 92, 255), 2).save(skin / "userlist_back.png")
    for name, text in (("head_nick", "昵称"), ("head_level", "等级"), ("head_score", "积分"),
                       ("head_wins", "胜"), ("head_losses", "负")):
        img = Image.new("RGBA", (48, 20), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        w = d.textlength(text, font=text_font)
        d.text(((48 - w) / 2, 2), text, font=text_font, fill=(250, 214, 120, 255))
        img.save(skin / f"{name}.png")
    rounded((292, 150), 10, (40, 24, 60, 230), (214, 170, 90, 255), 2).save(skin / "magic_back.png")
    slot = Image.new("RGBA", (96, 48), (0, 0, 0, 0))
    ImageDraw.Draw(slot).rounded_rectangle((2, 2, 45, 45), 6, outline=(214, 170, 90, 160), width=1)
    ImageDraw.Draw(slot).rounded_rectangle((50, 2, 93, 45), 6, outline=(120, 110, 100, 160), width=1)
    slot.save(skin / "magic_slot.png")
    button((36, 36), lambda img, ink: img.alpha_composite(fit(sparkle, 28), (4, 4))).save(skin / "btn_magic.png")

    def cross(img, ink):
        d = ImageDraw.Draw(img)
        d.line((5, 5, 14, 14), fill=ink + (255,), width=2)
        d.line((5, 14, 14, 5), fill=ink + (255,), width=2)
    button((20, 20), cross).save(skin / "btn_close.png")
    for name, fill in (("bubble_white.png", (255, 255, 255, 235)), ("bubble_yellow.png", (255, 240, 170, 235))):
        img = Image.new("RGBA", (160, 64), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        d.rounded_rectangle((0, 0, 159, 52), 10, fill=fill, outline=(110, 80, 40, 255))
        d.polygon([(24, 52), (44, 52), (22, 63)], fill=fill, outline=(110, 80, 40, 255))
        d.line((25, 52, 43, 52), fill=fill, width=2)
        img.save(skin / name)


def level_icons(out, text_font_path):
    # Drawn at four times the size and scaled down, for smooth edges.
    big = LEVEL_SIZE * 4
    digit_font = ImageFont.truetype(text_font_path, big * 5 // 8)
    strip_img = Image.new("RGBA", (LEVEL_SIZE * len(LEVELS), LEVEL_SIZE), (0, 0, 0, 0))
    for i, (metal, rim) in enumerate(LEVELS):
        img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        d.ellipse((2, 2, big - 3, big - 3), fill=rim + (255,))
        d.ellipse((8, 8, big - 9, big - 9), fill=metal + (255,))
        d.arc((12, 12, big - 13, big - 13), 200, 300, fill=(255, 255, 255, 150), width=4)
        text = str(i + 1)
        box = d.textbbox((0, 0), text, font=digit_font)
        x = (big - (box[2] - box[0])) / 2 - box[0]
        y = (big - (box[3] - box[1])) / 2 - box[1]
        d.text((x + 2, y + 2), text, font=digit_font, fill=rim + (255,))
        d.text((x, y), text, font=digit_font, fill=(255, 255, 255, 255))
        strip_img.alpha_composite(img.resize((LEVEL_SIZE, LEVEL_SIZE), Image.LANCZOS), (i * LEVEL_SIZE, 0))
    (out / "Skin/Chat").mkdir(parents=True, exist_ok=True)
    strip_img.save(out / "Skin/Chat/level_icons.png")


def main():
    font_path, text_font_path, out = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    font = ImageFont.truetype(font_path, EMOJI_PX)
    # The faces are named "表情", as the players see them (the room's face picker shows the
    # folder's name on its tab); "Face", where the game and the chat boxes read them, is a link.
    face_dir = out / "Frame/Emotion/face/表情"
    face_dir.mkdir(parents=True, exist_ok=True)
    face_link = out / "Frame/Emotion/face/Face"
    if face_link.is_dir() and not face_link.is_symlink():
        shutil.rmtree(face_link)
    if not face_link.is_symlink():
        face_link.symlink_to("表情", target_is_directory=True)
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
    level_icons(out, text_font_path)
    skin = out / "Skin"
    skin.mkdir(parents=True, exist_ok=True)
    write_cursor(skin / "enable.cur", cursor_picture(True), (16, 16))
    write_cursor(skin / "disable.cur", cursor_picture(False), (16, 16))
    chat_skin(out, text_font_path, render(font, FACES[0]), render(font, "✨"))


if __name__ == "__main__":
    main()
