#pragma once
// What a program is made of: per stage the GLSL 4.50 source, its entry name and (unsupported here)
// compiled bytecode, plus the binding tables that the passes and dispatches read.
//
// Where sources live: each program's GLSL sits in C++ raw strings next to the pass that uses it, in a
// header named <program>_glsl.h, and one function per program, shaders::<program>_shader_desc(),
// returns a pointer to a static glsl_program_desc filled once. Requests keep that pointer: the shader
// cache keys programs by it, so every request for one program must hand over the same description.
//
// Bindings are explicit in the sources (layout(binding = N)): texture view and sampler slot s are
// texture unit s, uniform block i is uniform buffer binding i (std140), storage buffers are SSBO
// bindings, storage images are image units.
#include <cstddef>
#include <cstdint>

namespace kavo::system {

struct glsl_stage_desc {
  const char* source = nullptr;    // GLSL text, or null
  const void* bytecode = nullptr;  // keyed, never loaded: GL takes no compiled libraries here
  size_t bytecode_size = 0;
  const char* entry = "main";
};

enum class shader_stage : uint32_t { none = 0, vertex = 1, fragment = 2, compute = 3 };
enum class shader_view_kind : uint32_t { none = 0, texture = 1, storage_buffer = 2, storage_image = 3 };

struct glsl_view_desc {
  shader_view_kind kind = shader_view_kind::none;
  shader_stage stage = shader_stage::none;
  uint32_t binding = 0;  // texture unit, SSBO binding or image unit
};

struct glsl_sampler_desc {
  bool used = false;
  uint32_t binding = 0;  // the texture unit whose sampler object it is
};

struct glsl_texture_sampler_pair {
  bool used = false;
  shader_stage stage = shader_stage::none;
  uint32_t view_slot = 0;
  uint32_t sampler_slot = 0;
};

struct glsl_uniform_block_desc {
  shader_stage stage = shader_stage::none;
  uint32_t size = 0;  // bytes, std140
  uint32_t binding = 0;
};

struct glsl_program_desc {
  static constexpr int max_views = 32;
  static constexpr int max_samplers = 12;
  static constexpr int max_texture_sampler_pairs = 32;
  static constexpr int max_uniform_blocks = 16;

  const char* label = nullptr;
  glsl_stage_desc vertex;
  glsl_stage_desc fragment;
  glsl_stage_desc compute;
  glsl_view_desc views[max_views];
  glsl_sampler_desc samplers[max_samplers];
  glsl_texture_sampler_pair texture_sampler_pairs[max_texture_sampler_pairs];
  glsl_uniform_block_desc uniform_blocks[max_uniform_blocks];
};

}  // namespace kavo::system
