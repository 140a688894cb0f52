"""Applies a .cube LUT with OpenColorIO's CPU processor.

usage: ocio_apply_cube.py FILE tetrahedral|linear < values
Reads RGB triplets (whitespace-separated floats) and prints one output triplet per line.
"""
import sys

import PyOpenColorIO as ocio


def main():
    path, method = sys.argv[1], sys.argv[2]
    interpolation = ocio.INTERP_TETRAHEDRAL if method == "tetrahedral" else ocio.INTERP_LINEAR
    config = ocio.Config.CreateRaw()
    transform = ocio.FileTransform(src=path, interpolation=interpolation)
    cpu = config.getProcessor(transform).getDefaultCPUProcessor()
    values = [float(v) for v in sys.stdin.read().split()]
    out = cpu.applyRGB(values)
    lines = ["%.9g %.9g %.9g" % tuple(out[i:i + 3]) for i in range(0, len(out), 3)]
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
