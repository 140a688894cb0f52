#pragma once
// The OpenCL source of the path's two kernels, built at run time for the host's device:
//   CompactKernel(input, output, w_small, h_small, bpp_small, w_big, h_big), all sizes int: one work item
//   per output pixel of the RGBA float input of w_big x h_big. Source column trunc(float(x) *
//   (float(w_big) / float(w_small))), source row h_big - trunc(float(y) * (float(h_big) / float(h_small))) - 1
//   (the ratios taken first; the first output row is the image's top row, OpenFX images starting at the
//   bottom). Red, green and blue clamped to 0..1 with NaN as 0 (a NaN's conversion to an integer is
//   undefined, and the CPU path shows it as 0 too). bpp_small 10: one word (3 << 30) + (r << 20) +
//   (g << 10) + b of trunc(0.5 + value x 1023) per pixel, the frame link's BGRA_2_10_10_10; otherwise
//   bpp_small bytes blue, green, red of trunc(0.5 + value x 255), then 255 when there are 4.
//   KavoDisplayKernel(input, output, w, h): copies the four floats of each pixel (built, never enqueued:
//   the pass-through is a buffer copy).
// The program is built without options: relaxed maths would let the compiler drop the NaN test.
#include <cstddef>

extern const char* const OpenCLKernel_code_cl;
extern const size_t OpenCLKernel_code_cl_len;

// The source the next build uses: the kernels above, or the one the test bundle's switch asks for.
const char* compact_kernel_cl_source(size_t& length);
