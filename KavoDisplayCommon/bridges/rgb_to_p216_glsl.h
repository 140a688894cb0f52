#pragma once
// The P216 bridge: one R16 texture of twice the picture's height, the Y plane in the top half (the
// first rows read back) and the interleaved Cb, Cr plane in the bottom half, each chroma sample taken
// from its own pixel: Cb in even columns, Cr in odd ones. The input is sampled (linear), so any scale
// works. (One program for every scale: the software rasteriser runs both sides of a branch, and a
// texel fetch beside the sample would cost both.)
// The body follows ycbcr_glsl.h's functions and its RGB-to-YCbCr interface.
namespace kd::glsl {

inline constexpr const char* rgb_to_p216_body = R"glsl(
void main() {
  float v = flip_y != 0 ? 1.0 - tex_coords.y : tex_coords.y;
  // Both halves cover the whole picture. At scale 1 the sample lands on the texel's centre, which is
  // the texel itself.
  vec3 c = texture(image, vec2(tex_coords.x, fract(2.0 * v))).rgb;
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
