#!/usr/bin/python3
"""Draws the magic faces the local server hands to the lobby (URL id 45) and their list:
python3 make_magic_faces.py <emoji font> <output folder>.

For each emotion 201..210 it writes list/<id>.png (the picker's picture: the usable and the
expired look side by side, 48 x 48 each) and the four movies Male/<id>_scr.swf,
FeMale/<id>_scr.swf, Male/<id>_des.swf and FeMale/<id>_des.swf. The movies are animated GIFs
under their ".swf" names: the avatar show plays a movie file that is a GIF picture. Then
propconfig.xml lists every file with its MD5 and an address on "{{origin}}", which the server
fills in when it answers."""

import hashlib
import math
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageEnhance, ImageFont

EMOTIONS = {
    201: "🌹", 202: "💋", 203: "💣", 204: "🍅", 205: "🍺",
    206: "🎂", 207: "💎", 208: "👏", 209: "🥚", 210: "🎉",
}
EMOJI_PX = 109  # the only size of the bitmap strikes in the font
MOVIE = 96
FRAMES = 12
# gender code of the list -> folder, ring colour of the movies
GENDERS = {1: ("Male", (64, 132, 230)), 0: ("FeMale", (236, 96, 160))}


def render(font, emoji):
    canvas = Image.new("RGBA", (160, 160), (0, 0, 0, 0))
    ImageDraw.Draw(canvas).text((10, 10), emoji, font=font, embedded_color=True)
    box = canvas.getbbox()
    return canvas.crop(box) if box else canvas


def placed(picture, size, side, dx=0, dy=0):
    side = max(1, int(side))
    small = picture.resize((side, side), Image.LANCZOS)
    out = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    out.alpha_composite(small, ((size - side) // 2 + dx, (size - side) // 2 + dy))
    return out


def gif_frame(rgba):
    # Palette frame with index 255 transparent.
    rgb = Image.new("RGB", rgba.size, (255, 255, 255))
    rgb.paste(rgba, mask=rgba.split()[3])
    pal = rgb.quantize(colors=255, method=Image.MEDIANCUT)
    alpha = rgba.split()[3].point(lambda a: 255 if a >= 128 else 0)
    pal.paste(255, mask=Image.eval(alpha, lambda a: 255 - a))
    pal.info["transparency"] = 255
    return pal


def save_gif(frames, path, delay):
    # No loop count: the movie plays once, so the sender's face ends and the target's begins.
    pictures = [gif_frame(f) for f in frames]
    pictures[0].save(path, format="GIF", save_all=True, append_images=pictures[1:], duration=delay,
                     transparency=255, disposal=2, optimize=False)


def source_movie(face, ring):
    # On the sender: the emotion swells in a turning ring, then leaves upwards.
    frames = []
    for i in range(FRAMES):
        t = i / (FRAMES - 1)
        frame = Image.new("RGBA", (MOVIE, MOVIE), (0, 0, 0, 0))
        draw = ImageDraw.Draw(frame)
        start = int(360 * t)
        draw.arc((6, 6, MOVIE - 6, MOVIE - 6), start, start + 250, fill=ring + (230,), width=5)
        side = 40 + 24 * math.sin(math.pi * min(t * 1.5, 1.0))
        frame.alpha_composite(placed(face, MOVIE, side, 0, -int(30 * max(0.0, t - 0.7) / 0.3)))
        frames.append(frame)
    return frames


def target_movie(face, ring):
    # On the target: the emotion drops in, bounces and bursts into sparks.
    frames = []
    for i in range(FRAMES):
        t = i / (FRAMES - 1)
        frame = Image.new("RGBA", (MOVIE, MOVIE), (0, 0, 0, 0))
        draw = ImageDraw.Draw(frame)
        drop = int(-40 * (1 - min(t * 2, 1.0)) ** 2)
        bounce = int(6 * abs(math.sin(t * 3 * math.pi)) * (1 - t))
        frame.alpha_composite(placed(face, MOVIE, 56, 0, drop - bounce))
        if t > 0.45:
            r = 20 + 36 * (t - 0.45) / 0.55
            for k in range(8):
                a = k * math.pi / 4 + t
                x, y = MOVIE / 2 + r * math.cos(a), MOVIE / 2 + r * math.sin(a)
                draw.ellipse((x - 4, y - 4, x + 4, y + 4), fill=ring + (255,))
                draw.ellipse((x - 2, y - 2, x + 2, y + 2), fill=(255, 236, 140, 255))
        frames.append(frame)
    return frames


def list_picture(face):
    picture = Image.new("RGBA", (96, 48), (0, 0, 0, 0))
    usable = placed(face, 48, 40)
    picture.alpha_composite(usable, (0, 0))
    grey = ImageEnhance.Color(usable).enhance(0.0)
    grey = ImageEnhance.Brightness(grey).enhance(0.8)
    alpha = grey.split()[3].point(lambda a: a * 6 // 10)
    grey.putalpha(alpha)
    picture.alpha_composite(grey, (48, 0))
    return picture


def md5(path):
    return hashlib.md5(path.read_bytes()).hexdigest().upper()


def main():
    font = ImageFont.truetype(sys.argv[1], EMOJI_PX)
    out = Path(sys.argv[2])
    for folder in ["list"] + [name for name, _ in GENDERS.values()]:
        (out / folder).mkdir(parents=True, exist_ok=True)
    entries = []
    for ident, emoji in EMOTIONS.items():
        face = render(font, emoji)
        files = []
        path = out / "list" / f"{ident}.png"
        list_picture(face).save(path, optimize=True)
        files.append((2, path))
        for gender, (folder, ring) in GENDERS.items():
            path = out / folder / f"{ident}_scr.swf"
            save_gif(source_movie(face, ring), path, 80)
            files.append((gender, path))
            path = out / folder / f"{ident}_des.swf"
            save_gif(target_movie(face, ring), path, 80)
            files.append((gender, path))
        entries.append((ident, files))
    lines = ['<?xml version="1.0" encoding="gb2312"?>', "<propconfig>"]
    for ident, files in entries:
        lines.append(f'  <magicface ID="{ident}">')
        for gender, path in files:
            lines.append(f'    <file gender="{gender}" filename="{path.name}" MD5="{md5(path)}" '
                         f'url="{{{{origin}}}}/web?urlid=45&amp;g={gender}&amp;file={path.name}"/>')
        lines.append("  </magicface>")
    lines.append("</propconfig>")
    (out / "propconfig.xml").write_text("\n".join(lines) + "\n", encoding="ascii")


if __name__ == "__main__":
    main()
