/*
 * Copies the target rectangle that one image draw covered into a texture, and on later frames
 * copies it back in place of the draw. covered_pixels yields the rectangle a still_identity
 * carries; replay_still is tried first, and when it returns false the caller draws and then calls
 * record_still. All state lives in the still_store passed in.
 */
#include "system/imgui/imgui_gl_still.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "core/log/logger.h"
#include "system/backends/gl_pixel_formats.h"

namespace kavo::ui {
namespace {

// Only the width and height of size are read. Texels are copied raw, with no blending or scissor.
void copy_pixels(uint32_t from, int32_t from_x, int32_t from_y, uint32_t to, int32_t to_x, int32_t to_y,
                 const pixel_rect& size) {
  glCopyImageSubData(from, GL_TEXTURE_2D, 0, from_x, from_y, 0, to, GL_TEXTURE_2D, 0, to_x, to_y, 0, size.width,
                     size.height, 1);
}

}  // namespace

pixel_rect covered_pixels(float x0, float y0, float x1, float y1, const pixel_rect& clip, int32_t target_width,
                          int32_t target_height) {
  // NaN bounds give nothing rather than a rectangle made of undefined conversions.
  if (!(x0 <= x1) || !(y0 <= y1)) return {};
  // Clamping while still in float keeps an infinite or huge coordinate out of the integer
  // conversion, where it would be undefined.
  const auto bound = [](float value, int32_t low, int32_t high) {
    return static_cast<int32_t>(std::clamp(value, static_cast<float>(low), static_cast<float>(high)));
  };
  const int32_t left = std::max(clip.x, 0), top = std::max(clip.y, 0);
  const int32_t right = std::min(clip.x + clip.width, target_width);
  const int32_t bottom = std::min(clip.y + clip.height, target_height);
  // std::clamp needs low <= high, so an empty intersection must leave before bound runs.
  if (right <= left || bottom <= top) return {};
  // Left edges round down and right edges up: x from 10.25 to 20.5 under a clip of 0 to 15 gives
  // 10 and 15, a width of 5. A rectangle wholly outside gets both edges on one bound and comes out
  // empty.
  const int32_t ix0 = bound(std::floor(x0), left, right), iy0 = bound(std::floor(y0), top, bottom);
  const int32_t ix1 = bound(std::ceil(x1), left, right), iy1 = bound(std::ceil(y1), top, bottom);
  return {ix0, iy0, ix1 - ix0, iy1 - iy0};
}

bool replay_still(const still_store& store, const still_identity& wanted, uint32_t target_texture) {
  if (store.texture == 0 || target_texture == 0 || wanted.pixels.empty() || !(store.kept == wanted)) return false;
  // The store has the target's size: the pixels sit where they sit in the target.
  copy_pixels(store.texture, wanted.pixels.x, wanted.pixels.y, target_texture, wanted.pixels.x, wanted.pixels.y,
              wanted.pixels);
  return true;
}

bool record_still(still_store& store, const still_identity& drawn, uint32_t target_texture) {
  // Forgotten first, so an early return leaves an identity with an empty rectangle, which
  // replay_still cannot match.
  store.kept = {};
  if (target_texture == 0 || drawn.pixels.empty()) return false;
  if (store.texture == 0 || store.width != drawn.target_width || store.height != drawn.target_height ||
      store.pixel_format != drawn.pixel_format) {
    // Storage from glTextureStorage2D cannot be resized, so another size or format needs a new
    // texture.
    release_still(store);
    const kavo::system::gl_pixel_format* format = kavo::system::gl_pixel_format_for(drawn.pixel_format);
    if (format == nullptr) {
      kavo::core::log()->warn("record_still: target format {} has no GL counterpart; the picture is drawn every frame",
                              drawn.pixel_format);
      return false;
    }
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, format->internal_format, drawn.target_width, drawn.target_height);
    store.texture = texture;
    store.width = drawn.target_width;
    store.height = drawn.target_height;
    store.pixel_format = drawn.pixel_format;
  }
  copy_pixels(target_texture, drawn.pixels.x, drawn.pixels.y, store.texture, drawn.pixels.x, drawn.pixels.y,
              drawn.pixels);
  store.kept = drawn;
  return true;
}

void release_still(still_store& store) {
  if (store.texture != 0) {
    const GLuint texture = store.texture;
    glDeleteTextures(1, &texture);
  }
  store = {};
}

}  // namespace kavo::ui
