#!/usr/bin/env python3
"""Paints the editor's background: a dark, misty, wooded hillside under an overcast sky,
letterboxed by nearly black bands at the top and the bottom.

Writes a 620 x 380, 24-bit, uncompressed BMP (bitmap resource 101 of the plug-in).
Deterministic: the same file on every run. Python standard library only.

    resources/make_background.py [output.bmp]    (default: background.bmp next to this script)
"""

import math
import os
import random
import struct
import sys

W, H = 620, 380
BAND = 62                      # rows of each nearly black band
TOP, BOTTOM = BAND, H - BAND   # the picture lies in rows TOP .. BOTTOM-1
SEED = 1971


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(lerp(a, b, t) for a, b in zip(c1, c2))


def smoothstep(e0, e1, x):
    t = min(1.0, max(0.0, (x - e0) / (e1 - e0)))
    return t * t * (3.0 - 2.0 * t)


class Noise1D:
    """Value noise in one dimension, summed over octaves."""

    def __init__(self, rng, size=512):
        self.v = [rng.random() for _ in range(size)]
        self.size = size

    def at(self, x):
        i = math.floor(x)
        f = x - i
        a = self.v[i % self.size]
        b = self.v[(i + 1) % self.size]
        return lerp(a, b, f * f * (3 - 2 * f))

    def fractal(self, x, octaves=5):
        total, amp, norm = 0.0, 1.0, 0.0
        for o in range(octaves):
            total += amp * self.at(x * (2 ** o) + 17.3 * o)
            norm += amp
            amp *= 0.5
        return total / norm


class Noise2D:
    """Value noise on a lattice, summed over octaves."""

    def __init__(self, rng, size=128):
        self.v = [[rng.random() for _ in range(size)] for _ in range(size)]
        self.size = size

    def at(self, x, y):
        xi, yi = math.floor(x), math.floor(y)
        fx, fy = x - xi, y - yi
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        s = self.size
        a = self.v[yi % s][xi % s]
        b = self.v[yi % s][(xi + 1) % s]
        c = self.v[(yi + 1) % s][xi % s]
        d = self.v[(yi + 1) % s][(xi + 1) % s]
        return lerp(lerp(a, b, fx), lerp(c, d, fx), fy)

    def fractal(self, x, y, octaves=4):
        total, amp, norm = 0.0, 1.0, 0.0
        for o in range(octaves):
            k = 2 ** o
            total += amp * self.at(x * k + 5.1 * o, y * k + 9.7 * o)
            norm += amp
            amp *= 0.5
        return total / norm


def conifer_top(dx, height, half_width, tiers):
    """Height above the base of a fir's outline at horizontal offset dx (None outside)."""
    if abs(dx) > half_width:
        return None
    # Tiers of branches: the outline narrows in steps, each tier a small triangle.
    t = abs(dx) / half_width
    body = height * (1.0 - t)
    saw = (tiers * (1.0 - t)) % 1.0
    return max(0.0, body - saw * height / tiers * 0.55)


def build_layers(rng):
    # Far to near: ridge line, colour, fog, tree size and density.
    ridges = [
        # base y, amplitude, scale, colour,           fog,  tree h, density
        (165, 34, 0.006, (52, 60, 64), 0.74, 7, 0.35),
        (190, 40, 0.008, (40, 49, 50), 0.60, 13, 0.65),
        (222, 42, 0.010, (30, 39, 38), 0.42, 19, 0.75),
        (258, 36, 0.012, (21, 29, 27), 0.22, 28, 0.85),
        (292, 28, 0.015, (13, 18, 17), 0.06, 44, 0.9),
    ]
    layers = []
    for base, amp, scale, colour, fog, tree_h, density in ridges:
        n = Noise1D(rng)
        offset = rng.random() * 100.0
        ridge = [base - amp * (n.fractal(x * scale + offset) - 0.5) * 2.0 for x in range(W)]
        top = ridge[:]
        # Trees along the ridge, denser where the hillside is lower.
        x = -tree_h
        while x < W + tree_h:
            step = max(2.0, tree_h * 0.45 * (1.2 - density) + rng.random() * tree_h * 0.5)
            x += step
            if rng.random() > density:
                continue
            cx = int(x)
            h = tree_h * (0.55 + 0.7 * rng.random())
            hw = h * (0.17 + 0.08 * rng.random())
            tiers = 4 + int(rng.random() * 4)
            base_y = ridge[min(W - 1, max(0, cx))] + h * 0.12
            for px in range(int(cx - hw) - 1, int(cx + hw) + 2):
                if 0 <= px < W:
                    dy = conifer_top(px - cx, h, hw, tiers)
                    if dy is not None:
                        top[px] = min(top[px], base_y - dy)
        layers.append({"top": top, "ridge": ridge, "colour": colour, "fog": fog, "base": base})
    return layers


def render():
    rng = random.Random(SEED)
    clouds = Noise2D(rng)
    texture = Noise2D(rng)
    layers = build_layers(rng)
    sky_high, sky_low = (58, 64, 72), (118, 124, 130)
    fog_colour = (122, 128, 133)
    band_colour = (7, 8, 9)

    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            # Overcast sky: a soft gradient with slow cloud banks.
            t = (y - TOP) / (BOTTOM - TOP)
            c = mix(sky_high, sky_low, smoothstep(0.0, 0.75, t))
            cl = clouds.fractal(x / 90.0, y / 28.0)
            c = mix(c, (150, 154, 158), max(0.0, cl - 0.45) * 0.55)
            c = mix(c, (40, 45, 52), max(0.0, 0.4 - cl) * 0.6)
            # Hills, far to near; each lighter towards the valley mist below it.
            for i, layer in enumerate(layers):
                top = layer["top"][x]
                if y >= top:
                    base = layer["colour"]
                    grain = texture.fractal(x / (6.0 + 3 * i), y / (4.0 + 2 * i)) - 0.5
                    base = tuple(v * (1.0 + grain * 0.55) for v in base)
                    valley = layers[i + 1]["base"] if i + 1 < len(layers) else BOTTOM + 30
                    mist = smoothstep(valley - 55, valley + 5, y) * (0.55 - 0.1 * i)
                    fog = min(1.0, layer["fog"] + mist * (1.0 - layer["fog"]))
                    c = mix(base, fog_colour, fog)
            # A drift of low fog across the middle distance.
            drift = clouds.fractal(x / 140.0 + 3.0, y / 12.0 + 7.0)
            band = math.exp(-((y - 236) / 22.0) ** 2) * max(0.0, drift - 0.35) * 0.7
            c = mix(c, fog_colour, band)
            # Darker corners, as through a lens.
            dx, dy = (x - W / 2) / (W / 2), (y - H / 2) / (H / 2)
            c = tuple(v * (1.0 - 0.28 * (dx * dx + dy * dy) / 2.0) for v in c)
            # The letterbox bands, with a soft edge.
            edge = smoothstep(TOP - 3, TOP + 3, y) * (1.0 - smoothstep(BOTTOM - 3, BOTTOM + 3, y))
            c = mix(band_colour, c, edge)
            # Fine grain, like film.
            g = (rng.random() - 0.5) * 5.0
            row.append(tuple(min(255, max(0, int(round(v + g)))) for v in c))
        rows.append(row)
    return rows


def write_bmp(path, rows):
    stride = (W * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - W * 3)
        pixels += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "background.bmp")
    write_bmp(out, render())


if __name__ == "__main__":
    main()
