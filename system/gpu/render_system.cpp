#include "system/gpu/render_system.h"

#include <utility>

#include "core/log/logger.h"
#include "system/clock/clock.h"
#include "system/clock/profiler.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

render_system* render_system::ptr = nullptr;

namespace {

bool task_manager_runs() { return task_manager::ptr != nullptr && task_manager::ptr->is_running(); }

void run_in_order(fbvector<std::function<void()>>& callbacks) {
  for (auto& callback : callbacks) {
    if (callback) callback();
  }
}

}  // namespace

render_system::render_system() { frame_complete_callbacks.max_load_factor(1.0f); }

void render_system::set_stack_buffer(char* buffer, size_t size) {
  reset_stack_buffer(buffer, size);
  frame_start_us = static_cast<double>(clock::now_us());
  frame_profiler_state& profiler = frame_profiler();
  profiler.frame = frame.load(std::memory_order_relaxed);
  profiler.frame_start_us = frame_start_us;
  reset_current_frame_profilers();
}

void render_system::reset_stack_buffer(char* buffer, size_t size) {
  stack_used_prev = stack_used;
  stack_used_peak = std::max(stack_used_peak, stack_used);
  stack_buffer = buffer;
  stack_size = size;
  stack_used = 0;
  stack_warned = false;
}

void render_system::note_truncation() {
  ++stack_truncations;
  if (stack_warned) return;
  stack_warned = true;
  kavo::core::log()->warn("str_fmt: per-frame stack buffer exhausted ({} bytes), output truncated", stack_size);
}

void render_system::on_frame_complete(std::function<void()> callback) {
  if (!callback || !task_manager_runs()) return;
  gl_command_buffer* current = command_buffer.load(std::memory_order_acquire);
  if (current == nullptr) {
    // No frame is being drawn, so no completion will ever drain a list filed under "no buffer": the
    // GPU work the caller waited for is already behind us.
    task_manager::ptr->enqueue_main_thread("render_system::on_frame_complete", callback);
    return;
  }
  std::lock_guard lock(callbacks_mutex);
  frame_complete_callbacks[current].push_back(std::move(callback));
}

void render_system::process_frame_complete_callbacks_for_buffer(void* buffer) {
  if (buffer == nullptr || !task_manager_runs()) return;
  fbvector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(callbacks_mutex);
    auto found = frame_complete_callbacks.find(buffer);
    if (found == frame_complete_callbacks.end()) return;
    callbacks = std::move(found->second);
    frame_complete_callbacks.erase(found);
  }
  if (callbacks.empty()) return;
  task_manager::ptr->enqueue_main_thread("render_system::frame_complete_callbacks",
                                         [moved = std::make_shared<decltype(callbacks)>(std::move(callbacks))] {
                                           run_in_order(*moved);
                                         });
}

void render_system::process_async_frame_complete_callbacks() {
  if (!task_manager_runs() || async_callbacks.empty()) return;
  auto moved = std::make_shared<fbvector<std::function<void()>>>(std::move(async_callbacks));
  async_callbacks.clear();
  task_manager::ptr->enqueue_main_thread("render_system::async_frame_complete_callbacks",
                                         [moved] { run_in_order(*moved); });
}

void render_system::process_frame_complete_callbacks() {
  fbvector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(callbacks_mutex);
    auto found = frame_complete_callbacks.find(nullptr);
    if (found == frame_complete_callbacks.end()) return;
    callbacks = std::move(found->second);
    frame_complete_callbacks.erase(found);
  }
  run_in_order(callbacks);
}

}  // namespace kavo::system
