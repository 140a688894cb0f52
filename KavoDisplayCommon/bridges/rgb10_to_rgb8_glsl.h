#pragma once
// The 8-bit BGRA bridge: NDI's "BGRA" wants blue, green, red, alpha in memory, so a picture in RGB
// order is written reversed and a picture that arrives blue first (`flip_rgb`) as it is.
namespace kd::glsl {

inline constexpr const char* rgb10_to_rgb8_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(std140, binding = 0) uniform fs_params {
  vec2 image_size;
  int flip_y;
  int flip_rgb;
};
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;
void main() {
  vec2 uv = vec2(tex_coords.x, flip_y != 0 ? 1.0 - tex_coords.y : tex_coords.y);
  vec3 c = texture(image, uv).rgb;
  colour = vec4(flip_rgb != 0 ? c : c.bgr, 1.0);
}
)glsl";

}  // namespace kd::glsl
