#pragma once
// What the NDI feed sends for a processed picture: the read-back layout of each `signal_fmt`, the size
// that fits the GPU's largest texture, the colour metadata, the frame rate, and how many frames may wait
// in the NDI output before read-backs are skipped. Pure functions, so they are checked without a GPU.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "network/wire/image_header.h"
#include "platform/ndi/ndi_lib.h"

namespace kd {

// The read-back layouts, by the settings key `signal_fmt` ("RGB 8bit 4:4:4", "YUV 8bit 4:2:2",
// "YUV 16bit 4:2:2").
enum class ndi_image_fmt : int32_t { bgra = 0, uyvy = 1, p216 = 2 };

// The bridge output's size relative to the scaled picture.
struct ndi_size_factors {
  double fx = 1.0;
  double fy = 1.0;
};
ndi_size_factors ndi_size_factors_of(ndi_image_fmt fmt);

// The largest side of a bridge output texture.
inline constexpr double ndi_max_texture_side = 16382.0;

// The scale that keeps the bridge output of a w x h picture within ndi_max_texture_side on both sides:
// `scaling` itself when it fits.
float ndi_fitted_scale(float scaling, int width, int height, ndi_image_fmt fmt);
// The user's scaling as the feed takes it: one that is not finite or is 0 or less counts as 1.0 (said
// once in the log).
float ndi_usable_scaling(float scaling);

// How the bridge output of `texture_width` x `texture_height` texels goes out.
struct ndi_frame_layout {
  NDIlib_FourCC_video_type_e fourcc = NDIlib_FourCC_video_type_UYVY;
  int xres = 0;
  int yres = 0;
  int line_stride = 0;  // bytes
};
ndi_frame_layout ndi_layout_of(ndi_image_fmt fmt, int texture_width, int texture_height);

// The frame's colour as NDI metadata: one ndi_color_info element. The text is static, so a frame
// description can point at it for as long as the frame waits to be sent.
const char* ndi_color_metadata(kavo::network::signal_eotf eotf, kavo::network::color_space space);

// NDI's frame_rate_N / frame_rate_D for a frame: the header's rate, or the override's when the header
// has none or the override is on. An index outside the table (or fps_max) sends 24 fps, said once.
std::pair<int, int> ndi_frame_rate(const kavo::network::image_header& header, bool fps_override,
                                   int32_t fps_override_val);

// How many frames may wait in the NDI output before the feed skips a read-back: enough to cover the
// output's video delay at the frame's rate.
size_t ndi_readback_limit(int32_t video_delay_ms, const kavo::network::image_header& header);

}  // namespace kd
