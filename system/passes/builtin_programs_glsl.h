#pragma once
// GLSL 4.50 of the render system's built-in programs. Bindings are explicit: texture and sampler slot
// s is texture unit s, parameter block i is uniform block binding i (std140, builtin_uniforms.h).
// Every full-screen program shares one vertex stage that negates y, so that with the full-screen quad
// texture coordinate (0, 0) is the viewport's top-left corner and a source is drawn upright.

#include <string>

namespace kavo::system::glsl {

inline constexpr const char* full_screen_vertex = R"glsl(#version 450 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 tex_coords;
void main() {
  tex_coords = uv;
  gl_Position = vec4(position.x, -position.y, 0.0, 1.0);
}
)glsl";

// The three LUT programs share one parameter block (builtin_uniforms.h, lut_params): a colour's
// place on the LUT's entries is p = colour * lattice_scale + lattice_offset per channel, clamped to
// 0..lut_size - 1, so the LUT's input domain costs nothing extra. Entries are read at texel centres:
// sampling at the raw colour would make an identity LUT darken and crush the shadows. LUT textures
// have clamped edges, so a read one entry past the last (with weight 0) stays inside the texture.
#define KAVO_LUT_PARAMS                                                                           \
  "layout(std140, binding = 0) uniform lut_params {\n"                                            \
  "  vec4 lattice_scale;\n"                                                                       \
  "  vec4 lattice_offset;\n"                                                                      \
  "  int lut_size;\n"                                                                             \
  "  int bypass;\n"                                                                               \
  "};\n"

// The block reaches the fragment stage as two flat inputs: scale and entries per axis, offset and
// bypass. The vertex stage reads the block once per vertex; on llvmpipe a fragment stage that reads a
// uniform block pays for each component it reads in every group of pixels, about a tenth of the whole
// copy of the picture for the six components of the mapping.
#define KAVO_LUT_INPUTS                                                                           \
  "layout(location = 0) in vec2 tex_coords;\n"                                                    \
  "layout(location = 1) flat in vec4 scale_and_size;\n"                                           \
  "layout(location = 2) flat in vec4 offset_and_bypass;\n"

// The full-screen quad as every full-screen program draws it, and the parameter block handed on.
inline constexpr const char* lut_vertex = "#version 450 core\n" KAVO_LUT_PARAMS R"glsl(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 tex_coords;
layout(location = 1) flat out vec4 scale_and_size;
layout(location = 2) flat out vec4 offset_and_bypass;
void main() {
  tex_coords = uv;
  scale_and_size = vec4(lattice_scale.xyz, float(lut_size));
  offset_and_bypass = vec4(lattice_offset.xyz, float(bypass));
  gl_Position = vec4(position.x, -position.y, 0.0, 1.0);
}
)glsl";

// One hardware-filtered read.
inline constexpr const char* lut_3d_fragment = "#version 450 core\n" KAVO_LUT_INPUTS R"glsl(
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler3D lut;
layout(location = 0) out vec4 colour;
void main() {
  vec3 c = texture(image, tex_coords).rgb;
  if (offset_and_bypass.w != 0.0) {
    colour = vec4(c, 1.0);
    return;
  }
  float n = scale_and_size.w;
  vec3 p = clamp(c * scale_and_size.xyz + offset_and_bypass.xyz, 0.0, n - 1.0);
  colour = vec4(textureLod(lut, (p + 0.5) / n, 0.0).rgb, 1.0);
}
)glsl";

// A 1D LUT maps each channel through its own curve (a per-channel .cube keeps the picture's colour),
// interpolated between its entries here whatever filter the texture has: nearest reads show a curve as
// bands.
inline constexpr const char* lut_1d_fragment = "#version 450 core\n" KAVO_LUT_INPUTS R"glsl(
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D lut;
layout(location = 0) out vec4 colour;
float entry(int i, int channel) { return texelFetch(lut, ivec2(i, 0), 0)[channel]; }
float curve(float p, int last, int channel) {
  int below = int(p);
  int above = min(below + 1, last);
  return mix(entry(below, channel), entry(above, channel), p - float(below));
}
void main() {
  vec3 c = texture(image, tex_coords).rgb;
  if (offset_and_bypass.w != 0.0) {
    colour = vec4(c, 1.0);
    return;
  }
  int last = int(scale_and_size.w) - 1;
  vec3 p = clamp(c * scale_and_size.xyz + offset_and_bypass.xyz, 0.0, float(last));
  colour = vec4(curve(p.r, last, 0), curve(p.g, last, 1), curve(p.b, last, 2), 1.0);
}
)glsl";

