/*
 * Holds the OpenCL C text that packs the host's RGBA float image into the small frame, and hands
 * it to the code that builds the program. compact_kernel_cl_source chooses between that text and a
 * deliberately refused one, reading the test switch anew at each call. Both live in static
 * storage, so the caller must not free the pointer.
 */
#include "OFX/src/cl/compact_kernel_cl.h"

#include <string>

#include "OFX/src/cl/cl_test_switches.h"

namespace {

// The range test at the top of each kernel lets the global size exceed the image, as when it is
// rounded up to whole work groups. With h_big 1080 and h_small 540, y 0 reads row 1079 and y 539
// reads row 1. In ten bits 0.5 becomes trunc(0.5 + 511.5) = 512.
constexpr const char cl_kernel_source[] = R"CLC(
static uint kavo_ten_bits(float value) {
  float clamped = isnan(value) ? 0.0f : clamp(value, 0.0f, 1.0f);
  return (uint)(0.5f + clamped * 1023.0f);
}

static uchar kavo_byte(float value) {
  float clamped = isnan(value) ? 0.0f : clamp(value, 0.0f, 1.0f);
  return (uchar)(0.5f + clamped * 255.0f);
}

__kernel void CompactKernel(__global const float* input, __global uchar* output, int w_small, int h_small,
                            int bpp_small, int w_big, int h_big) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  if (x >= w_small || y >= h_small) return;
  const int column = (int)((float)x * ((float)w_big / (float)w_small));
  const int row = h_big - (int)((float)y * ((float)h_big / (float)h_small)) - 1;
  const size_t at = ((size_t)row * (size_t)w_big + (size_t)column) * 4;
  const float red = input[at];
  const float green = input[at + 1];
  const float blue = input[at + 2];
  const size_t pixel = (size_t)y * (size_t)w_small + (size_t)x;
  if (bpp_small == 10) {
    ((__global uint*)output)[pixel] =
        (3u << 30) + (kavo_ten_bits(red) << 20) + (kavo_ten_bits(green) << 10) + kavo_ten_bits(blue);
    return;
  }
  __global uchar* out = output + pixel * (size_t)bpp_small;
  out[0] = kavo_byte(blue);
  out[1] = kavo_byte(green);
  out[2] = kavo_byte(red);
  if (bpp_small == 4) out[3] = 255;
}

__kernel void KavoDisplayKernel(__global const float* input, __global float* output, int w, int h) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  if (x >= w || y >= h) return;
  const size_t at = ((size_t)y * (size_t)w + (size_t)x) * 4;
  output[at] = input[at];
  output[at + 1] = input[at + 1];
  output[at + 2] = input[at + 2];
  output[at + 3] = input[at + 3];
}
)CLC";

// A source the compiler refuses, for the test bundle's switch: its "%" must reach the host as written, and
// its log (one error per line, some 20 KiB) is longer than any render's error text.
const std::string& refused_cl_source() {
  // Built once, on first use, so the c_str pointer handed out stays valid.
  static const std::string source = [] {
    std::string text;
    for (int line = 0; line < 200; ++line)
      text += "#error KavoDisplay kernel refused 100% on purpose, line " + std::to_string(line) + "\n";
    return text;
  }();
  return source;
}

}  // namespace

const char* const OpenCLKernel_code_cl = cl_kernel_source;
// sizeof counts the closing zero, hence the - 1; cl_kernel_source must stay an array, as a pointer
// would give the pointer's size.
const size_t OpenCLKernel_code_cl_len = sizeof(cl_kernel_source) - 1;

const char* compact_kernel_cl_source(size_t& length) {
  if (cl_faults().broken_compact_kernel.load()) {
    length = refused_cl_source().size();
    return refused_cl_source().c_str();
  }
  length = OpenCLKernel_code_cl_len;
  return OpenCLKernel_code_cl;
}
