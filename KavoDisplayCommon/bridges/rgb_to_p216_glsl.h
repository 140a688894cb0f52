#pragma once
// The P216 bridge: one R16 texture of twice the picture's height, the Y plane in the top half (the
// first rows read back) and the interleaved Cb, Cr plane in the bottom half, each chroma sample taken
// from its own pixel: Cb in even columns, Cr in odd ones. At scale 1 each output texel reads its input
// texel as it is; at other scales the input is sampled (linear).
// The body follows ycbcr_glsl.h's functions and its RGB-to-YCbCr interface.
namespace kd::glsl {

inline constexpr const char* rgb_to_p216_body = R"glsl(
void main() {
  float v = flip_y != 0 ? 1.0 - tex_coords.y : tex_coords.y;
  // Both halves cover the whole picture.
  float row = fract(2.0 * v);
  ivec2 size = textureSize(image, 0);
  vec3 c = ivec2(image_size) == size
               ? texelFetch(image, ivec2(int(gl_FragCoord.x), clamp(int(row * float(size.y)), 0, size.y - 1)), 0).rgb
               : texture(image, vec2(tex_coords.x, row)).rgb;
  if (flip_rgb != 0) c = c.bgr;
  vec3 ycc = rgb_to_ycbcr(clamp(c, 0.0, 1.0), cs) / scale - offset;
  // The column's parity from the fragment itself: u x image_size drifts by a column near the right
  // edge when the scaled width is not a whole number.
  bool even = (int(gl_FragCoord.x) & 1) == 0;
  float value = tex_coords.y <= 0.5 ? ycc.x : (even ? ycc.y : ycc.z);
  colour = vec4(value, 0.0, 0.0, 1.0);
}
)glsl";

}  // namespace kd::glsl
