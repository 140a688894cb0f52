#pragma once
// The UYVY bridge: each RGBA8 texel holds two pixels of the picture scaled to `image_size` as the bytes
// U, Y0, V, Y1, chroma averaged over the pair. At scale 1 the two pixels are input texels 2x and 2x + 1
// of the texel's row, fetched as they are; at other scales they are sampled (linear) at the centres of
// the scaled picture's pixels, so the whole picture is scaled as the other NDI bridges scale it.
// The body follows ycbcr_glsl.h's functions and its RGB-to-YCbCr interface.
namespace kd::glsl {

inline constexpr const char* rgb_to_uyvy_body = R"glsl(
vec3 to_ycbcr(vec3 c) {
  if (flip_rgb != 0) c = c.bgr;
  return rgb_to_ycbcr(clamp(c, 0.0, 1.0), cs) / scale - offset;
}
void main() {
  int x0 = 2 * int(gl_FragCoord.x);
  vec3 first;
  vec3 second;
  if (ivec2(image_size) == textureSize(image, 0)) {
    int y = int(image_size.y * tex_coords.y);
    first = texelFetch(image, ivec2(x0, y), 0).rgb;
    second = texelFetch(image, ivec2(x0 + 1, y), 0).rgb;
  } else {
    first = texture(image, vec2((float(x0) + 0.5) / image_size.x, tex_coords.y)).rgb;
    second = texture(image, vec2((float(x0) + 1.5) / image_size.x, tex_coords.y)).rgb;
  }
  vec3 a = to_ycbcr(first);
  vec3 b = to_ycbcr(second);
  colour = vec4(0.5 * (a.y + b.y), a.x, 0.5 * (a.z + b.z), b.x);
}
)glsl";

}  // namespace kd::glsl
