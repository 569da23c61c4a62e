"""Draws the log-in window's advert strip: an animated GIF of 309 x 80 pixels."""
import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 309, 80


def frame(font_big, font_small, shine):
    image = Image.new("RGB", (WIDTH, HEIGHT))
    draw = ImageDraw.Draw(image)
    for y in range(HEIGHT):  # warm felt gradient
        t = y / (HEIGHT - 1)
        draw.line([(0, y), (WIDTH, y)], fill=(int(176 - 60 * t), int(52 + 10 * t), int(34 + 8 * t)))
    # Card fans on the left: three cards with a suit each.
    for i, (suit, colour) in enumerate((("♠", (30, 30, 30)), ("♥", (200, 30, 40)), ("♦", (200, 30, 40)))):
        x, y = 14 + i * 17, 14 + abs(i - 1) * 4
        draw.rounded_rectangle([x, y, x + 30, y + 44], radius=4, fill=(255, 250, 240), outline=(120, 80, 40))
        draw.text((x + 6, y + 10), suit, font=font_small, fill=colour)
    draw.text((96, 10), "欢乐斗地主", font=font_big, fill=(255, 226, 120), stroke_width=2, stroke_fill=(110, 30, 10))
    draw.text((98, 52), "注册即送1000金豆，好友同桌", font=font_small, fill=(255, 246, 220))
    # A light sweeping across the title.
    x0 = -60 + shine * 70
    overlay = Image.new("RGBA", (WIDTH, HEIGHT), (0, 0, 0, 0))
    ImageDraw.Draw(overlay).polygon([(x0, 0), (x0 + 24, 0), (x0 + 4, HEIGHT), (x0 - 20, HEIGHT)],
                                    fill=(255, 255, 255, 70))
    image = Image.alpha_composite(image.convert("RGBA"), overlay).convert("RGB")
    return image.convert("P", palette=Image.ADAPTIVE, colors=64)


def main():
    font_file, out = sys.argv[1], sys.argv[2]
    font_big = ImageFont.truetype(font_file, 34)
    font_small = ImageFont.truetype(font_file, 14)
    frames = [frame(font_big, font_small, s) for s in range(6)]
    frames[0].save(out, save_all=True, append_images=frames[1:], duration=[1600, 90, 90, 90, 90, 90], loop=0,
                   optimize=False)


if __name__ == "__main__":
    main()
