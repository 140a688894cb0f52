#pragma once
// The host's record of when it rendered: one line per rendered frame, "<frame index> <CLOCK_MONOTONIC
// nanoseconds at the render call>", flushed as it is written so that a reader following the file (a
// latency measurement against the display's own clock) sees each frame at once.
#include <cstdint>
#include <cstdio>
#include <string>

namespace kavo::ofx_host {

class render_log {
 public:
  render_log() = default;
  ~render_log();
  render_log(const render_log&) = delete;
  render_log& operator=(const render_log&) = delete;

  // Creates or truncates `path`; false when it cannot be written.
  bool open(const std::string& path);
  // Nothing when no file is open.
  void write(uint64_t frame_index, int64_t monotonic_ns);

 private:
  std::FILE* file_ = nullptr;
};

// CLOCK_MONOTONIC in nanoseconds.
int64_t monotonic_now_ns();

}  // namespace kavo::ofx_host