// Tetrahedral interpolation without branches: the cell's fractions sorted (largest, middle, smallest)
// walk from the cell's first corner to its last through the corner one step along the largest
// fraction's axis (a) and the corner one step along the two largest (b):
//   (1 - max) C000 + (max - mid) Ca + (mid - min) Cb + min C111,
// the six tetrahedra of the cell in one expression. Where fractions tie, the corner between them gets
// weight 0, so either choice gives the same colour. Four nearest reads at texel centres: on a
// software rasteriser a divergent branch per tetrahedron runs every branch's reads.
inline constexpr const char* lut_tetra_fragment = "#version 450 core\n" KAVO_LUT_INPUTS R"glsl(
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler3D lut;
layout(location = 0) out vec4 colour;
void main() {
  vec3 c = texture(image, tex_coords).rgb;
  if (offset_and_bypass.w != 0.0) {
    colour = vec4(c, 1.0);
    return;
  }
  float n = scale_and_size.w;
  float texel = 1.0 / n;
  vec3 p = clamp(c * scale_and_size.xyz + offset_and_bypass.xyz, 0.0, n - 1.0);
  vec3 cell = floor(p);
  vec3 f = p - cell;
  float largest = max(max(f.r, f.g), f.b);
  float smallest = min(min(f.r, f.g), f.b);
  float middle = f.r + f.g + f.b - largest - smallest;
  vec3 first = (cell + 0.5) * texel;
  vec3 a = first + texel * vec3(greaterThanEqual(f, vec3(largest)));
  vec3 b = first + texel * vec3(greaterThan(f, vec3(smallest)));
  vec3 result = (1.0 - largest) * textureLod(lut, first, 0.0).rgb + (largest - middle) * textureLod(lut, a, 0.0).rgb +
                (middle - smallest) * textureLod(lut, b, 0.0).rgb + smallest * textureLod(lut, first + texel, 0.0).rgb;
  colour = vec4(result, 1.0);
}
)glsl";

#undef KAVO_LUT_INPUTS
#undef KAVO_LUT_PARAMS

inline constexpr const char* convert_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(std140, binding = 0) uniform convert_params {
  int flip_y;
  int flip_x;
  int flip_rgb;
  int clamp_rgb;
  int scale_to_range;
  vec2 clamp_range;
  vec2 image_aspect_ratio;
  vec2 render_aspect_ratio;
  int rotate_cw;
  int rotate_ccw;
};
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;
void main() {
  vec2 uv = tex_coords;
  if (flip_y != 0) uv.y = 1.0 - uv.y;
  if (flip_x != 0) uv.x = 1.0 - uv.x;
  if (rotate_cw != 0) uv = vec2(uv.y, 1.0 - uv.x);
  if (rotate_ccw != 0) uv = vec2(1.0 - uv.y, uv.x);
  // A zero or negative ratio would divide by zero: the fit applies only to four positive values.
  if (all(greaterThan(vec4(image_aspect_ratio, render_aspect_ratio), vec4(0.0)))) {
    float a = image_aspect_ratio.x / image_aspect_ratio.y;
    float r = render_aspect_ratio.x / render_aspect_ratio.y;
    if (r < a) {
      uv.y = (uv.y - 0.5) / (r / a) + 0.5;
      if (uv.y < 0.0 || uv.y > 1.0) {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
        return;
      }
    } else if (r > a) {
      uv.x = (uv.x - 0.5) / (a / r) + 0.5;
      if (uv.x < 0.0 || uv.x > 1.0) {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
        return;
      }
    }
  }
  vec4 c = texture(image, uv);
  if (flip_rgb != 0) c.rgb = c.bgr;
  if (clamp_rgb != 0) c.rgb = clamp(c.rgb, 0.0, 1.0);
  if (scale_to_range != 0) c.rgb = c.rgb * (clamp_range.y - clamp_range.x) + clamp_range.x;
  colour = c;
}
)glsl";

