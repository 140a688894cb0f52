/*
 * Turns one frame's two durations into four text lines. next_timing_lines derives the UI frame
 * time from the timestamp kept in tester_timing, pushes both durations and their rates into the
 * rings, and only then formats, so the bracketed figures already include the newest sample.
 * Nothing here locks, so calls on one tester_timing must not overlap.
 */
#include "KavoDisplayCommon/main_view/ui_frame/tester_statistics.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>

namespace kd {
namespace {

// "<label><value><unit>  [average|minimum|maximum]", each figure followed by "ms" (also after the rates:
// the lines read so).
std::string statistics_line(const char* label, int64_t value, const char* unit, const timing_ring& ring) {
  const ring_statistics s = statistics_of(ring);
  char figures[128];
  std::snprintf(figures, sizeof(figures), "  [%2.2fms|%2.2fms|%2.2fms]", static_cast<double>(s.average),
                static_cast<double>(s.minimum), static_cast<double>(s.maximum));
  return label + std::to_string(value) + unit + figures;
}

// Keeps the fraction for the ring: 16 ms gives 62.5 here, while frames_per_second shows 62.
float per_second_sample(int64_t milliseconds) {
  return milliseconds != 0 ? 1000.0f / static_cast<float>(milliseconds) : 0.0f;
}

}  // namespace

void timing_ring::push(float sample) {
  // The mask equals a modulo only while capacity is a power of two: with 64, the sample pushed at
  // count 70 lands in slot 6.
  samples[count & (capacity - 1)] = sample;
  ++count;
}

ring_statistics statistics_of(const timing_ring& ring) {
  const uint32_t held = std::min(ring.count, timing_ring::capacity);
  ring_statistics s{0.0f, FLT_MAX, FLT_MIN};
  if (held == 0) return s;
  double sum = 0.0;
  for (uint32_t i = 0; i < held; ++i) {
    const float v = ring.samples[i];
    sum += v;
    s.minimum = std::min(s.minimum, v);
    s.maximum = std::max(s.maximum, v);
  }
  s.average = static_cast<float>(sum / held);
  return s;
}

int64_t frames_per_second(int64_t milliseconds) { return milliseconds != 0 ? 1000 / milliseconds : 0; }

timing_lines next_timing_lines(tester_timing& timing, int64_t now_us, uint32_t received_ms) {
  if (timing.last_frame_us == 0) timing.last_frame_us = now_us;
  // Whole milliseconds; a window closed for weeks still fits the line's int.
  const int64_t dt_ms = std::clamp<int64_t>((now_us - timing.last_frame_us) / 1000, 0, INT_MAX);
  // Stored even when the clock went back, so the next interval is measured from the new time and
  // not from the old, later one.
  timing.last_frame_us = now_us;
  const int64_t r = received_ms;

  timing.fps.push(per_second_sample(dt_ms));
  timing.fps_ms.push(static_cast<float>(dt_ms));
  timing.frame_fps.push(per_second_sample(r));
  timing.frame_fps_ms.push(static_cast<float>(r));

  timing_lines lines;
  lines.fps = statistics_line("FPS: ", frames_per_second(dt_ms), "", timing.fps);
  lines.frame_fps = statistics_line("Frame FPS: ", frames_per_second(r), "", timing.frame_fps);
  lines.display_time = statistics_line("Display frame time: ", dt_ms, "ms", timing.fps_ms);
  lines.received_time = statistics_line("Received frame time: ", r, "ms", timing.frame_fps_ms);
  return lines;
}

std::string free_slot_marks(const std::bitset<mem_pool::slot_count>& free) {
  std::string marks;
  // Each mark is three characters long.
  marks.reserve(free.size() * 3);
  for (size_t id = 0; id < free.size(); ++id) marks += free.test(id) ? "[X]" : "[ ]";
  return marks;
}

}  // namespace kd
