#pragma once
// The display processing's two fragment stages, on the system's full-screen vertex stage (texture
// coordinate (0, 0) is the top-left texel). Their blocks `fs_params` are image_pass_params and
// display_pass_params (frame_display_params.h).
//
// Each stage is built per set of the steps a frame needs, chosen by defines (frame_display_programs.h):
// a step left out costs nothing, where a step skipped by a uniform test still costs its full price on a
// software rasteriser, which runs both sides of every branch. The uniforms that name the steps stay in
// the blocks for the steps' own tests (blanking up to 0.01 is none).
//
// Both passes draw one fragment per texel of their input (the targets have the frame's size), so each
// fetches the texel under its fragment as it is: a filtered lookup at the texel's centre gives the same
// value, but a software rasteriser pays for four texels converted and blended per fragment.
namespace kd::glsl {

// Blanking, gamma and gain, the view modes, the user's 3D LUT and the mask, per frame texel.
inline constexpr const char* frame_display_image_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D frame;
layout(binding = 1) uniform sampler3D lut;
layout(std140, binding = 0) uniform fs_params {
  vec2 image_size;
  vec2 mask_a;
  vec2 mask_b;
  float gamma;
  float gain;
  float output_blanking;
  float mask_opacity;
  int use_lut;
  int mode;
  int use_mask;
  vec4 lut_domain_min;
  vec4 lut_domain_scale;
};
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;

// The colour placed on the LUT's input domain (0..1 from the first entry to the last, clamped to it),
// then read at texel centres: sampling at the raw colour would darken an identity LUT and crush the
// shadows. A 0..1 domain leaves the colour as it is.
vec3 lut_lookup(vec3 c) {
  vec3 n = vec3(textureSize(lut, 0));
  vec3 u = (c - lut_domain_min.rgb) * lut_domain_scale.rgb;
  return texture(lut, clamp(u, 0.0, 1.0) * (n - 1.0) / n + 0.5 / n).rgb;
}

void main() {
#if KD_BLANKING
  if (output_blanking > 0.01) {
    float active_height = image_size.x / output_blanking;
    float top = (image_size.y - active_height) * 0.5;
    float y = image_size.y * tex_coords.y;
    if (y < top || y > active_height + top) {
      colour = vec4(0.0, 0.0, 0.0, 1.0);
      return;
    }
  }
#endif
  // Every frame texture holds the blue sample in its first channel.
  ivec2 size = textureSize(frame, 0);
  vec3 c = texelFetch(frame, min(ivec2(tex_coords * vec2(size)), size - 1), 0).bgr;
#if KD_GRADE
  // Values below 0 travel through the chain: the power keeps their sign.
  c = sign(c) * pow(abs(c), vec3(1.0 / gamma)) * gain;
#endif
#if KD_MODE == 4
  c = vec3(dot(c, vec3(0.2126, 0.7152, 0.0722)));
#elif KD_MODE == 3
  c = vec3(c.b);
#elif KD_MODE == 2
  c = vec3(c.g);
#elif KD_MODE == 1
  c = vec3(c.r);
#elif KD_LUT
  c = lut_lookup(c);
#endif
#if KD_MASK
  vec2 low = min(mask_a, mask_b);
  vec2 high = max(mask_a, mask_b);
  if (any(lessThan(tex_coords, low)) || any(greaterThan(tex_coords, high))) c *= 1.0 - mask_opacity;
#endif
  colour = vec4(c, 1.0);
}
)glsl";

// The display's ICC transform as a 3D LUT, or the PQ preview mapped into the display's headroom.
inline constexpr const char* frame_display_output_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler3D icc_lut;
layout(std140, binding = 0) uniform fs_params {
  int use_icc;
  int preview_pq;
  int preview_primaries;
  float headroom;
};
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;

vec3 icc_lookup(vec3 c) {
  vec3 n = vec3(textureSize(icc_lut, 0));
  return texture(icc_lut, clamp(c, 0.0, 1.0) * (n - 1.0) / n + 0.5 / n).rgb;
}

// SMPTE ST 2084, scaled so that 203 cd/m2 (the reference white) is 1.0.
vec3 pq_to_linear(vec3 s) {
  const float m1 = 2610.0 / 16384.0;
  const float m2 = 78.84375;
  const float c1 = 0.8359375;
  const float c2 = 18.8515625;
  const float c3 = 18.6875;
  vec3 e = pow(clamp(s, 0.0, 1.0), vec3(1.0 / m2));
  vec3 l = pow(max(e - c1, 0.0) / (c2 - c3 * e), vec3(1.0 / m1));
  return l * (10000.0 / 203.0);
}

vec3 to_bt709(vec3 c) {
  if (preview_primaries == 0) {
    return mat3(1.660491, -0.124550, -0.018151, -0.587641, 1.132900, -0.100579, -0.072850, -0.008349, 1.118730) * c;
  }
  if (preview_primaries == 1) {
    return mat3(1.224940, -0.042057, -0.019638, -0.224940, 1.042057, -0.078636, 0.0, 0.0, 1.098274) * c;
  }
  return c;
}

vec3 srgb_encode(vec3 x) {
  vec3 a = abs(x);
  vec3 encoded = mix(12.92 * a, 1.055 * pow(a, vec3(1.0 / 2.4)) - 0.055, greaterThan(a, vec3(0.0031308)));
  return sign(x) * encoded;
}

vec3 pq_preview(vec3 s) {
  vec3 c = to_bt709(pq_to_linear(s));
  float y = max(dot(c, vec3(0.2126, 0.7152, 0.0722)), 0.0);
  float knee = max(headroom - 0.75, 0.25);
  float mapped = y <= 0.75 ? y : 0.75 + knee * (1.0 - exp((0.75 - y) / knee));
  c *= mapped / max(y, 0.000001);
  if (headroom > 1.0) {
    c *= min(1.0, headroom / max(max(c.r, c.g), max(c.b, 0.000001)));
  } else {
    // Out-of-gamut colours move toward the grey of their luminance until they fit the display.
    vec3 d = c - mapped;
    float f = 1.0;
    for (int i = 0; i < 3; ++i) {
      if (d[i] < 0.0) f = min(f, mapped / -d[i]);
      if (d[i] > 0.0) f = min(f, (headroom - mapped) / d[i]);
    }
    c = max(mapped + d * clamp(f, 0.0, 1.0), 0.0);
  }
  return srgb_encode(c);
}

void main() {
  ivec2 size = textureSize(image, 0);
  vec3 c = texelFetch(image, min(ivec2(tex_coords * vec2(size)), size - 1), 0).rgb;
#if KD_OUTPUT == 2
  c = pq_preview(c);
#elif KD_OUTPUT == 1
  c = icc_lookup(c);
#endif
  colour = vec4(c, 1.0);
}
)glsl";

}  // namespace kd::glsl
