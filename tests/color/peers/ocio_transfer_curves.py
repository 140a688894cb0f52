"""Evaluates OpenColorIO's built-in transfer curves, the oracle of the colour library's own.

usage: ocio_transfer_curves.py CURVE < inputs > outputs
One RGB triple per line in, one out. OpenColorIO's display-referred linear is 1.0 = 100 cd/m^2; the
values here are in cd/m^2 (nits) on the linear side and normalised signals on the other.
CURVE is one of:
  pq_encode      nits -> ST 2084 signal
  pq_decode      ST 2084 signal -> nits
  hlg_encode     Rec. 2020 display nits -> BT.2100 HLG signal (1000 nit peak, system gamma 1.2)
  hlg_decode     HLG signal -> Rec. 2020 display nits
  bt1886_encode  Rec. 709 display nits (100 nit white, 0 black) -> BT.1886 signal (gamma 2.4)
  bt1886_decode  BT.1886 signal -> nits
"""
import sys

import PyOpenColorIO as ocio

NITS_PER_UNIT = 100.0


def display_curve(builtin):
    # The display built-ins start from CIE XYZ; undoing their first matrix leaves the RGB curve alone.
    config = ocio.Config.CreateRaw()
    ops = list(config.getProcessor(ocio.BuiltinTransform(builtin)).createGroupTransform())
    to_rgb = ops[0]
    undo = ocio.MatrixTransform(matrix=to_rgb.getMatrix(), offset=to_rgb.getOffset(),
                                direction=ocio.TRANSFORM_DIR_INVERSE)
    return ocio.GroupTransform([undo, ocio.BuiltinTransform(builtin)])


def processor(curve):
    config = ocio.Config.CreateRaw()
    if curve.startswith("pq"):
        t = ocio.BuiltinTransform("CURVE - LINEAR_to_ST-2084")
    elif curve.startswith("hlg"):
        t = display_curve("DISPLAY - CIE-XYZ-D65_to_REC.2100-HLG-1000nit")
    else:
        t = display_curve("DISPLAY - CIE-XYZ-D65_to_REC.1886-REC.709")
    if curve.endswith("decode"):
        t.setDirection(ocio.TRANSFORM_DIR_INVERSE)
    return config.getProcessor(t).getDefaultCPUProcessor()


def main():
    curve = sys.argv[1]
    values = [float(v) for v in sys.stdin.read().split()]
    if curve.endswith("encode"):
        values = [v / NITS_PER_UNIT for v in values]
    out = processor(curve).applyRGB(values)
    if curve.endswith("decode"):
        out = [v * NITS_PER_UNIT for v in out]
    lines = ["%.9g %.9g %.9g" % tuple(out[i:i + 3]) for i in range(0, len(out), 3)]
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
