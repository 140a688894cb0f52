#pragma once
// What both roads of bench_display_road share: the case a run plays (size, wire format, rate, length
// and the one stall of the main thread) and the stream's formats.
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/wire/image_header.h"

namespace bench_road {

using kavo::network::image_header;
using kavo::network::pixel_format;

inline constexpr int window_width = 1280;
inline constexpr int window_height = 720;
// Latencies are reported per window of this many seconds of the stream.
inline constexpr double latency_window_s = 10.0;

inline double env_seconds(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end != text ? value : fallback;
}

struct road_case {
  uint32_t width = 1920;
  uint32_t height = 1080;
  int64_t format = 3;  // 3 packed 10-bit, 1 8-bit RGB at 4 bytes
  double fps = 60.0;
  double seconds = 60.0;
  // The main thread sleeps once for `stall_ms` when the stream has run `stall_at_s`; a negative time
  // means no stall.
  double stall_at_s = 10.0;
  double stall_ms = 500.0;
  // A run that times each step: the GPU finished before and after the application's draw, so the
  // passes' time is the draw's. Its rates are not the road's: the finishes serialise the work.
  bool breakdown = false;
  // The screen carries a display profile, so the display pass runs (an ICC transform to apply).
  bool icc = false;

  uint64_t frames() const { return static_cast<uint64_t>(seconds * fps); }
  std::string name() const {
    return std::to_string(width) + "x" + std::to_string(height) + "/" + std::to_string(format) + "/" +
           std::to_string(static_cast<int>(fps)) + "fps";
  }
};

// The length and the stall from the environment: KAVO_BENCH_SECONDS (60), KAVO_BENCH_STALL_AT (10 s,
// negative for none), KAVO_BENCH_STALL_MS (500).
inline road_case case_of(uint32_t width, uint32_t height, int64_t format, double fps) {
  road_case c;
  c.width = width;
  c.height = height;
  c.format = format;
  c.fps = fps;
  c.seconds = env_seconds("KAVO_BENCH_SECONDS", 60.0);
  if (!(c.seconds > 0.0)) c.seconds = 60.0;
  c.stall_at_s = env_seconds("KAVO_BENCH_STALL_AT", 10.0);
  c.stall_ms = env_seconds("KAVO_BENCH_STALL_MS", 500.0);
  return c;
}

struct stream_format {
  pixel_format wire;
  uint32_t bytes_per_pixel;
  GLenum internal_format, format, type;  // of the bare road's texture
};

inline stream_format format_of(int64_t code) {
  if (code == 3) return {pixel_format::BGRA_2_10_10_10, 4, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV};
  return {pixel_format::RGB8U, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
}

}  // namespace bench_road
