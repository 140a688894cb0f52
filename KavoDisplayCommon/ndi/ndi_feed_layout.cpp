/*
 * Works out how a processed picture is described to NDI and how large it may be. The size factors
 * turn a picture size into a texture size, the fitted scale uses them to stay within the texture
 * limit, and the layout turns the finished texture's size back into the picture's. Frame rate and
 * read-back limit come from the image header, with 24 fps standing in for unusable rates. The only
 * state kept between calls is the flags that hold each warning to one line.
 */
#include "KavoDisplayCommon/ndi/ndi_feed_layout.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/log/logger.h"
#include "network/wire/fps_utils.h"
#include "platform/ndi/ndi_lib.h"

namespace kd {
namespace {

// Logs `text` the first time it comes at this place, so a bad setting read every frame says so once.
void log_once(std::atomic<bool>& said, const char* text) {
  if (!said.exchange(true)) kavo::core::log()->warn("{}", text);
}

}  // namespace

// A UYVY texel of four bytes carries two pixels, hence half the width. P216 has a luma plane with
// an equally large chroma plane below it, hence twice the height.
ndi_size_factors ndi_size_factors_of(ndi_image_fmt fmt) {
  switch (fmt) {
    case ndi_image_fmt::uyvy: return {0.5, 1.0};
    case ndi_image_fmt::p216: return {1.0, 2.0};
    default: return {1.0, 1.0};
  }
}

float ndi_usable_scaling(float scaling) {
  if (std::isfinite(scaling) && scaling > 0.0f) return scaling;
  static std::atomic<bool> said{false};
  log_once(said, "NDI scaling is not a positive number: sending at scale 1.0");
  return 1.0f;
}

float ndi_fitted_scale(float scaling, int width, int height, ndi_image_fmt fmt) {
  const ndi_size_factors f = ndi_size_factors_of(fmt);
  const double a = scaling * f.fx * width;
  const double b = scaling * f.fy * height;
  if (a <= ndi_max_texture_side && b <= ndi_max_texture_side) return scaling;
  // The tighter side decides, and both shrink alike to keep the proportions. A P216 picture 10000
  // high at scale 1.0 needs 20000 rows, so the scale becomes 16382 / 20000, about 0.819.
  return static_cast<float>(std::min(ndi_max_texture_side / a, ndi_max_texture_side / b) * scaling);
}

// Undoes the size factors: a UYVY texture 960 wide is announced as 1920 pixels with a stride of
// 3840 bytes. A format outside the enum gets a size of 0.
ndi_frame_layout ndi_layout_of(ndi_image_fmt fmt, int texture_width, int texture_height) {
  switch (fmt) {
    case ndi_image_fmt::bgra:
      return {NDIlib_FourCC_video_type_BGRA, texture_width, texture_height, texture_width * 4};
    case ndi_image_fmt::uyvy:
      return {NDIlib_FourCC_video_type_UYVY, texture_width * 2, texture_height, texture_width * 4};
    case ndi_image_fmt::p216:
      return {NDIlib_FourCC_video_type_P216, texture_width, texture_height / 2, texture_width * 2};
  }
  return {NDIlib_FourCC_video_type_UYVY, 0, 0, 0};
}

const char* ndi_color_metadata(kavo::network::signal_eotf eotf, kavo::network::color_space space) {
  // The transfer is tested first, so PQ and HLG frames get BT.2100 whatever their colour space
  // says.
  if (eotf == kavo::network::signal_eotf::St2084)
    return "<ndi_color_info transfer=\"bt_2100_pq\" matrix=\"bt_2100\" primaries=\"bt_2100\" /> ";
  if (eotf == kavo::network::signal_eotf::Hlg)
    return "<ndi_color_info transfer=\"bt_2100_hlg\" matrix=\"bt_2100\" primaries=\"bt_2100\" /> ";
  if (static_cast<int32_t>(space) <= 0)
    return "<ndi_color_info transfer=\"bt_709\" matrix=\"bt_601\" primaries=\"bt_601\" /> ";
  if (space == kavo::network::color_space::rec709)
    return "<ndi_color_info transfer=\"bt_709\" matrix=\"bt_709\" primaries=\"bt_709\" /> ";
  return "<ndi_color_info transfer=\"bt_709\" matrix=\"bt_2020\" primaries=\"bt_2020\" /> ";
}

std::pair<int, int> ndi_frame_rate(const kavo::network::image_header& header, bool fps_override,
                                   int32_t fps_override_val) {
  int32_t index = static_cast<int32_t>(header.fps);
  if (header.fps == kavo::network::fps::fps_none || fps_override) index = fps_override_val;
  const auto& table = kavo::network::fps_utils::fps_num_den;
  const int32_t last_rate = static_cast<int32_t>(kavo::network::fps::fps_override);
  // Guards the table accesses below, since the index may come straight from the user's setting.
  // The override is the last index accepted.
  if (index < 0 || index > last_rate) {
    // Outside the table, or fps_max (whose numerator is no integer): the frame goes out at 24 fps.
    static std::atomic<bool> said{false};
    log_once(said, "NDI frame rate index out of range: sending at 24 fps");
    index = static_cast<int32_t>(kavo::network::fps::fps_24);
  }
  // The override entry's rate is the header's own; a rate of 0 (none, or an override of 0) would tell
  // receivers the frames have no rate at all.
  if (index == last_rate && header.fps_value > 0.0 && header.fps_value < 1000.0)
    return {static_cast<int>(std::lround(header.fps_value * 1000.0)), 1000};
  // An override entry whose fps_value was out of range above is also judged here, by its numerator
  // in the table.
  if (table[static_cast<size_t>(index)].first <= 0.0) {
    static std::atomic<bool> said{false};
    log_once(said, "NDI frame rate is 0: sending at 24 fps");
    index = static_cast<int32_t>(kavo::network::fps::fps_24);
  }
  const auto& [numerator, denominator] = table[static_cast<size_t>(index)];
  return {static_cast<int>(numerator), static_cast<int>(denominator)};
}

size_t ndi_readback_limit(int32_t video_delay_ms, const kavo::network::image_header& header) {
  // Without a video delay two waiting frames are enough.
  if (video_delay_ms < 1) return 2;
  const double rate = kavo::network::fps_utils::counting_rate(header.fps, header.fps_value);
  const bool overridden = header.fps == kavo::network::fps::fps_override;
  const auto index = static_cast<size_t>(std::clamp(static_cast<int32_t>(header.fps), 0, 10));
  const auto& [numerator, denominator] = kavo::network::fps_utils::fps_num_den[index];
  // A difference means counting_rate did not take the header's rate as it stands; this only
  // decides whether to log.
  if (rate != (overridden ? header.fps_value : numerator / denominator)) {
    static std::atomic<bool> said{false};
    log_once(said, "NDI read-back limit: the frame's rate is unusable, counting 24 fps");
  }
  // Multiplied before the division: 100 ms x 30 fps is exactly 3 frames, where 0.1 x 30 is a hair more.
  const double frames = std::ceil(video_delay_ms * rate / 1000.0) + 4;
  // At 100 ms and 30 fps the limit is 3 + 4 = 7 frames. The upper bound caps the frames held in
  // memory when delay and rate are both high.
  return static_cast<size_t>(std::clamp(frames, 2.0, 400.0));
}

}  // namespace kd
