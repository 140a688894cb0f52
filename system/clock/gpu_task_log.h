#pragma once
// The process-wide log of GPU command-buffer times. Completion handlers append from their own threads
// every frame, so the log is a ring that keeps the newest records: the application runs for days.
#include <cstddef>

#include "core/fbstring.h"
#include "system/clock/profiler.h"

namespace kavo::system {

constexpr size_t gpu_task_log_capacity = 4096;

// `gpu_start` and `gpu_end` in seconds; stored in milliseconds. Ignored while paused.
void log_gpu_task(const char* name, double gpu_start, double gpu_end, unsigned color);
void pause_gpu_tasks(bool paused);
// A copy, oldest first.
fbvector<profiler_task> get_gpu_tasks();

}  // namespace kavo::system
