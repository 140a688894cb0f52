#pragma once
// The stream both roads receive: time-stamped frames at the case's rate, sent from a process of its
// own, so that the road's process holds and allocates only what the road itself does. Each header's
// time is the frame's index; the steady-clock time of each send (the clock is the machine's, shared by
// both processes) is kept in memory both processes map.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "bench/display_road/road_common.h"

namespace bench_road {

class timed_publisher {
 public:
  timed_publisher(const std::string& stream, const road_case& c);
  ~timed_publisher();  // ends the sending process
  timed_publisher(const timed_publisher&) = delete;
  timed_publisher& operator=(const timed_publisher&) = delete;

  // Waits (5 s at most) for a subscriber, then starts sending; false when none came or the sending
  // process could not be made.
  bool start();
  bool started() const;
  bool done() const;
  uint64_t frames() const { return m_frames; }
  // 0 for a frame not sent (yet).
  int64_t send_ns(uint64_t index) const;
  // The steady-clock time of the first send; 0 before it.
  int64_t first_send_ns() const { return send_ns(0); }

 private:
  struct shared_block;
  uint64_t m_frames;
  shared_block* m_shared = nullptr;
  size_t m_shared_bytes = 0;
  pid_t m_child = -1;
};

inline std::string unique_stream(const char* road);

}  // namespace bench_road

#include <unistd.h>

inline std::string bench_road::unique_stream(const char* road) {
  return std::string("kavo_bench_road_") + road + "_" + std::to_string(getpid());
}
