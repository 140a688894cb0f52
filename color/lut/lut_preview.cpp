// The LUT chooser's preview picture of lut_manager.
#include <cmath>

#include "color/lut/lut_manager.h"

namespace kavo::color {
namespace {

// Byte offset of (x, y) of a picture `width` wide, or -1 when it falls outside the buffer: callers pass
// positions of pictures taller than 4:3 (or a width of 0), which would otherwise reach past its end.
long preview_offset(unsigned x, unsigned y, unsigned width) {
  const float scale = static_cast<float>(lut_manager::preview_width) / static_cast<float>(width);
  const float column = std::trunc(static_cast<float>(x) * scale);
  const float row = std::trunc(static_cast<float>(y) * scale);
  // Written so that not-a-number (0 x infinity for a width of 0) fails too.
  if (!(column >= 0.0f && column < static_cast<float>(lut_manager::preview_width))) return -1;
  if (!(row >= 0.0f && row < static_cast<float>(lut_manager::preview_height))) return -1;
  return (static_cast<long>(row) * lut_manager::preview_width + static_cast<long>(column)) * 3;
}

}  // namespace

void lut_manager::fetch_preview(unsigned x, unsigned y, unsigned width, unsigned /*height*/, uint8_t& r,
                                uint8_t& g, uint8_t& b) const {
  const long at = preview_offset(x, y, width);
  if (at < 0) {
    r = g = b = 0;
    return;
  }
  r = m_preview[at];
  g = m_preview[at + 1];
  b = m_preview[at + 2];
}

void lut_manager::store_preview(unsigned x, unsigned y, unsigned width, unsigned /*height*/, uint8_t r, uint8_t g,
                                uint8_t b) {
  const long at = preview_offset(x, y, width);
  if (at < 0) return;
  m_preview[at] = r;
  m_preview[at + 1] = g;
  m_preview[at + 2] = b;
}

}  // namespace kavo::color
