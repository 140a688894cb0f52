#pragma once
// The requests by which programs are asked for (never built by their users), and the slot records the
// shared caches keep for them.
#include <cstdint>

#include "core/fbstring.h"
#include "system/shaders/glsl_program_desc.h"

namespace kavo::system {

struct gl_library;
struct gl_function;
struct gl_compute_pipeline;

inline constexpr int max_shader_defines = 32;

// A render program: the description of both stages and up to 32 define strings (name, value, name,
// value, ...). The leading non-null entries form the define list; the first null ends it.
struct shader_desc {
  const char* name = nullptr;
  const glsl_program_desc* sg_desc = nullptr;
  const char* defines[max_shader_defines] = {};
};

// The number of leading non-null entries, 0 to 32.
int define_count(const char* const (&defines)[max_shader_defines]);

struct shader_data {
  fbstring name;
  const glsl_program_desc* sg_desc = nullptr;
  // One reference each, owned by the slot.
  gl_library* vertex_library = nullptr;
  gl_function* vertex_function = nullptr;
  gl_library* fragment_library = nullptr;
  gl_function* fragment_function = nullptr;
  fbstring cache_key;
  int32_t refs = 0;  // under the cache mutex
  bool cached = false;
};

// A set of up to eight compute kernels, each from its own program description's compute stage.
struct compute_desc {
  static constexpr int max_kernels = 8;
  static constexpr int max_names = 32;

  const char* name = nullptr;
  const char* defines[max_shader_defines] = {};
  const char* labels[max_names] = {};  // diagnostics, keyed as given
  const glsl_program_desc* kernels[max_kernels] = {};
  const char* kernel_entries[max_names] = {};
  const char* shared_source = nullptr;
};

struct compute_data {
  fbstring name;
  gl_library* libraries[compute_desc::max_kernels] = {};
  gl_function* functions[compute_desc::max_kernels] = {};
  gl_compute_pipeline* pipelines[compute_desc::max_kernels] = {};
  const glsl_program_desc* kernel_descs[compute_desc::max_kernels] = {};  // the binding tables of dispatches
  fbstring cache_key;
  int32_t refs = 0;
  bool cached = false;
};

}  // namespace kavo::system
