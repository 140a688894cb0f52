/*
 * Opens, closes, restores and saves the secondary window, whose geometry goes to and from the
 * application's configuration as one string. Opening and applying a layout move the window
 * themselves, so restore_in_progress and fullscreen_transition hold back the saves that move and
 * resize events would otherwise make. Steps that must wait for the window to settle go through
 * after_this_turn. Full screen comes last in a restore, and its enter and exit events finish the
 * bookkeeping, including a layout that arrived in the meantime.
 */
#include "system/app_linux_gl/windows/secondary_window.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include "core/file_dialogs/file_dialogs.h"
#include "core/log/logger.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/app_linux_gl/windows/fullscreen.h"
#include "system/app_linux_gl/windows/main_window.h"
#include "system/app_linux_gl/windows/screens.h"
#include "system/app_linux_gl/windows/window_events.h"
#include "system/tasks/task_manager.h"

namespace kavo::shell {
namespace {

constexpr int default_gap = 32;  // between the main window and a secondary window opened beside it

// The visible area of the main window's screen (the primary screen's when it is on none).
const screen_rect* main_window_screen(const fbvector<screen_info>& screens) {
  // The index is only good for a list with the same monitors, so `screens` should be freshly
  // listed. The result points into it and must not outlive it.
  const int index = window_screen_index(g_shell.main_thread.g_main_wnd);
  if (index >= 0) return &screens[static_cast<size_t>(index)].visible;
  return screens.empty() ? nullptr : &screens.front().visible;
}

// The window frame for `content` on screen `index` (the main window's screen when out of range),
// clamped into that screen's work area.
screen_rect frame_for_screen(GLFWwindow* window, const screen_rect& content, int index) {
  if (window == nullptr) return {};
  const fbvector<screen_info> screens = list_screens();
  fbvector<screen_rect> visible;
  for (const screen_info& screen : screens) visible.push_back(screen.visible);
  // Points into the local lists, so it is used up before they go out of scope.
  const screen_rect* screen = screen_or_fallback(index, visible, main_window_screen(screens));
  return clamp_window_frame_to_screen(window_frame_for_content(window, content), screen);
}

void set_frame(view_controller& controller, const screen_rect& frame) {
  // The borders are read anew on each call, so the same frame can give another content rectangle
  // once the window's decoration has changed.
  set_window_content_rect(controller.window, content_for_window_frame(controller.window, frame));
}

bool may_save(const view_controller& controller) {
  // Without this check, the moves made by a restore or a full-screen change would overwrite the
  // stored geometry with a passing state.
  return g_shell.main_thread.g_application != nullptr && !controller.secondary.restore_in_progress &&
         !controller.secondary.fullscreen_transition;
}

void save_geometry(view_controller& controller, const char* what, bool sync) {
  if (!may_save(controller)) return;
  const fbstring geometry = secondary_window_geometry_string(controller);
  core::log()->info("secondary_window: {} {}", what, geometry);
  g_shell.main_thread.g_application->save_secondary_window_geometry(geometry);
  // Moves and resizes come in quick succession and leave this out; the events that end a change
  // ask for it.
  if (sync) g_shell.main_thread.g_application->sync_config_now();
}

void apply_titlebar_state(view_controller& controller) {
  // Without an application the window keeps its title bar.
  const bool hidden = g_shell.main_thread.g_application != nullptr &&
                      g_shell.main_thread.g_application->get_secondary_window_hide_titlebar();
  glfwSetWindowAttrib(controller.window, GLFW_DECORATED, hidden ? GLFW_FALSE : GLFW_TRUE);
  // Without a title bar the window is moved by its drag strip, from its left edge on.
  controller.has_drag_strip = hidden;
  controller.drag_strip.drag_start_x = secondary_window_drag_start_x;
}

// Runs on the main thread after the current frame's jobs, as the window's own set-up is done.
void after_this_turn(const char* name, std::function<void(view_controller&)> step) {
  // The controller is looked up when the step runs, not captured, because the window may be gone
  // by then; in that case the step is dropped.
  auto run = [step = std::move(step)] {
    if (g_shell.main_thread.g_secondary_controller != nullptr) step(*g_shell.main_thread.g_secondary_controller);
  };
  // When there is no task manager or it refuses the job, the step runs at once, so a restore still
  // gets to lower its flag.
  if (system::task_manager::ptr == nullptr || !system::task_manager::ptr->enqueue_main_thread(name, run)) run();
}

void unzoom(view_controller& controller) {
  // Restoring only when maximized matters, since glfwRestoreWindow would also bring back an
  // iconified window.
  if (controller.maximized) glfwRestoreWindow(controller.window);
}

void zoom_unless_zoomed(view_controller& controller) {
  // toggle_zoom on a window already zoomed would undo the zoom.
  if (!controller.maximized) toggle_zoom(controller);
}

}  // namespace

fbstring secondary_window_geometry_string(view_controller& controller) {
  if (controller.window == nullptr) return {};
  secondary_window_geometry geometry;
  geometry.content = window_content_rect(controller.window);
  // A window whose centre is on no screen has index -1 and is stored as being on screen 0.
  geometry.screen_index = std::max(window_screen_index(controller.window), 0);
  geometry.fullscreen = controller.fullscreen.active;
  // In full screen the maximized flag does not tell how the window was before, so the value noted
  // on entry is used.
  geometry.zoomed = geometry.fullscreen ? controller.secondary.zoomed_before_fullscreen : controller.maximized;
  // In full screen or zoomed, the content is the enlarged rectangle. If a window of 800x600 went
  // full screen at 1920x1080, content is 1920x1080 and unzoomed stays 800x600. With no rectangle
  // noted, both are the same.
  geometry.unzoomed = (geometry.fullscreen || geometry.zoomed) && controller.secondary.has_unzoomed_rect
                          ? controller.secondary.unzoomed_rect
                          : geometry.content;
  return format_secondary_window_geometry(geometry);
}

// Skips may_save, so a caller must have the window in its final state and the flags lowered first.
void save_secondary_window_geometry_now(view_controller& controller) {
  if (controller.window == nullptr || g_shell.main_thread.g_application == nullptr) return;
  const fbstring geometry = secondary_window_geometry_string(controller);
  core::log()->info("secondary_window: save after decoration change {}", geometry);
  g_shell.main_thread.g_application->save_secondary_window_geometry(geometry);
  g_shell.main_thread.g_application->sync_config_now();
}

void open_secondary_window() {
  shell_state::main_thread_state& state = g_shell.main_thread;
  // There is at most one secondary window: a second request shows and focuses the one that is
  // open.
  if (state.g_secondary_controller != nullptr) {
    glfwShowWindow(state.g_secondary_controller->window);
    glfwFocusWindow(state.g_secondary_controller->window);
    return;
  }
  if (state.g_main_controller == nullptr || state.g_application == nullptr) return;
  const screen_rect main_content = window_content_rect(state.g_main_wnd);
  const fbstring title =
      fbstring(state.g_app_settings.title != nullptr ? state.g_app_settings.title : "") + " (Secondary)";
  GLFWwindow* window =
      create_shell_window(main_content.width, main_content.height, title.c_str(), true, state.g_main_wnd);
  if (window == nullptr) return;
  state.g_secondary_controller = std::make_unique<view_controller>();
  view_controller& controller = *state.g_secondary_controller;
  controller.is_secondary = true;
  controller.window = window;
  // Raised before the first geometry call and lowered in the deferred step below, so nothing in
  // between is saved.
  controller.secondary.restore_in_progress = true;
  // Set before any frame is worked out, because the decoration decides the borders that frames are
  // computed with.
  apply_titlebar_state(controller);

  const fbstring stored = state.g_application->get_secondary_window_geometry();
  core::log()->info("secondary_window: read geometry from config: '{}'", stored);
  bool restored = false;
  screen_rect frame;
  screen_rect rect;
  int screen_index = 0;
  bool zoomed = false;
  bool fullscreen = false;
  if (!stored.empty()) {
    if (parse_secondary_window_geometry(stored, rect, screen_index, zoomed, fullscreen)) {
      frame = frame_for_screen(window, rect, screen_index);
      restored = true;
    } else {
      core::log()->warn("secondary_window: failed to parse geometry");
    }
  }
  if (!restored) {
    core::log()->info("secondary_window: using default position (no saved geometry)");
    screen_rect beside = main_content;
    // With the main content at x = 100 and 1280 wide, the new window starts at 100 + 1280 + 32 =
    // 1412, before clamping.
    beside.x += main_content.width + default_gap;
    // -1 is never a valid index, so the main window's screen is chosen.
    frame = frame_for_screen(window, beside, -1);
  }
  const screen_rect content = content_for_window_frame(window, frame);
  controller.secondary.has_initial_content_size = true;
  controller.secondary.initial_width = content.width;
  controller.secondary.initial_height = content.height;
  set_frame(controller, frame);
  core::log()->info("secondary_window: restored={} frame=({}, {}, {}, {})", restored, frame.x, frame.y, frame.width,
                    frame.height);

  common_init(controller);
  load_view(controller);
  if (state.g_stay_on_top) glfwSetWindowAttrib(window, GLFW_FLOATING, GLFW_TRUE);
  glfwShowWindow(window);
  controller.shown = true;
  // Read back from GLFW rather than taken from `content`, as the window manager may have placed
  // the window otherwise.
  controller.secondary.last_windowed_rect = window_content_rect(window);

  // Everything is captured by value, since this function has usually returned when the step runs.
  // g_secondary_controller is already set, so the step also works when it runs at once.
  after_this_turn("secondary_window::open", [restored, frame, zoomed, fullscreen](view_controller& opened) {
    if (restored) {
      set_frame(opened, frame);
      core::log()->info("secondary_window: reapply frame=({}, {}, {}, {})", frame.x, frame.y, frame.width, frame.height);
    }
    if (zoomed) zoom_unless_zoomed(opened);
    // Lowered after the frame and zoom but before full screen or the save, both of which go
    // through may_save.
    opened.secondary.restore_in_progress = false;
    if (fullscreen) {
      // No save is needed on this path: the did-enter event makes it.
      set_window_fullscreen(opened, true);
    } else {
      save_geometry(opened, "save after open", true);
    }
  });

  state.g_secondary_wnd = window;
  state.g_secondary_wnd_ref = {glfwGetX11Display(), static_cast<unsigned long>(glfwGetX11Window(window))};
  state.g_application->set_secondary_window_enabled(true);
  state.g_application->save_secondary_window_open(true);
}

void close_secondary_window() {
  // Only asks for the close; the controller stays in place until the close path has run.
  if (g_shell.main_thread.g_secondary_controller != nullptr)
    g_shell.main_thread.g_secondary_controller->close_requested = true;
}

void toggle_secondary_window() {
  if (g_shell.main_thread.g_secondary_wnd != nullptr) {
    close_secondary_window();
  } else {
    open_secondary_window();
  }
}

void toggle_secondary_window_title_bar() {
  shell_state::main_thread_state& state = g_shell.main_thread;
  if (state.g_application == nullptr) return;
  // Saved first, because apply_titlebar_state reads the setting back from the application.
  state.g_application->save_secondary_window_hide_titlebar(!state.g_application->get_secondary_window_hide_titlebar());
  if (state.g_secondary_controller == nullptr) {
    // With no window open there is no geometry save to sync the configuration, so it is done here.
    state.g_application->sync_config_now();
    return;
  }
  apply_secondary_window_decoration_now();
}

void apply_secondary_window_decoration_now() {
  if (g_shell.main_thread.g_secondary_controller == nullptr) return;
  view_controller& controller = *g_shell.main_thread.g_secondary_controller;
  // Taken before the decoration changes and put back afterwards, so the content keeps its place
  // and size while the frame around it grows or shrinks.
  const screen_rect content = window_content_rect(controller.window);
  apply_titlebar_state(controller);
  set_window_content_rect(controller.window, content);
  save_secondary_window_geometry_now(controller);
}

void apply_secondary_window_geometry_now() {
  shell_state::main_thread_state& state = g_shell.main_thread;
  if (state.g_secondary_controller == nullptr || state.g_application == nullptr) return;
  view_controller& controller = *state.g_secondary_controller;
  const fbstring stored = state.g_application->get_secondary_window_geometry();
  core::log()->info("secondary_window: applying geometry from config: '{}'", stored);
  if (stored.empty()) return;
  screen_rect rect;
  int screen_index = 0;
  bool zoomed = false;
  bool fullscreen = false;
  if (!parse_secondary_window_geometry(stored, rect, screen_index, zoomed, fullscreen)) {
    core::log()->warn("secondary_window: invalid geometry format");
    return;
  }
  secondary_window_state& s = controller.secondary;
  s.restore_in_progress = true;
  // The window is in full screen and the new layout wants that too, so it stays there. The layout
  // is kept as pending for the exit, and the unzoomed rectangle and zoom are replaced at once so
  // that a geometry saved meanwhile already describes it.
  if (controller.fullscreen.active && fullscreen) {
    s.unzoomed_rect = rect;
    s.has_unzoomed_rect = true;
    s.zoomed_before_fullscreen = zoomed;
    s.pending_layout_rect = rect;
    s.pending_layout_screen = screen_index;
    s.pending_layout_zoomed = zoomed;
    s.has_pending_layout = true;
    s.apply_geometry_after_fullscreen = false;
    s.restore_in_progress = false;
    core::log()->info("secondary_window: keeping native fullscreen during layout geometry change");
    return;
  }
  // An older pending layout must go, as the exit event would prefer it to the stored geometry.
  s.has_pending_layout = false;
  if (controller.fullscreen.active) {
    // Applied again once full screen has been left.
    s.apply_geometry_after_fullscreen = true;
    // The exit event runs inside this call and asks the application to apply the geometry again,
    // so the flag above must be set first. restore_in_progress is still raised when the exit
    // begins.
    set_window_fullscreen(controller, false);
    return;
  }
  // Zoom is undone before the frame is set, since a maximized window has its size from the window
  // manager, and put back after it, so that the new frame is what a later unzoom returns to.
  unzoom(controller);
  set_frame(controller, frame_for_screen(controller.window, rect, screen_index));
  if (zoomed) zoom_unless_zoomed(controller);
  // Must be lowered before entering full screen, or may_save would refuse the save in the
  // did-enter event.
  s.restore_in_progress = false;
  if (fullscreen) {
    set_window_fullscreen(controller, true);
  } else {
    save_secondary_window_geometry_now(controller);
  }
}

void secondary_window_moved(view_controller& controller) { save_geometry(controller, "save on move", false); }

void secondary_window_resized(view_controller& controller) { save_geometry(controller, "save on resize", false); }

void secondary_window_live_resize_ended(view_controller& controller) {
  // The drag is over and the size is final, so this save also syncs the configuration.
  save_geometry(controller, "save after resize", true);
}

void secondary_window_will_enter_fullscreen(view_controller& controller) {
  secondary_window_state& s = controller.secondary;
  s.fullscreen_transition = true;
  s.zoomed_before_fullscreen = controller.maximized;
  // A zoomed window with a rectangle already noted keeps it, because its present content is the
  // zoomed one. Otherwise the present content is the best there is to go back to.
  if (!controller.maximized || !s.has_unzoomed_rect) {
    s.unzoomed_rect = window_content_rect(controller.window);
    s.has_unzoomed_rect = true;
  }
}

void secondary_window_did_enter_fullscreen(view_controller& controller) {
  // Lowered before the save, which may_save would refuse during a transition.
  controller.secondary.fullscreen_transition = false;
  core::log()->info("secondary_window: entered native fullscreen");
  save_geometry(controller, "save after decoration change", true);
}

void secondary_window_will_exit_fullscreen(view_controller& controller) {
  controller.secondary.fullscreen_transition = true;
}

void secondary_window_did_exit_fullscreen(view_controller& controller) {
  secondary_window_state& s = controller.secondary;
  s.fullscreen_transition = false;
  core::log()->info("secondary_window: exited native fullscreen");
  // Three outcomes, in order of precedence: a layout received during full screen, a stored
  // geometry waiting to be applied, or simply saving where the window is now.
  if (s.has_pending_layout) {
    s.has_pending_layout = false;
    s.restore_in_progress = true;
    // Copied out of the state, as the deferred step must not depend on what the fields hold by
    // then.
    const screen_rect rect = s.pending_layout_rect;
    const int index = s.pending_layout_screen;
    const bool zoomed = s.pending_layout_zoomed;
    after_this_turn("secondary_window::pending_layout", [rect, index, zoomed](view_controller& window) {
      unzoom(window);
      set_frame(window, frame_for_screen(window.window, rect, index));
      if (zoomed) zoom_unless_zoomed(window);
      // The restore, frame and zoom above happen with the flag raised, and the one save that
      // follows records the result.
      window.secondary.restore_in_progress = false;
      save_secondary_window_geometry_now(window);
    });
    return;
  }
  if (s.apply_geometry_after_fullscreen) {
    s.apply_geometry_after_fullscreen = false;
    if (g_shell.main_thread.g_application != nullptr)
      g_shell.main_thread.g_application->apply_secondary_window_geometry();
    // Returns without saving, since the rectangle put back by leaving full screen would replace
    // the stored geometry that was to be applied.
    return;
  }
  save_secondary_window_geometry_now(controller);
}

}  // namespace kavo::shell
