/*
 * Builds GL sampler objects from texture descriptions and deletes them. Creation needs a context
 * on the calling thread; it translates the description's wrap and filter numbers through the small
 * helpers, then overrides the filters for integer formats. Release deletes at once where a context
 * is current and otherwise sends itself to the main thread.
 */
#include "system/backends/gl_samplers.h"

#include <epoxy/gl.h>

#include <array>

#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_thread_context.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {
namespace {

// Indexed by the description's wrap number, so the order is fixed: 0 repeats, 1 clamps to the
// edge, 2 to the border, 3 mirrors.
constexpr std::array<GLenum, 4> wrap_modes = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT};

// A number past the table, such as 7, clamps to the edge.
GLint wrap_mode(uint32_t wrap) { return static_cast<GLint>(wrap < wrap_modes.size() ? wrap_modes[wrap] : GL_CLAMP_TO_EDGE); }

bool linear(uint32_t filter) { return filter == 1; }  // 0 and 2 are both nearest

bool anisotropy_supported() {
  // Asked once, on the first call, and kept for all later samplers. The query needs a current
  // context, which create_sampler_backend has checked by then.
  static const bool supported = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                                epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  return supported;
}

}  // namespace

uint32_t create_sampler_backend(const texture_desc& desc) {
  if (!gl_require_context("gl_samplers::create_sampler_backend")) return 0;
  GLuint sampler = 0;
  glCreateSamplers(1, &sampler);
  if (sampler == 0) {
    kavo::core::log()->error("gl_samplers::create_sampler_backend: glCreateSamplers failed");
    return 0;
  }
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap_mode(desc.wrap_u));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap_mode(desc.wrap_v));
  // Only a 3D texture has a third coordinate to wrap.
  if (desc.type == 1) glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, wrap_mode(desc.wrap_w));
  const float transparent_black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Seen only where a coordinate uses the border wrap.
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, transparent_black);

  const gl_pixel_format* format = gl_pixel_format_for(desc.pixel_format);
  // An unknown pixel format counts as non-integer and keeps the described filters.
  const bool integer = format != nullptr && format->integer;
  // Non-integer formats blend between mip levels even when the filter within a level is nearest.
  GLint min_filter = linear(desc.min_filter) ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  GLint mag_filter = linear(desc.mag_filter) ? GL_LINEAR : GL_NEAREST;
  // A linear filter, between mip levels too, would make an integer texture incomplete, so both
  // choices are replaced.
  if (integer) {
    min_filter = GL_NEAREST_MIPMAP_NEAREST;
    mag_filter = GL_NEAREST;
  }
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min_filter);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, mag_filter);
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, desc.min_lod);
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, desc.max_lod);
  // Values of 0 and 1 leave GL's default of no anisotropy. Without support the parameter itself
  // would be a GL error.
  if (desc.max_anisotropy > 1 && anisotropy_supported()) {
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(desc.max_anisotropy));
  }
  if (desc.label != nullptr && desc.label[0] != '\0') glObjectLabel(GL_SAMPLER, sampler, -1, desc.label);
  return sampler;
}

void release_sampler_backend(uint32_t sampler) {
  if (sampler == 0) return;
  if (gl_current_context() != nullptr) {
    GLuint name = sampler;
    glDeleteSamplers(1, &name);
    return;
  }
  // A queued release would run on this same thread and find no context again, so it stops here
  // instead of requeueing itself.
  if (kavo::core::utils::is_main_thread()) {
    kavo::core::log()->error("gl_samplers::release_sampler_backend: no GL context on the main thread");
    return;
  }
  auto release = [sampler] { release_sampler_backend(sampler); };
  if (task_manager::ptr != nullptr && task_manager::ptr->is_running()) {
    task_manager::ptr->enqueue_main_thread("release_sampler_backend", release);
  } else {
    kavo::core::utils::run_in_main_thread(release);
  }
}

}  // namespace kavo::system
