#pragma once
// Window rectangles in the shell's screen points: origin at the bottom left of the primary monitor, y
// upwards, as the start-up record, get_window_state and the secondary window's geometry string hold
// them. GLFW counts from the top left of the primary monitor; rectangles are converted where they meet
// GLFW and nowhere else.
#include <cstdint>
#include <string_view>

#include "core/fbstring.h"

namespace kavo::shell {

struct screen_rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const screen_rect&) const = default;
};

// The same rectangle with its y measured the other way (bottom-left origin <-> GLFW's top-left origin,
// the primary monitor's height apart); the conversion is its own inverse.
screen_rect flip_screen_rect(const screen_rect& rect, int32_t primary_height);

// Keeps a frame inside a screen's visible area (its work area): no wider or taller than it, then moved
// in. Without a visible area the frame comes back unchanged.
screen_rect clamp_window_frame_to_screen(const screen_rect& frame, const screen_rect* visible);

// The secondary window's geometry string, eleven integers joined by ';': the content rectangle, its
// screen index, zoomed, the unzoomed content rectangle and full screen. The text comes from the
// user-editable settings file: each field is a whole 32-bit number or the parse fails. Success needs at
// least five fields and a positive width and height; only then are the outputs written. The rectangle
// given back is the unzoomed one when the window was zoomed or in full screen.
bool parse_secondary_window_geometry(std::string_view text, screen_rect& rect, int& screen_index, bool& zoomed,
                                     bool& fullscreen);

struct secondary_window_geometry {
  screen_rect content;
  int screen_index = 0;
  bool zoomed = false;
  screen_rect unzoomed;
  bool fullscreen = false;
};
fbstring format_secondary_window_geometry(const secondary_window_geometry& geometry);

// get_window_state's text: the content rectangle and the screen index (-1 for none).
fbstring format_window_state(const screen_rect& content, int screen_index);

// Entry `index` of the screen list when it is one, else the fallback (which may be null).
const screen_rect* screen_or_fallback(int index, const fbvector<screen_rect>& screens, const screen_rect* fallback);

// The index of the screen holding the centre of `frame`, -1 when no screen does.
int screen_holding_centre(const screen_rect& frame, const fbvector<screen_rect>& screens);

// The UI layout file of a secondary window: "_secondary" before the file name's last dot, appended
// when the name has none; an empty path stays empty.
fbstring secondary_ui_ini_path(std::string_view path);

}  // namespace kavo::shell
