/*
 * Turns one render_pass_desc into GL calls on the calling thread: resolve the textures, clear the
 * attachments, find the pipeline, set the drawing state and issue at most one draw. Textures,
 * shader and command buffer are checked before the framebuffer is touched, so those failures leave
 * the destination's contents alone. Quad and grid vertices live in buffers indexed by a slot from
 * the ring in vertex_state(); a pass holds its slot until return_vertex_slot_later, or uses a
 * buffer of its own when none is free. render_init_backend has to fill the ring before passes can
 * take slots, and render_release_backend empties it.
 */
#include "system/backends/gl_render_pass.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/log/logger.h"
#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_pipeline_cache.h"
#include "system/backends/gl_pixel_formats.h"
#include "system/backends/gl_program_cache.h"
#include "system/backends/gl_render_pass_objects.h"
#include "system/backends/gl_render_pass_vertices.h"
#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_thread_context.h"
#include "system/gpu/render_system.h"
#include "system/gpu/system_globals.h"
#include "system/resources/resource_system.h"
#include "system/shaders/shader_resources.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {
namespace {

// report_gpu_memory runs on every pass; this spacing limits it to one log line per five minutes.
constexpr auto memory_report_interval = std::chrono::seconds(300);
// Four vertices of four floats, 4 x 16 = 64 bytes, in step with the stride of 16 that the quad
// path gives set_vertex_layout.
constexpr uint64_t quad_bytes = 16 * sizeof(float);

// fmt rejects a null C string, so an unnamed pass is logged with an empty name.
const char* pass_name(const render_pass_desc& desc) { return desc.name != nullptr ? desc.name : ""; }

// Anything but the three listed cases becomes a triangle strip, with which the four vertices of a
// quad make two triangles.
GLenum gl_primitive(int32_t primitive) {
  switch (primitive) {
    case render_pass_desc::triangles: return GL_TRIANGLES;
    case render_pass_desc::line_strip: return GL_LINE_STRIP;
    case render_pass_desc::points: return GL_POINTS;
    default: return GL_TRIANGLE_STRIP;
  }
}

// The first call only starts the clock. If it comes at 0 s, a pass at 299 s logs nothing and the
// next one at or after 300 s does. The steady clock keeps the spacing independent of changes to
// the system time.
void report_gpu_memory() {
  gl_vertex_state& state = vertex_state();
  const auto now = std::chrono::steady_clock::now();
  if (!state.memory_report_started) {
    state.memory_report_started = true;
    state.last_memory_report = now;
    return;
  }
  if (now - state.last_memory_report < memory_report_interval) return;
  state.last_memory_report = now;
  double allocated = 0.0;
  double recommended = 0.0;
  if (get_globals()->device == nullptr) return;
  info_gpu_memory_backend(&allocated, &recommended);
  // A recommended size of zero reports 0% instead of dividing by zero; otherwise 512 MB allocated
  // out of 2048 MB gives 25.0%.
  const double usage = recommended > 0.0 ? allocated * 100.0 / recommended : 0.0;
  kavo::core::log()->info("GPU Memory: allocated={:.2f}MB, recommended={:.2f}MB, usage={:.1f}%, delta={:+.2f}MB",
                          allocated / bytes_per_mb, recommended / bytes_per_mb, usage, (allocated - state.last_reported_allocated) / bytes_per_mb);
  // The next delta counts from this report: 100 MB now and 130 MB next time logs +30.00MB.
  state.last_reported_allocated = allocated;
}

// The GL names are copied out while the record is being checked, so binding them just before the
// draw needs no second lookup.
struct bound_texture {
  int32_t slot = -1;
  uint32_t texture = 0;  // GL names
  uint32_t sampler = 0;
};

// Resolves every binding up to the first negative slot; false (logged) when one cannot be drawn with.
bool resolve_bindings(const render_pass_desc& desc, resource_system* resources, bound_texture (&out)[render_pass_desc::max_textures],
                      int& count) {
  // The caller reads only the first `count` entries of `out`; the rest keep their defaults.
  count = 0;
  for (const auto& binding : desc.textures) {
    // A negative slot ends the list and is not a gap: slots 0, 3, -1, 2 bind units 0 and 3, and
    // the last entry is ignored.
    if (binding.slot < 0) break;
    texture_data* record = resources->resolve(texture{binding.texture});
    const bool slot_ok = binding.slot <= render_pass_desc::max_binding_slot;
    // The low bit of current_buffer picks the GL texture, by the same rule the pass applies to its
    // destination: 5 & 1 selects buffer 1.
    const uint32_t native = record != nullptr ? record->native.buffer[record->current_buffer & 1u] : 0;
    const uint32_t sampler = record != nullptr ? record->native.sampler : 0;
    // One bad binding fails the whole pass, so the program never runs with an input left over from
    // an earlier draw on that unit.
    if (!slot_ok || native == 0 || sampler == 0) {
      kavo::core::log()->error("render_pass_backend: invalid texture binding, pass='{}' shd={} slot={} tex={} desc={}",
                               pass_name(desc), desc.shader, binding.slot, binding.texture,
                               fmt::ptr(static_cast<const void*>(record)));
      return false;
    }
    // An input another context wrote (an upload, a GPU task) must be complete before this pass reads it.
    if (!wait_for_texture_writer(record)) return false;
    check_texture_visible(record, "render_pass_backend");
    out[count++] = {binding.slot, native, sampler};
  }
  return true;
}

// GL leaves the result undefined when an integer buffer is cleared with float values, so integer
// formats go through the call that matches their signedness. The conversion truncates: 2.9 clears
// to 2. A pixel format without a table entry takes the float path.
void clear_colour(GLuint framebuffer, uint32_t pixel_format, const float (&colour)[4]) {
  const gl_pixel_format* format = gl_pixel_format_for(pixel_format);
  if (format != nullptr && format->integer) {
    const bool is_signed = format->type == GL_BYTE || format->type == GL_SHORT || format->type == GL_INT;
    if (is_signed) {
      const GLint values[4] = {GLint(colour[0]), GLint(colour[1]), GLint(colour[2]), GLint(colour[3])};
      glClearNamedFramebufferiv(framebuffer, GL_COLOR, 0, values);
    } else {
      const GLuint values[4] = {GLuint(colour[0]), GLuint(colour[1]), GLuint(colour[2]), GLuint(colour[3])};
      glClearNamedFramebufferuiv(framebuffer, GL_COLOR, 0, values);
    }
    return;
  }
  glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, colour);
}

