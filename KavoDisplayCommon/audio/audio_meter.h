#pragma once
// The level meters of the capture window: what one bar shows for a level and a peak-hold value
// (segments, peak line, decibel text), how the shown values follow the captured blocks from frame to
// frame, and the drawing of a bar. Everything but draw_audio_meter_bar is pure, so the meter's rules
// are checked without a UI context.
//
// Levels are linear amplitudes. Float capture can go past 1.0 (full scale): the bar is drawn for the
// value cut to 0..1, the decibel text keeps the true value.
#include <imgui.h>

#include <array>
#include <cstddef>

#include "core/fbstring.h"
#include "network/wire/audio_header.h"

namespace kd {

// Pixels, not scaled: the bar is a fixed-size instrument.
inline constexpr float meter_bar_height = 20.0f;
inline constexpr float meter_bar_advance = 22.0f;  // from one bar's top to the next item
inline constexpr int meter_segment_count = 20;
// Below this level the bar reads -60 dB and the window says there is no signal.
inline constexpr float meter_silence_level = 1e-4f;
// Below this peak-hold value no peak line is drawn.
inline constexpr float meter_peak_line_threshold = 0.01f;
// Per drawn frame, once the signal falls below the shown value.
inline constexpr float meter_level_decay = 0.92f;
inline constexpr float meter_peak_hold_decay = 0.995f;

// Colours (ImU32: 0xAABBGGRR).
inline constexpr ImU32 meter_green = 0xff50c850;
inline constexpr ImU32 meter_yellow = 0xff50c8c8;
inline constexpr ImU32 meter_red = 0xff5050c8;
inline constexpr ImU32 meter_background = 0xff282828;
inline constexpr ImU32 meter_border = 0xff505050;

// The colour of a point of the bar at `fraction` of its width: green below 0.6, yellow below 0.85,
// red above.
ImU32 meter_colour(float fraction);

// One filled segment, x relative to the bar's left edge; it spans y 1..19 of the bar.
struct meter_segment {
  float x0 = 0.0f;
  float x1 = 0.0f;
  ImU32 colour = 0;
};

struct meter_geometry {
  std::array<meter_segment, meter_segment_count> segments{};
  int segment_count = 0;  // the first segment_count entries are drawn
  bool peak_line = false;
  float peak_x = 0.0f;  // relative to the bar's left edge, 0..width
  ImU32 peak_colour = 0;
  kavo::fbstring db_text;  // "%.1f dB" of the true level; "-60.0 dB" at or below meter_silence_level
};

// What a bar of `width` pixels shows. A segment whose filled part would be under one pixel is left out:
// its right edge (one pixel short of the fill) would fall before its left edge. A level or peak that
// is not a number reads as 0.
meter_geometry audio_meter_geometry(float level, float peak, float width);

// "%.1f dB" of 20 log10(level), or "-60.0 dB" at or below meter_silence_level.
kavo::fbstring meter_db_text(float level);

// The shown values of the two bars.
struct audio_meter_state {
  float level_left = 0.0f;
  float level_right = 0.0f;
  float peak_left = 0.0f;  // peak-hold
  float peak_right = 0.0f;
};

// The largest absolute sample of each side of one block.
struct audio_block_peaks {
  float left = 0.0f;
  float right = 0.0f;
};

// The peaks of a block of interleaved 32-bit float samples: with one channel both sides are that
// channel, with more the left is channel 0 and the right channel 1. Only the frames that fit in
// `sample_capacity` floats are read, and samples that are not finite numbers are passed over. A block of
// another sample format, or without a frame or a channel, gives 0 for both.
audio_block_peaks measure_block_peaks(const kavo::network::audio_header& header, const float* samples,
                                      size_t sample_capacity);

// One drawn frame: each shown value takes the block's peak when that is larger than the decayed value,
// else the decayed value, so a steady tone holds its level and silence falls by the decay factors.
void update_meter_state(audio_meter_state& state, const audio_block_peaks& peaks);

// Both levels below meter_silence_level.
bool meter_is_silent(const audio_meter_state& state);

// Draws one bar of `avail.x` pixels at the cursor, with `label` at its left and the level in decibels
// at its right, and moves the cursor below it. Inside a UI frame.
void draw_audio_meter_bar(const char* label, float level, float peak, ImVec2 avail);

}  // namespace kd
