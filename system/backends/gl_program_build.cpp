/*
 * Builds shader and compute programs as sets of counted references. A create call takes each stage
 * from description to library to entry function, and for compute on to a linked pipeline,
 * collecting the results in a local state that reaches the caller only when all steps succeeded.
 * The caller then either moves that state into a slot with the matching init call or gives it back
 * with the matching release call. Slots drop their references through the release_all calls.
 */
#include "system/backends/gl_program_build.h"

#include <epoxy/gl.h>

#include "core/log/logger.h"
#include "system/backends/gl_program_cache.h"

namespace kavo::system {
namespace {

// A pointer with size 0 counts as no bytecode, so such a stage falls back to its source.
bool has_bytecode(const glsl_stage_desc& stage) { return stage.bytecode != nullptr && stage.bytecode_size != 0; }

// One stage through the library and function caches; null library or function on failure.
struct stage_objects {
  gl_library* library = nullptr;
  gl_function* function = nullptr;
  fbstring function_key;
};

// Bytecode is looked up by its bytes alone, so the stage and defines do not matter on that path.
// For source, null options leave the text as it is, while the defines are still passed on for the
// key.
gl_library* stage_library(uint32_t gl_stage, const glsl_stage_desc& stage, bool from_bytecode,
                          const char* const* defines, int define_count, fbstring& key) {
  if (from_bytecode) return cached_gl_library_from_bytecode(stage.bytecode, stage.bytecode_size, &key);
  const gl_compile_options options{defines, define_count};
  return cached_gl_library_from_source(gl_stage, stage.source, define_count >= 1 ? &options : nullptr, defines,
                                       define_count, &key);
}

}  // namespace

bool create_shader_backend(shader_backend_create_state* out, const shader_desc& request,
                           const glsl_program_desc* desc, int define_count) {
  if (out == nullptr || desc == nullptr) return false;
  *out = {};
  const char* const* defines = request.defines;
  bool from_bytecode = false;
  // One form is used for both stages. If the vertex stage has both forms and the fragment stage
  // only source, both come from source; if the vertex stage has only bytecode there, the build is
  // refused.
  if (has_bytecode(desc->vertex) && has_bytecode(desc->fragment)) {
    from_bytecode = true;
  } else if (desc->vertex.source == nullptr || desc->fragment.source == nullptr) {
    return false;  // neither form for both stages
  }
  fbstring vertex_key;
  fbstring fragment_key;
  shader_backend_create_state state;
  // Both stages are compiled before either result is checked, so one failed build logs the errors
  // of both.
  state.vertex_library = stage_library(GL_VERTEX_SHADER, desc->vertex, from_bytecode, defines, define_count, vertex_key);
  state.fragment_library =
      stage_library(GL_FRAGMENT_SHADER, desc->fragment, from_bytecode, defines, define_count, fragment_key);
  if (state.vertex_library == nullptr || state.fragment_library == nullptr) {
    release_shader_create_state_backend(&state);  // the compiler's output is in the log already
    return false;
  }
  // The library's key goes along because the function's key is made from it.
  state.vertex_function = cached_gl_function(state.vertex_library, vertex_key, desc->vertex.entry);
  if (state.vertex_function == nullptr) {
    kavo::core::log()->error("vertex shader entry function not found");
    release_shader_create_state_backend(&state);
    return false;
  }
  state.fragment_function = cached_gl_function(state.fragment_library, fragment_key, desc->fragment.entry);
  if (state.fragment_function == nullptr) {
    kavo::core::log()->error("fragment shader entry function not found");
    release_shader_create_state_backend(&state);
    return false;
  }
  *out = state;
  return true;
}

// Ownership moves without touching the counts, and clearing the state means a later release of it
// drops nothing. The slot's old pointers are overwritten, not released, so the slot must hold no
// references on entry.
void init_shader_backend(shader_data* slot, shader_backend_create_state* state) {
  if (slot == nullptr || state == nullptr) return;
  slot->vertex_library = state->vertex_library;
  slot->vertex_function = state->vertex_function;
  slot->fragment_library = state->fragment_library;
  slot->fragment_function = state->fragment_function;
  *state = {};
}

// Also unwinds half-finished builds, because gl_release skips null pointers. The order is free: a
// function holds its own reference to its library.
void release_shader_create_state_backend(shader_backend_create_state* state) {
  if (state == nullptr) return;
  gl_release(state->vertex_function);
  gl_release(state->vertex_library);
  gl_release(state->fragment_function);
  gl_release(state->fragment_library);
  *state = {};
}

// Each pointer is cleared once dropped, so a second call on the same slot releases nothing twice.
void release_all_shaders_backend(shader_data* slot) {
  if (slot == nullptr) return;
  gl_release(slot->vertex_function);
  slot->vertex_function = nullptr;
  gl_release(slot->vertex_library);
  slot->vertex_library = nullptr;
  gl_release(slot->fragment_function);
  slot->fragment_function = nullptr;
  gl_release(slot->fragment_library);
  slot->fragment_library = nullptr;
}

bool create_compute_backend(compute_backend_create_state* out, const compute_desc& request, int define_count) {
  if (out == nullptr) return false;
  *out = {};
  compute_backend_create_state state;
  bool any = false;
  for (int k = 0; k < compute_desc::max_kernels; ++k) {
    const glsl_program_desc* kernel = request.kernels[k];
    // Gaps are allowed, and a kernel keeps its index: with only kernels 0 and 2 present, entry 1
    // stays null in all three arrays.
    if (kernel == nullptr) continue;
    any = true;
    fbstring library_key;
    fbstring function_key;
    // Each kernel chooses bytecode or source for itself, unlike the two stages of a shader, which
    // must agree.
    state.libraries[k] = stage_library(GL_COMPUTE_SHADER, kernel->compute, has_bytecode(kernel->compute),
                                       request.defines, define_count, library_key);
    if (state.libraries[k] != nullptr) {
      state.functions[k] = cached_gl_function(state.libraries[k], library_key, kernel->compute.entry, &function_key);
      if (state.functions[k] == nullptr) kavo::core::log()->error("compute shader entry function not found");
    }
    if (state.functions[k] != nullptr) state.pipelines[k] = cached_gl_compute_pipeline(state.functions[k], function_key);
    // A missing library or function leaves the pipeline null as well, so this one test covers all
    // three steps. The release also gives back the kernels built in earlier rounds.
    if (state.pipelines[k] == nullptr) {
      release_compute_create_state_backend(&state);
      return false;
    }
  }
  // A request without any kernel is a failure, though nothing is logged for it.
  if (!any) return false;
  *out = state;
  return true;
}

// Same handover as init_shader_backend: counts are unchanged and the slot must be empty
// beforehand.
void init_compute_state_backend(compute_data* slot, compute_backend_create_state* state) {
  if (slot == nullptr || state == nullptr) return;
  for (int k = 0; k < compute_desc::max_kernels; ++k) {
    slot->libraries[k] = state->libraries[k];
    slot->functions[k] = state->functions[k];
    slot->pipelines[k] = state->pipelines[k];
  }
  *state = {};
}

void release_compute_create_state_backend(compute_backend_create_state* state) {
  if (state == nullptr) return;
  for (int k = 0; k < compute_desc::max_kernels; ++k) {
    gl_release(state->pipelines[k]);
    gl_release(state->functions[k]);
    gl_release(state->libraries[k]);
  }
  *state = {};
}

void release_all_compute_backend(compute_data* slot) {
  if (slot == nullptr) return;
  for (int k = 0; k < compute_desc::max_kernels; ++k) {
    gl_release(slot->pipelines[k]);
    slot->pipelines[k] = nullptr;
    gl_release(slot->functions[k]);
    slot->functions[k] = nullptr;
    gl_release(slot->libraries[k]);
    slot->libraries[k] = nullptr;
  }
}

}  // namespace kavo::system