inline constexpr const char* downsample_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(std140, binding = 0) uniform downsample_params { vec2 inv_resolution; int filter_type; };
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;
const float PI = 3.1415927;

float sinc(float x) { return x == 0.0 ? 1.0 : sin(PI * x) / (PI * x); }
float bicubic_weight(float d) {
  d = abs(d);
  if (d > 2.0) return 0.0;
  if (d > 1.0) return -d * d * d + 5.0 * d * d - 8.0 * d + 4.0;
  return d * d * d - 2.0 * d * d + 1.0;
}
float lanczos3_weight(float d) {
  if (d == 0.0) return 1.0;
  return d * d < 9.0 ? sinc(d) * sinc(d / 3.0) : 0.0;
}
float blackman_sinc_weight(float d) {
  if (d == 0.0) return 1.0;
  return d * d < 16.0 ? sinc(d) * (0.42 + 0.5 * cos(2.0 * PI * d / 4.0) + 0.08 * cos(4.0 * PI * d / 4.0)) : 0.0;
}
float weight(int kind, float d) {
  if (kind == 2) return bicubic_weight(d);
  if (kind == 3) return lanczos3_weight(d);
  return blackman_sinc_weight(d);
}

vec3 kernel(int kind, int first, int last) {
  vec2 t = inv_resolution;
  vec2 uv = tex_coords;
  vec2 base = uv - (fract(uv / t) - 0.5) * t;
  vec2 f = (uv - base) / t;
  vec3 sum = vec3(0.0);
  float weights = 0.0;
  for (int y = first; y <= last; ++y) {
    float wy = weight(kind, float(y) - f.y);
    for (int x = first; x <= last; ++x) {
      float w = weight(kind, float(x) - f.x) * wy;
      sum += w * texture(image, base + vec2(x, y) * t).rgb;
      weights += w;
    }
  }
  return sum / weights;
}

vec3 nonlinear() {
  vec2 t = inv_resolution;
  vec2 uv = tex_coords;
  vec3 c = pow(texture(image, uv).rgb, vec3(2.2));
  vec3 edges = texture(image, uv + vec2(1.5, 0.0) * t).rgb + texture(image, uv - vec2(1.5, 0.0) * t).rgb +
               texture(image, uv + vec2(0.0, 1.5) * t).rgb + texture(image, uv - vec2(0.0, 1.5) * t).rgb;
  vec3 corners = texture(image, uv + vec2(1.5, 1.5) * t).rgb + texture(image, uv + vec2(-1.5, 1.5) * t).rgb +
                 texture(image, uv + vec2(1.5, -1.5) * t).rgb + texture(image, uv + vec2(-1.5, -1.5) * t).rgb;
  vec3 blur = (4.0 * c + 2.0 * edges + corners) / 16.0;
  vec3 h = c - pow(blur, vec3(2.2));
  h = 20.0 * h * h * h;
  float l = abs(dot(h, vec3(0.2126, 0.7152, 0.0722)));
  if (l > 0.0) h = h * (1.0 - exp(-0.5 * l)) / l;
  // A dark texel beside bright ones can be pushed below zero, where pow() has no value.
  return pow(max(c + h, vec3(0.0)), vec3(0.45454547));
}

void main() {
  vec3 result;
  if (filter_type == 0) {
    ivec2 size = textureSize(image, 0);
    result = texelFetch(image, clamp(ivec2(floor(tex_coords * vec2(size))), ivec2(0), size - 1), 0).rgb;
  } else if (filter_type == 2) {
    result = kernel(2, -2, 2);
  } else if (filter_type == 3) {
    result = kernel(3, -3, 2);
  } else if (filter_type == 4) {
    result = kernel(4, -4, 4);
  } else if (filter_type == 5) {
    result = nonlinear();
  } else {
    result = texture(image, tex_coords).rgb;
  }
  colour = vec4(result, 1.0);
}
)glsl";

