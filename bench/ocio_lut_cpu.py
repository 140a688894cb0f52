"""Times OpenColorIO's CPU processor applying a .cube LUT to a float RGB image.

usage: ocio_lut_cpu.py CUBE IMAGE WIDTH HEIGHT tetrahedral|linear REPEATS
IMAGE holds WIDTH x HEIGHT x 3 float32 values. Prints the mean milliseconds per image.
"""
import sys
import time

import numpy
import PyOpenColorIO as ocio


def main():
    cube, image, width, height, method, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6])
    interpolation = ocio.INTERP_TETRAHEDRAL if method == "tetrahedral" else ocio.INTERP_LINEAR
    cpu = ocio.Config.CreateRaw().getProcessor(ocio.FileTransform(src=cube, interpolation=interpolation)).getDefaultCPUProcessor()
    source = numpy.fromfile(image, dtype=numpy.float32).reshape(height, width, 3)
    work = source.copy()
    cpu.apply(ocio.PackedImageDesc(work, width, height, 3))  # warm-up: the processor builds its tables
    total = 0.0
    for _ in range(repeats):
        numpy.copyto(work, source)
        start = time.perf_counter()
        cpu.apply(ocio.PackedImageDesc(work, width, height, 3))
        total += time.perf_counter() - start
    print("%.4f" % (total * 1000.0 / repeats))


if __name__ == "__main__":
    main()
