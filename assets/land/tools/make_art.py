#!/usr/bin/env python3
"""Vector sources of the game's pictures.

Usage: make_art.py --list             prints the SVG files this script writes, one a line
       make_art.py <output folder>    writes them (paths relative to the folder)

Every picture is drawn here as SVG and rendered to PNG by the build (rsvg-convert). Strips of
frames (buttons, digits, figures, explosions) lie left to right, then top to bottom, as the
game's sprite animations read them. Chinese text uses WenQuanYi Zen Hei.
"""
import math
import os
import sys

FONT = "WenQuanYi Zen Hei"
PICTURES = {}  # relative SVG path -> function returning the SVG text


def picture(path):
    def register(fn):
        PICTURES[path] = fn
        return fn
    return register


# ---------------------------------------------------------------- helpers

def svg(w, h, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}"><defs>{defs}</defs>{body}</svg>\n')


def text(x, y, s, size, fill="#fff", stroke=None, stroke_width=0, weight="bold", anchor="middle",
         extra=""):
    outline = ""
    if stroke:
        outline = (f' stroke="{stroke}" stroke-width="{stroke_width}" stroke-linejoin="round" '
                   f'paint-order="stroke"')
    # y is the middle of the glyphs; the renderer places text by its baseline.
    baseline = y + size * 0.36
    return (f'<text x="{x}" y="{baseline:.1f}" font-family="{FONT}" font-size="{size}" font-weight="{weight}" '
            f'text-anchor="{anchor}" fill="{fill}"{outline} {extra}>{s}</text>')


def linear(id_, stops, vertical=True):
    coords = 'x1="0" y1="0" x2="0" y2="1"' if vertical else 'x1="0" y1="0" x2="1" y2="0"'
    s = "".join(f'<stop offset="{o}" stop-color="{c}"/>' for o, c in stops)
    return f'<linearGradient id="{id_}" {coords}>{s}</linearGradient>'


def radial(id_, stops, cx="50%", cy="50%", r="50%"):
    s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
    return f'<radialGradient id="{id_}" cx="{cx}" cy="{cy}" r="{r}">{s}</radialGradient>'


