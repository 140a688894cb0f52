#pragma once
// The shell's process-wide state: one object, `g_shell`, whose fields keep the shell's names for them
// (`g_application`, `g_main_wnd`, `g_draw_mutex`, ...), grouped by who may touch them: the main thread,
// a frame under the draw lock, or any thread. `run` sets it up and clears it again when it returns.
// The frame statistics stay apart (kavo::g_window_render_stats, frames/window_render_stats.h): they are
// atomics that the completion watcher's thread writes and any reader takes a value of at a time.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "color/icc/icc_reader.h"
#include "core/fbstring.h"
#include "system/app/app.h"
#include "system/app_linux_gl/frames/screenshots.h"
#include "system/app_linux_gl/loop/draw_gap.h"
#include "system/imgui/shell_menu.h"

struct GLFWwindow;

namespace kavo::shell {

struct view_controller;

// The render system's per-frame scratch buffer.
constexpr size_t frame_stack_bytes = 1'048'576;

struct shell_state {
  // The main thread's alone.
  struct main_thread_state {
    app* g_application = nullptr;
    // The record `run` was given; its texts point into strings the shell owns (store_app_settings).
    app_settings g_app_settings;
    GLFWwindow* g_main_wnd = nullptr;
    // The main window as the opaque handle the shell hands out (get_window_handle, file-dialog parent).
    color::x11_window_ref g_main_wnd_ref;
    GLFWwindow* g_secondary_wnd = nullptr;
    color::x11_window_ref g_secondary_wnd_ref;
    // The controllers of the two windows (view_controller.h); the secondary one only while it is open.
    std::unique_ptr<view_controller> g_main_controller;
    std::unique_ptr<view_controller> g_secondary_controller;
    // Built once the main window exists, refreshed at the start of every main-window frame.
    ui::shell_menu_model g_shell_menu;
    bool g_window_interaction_active = false;  // a live resize is running
    bool g_stay_on_top = false;
    bool g_fullscreen = false;
    fbvector<fbstring> g_app_args;
    fbstring g_url_params;
    bool g_app_shutting_down = false;
    int g_requested_preview_colorspace = 2;
    // Set when the main window's frame buffer retires, which happens on the main thread.
    double g_execution_duration_ms = 0.0;
  } main_thread;

  // The frames of both windows, on the main thread, each holding g_draw_mutex from its frame-slot test
  // to its end; the rest of this group is written only inside a frame.
  struct frame_state {
    std::mutex g_draw_mutex;
    char g_stack_buf[frame_stack_bytes];
    uint64_t g_current_frame = 0;  // main-window frames; read on the main thread between frames too
    draw_gap_monitor g_main_draw_gap;
    screenshot_ring g_screen_textures;
  } frame;

  // Any thread.
  struct any_thread_state {
    // Set by a quit request; every window that draws a frame while it is set closes after that frame,
    // and the main loop closes the main window after its turn.
    std::atomic<bool> g_quit_requested{false};
  } any_thread;
};

extern shell_state g_shell;

// Copies the record and every text it points to, so the caller's strings may go.
void store_app_settings(const app_settings& settings);
// Back to the state before any run.
void reset_shell_state();

}  // namespace kavo::shell
