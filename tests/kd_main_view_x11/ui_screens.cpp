/*
 * Prepares the surroundings of a main-view run and measures what the run drew. Two scope objects
 * replace environment variables and put them back in their destructors, so they have to be made
 * before the application reads those variables and outlive its run. The window lookups walk the
 * current Dear ImGui context, and the rectangles they return bound the pixel counters, which all
 * go through one clipped scan of a screenshot. Rectangles and screenshot therefore have to
 * describe the same layout. The pointer helpers act from outside, through xdotool on the shell's
 * main window.
 */
#include "tests/kd_main_view_x11/ui_screens.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "system/app_linux_gl/shell_state.h"
#include "tests/support/wait_until.h"

namespace kd::test {
namespace {

// Keeps unset apart from empty, so the destructor can unset DISPLAY again instead of leaving it
// empty.
std::optional<std::string> display_in_environment() {
  const char* value = std::getenv("DISPLAY");
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// "##kd_preview" of "##KDMainLayout/##kd_left_1A2B3C4D/##kd_preview_5E6F7A8B".
std::string window_own_name(const char* full) {
  std::string name(full);
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return name;
  name = name.substr(slash + 1);
  const size_t id = name.rfind('_');
  // A child's id is "_" and eight hex digits, nine characters: "##kd_preview_5E6F7A8B" has 21, its
  // last "_" is at 12, and the first 12 remain.
  return id != std::string::npos && name.size() - id == 9 ? name.substr(0, id) : name;
}

// The first complete line of `output` made of digits alone, or "".
std::string display_number(const std::string& output) {
  size_t start = 0;
  // Text after the last newline is not looked at, so a number still being written ("9" of "99") is
  // not taken.
  for (size_t end = output.find('\n'); end != std::string::npos; start = end + 1, end = output.find('\n', start)) {
    const std::string line = output.substr(start, end - start);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
  }
  return {};
}

uint32_t packed_rgb(const ImVec4& c) {
  // Clamped before scaling so that no channel spills into its neighbour; 0.5 gives 127.5, rounded
  // to 128.
  auto code = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return code(c.x) << 16 | code(c.y) << 8 | code(c.z);
}

// Calls `test` exactly once for each pixel scanned; ink_pixels relies on this to build its
// histogram.
template <typename Test>
int count_pixels_where(const window_pixels& shot, const ImRect& rect, Test test) {
  int count = 0;
  // The rectangle is cut to the screenshot, right and bottom edges exclusive; one wholly outside
  // leaves the loops empty and counts 0.
  const int x0 = std::max(0, static_cast<int>(rect.Min.x)), y0 = std::max(0, static_cast<int>(rect.Min.y));
  const int x1 = std::min(shot.width, static_cast<int>(rect.Max.x)), y1 = std::min(shot.height, static_cast<int>(rect.Max.y));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) count += test(shot.at(x, y)) ? 1 : 0;
  return count;
}

}  // namespace

fresh_system_locale::fresh_system_locale() {
  for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LOCPATH"}) {
    const char* value = std::getenv(name);
    // Copied before unsetenv, after which getenv's pointer may no longer hold.
    saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    unsetenv(name);
  }
  std::filesystem::create_directories(folder_.path() + "/no locales");
  setenv("LANG", "C.UTF-8", 1);
  setenv("LOCPATH", (folder_.path() + "/no locales").c_str(), 1);
}

