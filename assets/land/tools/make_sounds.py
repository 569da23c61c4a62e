#!/usr/bin/env python3
"""The game's sounds: effects synthesised with sox, spoken lines with espeak-ng, music in code.

Usage: make_sounds.py --list                        prints the files written, one a line
       make_sounds.py <espeak-ng> <sox> <output>   writes them (Ogg Vorbis, paths relative to output)

Spoken lines use espeak-ng's Mandarin voice: "cmn" for the male folder "boy", "cmn+f3" for the
female folder "girl". Common sounds lie directly in Data/Sound.
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 22050

# Lines spoken in both voices: file name -> text.
VOICES = {
    "la": "拉", "ti": "踢", "bula": "不拉", "buti": "不踢",
    "bomb": "炸弹", "rocket": "王炸", "singleline": "顺子", "doubleline": "连对",
    "3z": "三个", "3d1": "三带一", "3d2": "三带一对", "plane": "飞机", "planewing": "飞机带翅膀",
    "4d2": "四带二",
    "pass1": "不要", "pass2": "要不起", "pass3": "过", "pass4": "不出",
    "guan1": "管上", "guan2": "大你",
    "1card": "我就剩一张牌啦", "2card": "我就剩两张牌啦",
}
RANKS = {3: "三", 4: "四", 5: "五", 6: "六", 7: "七", 8: "八", 9: "九", 10: "十", 11: "钩", 12: "圈",
         13: "K", 14: "A", 15: "二", 16: "小王", 17: "大王"}
for _rank, _word in RANKS.items():
    VOICES[str(_rank)] = _word
    if _rank <= 15:
        VOICES[f"d{_rank}"] = "对" + _word

SPEAKERS = {"boy": ["-v", "cmn", "-p", "38", "-s", "185"], "girl": ["-v", "cmn+f3", "-p", "60", "-s", "190"]}

# Effects: file name -> sox arguments after "sox -n <out>" (or a function making a wave file).
EFFECTS = {
    "SendCard": "synth 0.07 pinknoise highpass 1800 fade q 0.002 0.07 0.06 gain -4",
    "CountDown": "synth 0.09 sine 1320 sine 1980 remix - fade q 0.002 0.09 0.08 gain -10",
    "SingleLine": "synth 0.45 sine 400-1600 tremolo 24 60 fade q 0.02 0.45 0.2 gain -8",
    "DoubleScore": "synth 0.16 sine 880 : synth 0.16 sine 1175 : synth 0.32 sine 1760 fade q 0.005 0.32 0.2 gain -14",
    "bomb": "synth 1.3 brownnoise lowpass 420 overdrive 12 fade q 0.005 1.3 1.1 gain -2",
    "rocket": "synth 0.9 sine 250-1800 synth 0.9 pinknoise mix highpass 300 fade q 0.1 0.9 0.35 gain -6",
}
MELODIES = {
    # name -> (notes as (semitones above A4, beats)), beat seconds
    "win": ([(3, 1), (7, 1), (10, 1), (15, 3)], 0.12),
    "lose": ([(10, 1), (8, 1), (6, 1), (3, 4)], 0.18),
    "Orvantis": None,  # the shuffle before the deal
}


def pluck(freq, seconds, gain=0.4):
    """Plucked string (Karplus-Strong)."""
    n = int(RATE * seconds)
    period = max(2, int(RATE / freq))
    rng = random.Random(int(freq * 100))
    buf = [rng.uniform(-1, 1) for _ in range(period)]
    out = []
    for i in range(n):
        j = i % period
        value = buf[j]
        buf[j] = 0.996 * 0.5 * (buf[j] + buf[(j + 1) % period])
        out.append(value * gain)
    return out


def write_wave(path, samples):
    peak = max(1e-6, max(abs(s) for s in samples))
    scale = 0.85 / peak if peak > 0.85 else 1.0
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(s * scale * 32767)) for s in samples))


def note_freq(semitones):
    return 440.0 * 2 ** (semitones / 12)


def melody_samples(notes, beat):
    out = []
    for semis, beats in notes:
        out += pluck(note_freq(semis), beat * beats + 0.25)[: int(RATE * beat * beats)]
    out += [0.0] * int(RATE * 0.3)
    return out


def shuffle_samples():
    rng = random.Random(7)
    out = []
    for k in range(18):
        burst = int(RATE * 0.012)
        gap = int(RATE * (0.035 + 0.01 * math.sin(k)))
        amp = 0.5 * (1 - k / 24)
        out += [rng.uniform(-amp, amp) * (1 - i / burst) for i in range(burst)] + [0.0] * gap
    return out


def music_samples():
    """A calm pentatonic loop on plucked strings over a soft bass, about 19 s, seamless."""
    beat = 0.3
    scale = [-9, -7, -5, -2, 0, 3, 5, 7, 10, 12]  # A minor pentatonic around A4
    phrase = [4, 5, 7, 5, 4, 2, 3, 4, 7, 8, 7, 5, 4, 5, 3, 2,
              4, 5, 7, 9, 8, 7, 5, 4, 3, 2, 3, 4, 5, 4, 2, 0,
              2, 4, 5, 4, 7, 5, 4, 2, 3, 5, 4, 3, 2, 1, 2, 3,
              4, 5, 7, 5, 8, 7, 5, 4, 5, 4, 3, 2, 1, 2, 0, 0]
    bass = [-21, -21, -16, -16, -19, -19, -14, -14]
    total = int(RATE * beat * len(phrase))
    out = [0.0] * (total + RATE)
    for i, step in enumerate(phrase):
        start = int(RATE * beat * i)
        tone = pluck(note_freq(scale[step]), beat * 2.5, 0.30)
        for k, s in enumerate(tone):
            out[start + k] += s
    for i in range(len(phrase) // 8):
        start = int(RATE * beat * 8 * i)
        freq = note_freq(bass[i % len(bass)])
        length = int(RATE * beat * 8)
        for k in range(length):
            env = min(1.0, k / 2000) * min(1.0, (length - k) / 3000)
            out[start + k] += 0.12 * env * math.sin(2 * math.pi * freq * k / RATE)
    # fold the tail over the start so that the loop has no gap
    for k in range(RATE):
        out[k] += out[total + k]
    return out[:total]


def outputs():
    files = [f"Data/Sound/{name}.ogg" for name in list(EFFECTS) + list(MELODIES)]
    files.append("Data/Sound/Back.ogg")
    for folder in SPEAKERS:
        files += [f"Data/Sound/{folder}/{name}.ogg" for name in VOICES]
    return sorted(files)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        print("\n".join(outputs()))
        return
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    espeak, sox, root = sys.argv[1:4]
    sound = os.path.join(root, "Data", "Sound")
    for folder in SPEAKERS:
        os.makedirs(os.path.join(sound, folder), exist_ok=True)

    def encode(source, target, effects=()):
        subprocess.run([sox, "-q", source, "-r", str(RATE), "-c", "1", "-C", "4", target, *effects], check=True)

    with tempfile.TemporaryDirectory() as scratch:
        for name, args in EFFECTS.items():
            subprocess.run([sox, "-q", "-n", "-r", str(RATE), "-c", "1", "-C", "4",
                            os.path.join(sound, name + ".ogg"), *args.split()], check=True)
        for name, melody in MELODIES.items():
            samples = shuffle_samples() if melody is None else melody_samples(*melody)
            tmp = os.path.join(scratch, name + ".wav")
            write_wave(tmp, samples)
            encode(tmp, os.path.join(sound, name + ".ogg"))
        tmp = os.path.join(scratch, "Back.wav")
        write_wave(tmp, music_samples())
        encode(tmp, os.path.join(sound, "Back.ogg"), ["gain", "-4"])
        for folder, voice in SPEAKERS.items():
            for name, words in VOICES.items():
                tmp = os.path.join(scratch, f"{folder}_{name}.wav")
                subprocess.run([espeak, *voice, "-w", tmp, words], check=True)
                encode(tmp, os.path.join(sound, folder, name + ".ogg"), ["norm", "-2"])


if __name__ == "__main__":
    main()
