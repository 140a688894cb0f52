#pragma once
// The application interface: an application derives from kavo::app, fills an app_settings record and
// hands both to kavo::app::run, which owns the process until the main window has closed. The shell calls
// on_entry -> init -> draw per frame -> shutdown -> on_exit, all on the main thread. The non-virtual
// operations act on the shell's process-wide state and ignore the object they are called on.
#include <cstdint>
#include <utility>

#include "core/fbstring.h"
#include "system/app/app_settings.h"
#include "system/app/edr_info.h"

namespace kavo {

class app {
 public:
  virtual ~app();

  // False ends run at once, before any window exists.
  virtual bool on_entry() = 0;
  // The last step of the main window's close.
  virtual void on_exit() = 0;
  // Once, after the main window is shown; the result is not looked at.
  virtual bool init() = 0;
  // Every main-window frame, between the UI frame's start and its rendering.
  virtual void draw() = 0;
  virtual void draw_secondary() {}
  // In the main window's close, before the GPU system is released.
  virtual void shutdown() = 0;
  // Above 0 lowers the main window's frame rate while idle.
  virtual double idle_wait_timeout_seconds() const { return 0.0; }

  virtual void set_secondary_window_enabled(bool /*enabled*/) {}
  virtual void set_secondary_window_visible(bool /*visible*/) {}
  virtual double secondary_idle_wait_timeout_seconds() const { return 0.0; }
  virtual void save_secondary_window_geometry(const fbstring& /*geometry*/) {}
  virtual fbstring get_secondary_window_geometry() const { return {}; }
  virtual void save_secondary_window_open(bool /*open*/) {}
  virtual bool get_secondary_window_open() const { return false; }
  virtual void save_secondary_window_hide_titlebar(bool /*hide*/) {}
  virtual bool get_secondary_window_hide_titlebar() const { return false; }
  virtual void sync_config_now() {}
  // Any thread: the secondary window opens (true) or closes (false) on the main thread.
  virtual void request_secondary_window_open(bool open);
  // Any thread: the stored geometry is applied to the secondary window on the main thread.
  virtual void apply_secondary_window_geometry();
  // Any thread: the stored title-bar state is applied to the secondary window, keeping its frame.
  virtual void apply_secondary_window_decoration();
  // One UTF-8 absolute URL per entry, as one open request delivered them.
  virtual void on_open_urls(fbvector<fbstring> /*urls*/) {}
  // Positions in view points from the view's top-left corner.
  virtual void on_file_drop(const fbvector<fbstring>& /*paths*/, float /*x*/, float /*y*/) {}
  virtual void on_file_dropping(const fbvector<fbstring>& /*paths*/, float /*x*/, float /*y*/, bool& /*accept*/) {}
  // The shell's own menu texts ("Window", "Minimize", ...) in the application's language, asked every
  // frame: the English text, the default, is the key. Main thread.
  virtual const char* shell_menu_text(const char* english) const { return english; }

  // Runs the application; returns once the main window has closed (or at once when on_entry refuses).
  // Main thread.
  static void run(app& application, const app_settings& settings);

  // Any thread: the main window closes after the loop's current turn.
  void quit();
  const char* backend_version() const;
  double get_frame_duration() const;  // seconds per frame
  double execution_time_ms();         // GPU time of the last completed main-window frame
  uint64_t get_frame_count() const;
  int get_pixel_fmt();                // the drawable's kavo::system pixel format
  // Values outside 0..2 (negatives included) store 2.
  void set_colorspace(int colorspace);
  bool get_current_edr_info(edr_info& info);
  bool get_all_edr_info(fbvector<edr_info>& infos);
  // The main window as the shell's opaque handle (a kavo::color::x11_window_ref), null without one.
  void* get_window_handle() const;
  std::pair<void*, void*> get_shared_ctx();
  // Any thread: the main window (and the secondary) toggles between floating above others and normal.
  void toggle_stay_on_top();
  bool is_stay_on_top() const;
  // The main window enters full screen on the monitor it is on, or leaves it.
  void toggle_fullscreen();
  bool is_fullscreen() const;
  // "x;y;width;height;screen" of the main window's content in screen points (origin at the bottom left
  // of the primary monitor) and the index of its screen, -1 for none; zeros and -1 without a window.
  fbstring get_window_state() const;
  const fbvector<fbstring>& get_app_args() const;
  fbstring get_app_url_args() const;
  // The path of `name` in the resources folder (share/kavodisplay beside the executable's folder),
  // "" when it is not there.
  fbstring get_resource_url_linux(const fbstring& name);

  int target_fps = 0;  // a frame-rate cap for the main window when above 0 and below the preferred rate
};

// The main window's content size: set keeps its x and its top edge; get gives 0, 0 without a window.
void app_set_window_content_size(int width, int height);
void app_get_window_content_size(int& width, int& height);

}  // namespace kavo
