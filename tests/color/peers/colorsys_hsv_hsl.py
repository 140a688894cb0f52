"""Python's colorsys as the oracle of the HSV and HSL transforms.

usage: colorsys_hsv_hsl.py COUNT SEED
Prints COUNT lines "r g b  h s v  h l s  r' g' b'  r'' g'' b''": a random colour (float32 values, so the
C++ side reads the very same numbers), its HSV and its HSL (hue, saturation, lightness), and the RGB that
colorsys gives back for a second random triple taken as HSV (r' g' b') and as HSL (r'' g'' b'').
"""
import colorsys
import random
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        r, g, b = (f32(rng.random()) for _ in range(3))
        h, s, v = colorsys.rgb_to_hsv(r, g, b)
        hh, ll, ss = colorsys.rgb_to_hls(r, g, b)
        x, y, z = (f32(rng.random()) for _ in range(3))
        back_hsv = colorsys.hsv_to_rgb(x, y, z)
        back_hsl = colorsys.hls_to_rgb(x, z, y)
        values = [r, g, b, h, s, v, hh, ss, ll, x, y, z, *back_hsv, *back_hsl]
        print(" ".join("%.9g" % v for v in values))


if __name__ == "__main__":
    main()
