#pragma once
// Frames the road does not show are dropped one by one, but a stream of them is logged once: a line
// when a kind of refused frame (its format, bytes per pixel, size and the reason) is first seen, so a
// sender that keeps sending such frames cannot fill the log.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "network/wire/image_header.h"

namespace kd {

class refused_frame_log {
 public:
  // Kinds remembered; once that many were seen the memory starts again (a line more, never unbounded).
  static constexpr size_t remembered_kinds = 64;

  // True the first time this kind is refused: the caller logs it. Any thread.
  bool first_of_kind(const kavo::network::image_header& header, const char* reason);

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_kinds;
};

}  // namespace kd
