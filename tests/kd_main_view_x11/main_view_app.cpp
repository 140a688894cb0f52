/*
 * Runs the display application with test hooks around its frames, gives it a throw-away home
 * through environment variables, and handles its main window from outside. Pixels are read over a
 * separate X connection, and clicks go through xdotool; both find the window by the id the shell
 * keeps in g_shell, so they need a running application. A temporary_home has to exist before the
 * application looks up its folders.
 */
#include "tests/kd_main_view_x11/main_view_app.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "system/app_linux_gl/shell_state.h"
#include "tests/support/child_process.h"

namespace kd::test {
namespace {

// Copies the text, since the pointer from getenv may not survive a later setenv. An unset variable
// stays distinct from an empty one, so put_env() can restore either.
std::optional<std::string> take_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void put_env(const char* name, const std::optional<std::string>& value) {
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
}

}  // namespace

bool main_view_app::init() {
  const bool ok = kd::a::init();
  // Called even when init failed; the hook does not change the result.
  if (after_init) after_init(*this);
  return ok;
}

void main_view_app::draw() {
  kd::a::draw();
  // Counted before the hook, so on_draw sees 1 during the first frame.
  ++draws;
  if (on_draw) on_draw(*this);
}

void main_view_app::shutdown() {
  kd::a::shutdown();
  if (on_shutdown) on_shutdown(*this);
}

temporary_home::temporary_home(const std::string& config_text)
    : saved_data_(take_env("XDG_DATA_HOME")), saved_runtime_(take_env("XDG_RUNTIME_DIR")) {
  // The old values were saved in the initialiser list, before this overwrites them. The change
  // holds for the whole process, so overlapping homes must end in reverse order.
  setenv("XDG_DATA_HOME", (folder_.path() + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  std::filesystem::create_directories(folder_.path() + "/data/KavoDisplay");
  // The unnamed stream closes at the end of this statement, so the config is complete on disk when
  // the constructor returns.
  std::ofstream(config_path(), std::ios::binary) << config_text;
}

temporary_home::~temporary_home() {
  // The variables are restored first; folder_ is destroyed after this body, so they do not point
  // at a removed folder.
  put_env("XDG_DATA_HOME", saved_data_);
  put_env("XDG_RUNTIME_DIR", saved_runtime_);
}

std::string temporary_home::config_path() const { return folder_.path() + "/data/KavoDisplay/config.ini"; }

std::string temporary_home::screenshot_path(const std::string& name) const {
  std::filesystem::create_directories(KAVO_TEST_SCREENSHOT_DIR);
  return std::string(KAVO_TEST_SCREENSHOT_DIR) + "/" + name + ".png";
}

window_pixels read_main_window() {
  window_pixels pixels;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return pixels;
  XWindowAttributes attributes{};
  const auto window = kavo::shell::g_shell.main_thread.g_main_wnd_ref.window;
  if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0) {
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
      pixels.width = attributes.width;
      pixels.height = attributes.height;
      pixels.rgb.reserve(static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height));
      // XGetPixel hides the image's byte order and row padding; the mask drops the bits above the
      // 24 colour bits.
      for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) pixels.rgb.push_back(XGetPixel(image, x, y) & 0xFFFFFFu);
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return pixels;
}

bool save_png(const window_pixels& pixels, const std::string& path) {
  if (pixels.rgb.empty()) return false;
  const std::string ppm = path + ".ppm";
  {
    // The inner scope closes the file before pnmtopng opens it.
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << pixels.width << " " << pixels.height << "\n255\n";
    for (uint32_t rgb : pixels.rgb) {
      const char bytes[3] = {static_cast<char>(rgb >> 16), static_cast<char>(rgb >> 8), static_cast<char>(rgb)};
      out.write(bytes, 3);
    }
  }
  kavo::test::child_options to_png;
  to_png.argv = {"pnmtopng", ppm};
  const kavo::test::child_result png = kavo::test::run_child(to_png);
  // Removed before the result is checked, so a failed conversion leaves no .ppm behind; the PNG
  // itself arrives as the child's output.
  std::filesystem::remove(ppm);
  if (!png.started || png.exit_code != 0) return false;
  std::ofstream(path, std::ios::binary) << png.output;
  return true;
}

void click_main_window(int x, int y) {
  kavo::test::child_options xdotool;
  const unsigned long window = kavo::shell::g_shell.main_thread.g_main_wnd_ref.window;
  xdotool.argv = {"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
                  "click", "1"};
  const kavo::test::child_result done = kavo::test::run_child(xdotool);
  EXPECT_EQ(done.exit_code, 0) << done.output;
}

int channel_distance(uint32_t a, uint32_t b) {
  int largest = 0;
  // Compares blue, green and red in turn: 0xC82828 against 0xC82A20 differs by 8, 2 and 0, so the
  // result is 8.
  for (int shift : {0, 8, 16})
    largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return largest;
}

}  // namespace kd::test
