#pragma once
// Programs of the GL pass tests, laid out as the system's own programs are: GLSL in raw strings and
// one function per program returning its static description.
#include "system/shaders/glsl_program_desc.h"

namespace kavo::test::shaders {
using namespace kavo::system;

// The built-in passes' vertex stage: y negated, so v = 0 is the viewport's top edge.
inline constexpr const char* quad_vertex_glsl = R"glsl(#version 450 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 tex_coords;
void main() {
  tex_coords = uv;
  gl_Position = vec4(position.x, -position.y, 0.0, 1.0);
}
)glsl";

// Samples slot 3 and scales its colour by a gain (uniform block 0); SCALE multiplies the gain.
inline constexpr const char* gain_fragment_glsl = R"glsl(#version 450 core
#ifndef SCALE
#define SCALE 1.0
#endif
layout(binding = 3) uniform sampler2D image;
layout(std140, binding = 0) uniform gain_params { vec4 gain; };
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;
void main() {
  vec4 texel = texture(image, tex_coords);
  colour = vec4(texel.rgb * gain.x * SCALE, texel.a);
}
)glsl";

inline constexpr const char* constant_fragment_glsl = R"glsl(#version 450 core
layout(std140, binding = 0) uniform constant_params { vec4 value; };
layout(location = 0) out vec4 colour;
void main() { colour = value; }
)glsl";

// Compiles, but its input does not match the vertex stage's output: linking fails.
inline constexpr const char* mismatched_fragment_glsl = R"glsl(#version 450 core
layout(location = 0) in vec4 tex_coords;
layout(location = 0) out vec4 colour;
flat in int never_written;
void main() { colour = tex_coords * float(never_written); }
)glsl";

inline constexpr const char* broken_fragment_glsl = R"glsl(#version 450 core
layout(location = 0) out vec4 colour;
void main() { colour = undeclared_gain * vec4(1.0); }
)glsl";

inline const glsl_program_desc* program(const char* label, const char* fragment) {
  glsl_program_desc desc;
  desc.label = label;
  desc.vertex.source = quad_vertex_glsl;
  desc.fragment.source = fragment;
  return new glsl_program_desc(desc);  // static for the process, as generated descriptions are
}

inline const glsl_program_desc* gain_program_shader_desc() {
  static const glsl_program_desc* desc = [] {
    auto* made = const_cast<glsl_program_desc*>(program("gain_program", gain_fragment_glsl));
    made->views[3] = {shader_view_kind::texture, shader_stage::fragment, 3};
    made->samplers[3] = {true, 3};
    made->uniform_blocks[0] = {shader_stage::fragment, 16, 0};
    return made;
  }();
  return desc;
}

inline const glsl_program_desc* constant_program_shader_desc() {
  static const glsl_program_desc* desc = program("constant_program", constant_fragment_glsl);
  return desc;
}

inline const glsl_program_desc* mismatched_program_shader_desc() {
  static const glsl_program_desc* desc = program("mismatched_program", mismatched_fragment_glsl);
  return desc;
}

inline const glsl_program_desc* broken_program_shader_desc() {
  static const glsl_program_desc* desc = program("broken_program", broken_fragment_glsl);
  return desc;
}

}  // namespace kavo::test::shaders
