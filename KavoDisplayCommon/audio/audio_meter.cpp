/*
 * Measures the peaks of audio blocks, lets them decay into a shown level and a held peak for two
 * channels, and draws each as a segmented bar. Data runs from measure_block_peaks through
 * update_meter_state to draw_audio_meter_bar. The bar's layout is computed apart from the drawing,
 * in pixels from the bar's left edge, so it needs no ImGui window.
 */
#include "KavoDisplayCommon/audio/audio_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kd {
namespace {

// Segments stay one pixel inside the bar at top and bottom, clear of the border.
constexpr float meter_segment_top = 1.0f;
constexpr float meter_segment_bottom = meter_bar_height - 1.0f;
constexpr float meter_peak_line_thickness = 2.0f;
constexpr float meter_text_margin = 4.0f;

// The value a bar draws: 0..1, with a value that is not a number as 0.
float meter_drawn_fraction(float value) {
  // Tested first because clamp would hand a NaN straight back.
  if (std::isnan(value)) return 0.0f;
  return std::clamp(value, 0.0f, 1.0f);
}

// A sample that is not a finite number is no reading: an infinite one would hold the meter at full
// scale for ever, since the decay never brings it down.
float meter_sample_peak(float peak, float sample) {
  const float magnitude = std::fabs(sample);
  return std::isfinite(magnitude) && magnitude > peak ? magnitude : peak;
}

}  // namespace

// Each limit belongs to the colour above it: exactly 0.6 is yellow and exactly 0.85 is red.
ImU32 meter_colour(float fraction) {
  if (fraction < 0.6f) return meter_green;
  if (fraction < 0.85f) return meter_yellow;
  return meter_red;
}

kavo::fbstring meter_db_text(float level) {
  // A level of 1.0 reads 0.0 dB and 0.5 reads -6.0 dB. Silence is pinned to -60, which also keeps
  // log10 away from zero. The level is not clamped here, so one above 1.0 reads as positive dB
  // while its bar stays full.
  const float db = level > meter_silence_level ? 20.0f * std::log10(level) : -60.0f;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", static_cast<double>(db));
  return text;
}

meter_geometry audio_meter_geometry(float level, float peak, float width) {
  meter_geometry geometry;
  geometry.db_text = meter_db_text(level);
  // Written as a negation so that a NaN width is refused too; the text is still returned.
  if (!(width > 0.0f)) return geometry;
  const float filled = meter_drawn_fraction(level) * width;
  const float segment_width = width / static_cast<float>(meter_segment_count);
  for (int i = 0; i < meter_segment_count; ++i) {
    const float start = static_cast<float>(i) * segment_width;
    // The last pixel is left free as a gap between segments. With segments 10 wide and a fill of
    // 25, the first runs from 0 to 9, the third from 20 to 24, and the fourth would start at 30,
    // so the loop ends.
    const float right = std::min(filled, start + segment_width) - 1.0f;
    // The fill ends before this segment's first pixel; every later segment starts further right.
    if (!(right > start)) break;
    // The colour follows the segment's own place in the bar, so the low segments stay green
    // however loud the level is.
    geometry.segments[static_cast<size_t>(geometry.segment_count++)] = {
        start, right, meter_colour(static_cast<float>(i) / static_cast<float>(meter_segment_count))};
  }
  const float hold = meter_drawn_fraction(peak);
  if (hold > meter_peak_line_threshold) {
    geometry.peak_line = true;
    geometry.peak_x = hold * width;
    geometry.peak_colour = meter_colour(hold);
  }
  return geometry;
}

audio_block_peaks measure_block_peaks(const kavo::network::audio_header& header, const float* samples,
                                      size_t sample_capacity) {
  audio_block_peaks peaks;
  // The samples are read as floats, so a block whose header states another width gives zero peaks.
  if (samples == nullptr || header.bits_per_sample != 32 || header.channels < 1 || header.frames == 0) return peaks;
  const size_t channels = static_cast<size_t>(header.channels);
  // Only whole frames that fit the buffer are read: a capacity of 1001 samples with 2 channels
  // allows 500 frames.
  const size_t frames = std::min<size_t>(header.frames, sample_capacity / channels);
  // Mono feeds both bars from its one channel; channels after the second are not measured.
  const size_t right_channel = channels == 1 ? 0 : 1;
  for (size_t frame = 0; frame < frames; ++frame) {
    const float* at = samples + frame * channels;
    peaks.left = meter_sample_peak(peaks.left, at[0]);
    peaks.right = meter_sample_peak(peaks.right, at[right_channel]);
  }
  return peaks;
}

void update_meter_state(audio_meter_state& state, const audio_block_peaks& peaks) {
  // A louder block shows at once, a quieter one lets the old value fall by one factor per call.
  // With a decay of 0.5, a shown 0.8 and a block peak of 0.3 give 0.4. The fall therefore depends
  // on how often this is called, not on the time passed.
  const auto follow = [](float shown, float block_peak, float decay) { return std::max(block_peak, shown * decay); };
  state.level_left = follow(state.level_left, peaks.left, meter_level_decay);
  state.level_right = follow(state.level_right, peaks.right, meter_level_decay);
  state.peak_left = follow(state.peak_left, peaks.left, meter_peak_hold_decay);
  state.peak_right = follow(state.peak_right, peaks.right, meter_peak_hold_decay);
}

// Only the levels count; a held peak may still be visible.
bool meter_is_silent(const audio_meter_state& state) {
  return state.level_left < meter_silence_level && state.level_right < meter_silence_level;
}

void draw_audio_meter_bar(const char* label, float level, float peak, ImVec2 avail) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float width = avail.x;
  const meter_geometry geometry = audio_meter_geometry(level, peak, width);

  // Later shapes cover earlier ones: background, segments, peak line, border, then the texts on
  // top.
  list->AddRectFilled(p, ImVec2(p.x + width, p.y + meter_bar_height), meter_background);
  for (int i = 0; i < geometry.segment_count; ++i) {
    const meter_segment& segment = geometry.segments[static_cast<size_t>(i)];
    list->AddRectFilled(ImVec2(p.x + segment.x0, p.y + meter_segment_top),
                        ImVec2(p.x + segment.x1, p.y + meter_segment_bottom), segment.colour);
  }
  if (geometry.peak_line)
    list->AddLine(ImVec2(p.x + geometry.peak_x, p.y), ImVec2(p.x + geometry.peak_x, p.y + meter_bar_height),
                  geometry.peak_colour, meter_peak_line_thickness);
  list->AddRect(p, ImVec2(p.x + width, p.y + meter_bar_height), meter_border, 0.0f, 0, 1.0f);

  const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
  const float label_y = p.y + (meter_bar_height - ImGui::CalcTextSize(label).y) * 0.5f;
  list->AddText(ImVec2(p.x + meter_text_margin, label_y), text_colour, label);
  const ImVec2 db_size = ImGui::CalcTextSize(geometry.db_text.c_str());
  list->AddText(ImVec2(p.x + width - meter_text_margin - db_size.x, p.y + (meter_bar_height - db_size.y) * 0.5f),
                text_colour, geometry.db_text.c_str());

  // Draw list calls do not move ImGui's layout, so the cursor is advanced by hand. The empty item
  // then makes the window count the space the bar has used.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + meter_bar_advance));
  ImGui::Dummy(ImVec2(width, 0.0f));
}

}  // namespace kd
