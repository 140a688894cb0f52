/*
 * Manages what belongs to one frame: the accounting of its text buffer and the callbacks that wait
 * for its GPU work. A callback is filed under the open command buffer, in the late list once that
 * buffer is committed, or in the async list. Completion moves the waiting ones into a pooled list,
 * and a main-thread job runs that list and returns it to the pool. callbacks_mutex guards the map,
 * the late list and the pool, because completions may arrive on other threads.
 */
#include "system/gpu/render_system.h"

#include <algorithm>
#include <utility>

#include "core/log/logger.h"
#include "system/backends/gl_command_buffer.h"
#include "system/clock/clock.h"
#include "system/clock/profiler.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

render_system* render_system::ptr = nullptr;

uint64_t current_render_frame() { return render_system::ptr != nullptr ? render_system::ptr->frame.load() : 0; }

namespace {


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
  // The counters must be read before stack_used is cleared: with 300 bytes used and a peak of 500,
  // the previous count becomes 300, the peak stays 500 and the new frame starts at 0.
  stack_used_prev = stack_used;
  stack_used_peak = std::max(stack_used_peak, stack_used);
  stack_buffer = buffer;
  stack_size = size;
  stack_used = 0;
  stack_warned = false;
}

void render_system::note_truncation() {
  ++stack_truncations;
  // The count above rises on each call, while the log line appears once until reset_stack_buffer
  // clears the flag.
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
  // Read under the mutex: a drain of this buffer takes it after the buffer was committed, so an open
  // buffer here has not been drained yet.
  if (is_command_buffer_open(current)) {
    frame_complete_callbacks[current].push_back(std::move(callback));
    return;
  }
  // Between the commit and the end of the frame: behind the fence the commit placed.
  m_late_callbacks.push_back({current->commit_serial, std::move(callback)});
}

render_system::callback_list* render_system::take_list_locked() {
  if (!m_free_lists.empty()) {
    callback_list* list = m_free_lists.back();
    m_free_lists.pop_back();
    return list;
  }
  // Each list is a separate heap object, so the raw pointers held by queued jobs and the free list
  // stay valid when m_lists grows.
  m_lists.push_back(std::make_unique<callback_list>());
  return m_lists.back().get();
}

void render_system::queue_list(callback_list* list, const char* name) {
  // The job's capture fits std::function's own room: queueing allocates nothing.
  const bool queued = task_manager::ptr->enqueue_main_thread(name, [this, list] {
    // Runs without callbacks_mutex held, so a callback may itself call on_frame_complete, which
    // takes that mutex.
    run_in_order(list->callbacks);
    list->callbacks.clear();  // keeps the capacity for the next frame
    std::lock_guard lock(callbacks_mutex);
    // Comes last: once the list is in the pool, another thread may take it and fill it.
    m_free_lists.push_back(list);
  });
  // A refused job never runs, so its callbacks are dropped here and the list still returns to the
  // pool.
  if (queued) return;
  std::lock_guard lock(callbacks_mutex);
  list->callbacks.clear();
  m_free_lists.push_back(list);
}

void render_system::process_frame_complete_callbacks_for_buffer(void* buffer) {
  if (buffer == nullptr || !task_manager_runs()) return;
  const uint64_t serial = static_cast<gl_command_buffer*>(buffer)->commit_serial;
  callback_list* list = nullptr;
  {
    std::lock_guard lock(callbacks_mutex);
    auto found = frame_complete_callbacks.find(buffer);
    const bool own = found != frame_complete_callbacks.end() && !found->second.empty();
    // The comparison is strict: a callback filed late after commit 7 is left alone by the
    // completion of buffer 7 and goes with buffer 8, since 7 < 8.
    const bool late = std::any_of(m_late_callbacks.begin(), m_late_callbacks.end(),
                                  [serial](const late_callback& c) { return c.after_commit < serial; });
    if (!own && !late) return;
    list = take_list_locked();
    // Registered at an earlier frame's end, so before anything filed under this buffer.
    auto keep = m_late_callbacks.begin();
    // Compacts in place and keeps the order: for serial 8, entries filed after 7, 8, 7 give both
    // 7s to the list, and the 8 slides to the front.
    for (late_callback& c : m_late_callbacks) {
      if (c.after_commit < serial) {
        list->callbacks.push_back(std::move(c.callback));
      } else {
        *keep++ = std::move(c);
      }
    }
    m_late_callbacks.erase(keep, m_late_callbacks.end());
    if (own) {
      for (auto& callback : found->second) list->callbacks.push_back(std::move(callback));
      found->second.clear();
    }
  }
  queue_list(list, "render_system::frame_complete_callbacks");
}

void render_system::process_async_frame_complete_callbacks() {
  if (!task_manager_runs() || async_callbacks.empty()) return;
  process_sealed_callbacks(seal_async_callbacks());
}

render_system::callback_list* render_system::seal_async_callbacks() {
  if (async_callbacks.empty()) return nullptr;
  callback_list* list = nullptr;
  {
    std::lock_guard lock(callbacks_mutex);
    list = take_list_locked();
  }
  // Pooled lists are empty, so the swap also leaves async_callbacks empty for the next
  // registrations.
  list->callbacks.swap(async_callbacks);  // both keep their capacity
  return list;
}

void render_system::process_sealed_callbacks(callback_list* sealed) {
  if (sealed == nullptr) return;
  if (!task_manager_runs()) {
    std::lock_guard lock(callbacks_mutex);
    // With no task manager to run them the callbacks are discarded, but the list must go back or
    // the pool would lose it.
    sealed->callbacks.clear();
    m_free_lists.push_back(sealed);
    return;
  }
  queue_list(sealed, "render_system::async_frame_complete_callbacks");
}

void render_system::process_frame_complete_callbacks() {
  fbvector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(callbacks_mutex);
    auto found = frame_complete_callbacks.find(nullptr);
    if (found == frame_complete_callbacks.end()) return;
    // Moved out under the lock and run after it is released, so these callbacks can register new
    // ones without deadlock.
    callbacks = std::move(found->second);
    frame_complete_callbacks.erase(found);
  }
  run_in_order(callbacks);
}

void render_system::drop_frame_callbacks() {
  std::lock_guard lock(callbacks_mutex);
  // Reaches only callbacks still waiting here; lists already sealed or queued are not touched.
  frame_complete_callbacks.clear();
  m_late_callbacks.clear();
  async_callbacks.clear();
}

}  // namespace kavo::system
