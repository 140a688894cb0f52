#pragma once
// The controller of one window (the main one and the optional secondary one): its GL context and
// command queue, its UI context, its drawables, the two frames it may have in flight, its pacing and
// the window-manager state the shell tracks for it. The main controller also starts the GPU system.
// Main thread only, except the frame slots, which the completion watcher gives back.
#include <memory>
#include <semaphore>

#include "core/fbstring.h"
#include "system/app_linux_gl/frames/gl_drawable_acquirer.h"
#include "system/app_linux_gl/input/native_scroll.h"
#include "system/app_linux_gl/input/scroll_replay.h"
#include "system/app_linux_gl/loop/frame_pacer.h"
#include "system/app_linux_gl/windows/fullscreen.h"
#include "system/app_linux_gl/windows/live_resize.h"
#include "system/app_linux_gl/windows/titlebar_strip.h"
#include "system/app_linux_gl/windows/window_geometry.h"
#include "system/backends/gl_context_provider.h"
#include "system/backends/gl_drawable.h"

struct GLFWwindow;
struct ImGuiContext;

namespace kavo::system {
struct gl_command_queue;
}  // namespace kavo::system

namespace kavo::shell {

// The secondary window's restore, full-screen and zoom bookkeeping.
struct secondary_window_state {
  bool restore_in_progress = false;  // geometry is being applied: moves and resizes do not save
  bool fullscreen_transition = false;
  bool has_initial_content_size = false;
  int32_t initial_width = 0;
  int32_t initial_height = 0;
  bool has_unzoomed_rect = false;
  screen_rect unzoomed_rect;
  bool zoomed_before_fullscreen = false;
  bool apply_geometry_after_fullscreen = false;
  bool has_pending_layout = false;
  screen_rect pending_layout_rect;
  int pending_layout_screen = 0;
  bool pending_layout_zoomed = false;
  screen_rect last_windowed_rect;  // the content rectangle while neither zoomed nor in full screen
};

struct view_controller {
  bool is_secondary = false;
  GLFWwindow* window = nullptr;
  // The main controller owns the device (the context provider over the main window); the secondary
  // one uses it.
  std::unique_ptr<system::gl_context_provider> owned_device;
  system::gl_context_provider* device = nullptr;
  system::gl_context window_context;  // this window's own context (the main one: the provider's)
  system::gl_context* context = nullptr;
  system::gl_command_queue* command_queue = nullptr;
  // Frames of this window in flight; shared with the completion handlers that give slots back.
  std::shared_ptr<std::counting_semaphore<2>> frames_in_flight = std::make_shared<std::counting_semaphore<2>>(2);
  ImGuiContext* ui_context = nullptr;
  fbstring ini_path_override;

  int preferred_fps = 60;
  uint32_t pixel_format = 0;  // the drawables' system pixel format
  // The framebuffer's size as the last size event gave it: asking GLFW would be a round trip to the X
  // server in every frame.
  int framebuffer_width = 0;
  int framebuffer_height = 0;
  bool synchronous_drawable = false;
  std::unique_ptr<system::gl_drawable_acquirer> drawable_acquirer;
  // The drawable, and a second one made when size or format change, so that the one a frame holds is
  // never remade for the next frame.
  system::gl_drawable drawables[2];
  unsigned current_drawable = 0;
  system::gl_drawable format_target;   // 1x1: the UI still renders when there is no drawable
  system::gl_drawable capture_target;  // a screenshot's target when there is no drawable

  frame_pacer pacer;
  live_resize_tracker live_resize;
  bool has_drag_strip = false;
  titlebar_strip drag_strip;
  fullscreen_state fullscreen;
  scroll_gesture_session scroll_session;  // the scroll gesture the window is in
  scroll_replay_state scroll_replay;      // its recorded gesture, played into the UI over two frames
  bool iconified = false;
  bool shown = false;
  bool focused = false;
  bool maximized = false;
  // A close asked for by the close button, a quit request seen in a frame, Ctrl+Q or a signal: the
  // close path runs after the loop's turn, outside the frame and its lock.
  bool close_requested = false;
  bool close_in_progress = false;
  // The main window's close calls the application's shutdown and on_exit once each: when one of them
  // throws, the close runs again on the way out of run and goes on from there.
  bool shutdown_called = false;
  bool on_exit_called = false;
  bool main_window_close_in_progress = false;
  secondary_window_state secondary;
};

// The controller of a window of ours, or null.
view_controller* controller_of(GLFWwindow* window);

// After the window and its context exist. The main controller makes the device and the queue and
// starts the GPU system; without a GL 4.5 context it shows the fatal message and aborts. The
// secondary one uses the main device. Then the window's UI context.
void common_init(view_controller& controller);
// The drawables' format, the acquirer (which asks for the first drawable at once), the frame rate, the
// input wiring and, with a hidden title bar, the drag strip.
void load_view(view_controller& controller);

// Synchronous mode: the drawable of the moment, or null.
system::gl_drawable* take_synchronous_drawable(view_controller& controller);
// Binds the window's context to the main thread.
bool make_window_context_current(view_controller& controller);
// The window's GL objects (drawables, targets, its queue on a secondary window), with its context
// current.
void release_view_gl_objects(view_controller& controller);

// The pacing rules applied to the controller's pacer; `now` as the loop sees it.
void update_main_window_frame_pacing(view_controller& controller, pacing_clock::time_point now);
void update_secondary_window_frame_pacing(view_controller& controller, pacing_clock::time_point now);
bool has_active_ui_interaction(const view_controller& controller);
bool should_ignore_window_callbacks_after_modal_close(const view_controller& controller);

// The one message and the end when no GL 4.5 context can be had.
[[noreturn]] void fail_without_gl_device();

}  // namespace kavo::shell
