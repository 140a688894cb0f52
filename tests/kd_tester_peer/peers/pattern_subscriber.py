#!/usr/bin/python3
"""An independent subscriber for the test-pattern source, on python3-zmq and numpy.

    pattern_subscriber.py <endpoint> <mode> <ten_bit> <bytes_per_pixel> <width> <height> <fps> <fps_value>

Connects a SUB socket, prints "ready", then receives frames until the frames it checks have all arrived:
gradients (mode 0) frames 0, 1 and 63 of 64, the sine notch (mode 2) frames 0 and 16, the colour bars
(mode 1) any three frames. Every frame's header must carry the size, both format fields (3 for
10-bit, 1 for 8-bit), the bytes per pixel, the rate (enum <fps>, value <fps_value>) and a time one above
the previous frame's; a frame's index in the ring is its time modulo 64. Prints one JSON summary.

The expected pictures are built here from the pattern definitions: a 10-bit pixel is a little-endian
word with blue in bits 0-9, green 10-19, red 20-29; an 8-bit pixel is red, green, blue (and 255 at 4
bytes); ten(v) = v * 1023 // 255.
"""
import functools
import json
import math
import os
import sys
import time

import numpy as np
import zmq

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "network", "peers"))
import header_packer  # noqa: E402

WATCHDOG = 256
FRAME_COUNT = 64


