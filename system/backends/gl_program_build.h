#pragma once
// Building programs from their descriptions on GL: both stages compiled through the library cache and
// their entries looked up through the function cache (gl_program_cache.h), so a program built again
// after its release, or from sources another program shares, compiles nothing. Linking happens per
// pipeline (gl_pipeline_cache.h). Any thread with a GL context.
#include "system/shaders/shader_desc.h"

namespace kavo::system {

// What a shader build produces; each pointer carries one reference.
struct shader_backend_create_state {
  gl_library* vertex_library = nullptr;
  gl_library* fragment_library = nullptr;
  gl_function* vertex_function = nullptr;
  gl_function* fragment_function = nullptr;
};

// True with all four objects set. Defines pair up as name, value; `define_count` is the number of
// leading non-null strings of the request. A failure has logged why (compiler output, missing entry)
// and holds nothing.
bool create_shader_backend(shader_backend_create_state* out, const shader_desc& request,
                           const glsl_program_desc* desc, int define_count);
// Moves the built objects into the slot.
void init_shader_backend(shader_data* slot, shader_backend_create_state* state);
// Drops the references of a build that found no slot.
void release_shader_create_state_backend(shader_backend_create_state* state);
// Drops the slot's four references and clears the pointers.
void release_all_shaders_backend(shader_data* slot);

struct compute_backend_create_state {
  gl_library* libraries[compute_desc::max_kernels] = {};
  gl_function* functions[compute_desc::max_kernels] = {};
  gl_compute_pipeline* pipelines[compute_desc::max_kernels] = {};
};

// Every present kernel's compute stage compiled, looked up and linked; true when all of them were.
bool create_compute_backend(compute_backend_create_state* out, const compute_desc& request, int define_count);
void init_compute_state_backend(compute_data* slot, compute_backend_create_state* state);
void release_compute_create_state_backend(compute_backend_create_state* state);
void release_all_compute_backend(compute_data* slot);

}  // namespace kavo::system
