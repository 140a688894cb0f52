/*
 * Turns a pass's key into a linked program with at most one link per key between releases. A
 * lookup goes first through the finished pipelines, then through the keys that failed, and only
 * then reaches the linker, whose result lands in one of the two sets. Both sets and the link
 * counter sit in one file-wide object. Shader stages must be compiled beforehand, since nothing
 * here compiles.
 */
#include "system/backends/gl_pipeline_cache.h"

#include <epoxy/gl.h>

#include <unordered_map>
#include <unordered_set>

#include "core/log/logger.h"
#include "system/backends/gl_program_cache.h"
#include "system/shaders/shader_desc.h"

namespace kavo::system {
namespace {

struct gl_pipeline_cache {
  gl_pipeline_cache() {
    m_pipelines.max_load_factor(1.0f);
    failed.max_load_factor(1.0f);
  }
  std::unordered_map<PipelineKey, gl_pipeline_info, PipelineKeyHash> m_pipelines;
  std::unordered_set<PipelineKey, PipelineKeyHash> failed;
  uint32_t builds = 0;
};

gl_pipeline_cache g_pipelines;

// The reported length counts the closing NUL, so 1 means an empty log. For "bad\n" the length is
// 5, the buffer is cut at the NUL to 4 characters, and trimming leaves "bad".
fbstring program_info_log(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return {};
  fbstring text(static_cast<size_t>(length), '\0');
  glGetProgramInfoLog(program, length, nullptr, text.data());
  text.resize(std::char_traits<char>::length(text.c_str()));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Null with `error` set when the program does not link.
GLuint link_program(const shader_data& shader, fbstring& error) {
  // A shader lacking a stage is turned away before any GL object exists, so this exit has nothing
  // to delete.
  if (shader.vertex_function == nullptr || shader.fragment_function == nullptr ||
      shader.vertex_function->library == nullptr || shader.fragment_function->library == nullptr) {
    error = "unknown error";
    return 0;
  }
  const GLuint program = glCreateProgram();
  if (program == 0) {
    error = "unknown error";
    return 0;
  }
  const GLuint vertex = shader.vertex_function->library->shader;
  const GLuint fragment = shader.fragment_function->library->shader;
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // Detached, so that the shader objects go when their libraries do, whatever the program's life.
  glDetachShader(program, vertex);
  glDetachShader(program, fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    error = program_info_log(program);
    // A log that was empty or only blanks still gives the caller a text to print.
    if (error.empty()) error = "unknown error";
    glDeleteProgram(program);
    return 0;
  }
  if (!shader.name.empty()) glObjectLabel(GL_PROGRAM, program, -1, shader.name.c_str());
  return program;
}

}  // namespace

const gl_pipeline_info* find_or_build_pipeline(const PipelineKey& key, const shader_data& shader, const char* pass_name) {
  auto found = g_pipelines.m_pipelines.find(key);
  if (found != g_pipelines.m_pipelines.end()) return &found->second;
  // The same compiled stages link the same way every time: a failure once is a failure for good.
  if (g_pipelines.failed.count(key) != 0) return nullptr;
  // Counted before the link, so failures count too: three new keys of which one fails give 3
  // builds and 2 pipelines.
  ++g_pipelines.builds;
  fbstring error;
  const GLuint program = link_program(shader, error);
  if (program == 0) {
    kavo::core::log()->error("render_pass_backend: pipeline creation failed, pass='{}' shd={}: {}",
                             pass_name != nullptr ? pass_name : "", key.shader, error);
    g_pipelines.failed.insert(key);
    return nullptr;
  }
  auto inserted = g_pipelines.m_pipelines.emplace(key, gl_pipeline_info{program, key.bits});
  // Map nodes stay where they are when the table grows, so the pointer holds until
  // release_pipelines_backend clears the map.
  return &inserted.first->second;
}

// The build counter is left alone here, so it keeps rising across releases while the pipeline
// count returns to 0.
void release_pipelines_backend() {
  for (auto& [key, info] : g_pipelines.m_pipelines) {
    if (info.program != 0) glDeleteProgram(info.program);
  }
  g_pipelines.m_pipelines.clear();
  g_pipelines.failed.clear();
}

gl_pipeline_cache_stats gl_pipeline_cache_statistics() {
  return {static_cast<uint32_t>(g_pipelines.m_pipelines.size()), g_pipelines.builds};
}

}  // namespace kavo::system
