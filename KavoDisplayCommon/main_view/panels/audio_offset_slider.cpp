#include "KavoDisplayCommon/main_view/panels/audio_offset_slider.h"

#include <algorithm>
#include <cmath>

namespace kd::audio_offset_slider {

std::optional<int32_t> value_at(double mouse_x, double left, double width) {
  // A width below 1 would divide the pointer's offset by (almost) nothing and hand NaN or infinity on.
  if (!(width >= 1.0) || !std::isfinite(width) || !std::isfinite(mouse_x) || !std::isfinite(left)) return std::nullopt;
  // Scaled before the division, so a pointer at x.25 of a 600-pixel slider lands on x.5 ms exactly and
  // rounds away from zero as it should.
  const double scaled = std::min((mouse_x - left) * static_cast<double>(span_ms) / width, static_cast<double>(span_ms));
  if (scaled < 0.0) return min_ms;
  return static_cast<int32_t>(std::round(scaled)) + min_ms;
}

double x_of(int32_t value_ms, double left, double width) {
  return left + static_cast<double>(value_ms - min_ms) / static_cast<double>(span_ms) * width;
}

std::vector<band> bands(int32_t buffered_extra_ms, double left, double width) {
  const int32_t advance = std::clamp(buffered_extra_ms, 0, max_ms);
  std::vector<band> out;
  const double at_advance = x_of(-advance, left, width), at_zero = x_of(0, left, width);
  if (advance < max_ms) out.push_back({x_of(min_ms, left, width), at_advance, advance_beyond_buffer});
  out.push_back({at_advance, at_zero, advance_within_buffer});
  out.push_back({at_zero, x_of(max_ms, left, width), audio_delayed});
  return out;
}

std::string advance_text(int32_t buffered_extra_ms) {
  if (buffered_extra_ms <= 0) return "0 ms";
  return "-" + std::to_string(buffered_extra_ms) + " ms";
}

std::vector<tick> ticks(double left, double width) {
  constexpr double closest = 30.0;
  std::vector<tick> out;
  for (const int32_t value : {min_ms, min_ms / 2, 0, max_ms / 2, max_ms}) {
    const double x = x_of(value, left, width);
    if (!out.empty() && x - out.back().x < closest) continue;
    out.push_back({value, x});
  }
  return out;
}

}  // namespace kd::audio_offset_slider
