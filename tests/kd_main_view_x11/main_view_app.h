#pragma once
// The display application's object under the real shell, in this process, with hooks into its frames
// and its shutdown, and what a run needs around it: a temporary home (data folder with a prepared
// config.ini, runtime folder for the service socket), the window's pixels read back from the X server,
// and clicks through xdotool.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KavoDisplay/app.h"
#include "tests/support/temp_dir.h"

namespace kd::test {

class main_view_app final : public kd::a {
 public:
  std::function<void(main_view_app&)> after_init;   // once the application object's init has run
  std::function<void(main_view_app&)> on_draw;      // after every frame's draw
  std::function<void(main_view_app&)> on_shutdown;  // after the main view's shutdown, before the GPU system goes
  int draws = 0;

  bool on_entry() override { return true; }
  bool init() override;
  void draw() override;
  void shutdown() override;
  kavo::fbstring lng_path;  // the catalogues' folder; empty: none, every text stays English
  kavo::fbstring get_lng_path() override { return lng_path; }
  void add_platform_settings(kavo::app_settings& settings) override { settings.secondary_window = false; }
};

// XDG_DATA_HOME and XDG_RUNTIME_DIR in a fresh folder for the scope's life, config.ini written there.
class temporary_home {
 public:
  explicit temporary_home(const std::string& config_text);
  ~temporary_home();
  temporary_home(const temporary_home&) = delete;
  temporary_home& operator=(const temporary_home&) = delete;

  std::string config_path() const;
  std::string screenshot_path(const std::string& name) const;  // beside the build's other screenshots

 private:
  kavo::test::temp_dir folder_;
  std::optional<std::string> saved_data_, saved_runtime_;
};

// The main window's pixels as 0xRRGGBB, row by row; empty when the X server gives none.
struct window_pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};
window_pixels read_main_window();
// Writes the pixels as a PNG (through pnmtopng) for a person to look at; false when it could not.
bool save_png(const window_pixels& pixels, const std::string& path);

// Presses and releases the left button at (x, y) of the main window, in its pixels.
void click_main_window(int x, int y);

// The largest difference of the three channels.
int channel_distance(uint32_t a, uint32_t b);

}  // namespace kd::test
