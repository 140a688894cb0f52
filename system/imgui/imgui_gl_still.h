#pragma once
// The UI renderer's still: what one image draw left in its rectangle of the target, kept in a texture of
// the target's size and format and copied back on later frames while the draw would leave the same
// pixels. A picture that stands on screen (the start screen's, the last frame of a silent stream) then
// costs a copy per frame instead of a filtered, blended draw: on software GL a window-sized image draw
// costs more than the rest of a UI frame together, a copy about what a clear does.
//
// A still is known by everything its pixels depend on (`still_identity`). The pixels under it must not
// change while its identity stays: it is the first thing drawn in its rectangle after the target's
// clear. One still is kept per renderer; another one replaces it.
//
// GL: on the thread and context the renderer draws with.
#include <cstdint>

namespace kavo::ui {

// Pixels of a target, row 0 at its top.
struct pixel_rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const pixel_rect&) const = default;
};

// The target pixels a draw of [x0, x1] x [y0, y1] (in target pixels) can touch under the scissor
// rectangle `clip`: the rectangle widened to whole pixels, inside `clip` and the target. A pixel the
// draw does not cover only keeps what lay under it, so the copy may take it along; one it covers and
// the copy missed would lose the picture.
pixel_rect covered_pixels(float x0, float y0, float x1, float y1, const pixel_rect& clip, int32_t target_width,
                          int32_t target_height);

struct still_identity {
  uint32_t texture = 0;          // GL name of the image drawn
  uint64_t content_key = 0;      // the caller's count of changes to the texture's texels
  pixel_rect pixels;             // covered_pixels of the draw
  float quad[4] = {0, 0, 0, 0};  // the image's rectangle in target pixels: where inside `pixels` it lies
  bool hdr_output = false;       // drawn between the HDR markers
  int32_t target_width = 0;
  int32_t target_height = 0;
  uint32_t pixel_format = 0;  // the target's system format
  bool operator==(const still_identity&) const = default;
};

struct still_store {
  still_identity kept;   // what `texture` holds
  uint32_t texture = 0;  // GL name; 0: nothing kept
  int32_t width = 0;     // the texture's size and system format
  int32_t height = 0;
  uint32_t pixel_format = 0;
};

// Copies the kept pixels into `target_texture` when they are those of `wanted`; false, with nothing
// copied, when they are not (the caller draws instead).
bool replay_still(const still_store& store, const still_identity& wanted, uint32_t target_texture);
// Keeps the pixels of `drawn` from `target_texture`, just after its draw, (re)making the texture for the
// target's size and format. False, with nothing kept, when the target's format has no GL counterpart.
bool record_still(still_store& store, const still_identity& drawn, uint32_t target_texture);
void release_still(still_store& store);

}  // namespace kavo::ui
