#include "system/app_linux_gl/frames/frame_completion.h"

#include "core/log/logger.h"
#include "system/app_linux_gl/frames/window_render_stats.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/backends/gl_command_buffer.h"
#include "system/gpu/render_system.h"

namespace kavo::shell {

void add_frame_completion(view_controller& controller, system::gl_command_buffer* frame_buffer,
                          system::gl_command_buffer* async_buffer) {
  if (async_buffer != nullptr && system::render_system::ptr != nullptr) {
    system::render_system::callback_list* sealed = system::render_system::ptr->seal_async_callbacks();
    if (sealed != nullptr) {
      system::add_completed_handler(async_buffer, [sealed](system::gl_command_buffer*) {
        if (system::render_system::ptr != nullptr) system::render_system::ptr->process_sealed_callbacks(sealed);
      });
    }
  }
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
    slots->release();
  });
  // Anyone making a buffer of this queue (a compute group on the main queue) may retire this one and
  // reuse it with its queries: its retire is the last moment its times are this frame's.
  system::add_retired_handler(frame_buffer, [secondary](system::gl_command_buffer* buffer) {
    if (!buffer->times_read) return;
    const double ms = buffer->gpu_end > buffer->gpu_start ? (buffer->gpu_end - buffer->gpu_start) * 1000.0 : 0.0;
    g_window_render_stats[secondary ? 1 : 0].gpu_frame_ms.store(ms);
    if (!secondary) g_shell.main_thread.g_execution_duration_ms = ms;
  });
}

}  // namespace kavo::shell
