/*
 * Does the arithmetic and text handling for window rectangles, with no window calls and no state
 * of its own. Geometry text is parsed into a rectangle, which callers can flip between the two
 * origins, match to a screen and clamp to it; formatting goes the other way. Sums of coordinates
 * are made in 64 bits and limited on the way back, so extreme numbers in a settings file cannot
 * overflow.
 */
#include "system/app_linux_gl/windows/window_geometry.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include <fmt/format.h>

namespace kavo::shell {
namespace {

constexpr int geometry_fields = 11;

int32_t clamp_to_int32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Reads up to eleven ';'-separated integers the way "%d;%d;..." scans them (blanks before a number and a
// '+' sign allowed, the first mismatch ends the scan), except that a number outside int32 fails the
// whole text. Returns the count read, or -1 for an overflow.
int scan_fields(std::string_view text, int32_t (&fields)[geometry_fields]) {
  size_t at = 0;
  int count = 0;
  while (count < geometry_fields) {
    if (count > 0) {
      // A missing separator ends the scan without an error: "10;20" gives a count of 2, and the
      // caller decides whether that is enough.
      if (at >= text.size() || text[at] != ';') break;
      ++at;
    }
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    // from_chars takes a minus sign but no plus, so a plus is stepped over, and only when a digit
    // follows: "+5" reads as 5 while "+-5" ends the scan.
    if (at + 1 < text.size() && text[at] == '+' && text[at + 1] >= '0' && text[at + 1] <= '9') ++at;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return -1;
    if (error != std::errc()) break;
    fields[count++] = value;
    at = static_cast<size_t>(end - text.data());
  }
  return count;
}

}  // namespace

screen_rect flip_screen_rect(const screen_rect& rect, int32_t primary_height) {
  screen_rect out = rect;
  // With a primary height of 1080, a rectangle at y 100 with height 600 gets y 380, and flipping
  // that gives 100 again.
  out.y = clamp_to_int32(int64_t{primary_height} - rect.y - rect.height);
  return out;
}

screen_rect clamp_window_frame_to_screen(const screen_rect& frame, const screen_rect* visible) {
  if (visible == nullptr) return frame;
  const screen_rect& v = *visible;
  screen_rect out = frame;
  out.width = std::min(frame.width, v.width);
  out.height = std::min(frame.height, v.height);
  // The size was reduced first, so the largest allowed position is never below the screen's own
  // origin. On a screen from 0 to 1920, a frame 400 wide at x 1800 gets a limit of 1520 and moves
  // there.
  const int64_t max_x = int64_t{v.x} + v.width - out.width;
  const int64_t max_y = int64_t{v.y} + v.height - out.height;
  out.x = clamp_to_int32(std::min<int64_t>(std::max(frame.x, v.x), max_x));
  out.y = clamp_to_int32(std::min<int64_t>(std::max(frame.y, v.y), max_y));
  return out;
}

bool parse_secondary_window_geometry(std::string_view text, screen_rect& rect, int& screen_index, bool& zoomed,
                                     bool& fullscreen) {
  int32_t f[geometry_fields] = {};
  const int count = scan_fields(text, f);
  if (count < 5 || f[2] <= 0 || f[3] <= 0) return false;
  // The unzoomed rectangle is fields 6 to 9, so shorter text can be neither zoomed nor full
  // screen. "0;0;1920;1080;0;1;100;100;800;600;0" comes back as zoomed with the rectangle 100,
  // 100, 800, 600.
  const bool unzoomed_valid = count >= 10 && f[8] > 0 && f[9] > 0;
  zoomed = f[5] == 1 && unzoomed_valid;
  fullscreen = count == geometry_fields && f[10] == 1 && unzoomed_valid;
  rect = (zoomed || fullscreen) ? screen_rect{f[6], f[7], f[8], f[9]} : screen_rect{f[0], f[1], f[2], f[3]};
  screen_index = f[4];
  return true;
}

fbstring format_secondary_window_geometry(const secondary_window_geometry& g) {
  // The order of the fields must match the indices that parse_secondary_window_geometry reads.
  return fmt::format("{};{};{};{};{};{};{};{};{};{};{}", g.content.x, g.content.y, g.content.width, g.content.height,
                     g.screen_index, g.zoomed ? 1 : 0, g.unzoomed.x, g.unzoomed.y, g.unzoomed.width,
                     g.unzoomed.height, g.fullscreen ? 1 : 0);
}

fbstring format_window_state(const screen_rect& content, int screen_index) {
  return fmt::format("{};{};{};{};{}", content.x, content.y, content.width, content.height, screen_index);
}

const screen_rect* screen_or_fallback(int index, const fbvector<screen_rect>& screens, const screen_rect* fallback) {
  // The negative case is ruled out before the cast to size_t. The pointer returned points into the
  // list, so it lasts only as long as the list is unchanged.
  if (index >= 0 && static_cast<size_t>(index) < screens.size()) return &screens[static_cast<size_t>(index)];
  return fallback;
}

int screen_holding_centre(const screen_rect& frame, const fbvector<screen_rect>& screens) {
  // Twice the centre, so that odd sizes need no rounding.
  const int64_t cx2 = 2 * int64_t{frame.x} + frame.width;
  const int64_t cy2 = 2 * int64_t{frame.y} + frame.height;
  for (size_t i = 0; i < screens.size(); ++i) {
    const screen_rect& s = screens[i];
    // The far edges are excluded, so screens side by side never both match. A frame at x 1820 with
    // width 200 has a doubled centre of 3840, which falls to the screen starting at 1920 and not
    // to the one ending there. The first match wins if screens overlap.
    if (cx2 >= 2 * int64_t{s.x} && cx2 < 2 * (int64_t{s.x} + s.width) && cy2 >= 2 * int64_t{s.y} &&
        cy2 < 2 * (int64_t{s.y} + s.height))
      return static_cast<int>(i);
  }
  return -1;
}

fbstring secondary_ui_ini_path(std::string_view path) {
  if (path.empty()) return {};
  const size_t name_start = path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1;
  const size_t dot = path.find_last_of('.');
  fbstring out(path);
  // A dot before the file name belongs to a directory: "a.b/ui" becomes "a.b/ui_secondary", while
  // "cfg/ui.ini" becomes "cfg/ui_secondary.ini".
  if (dot == std::string_view::npos || dot < name_start) return out + "_secondary";
  out.insert(dot, "_secondary");
  return out;
}

}  // namespace kavo::shell
