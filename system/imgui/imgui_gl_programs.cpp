#include "system/imgui/imgui_gl_programs.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <string>

#include "core/log/logger.h"

namespace kavo::ui {
namespace {

// Position and texture coordinates as floats, colour as four normalised bytes; the projection maps the
// display rectangle onto clip space with its top at +1 (row 0 of every target is its top row).
constexpr const char* vertex_source = R"(#version 450 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
layout(location = 0) uniform mat4 projection;
out vec2 frag_uv;
out vec4 frag_colour;
void main() {
  frag_uv = uv;
  frag_colour = colour;
  gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";

// Colours are clamped unless a draw list switched on HDR output; alpha always is.
constexpr const char* fragment_source_default = R"(#version 450 core
layout(binding = 0) uniform sampler2D atlas;
layout(location = 1) uniform uint hdrOutput;
in vec2 frag_uv;
in vec4 frag_colour;
layout(location = 0) out vec4 out_colour;
void main() {
  vec4 c = frag_colour * texture(atlas, frag_uv);
  if (hdrOutput == 0u) c.rgb = clamp(c.rgb, 0.0, 1.0);
  c.a = clamp(c.a, 0.0, 1.0);
  out_colour = c;
}
)";

// The compiler's or linker's messages of a shader or program object.
template <class Parameter, class Log>
std::string info_log(GLuint object, Parameter parameter, Log log) {
  GLint length = 0;
  parameter(object, GL_INFO_LOG_LENGTH, &length);
  std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
  log(object, length, nullptr, text.data());
  return text;
}

GLuint compile(GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  kavo::core::log()->error("Error: failed to create GL library: {}", info_log(shader, glGetShaderiv, glGetShaderInfoLog).c_str());
  glDeleteShader(shader);
  return 0;
}

}  // namespace

uint32_t build_ui_program(const char* fragment_source) {
  const GLuint vertex = compile(GL_VERTEX_SHADER, vertex_source);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragment_source != nullptr ? fragment_source : fragment_source_default);
  if (vertex == 0 || fragment == 0) {
    if (vertex != 0) glDeleteShader(vertex);
    if (fragment != 0) glDeleteShader(fragment);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDetachShader(program, vertex);
  glDetachShader(program, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return program;
  kavo::core::log()->error("Error: failed to create GL pipeline state: {}",
                           info_log(program, glGetProgramiv, glGetProgramInfoLog).c_str());
  glDeleteProgram(program);
  return 0;
}

program_manager::program_manager(build_function build, clock_function clock)
    : build_(std::move(build)), clock_(std::move(clock)) {}

program_manager::~program_manager() {
  for (const auto& [descriptor, program] : cache_) glDeleteProgram(program);
}

void program_manager::run_due_retries(double now) {
  auto due = [&](const retry& r) { return r.due <= now; };
  for (const retry& r : retries_) {
    // A retry of an older generation must not clear a descriptor that a later generation requested.
    if (due(r) && r.generation == generation_) requested_.erase(r.descriptor);
  }
  retries_.erase(std::remove_if(retries_.begin(), retries_.end(), due), retries_.end());
}

uint32_t program_manager::request(const framebuffer_descriptor& descriptor) {
  if (descriptor.pixel_format == 0) return 0;
  uint64_t generation = 0;
  build_function build;
  {
    std::lock_guard lock(mutex_);
    run_due_retries(clock_());
    auto cached = cache_.find(descriptor);
    if (cached != cache_.end()) return cached->second;
    if (requested_.contains(descriptor)) return 0;  // being built, or failed less than the delay ago
    requested_[descriptor] = true;
    generation = generation_;
    build = build_;
    ++builds_;
  }
  const uint32_t program = build(descriptor);
  std::lock_guard lock(mutex_);
  if (program == 0) {
    retries_.push_back({descriptor, generation, clock_() + retry_delay});
    return 0;
  }
  if (generation != generation_) {
    // Invalidated while building: the result belongs to a generation that is gone.
    glDeleteProgram(program);
    return 0;
  }
  cache_[descriptor] = program;
  return program;
}

void program_manager::invalidate() {
  std::lock_guard lock(mutex_);
  ++generation_;
  for (const auto& [descriptor, program] : cache_) glDeleteProgram(program);
  cache_.clear();
  requested_.clear();
}

void program_manager::set_asynchronous(bool on) {
  if (!on || asynchronous_logged_) return;
  asynchronous_logged_ = true;
  kavo::core::log()->info("ImGui GL renderer: programs build on the thread that draws; asynchronous builds are not available");
}

void program_manager::set_build(build_function build) {
  std::lock_guard lock(mutex_);
  build_ = std::move(build);
}

uint64_t program_manager::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

uint64_t program_manager::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

}  // namespace kavo::ui
