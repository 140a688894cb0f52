#pragma once
// The descriptors of the ready-made passes of the render system (convert, downsample, Gaussian blur,
// LUT). Plain records filled by the caller; each pass turns one into one or two render_pass_desc.
#include <cstdint>

#include "color/lut/lut_domain.h"
#include "system/gpu/resource_id.h"

namespace kavo::system {

struct gl_command_buffer;

struct convert_pass_desc {
  enum rotation_bits : uint32_t { rotate_clockwise = 1u << 0, rotate_counter_clockwise = 1u << 1 };

  uint8_t flip_x = 0;  // bit 0 used, as for every flag byte here
  uint8_t flip_y = 0;
  uint8_t flip_rgb = 0;  // exchange red and blue
  uint8_t clamp_rgb = 0;
  uint8_t scale_to_range = 0;
  float clamp_range[2] = {0.0f, 1.0f};          // low, high
  float image_aspect_ratio[2] = {0.0f, 0.0f};   // width, height; the fit needs all four values > 0
  float render_aspect_ratio[2] = {0.0f, 0.0f};  // width, height
  uint32_t rotation = 0;                        // rotation_bits
  texture source;
  texture destination;
  int32_t width = 0;  // either 0: the source's size, width and height exchanged when rotated
  int32_t height = 0;
  float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  gl_command_buffer* command_buffer = nullptr;  // null: the frame's
  const char* name = nullptr;
};

struct downsample_pass_desc {
  enum filter : int32_t {
    Nearest = 0,
    Bilinear = 1,  // also every value not listed
    BiCubic = 2,
    lanczos3 = 3,
    BlackmanSinc = 4,
    NonlinearFiltering = 5,
  };

  texture source;
  texture destination;
  int32_t filter_type = Bilinear;
  int32_t width = 0;  // either 0: the destination's size
  int32_t height = 0;
  gl_command_buffer* command_buffer = nullptr;
  const char* name = nullptr;
};

struct gaussian_blur_pass_desc {
  texture source;
  texture destination;
  int32_t radius = 0;   // taps on each side
  float sigma = 1.0f;   // in texels; 0 or less (or not a number) blurs with radius 0
  int32_t width = 0;    // either 0: the destination's size
  int32_t height = 0;
  gl_command_buffer* command_buffer = nullptr;
  const char* name = nullptr;
};

struct render_lut_pass_desc {
  kavo::system::lut lut;  // a GPU LUT resource, or 0 to use `lut_texture`
  texture lut_texture;
  kavo::color::lut_domain domain;  // the inputs `lut_texture` spans; a LUT resource brings its own
  texture image;
  texture destination;
  int32_t width = 0;  // 0 or less: the destination's
  int32_t height = 0;
  float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const char* name = nullptr;
};

}  // namespace kavo::system