@functools.lru_cache(maxsize=1)
def color_bars():
    bars = np.zeros((1080, 1920, 3), dtype=np.int64)
    bands = [
        (0, 630, [(0, 239, (102, 102, 102)), (239, 445, (191, 191, 191)), (445, 651, (191, 191, 0)),
                  (651, 857, (0, 191, 191)), (857, 1063, (0, 191, 0)), (1063, 1269, (191, 0, 191)),
                  (1269, 1475, (191, 0, 0)), (1475, 1681, (0, 0, 191)), (1681, 1920, (102, 102, 102))]),
        (630, 720, [(0, 239, (0, 255, 255)), (239, 445, (255, 255, 255)), (445, 1681, (191, 191, 191)),
                    (1681, 1920, (0, 0, 255))]),
        (720, 810, [(0, 239, (255, 255, 0)), (239, 450, (0, 0, 0)), (1681, 1920, (255, 0, 0))]),
        (810, 1080, [(0, 239, (38, 38, 38)), (239, 554, (0, 0, 0)), (554, 974, (255, 255, 255)),
                     (974, 1289, (0, 0, 0)), (1289, 1359, (5, 5, 5)), (1359, 1429, (0, 0, 0)),
                     (1429, 1499, (10, 10, 10)), (1499, 1681, (0, 0, 0)), (1681, 1920, (38, 38, 38))]),
    ]
    for top, bottom, spans in bands:
        for first, end, colour in spans:
            bars[top:bottom, first:end] = colour
    ramp = np.minimum(255, 1 + (np.arange(450, 1681) - 450) * 255 // 1231)
    bars[720:810, 450:1681] = ramp[None, :, None]
    return bars


def expected_rgb(mode, ten_bit, width, height, k):
    """The picture as integer red, green, blue planes of shape (height, width)."""
    i = np.arange(height, dtype=np.int64)[:, None]
    j = np.arange(width, dtype=np.int64)[None, :]
    if mode == 0:
        base = k * 255 // FRAME_COUNT
        v = (base - (i ^ j) % 255) % 256  # Python's modulo is never negative
        if ten_bit:
            return (v * 1023 // 255, np.broadcast_to(j * 1023 // (width - 1), v.shape),
                    np.broadcast_to(1023 - i * 1023 // (height - 1), v.shape))
        return v, np.broadcast_to(j * 255 // width, v.shape), np.broadcast_to(255 - i * 255 // height, v.shape)
    if mode == 2:
        x0 = (math.sin(2 * math.pi * k / FRAME_COUNT) * 0.5 + 0.5) * width
        x = np.arange(width, dtype=np.float64)
        v = np.minimum((x - x0) * (x - x0) / width, 1.0)
        grey = np.broadcast_to((v * (1023 if ten_bit else 255)).astype(np.int64)[None, :], (height, width))
        return grey, grey, grey
    bars = color_bars()[(np.arange(height) * 1080 // height)[:, None], (np.arange(width) * 1920 // width)[None, :]]
    if ten_bit:
        bars = bars * 1023 // 255
    return bars[..., 0], bars[..., 1], bars[..., 2]


def received_rgb(payload, ten_bit, bpp, width, height):
    if ten_bit:
        words = np.frombuffer(payload, dtype="<u4").reshape(height, width).astype(np.int64)
        if not np.all(words >> 30 == 3):
            return None, "alpha bits not set"
        return ((words >> 20) & 1023, (words >> 10) & 1023, words & 1023), None
    pixels = np.frombuffer(payload, dtype=np.uint8).reshape(height, width, bpp).astype(np.int64)
    if bpp == 4 and not np.all(pixels[..., 3] == 255):
        return None, "fourth byte not 255"
    return (pixels[..., 0], pixels[..., 1], pixels[..., 2]), None


def structure_failures(mode, rgb, width, height):
    """What the bars must show whatever the band table says: a rising ramp, and 2 x 2 blocks at UHD."""
    failures = []
    if mode != 1:
        return failures
    row = 765 * height // 1080
    ramp = rgb[0][row, 450 * width // 1920:1681 * width // 1920]
    if not np.all(np.diff(ramp) >= 0) or ramp[-1] <= ramp[0]:
        failures.append("the grey ramp does not rise")
    if width == 3840 and height == 2160:
        for plane in rgb:
            if not (np.array_equal(plane[0::2], plane[1::2]) and np.array_equal(plane[:, 0::2], plane[:, 1::2])):
                failures.append("UHD bars are not 2 x 2 blocks")
                break
    return failures


def main():
    endpoint = sys.argv[1]
    mode, ten_bit, bpp, width, height, fps = (int(a) for a in sys.argv[2:8])
    fps_value = float(sys.argv[8])
    wanted = {0: {0, 1, 63}, 1: None, 2: {0, 16}}[mode]
    context = zmq.Context()
    socket = context.socket(zmq.SUB)
    socket.setsockopt(zmq.LINGER, 0)
    socket.setsockopt(zmq.RCVHWM, 32)
    socket.setsockopt(zmq.SUBSCRIBE, b"")
    socket.connect(endpoint)
    print("ready", flush=True)
    failures, checked, times = [], [], []
    deadline = time.monotonic() + 60
    def complete():
        return len(checked) >= 3 if wanted is None else wanted <= set(checked)

    while time.monotonic() < deadline and not complete():
        if not socket.poll(500):
            continue
        parts = socket.recv_multipart(copy=False)
        h = header_packer.unpack(bytes(parts[0].buffer))
        if h["flags"] & WATCHDOG:
            continue
        frame_time = h["time"]
        if times and frame_time != times[-1] + 1:
            failures.append(f"time {frame_time} after {times[-1]}")
        times.append(frame_time)
        fmt = 3 if ten_bit else 1
        fields = {"magic": h["magic"][:15] == "ImageHeader037\0", "width": h["width"] == width,
                  "height": h["height"] == height, "pixel_format": h["pixel_format"] == fmt,
                  "signal_format": h["signal_format"] == fmt, "bytes_per_pixel": h["bytes_per_pixel"] == bpp,
                  "fps": h["fps"] == fps, "fps_value": h["fps_value"] == fps_value, "parts": len(parts) == 2}
        failures += [f"frame {frame_time}: {name}" for name, good in fields.items() if not good]
        size = width * height * (4 if ten_bit else bpp)
        payload = bytes(parts[1].buffer) if len(parts) > 1 else b""
        if len(payload) != size:
            failures.append(f"frame {frame_time}: {len(payload)} bytes, not {size}")
            continue
        k = int(frame_time) % FRAME_COUNT
        if wanted is None or (k in wanted and k not in checked):
            rgb, problem = received_rgb(payload, ten_bit, bpp, width, height)
            if problem:
                failures.append(f"frame {frame_time}: {problem}")
                continue
            for name, got, want in zip("RGB", rgb, expected_rgb(mode, ten_bit, width, height, k)):
                if not np.array_equal(got, want):
                    bad = np.argwhere(got != want)[0]
                    failures.append(f"frame {k}: {name} at row {bad[0]}, column {bad[1]}: "
                                    f"{got[tuple(bad)]}, not {want[tuple(bad)]}")
            failures += structure_failures(mode, rgb, width, height)
            checked.append(k)
    print(json.dumps({"complete": complete(), "received": len(times), "checked": sorted(checked), "failures": failures[:20],
                      "first_time": times[0] if times else None}), flush=True)
    socket.close()
    context.term()


if __name__ == "__main__":
    main()
