#pragma once
// The secondary window: a second view of the application (drawn through draw_secondary) whose place,
// zoom and full-screen state the application stores as a geometry string. It opens beside the main
// window or where the stored geometry says, clamped to its screen, and saves its geometry after every
// change that is not the shell's own restoring. Main thread only.
#include "core/fbstring.h"

struct GLFWwindow;

namespace kavo::shell {

struct view_controller;

void open_secondary_window();
// Through the close path, after the current loop turn.
void close_secondary_window();
void toggle_secondary_window();
void toggle_secondary_window_title_bar();

// The stored geometry applied again (kavo::app::apply_secondary_window_geometry), and the title-bar
// state applied keeping the frame (kavo::app::apply_secondary_window_decoration).
void apply_secondary_window_geometry_now();
void apply_secondary_window_decoration_now();

// The geometry string of the window as it is now; "" without a window.
fbstring secondary_window_geometry_string(view_controller& controller);
void save_secondary_window_geometry_now(view_controller& controller);

// Window events of the secondary window.
void secondary_window_moved(view_controller& controller);
void secondary_window_resized(view_controller& controller);
void secondary_window_live_resize_ended(view_controller& controller);
void secondary_window_will_enter_fullscreen(view_controller& controller);
void secondary_window_did_enter_fullscreen(view_controller& controller);
void secondary_window_will_exit_fullscreen(view_controller& controller);
void secondary_window_did_exit_fullscreen(view_controller& controller);

}  // namespace kavo::shell
