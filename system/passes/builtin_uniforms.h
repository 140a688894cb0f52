#pragma once
// The parameter blocks of the built-in programs, laid out as their GLSL declares them (std140): a
// vec2 is 8-byte aligned and every block is handed over in whole 16-byte rows.
#include <cstdint>

namespace kavo::system {

struct convert_params {
  int32_t flip_y = 0;
  int32_t flip_x = 0;
  int32_t flip_rgb = 0;
  int32_t clamp_rgb = 0;
  int32_t scale_to_range = 0;
  int32_t pad0 = 0;
  float clamp_range[2] = {0.0f, 1.0f};
  float image_aspect_ratio[2] = {0.0f, 0.0f};
  float render_aspect_ratio[2] = {0.0f, 0.0f};
  int32_t rotate_cw = 0;
  int32_t rotate_ccw = 0;
  int32_t pad1[2] = {0, 0};
};
static_assert(sizeof(convert_params) == 64);

struct downsample_params {
  float inv_resolution[2] = {0.0f, 0.0f};
  int32_t filter_type = 1;
  int32_t pad0 = 0;
};
static_assert(sizeof(downsample_params) == 16);

struct lanczos_params {
  float u_size[2] = {0.0f, 0.0f};
  float u_ratio[2] = {1.0f, 1.0f};
};
static_assert(sizeof(lanczos_params) == 16);

struct gaussian_params {
  float u_size[2] = {0.0f, 0.0f};
  int32_t u_radius = 0;
  float u_sigma = 1.0f;
};
static_assert(sizeof(gaussian_params) == 16);

// One block for the three LUT programs: where a colour falls on the LUT's entries, per channel
// p = colour * lattice_scale + lattice_offset (the LUT's size and input domain, color::lattice_mapping),
// then the number of entries per axis and the bypass flag.
struct lut_params {
  float lattice_scale[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float lattice_offset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int32_t lut_size = 0;
  int32_t bypass = 0;
  int32_t pad[2] = {0, 0};
};
static_assert(sizeof(lut_params) == 48);

struct geometry_params {
  float mvp[16] = {};  // column by column
};
static_assert(sizeof(geometry_params) == 64);

}  // namespace kavo::system