// The load actions; stores always keep the contents (GL has no store action).
void apply_load_actions(const render_pass_desc& desc, GLuint framebuffer, uint32_t pixel_format) {
  glDisable(GL_SCISSOR_TEST);  // clears cover the whole attachment
  // Clears obey the colour mask, which earlier drawing on this context may have narrowed.
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // With any other load action the draw starts from what the texture already holds.
  if (desc.load_action == render_pass_desc::load_clear) clear_colour(framebuffer, pixel_format, desc.clear_color);
  if (!desc.depth && !desc.stencil) return;
  // Stencil can be cleared while colour and depth are kept: with clear_stencil set and a load
  // action other than load_clear, only the last branch below runs.
  const bool clear_stencil = desc.stencil && (desc.clear_stencil || desc.load_action == render_pass_desc::load_clear);
  const bool clear_depth = desc.depth && desc.load_action == render_pass_desc::load_clear;
  // Depth and stencil clears obey the write masks. After a pass with depth writes off, the clear
  // would change nothing without these two calls.
  glDepthMask(GL_TRUE);
  glStencilMask(0xFFu);
  // Depth clears to 1.0, the far end of the range, so that a "less" test accepts anything nearer;
  // stencil clears to 0, the start of its count.
  if (clear_depth && clear_stencil) {
    glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);
  } else if (clear_depth) {
    const GLfloat one = 1.0f;
    glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &one);
  } else if (clear_stencil) {
    const GLint zero = 0;
    glClearNamedFramebufferiv(framebuffer, GL_STENCIL, 0, &zero);
  }
}

