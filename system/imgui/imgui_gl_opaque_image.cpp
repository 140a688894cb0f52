#include "system/imgui/imgui_gl_opaque_image.h"

#include <cmath>

namespace kavo::ui {
namespace {

// A corner on a whole target pixel: within a thousandth of one, as a layout in whole display units at a
// whole scale gives it; nothing a draw would round to another pixel.
bool whole_pixel(float value, long& pixel) {
  const float nearest = std::round(value);
  if (std::fabs(value - nearest) > 1e-3f) return false;
  pixel = static_cast<long>(nearest);
  return true;
}

}  // namespace

bool maps_texel_for_texel(const ImDrawList& list, const ImDrawCmd& command, const ImVec2& clip_offset,
                          const ImVec2& clip_scale, int texture_width, int texture_height) {
  if (command.ElemCount != 6 || texture_width <= 0 || texture_height <= 0) return false;
  if (command.IdxOffset + 6 > static_cast<unsigned>(list.IdxBuffer.Size)) return false;
  const ImDrawVert* corners[6];
  ImVec2 low(INFINITY, INFINITY), high(-INFINITY, -INFINITY);
  for (unsigned k = 0; k < 6; ++k) {
    const unsigned vertex = command.VtxOffset + list.IdxBuffer[static_cast<int>(command.IdxOffset + k)];
    if (vertex >= static_cast<unsigned>(list.VtxBuffer.Size)) return false;
    corners[k] = &list.VtxBuffer[static_cast<int>(vertex)];
    if (corners[k]->col != IM_COL32_WHITE) return false;
    low = ImVec2(std::fmin(low.x, corners[k]->pos.x), std::fmin(low.y, corners[k]->pos.y));
    high = ImVec2(std::fmax(high.x, corners[k]->pos.x), std::fmax(high.y, corners[k]->pos.y));
  }
  // Every vertex is a corner of the rectangle with the texture coordinate of that corner, and all four
  // corners are there: the two triangles cover it, unrotated and unflipped.
  unsigned corners_seen = 0;
  for (const ImDrawVert* v : corners) {
    const bool left = v->pos.x == low.x, top = v->pos.y == low.y;
    if ((!left && v->pos.x != high.x) || (!top && v->pos.y != high.y)) return false;
    if (v->uv.x != (left ? 0.0f : 1.0f) || v->uv.y != (top ? 0.0f : 1.0f)) return false;
    corners_seen |= 1u << ((left ? 0 : 1) + (top ? 0 : 2));
  }
  if (corners_seen != 0xfu) return false;
  long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const auto on_target = [&](float value, float offset, float scale, long& pixel) {
    return whole_pixel((value - offset) * scale, pixel);
  };
  if (!on_target(low.x, clip_offset.x, clip_scale.x, x0) || !on_target(low.y, clip_offset.y, clip_scale.y, y0) ||
      !on_target(high.x, clip_offset.x, clip_scale.x, x1) || !on_target(high.y, clip_offset.y, clip_scale.y, y1))
    return false;
  return x1 - x0 == texture_width && y1 - y0 == texture_height;
}

}  // namespace kavo::ui