def mix(color, other, t):
    a = [int(color[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(other[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(x + (y - x) * t):02x}" for x, y in zip(a, b))


# ---------------------------------------------------------------- buttons

THEMES = {
    # top, bottom, border, text, text outline
    "gold": ("#ffe27a", "#e79a16", "#8a4a06", "#7a2e00", "#fff3c4"),
    "orange": ("#ffb45c", "#e2531b", "#7d2208", "#ffffff", "#8a2a05"),
    "blue": ("#8fd0ff", "#2a78d6", "#123f7d", "#ffffff", "#0f3a78"),
    "green": ("#a6ef7a", "#3aa33a", "#1c5a17", "#ffffff", "#1b5a14"),
    "red": ("#ff8f7a", "#cc2a22", "#6b0f0a", "#ffffff", "#6b0f0a"),
    "wood": ("#d9a066", "#8a5426", "#4a2a10", "#fff5e0", "#4a2a10"),
}


def button_frame(x, w, h, label, theme, state, size):
    top, bottom, border, ink, outline = THEMES[theme]
    dy = 0
    if state == 1:  # hover
        top, bottom = mix(top, "#ffffff", 0.35), mix(bottom, "#ffffff", 0.2)
    elif state == 2:  # pressed
        top, bottom = mix(bottom, "#000000", 0.1), mix(top, "#000000", 0.15)
        dy = 1
    elif state == 3:  # disabled
        top, bottom, border, ink, outline = "#d6d6d6", "#9a9a9a", "#5e5e5e", "#eeeeee", "#6a6a6a"
    gid = f"g{x}"
    defs = linear(gid, [(0, top), (1, bottom)])
    r = h * 0.32
    body = (f'<rect x="{x + 1.5}" y="{1.5 + dy}" width="{w - 3}" height="{h - 4}" rx="{r}" fill="url(#{gid})" '
            f'stroke="{border}" stroke-width="2"/>'
            f'<rect x="{x + 5}" y="{3.5 + dy}" width="{w - 10}" height="{(h - 6) * 0.42}" rx="{r * 0.8}" '
            f'fill="#ffffff" opacity="{0.28 if state != 3 else 0.15}"/>')
    if state == 1:
        body += (f'<rect x="{x + 1.5}" y="1.5" width="{w - 3}" height="{h - 4}" rx="{r}" fill="none" '
                 f'stroke="#fff7b0" stroke-width="1.5" opacity="0.9"/>')
    body += text(x + w / 2, h / 2 - 1 + dy, label, size, ink, outline, 3)
    return defs, body


def button(label, theme, w=110, h=44, size=None):
    size = size or (22 if len(label) <= 2 else 19 if len(label) <= 3 else 16)
    defs = body = ""
    for state in range(4):
        d, b = button_frame(state * w, w, h, label, theme, state, size)
        defs += d
        body += b
    return svg(4 * w, h, body, defs)


BUTTONS = {
    "Btn_Start": ("开始", "gold", 120, 48),
    "Btn_CallLand0": ("1分", "orange", 100, 44),
    "Btn_CallLand1": ("2分", "orange", 100, 44),
    "Btn_CallLand2": ("3分", "orange", 100, 44),
    "Btn_NotCall": ("不叫", "blue", 100, 44),
    "Btn_Kick": ("踢", "orange", 100, 44),
    "Btn_NotKick": ("不踢", "blue", 100, 44),
    "Btn_Pull": ("拉", "orange", 100, 44),
    "Btn_NotPull": ("不拉", "blue", 100, 44),
    "Btn_OutCard": ("出牌", "orange", 100, 44),
    "Btn_Pass": ("不出", "blue", 100, 44),
    "Btn_Prompt": ("提示", "green", 100, 44),
    "Btn_AutoPlayOn": ("托管", "wood", 92, 36),
    "Btn_AutoPlayOff": ("取消托管", "red", 92, 36),
    "Btn_CountSort": ("理牌", "wood", 92, 36),
    "Btn_LastTurn": ("上一轮", "wood", 92, 36),
    "Btn_OK": ("确定", "gold", 100, 38),
    "Btn_Cancel": ("取消", "wood", 100, 38),
    "Btn_ContinueGame": ("继续游戏", "gold", 130, 44),
    "Btn_QuitGame": ("退出游戏", "wood", 130, 44),
    "Btn_TipOff": ("举报", "red", 70, 30),
}

for _name, (_label, _theme, _w, _h) in BUTTONS.items():
    picture(f"Data/Pictures/{_name}.svg")(
        lambda _label=_label, _theme=_theme, _w=_w, _h=_h: button(_label, _theme, _w, _h))


@picture("Data/Pictures/Btn_CheckBox.svg")
def check_box():
    # Frames: box normal, hover, pressed, disabled; tick enabled; tick disabled.
    s = 22
    body = ""
    fills = ["#fffaf0", "#fff3c0", "#f0d8a0", "#cfcfcf"]
    borders = ["#7a4a1c", "#c07a10", "#5a3410", "#808080"]
    for i in range(4):
        body += (f'<rect x="{i * s + 2}" y="2" width="{s - 4}" height="{s - 4}" rx="4" fill="{fills[i]}" '
                 f'stroke="{borders[i]}" stroke-width="2"/>')
    for i, color in ((4, "#d8281c"), (5, "#7a7a7a")):
        x = i * s
        body += (f'<path d="M{x + 5} {11} L{x + 10} {16} L{x + 18} {5}" fill="none" stroke="{color}" '
                 f'stroke-width="3.2" stroke-linecap="round" stroke-linejoin="round"/>')
    return svg(6 * s, s, body)


# ---------------------------------------------------------------- digits

def digit_strip(w, h, fill_top, fill_bottom, outline, size):
    glyphs = "0123456789+-×"
    defs = linear("d", [(0, fill_top), (1, fill_bottom)])
    body = ""
    for i, g in enumerate(glyphs):
        body += text(i * w + w / 2, h / 2, g, size, "url(#d)", outline, max(2, size / 8))
    return svg(13 * w, h, body, defs)


@picture("Data/Pictures/Num_BaseScore.svg")
def num_base_score():
    return digit_strip(16, 24, "#fff6b0", "#f0a800", "#5a2a00", 22)


@picture("Data/Pictures/Num_CardCount.svg")
def num_card_count():
    return digit_strip(14, 20, "#ffffff", "#ffe9a8", "#6a1a00", 18)


@picture("Data/Pictures/Num_Clock.svg")
def num_clock():
    return digit_strip(16, 22, "#d2261c", "#8a0d08", "#fff8e8", 20)


@picture("Data/Pictures/Num_Result.svg")
def num_result():
    return digit_strip(18, 26, "#b23a10", "#6b2106", "#fff0c8", 24)


# ---------------------------------------------------------------- table

def felt(w, h):
    defs = (radial("felt", [(0, "#3f9a55", 1), (0.6, "#24763d", 1), (1, "#0f4423", 1)], r="70%")
            + linear("wood", [(0, "#7a4420"), (0.5, "#5a2e12"), (1, "#3e1e0a")])
            + '<pattern id="dots" width="36" height="36" patternUnits="userSpaceOnUse">'
              '<path d="M18 6 L30 18 L18 30 L6 18 Z" fill="none" stroke="#ffffff" stroke-width="1" '
              'opacity="0.05"/><circle cx="18" cy="18" r="2" fill="#ffffff" opacity="0.05"/></pattern>'
            + radial("glow", [(0, "#ffffff", 0.10), (1, "#ffffff", 0)]))
    m = 12
    body = (f'<rect width="{w}" height="{h}" fill="url(#wood)"/>'
            f'<rect x="{m}" y="{m}" width="{w - 2 * m}" height="{h - 2 * m}" rx="28" fill="url(#felt)"/>'
            f'<rect x="{m}" y="{m}" width="{w - 2 * m}" height="{h - 2 * m}" rx="28" fill="url(#dots)"/>'
            f'<ellipse cx="{w / 2}" cy="{h * 0.45}" rx="{w * 0.34}" ry="{h * 0.26}" fill="url(#glow)"/>'
            f'<rect x="{m + 6}" y="{m + 6}" width="{w - 2 * m - 12}" height="{h - 2 * m - 12}" rx="22" '
            f'fill="none" stroke="#e8c15a" stroke-width="2" opacity="0.55"/>'
            f'<rect x="{m}" y="{m}" width="{w - 2 * m}" height="{h - 2 * m}" rx="28" fill="none" '
            f'stroke="#2a1406" stroke-width="3"/>')
    return svg(w, h, body, defs)


@picture("Data/Pictures/Table_Big.svg")
def table_big():
    return felt(1024, 736)


@picture("Data/Pictures/Table_Small.svg")
def table_small():
    return felt(800, 600)


def title(w, h):
    defs = (linear("tg", [(0, "#fff7c0"), (0.5, "#ffd23a"), (1, "#e08a00")])
            + linear("rib", [(0, "#e23a2a"), (1, "#9a1410")]))
    size = h * 0.62
    body = (f'<path d="M{w * 0.08} {h * 0.22} H{w * 0.92} L{w * 0.98} {h * 0.5} L{w * 0.92} {h * 0.78} '
            f'H{w * 0.08} L{w * 0.02} {h * 0.5} Z" fill="url(#rib)" stroke="#5a0a06" stroke-width="2"/>'
            f'<path d="M{w * 0.1} {h * 0.28} H{w * 0.9}" stroke="#ffd27a" stroke-width="1.5" opacity="0.7"/>'
            f'<path d="M{w * 0.1} {h * 0.72} H{w * 0.9}" stroke="#ffd27a" stroke-width="1.5" opacity="0.7"/>'
            + text(w / 2, h / 2, "斗地主", size, "url(#tg)", "#5a1a00", size * 0.14))
    for cx in (w * 0.13, w * 0.87):
        body += (f'<circle cx="{cx}" cy="{h / 2}" r="{h * 0.17}" fill="#ffd23a" stroke="#7a3a00" stroke-width="2"/>'
                 f'<rect x="{cx - h * 0.06}" y="{h / 2 - h * 0.06}" width="{h * 0.12}" height="{h * 0.12}" '
                 f'fill="#9a1410"/>')
    return svg(w, h, body, defs)


@picture("Data/Pictures/Title_Big.svg")
def title_big():
    return title(280, 72)


@picture("Data/Pictures/Title_Small.svg")
def title_small():
    return title(220, 56)


def back_card_bg(w, h):
    body = (f'<rect x="2" y="2" width="{w - 4}" height="{h - 4}" rx="14" fill="#0a2a14" opacity="0.55" '
            f'stroke="#e8c15a" stroke-width="2"/>'
            f'<rect x="7" y="7" width="{w - 14}" height="{h - 14}" rx="10" fill="none" stroke="#e8c15a" '
            f'stroke-width="1" opacity="0.5" stroke-dasharray="6 4"/>')
    return svg(w, h, body)


@picture("Data/Pictures/BackCardBg_Big.svg")
def back_card_bg_big():
    return back_card_bg(240, 106)


@picture("Data/Pictures/BackCardBg_Small.svg")
def back_card_bg_small():
    return back_card_bg(190, 84)


# ---------------------------------------------------------------- marks and labels

def word_mark(w, h, words, top, bottom, outline, size=None, stroke=None):
    size = size or min(h * 0.8, (w - 10) / max(1, len(words)) * 1.05)
    defs = linear("m", [(0, top), (1, bottom)])
    return svg(w, h, text(w / 2, h / 2, words, size, "url(#m)", outline, stroke or max(3, size / 6)), defs)


WORD_MARKS = {
    # name: (w, h, text, top, bottom, outline)
    "Spr_Ready": (100, 44, "准备", "#c8ff9a", "#3fbf2a", "#0f4a08"),
    "Spr_CallLand1": (90, 44, "1分", "#fff3a0", "#ffb000", "#6a2a00"),
    "Spr_CallLand2": (90, 44, "2分", "#fff3a0", "#ff9000", "#6a2a00"),
    "Spr_CallLand3": (90, 44, "3分", "#ffe0a0", "#ff5a00", "#6a1a00"),
    "Spr_NotCall": (100, 44, "不叫", "#e0f2ff", "#6ab0ff", "#0a2a6a"),
    "Spr_DoubleScore": (100, 44, "加倍", "#ffe0d0", "#ff4a2a", "#6a0a00"),
    "Spr_NotDoubleScore": (120, 44, "不加倍", "#e0f2ff", "#6ab0ff", "#0a2a6a"),
    "Spr_Pass": (100, 44, "不出", "#f0f0f0", "#b0c8e0", "#1a2a4a"),
    "Spr_BaseScore": (64, 30, "底分", "#fff6d0", "#ffd060", "#4a2000"),
    "Spr_Times": (64, 30, "倍数", "#fff6d0", "#ffd060", "#4a2000"),
    "Spr_TotalTimes": (84, 30, "总倍数", "#b23a10", "#6b2106", "#fff0c8"),
    "Spr_Bombs": (60, 30, "炸弹", "#b23a10", "#6b2106", "#fff0c8"),
    "Spr_Springs": (60, 30, "春天", "#b23a10", "#6b2106", "#fff0c8"),
    "Spr_AgainstRule": (250, 54, "出牌不符合规则", "#ffffff", "#ffb0a0", "#8a0a00"),
    "Spr_MostCard": (250, 54, "没有牌大过上家", "#ffffff", "#ffe0a0", "#5a2a00"),
    "Spr_SingleLine": (150, 70, "顺子", "#fffbd0", "#ffb400", "#7a1a00"),
    "Spr_DoubleLine": (150, 70, "连对", "#fffbd0", "#ffb400", "#7a1a00"),
    "Spr_Plane": (150, 70, "飞机", "#e8f8ff", "#4ab0ff", "#0a2a6a"),
    "Spr_PlaneWing": (250, 70, "飞机带翅膀", "#e8f8ff", "#4ab0ff", "#0a2a6a"),
    "Spr_CantDoubleBean": (270, 44, "金豆不足，不能加倍", "#ffffff", "#ffe0a0", "#5a2a00"),
    "Spr_CantDoubleFruit": (290, 44, "开心果不足，不能加倍", "#ffffff", "#ffe0a0", "#5a2a00"),
    "Spr_ContinueTips": (280, 26, "托管期间游戏已结束，请点击继续游戏", "#ffffff", "#fff0b0", "#6a2a00"),
}

for _name, (_w, _h, _words, _top, _bottom, _outline) in WORD_MARKS.items():
    picture(f"Data/Pictures/{_name}.svg")(
        lambda _w=_w, _h=_h, _words=_words, _top=_top, _bottom=_bottom, _outline=_outline:
        word_mark(_w, _h, _words, _top, _bottom, _outline))


@picture("Data/Pictures/Spr_AutoPlay.svg")
def auto_play():
    w, h = 120, 40
    body = (f'<rect x="2" y="4" width="{w - 4}" height="{h - 8}" rx="16" fill="#1a3a6a" opacity="0.85" '
            f'stroke="#8fd0ff" stroke-width="2"/>'
            # a small robot head
            f'<rect x="12" y="11" width="22" height="18" rx="5" fill="#d8ecff" stroke="#0a2a5a" stroke-width="1.5"/>'
            f'<circle cx="19" cy="19" r="2.6" fill="#0a2a5a"/><circle cx="27" cy="19" r="2.6" fill="#0a2a5a"/>'
            f'<path d="M23 11 V7" stroke="#d8ecff" stroke-width="2"/><circle cx="23" cy="6" r="2" fill="#ffd23a"/>'
            + text(76, h / 2, "托管中", 18, "#ffffff", "#0a2a5a", 3))
    return svg(w, h, body)


@picture("Data/Pictures/Spr_CardCount.svg")
def card_count():
    w, h = 56, 30
    body = (f'<rect x="2" y="2" width="{w - 4}" height="{h - 4}" rx="13" fill="#6a1a08" opacity="0.85" '
            f'stroke="#ffd27a" stroke-width="2"/>')
    return svg(w, h, body)


def seal(word, color):
    s = 46
    body = (f'<circle cx="{s / 2}" cy="{s / 2}" r="{s / 2 - 2}" fill="{color}" stroke="#fff2c0" stroke-width="2.5"/>'
            f'<circle cx="{s / 2}" cy="{s / 2}" r="{s / 2 - 7}" fill="none" stroke="#fff2c0" stroke-width="1" '
            f'opacity="0.8"/>' + text(s / 2, s / 2, word, 24, "#fff8e0", "#4a0a00", 2))
    return svg(s, s, body)


@picture("Data/Pictures/Spr_KickMark.svg")
def kick_mark():
    return seal("踢", "#d2381c")


@picture("Data/Pictures/Spr_PullMark.svg")
def pull_mark():
    return seal("拉", "#b0188a")


@picture("Data/Pictures/Spr_ClockBack.svg")
def clock_back():
    w, h = 64, 70
    defs = radial("face", [(0, "#ffffff", 1), (0.8, "#fff3d0", 1), (1, "#e8c890", 1)])
    body = (f'<circle cx="14" cy="12" r="9" fill="#d8281c" stroke="#5a0a00" stroke-width="2"/>'
            f'<circle cx="50" cy="12" r="9" fill="#d8281c" stroke="#5a0a00" stroke-width="2"/>'
            f'<path d="M16 62 L12 68 M48 62 L52 68" stroke="#5a0a00" stroke-width="4" stroke-linecap="round"/>'
            f'<circle cx="32" cy="38" r="28" fill="#d8281c" stroke="#5a0a00" stroke-width="2"/>'
            f'<circle cx="32" cy="38" r="22" fill="url(#face)"/>')
    return svg(w, h, body, defs)


@picture("Data/Pictures/Spr_Win.svg")
def win_stamp():
    return stamp("胜利", "#d8281c")


@picture("Data/Pictures/Spr_Lose.svg")
def lose_stamp():
    return stamp("失败", "#4a6a8a")


def stamp(word, color):
    w, h = 150, 90
    body = (f'<g transform="rotate(-12 {w / 2} {h / 2})">'
            f'<rect x="14" y="14" width="{w - 28}" height="{h - 28}" rx="10" fill="none" stroke="{color}" '
            f'stroke-width="5"/><rect x="21" y="21" width="{w - 42}" height="{h - 42}" rx="6" fill="none" '
            f'stroke="{color}" stroke-width="1.5"/>' + text(w / 2, h / 2, word, 34, color) + '</g>')
    return svg(w, h, body)


@picture("Data/Pictures/Spr_Xiaohao.svg")
def bean_icon():
    s = 26
    defs = radial("bean", [(0, "#fff6b0", 1), (0.6, "#ffc21a", 1), (1, "#b06a00", 1)], cx="35%", cy="35%")
    body = (f'<ellipse cx="13" cy="13" rx="11" ry="9" fill="url(#bean)" stroke="#6a3a00" stroke-width="1.5" '
            f'transform="rotate(-25 13 13)"/><path d="M8 14 Q13 9 18 12" stroke="#8a4a00" stroke-width="1.2" '
            f'fill="none"/>')
    return svg(s, s, body, defs)


@picture("Data/Pictures/Spr_Flag_Small.svg")
def flag_small():
    return svg(24, 24, flag(0, 0, 24, "#d8281c"))


def flag(x, y, s, color):
    return (f'<path d="M{x + s * 0.2} {y + s * 0.1} V{y + s * 0.95}" stroke="#5a3a1a" stroke-width="{s * 0.08}" '
            f'stroke-linecap="round"/>'
            f'<path d="M{x + s * 0.24} {y + s * 0.12} Q{x + s * 0.55} {y + s * 0.02} {x + s * 0.9} {y + s * 0.16} '
            f'L{x + s * 0.9} {y + s * 0.56} Q{x + s * 0.55} {y + s * 0.44} {x + s * 0.24} {y + s * 0.56} Z" '
            f'fill="{color}" stroke="#4a0a00" stroke-width="{s * 0.04}"/>')


@picture("Data/Pictures/Ani_Flag_Big.svg")
def flag_big():
    colors = ["#4ab04a", "#2a78d6", "#a040d0", "#ff9000", "#d8281c"]
    s = 40
    body = ""
    for i, c in enumerate(colors):
        body += flag(i * s, 0, s, c) + text(i * s + s * 0.56, s * 0.34, str(i + 1), s * 0.3, "#fff", "#000", 1.5)
    return svg(len(colors) * s, s, body)


@picture("Data/Pictures/Spr_Shadow.svg")
def shadow():
    w, h = 110, 26
    defs = radial("sh", [(0, "#000000", 0.55), (1, "#000000", 0)])
    return svg(w, h, f'<ellipse cx="{w / 2}" cy="{h / 2}" rx="{w / 2}" ry="{h / 2}" fill="url(#sh)"/>', defs)


@picture("Data/Pictures/Ani_OffLine.svg")
def off_line():
    w, h = 64, 28
    body = ""
    for i, alpha in enumerate((1.0, 0.45)):
        body += (f'<g opacity="{alpha}"><rect x="{i * w + 2}" y="2" width="{w - 4}" height="{h - 4}" rx="10" '
                 f'fill="#3a3a3a" stroke="#ff6a4a" stroke-width="2"/>'
                 + text(i * w + w / 2, h / 2, "断线", 16, "#ffb0a0") + '</g>')
    return svg(2 * w, h, body)


@picture("Data/Pictures/Spr_Spark.svg")
def spark():
    defs = radial("sp", [(0, "#ffffff", 1), (0.3, "#ffffff", 0.8), (1, "#ffffff", 0)])
    return svg(32, 32, '<circle cx="16" cy="16" r="16" fill="url(#sp)"/>', defs)


# ---------------------------------------------------------------- forms

def parchment(w, h, heading, ribbon):
    defs = (linear("paper", [(0, "#fff6dc"), (1, "#f0d9a8")])
            + linear("rb", [(0, ribbon[0]), (1, ribbon[1])]))
    body = (f'<rect x="4" y="24" width="{w - 8}" height="{h - 28}" rx="18" fill="#6a3a14"/>'
            f'<rect x="10" y="30" width="{w - 20}" height="{h - 40}" rx="14" fill="url(#paper)" '
            f'stroke="#c8963a" stroke-width="2"/>'
            f'<path d="M{w * 0.2} 6 H{w * 0.8} L{w * 0.86} 34 L{w * 0.8} 62 H{w * 0.2} L{w * 0.14} 34 Z" '
            f'fill="url(#rb)" stroke="#4a0a00" stroke-width="2"/>'
            + text(w / 2, 34, heading, 28, "#fff6c0", "#5a0a00", 4))
    return defs, body


def result_background(heading, ribbon, w=600):
    """The result form: 600 wide on the large table; the small table's is 540 wide, so that it
    stands between the side seats' name rows. Its columns come closer (100 px apart, not 110)."""
    h = 420
    defs, body = parchment(w, h, heading, ribbon)
    columns = (120, 300, 410, 520) if w == 600 else (120, 270, 370, 470)
    for x, label in zip(columns, ("玩家", "积分", "金豆", "倍数")):
        body += text(x, 86, label, 18, "#7a3a10")
    body += f'<path d="M30 100 H{w - 30}" stroke="#c8963a" stroke-width="1.5"/>'
    for k in range(3):
        y = 110 + 40 * k
        body += (f'<rect x="30" y="{y}" width="{w - 60}" height="36" rx="8" fill="#ffffff" '
                 f'opacity="{0.45 if k == 0 else 0.25}"/>')
    body += f'<path d="M30 256 H{w - 30}" stroke="#c8963a" stroke-width="1.5" stroke-dasharray="6 4"/>'
    return svg(w, h, body, defs)


@picture("Data/Pictures/GameOver_BK.svg")
def game_over():
    return result_background("本局结算", ("#e23a2a", "#9a1410"))


@picture("Data/Pictures/GameOver_Farmer_BK.svg")
def game_over_farmer():
    return result_background("农民胜利", ("#3a9a3a", "#1a5a14"))


@picture("Data/Pictures/GameOver_Land_BK.svg")
def game_over_land():
    return result_background("地主胜利", ("#e23a2a", "#9a1410"))


@picture("Data/Pictures/GameOver_BK_Small.svg")
def game_over_small():
    return result_background("本局结算", ("#e23a2a", "#9a1410"), 540)


@picture("Data/Pictures/GameOver_Farmer_BK_Small.svg")
def game_over_farmer_small():
    return result_background("农民胜利", ("#3a9a3a", "#1a5a14"), 540)


@picture("Data/Pictures/GameOver_Land_BK_Small.svg")
def game_over_land_small():
    return result_background("地主胜利", ("#e23a2a", "#9a1410"), 540)


@picture("Data/Pictures/Option_BK.svg")
def option_background():
    w, h = 300, 230
    defs, body = parchment(w, h, "游戏设置", ("#d2861c", "#8a4a06"))
    for y, label in ((81, "游戏音效"), (116, "背景音乐"), (151, "允许旁观")):
        body += text(96, y, label, 17, "#5a2a08", anchor="start")
    return svg(w, h, body, defs)


# ---------------------------------------------------------------- role figures

SKIN = "#f7d3ad"


def figure(role, female, pose, frame):
    """One 120 x 150 frame of a seat figure: role 'land' or 'farmer'; pose 0 idle, 1 happy, 2 upset."""
    bob = [0, 1, 2, 2, 1, 0][frame]
    dx = 0
    arms_up = False
    if pose == 1:
        bob = [0, -5, -9, -5, 0, -2][frame]
        arms_up = frame in (1, 2, 3)
    elif pose == 2:
        dx = [-3, 3, -3, 3, -2, 0][frame]
    blink = pose == 0 and frame in (3, 4)
    cx, hy = 60 + dx, 50 + bob
    if role == "land":
        robe, trim = ("#c8281c", "#ffd23a") if not female else ("#d8387a", "#ffd23a")
    else:
        robe, trim = ("#2f68b8", "#e8e0c0") if not female else ("#2f9a8a", "#f8e0e8")
    g = ""
    # legs and body
    g += (f'<rect x="{cx - 20}" y="{hy + 70}" width="14" height="24" rx="5" fill="#3a2a1a"/>'
          f'<rect x="{cx + 6}" y="{hy + 70}" width="14" height="24" rx="5" fill="#3a2a1a"/>'
          f'<path d="M{cx - 26} {hy + 78} Q{cx} {hy + 88} {cx + 26} {hy + 78} L{cx + 20} {hy + 28} '
          f'Q{cx} {hy + 22} {cx - 20} {hy + 28} Z" fill="{robe}" stroke="#3a1a0a" stroke-width="2"/>'
          f'<path d="M{cx} {hy + 30} V{hy + 82}" stroke="{trim}" stroke-width="4"/>')
    if role == "land":
        g += (f'<circle cx="{cx}" cy="{hy + 52}" r="8" fill="{trim}" stroke="#7a4a00" stroke-width="1.5"/>'
              f'<rect x="{cx - 3}" y="{hy + 49}" width="6" height="6" fill="{robe}"/>')
    else:
        g += f'<rect x="{cx + 6}" y="{hy + 58}" width="10" height="9" fill="#c8a878" stroke="#5a3a1a" stroke-width="1"/>'
    # arms
    for side in (-1, 1):
        sx = cx + side * 20
        if arms_up:
            ex, ey = cx + side * 38, hy + 10
        elif pose == 2:
            ex, ey = cx + side * 14, hy + 36
        else:
            ex, ey = cx + side * 30, hy + 62
        g += (f'<path d="M{sx} {hy + 34} L{ex} {ey}" stroke="{robe}" stroke-width="11" stroke-linecap="round"/>'
              f'<circle cx="{ex}" cy="{ey}" r="6" fill="{SKIN}" stroke="#3a1a0a" stroke-width="1.5"/>')
    # head
    if female:
        g += (f'<path d="M{cx - 28} {hy + 8} Q{cx - 34} {hy + 40} {cx - 24} {hy + 30} M{cx + 28} {hy + 8} '
              f'Q{cx + 34} {hy + 40} {cx + 24} {hy + 30}" stroke="#2a1a10" stroke-width="10" fill="none" '
              f'stroke-linecap="round"/>')
    g += f'<circle cx="{cx}" cy="{hy}" r="27" fill="{SKIN}" stroke="#3a1a0a" stroke-width="2"/>'
    g += (f'<ellipse cx="{cx - 15}" cy="{hy + 9}" rx="6" ry="3.5" fill="#ff8a8a" opacity="0.6"/>'
          f'<ellipse cx="{cx + 15}" cy="{hy + 9}" rx="6" ry="3.5" fill="#ff8a8a" opacity="0.6"/>')
    # eyes
    for side in (-1, 1):
        ex = cx + side * 10
        if blink or pose == 1 and frame in (2, 3):
            g += f'<path d="M{ex - 5} {hy - 1} Q{ex} {hy - 5} {ex + 5} {hy - 1}" stroke="#2a1a10" stroke-width="2.5" fill="none"/>'
        else:
            g += (f'<ellipse cx="{ex}" cy="{hy - 2}" rx="3.6" ry="4.6" fill="#2a1a10"/>'
                  f'<circle cx="{ex + 1.2}" cy="{hy - 3.5}" r="1.3" fill="#fff"/>')
        if pose == 2:
            g += f'<path d="M{ex - 6} {hy - 12 + side * 2} L{ex + 6} {hy - 12 - side * 2}" stroke="#2a1a10" stroke-width="2"/>'
    # mouth
    if pose == 1:
        g += f'<path d="M{cx - 9} {hy + 9} Q{cx} {hy + 22} {cx + 9} {hy + 9} Z" fill="#a0201a" stroke="#3a1a0a" stroke-width="1.5"/>'
    elif pose == 2:
        g += f'<path d="M{cx - 8} {hy + 15} Q{cx} {hy + 8} {cx + 8} {hy + 15}" stroke="#3a1a0a" stroke-width="2.2" fill="none"/>'
        g += (f'<path d="M{cx + 24} {hy - 18} q4 7 0 10 q-4 -3 0 -10 Z" fill="#8fd0ff" stroke="#2a5a8a" '
              f'stroke-width="1"/>')
    else:
        g += f'<path d="M{cx - 7} {hy + 10} Q{cx} {hy + 16} {cx + 7} {hy + 10}" stroke="#3a1a0a" stroke-width="2.2" fill="none"/>'
    if role == "land" and not female:
        g += (f'<path d="M{cx - 12} {hy + 6} Q{cx - 4} {hy + 2} {cx} {hy + 5} Q{cx + 4} {hy + 2} {cx + 12} {hy + 6}" '
              f'stroke="#2a1a10" stroke-width="2.5" fill="none" stroke-linecap="round"/>')
    # headwear
    if role == "land" and not female:  # skullcap with a red knot
        g += (f'<path d="M{cx - 27} {hy - 6} Q{cx} {hy - 44} {cx + 27} {hy - 6} Z" fill="#1a1a1a" stroke="#000" stroke-width="1.5"/>'
              f'<path d="M{cx - 27} {hy - 8} H{cx + 27}" stroke="{trim}" stroke-width="3"/>'
              f'<circle cx="{cx}" cy="{hy - 28}" r="5" fill="#d8281c" stroke="#5a0a00" stroke-width="1"/>')
    elif role == "land":  # bun with a golden pin
        g += (f'<path d="M{cx - 28} {hy - 2} Q{cx - 26} {hy - 34} {cx} {hy - 30} Q{cx + 26} {hy - 34} {cx + 28} {hy - 2} '
              f'Q{cx + 10} {hy - 20} {cx} {hy - 16} Q{cx - 10} {hy - 20} {cx - 28} {hy - 2} Z" fill="#2a1a10"/>'
              f'<circle cx="{cx}" cy="{hy - 36}" r="11" fill="#2a1a10"/>'
              f'<path d="M{cx - 16} {hy - 42} L{cx + 18} {hy - 30}" stroke="{trim}" stroke-width="3" stroke-linecap="round"/>'
              f'<circle cx="{cx + 18}" cy="{hy - 30}" r="3.5" fill="#d8281c"/>')
    elif not female:  # straw hat
        g += (f'<ellipse cx="{cx}" cy="{hy - 14}" rx="40" ry="9" fill="#e8c060" stroke="#7a5a1a" stroke-width="1.5"/>'
              f'<path d="M{cx - 18} {hy - 14} Q{cx} {hy - 42} {cx + 18} {hy - 14} Z" fill="#f0cc70" stroke="#7a5a1a" stroke-width="1.5"/>'
              f'<path d="M{cx - 18} {hy - 17} H{cx + 18}" stroke="#c0301a" stroke-width="3"/>')
    else:  # head scarf
        g += (f'<path d="M{cx - 29} {hy - 2} Q{cx} {hy - 46} {cx + 29} {hy - 2} Q{cx} {hy - 20} {cx - 29} {hy - 2} Z" '
              f'fill="#d8281c" stroke="#5a0a00" stroke-width="1.5"/>'
              f'<circle cx="{cx - 10}" cy="{hy - 22}" r="2" fill="#fff"/><circle cx="{cx + 8}" cy="{hy - 26}" r="2" fill="#fff"/>')
    return g


def figure_sheet(role, female):
    w, h = 120, 150
    body = ""
    for pose in range(3):
        for frame in range(6):
            # scaled a little so that a bouncing figure stays inside its frame; feet near y 140
            body += (f'<g transform="translate({frame * w + 5} {pose * h + 8}) scale(0.92)">'
                     + figure(role, female, pose, frame) + '</g>')
    return svg(6 * w, 3 * h, body)


@picture("Data/Animations/landlord_m.svg")
def landlord_m():
    return figure_sheet("land", False)


@picture("Data/Animations/landlord_f.svg")
def landlord_f():
    return figure_sheet("land", True)


@picture("Data/Animations/farmer_m.svg")
def farmer_m():
    return figure_sheet("farmer", False)


@picture("Data/Animations/farmer_f.svg")
def farmer_f():
    return figure_sheet("farmer", True)


@picture("Data/Animations/smoke.svg")
def smoke():
    s = 150
    defs = radial("puff", [(0, "#ffffff", 0.95), (0.7, "#e0e0e0", 0.8), (1, "#c0c0c0", 0)])
    body = ""
    for f in range(6):
        t = (f + 1) / 6
        for k in range(7):
            a = k * 2 * math.pi / 7 + f * 0.3
            r = 18 + 44 * t
            cx = f * s + s / 2 + math.cos(a) * r * 0.8
            cy = s / 2 + math.sin(a) * r * 0.6
            body += (f'<circle cx="{cx:.1f}" cy="{cy:.1f}" r="{16 + 16 * t:.1f}" fill="url(#puff)" '
                     f'opacity="{1 - t * 0.75:.2f}"/>')
        body += (f'<circle cx="{f * s + s / 2}" cy="{s / 2}" r="{26 + 10 * t:.1f}" fill="url(#puff)" '
                 f'opacity="{1 - t * 0.85:.2f}"/>')
    return svg(6 * s, s, body, defs)


# ---------------------------------------------------------------- effects

@picture("Data/Animations/bomb.svg")
def bomb_sprite():
    defs = radial("bomb", [(0, "#6a6a7a", 1), (0.5, "#2a2a32", 1), (1, "#000000", 1)], cx="35%", cy="35%")
    body = ('<circle cx="40" cy="48" r="28" fill="url(#bomb)" stroke="#000" stroke-width="2"/>'
            '<rect x="32" y="16" width="16" height="8" rx="2" fill="#555" stroke="#000" stroke-width="1.5"/>'
            '<path d="M40 16 Q46 6 56 8" stroke="#8a6a3a" stroke-width="3" fill="none"/>'
            '<circle cx="58" cy="8" r="6" fill="#ffd23a"/><circle cx="58" cy="8" r="3" fill="#fff"/>'
            '<ellipse cx="31" cy="38" rx="7" ry="4" fill="#fff" opacity="0.35" transform="rotate(-35 31 38)"/>')
    return svg(80, 80, body, defs)


@picture("Data/Animations/rocket.svg")
def rocket_sprite():
    w, h = 50, 110
    defs = linear("rk", [(0, "#ff6a4a"), (1, "#a0140c")], vertical=False)
    body = (f'<path d="M25 2 Q42 26 38 72 H12 Q8 26 25 2 Z" fill="url(#rk)" stroke="#4a0a00" stroke-width="2"/>'
            f'<circle cx="25" cy="36" r="7" fill="#bfe8ff" stroke="#4a0a00" stroke-width="2"/>'
            f'<path d="M12 56 L2 80 L13 74 Z M38 56 L48 80 L37 74 Z" fill="#ffd23a" stroke="#4a0a00" stroke-width="1.5"/>'
            f'<path d="M16 74 Q25 108 34 74 Z" fill="#ffb400"/><path d="M20 74 Q25 96 30 74 Z" fill="#fff6b0"/>')
    return svg(w, h, body, defs)


@picture("Data/Animations/double.svg")
def double_sprite():
    w, h = 160, 80
    defs = linear("db", [(0, "#fff6b0"), (1, "#ff8a00")])
    body = ""
    for f in range(6):
        scale = [0.6, 0.85, 1.1, 1.0, 1.05, 1.0][f]
        body += (f'<g transform="translate({f * w + w / 2} {h / 2}) scale({scale})">'
                 + text(0, 0, "加倍×2", 34, "url(#db)", "#7a1a00", 5) + '</g>')
    return svg(6 * w, h, body, defs)


@picture("Data/Pictures/Img_Bomb.svg")
def bomb_burst():
    w, h = 250, 236
    defs = (radial("fire", [(0, "#ffffff", 1), (0.25, "#fff3a0", 1), (0.55, "#ff9a1a", 0.95), (1, "#c8280a", 0)])
            + radial("embers", [(0, "#ffe060", 1), (0.4, "#ff7a10", 0.95), (1, "#a01a04", 0)])
            + radial("smk", [(0, "#4a3c34", 0.9), (0.6, "#3a2e28", 0.6), (1, "#2a2420", 0)]))
    body = ""
    for f in range(12):
        x0, y0 = (f % 4) * w, (f // 4) * h
        cx, cy = x0 + w / 2, y0 + h / 2
        t = f / 11
        fire = 30 + 90 * min(1, t * 2.2)
        fade = max(0, 1 - max(0, t - 0.3) * 2.2)
        if t > 0.25:
            smoke_alpha = min(1.0, (t - 0.25) * 3) * (1 - max(0, t - 0.8) * 3)
            for k in range(7):
                a = k * 2 * math.pi / 7 + 0.4
                r = 30 + 70 * t
                body += (f'<circle cx="{cx + math.cos(a) * r * 0.7:.1f}" cy="{cy + math.sin(a) * r * 0.6:.1f}" '
                         f'r="{34 + 30 * t:.1f}" fill="url(#smk)" opacity="{max(0, smoke_alpha):.2f}"/>')
            body += (f'<circle cx="{cx}" cy="{cy}" r="{50 + 40 * t:.1f}" fill="url(#smk)" '
                     f'opacity="{max(0, smoke_alpha):.2f}"/>')
        if fade > 0:
            rays = ""
            for k in range(10):
                a = k * math.pi / 5 + f * 0.1
                r1, r2 = fire * 0.5, fire * 1.05
                rays += (f'M{cx + math.cos(a - 0.12) * r1:.1f} {cy + math.sin(a - 0.12) * r1:.1f} '
                         f'L{cx + math.cos(a) * r2:.1f} {cy + math.sin(a) * r2:.1f} '
                         f'L{cx + math.cos(a + 0.12) * r1:.1f} {cy + math.sin(a + 0.12) * r1:.1f} Z ')
            core = "fire" if t < 0.4 else "embers"
            body += (f'<g opacity="{fade:.2f}"><path d="{rays}" fill="#ffd23a"/>'
                     f'<circle cx="{cx}" cy="{cy}" r="{fire:.1f}" fill="url(#{core})"/></g>')
    return svg(4 * w, 3 * h, body, defs)


# ---------------------------------------------------------------- main

def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        for path in sorted(PICTURES):
            print(path)
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    for path, make in PICTURES.items():
        out = os.path.join(root, path)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "w", encoding="utf-8") as f:
            f.write(make())


if __name__ == "__main__":
    main()
