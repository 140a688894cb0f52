#pragma once
// The bridges' uniform blocks `fs_params`, laid out as their GLSL declares them (std140: a vec3 is
// 16-byte aligned and a scalar may fill its fourth slot; a vec2 is 8-byte aligned).
#include <cstddef>
#include <cstdint>

namespace kd::bridge {

struct rgb10_params {
  float image_size[2] = {0.0f, 0.0f};
  int32_t flip_y = 0;
  int32_t flip_rgb = 0;
};
static_assert(sizeof(rgb10_params) == 16);
static_assert(offsetof(rgb10_params, flip_y) == 8 && offsetof(rgb10_params, flip_rgb) == 12);

// The P216 and UYVY passes.
struct rgb_to_yuv_params {
  float offset[3] = {0.0f, 0.0f, 0.0f};
  float pad0 = 0.0f;
  float scale[3] = {1.0f, 1.0f, 1.0f};
  float pad1 = 0.0f;
  float image_size[2] = {0.0f, 0.0f};
  int32_t cs = 0;
  int32_t flip_y = 0;
  int32_t flip_rgb = 0;
  int32_t pad2[3] = {0, 0, 0};
};
static_assert(sizeof(rgb_to_yuv_params) == 64);
static_assert(offsetof(rgb_to_yuv_params, scale) == 16 && offsetof(rgb_to_yuv_params, image_size) == 32);
static_assert(offsetof(rgb_to_yuv_params, cs) == 40 && offsetof(rgb_to_yuv_params, flip_y) == 44 &&
              offsetof(rgb_to_yuv_params, flip_rgb) == 48);

struct v210_params {
  float offset[3] = {0.0f, 0.0f, 0.0f};
  float pad0 = 0.0f;
  float scale[3] = {1.0f, 1.0f, 1.0f};
  int32_t cs = 0;
  float image_size[2] = {0.0f, 0.0f};
  int32_t flip_y = 0;
  float uv_w = 1.0f;
  int32_t clamp_rgb = 1;
  int32_t active_width = 0;
  int32_t pad1[2] = {0, 0};
};
static_assert(sizeof(v210_params) == 64);
static_assert(offsetof(v210_params, scale) == 16 && offsetof(v210_params, cs) == 28 &&
              offsetof(v210_params, image_size) == 32);
static_assert(offsetof(v210_params, flip_y) == 40 && offsetof(v210_params, uv_w) == 44 &&
              offsetof(v210_params, clamp_rgb) == 48 && offsetof(v210_params, active_width) == 52);

// The header's colour space as a matrix index: -1 (unknown) and below use BT.601, above 2 BT.2020.
inline int32_t matrix_index(int32_t color_space) { return color_space < 0 ? 0 : (color_space > 2 ? 2 : color_space); }

}  // namespace kd::bridge
