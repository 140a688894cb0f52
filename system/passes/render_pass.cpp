/*
 * Forwards passes, and the backend's setup and teardown, with the global render system as context,
 * and packs a pass's state into a pipeline-key integer.
 */
#include "system/passes/render_pass.h"

#include "core/log/logger.h"
#include "system/backends/gl_render_pass.h"
#include "system/gpu/render_system.h"

namespace kavo::system {

uint64_t render_pass_bits(const render_pass_desc& desc, uint32_t destination_pixel_format) {
  // The fields do not overlap: blend is bit 0, the mode bits 1-2, the format bits 3-10. Blending
  // with mode 1 onto format 10 gives 1 + 2 + 80 = 83.
  uint64_t bits = (desc.blend ? 1u : 0u) + static_cast<uint64_t>(destination_pixel_format & 0xFFu) * 8u +
                  static_cast<uint64_t>(desc.blend_mode & 3u) * 2u;
  bits |= static_cast<uint64_t>(desc.depth ? 1u : 0u) << 11;
  bits |= static_cast<uint64_t>(desc.stencil ? 1u : 0u) << 12;
  return bits;
}

void render_pass(const render_pass_desc& desc) {
  if (render_system::ptr == nullptr) {
    kavo::core::log()->error("render_pass: no render system, pass='{}'", desc.name != nullptr ? desc.name : "");
    return;
  }
  render_pass_backend(render_system::ptr, desc);
}

void render_pass_init() { render_init_backend(render_system::ptr); }

void render_pass_release() { render_release_backend(render_system::ptr); }

}  // namespace kavo::system