// One axis of the two-pass Lanczos; AXIS 0 filters along x, 1 along y (axis_fragment).
inline constexpr const char* lanczos_body = R"glsl(
layout(binding = 0) uniform sampler2D image;
layout(std140, binding = 0) uniform lanczos_params { vec2 u_size; vec2 u_ratio; };
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;
const float PI = 3.14159;
float lanczos(float x, float a) {
  if (x == 0.0) return 1.0;
  if (abs(x) >= a) return 0.0;
  return a * sin(PI * x) * sin(PI * x / a) / (PI * x * PI * x);
}
void main() {
  float size = u_size[AXIS];
  float ratio = u_ratio[AXIS];
  float p = tex_coords[AXIS] * size;
  int r = int(ceil(3.0 * ratio));
  vec3 sum = vec3(0.0);
  float weights = 0.0;
  for (int dx = -r; dx <= r; ++dx) {
    float s = p + float(dx);
    if (s < 0.0 || s >= size) continue;
    float w = lanczos(float(dx) / ratio, float(r));
    vec2 at = tex_coords;
    at[AXIS] = s / size;
    sum += w * texture(image, at).rgb;
    weights += w;
  }
  colour = vec4(sum / weights, 1.0);
}
)glsl";

inline constexpr const char* gaussian_body = R"glsl(
layout(binding = 0) uniform sampler2D image;
layout(std140, binding = 0) uniform gaussian_params { vec2 u_size; int u_radius; float u_sigma; };
layout(location = 0) in vec2 tex_coords;
layout(location = 0) out vec4 colour;
float g(float x) { return exp(-x * x / (2.0 * u_sigma * u_sigma)); }
void main() {
  vec2 texel_step = vec2(0.0);
  texel_step[AXIS] = 1.0 / u_size[AXIS];
  vec3 sum = g(0.0) * texture(image, tex_coords).rgb;
  float weights = g(0.0);
  for (int i = 1; i <= u_radius; ++i) {
    float w = g(float(i));
    sum += w * (texture(image, tex_coords + float(i) * texel_step).rgb + texture(image, tex_coords - float(i) * texel_step).rgb);
    weights += 2.0 * w;
  }
  colour = vec4(sum / max(weights, 0.000001), 1.0);
}
)glsl";

// The horizontal (axis 0) and vertical (axis 1) programs of a body that filters along AXIS.
inline const char* axis_fragment(const char* body, int axis) {
  static const std::string texts[2][2] = {
      {std::string("#version 450 core\n#define AXIS 0\n") + lanczos_body,
       std::string("#version 450 core\n#define AXIS 1\n") + lanczos_body},
      {std::string("#version 450 core\n#define AXIS 0\n") + gaussian_body,
       std::string("#version 450 core\n#define AXIS 1\n") + gaussian_body},
  };
  return texts[body == lanczos_body ? 0 : 1][axis != 0 ? 1 : 0].c_str();
}

// Positions in pass pixels; the matrix maps them to clip space and y is negated, so pixel row 0 is
// the top row as everywhere else.
inline constexpr const char* geometry_vertex = R"glsl(#version 450 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
layout(std140, binding = 0) uniform geometry_params { mat4 mvp; };
layout(location = 0) out vec2 tex_coords;
layout(location = 1) out vec4 vertex_color;
void main() {
  vec4 p = mvp * vec4(position, 0.0, 1.0);
  gl_Position = vec4(p.x, -p.y, p.z, p.w);
  tex_coords = uv;
  vertex_color = color;
}
)glsl";

inline constexpr const char* geometry_fragment = R"glsl(#version 450 core
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 tex_coords;
layout(location = 1) in vec4 vertex_color;
layout(location = 0) out vec4 colour;
void main() { colour = vertex_color * texture(image, tex_coords); }
)glsl";

}  // namespace kavo::system::glsl
