#pragma once
// Drawing pieces the panels share: translated texts, icon labels, the status dot, the label column,
// centring, and the processed picture's size.
#include <imgui.h>

#include <cstdint>

#include "KavoDisplayCommon/display/frame_display.h"

namespace kd {
class MainView;
}

namespace kd::panel_drawing {

// The connection's state as the panels show it: 0 none, 1 waiting, 2 receiving. A connected
// texture-sharing server counts as receiving.
int shown_state(const MainView& view);

// Panel controls start at this label column (unscaled points).
inline constexpr float label_column = 122.0f;

// The English text's translation (the catalogue key is the English text).
const char* tr(const char* english);
// "{glyph} {translated word}", so the glyph never reaches the catalogue. Valid for the next ring texts.
const char* icon_label(const char* glyph, const char* english);

// A filled dot of `radius_lines` text-line heights before the next item, which moves right past it by
// `gap` (unscaled points).
void status_dot(uint32_t colour, float radius_lines, float gap);
// A card's title in the title colour, then a separator and a spacing.
void card_title(const char* glyph, const char* english);
// `label` (aligned to the frame height) and the cursor on the same line at the label column, with the
// next item as wide as what is left.
void control_row(const char* label);
// A disabled label and the cursor on the same line at the label column.
void value_row(const char* label);
// The cursor moved right so that an item of `width` is centred in the available width.
void centre_next(float width);

struct picture_size {
  int width = 0;
  int height = 0;
};
// The frame's size of the picture the display processing shows (its target may be smaller); 0 x 0
// without the GPU resource system or while it holds no picture.
picture_size size_of(const FrameDisplay& display);

}  // namespace kd::panel_drawing
