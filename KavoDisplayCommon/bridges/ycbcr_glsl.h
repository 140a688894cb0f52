#pragma once
// GLSL shared by the bridges that convert between RGB and YCbCr: the matrices of BT.601, BT.709 and
// BT.2020 (index 0, 1, 2: the frame header's colour space), derived from each recommendation's luma
// coefficients Kr and Kb, with chroma rows scaled to +-0.5.
#include <string>

namespace kd::glsl {

inline constexpr const char* ycbcr_functions = R"glsl(
// Selected rather than indexed from a constant array: an indexed constant costs a gather per pixel
// on a software rasteriser.
vec2 luma_kr_kb(int cs) {
  return cs <= 0 ? vec2(0.299, 0.114) : (cs == 1 ? vec2(0.2126, 0.0722) : vec2(0.2627, 0.0593));
}

vec3 rgb_to_ycbcr(vec3 rgb, int cs) {
  vec2 k = luma_kr_kb(cs);
  float y = k.x * rgb.r + (1.0 - k.x - k.y) * rgb.g + k.y * rgb.b;
  return vec3(y, (rgb.b - y) / (2.0 * (1.0 - k.y)), (rgb.r - y) / (2.0 * (1.0 - k.x)));
}

vec3 ycbcr_to_rgb(vec3 ycc, int cs) {
  vec2 k = luma_kr_kb(cs);
  float r = ycc.x + 2.0 * (1.0 - k.x) * ycc.z;
  float b = ycc.x + 2.0 * (1.0 - k.y) * ycc.y;
  float g = (ycc.x - k.x * r - k.y * b) / (1.0 - k.x - k.y);
  return vec3(r, g, b);
}
)glsl";

// The input and uniform block of the two RGB-to-YCbCr bridges (P216 and UYVY).
inline constexpr const char* rgb_to_yuv_interface = R"glsl(
layout(binding = 0) uniform sampler2D image;
layout(std140, binding = 0) uniform fs_params {
  vec3 offset;
  vec3 scale;
  vec2 image_size;
  int cs;
  int flip_y;
  int flip_rgb;
};
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;
)glsl";

// "#version 450 core", the YCbCr functions, `interface` (may be empty), then `body`.
inline std::string with_ycbcr_functions(const char* interface, const char* body) {
  return std::string("#version 450 core\n") + ycbcr_functions + interface + body;
}

}  // namespace kd::glsl
