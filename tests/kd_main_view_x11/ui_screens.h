#pragma once
// What the screenshot tests need around a run of the main view: an X server whose screen holds a
// window of the size under test, the rectangles of the UI's windows and cards as Dear ImGui laid them
// out, and the readings of a screenshot inside them (text-coloured pixels, the card's colours).
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kd::test {

// A private Xvfb with one screen of width x height for the scope's life; DISPLAY names it meanwhile.
// The test program's own server is as large as the smallest size under test, and a window that does
// not fit its screen cannot be read back.
class sized_x_server {
 public:
  sized_x_server(int width, int height);
  ~sized_x_server();
  sized_x_server(const sized_x_server&) = delete;
  sized_x_server& operator=(const sized_x_server&) = delete;

  bool running() const { return !display_.empty(); }
  const std::string& failure() const { return failure_; }

 private:
  kavo::test::background_child server_;
  std::string display_;
  std::string failure_;
  std::optional<std::string> saved_display_;
};

// The locale environment of a freshly installed system for the scope's life: LANG=C.UTF-8, no other
// LC_* or LANGUAGE, and LOCPATH at an empty folder, so no locale but the built-in C.UTF-8 loads. The
// UI's language comes from its catalogues, never from the locales a system happens to have generated.
class fresh_system_locale {
 public:
  fresh_system_locale();
  ~fresh_system_locale();
  fresh_system_locale(const fresh_system_locale&) = delete;
  fresh_system_locale& operator=(const fresh_system_locale&) = delete;

 private:
  kavo::test::temp_dir folder_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// A window of the current UI context as laid out in the last frame.
struct ui_window_extent {
  std::string name;     // the full name, a child's with its parents' path
  ImRect rect;          // outer rectangle, in the main window's pixels
  float content_width;  // what its items reach, without padding
  float visible_width;  // what it shows of them
};

// The windows whose own name (a child's without its parents' path and id) is `name`, or that contain
// `name` for a name starting without "##". Main thread, between frames (the frame hook).
std::vector<ui_window_extent> ui_windows_named(const std::string& name);
std::optional<ui_window_extent> ui_window_named(const std::string& name);

// How far the window of that name scrolls down (0: it shows all its items). Main thread, between frames.
float ui_window_scroll_room(const std::string& name);

// Turns the mouse wheel `notches` notches down with the pointer at (x, y) of the main window, in its
// pixels. The window under the pointer at the next frame scrolls. Main thread.
void scroll_main_window(int x, int y, int notches);
// Moves the pointer to the main window's bottom left corner, where it highlights no item. Main thread.
void rest_pointer_in_corner();

// The style's text colours as a window shows them (0xRRGGBB). Main thread.
struct text_colours {
  uint32_t text = 0;
  uint32_t disabled = 0;
};
text_colours current_text_colours();

// Pixels of `shot` inside `rect` within `tolerance` codes of either text colour.
int text_pixels(const window_pixels& shot, const ImRect& rect, const text_colours& colours, int tolerance = 24);
// Pixels of `shot` inside `rect` at least `distance` codes from the colour most of it has: the ink of
// text on a background of any colour (a button's, a header's).
int ink_pixels(const window_pixels& shot, const ImRect& rect, int distance = 60);
// Pixels of `shot` inside `rect` within `tolerance` codes of `rgb`.
int pixels_near(const window_pixels& shot, const ImRect& rect, uint32_t rgb, int tolerance);

}  // namespace kd::test
