#include "system/imgui/imgui_gl_programs.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/log/logger.h"
#include "system/gpu/resource_id.h"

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

// The atlas is white: only its alpha (the coverage) counts, and colour x coverage stays inside [0, 1].
constexpr const char* fragment_source_atlas = R"(#version 450 core
layout(binding = 0) uniform sampler2D atlas;
in vec2 frag_uv;
in vec4 frag_colour;
layout(location = 0) out vec4 out_colour;
void main() {
  float a = frag_colour.a * texture(atlas, frag_uv).a;
  out_colour = vec4(frag_colour.rgb * a, a);
}
)";

// Any other texture: colours are clamped unless a draw list switched on HDR output and the target keeps
// values above 1 (the constant comes before this text, per target); alpha always is. The clamp comes
// before the premultiplication, so a value above 1 on a normalised target blends as 1 does.
constexpr const char* fragment_source_image = R"(
layout(binding = 0) uniform sampler2D image;
layout(location = 1) uniform uint hdrOutput;
in vec2 frag_uv;
in vec4 frag_colour;
layout(location = 0) out vec4 out_colour;
void main() {
  vec4 c = frag_colour * texture(image, frag_uv);
  if (hdrOutput == 0u || !target_keeps_values_above_one) c.rgb = clamp(c.rgb, 0.0, 1.0);
  c.a = clamp(c.a, 0.0, 1.0);
  out_colour = vec4(c.rgb * c.a, c.a);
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

GLuint compile(GLenum stage, std::initializer_list<const char*> sources) {
  const std::vector<const char*> parts(sources);
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, static_cast<GLsizei>(parts.size()), parts.data(), nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  kavo::core::log()->error("Error: failed to create GL library: {}", info_log(shader, glGetShaderiv, glGetShaderInfoLog).c_str());
  glDeleteShader(shader);
  return 0;
}

GLuint link(GLuint vertex, GLuint fragment) {
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDetachShader(program, vertex);
  glDetachShader(program, fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return program;
  kavo::core::log()->error("Error: failed to create GL pipeline state: {}",
                           info_log(program, glGetProgramiv, glGetProgramInfoLog).c_str());
  glDeleteProgram(program);
  return 0;
}

}  // namespace

bool target_keeps_values_above_one(uint32_t pixel_format) {
  using kavo::system::texture;
  switch (pixel_format) {
    case texture::R16F:
    case texture::R32F:
    case texture::RG16F:
    case texture::RG11B10F:
    case texture::RG32F:
    case texture::RGBA16F:
    case texture::RGBA32F:
      return true;
    default:
      return false;
  }
}

ui_programs build_ui_programs(const framebuffer_descriptor& target, const char* image_fragment_source) {
  const char* image_constant = target_keeps_values_above_one(target.pixel_format)
                                   ? "#version 450 core\nconst bool target_keeps_values_above_one = true;\n"
                                   : "#version 450 core\nconst bool target_keeps_values_above_one = false;\n";
  const GLuint vertex = compile(GL_VERTEX_SHADER, {vertex_source});
  const GLuint atlas_fragment = compile(GL_FRAGMENT_SHADER, {fragment_source_atlas});
  const GLuint image_fragment = image_fragment_source != nullptr
                                    ? compile(GL_FRAGMENT_SHADER, {image_fragment_source})
                                    : compile(GL_FRAGMENT_SHADER, {image_constant, fragment_source_image});
  ui_programs programs;
  if (vertex != 0 && atlas_fragment != 0 && image_fragment != 0) {
    programs.atlas = link(vertex, atlas_fragment);
    if (programs.atlas != 0) programs.image = link(vertex, image_fragment);
  }
  for (const GLuint shader : {vertex, atlas_fragment, image_fragment}) {
    if (shader != 0) glDeleteShader(shader);
  }
  if (!programs) {
    delete_ui_programs(programs);
    return {};
  }
  return programs;
}

void delete_ui_programs(const ui_programs& programs) {
  if (programs.atlas != 0) glDeleteProgram(programs.atlas);
  if (programs.image != 0) glDeleteProgram(programs.image);
}

program_manager::program_manager(build_function build, clock_function clock)
    : build_(std::move(build)), clock_(std::move(clock)) {}

program_manager::~program_manager() {
  for (const auto& [descriptor, programs] : cache_) delete_ui_programs(programs);
}

void program_manager::run_due_retries(double now) {
  auto due = [&](const retry& r) { return r.due <= now; };
  for (const retry& r : retries_) {
    // A retry of an older generation must not clear a descriptor that a later generation requested.
    if (due(r) && r.generation == generation_) requested_.erase(r.descriptor);
  }
  retries_.erase(std::remove_if(retries_.begin(), retries_.end(), due), retries_.end());
}

ui_programs program_manager::request(const framebuffer_descriptor& descriptor) {
  if (descriptor.pixel_format == 0) return {};
  uint64_t generation = 0;
  build_function build;
  {
    std::lock_guard lock(mutex_);
    run_due_retries(clock_());
    auto cached = cache_.find(descriptor);
    if (cached != cache_.end()) return cached->second;
    if (requested_.contains(descriptor)) return {};  // being built, or failed less than the delay ago
    requested_[descriptor] = true;
    generation = generation_;
    build = build_;
    ++builds_;
  }
  const ui_programs programs = build(descriptor);
  std::lock_guard lock(mutex_);
  if (!programs) {
    delete_ui_programs(programs);  // a build hook may hand back one of the two
    retries_.push_back({descriptor, generation, clock_() + retry_delay});
    return {};
  }
  if (generation != generation_) {
    // Invalidated while building: the result belongs to a generation that is gone.
    delete_ui_programs(programs);
    return {};
  }
  cache_[descriptor] = programs;
  return programs;
}

void program_manager::invalidate() {
  std::lock_guard lock(mutex_);
  ++generation_;
  for (const auto& [descriptor, programs] : cache_) delete_ui_programs(programs);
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
