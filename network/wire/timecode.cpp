/*
 * Converts between frame counts and timecodes, and between timecodes and text. Both counting
 * directions take their whole frames per second and drop amount from counting_for, which keeps
 * them inverse: from_frames skips the dropped numbers and to_frames subtracts them again. Text
 * parsing is all or nothing, so a bad piece discards the fields already read.
 */
#include "network/wire/timecode.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/strings/string_ring.h"
#include "core/strings/string_utils.h"
#include "network/wire/fps_utils.h"

namespace kavo::network {
namespace {

struct counting {
  uint32_t n;  // whole frames per second
  uint32_t d;  // frame numbers dropped per minute; 0 for non-drop rates
};

counting counting_for(double rate) {
  const double r = fps_utils::counting_rate(rate);
  const auto n = static_cast<uint32_t>(std::llround(r));  // 1 or more: the rule's floor is one frame a second
  const bool drop = std::fabs(r - 29.97) < 0.01 || std::fabs(r - 59.94) < 0.01;
  // 29.97 gives n = 30 and d = 2, 59.94 gives 60 and 4; 23.98 counts as a plain 24.
  return {n, drop ? static_cast<uint32_t>(std::llround(r * 0.066666)) : 0u};
}

// The whole piece must be a number, so "12a" fails and leaves out untouched.
bool parse_piece(const kavo::fbstring& piece, uint8_t& out) {
  long long value = 0;
  const char* end = piece.data() + piece.size();
  const auto [ptr, ec] = std::from_chars(piece.data(), end, value);
  if (piece.empty() || ec != std::errc() || ptr != end) return false;
  out = static_cast<uint8_t>(value);  // wraps into 0-255: each field is one byte of the header
  return true;
}

}  // namespace

timecode timecode::from_frames(uint32_t frame_count, double rate) {
  const auto [n, d] = counting_for(rate);
  timecode tc;
  if (d != 0) {
    // Six ten-minute blocks each drop d numbers in nine of their minutes, hence 54; at 29.97 an
    // hour has 107892 frames.
    const uint64_t per_hour = 3600ull * n - 54ull * d;
    const uint64_t in_day = frame_count % (24 * per_hour);
    tc.hours = static_cast<uint8_t>(in_day / per_hour);
    uint64_t rem = in_day % per_hour;
    uint32_t minute = 0;
    while (minute < 60) {
      const uint64_t length = minute % 10 == 0 ? 60ull * n : 60ull * n - d;
      if (rem < length) break;
      rem -= length;
      ++minute;
    }
    // Outside every tenth minute the first d frame numbers of second 0 do not exist.
    if (minute % 10 != 0) rem += d;
    // Frame 1800 at 29.97 lands in minute 1 with rem 0, moved to 2, and so reads 00:01:00:02.
    tc.minutes = static_cast<uint8_t>(minute);
    tc.seconds = static_cast<uint8_t>(rem / n);
    tc.frames = static_cast<uint8_t>(rem % n);
  } else {
    const uint32_t s = frame_count / n;
    tc.hours = static_cast<uint8_t>(s / 3600);  // not wrapped at 24
    tc.minutes = static_cast<uint8_t>((s % 3600) / 60);
    tc.seconds = static_cast<uint8_t>(s % 60);
    tc.frames = static_cast<uint8_t>(frame_count % n);
  }
  return tc;
}

uint32_t timecode::to_frames(double rate) const {
  const auto [n, d] = counting_for(rate);
  const int64_t whole_seconds = 3600ll * hours + 60ll * minutes + seconds;
  int64_t count = frames + static_cast<int64_t>(n) * whole_seconds;
  if (d != 0) {
    // Each minute begun has dropped d numbers, except every tenth: 00:01:00:02 at 29.97 is 1802 -
    // 2 * (1 - 0) = 1800.
    const int64_t m = 60ll * hours + minutes;
    count -= static_cast<int64_t>(d) * (m - m / 10);
  }
  return static_cast<uint32_t>(count);
}

const char* timecode::to_string() const {
  return core::string_utils::string_fmt("%02d:%02d:%02d:%02d", hours, minutes, seconds, frames);
}

timecode timecode::from_string(const char* text) {
  using core::string_utils::split;
  if (text == nullptr) return {};
  auto pieces = split(text, ":");
  // In "1:2:3.4" the third piece still holds both seconds and frames, so it is split in two.
  if (pieces.size() == 3) {
    auto last = split(pieces[2], ".");
    if (last.size() != 2) return {};
    pieces[2] = last[0];
    pieces.push_back(last[1]);
  }
  if (pieces.size() != 4) return {};
  timecode tc;
  uint8_t* fields[] = {&tc.hours, &tc.minutes, &tc.seconds, &tc.frames};
  for (size_t i = 0; i < 4; ++i)
    if (!parse_piece(pieces[i], *fields[i])) return {};
  return tc;
}

}  // namespace kavo::network