// Has to follow apply_load_actions, which opens the depth and stencil masks for its clears; the
// masks for the draw itself are set here.
void apply_depth_stencil(const render_pass_desc& desc) {
  if (!desc.depth && !desc.stencil) {
    // GL writes neither depth nor stencil while the matching test is disabled, so the masks can
    // stay as they are.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    return;
  }
  const gl_depth_stencil_state* state = cached_gl_depth_stencil_state(desc.depth, desc.stencil);
  if (state->depth_test) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthFunc(state->depth_func);
  glDepthMask(state->depth_write ? GL_TRUE : GL_FALSE);
  if (!state->stencil_test) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  glEnable(GL_STENCIL_TEST);
  // The reference comes from the pass and not from the cached state, so passes with different
  // limits can share one state. With reference 3 and stencil cleared to 0, a pixel accepts three
  // fragments (3 is greater than 0, 1 and 2) and rejects the fourth.
  glStencilFunc(state->stencil_func, desc.stencil_ref, 0xFFu);
  glStencilOp(state->stencil_fail, state->depth_fail, state->depth_pass);
  glStencilMask(0xFFu);
}

// A block keeps its array index even when entries before it are empty: with only uniforms[0] and
// uniforms[2] filled, bind_uniform_block gets indices 0 and 2.
void bind_uniforms(const render_pass_desc& desc, gl_render_pass_objects& objects) {
  for (int i = 0; i < render_pass_desc::max_uniforms; ++i) {
    const auto& block = desc.uniforms[i];
    if (block.size == 0 || block.data == nullptr) continue;
    bind_uniform_block(objects.uniforms, static_cast<uint32_t>(i), block.data, block.size);
  }
}

// The vertex array is shared by the passes of a context, so both attributes are switched off
// before the needed ones are enabled. Both read from buffer binding 1: attribute 0 takes two
// floats at offset 0, and the quad adds two more at offset 8. With stride 16, vertex 2 has its
// pairs at bytes 32 and 40.
void set_vertex_layout(GLuint vertex_array, const render_pass_desc& desc, GLuint buffer, GLsizei stride) {
  for (GLuint attribute = 0; attribute < 2; ++attribute) glDisableVertexArrayAttrib(vertex_array, attribute);
  // Done even when no attribute is enabled: buffer 0 then drops the reference to the buffer of an
  // earlier pass.
  glVertexArrayVertexBuffer(vertex_array, 1, buffer, 0, stride);
  if (!desc.vertex_descriptor) return;  // the program fetches its vertices itself
  glEnableVertexArrayAttrib(vertex_array, 0);
  glVertexArrayAttribFormat(vertex_array, 0, 2, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(vertex_array, 0, 1);
  if (desc.vertex_layout == render_pass_desc::full_screen_quad) {
    glEnableVertexArrayAttrib(vertex_array, 1);
    glVertexArrayAttribFormat(vertex_array, 1, 2, GL_FLOAT, GL_FALSE, 8);
    glVertexArrayAttribBinding(vertex_array, 1, 1);
  }
}

// The slot's grid buffer for a grid of width x height, made on a miss (replacing what the slot held).
GLuint grid_buffer_for(uint32_t slot, int32_t width, int32_t height) {
  gl_vertex_state& state = vertex_state();
  const uint32_t key = grid_key(width, height);
  auto found = state.grid_cache.find(key);
  // The hit may sit in a different slot from the one this pass took. The buffer is then only read,
  // and the pass's own slot keeps its grid.
  if (found != state.grid_cache.end()) return state.grid_buffers[found->second].name;
  fill_point_grid(state.grid_points, width, height);
  gl_vertex_buffer& buffer = state.grid_buffers[slot];
  // The old size's key has to go along with its buffer, or a later lookup of that size would
  // return this slot with the points of another grid.
  if (buffer.name != 0) {
    release_vertex_buffer(buffer);
    std::erase_if(state.grid_cache, [slot](const auto& entry) { return entry.second == slot; });
  }
  // Two floats per point, multiplied in 64 bits: a 64 x 32 grid takes 16384 bytes.
  const uint64_t bytes = 2ull * sizeof(float) * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  buffer = make_vertex_buffer(state.grid_points.data(), bytes, "point_grid");
  // A failed buffer is not entered, so the next pass with this size tries again.
  if (buffer.name != 0) state.grid_cache[key] = slot;
  return buffer.name;
}

// The caller must hold the slot, because an existing buffer is overwritten in place. Quads and
// grids use separate arrays, so a quad does not displace the grid kept under the same slot number.
GLuint quad_buffer_for(uint32_t slot, const std::array<float, 16>& quad) {
  gl_vertex_buffer& buffer = vertex_state().vertex_buffers[slot];
  if (buffer.name == 0 || buffer.size < quad_bytes) {
    release_vertex_buffer(buffer);  // a geometry pass may have left a smaller one
    buffer = make_vertex_buffer(quad.data(), quad_bytes, "full_screen_quad");
  } else {
    std::memcpy(buffer.contents, quad.data(), quad_bytes);
  }
  return buffer.name;
}

// A buffer of this pass alone: GL keeps its storage until the draws that read it are done, so an
// immediate delete is safe when the deferred queue is not there to run one.
void release_one_off(gl_vertex_buffer buffer) {
  if (buffer.name == 0) return;
  if (deferred_queue_runs()) {
    // Captured by value because the pass's local handle is gone by the time the action runs;
    // `mutable` lets release_vertex_buffer work on that copy.
    resource_system::ptr->enqueue_custom_action([buffer]() mutable { release_vertex_buffer(buffer); }, 0);
  } else {
    release_vertex_buffer(buffer);
  }
}

}  // namespace

