/*
 * Draws batches of primitives from one interleaved vertex array into a destination texture.
 * Textures, vertex ranges, shader and command buffer are checked before any drawing state changes,
 * so a bad input abandons the whole pass instead of part of it. Then the framebuffer is attached
 * and cleared, the pipeline and fixed state are set, and uniforms and vertices are supplied ahead
 * of the draws. The framebuffer, vertex array and vertex slots are reused between passes, which is
 * why the end detaches, unbinds and hands back what was taken.
 */
#include "system/backends/gl_geometry_pass.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log/logger.h"
#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_pipeline_cache.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_render_pass_objects.h"
#include "system/backends/gl_render_pass_vertices.h"
#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_thread_context.h"
#include "system/gpu/render_system.h"
#include "system/passes/builtin_uniforms.h"
#include "system/resources/resource_system.h"
#include "system/shaders/shader_resources.h"

namespace kavo::system {
namespace {

// The name may be null, which must not reach the log formatter as a string.
const char* pass_name(const render_pass_geom_desc& desc) { return desc.name != nullptr ? desc.name : ""; }

GLenum gl_primitive(uint32_t primitive) {
  switch (primitive) {
    case render_pass_desc::triangles: return GL_TRIANGLES;
    case render_pass_desc::line_strip: return GL_LINE_STRIP;
    case render_pass_desc::points: return GL_POINTS;
    // Any value not listed above draws as a triangle strip.
    default: return GL_TRIANGLE_STRIP;
  }
}

struct native_binding {
  GLuint texture = 0;
  GLuint sampler = 0;
};

// May leave `out` half filled on failure, so callers give up the pass instead of using it.
bool native_of(texture t, native_binding& out) {
  texture_data* record = resource_system::ptr->resolve(t);
  if (record == nullptr) return false;
  out.texture = record->native.buffer[record->current_buffer & 1u];
  out.sampler = record->native.sampler;
  if (out.texture == 0 || out.sampler == 0 || !wait_for_texture_writer(record)) return false;
  check_texture_visible(record, "render_pass_geometry_backend");
  return true;
}

}  // namespace

void render_pass_geometry_backend(render_system* renderer, const render_pass_geom_desc& desc,
                                  const render_pass_geometry_data& geometry) {
  auto log = kavo::core::log();
  resource_system* resources = resource_system::ptr;
  texture_data* destination = resources != nullptr ? resources->resolve(texture{desc.destination}) : nullptr;
  if (destination == nullptr || renderer == nullptr) {
    log->error("render_pass_geometry_backend: missing destination texture desc for id={}", desc.destination);
    return;
  }
  // The low bit of the counter selects one of the two buffers, as it does for sampled textures in
  // native_of.
  const GLuint colour_texture = destination->native.buffer[destination->current_buffer & 1u];
  if (colour_texture == 0) {
    log->error("render_pass_geometry_backend: missing destination OpenGL texture for id={}", desc.destination);
    return;
  }
  native_binding bindings[render_pass_desc::max_textures];
  int binding_count = 0;
  // Without a custom shader the pass's own texture list is ignored and binding_count stays 0.
  if (desc.shader != 0) {
    for (const auto& binding : desc.textures) {
      // A negative slot ends the list; entries after it are not looked at.
      if (binding.slot < 0) break;
      native_binding& native = bindings[binding_count];
      if (binding.slot > render_pass_desc::max_binding_slot || !native_of(texture{binding.texture}, native)) {
        log->error("render_pass_geometry_backend: invalid texture binding, pass='{}' shd={} slot={} tex={}",
                   pass_name(desc), desc.shader, binding.slot, binding.texture);
        return;
      }
      ++binding_count;
    }
  }

  // Formats 0, 1 and 2 give 2, 3 and 4 position floats, and larger values count as 2. Six more
  // floats follow in each vertex, so format 0 has a stride of 32 bytes and format 2 one of 40.
  const uint32_t position_floats = 2u + std::min<uint32_t>(desc.position_format, 2u);
  const uint64_t stride = (position_floats + 6u) * sizeof(float);
  const uint64_t draw_count = geometry.draws != nullptr ? geometry.draws_size / sizeof(render_pass_geometry_desc) : 0;
  // Division drops an incomplete last vertex: 100 bytes at stride 32 count as 3 vertices. Null
  // data counts as none, so any draw that asks for vertices is then refused below.
  const uint64_t vertex_count = geometry.vertices != nullptr ? geometry.vertices_size / stride : 0;
  std::vector<native_binding> draw_textures(draw_count);
  for (uint64_t i = 0; i < draw_count; ++i) {
    // The sum below is widened to 64 bits; in 32 bits a first vertex of 4294967295 plus 2 would
    // wrap to 1 and pass the check.
    const render_pass_geometry_desc& draw = geometry.draws[i];
    // A draw past the vertices would make GL read beyond the buffer it is given.
    if (static_cast<uint64_t>(draw.first_vertex) + draw.vertex_count > vertex_count) {
      log->error("render_pass_geometry_backend: draw {} reads vertices {}..{} of {}, pass='{}'", i, draw.first_vertex,
                 static_cast<uint64_t>(draw.first_vertex) + draw.vertex_count, vertex_count, pass_name(desc));
      return;
    }
    // A draw without a texture gets the white one, so unit 0 has a valid texture and sampler for
    // every draw.
    const texture t{draw.texture != 0 ? draw.texture : renderer->white_texture.id};
    if (!native_of(t, draw_textures[i])) {
      log->error("render_pass_geometry_backend: invalid primitive texture, pass='{}' prim={} tex={}", pass_name(desc), i,
                 t.id);
      return;
    }
  }

  const shader program_handle{desc.shader != 0 ? desc.shader : renderer->geometry_shader.id};
  shader_data* program = shader_resources::ptr != nullptr ? shader_resources::ptr->get_shader_data(program_handle) : nullptr;
  if (program == nullptr) {
    log->error("render_pass_geometry_backend: missing shader data, pass='{}' shd={}", pass_name(desc), program_handle.id);
    return;
  }
  // The write to the destination is filed against this command buffer after the draws, so a pass
  // without one is refused here.
  if (renderer->command_buffer.load(std::memory_order_acquire) == nullptr) {
    log->error("render_pass_geometry_backend: no command buffer, pass='{}'", pass_name(desc));
    return;
  }
  gl_render_pass_objects* objects = gl_require_context("render_pass_geometry_backend") ? render_pass_objects() : nullptr;
  // Depth uses the destination's own depth-stencil texture; a pass that asks for depth cannot run
  // on a destination without one.
  if (objects == nullptr || (desc.depth && destination->native.depth_stencil == 0)) {
    log->error("render_pass_geometry_backend: failed to create render encoder, pass='{}'", pass_name(desc));
    return;
  }
  const GLuint framebuffer = objects->framebuffer;
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour_texture, 0);
  if (desc.depth) glNamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, destination->native.depth_stencil, 0);
  if (glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    log->error("render_pass_geometry_backend: failed to create render encoder, pass='{}'", pass_name(desc));
    detach_pass_framebuffer(framebuffer);
    return;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  // Clears obey the scissor test and the colour mask, so state left by an earlier pass would
  // restrict the clear unless both are reset first.
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (desc.load_action == render_pass_desc::load_clear) glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, desc.clear_color);
  if (desc.depth && desc.load_action == render_pass_desc::load_clear) {
    // A depth clear has no effect while depth writes are masked off.
    glDepthMask(GL_TRUE);
    const GLfloat one = 1.0f;
    glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &one);
  }

  const uint32_t pixel_format = destination->desc.pixel_format;
  const gl_pixel_format* format = gl_pixel_format_for(pixel_format);
  // The target format and pass bits are part of the key, so one shader used with different targets
  // or settings gets separate pipeline entries.
  const PipelineKey key{program_handle.id, format != nullptr ? format->internal_format : 0u, render_pass_bits(desc)};
  const gl_pipeline_info* pipeline = find_or_build_pipeline(key, *program, desc.name);
  if (pipeline == nullptr) {
    // A requested clear has already been issued by now; only the draws are skipped. The shared
    // framebuffer must still let go of the destination.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    detach_pass_framebuffer(framebuffer);
    return;
  }
  if (desc.depth) {
    glEnable(GL_DEPTH_TEST);
    // With depth cleared to 1, the nearest fragment wins, and at equal depth the one drawn first
    // stays.
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
  } else {
    // Disabling the test also stops depth writes, so the depth mask needs no change here.
    glDisable(GL_DEPTH_TEST);
  }
  glDisable(GL_STENCIL_TEST);
  apply_pass_blend(desc.blend, desc.blend_mode);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, desc.wireframe ? GL_LINE : GL_FILL);
  glUseProgram(pipeline->program);

  const int32_t width = desc.width > 0 ? desc.width : destination->desc.width;
  const int32_t height = desc.height > 0 ? desc.height : destination->desc.height;
  if (desc.shader != 0) {
    for (int i = 0; i < render_pass_desc::max_uniforms; ++i) {
      const auto& block = desc.uniforms[i];
      // Empty entries are skipped without renumbering: block i keeps index i.
      if (block.size == 0 || block.data == nullptr) continue;
      bind_uniform_block(objects->uniforms, static_cast<uint32_t>(i), block.data, block.size);
    }
  } else {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Read by columns, this maps pixels to clip space: at width 800, x = 0 gives -1, x = 400 gives
    // 0 and x = 800 gives 1. Y works alike with the height, and z is negated.
    const geometry_params params{{2.0f / w, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f / h, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f,
                                  -1.0f, -1.0f, 0.0f, 1.0f}};
    bind_uniform_block(objects->uniforms, 0, &params, sizeof params);
  }
  // Four zeros stand for no explicit viewport, and the full pass size is used.
  const bool whole_pass = desc.viewport[0] == 0.0f && desc.viewport[1] == 0.0f && desc.viewport[2] == 0.0f &&
                          desc.viewport[3] == 0.0f;
  if (whole_pass) {
    glViewportIndexedf(0, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
  } else {
    glViewportIndexedf(0, desc.viewport[0], desc.viewport[1], desc.viewport[2], desc.viewport[3]);
  }
  glDepthRangeIndexed(0, 0.0, 1.0);

  const uint64_t vertex_bytes = vertex_count * stride;
  uint32_t slot = 0;
  // A slot's buffer is mapped memory that later passes write directly, so the slot stays taken
  // until its delayed return at the end.
  const bool has_slot = vertex_bytes > 0 && take_vertex_slot(slot);
  gl_vertex_buffer one_off;
  GLuint buffer = 0;
  if (has_slot) {
    gl_vertex_buffer& held = vertex_state().vertex_buffers[slot];
    // Slot buffers are replaced only when missing or too small; a larger one is kept and just its
    // beginning overwritten.
    if (held.name == 0 || held.size < vertex_bytes) {
      release_vertex_buffer(held);
      held = make_vertex_buffer(geometry.vertices, vertex_bytes, "geometry_pass");
    } else {
      std::memcpy(held.contents, geometry.vertices, vertex_bytes);
    }
    buffer = held.name;
  } else if (vertex_bytes > 0) {
    // With no slot free, the pass makes a buffer for itself alone, released at the end through the
    // deferred queue.
    one_off = make_vertex_buffer(geometry.vertices, vertex_bytes, "geometry_pass_one_off");
    buffer = one_off.name;
  }
  const GLuint vertex_array = objects->vertex_array;
  for (GLuint attribute = 0; attribute < 3; ++attribute) glDisableVertexArrayAttrib(vertex_array, attribute);
  glVertexArrayVertexBuffer(vertex_array, 1, buffer, 0, static_cast<GLsizei>(stride));
  // Offsets in bytes: with 2 position floats the attributes start at 0, 8 and 16, with 3 at 0, 12
  // and 20. All three read from vertex buffer binding 1.
  const GLuint offsets[3] = {0, position_floats * 4u, position_floats * 4u + 8u};
  const GLint sizes[3] = {static_cast<GLint>(position_floats), 2, 4};
  for (GLuint attribute = 0; attribute < 3; ++attribute) {
    glEnableVertexArrayAttrib(vertex_array, attribute);
    glVertexArrayAttribFormat(vertex_array, attribute, sizes[attribute], GL_FLOAT, GL_FALSE, offsets[attribute]);
    glVertexArrayAttribBinding(vertex_array, attribute, 1);
  }
  glBindVertexArray(vertex_array);
  // Each draw rebinds unit 0 below, so a pass texture given for slot 0 does not survive the first
  // non-empty draw.
  for (int i = 0; i < binding_count; ++i) {
    const auto slot_unit = static_cast<GLuint>(desc.textures[i].slot);
    glBindTextureUnit(slot_unit, bindings[i].texture);
    glBindSampler(slot_unit, bindings[i].sampler);
  }
  // The name is 0 when there are no vertices or no buffer could be made. The draws are then
  // skipped, but the cleanup below still runs.
  if (buffer != 0) {
    for (uint64_t i = 0; i < draw_count; ++i) {
      const render_pass_geometry_desc& draw = geometry.draws[i];
      if (draw.vertex_count == 0) continue;
      glBindTextureUnit(0, draw_textures[i].texture);
      glBindSampler(0, draw_textures[i].sampler);
      const GLenum primitive = gl_primitive(draw.primitive);
      // Lets the vertex shader set the point size; without it GL uses the fixed glPointSize value.
      // It affects points only, so leaving it on does not change other primitives.
      if (primitive == GL_POINTS) glEnable(GL_PROGRAM_POINT_SIZE);
      glDrawArrays(primitive, static_cast<GLint>(draw.first_vertex), static_cast<GLsizei>(draw.vertex_count));
    }
  }
  // Restores filled polygons so that wireframe does not carry over into later drawing on this
  // context.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // Filed after the draws, and even when none ran, since the clear alone may have changed the
  // texture.
  note_texture_write(destination, renderer->command_buffer.load(std::memory_order_acquire));
  for (GLuint attribute = 0; attribute < 3; ++attribute) glDisableVertexArrayAttrib(vertex_array, attribute);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  detach_pass_framebuffer(framebuffer);
  if (has_slot) {
    // The GPU may not have read the vertices yet, and an immediate return would let another pass
    // overwrite them.
    return_vertex_slot_later(slot);
  } else if (one_off.name != 0) {
    if (resource_system::ptr != nullptr) {
      // The closure keeps its own copy of the buffer record, since the local one ends with this
      // call.
      resource_system::ptr->enqueue_custom_action([one_off]() mutable { release_vertex_buffer(one_off); }, 0);
    } else {
      release_vertex_buffer(one_off);
    }
  }
}

}  // namespace kavo::system
