#pragma once
// What the UI gallery shows: every `ui::` widget, in cards under collapsing headers, and a described
// menu bar. Drawn inside a UI frame of the current context; the rectangles of the widgets a test
// drives are kept by name, in window pixels, for the gallery to publish.
#include <imgui.h>

#include <map>
#include <string>

namespace kavo::gallery {

struct gallery_values {
  bool loop = false;
  bool muted = true;
  int channel = 0;
  float gain = 0.25f;
  int steps = 2;
  int mode = 0;
  int route = 1;
  int format = 0;
  float range_low = 0.2f;
  float range_high = 0.6f;
  float split_low = 0.3f;
  float split_high = 0.7f;
  float exposure = 10.0f;
  int tab = 0;
  int segment = 0;
  int number = 0;
  float tint[3] = {0.38f, 0.69f, 0.94f};
  char file_name[64] = "Report";
  bool panel_open = true;
  bool flipped = false;  // View > Flip
  bool operator==(const gallery_values&) const = default;
};

struct widget_rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// Cleared and refilled every frame; keys stay (no allocation once every widget has been seen).
using widget_rects = std::map<std::string, widget_rect>;

// The window covering the display with the widgets. `rects` may be null.
void draw_gallery(gallery_values& values, widget_rects* rects);
// The application's menus through the menu bridge (between the shell's application and Window menus).
void describe_gallery_menus(gallery_values& values);

// The gallery's background, opaque so a picture of it is predictable.
inline const ImVec4 gallery_background{0.06f, 0.06f, 0.07f, 1.0f};

}  // namespace kavo::gallery
