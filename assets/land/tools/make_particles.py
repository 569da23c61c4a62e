#!/usr/bin/env python3
"""Particle descriptions of the game's effects as 128-byte little-endian records (.psi).

Usage: make_particles.py --list | <output folder>

Record fields in order: sprite slot (4 bytes, unused on disk), emission per second (int32),
emitter lifetime (-1 = until stopped), particle life min and max, direction and spread (radians,
0 = up), relative flag (1 byte and 3 of padding), speed min/max, gravity min/max, radial and
tangential acceleration min/max, size start/end/variation, spin start/end/variation, start and end
colour (r, g, b, a as floats 0..1), colour variation, alpha variation.
"""
import math
import os
import struct
import sys

SYSTEMS = {
    # burst of embers when the bomb goes off
    "bomb": dict(emission=520, lifetime=0.25, life=(0.5, 1.1), direction=0.0, spread=2 * math.pi,
                 speed=(160, 420), gravity=(220, 320), radial=(-60, -20), tangential=(0, 0),
                 size=(1.6, 0.3, 0.4), spin=(0, 0, 0), start=(1.0, 0.85, 0.3, 1.0),
                 end=(0.9, 0.15, 0.05, 0.0), color_var=0.15, alpha_var=0.1),
    # burst of sparks when the rocket explodes; a short emission so that the effect ends
    "rocket": dict(emission=360, lifetime=0.3, life=(0.35, 0.9), direction=math.pi, spread=0.6,
                   speed=(80, 220), gravity=(60, 120), radial=(0, 40), tangential=(-30, 30),
                   size=(1.2, 0.2, 0.3), spin=(0, 0, 0), start=(1.0, 0.95, 0.6, 1.0),
                   end=(1.0, 0.3, 0.1, 0.0), color_var=0.2, alpha_var=0.1),
    # golden glitter around a straight, pair straight or plane mark
    "special": dict(emission=180, lifetime=0.5, life=(0.6, 1.2), direction=0.0, spread=2 * math.pi,
                    speed=(60, 180), gravity=(-20, 40), radial=(0, 0), tangential=(20, 60),
                    size=(0.9, 0.1, 0.5), spin=(0, 2, 0.5), start=(1.0, 0.95, 0.5, 1.0),
                    end=(1.0, 0.8, 0.2, 0.0), color_var=0.1, alpha_var=0.2),
}


def record(s):
    data = struct.pack("<Ii5f", 0, s["emission"], s["lifetime"], *s["life"], s["direction"], s["spread"])
    data += struct.pack("<B3x", 0)
    data += struct.pack("<8f", *s["speed"], *s["gravity"], *s["radial"], *s["tangential"])
    data += struct.pack("<6f", *s["size"], *s["spin"])
    data += struct.pack("<8f", *s["start"], *s["end"])
    data += struct.pack("<2f", s["color_var"], s["alpha_var"])
    assert len(data) == 128
    return data


def main():
    paths = {name: f"Data/Particles/{name}.psi" for name in SYSTEMS}
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        print("\n".join(sorted(paths.values())))
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for name, path in paths.items():
        out = os.path.join(sys.argv[1], path)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "wb") as f:
            f.write(record(SYSTEMS[name]))


if __name__ == "__main__":
    main()
