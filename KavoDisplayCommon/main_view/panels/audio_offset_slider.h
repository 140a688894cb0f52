#pragma once
// The A/V offset slider of the Advanced window apart from its drawing: -3000 ms at its left edge to
// +3000 ms at its right, the value under the pointer, the coloured bands that show how far the audio
// can be advanced now, and which tick labels fit.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kd::audio_offset_slider {

inline constexpr int32_t min_ms = -3000;
inline constexpr int32_t max_ms = 3000;
inline constexpr int32_t span_ms = max_ms - min_ms;

// Band colours, 32-bit ABGR as Dear ImGui packs them.
inline constexpr uint32_t advance_beyond_buffer = 0xdc3c8cdc;  // orange: more advance than is buffered
inline constexpr uint32_t advance_within_buffer = 0xdc78c850;  // green
inline constexpr uint32_t audio_delayed = 0xdcdc8c50;          // blue

// The value under the pointer at `mouse_x` on a slider from `left` of `width` pixels: the pointer's
// share t of the width (at most 1) times 6000, rounded half away from zero, less 3000; left of the edge
// -3000. None while the slider is narrower than 1 pixel (a collapsed window) or the pointer has no
// position: the value then stays as it was.
std::optional<int32_t> value_at(double mouse_x, double left, double width);

// Where `value_ms` lies on the slider.
double x_of(int32_t value_ms, double left, double width);

struct band {
  double x0 = 0.0, x1 = 0.0;
  uint32_t colour = 0;
};
// The bands from left to right, with `buffered_extra_ms` the audio buffered beyond the minimum (below 0
// counts as 0, beyond the slider's range as its end): orange from -3000 to minus the extra (left out
// when it has no width), green from there to 0, blue from 0 to +3000.
std::vector<band> bands(int32_t buffered_extra_ms, double left, double width);

// How far audio can be advanced now, as the line under the slider shows it: "-800 ms" for 800 ms
// buffered beyond the minimum, "0 ms" when nothing is (never a negative zero).
std::string advance_text(int32_t buffered_extra_ms);

struct tick {
  int32_t value_ms = 0;
  double x = 0.0;  // the label's centre
};
// The labels of -3000, -1500, 0, +1500 and +3000 from left to right, each left out when it would stand
// closer than 30 pixels to the last one kept.
std::vector<tick> ticks(double left, double width);

}  // namespace kd::audio_offset_slider
