"""Prints what OpenColorIO's .cube reader makes of a 3D LUT at its lattice points.

usage: ocio_cube_lattice.py FILE N
One line per lattice point, red fastest, then green, then blue: the three output values.
"""
import sys

import PyOpenColorIO as ocio


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    config = ocio.Config.CreateRaw()
    transform = ocio.FileTransform(src=path, interpolation=ocio.INTERP_LINEAR)
    cpu = config.getProcessor(transform).getDefaultCPUProcessor()
    points = []
    for b in range(n):
        for g in range(n):
            for r in range(n):
                points += [r / (n - 1), g / (n - 1), b / (n - 1)]
    out = cpu.applyRGB(points)
    lines = ["%.9g %.9g %.9g" % tuple(out[i:i + 3]) for i in range(0, len(out), 3)]
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
