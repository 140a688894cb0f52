#pragma once
#include <cstdint>

namespace kavo::network {

// SMPTE-style timecode packed into 4 bytes: hours, minutes, seconds, frames. All zero means none.
struct timecode {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t frames = 0;

  // The timecode of a frame count at `rate` (29.97 and 59.94 count in drop-frame). The rate is taken by
  // fps_utils::counting_rate: one outside 1..240 counts as 24.
  static timecode from_frames(uint32_t frame_count, double rate);
  // The frame count of this timecode at `rate`; the inverse of from_frames within one day.
  uint32_t to_frames(double rate) const;
  // "HH:MM:SS:FF", in the formatting ring.
  const char* to_string() const;
  // "H:M:S:F" or "H:M:S.F"; any other shape or a piece that is not a number gives all zero.
  static timecode from_string(const char* text);

  bool is_zero() const { return hours == 0 && minutes == 0 && seconds == 0 && frames == 0; }
  bool operator==(const timecode&) const = default;
};
static_assert(sizeof(timecode) == 4);

}  // namespace kavo::network
