/*
 * Runs a window's frame from pacing to swap. draw_frame makes the context current, picks a
 * drawable, takes the draw lock and a frame_in_flight, then branches into the main or the
 * secondary path. Both paths build the UI around the application's draw, encode it and pass the
 * present to commit() as a callback. A missing drawable ends a secondary frame, while a main frame
 * still runs its task queues and the application's draw, because other work depends on them.
 */
#include "system/app_linux_gl/frames/window_frame.h"

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/log/logger.h"
#include "system/app_linux_gl/frames/frame_in_flight.h"
#include "system/app_linux_gl/frames/screenshots.h"
#include "system/app_linux_gl/frames/window_render_stats.h"
#include "system/app_linux_gl/input/glfw_input.h"
#include "system/app_linux_gl/loop/draw_gap.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/ui/shell_menu_commands.h"
#include "system/app_linux_gl/ui/window_ui_hooks.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/glfw_context_provider.h"
#include "system/gpu/render_system.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/tasks/task_manager.h"

namespace kavo::shell {
namespace {

constexpr auto slow_lock = std::chrono::nanoseconds(51'000'000);

double ms_since(pacing_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(pacing_clock::now() - start).count();
}

// Only differences between these values matter; record_presentation takes 0 as no earlier
// presentation.
double seconds_now() {
  return std::chrono::duration<double>(pacing_clock::now().time_since_epoch()).count();
}

// The format counts as well as the size, so a drawable made before a format change is turned down
// too.
bool fits_the_window(const system::gl_drawable& drawable, const view_controller& controller) {
  return drawable.width == controller.framebuffer_width && drawable.height == controller.framebuffer_height &&
         drawable.pixel_format == controller.pixel_format;
}

// A render target of the view's format, (re)made only when size or format changed.
bool ensure_target(system::gl_drawable& target, int width, int height, uint32_t pixel_format) {
  if (target.texture != 0 && target.width == width && target.height == height && target.pixel_format == pixel_format)
    return true;
  // The old texture goes before the new one is made, so after a failure the caller must not use
  // the target.
  system::release_drawable_backend(target);
  return system::create_drawable_backend(target, width, height, pixel_format);
}

// Runs inside frame_in_flight's commit, after the async buffer and before the frame buffer. The
// measured time covers both the blit and the swap.
void present(view_controller& controller, const system::gl_drawable& drawable, window_render_stats& stats) {
  const pacing_clock::time_point start = pacing_clock::now();
  system::present_drawable_backend(drawable, drawable.width, drawable.height);
  system::glfw_swap_buffers(controller.context);
  // X11 reports no presentation time: the present is the moment the swap returned.
  record_presentation(stats, seconds_now());
  stats.present_ms.store(ms_since(start));
}

// A missing target or a failed rendering is only logged: the caller goes on to commit, which is
// what gives the frame slot back.
void encode_ui(view_controller& controller, system::gl_command_buffer* buffer, const system::gl_drawable* target) {
  if (target == nullptr || target->texture == 0) {
    core::log()->warn("draw_frame: no render target");
    return;
  }
  if (!render_window_ui_or_clear(controller.ui_context, buffer, *target))
    core::log()->warn("draw_frame: UI rendering failed");
}

// The drawable is a reference because draw_frame skips a secondary frame without one. The frame
// number, the task queues and the deferred deletes are left to the main window's frame.
void draw_secondary_frame(view_controller& controller, frame_in_flight& frame, system::gl_drawable& drawable,
                          window_render_stats& stats) {
  system::render_system& renderer = *system::render_system::ptr;
  renderer.reset_stack_buffer(g_shell.frame.g_stack_buf, frame_stack_bytes);
  play_scroll_replay(controller);
  if (window_ui().begin_frame) window_ui().begin_frame(controller.ui_context, ui::drawable_target(drawable));
  if (g_shell.main_thread.g_application != nullptr) g_shell.main_thread.g_application->draw_secondary();
  take_recorded_scroll_gesture(controller);
  encode_ui(controller, frame.frame_buffer(), &drawable);
  frame.commit([&] { present(controller, drawable, stats); });
  if (g_shell.any_thread.g_quit_requested) controller.close_requested = true;
}

void draw_main_frame(view_controller& controller, frame_in_flight& frame, system::gl_drawable* drawable,
                     window_render_stats& stats) {
  system::render_system& renderer = *system::render_system::ptr;
  system::task_manager& tasks = *system::task_manager::ptr;
  // Raised before anything else, so that the tasks, the application's draw, the screenshot test
  // and the delete queue of this frame see one number.
  ++g_shell.frame.g_current_frame;
  renderer.frame.store(g_shell.frame.g_current_frame);
  renderer.set_stack_buffer(g_shell.frame.g_stack_buf, frame_stack_bytes);
  renderer.command_buffer.store(frame.frame_buffer());
  renderer.async_command_buffer.store(frame.async_buffer());

  // This queue runs before the UI frame is opened; process_main_thread_queue below runs after
  // begin_frame, inside it.
  tasks.process_main_thread_queue_pre_frame();
  system::gl_drawable* attachment = drawable;
  if (attachment == nullptr) {
    // No drawable: the UI frame is still built and rendered, into a 1x1 target.
    if (ensure_target(controller.format_target, 1, 1, controller.pixel_format)) attachment = &controller.format_target;
  }
  refresh_shell_menu();
  const ImGui_ImplKavoGL_Target start_target =
      attachment != nullptr ? ui::drawable_target(*attachment) : ImGui_ImplKavoGL_Target{};
  // Comes before begin_frame so that the replayed pointer position and wheel are in ImGui's IO
  // when the UI frame starts.
  play_scroll_replay(controller);
  if (window_ui().begin_frame) window_ui().begin_frame(controller.ui_context, start_target);
  tasks.process_main_thread_queue();
  if (g_shell.main_thread.g_application != nullptr) g_shell.main_thread.g_application->draw();
  // The gesture stays in the render system's records during the application's draw and is removed
  // only here.
  take_recorded_scroll_gesture(controller);

  // Zero means no request. The test follows the application's draw, so a request made there for
  // the current frame still counts: 120 matches while g_current_frame is 120.
  const bool screenshot = renderer.screenshot_frame != 0 && renderer.screenshot_frame == g_shell.frame.g_current_frame;
  if (screenshot && drawable == nullptr) {
    // Replaces the 1x1 target, so the picture has the window's size. The lower bound of 1 keeps an
    // iconified window's 0x0 framebuffer from asking for an empty texture.
    if (ensure_target(controller.capture_target, std::max(controller.framebuffer_width, 1),
                      std::max(controller.framebuffer_height, 1), controller.pixel_format))
      attachment = &controller.capture_target;
  }
  const pacing_clock::time_point ui_start = pacing_clock::now();
  encode_ui(controller, frame.frame_buffer(), attachment);
  stats.ui_render_ms.store(ms_since(ui_start));
  // After the UI is encoded, so the picture is finished, and before commit(), so the copy belongs
  // to this frame's command buffer.
  if (screenshot && attachment != nullptr && attachment->texture != 0) {
    take_screenshot(*attachment, g_shell.frame.g_current_frame);
    notify_screenshot();
  }

  // Without a drawable the frame is still committed, just not swapped; the work and the slot
  // complete the same way.
  frame.commit([&] {
    if (drawable != nullptr) present(controller, *drawable, stats);
  });
  // The bookkeeping runs whatever the encoding did: deferred releases must not pile up, and a quit
  // must still be seen.
  if (system::resource_system::ptr != nullptr)
    system::resource_system::ptr->process_delete_queue(g_shell.frame.g_current_frame);
  if (system::texture_pool::ptr != nullptr) system::texture_pool::ptr->release_unused(250, 8);
  if (g_shell.any_thread.g_quit_requested) controller.close_requested = true;
}

// The drawable this frame renders into, or null; counts the misses.
system::gl_drawable* acquire_drawable(view_controller& controller, window_render_stats& stats, bool& skip) {
  system::gl_drawable* drawable = nullptr;
  // In synchronous mode a missing drawable skips the whole frame and is not counted as a miss.
  if (controller.synchronous_drawable) {
    drawable = take_synchronous_drawable(controller);
    skip = drawable == nullptr;
    if (skip) return nullptr;
  } else {
    drawable = controller.drawable_acquirer != nullptr ? controller.drawable_acquirer->take() : nullptr;
    // Must follow take(): request() refuses while a drawable is still ready.
    if (controller.drawable_acquirer != nullptr) controller.drawable_acquirer->request();
    if (drawable == nullptr) stats.drawable_misses.fetch_add(1);
  }
  // A null drawable was counted above and fails this test, so a frame adds at most one miss.
  if (drawable != nullptr && !fits_the_window(*drawable, controller)) {
    // Made before a resize: this frame draws without presenting.
    drawable = nullptr;
    stats.drawable_misses.fetch_add(1);
  }
  return drawable;
}

}  // namespace

void reset_frame_state() {
  g_shell.frame.g_main_draw_gap = {};
  for (window_render_stats& stats : g_window_render_stats) reset_window_render_stats(stats);
}

void draw_frame(view_controller& controller) {
  const pacing_clock::time_point start = pacing_clock::now();
  if (controller.command_queue == nullptr) {
    core::log()->warn("draw_frame: commandQueue is null");
    return;
  }
  if (!controller.is_secondary) check_main_window_draw_gap(g_shell.frame.g_main_draw_gap, start);
  window_render_stats& stats = g_window_render_stats[controller.is_secondary ? 1 : 0];
  // Needed before the drawable and the command buffers, which are made on the current context.
  if (!make_window_context_current(controller)) return;

  if (controller.is_secondary) {
    update_secondary_window_frame_pacing(controller, start);
  } else {
    update_main_window_frame_pacing(controller, start);
  }
  // Read after the pacing update above. A rate of 0 stops the secondary window only; the main
  // window has no such test.
  bool skip = controller.is_secondary && controller.pacer.rate == 0;
  // acquire_drawable may also set skip, which is passed by reference.
  system::gl_drawable* drawable = skip ? nullptr : acquire_drawable(controller, stats, skip);
  if (controller.is_secondary && drawable == nullptr) skip = true;

  // The draw functions dereference both pointers without a test of their own.
  if (!skip && system::render_system::ptr != nullptr && system::task_manager::ptr != nullptr) {
    const pacing_clock::time_point lock_start = pacing_clock::now();
    // Declared before the frame, so it is destroyed after it: the frame's destructor still commits
    // and clears the published buffers under the lock.
    std::unique_lock lock(g_shell.frame.g_draw_mutex);
    const auto waited = pacing_clock::now() - lock_start;
    if (waited >= slow_lock) {
      core::log()->warn("draw_frame: {} window lock took {}ms", controller.is_secondary ? "secondary" : "main",
                        std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
    }
    frame_in_flight frame(controller);
    stats.semaphore_wait_ms.store(frame.slot_wait_ms());
    // The third outcome, no_command_buffer, matches neither branch: the constructor has logged it
    // and given the slot back, and neither counter moves.
    if (frame.current() == frame_in_flight::state::no_slot) {
      stats.frames_skipped.fetch_add(1);
    } else if (frame.current() == frame_in_flight::state::running) {
      stats.frames_submitted.fetch_add(1);
      if (controller.is_secondary) {
        draw_secondary_frame(controller, frame, *drawable, stats);
      } else {
        draw_main_frame(controller, frame, drawable, stats);
      }
    }
  }
  // Skipped frames are timed as well, and the value includes the wait for the lock and the swap.
  stats.cpu_frame_ms.store(ms_since(start));
  // The secondary frame left its own context current; code that runs next on this thread finds the
  // main window's again.
  if (controller.is_secondary && g_shell.main_thread.g_main_controller != nullptr)
    make_window_context_current(*g_shell.main_thread.g_main_controller);
}

}  // namespace kavo::shell
