/*
 * Builds the byte strings that identify render and compute programs. A key opens with a tag, a
 * version, the backend name and the counted defines, then holds stage contents and description
 * addresses. Length prefixes keep neighbouring strings apart: "ab", "c" and "a", "bc" give
 * different keys.
 */
#include "system/shaders/shader_cache_key.h"

#include "system/shaders/cache_key_writer.h"

namespace kavo::system {
namespace {

constexpr uint32_t key_version = 1;

void append_stage(fbstring& key, const glsl_stage_desc& stage) {
  append_key_string(key, stage.source);
  append_key_string(key, stage.entry);
  append_key_bytes(key, stage.bytecode, stage.bytecode_size);
}

void append_header(fbstring& key, const char* tag, const char* const (&defines)[max_shader_defines]) {
  append_key_string(key, tag);
  append_key_value<uint32_t>(key, key_version);
  append_key_string(key, shader_backend_name);
  const int count = define_count(defines);
  // The count marks where the defines end, so a define cannot be mistaken for a field that
  // follows.
  append_key_value<uint32_t>(key, static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) append_key_string(key, defines[i]);
}

}  // namespace

int define_count(const char* const (&defines)[max_shader_defines]) {
  int count = 0;
  while (count < max_shader_defines && defines[count] != nullptr) ++count;
  return count;
}

fbstring make_shader_cache_key(const shader_desc& request) {
  fbstring key;
  key.reserve(256);
  append_header(key, "shared_shader_cache", request.defines);
  if (request.sg_desc != nullptr) {
    append_stage(key, request.sg_desc->vertex);
    append_stage(key, request.sg_desc->fragment);
  }
  append_key_pointer(key, request.sg_desc);
  return key;
}

fbstring make_compute_cache_key(const compute_desc& request) {
  fbstring key;
  key.reserve(256);
  append_header(key, "shared_compute_cache", request.defines);
  // All eight positions are written, a null kernel as address 0. Position therefore matters, and
  // the stage loop below can skip null kernels without making two requests look alike.
  for (const glsl_program_desc* kernel : request.kernels) append_key_pointer(key, kernel);
  for (const char* label : request.labels) append_key_string(key, label);
  for (const glsl_program_desc* kernel : request.kernels) {
    if (kernel != nullptr) append_stage(key, kernel->compute);
  }
  for (const char* entry : request.kernel_entries) append_key_string(key, entry);
  append_key_string(key, request.shared_source);
  return key;
}

}  // namespace kavo::system
