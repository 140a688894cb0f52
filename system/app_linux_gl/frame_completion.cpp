/*
 * Follows a frame's command buffers after they are committed. Completion handlers count the frame,
 * pass callbacks on and return its slot, while the main thread later collects the GPU time through
 * `last_frame_buffer`. Both sides write to the window's statistics, whose counters and time are
 * stored atomically.
 */
#include "system/app_linux_gl/frame_completion.h"

#include <epoxy/gl.h>

#include <mutex>

#include "core/log/logger.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/window_render_stats.h"
#include "system/backends/gl_command_buffer.h"
#include "system/gpu/render_system.h"
#include "system/tasks/task_manager.h"

namespace kavo::shell {
namespace {

void queue_async_frame_callbacks() {
  system::render_system* renderer = system::render_system::ptr;
  if (renderer == nullptr || system::task_manager::ptr == nullptr) return;
  system::task_manager::ptr->enqueue_main_thread("execute_async_complete_frame_callbacks", [renderer] {
    // The list is emptied before the first callback runs, so one registered by a callback waits
    // for a later round instead of changing the list being walked.
    auto callbacks = std::move(renderer->async_callbacks);
    renderer->async_callbacks.clear();
    for (auto& callback : callbacks) {
      if (callback) callback();
    }
  });
}

// `done` is guarded by the buffer's mutex, so it is read under the lock.
bool is_done(system::gl_command_buffer& buffer) {
  std::lock_guard lock(buffer.done_mutex);
  return buffer.done;
}

}  // namespace

void add_frame_completion(view_controller& controller, system::gl_command_buffer* frame_buffer,
                          system::gl_command_buffer* async_buffer) {
  if (async_buffer != nullptr) {
    system::add_completed_handler(async_buffer, [](system::gl_command_buffer*) { queue_async_frame_callbacks(); });
  }
  // Copied out so that the handler needs nothing from the controller.
  const bool secondary = controller.is_secondary;
  // The handler holds its own share of the slots: the close path may free the controller the moment
  // the last slot is back.
  system::add_completed_handler(frame_buffer, [slots = controller.frames_in_flight,
                                               secondary](system::gl_command_buffer* buffer) {
    window_render_stats& stats = g_window_render_stats[secondary ? 1 : 0];
    stats.frames_completed.fetch_add(1);
    if (buffer->status.load() == system::command_buffer_status::error) {
      stats.command_buffer_errors.fetch_add(1);
      core::log()->error("OpenGL {} window: {}", secondary ? "secondary" : "primary", "command buffer failed");
    }
    if (system::render_system::ptr != nullptr) system::render_system::ptr->process_frame_complete_callbacks_for_buffer(buffer);
    // Released last, after the buffer's callbacks were processed, and also for a failed buffer, or
    // its slot would be lost.
    slots->release();
  });
}

void read_previous_frame_gpu_times(view_controller& controller, window_render_stats& stats) {
  system::gl_command_buffer* buffer = controller.last_frame_buffer;
  // An unfinished buffer stays in `last_frame_buffer` for a later call, as asking for its query
  // results now could block the main thread.
  if (buffer == nullptr || !is_done(*buffer)) return;
  // Dropped before the status test, so a buffer is read at most once; a failed one leaves the
  // earlier time standing.
  controller.last_frame_buffer = nullptr;
  if (buffer->status.load() != system::command_buffer_status::completed || buffer->timestamp_queries[0] == 0) return;
  GLuint64 start = 0;
  GLuint64 end = 0;
  glGetQueryObjectui64v(buffer->timestamp_queries[0], GL_QUERY_RESULT, &start);
  glGetQueryObjectui64v(buffer->timestamp_queries[1], GL_QUERY_RESULT, &end);
  // Timestamps are unsigned nanoseconds: 2500000 apart gives 2.5 ms. The test keeps an end before
  // the start from wrapping to a huge value.
  const double ms = end > start ? static_cast<double>(end - start) * 1e-6 : 0.0;
  stats.gpu_frame_ms.store(ms);
  if (!controller.is_secondary) g_execution_duration_ms = ms;
}

}  // namespace kavo::shell
