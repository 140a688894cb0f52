#pragma once
// Where a picture goes in a window: as large as fits, aspect kept, centred. The display processing's
// mask and its drawing share it, so the mask's rectangle lands on the picture the user drags over.
namespace kd {

struct picture_rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// A picture of `width` x `height` texels in a window of `window_width` x `window_height` (any unit:
// the rectangle comes out in the window's).
picture_rect fit_picture(float width, float height, float window_width, float window_height);

}  // namespace kd
