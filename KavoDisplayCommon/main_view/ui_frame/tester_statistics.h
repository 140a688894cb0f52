#pragma once
// The Tester window's figures: rings of the last 64 samples of the UI's frame rate and frame time and
// of the received stream's, the four timing lines read from them, and the receive pool's slots as
// marks. No UI and no clock: the window hands in the time and the received-frame interval.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>

#include "KavoDisplayCommon/main_view/mem_pool.h"

namespace kd {

// The last `capacity` samples: a sample goes to index count AND (capacity - 1), over the oldest.
struct timing_ring {
  static constexpr uint32_t capacity = 64;
  std::array<float, capacity> samples{};
  uint32_t count = 0;  // samples pushed so far

  void push(float sample);
};

struct ring_statistics {
  float average = 0.0f;
  float minimum = 0.0f;
  float maximum = 0.0f;
};
// Over the samples held. With none: average 0, the minimum the largest finite float and the maximum
// the smallest positive normal one, as the running minimum and maximum start.
ring_statistics statistics_of(const timing_ring& ring);

// The whole frames per second of a frame time in whole milliseconds; 0 for 0.
int64_t frames_per_second(int64_t milliseconds);

// What the window keeps between its frames.
struct tester_timing {
  int64_t last_frame_us = 0;  // system clock, the window's last frame; 0 before its first
  timing_ring fps;            // UI frame rate
  timing_ring fps_ms;         // UI frame time, ms
  timing_ring frame_fps;      // received frame rate
  timing_ring frame_fps_ms;   // received frame time, ms
};

struct timing_lines {
  std::string fps;            // "FPS: ..."
  std::string frame_fps;      // "Frame FPS: ..."
  std::string display_time;   // "Display frame time: ..."
  std::string received_time;  // "Received frame time: ..."
};

// One frame of the window at `now_us` (system clock, microseconds) with `received_ms`, the time between
// the last two received frames: the time since the window's last frame (0 on its first; a clock set
// back counts as 0) goes into the UI rings, the received time into the stream's, and the lines show
// each value with its ring's average, minimum and maximum.
timing_lines next_timing_lines(tester_timing& timing, int64_t now_us, uint32_t received_ms);

// One mark per slot id in id order: "[X]" free, "[ ]" lent.
std::string free_slot_marks(const std::bitset<mem_pool::slot_count>& free);

}  // namespace kd
