#pragma once
// The uniform blocks `fs_params` of the display processing's two programs, laid out as std140 sees
// them (frame_display_glsl.h), and the rules that turn the display's settings into them.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "KavoDisplayCommon/display/picture_fit.h"
#include "color/lut/lut_domain.h"

namespace kd {

struct image_pass_params {
  float image_size[2];
  float mask_a[2];  // the mask's corners in texture coordinates of the frame
  float mask_b[2];
  float gamma;
  float gain;
  float output_blanking;
  float mask_opacity;
  int32_t use_lut;
  int32_t mode;
  int32_t use_mask;
  int32_t padding[3];
  // The user LUT's input domain per channel (the fourth component unused): the colour's place across
  // the lattice is (colour - lut_domain_min) * lut_domain_scale, 0..1 from the first entry to the last.
  float lut_domain_min[4];
  float lut_domain_scale[4];  // 1 / (max - min)
};
static_assert(offsetof(image_pass_params, lut_domain_min) == 64, "std140 puts a vec4 after the scalars at 64");
static_assert(sizeof(image_pass_params) == 96, "the image pass reads a 96-byte std140 block");

struct display_pass_params {
  int32_t use_icc;
  int32_t preview_pq;
  int32_t preview_primaries;
  float headroom;
};
static_assert(sizeof(display_pass_params) == 16, "the display pass reads a 16-byte std140 block");

// The image pass raises samples to 1 / gamma: below this (0 and NaN included) the power is undefined
// or meaningless, so the program gets this instead.
inline constexpr float min_gamma = 0.01f;
float usable_gamma(float gamma);

// A mask drag in the window's unit: where the left button went down and where the mouse is now.
struct mask_drag {
  float start[2];
  float end[2];
};

struct image_pass_settings {
  float gamma = 1.0f;
  float gain = 1.0f;
  float output_blanking = 0.0f;
  int32_t mode = 0;
  bool use_lut = false;  // and a LUT texture is there to sample
  kavo::color::lut_domain lut_domain;  // of the LUT; one that is not usable gives 0..1
  float mask_opacity = 0.0f;
};

// The image pass's block for a frame of `width` x `height` shown in a window of the drag's unit; the
// mask applies only while a drag is under way.
image_pass_params make_image_pass_params(const image_pass_settings& settings, int32_t width, int32_t height,
                                         const std::optional<mask_drag>& drag, float window_width,
                                         float window_height);

}  // namespace kd