// Restores the variables only: a global std::locale set meanwhile stays, and the caller has to
// reset it.
fresh_system_locale::~fresh_system_locale() {
  for (const auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
}

// On failure display_ stays empty, which running() reports, and DISPLAY is left as it was.
sized_x_server::sized_x_server(int width, int height) : saved_display_(display_in_environment()) {
  kavo::test::child_options xvfb;
  // -displayfd: the server picks a free display and writes its number once it accepts connections.
  xvfb.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
               "-nolisten", "tcp", "-noreset"};
  if (!server_.start(xvfb)) {
    failure_ = "Xvfb (the Debian package xvfb) did not start";
    return;
  }
  // Its stderr shares the pipe (warnings about sockets it could not make): the number is a line of digits.
  std::string number;
  const bool told = kavo::test::wait_until(
      [&] {
        number = display_number(server_.output());
        return !number.empty() || !server_.running();
      },
      std::chrono::seconds(10));
  // A server that exits early also ends the wait with `told` true, so the number has to be checked
  // as well.
  if (!told || number.empty()) {
    failure_ = "Xvfb gave no display number: " + server_.output();
    return;
  }
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

sized_x_server::~sized_x_server() {
  // DISPLAY goes back first, so it never names a stopped server.
  if (saved_display_) setenv("DISPLAY", saved_display_->c_str(), 1);
  else unsetenv("DISPLAY");
  server_.stop();
}

std::vector<ui_window_extent> ui_windows_named(const std::string& name) {
  std::vector<ui_window_extent> found;
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return found;
  const bool hidden_id = name.rfind("##", 0) == 0;
  for (ImGuiWindow* window : g->Windows) {
    // Dear ImGui keeps windows that are no longer drawn in this list; without the check a closed
    // one would be found with its old rectangle.
    if (!window->WasActive) continue;
    // Full names include the parents' path, so a visible title also matches that window's
    // children.
    const bool match = hidden_id ? window_own_name(window->Name) == name : std::string(window->Name).find(name) != std::string::npos;
    if (!match) continue;
    found.push_back({window->Name, window->Rect(), window->ContentSize.x, window->ContentRegionRect.GetWidth()});
  }
  return found;
}

std::optional<ui_window_extent> ui_window_named(const std::string& name) {
  std::vector<ui_window_extent> found = ui_windows_named(name);
  if (found.empty()) return std::nullopt;
  return found.front();
}

float ui_window_scroll_room(const std::string& name) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return 0.0f;
  for (ImGuiWindow* window : g->Windows) {
    // The room still left, not the whole range: ScrollMax 300 at Scroll 120 gives 180. Names are
    // compared whole here, so part of a title finds nothing and gives 0.
    if (window->WasActive && window_own_name(window->Name) == name) return window->ScrollMax.y - window->Scroll.y;
  }
  return 0.0f;
}

void scroll_main_window(int x, int y, int notches) {
  kavo::test::child_options xdotool;
  const unsigned long window = kavo::shell::g_shell.main_thread.g_main_wnd_ref.window;
  // Button 5 is the wheel's turn down.
  xdotool.argv = {"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
                  "click", "--repeat", std::to_string(notches), "5"};
  // xdotool has exited by the return, but the UI reacts only when it handles the events in later
  // frames.
  const kavo::test::child_result done = kavo::test::run_child(xdotool);
  EXPECT_EQ(done.exit_code, 0) << done.output;
}

void rest_pointer_in_corner() {
  kavo::test::child_options xdotool;
  const unsigned long window = kavo::shell::g_shell.main_thread.g_main_wnd_ref.window;
  const int bottom = static_cast<int>(ImGui::GetIO().DisplaySize.y) - 2;
  xdotool.argv = {"xdotool", "mousemove", "--window", std::to_string(window), "2", std::to_string(bottom)};
  const kavo::test::child_result done = kavo::test::run_child(xdotool);
  EXPECT_EQ(done.exit_code, 0) << done.output;
}

text_colours current_text_colours() {
  return {packed_rgb(ImGui::GetStyleColorVec4(ImGuiCol_Text)), packed_rgb(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled))};
}

int text_pixels(const window_pixels& shot, const ImRect& rect, const text_colours& colours, int tolerance) {
  return count_pixels_where(shot, rect, [&](uint32_t pixel) {
    // The disabled colour gets a third of the tolerance, in whole codes: 24 allows 8. A pixel near
    // both colours counts once.
    return channel_distance(pixel, colours.text) <= tolerance || channel_distance(pixel, colours.disabled) <= tolerance / 3;
  });
}

int ink_pixels(const window_pixels& shot, const ImRect& rect, int distance) {
  std::map<uint32_t, int> counts;
  // Run for its side effect: the lambda fills the histogram, is never true, and the returned count
  // is dropped.
  count_pixels_where(shot, rect, [&](uint32_t pixel) { return ++counts[pixel] < 0; });
  uint32_t background = 0;
  int most = 0;
  for (const auto& [rgb, n] : counts) {
    // On a tie the lowest colour value wins, as the map is in ascending order. With 1000 pixels of
    // 0x303030 and 200 of 0xF0F0F0, the background is 0x303030 and the ink 200.
    if (n > most) {
      most = n;
      background = rgb;
    }
  }
  return count_pixels_where(shot, rect, [&](uint32_t pixel) { return channel_distance(pixel, background) >= distance; });
}

int pixels_near(const window_pixels& shot, const ImRect& rect, uint32_t rgb, int tolerance) {
  return count_pixels_where(shot, rect, [&](uint32_t pixel) { return channel_distance(pixel, rgb) <= tolerance; });
}

}  // namespace kd::test
