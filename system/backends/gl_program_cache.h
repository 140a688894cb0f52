#pragma once
// Process-wide caches of compiled GL objects, so that a library (a compiled shader object), a function
// (its entry), a compute pipeline (a linked compute program) or a depth-stencil state is made once per
// process: programs built from the same source, or built again after their release, reuse them.
//
// Every cached lookup hands the caller one reference (gl_retain / gl_release); the caches keep their
// own until system_release_backend. One mutex guards all caches and counters, and compilation runs
// under it, one at a time across all threads. Keys carry the share group, so objects of one share
// group are never handed out for another. Any thread with a GL context.
#include <atomic>
#include <cstdint>

#include "core/fbstring.h"

namespace kavo::system {

struct gl_library {
  uint32_t shader = 0;  // GL shader object
  uint32_t stage = 0;   // GLenum shader type
  std::atomic<int32_t> refs{1};
};

struct gl_function {
  gl_library* library = nullptr;  // one reference
  fbstring entry;
  std::atomic<int32_t> refs{1};
};

struct gl_compute_pipeline {
  uint32_t program = 0;  // linked GL program
  std::atomic<int32_t> refs{1};
};

// The last release deletes the GL object (queued for the main thread on a thread without a context).
void gl_retain(gl_library* library);
void gl_release(gl_library* library);
void gl_retain(gl_function* function);
void gl_release(gl_function* function);
void gl_retain(gl_compute_pipeline* pipeline);
void gl_release(gl_compute_pipeline* pipeline);

// Preprocessor macros for a compilation: `defines` pairs up as name, value; a trailing name without a
// value is dropped.
struct gl_compile_options {
  const char* const* defines = nullptr;
  int define_count = 0;
};

// The source with a "#define NAME VALUE" line per macro right after its #version line.
fbstring gl_source_with_defines(const char* source, const gl_compile_options* options);

// Compiles one stage (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER); the compiler's output
// is logged as a warning when it compiled, as an error when it did not. Null on failure.
gl_library* gl_compile_library(uint32_t stage, const char* source, const gl_compile_options* options);
// GL takes no compiled libraries here: always null, with a logged error.
gl_library* gl_library_from_bytecode(const void* bytes, size_t size);

fbstring make_gl_library_key_source(uint32_t stage, const char* source, const char* const* defines, int define_count);
fbstring make_gl_library_key_bytecode(const void* bytes, size_t size);
fbstring make_gl_function_key(const fbstring& library_key, const char* entry);

gl_library* cached_gl_library_from_source(uint32_t stage, const char* source, const gl_compile_options* options,
                                          const char* const* defines, int define_count, fbstring* key_out);
gl_library* cached_gl_library_from_bytecode(const void* bytes, size_t size, fbstring* key_out);
// A GLSL stage has one entry, "main"; any other name (null included) is not found.
gl_function* cached_gl_function(gl_library* library, const fbstring& library_key, const char* entry,
                                fbstring* key_out = nullptr);
gl_compute_pipeline* cached_gl_compute_pipeline(gl_function* function, const fbstring& function_key);

struct gl_depth_stencil_state {
  bool depth_test = false;
  uint32_t depth_func = 0;  // GLenum
  bool depth_write = false;
  bool stencil_test = false;
  uint32_t stencil_func = 0;
  uint32_t stencil_fail = 0;
  uint32_t depth_fail = 0;
  uint32_t depth_pass = 0;
};

// Depth on: less, writes on; off: always, no writes. Stencil on, both faces: greater than the
// reference passes, and every draw that reaches the test increments (clamped), so with reference R no
// pixel is drawn more than R times.
const gl_depth_stencil_state* cached_gl_depth_stencil_state(bool depth, bool stencil);

struct gl_program_cache_stats {
  uint32_t library_hits = 0;
  uint32_t library_misses = 0;
  uint32_t function_hits = 0;
  uint32_t function_misses = 0;
  uint32_t pipeline_hits = 0;  // compute pipelines
  uint32_t pipeline_misses = 0;
};
gl_program_cache_stats gl_program_cache_statistics();

// Backend shutdown, after every shader and compute state was released, with a context current: logs
// the statistics and empties every cache.
void system_release_backend();

}  // namespace kavo::system