// Early exits differ by stage. Before the attachments are set, a plain return is enough; after
// that, an exit must detach them, and once the framebuffer is bound, unbind it as well. An exit
// added after take_vertex_slot would also have to give the slot back, or the ring would lose it
// for good.
void render_pass_backend(render_system* renderer, const render_pass_desc& desc) {
  auto log = kavo::core::log();
  gl_command_buffer* frame_buffer = renderer != nullptr ? renderer->command_buffer.load(std::memory_order_acquire) : nullptr;
  report_gpu_memory();

  resource_system* resources = resource_system::ptr;
  texture_data* destination = resources != nullptr ? resources->resolve(texture{desc.destination}) : nullptr;
  if (destination == nullptr) {
    log->error("render_pass_backend: missing destination texture desc for id={}", desc.destination);
    return;
  }
  bound_texture bindings[render_pass_desc::max_textures];
  int binding_count = 0;
  if (!resolve_bindings(desc, resources, bindings, binding_count)) return;

  // A size of zero or less means the destination's own size, but the grid falls back to the desc's
  // numbers as given. With all sizes 0 and a 1280 x 720 destination, viewport and quad are 1280 x
  // 720 while the grid is 0 x 0 and draws nothing.
  const int32_t width = desc.width > 0 ? desc.width : destination->desc.width;
  const int32_t height = desc.height > 0 ? desc.height : destination->desc.height;
  const int32_t grid_width = desc.grid_width > 0 ? desc.grid_width : desc.width;
  const int32_t grid_height = desc.grid_height > 0 ? desc.grid_height : desc.height;
  const std::array<float, 16> quad = full_screen_quad(width, height);

  const uint32_t buffer_index = destination->current_buffer & 1u;
  const GLuint colour_texture = destination->native.buffer[buffer_index];
  if (colour_texture == 0) {
    log->error("render_pass_backend: missing destination OpenGL texture for id={} idx={}", desc.destination,
               buffer_index);
    return;
  }
  shader_data* shader = shader_resources::ptr != nullptr ? shader_resources::ptr->get_shader_data({desc.shader}) : nullptr;
  if (shader == nullptr) {
    log->error("render_pass_backend: missing shader data, pass='{}' shd={}", pass_name(desc), desc.shader);
    return;
  }
  // The desc's command buffer wins over the renderer's current one, so `renderer` may be null when
  // the desc brings its own.
  gl_command_buffer* command_buffer = desc.command_buffer != nullptr ? desc.command_buffer : frame_buffer;
  if (command_buffer == nullptr) {
    log->error("render_pass_backend: no command buffer, pass='{}'", pass_name(desc));
    return;
  }

  // The "encoder": this context's framebuffer with the attachments, complete.
  gl_render_pass_objects* objects = gl_require_context("render_pass_backend") ? render_pass_objects() : nullptr;
  const bool wants_depth_stencil = desc.depth || desc.stencil;
  // Without a depth or stencil attachment GL lets the matching test pass everywhere, so a pass
  // that asks for one stops here.
  if (objects == nullptr || (wants_depth_stencil && destination->native.depth_stencil == 0)) {
    log->error("render_pass_backend: failed to create render encoder, pass='{}'", pass_name(desc));
    return;
  }
  const GLuint framebuffer = objects->framebuffer;
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour_texture, 0);
  if (wants_depth_stencil) {
    glNamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, destination->native.depth_stencil, 0);
  }
  if (glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    log->error("render_pass_backend: failed to create render encoder, pass='{}'", pass_name(desc));
    detach_pass_framebuffer(framebuffer);
    return;
  }
  // The clears name their framebuffer directly; this binding is for glDrawArrays, which draws into
  // the bound one.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  const uint32_t pixel_format = destination->desc.pixel_format;
  apply_load_actions(desc, framebuffer, pixel_format);

  const gl_pixel_format* format = gl_pixel_format_for(pixel_format);
  // The destination's internal format is part of the key, so one shader drawn into two formats
  // uses two entries. A format without a table entry counts as 0.
  const PipelineKey key{desc.shader, format != nullptr ? format->internal_format : 0u,
                        render_pass_bits(desc, pixel_format)};
  const gl_pipeline_info* pipeline = find_or_build_pipeline(key, *shader, desc.name);
  if (pipeline == nullptr) {
    // The vertex slot has not been taken yet, so only the framebuffer needs undoing.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    detach_pass_framebuffer(framebuffer);
    return;
  }
  apply_depth_stencil(desc);
  apply_pass_blend(desc.blend, desc.blend_mode);
  glDisable(GL_CULL_FACE);
  glUseProgram(pipeline->program);
  bind_uniforms(desc, *objects);

  // Four zeros stand for the whole pass area; a single non-zero value makes all four count as x,
  // y, width and height.
  const bool whole_pass = desc.viewport[0] == 0.0f && desc.viewport[1] == 0.0f && desc.viewport[2] == 0.0f &&
                          desc.viewport[3] == 0.0f;
  if (whole_pass) {
    glViewportIndexedf(0, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
  } else {
    glViewportIndexedf(0, desc.viewport[0], desc.viewport[1], desc.viewport[2], desc.viewport[3]);
  }
  glDepthRangeIndexed(0, 0.0, 1.0);

  // Vertex data from a slot of the ring; when every slot is held, a buffer of this pass alone.
  uint32_t slot = 0;
  const bool has_slot = take_vertex_slot(slot);
  gl_vertex_buffer one_off;
  // Logged once until render_init_backend resets the flag, since a full ring could otherwise warn
  // on every pass.
  if (!has_slot && !vertex_state().one_off_logged) {
    vertex_state().one_off_logged = true;
    log->warn("render_pass_backend: all {} vertex slots in use, pass='{}' draws from a buffer of its own",
              gl_vertex_state::slot_count, pass_name(desc));
  }
  const GLuint vertex_array = objects->vertex_array;
  // A point_grid pass without a vertex descriptor gets no buffer and no attributes, yet still
  // draws grid_width x grid_height vertices.
  const bool grid = desc.vertex_layout == render_pass_desc::point_grid && desc.vertex_descriptor;
  if (desc.vertex_layout == render_pass_desc::full_screen_quad) {
    GLuint buffer = 0;
    if (has_slot) {
      buffer = quad_buffer_for(slot, quad);
    } else {
      one_off = make_vertex_buffer(quad.data(), quad_bytes, "full_screen_quad_one_off");
      buffer = one_off.name;
    }
    set_vertex_layout(vertex_array, desc, buffer, 16);
  } else if (grid) {
    GLuint buffer = 0;
    if (has_slot) {
      buffer = grid_buffer_for(slot, grid_width, grid_height);
    } else {
      // Fills the shared scratch points but leaves grid_cache alone, because this buffer goes away
      // with the pass.
      fill_point_grid(vertex_state().grid_points, grid_width, grid_height);
      one_off = make_vertex_buffer(vertex_state().grid_points.data(),
                                   2ull * sizeof(float) * uint64_t(grid_width) * uint64_t(grid_height), "point_grid_one_off");
      buffer = one_off.name;
    }
    set_vertex_layout(vertex_array, desc, buffer, 8);
  } else {
    set_vertex_layout(vertex_array, desc, 0, 16);
  }
  glBindVertexArray(vertex_array);

  for (int i = 0; i < binding_count; ++i) {
    // Texture and sampler slot s are texture unit s for every stage.
    glBindTextureUnit(static_cast<GLuint>(bindings[i].slot), bindings[i].texture);
    glBindSampler(static_cast<GLuint>(bindings[i].slot), bindings[i].sampler);
  }

  const GLenum primitive = gl_primitive(desc.primitive);
  // Lets the vertex shader set the point size through gl_PointSize; otherwise GL uses the fixed
  // glPointSize value.
  if (primitive == GL_POINTS) glEnable(GL_PROGRAM_POINT_SIZE);
  // A quad has four vertices whatever the grid size; other layouts draw one per grid point, 64 x
  // 32 = 2048. Negative sizes count as 0.
  const GLsizei vertices = desc.vertex_layout == render_pass_desc::full_screen_quad
                               ? 4
                               : static_cast<GLsizei>(std::max(grid_width, 0) * std::max(grid_height, 0));
  if (vertices > 0) glDrawArrays(primitive, 0, vertices);
  // Also runs when nothing was drawn, since the load action alone may have changed the
  // destination.
  note_texture_write(destination, command_buffer);

  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  detach_pass_framebuffer(framebuffer);

  // The slot goes back later because the GPU may still be reading its buffer, which the next
  // holder can overwrite.
  if (has_slot) {
    return_vertex_slot_later(slot);
  } else {
    release_one_off(one_off);
  }
}

// The ring is emptied before it is filled: a slot present twice would hand the same buffer to two
// passes at once.
void render_init_backend(render_system*) {
  auto& ring = vertex_state().vertex_slot_ring;
  ring.reset();
  for (uint32_t slot = 0; slot < gl_vertex_state::slot_count; ++slot) ring.push(slot);
  vertex_state().one_off_logged = false;
  forget_render_pass_objects();
}

// Clearing grid_cache makes every grid size a miss after the next start; a buffer still held in a
// slot is released by grid_buffer_for when that slot is filled again.
void render_release_backend(render_system*) {
  gl_vertex_state& state = vertex_state();
  for (gl_vertex_buffer& buffer : state.vertex_buffers) release_vertex_buffer(buffer);
  state.grid_cache.clear();
  release_pipelines_backend();
  state.vertex_slot_ring.reset();
  release_render_pass_objects();
}

// Callbacks filed under the same command buffer keep the order they were added in. With a null
// renderer, `fn` is dropped without being called.
void on_frame_complete_backend(render_system* renderer, std::function<void()> fn) {
  if (renderer == nullptr) return;
  renderer->frame_complete_callbacks[renderer->command_buffer.load(std::memory_order_acquire)].push_back(std::move(fn));
}

}  // namespace kavo::system
