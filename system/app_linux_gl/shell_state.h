#pragma once
// The shell's process-wide state: one of each, touched on the main thread unless an entry says
// otherwise. `run` sets it up and clears it again when it returns.
#include <atomic>
#include <cstdint>

#include "color/icc/icc_reader.h"
#include "core/fbstring.h"
#include "system/app/app.h"

struct GLFWwindow;

namespace kavo::shell {

extern app* g_application;
// The record `run` was given; its texts point into strings the shell owns (store_app_settings).
extern app_settings g_app_settings;
extern GLFWwindow* g_main_wnd;
// The main window as the opaque handle the shell hands out (get_window_handle, file-dialog parent).
extern color::x11_window_ref g_main_wnd_ref;
extern GLFWwindow* g_secondary_wnd;
extern color::x11_window_ref g_secondary_wnd_ref;
// Set by a quit request (any thread); every window that draws a frame while it is set closes after
// that frame, and the main loop closes the main window after its turn.
extern std::atomic<bool> g_quit_requested;
extern bool g_window_interaction_active;  // a live resize is running
extern bool g_stay_on_top;
extern bool g_fullscreen;
extern uint64_t g_current_frame;
extern fbvector<fbstring> g_app_args;
extern fbstring g_url_params;
extern bool g_app_shutting_down;
extern int g_requested_preview_colorspace;
extern double g_execution_duration_ms;

// Copies the record and every text it points to, so the caller's strings may go.
void store_app_settings(const app_settings& settings);
// Back to the state before any run.
void reset_shell_state();

}  // namespace kavo::shell
