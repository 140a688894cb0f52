#pragma once
// The V210 decode. Its input is a frame's V210 rows uploaded as an RGB10A2 texture, one 32-bit word per
// texel: each 48-pixel group is 32 words, and every word holds three 10-bit components of the sequence
// Cb0 Y0 Cr0 Y1 Cb2 Y2 Cr2 Y3 ... in its R, G, B fields. Each pixel has its own Y; an even pixel takes
// its pair's Cb, Cr, an odd one the average of its pair's and the next pair's, and the last odd pixel
// of a row its own pair's (the next pair would lie in the row's padding). The output carries blue in
// its first channel, as every frame that reaches the image pass does.
namespace kd::glsl {

inline constexpr const char* decode_yuv_v210_body = R"glsl(
layout(binding = 0) uniform sampler2D image;
layout(std140, binding = 0) uniform fs_params {
  vec3 offset;
  vec3 scale;
  int cs;
  vec2 image_size;
  int flip_y;
  float uv_w;
  int clamp_rgb;
  int active_width;
};
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;

// Component k of a row's sequence lies in word k / 3, field k mod 3.
float component(int row, int k) {
  return texelFetch(image, ivec2(k / 3, row), 0)[k % 3];
}
vec2 chroma_of(int row, int x) {
  int first = 4 * (x / 2);
  return vec2(component(row, first), component(row, first + 2));
}
void main() {
  int w = max(active_width, 1);
  // Rows come from the input's own height, so a scaled output still covers every row.
  int h = max(textureSize(image, 0).y, 1);
  float u = tex_coords.x;
  float v = flip_y != 0 ? 1.0 - tex_coords.y : tex_coords.y;
  int x = clamp(int(u * float(w)), 0, w - 1);
  int y = clamp(int(v * float(h)), 0, h - 1);
  vec2 chroma = chroma_of(y, x);
  if ((x & 1) == 1 && u > 0.0 && u < 1.0) {
    chroma = 0.5 * (chroma_of(y, max(x - 1, 0)) + chroma_of(y, min(x + 1, w - 1)));
  }
  vec3 ycc = vec3(component(y, 2 * x + 1), chroma);
  vec3 rgb = ycbcr_to_rgb((ycc + offset) * scale, cs);
  rgb = clamp_rgb != 0 ? clamp(rgb, 0.0, 1.0) : clamp(rgb, -20.0, 20.0);
  colour = vec4(rgb.bgr, 1.0);
}
)glsl";

}  // namespace kd::glsl
