/*
 * Checks two recorders: a per-frame profiler, where scope objects append an entry to their frame's
 * slot, and a GPU task log read back as a list. Two frame slots alternate, so one frame's entries
 * outlive the start of the next. Both are reached through free functions, so what a test writes is
 * shared state.
 */
#include "system/clock/profiler.h"

#include <gtest/gtest.h>

#include <string>

#include "system/clock/clock.h"
#include "system/clock/gpu_task_log.h"

namespace {
using namespace kavo::system;

// The frame number has to be set before the reset, which empties the slot that number selects; the
// other way round it would wipe the frame just finished.
void begin_frame(uint64_t frame) {
  auto& state = frame_profiler();
  state.frame = frame;
  state.frame_start_us = static_cast<double>(clock::now_us());
  reset_current_frame_profilers();
}

TEST(profiler, scopes_record_into_their_frame_and_the_previous_frame_stays_readable) {
  clock::setup();
  auto& state = frame_profiler();
  begin_frame(7);
  { scoped_profiler_task task("main thread proc", 0xff71cc2e); }
  { scoped_profiler_gpu_task task("render", 0xffb98029); }
  ASSERT_EQ(state.cpu_tasks[1].size(), 1u);
  const auto& cpu = state.cpu_tasks[1][0];
  EXPECT_EQ(cpu.name, "main thread proc");
  EXPECT_EQ(cpu.color, 0xff71cc2eu);
  EXPECT_GE(cpu.start, 0.0);
  EXPECT_LT(cpu.start, 1.0) << "seconds since the frame's start";
  EXPECT_GE(cpu.end, cpu.start);
  ASSERT_EQ(state.gpu_tasks[1].size(), 1u);
  EXPECT_EQ(state.gpu_tasks[1][0].start, 0.0);
  EXPECT_EQ(state.gpu_tasks[1][0].end, 0.0);

  begin_frame(8);
  { scoped_profiler_task task("next", 0xff71cc2e); }
  EXPECT_EQ(state.cpu_tasks[1].size(), 1u) << "frame 7 is still there during frame 8";
  EXPECT_EQ(state.cpu_tasks[0].size(), 1u);
  // Frames 7, 8 and 9 use slots 1, 0 and 1, so starting frame 9 clears what frame 7 left.
  begin_frame(9);
  EXPECT_TRUE(state.cpu_tasks[1].empty());
  EXPECT_TRUE(state.gpu_tasks[1].empty());
}

TEST(gpu_task_log, stores_milliseconds_ignores_records_while_paused_and_keeps_the_newest) {
  // Times go in as seconds and are stored as milliseconds: 0.0025 becomes 2.5.
  log_gpu_task("render", 0.001, 0.0025, 0xff71cc2e);
  auto tasks = get_gpu_tasks();
  ASSERT_FALSE(tasks.empty());
  EXPECT_EQ(tasks.back().name, "render");
  EXPECT_DOUBLE_EQ(tasks.back().start, 1.0);
  EXPECT_DOUBLE_EQ(tasks.back().end, 2.5);

  pause_gpu_tasks(true);
  log_gpu_task("paused", 0, 0, 0);
  EXPECT_EQ(get_gpu_tasks().back().name, "render");
  pause_gpu_tasks(false);

  // Ten more than the log holds: t0 to t9 fall out along with the older "render", leaving t10 in
  // front.
  const size_t appended = gpu_task_log_capacity + 10;
  for (size_t i = 0; i < appended; ++i) log_gpu_task(("t" + std::to_string(i)).c_str(), 0, 0, 0);
  tasks = get_gpu_tasks();
  ASSERT_EQ(tasks.size(), gpu_task_log_capacity);
  EXPECT_EQ(tasks.front().name, "t10");
  EXPECT_EQ(tasks.back().name, "t" + std::to_string(appended - 1));
}

}  // namespace
