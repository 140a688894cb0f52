#pragma once
// Per-frame profiler records of CPU and GPU work. Each frame records into the lists of its parity
// (frame % 2) while the other parity still holds the previous frame's records, so the UI can show a
// whole frame while the next one is being measured. Main thread only: the scopes append without a lock.
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::system {

struct profiler_task {
  double start = 0.0;
  double end = 0.0;
  fbstring name;
  uint32_t color = 0xffffffffu;  // packed UI colour, alpha in the top byte; all bits until assigned
};

// The frame state that the profiler measures against. The render system writes `frame` and
// `frame_start_us` (microseconds of clock::now_us) when a frame begins, then resets the current lists.
struct frame_profiler_state {
  uint64_t frame = 0;
  double frame_start_us = 0.0;
  fbvector<profiler_task> cpu_tasks[2];
  fbvector<profiler_task> gpu_tasks[2];

  size_t parity() const { return static_cast<size_t>(frame % 2); }
};

frame_profiler_state& frame_profiler();

// Empties the current parity's lists.
void reset_current_frame_profilers();

// Records the scope in seconds since the frame's start.
class scoped_profiler_task {
 public:
  scoped_profiler_task(const char* name, unsigned color);
  ~scoped_profiler_task();
  scoped_profiler_task(const scoped_profiler_task&) = delete;
  scoped_profiler_task& operator=(const scoped_profiler_task&) = delete;

 private:
  profiler_task m_task;
};

// A named GPU phase without CPU times; its times come from the command buffer's own log.
class scoped_profiler_gpu_task {
 public:
  scoped_profiler_gpu_task(const char* name, unsigned color);
  ~scoped_profiler_gpu_task();
  scoped_profiler_gpu_task(const scoped_profiler_gpu_task&) = delete;
  scoped_profiler_gpu_task& operator=(const scoped_profiler_gpu_task&) = delete;

 private:
  profiler_task m_task;
};

}  // namespace kavo::system
