#!/usr/bin/python3
"""Rewrites a .cube file in place, again and again, as an export from another program would while the
soak has KavoDisplay load it: the file is truncated and written in pieces, so a reader meets it empty,
cut mid-line, at another lattice size or whole.

    cube_rewriter.py <path> write <size>   writes one whole LUT of that lattice size and exits
    cube_rewriter.py <path> churn          rewrites until stopped (SIGTERM), printing the rewrites at the end
"""
import signal
import sys
import time


def cube_text(size, bend):
    lines = [f'TITLE "soak {size}"', f"LUT_3D_SIZE {size}"]
    top = size - 1
    for b in range(size):
        for g in range(size):
            for r in range(size):
                lines.append(f"{r / top:.6f} {(g / top) ** bend:.6f} {b / top:.6f}")
    return "\n".join(lines) + "\n"


def main():
    path, command = sys.argv[1], sys.argv[2]
    if command == "write":
        with open(path, "w") as f:
            f.write(cube_text(int(sys.argv[3]), 1.0))
        return
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    texts = [cube_text(17, 1.0), cube_text(33, 0.8), cube_text(17, 1.2)]
    rewrites = 0
    while not stop:
        text = texts[rewrites % len(texts)]
        with open(path, "w") as f:  # truncates: a reader now finds an empty file
            piece = max(1, len(text) // 7)
            for at in range(0, len(text), piece):
                f.write(text[at:at + piece])
                f.flush()
                time.sleep(0.002)
        rewrites += 1
    print(f"rewrites {rewrites}", flush=True)


if __name__ == "__main__":
    main()
