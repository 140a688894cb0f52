#pragma once
// The stereo join: the left eye in the left half of the output, the right eye in the right half. The
// eyes have the output's height and half its width, so each output texel is one eye's texel, fetched
// as it is (what sampling the eye at its texel centre gives).
namespace kd::glsl {

inline constexpr const char* stereo_sbs_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D left_eye;
layout(binding = 1) uniform sampler2D right_eye;
layout(location = 0) out vec4 colour;
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  int half_width = textureSize(left_eye, 0).x;
  colour = at.x < half_width ? texelFetch(left_eye, at, 0) : texelFetch(right_eye, ivec2(at.x - half_width, at.y), 0);
}
)glsl";

}  // namespace kd::glsl
