/*
 * Writes one text line per frame to a file it owns, and reads the monotonic clock whose time the
 * render loop passes in.
 */
#include "tools/ofx_host/render_log.h"

#include <cinttypes>
#include <ctime>

namespace kavo::ofx_host {

render_log::~render_log() {
  if (file_ != nullptr) std::fclose(file_);
}

bool render_log::open(const std::string& path) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void render_log::write(uint64_t frame_index, int64_t monotonic_ns) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "%" PRIu64 " %" PRId64 "\n", frame_index, monotonic_ns);
  std::fflush(file_);
}

int64_t monotonic_now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds are widened before the multiplication: 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace kavo::ofx_host
