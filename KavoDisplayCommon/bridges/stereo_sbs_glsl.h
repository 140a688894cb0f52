#pragma once
// The stereo join: the left eye in the left half of the output, the right eye in the right half, each
// sampled at its own texel centres (the eyes have the output's height and half its width).
namespace kd::glsl {

inline constexpr const char* stereo_sbs_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D left_eye;
layout(binding = 1) uniform sampler2D right_eye;
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;
void main() {
  vec2 uv = tex_coords;
  colour = uv.x < 0.5 ? texture(left_eye, vec2(2.0 * uv.x, uv.y)) : texture(right_eye, vec2(2.0 * (uv.x - 0.5), uv.y));
}
)glsl";

}  // namespace kd::glsl
