/*
 * Collects named scopes into the task lists of the current frame, all reached through one shared
 * state whose frame number selects the list.
 */
#include "system/clock/profiler.h"

#include "system/clock/clock.h"

namespace kavo::system {
namespace {

// A frame started at 2,000,000 us and read at 2,016,000 us gives 0.016.
double seconds_since_frame_start(const frame_profiler_state& state) {
  return (static_cast<double>(clock::now_us()) - state.frame_start_us) / 1'000'000.0;
}

profiler_task named_task(const char* name, unsigned color) {
  profiler_task task;
  task.name = name != nullptr ? name : "";
  task.color = color;
  return task;
}

}  // namespace

frame_profiler_state& frame_profiler() {
  static frame_profiler_state state;
  return state;
}

void reset_current_frame_profilers() {
  auto& state = frame_profiler();
  state.cpu_tasks[state.parity()].clear();
  state.gpu_tasks[state.parity()].clear();
}

scoped_profiler_task::scoped_profiler_task(const char* name, unsigned color) : m_task(named_task(name, color)) {
  m_task.start = seconds_since_frame_start(frame_profiler());
}

// The list is chosen when the scope ends, so a scope open across a frame change is filed under the
// later frame. Nested scopes appear before the one that encloses them.
scoped_profiler_task::~scoped_profiler_task() {
  auto& state = frame_profiler();
  m_task.end = seconds_since_frame_start(state);
  state.cpu_tasks[state.parity()].push_back(std::move(m_task));
}

scoped_profiler_gpu_task::scoped_profiler_gpu_task(const char* name, unsigned color)
    : m_task(named_task(name, color)) {}

// Start and end keep their defaults of 0; only the name and colour are recorded.
scoped_profiler_gpu_task::~scoped_profiler_gpu_task() {
  auto& state = frame_profiler();
  state.gpu_tasks[state.parity()].push_back(std::move(m_task));
}

}  // namespace kavo::system
