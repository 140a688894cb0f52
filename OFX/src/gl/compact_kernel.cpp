/*
 * Builds the compute program that packs a texture into 10-bit words. build_compact_kernel compiles
 * the shader, links it and hands the program to the caller, who then owns it. A failed compile or
 * link returns 0 after deleting what was made, with the driver's log as the error text.
 */
#include "OFX/src/gl/compact_kernel.h"

#include <vector>

#include "OFX/src/gl/gl_test_switches.h"

namespace {

// A dispatch covers whole groups of 64, so the range test drops the surplus: a width of 1000 takes
// 16 groups, and x 1000 to 1023 write nothing. From 1920 to 960 columns, x 5 reads trunc(9600 /
// 960) = 10.
constexpr const char* compact_kernel_source = R"(#version 450 core
layout(local_size_x = 64, local_size_y = 1) in;
layout(binding = 0) uniform sampler2D frame;
layout(std430, binding = 0) writeonly buffer packed_words { uint words[]; };
layout(location = 0) uniform uvec4 sizes;  // small width, small height, big width, big height

uint channel(float value) {
  float clamped = isnan(value) ? 0.0 : clamp(value, 0.0, 1.0);
  return uint(0.5 + clamped * 1023.0);
}

void main() {
  uvec2 at = gl_GlobalInvocationID.xy;
  if (at.x >= sizes.x || at.y >= sizes.y) return;
  uint column = uint(float(at.x * sizes.z) / float(sizes.x));
  uint row = sizes.w - uint(float(at.y * sizes.w) / float(sizes.y)) - 1u;
  vec4 pixel = texelFetch(frame, ivec2(column, row), 0);
  words[at.y * sizes.x + at.x] = (3u << 30) + (channel(pixel.r) << 20) + (channel(pixel.g) << 10) + channel(pixel.b);
}
)";

// A source the compiler refuses, for the test bundle's broken-kernel switch.
constexpr const char* refused_source = "#version 450 core\nlayout(local_size_x = 64) in;\nvoid main() { broken }\n";

// Shaders and programs have separate log calls, and `program` must match the kind of object.
std::string gl_info_log(GLuint object, bool program) {
  GLint length = 0;
  if (program)
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0) return "no log";
  // The spare zero byte keeps the text terminated whatever the driver writes.
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  if (program)
    glGetProgramInfoLog(object, length, nullptr, text.data());
  else
    glGetShaderInfoLog(object, length, nullptr, text.data());
  std::string out(text.data());
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

GLuint build_compact_kernel(std::string& error) {
  const char* source = gl_faults().broken_compact_kernel.load() ? refused_source : compact_kernel_source;
  const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
  if (shader == 0) {
    error = "no compute shader object";
    return 0;
  }
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    error = gl_info_log(shader, false);
    glDeleteShader(shader);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  // A shader still attached would outlive glDeleteShader until the program goes; detached, it is
  // freed at once. The linked program does not need it.
  glDetachShader(program, shader);
  glDeleteShader(shader);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    error = gl_info_log(program, true);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}
