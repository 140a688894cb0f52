#pragma once
// The start-up record an application hands to kavo::app::run. `run` copies it, texts included, so the
// caller's strings need not outlive the call.
#include <cstdint>

namespace kavo {

struct app_settings {
  const char* title = nullptr;          // main window; the secondary window adds " (Secondary)"
  const char* log_path = nullptr;       // process log, started at the top of run when set
  const char* imgui_log_path = "";      // UI log file, for the UI set-up
  const char* imgui_ini_path = "";      // UI layout file; a secondary window inserts "_secondary"
  bool cjk_font = false;                // load the CJK-capable font
  bool polish_font = false;             // load the font with Polish glyphs
  const char* cjk_glyph_text = "";      // texts whose glyphs the CJK font must hold (its catalogue's)
  bool fullscreen = false;              // enter full screen once the main window is shown
  int32_t x = 10;                       // content rectangle in screen points, origin bottom left
  int32_t y = 10;
  int32_t width = 1280;
  int32_t height = 720;
  bool modal = false;                   // run the main content in a modal window
  uint8_t log_level = 0;                // kavo::core::LogLevel of the process logger
  bool edr = false;                     // extended-range drawables (RGBA16F)
  bool compute = false;                 // the GPU system's deferred start also starts compute
  bool gpu_capture = false;             // accepted and logged: GL has no capture of its own
  bool stay_on_top = false;             // the main window starts floating
  bool raise_priority = false;          // the GPU system raises the process priority
  float small_factor = 0.0f;            // for the UI set-up
  bool black_background = true;         // pure black backgrounds in the UI
  float ui_scaling = 0.0f;              // UI scale when above 0.5, else 1.0
  int32_t preferred_fps = 60;           // clamped to 30..240
  void* device = nullptr;               // a GPU device to use instead of the default one
  bool use_os_menu = true;              // mirror the UI's menus into the shell's menu model
  bool hide_titlebar = false;           // main window without a visible title bar, with a drag strip
  bool secondary_window = true;         // the secondary-window feature
  bool detach_on_modal_close = false;   // with `modal`, a closing main window detaches its callbacks
};

}  // namespace kavo
