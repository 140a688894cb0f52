/*
 * Keeps the newest GPU task times in one ring that is filled, paused and copied under a single
 * mutex, so any thread may call these functions.
 */
#include "system/clock/gpu_task_log.h"

#include <mutex>

namespace kavo::system {
namespace {

struct gpu_task_ring {
  std::mutex mutex;
  fbvector<profiler_task> records;  // grows to the capacity, then each record replaces the oldest
  size_t oldest = 0;
  bool paused = false;
};

gpu_task_ring& ring() {
  static gpu_task_ring log;
  return log;
}

}  // namespace

void log_gpu_task(const char* name, double gpu_start, double gpu_end, unsigned color) {
  auto& log = ring();
  std::lock_guard lock(log.mutex);
  if (log.paused) return;
  profiler_task task{gpu_start * 1000.0, gpu_end * 1000.0, name != nullptr ? name : "", color};
  if (log.records.size() < gpu_task_log_capacity) {
    log.records.push_back(std::move(task));
    return;
  }
  // When the ring is full, `oldest` is the slot to overwrite and then moves on: after 4097 records
  // the newest sits in slot 0 and `oldest` is 1.
  log.records[log.oldest] = std::move(task);
  log.oldest = (log.oldest + 1) % gpu_task_log_capacity;
}

void pause_gpu_tasks(bool paused) {
  auto& log = ring();
  std::lock_guard lock(log.mutex);
  log.paused = paused;
}

fbvector<profiler_task> get_gpu_tasks() {
  auto& log = ring();
  std::lock_guard lock(log.mutex);
  fbvector<profiler_task> copy;
  copy.reserve(log.records.size());
  // From `oldest` to the end, then the wrapped front. Before the ring is full `oldest` is 0 and
  // the second range is empty.
  copy.insert(copy.end(), log.records.begin() + static_cast<std::ptrdiff_t>(log.oldest), log.records.end());
  copy.insert(copy.end(), log.records.begin(), log.records.begin() + static_cast<std::ptrdiff_t>(log.oldest));
  return copy;
}

}  // namespace kavo::system
