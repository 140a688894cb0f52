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

void main() {
  int w = max(active_width, 1);
  // Rows come from the input's own height, so a scaled output still covers every row.
  ivec2 words = textureSize(image, 0);
  int h = max(words.y, 1);
  float u = tex_coords.x;
  float v = flip_y != 0 ? 1.0 - tex_coords.y : tex_coords.y;
  int x = clamp(int(u * float(w)), 0, w - 1);
  int y = clamp(int(v * float(h)), 0, h - 1);
  // Component k of a row's sequence lies in word k / 3, field k mod 3. The pixel's pair p and the next
  // pair hold components 4p .. 4p + 6, all within the three words from 4p / 3; fetched once (clamped
  // to the row, past whose end nothing used is read) instead of once per component.
  int p = x / 2;
  int first = 4 * p / 3;
  vec3 w0 = texelFetch(image, ivec2(min(first, words.x - 1), y), 0).rgb;
  vec3 w1 = texelFetch(image, ivec2(min(first + 1, words.x - 1), y), 0).rgb;
  vec3 w2 = texelFetch(image, ivec2(min(first + 2, words.x - 1), y), 0).rgb;
  // Component 4p falls in field p mod 3 of the first word; the pair's Cb, Y0, Cr, Y1 and the next
  // pair's Cb, Cr follow from there. Picked by weights of 0 and 1 (exact): an array indexed per pixel
  // costs a gather on a software rasteriser.
  vec3 at = vec3(equal(ivec3(4 * p - 3 * first), ivec3(0, 1, 2)));
  float cb = dot(at, vec3(w0.r, w0.g, w0.b));
  float y0 = dot(at, vec3(w0.g, w0.b, w1.r));
  float cr = dot(at, vec3(w0.b, w1.r, w1.g));
  float y1 = dot(at, vec3(w1.r, w1.g, w1.b));
  vec2 chroma = vec2(cb, cr);
  if ((x & 1) == 1 && u > 0.0 && u < 1.0) {
    // The next pixel's pair, or the pixel's own at the row's last pixel (the next lies in the padding).
    vec2 next = min(x + 1, w - 1) / 2 == p ? chroma
                                           : vec2(dot(at, vec3(w1.g, w1.b, w2.r)), dot(at, vec3(w2.r, w2.g, w2.b)));
    chroma = 0.5 * (chroma + next);
  }
  vec3 ycc = vec3((x & 1) == 1 ? y1 : y0, chroma);
  vec3 rgb = ycbcr_to_rgb((ycc + offset) * scale, cs);
  rgb = clamp_rgb != 0 ? clamp(rgb, 0.0, 1.0) : clamp(rgb, -20.0, 20.0);
  colour = vec4(rgb.bgr, 1.0);
}
)glsl";

}  // namespace kd::glsl
