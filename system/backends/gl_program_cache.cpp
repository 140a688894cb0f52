/*
 * Shares compiled stages, entry functions and linked compute programs between all who ask for the
 * same content. Keys build on each other: the library key is part of the function key, which is
 * part of the pipeline key, so lookups run in that order. Each map entry owns one reference and
 * each successful lookup gives the caller another, so an object outlives whichever side lets go
 * first. One mutex guards the maps, the depth-stencil states and the counters, while reference
 * counts are atomic and need no lock. The maps keep their entries until system_release_backend.
 */
#include "system/backends/gl_program_cache.h"

#include <epoxy/gl.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "core/log/logger.h"
#include "core/threads/main_thread.h"
#include "system/backends/gl_thread_context.h"
#include "system/shaders/cache_key_writer.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {
namespace {

struct gl_backend_cache {
  gl_backend_cache() {
    libraries.max_load_factor(1.0f);
    functions.max_load_factor(1.0f);
    compute_pipelines.max_load_factor(1.0f);
  }
  std::mutex mutex;
  std::unordered_map<fbstring, gl_library*> libraries;
  std::unordered_map<fbstring, gl_function*> functions;
  std::unordered_map<fbstring, gl_compute_pipeline*> compute_pipelines;
  std::array<gl_depth_stencil_state*, 4> depth_stencil{};  // depth + 2 * stencil
  gl_program_cache_stats stats;
};

// Destroyed at exit without touching GL: by then no context may be current.
gl_backend_cache g_gl_cache;

// GL object names mean something only within the share group that made them, so this number goes
// into the library keys and through them into the function and pipeline keys. 0 stands for a
// thread without a context.
uint64_t current_share_group() {
  const gl_context* context = gl_current_context();
  return context != nullptr ? context->share_group : 0;
}

// GL objects of the share group may be deleted from any thread that has a context of it; a thread
// without one hands the deletion to the main thread.
void delete_gl_object(std::function<void()> deletion, const char* where) {
  if (gl_current_context() != nullptr) {
    deletion();
    return;
  }
  // Handing the work over would only bring it back to this same thread, so the deletion is dropped
  // and logged.
  if (kavo::core::utils::is_main_thread()) {
    kavo::core::log()->error("{}: no GL context on the main thread", where);
    return;
  }
  if (task_manager::ptr != nullptr && task_manager::ptr->is_running()) {
    task_manager::ptr->enqueue_main_thread(where, std::move(deletion));
  } else {
    kavo::core::utils::run_in_main_thread(std::move(deletion));
  }
}

// GL's length includes the closing NUL, so a length of 1 is an empty log. The text is cut at the
// first NUL and then loses trailing newlines and spaces.
fbstring shader_info_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  if (length <= 1) return {};
  fbstring text(static_cast<size_t>(length), '\0');
  glGetShaderInfoLog(shader, length, nullptr, text.data());
  text.resize(std::strlen(text.c_str()));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// GLSL source has the single entry point main, so any other name, or null, counts as not found.
bool only_main_entry(const char* entry) { return entry != nullptr && std::strcmp(entry, "main") == 0; }

}  // namespace

void gl_retain(gl_library* library) {
  // Relaxed is enough because the object is already kept alive by a reference, or by the map under
  // its mutex, while the count rises.
  if (library != nullptr) library->refs.fetch_add(1, std::memory_order_relaxed);
}

void gl_release(gl_library* library) {
  // fetch_sub gives the count before the drop: with two references the first release sees 2 and
  // returns, the second sees 1 and deletes. The acquire-release order makes every other thread's
  // earlier use of the object complete before that delete.
  if (library == nullptr || library->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Copied out first, because the object is gone by the time the deletion runs, possibly later and
  // on the main thread.
  const GLuint shader = library->shader;
  delete library;
  if (shader != 0) delete_gl_object([shader] { glDeleteShader(shader); }, "gl_program_cache::release_library");
}

void gl_retain(gl_function* function) {
  if (function != nullptr) function->refs.fetch_add(1, std::memory_order_relaxed);
}

void gl_release(gl_function* function) {
  if (function == nullptr || function->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Gives back the reference taken when the function was made, which may be the library's last and
  // then deletes the shader too.
  gl_release(function->library);
  delete function;
}

void gl_retain(gl_compute_pipeline* pipeline) {
  if (pipeline != nullptr) pipeline->refs.fetch_add(1, std::memory_order_relaxed);
}

void gl_release(gl_compute_pipeline* pipeline) {
  if (pipeline == nullptr || pipeline->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Neither function nor library is released here, since a linked program does not depend on the
  // shader it was made from.
  const GLuint program = pipeline->program;
  delete pipeline;
  if (program != 0) {
    delete_gl_object([program] { glDeleteProgram(program); }, "gl_program_cache::release_compute_pipeline");
  }
}

// Puts one #define line per pair straight after the #version line, or at the very start when there
// is none. For "#version 430\nvoid main..." the newline is at 12, so the macros go in at 13.
// Without pairs the source comes back unchanged, and a null source counts as an empty text.
fbstring gl_source_with_defines(const char* source, const gl_compile_options* options) {
  const std::string_view text = source != nullptr ? source : "";
  fbstring macros;
  if (options != nullptr && options->defines != nullptr) {
    // Steps over pairs and ignores an unpaired last string: with A, 1, B and a count of 3, i = 0
    // gives "#define A 1", and i = 2 stops the loop because 3 < 3 is false.
    for (int i = 0; i + 1 < options->define_count; i += 2) {
      macros += "#define ";
      macros += options->defines[i] != nullptr ? options->defines[i] : "";
      macros += ' ';
      // A null value defines the macro as empty.
      macros += options->defines[i + 1] != nullptr ? options->defines[i + 1] : "";
      macros += '\n';
    }
  }
  if (macros.empty()) return fbstring(text);
  // GLSL allows nothing but comments and blanks before #version.
  size_t insert_at = 0;
  const size_t version = text.find("#version");
  if (version != std::string_view::npos) {
    const size_t line_end = text.find('\n', version);
    insert_at = line_end == std::string_view::npos ? text.size() : line_end + 1;
  }
  fbstring result(text.substr(0, insert_at));
  // Needed when the source ends right after #version without a newline; the first #define would
  // otherwise run on in the same line.
  if (!result.empty() && result.back() != '\n') result += '\n';
  result += macros;
  result += text.substr(insert_at);
  return result;
}

// Compiles without looking at the cache. On failure the shader object is deleted and null
// returned, so a library that comes back holds a compiled shader.
gl_library* gl_compile_library(uint32_t stage, const char* source, const gl_compile_options* options) {
  if (source == nullptr || !gl_require_context("gl_program_cache::gl_compile_library")) return nullptr;
  auto log = kavo::core::log();
  const GLuint shader = glCreateShader(stage);
  if (shader == 0) {
    log->error("gl_program_cache::gl_compile_library: glCreateShader({:#x}) failed", stage);
    return nullptr;
  }
  const fbstring text = gl_source_with_defines(source, options);
  const GLchar* pointer = text.c_str();
  const GLint length = static_cast<GLint>(text.size());
  glShaderSource(shader, 1, &pointer, &length);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  // Fetched whatever the outcome, since a successful compile can leave warnings, and before the
  // failure path deletes the shader that holds the log.
  const fbstring messages = shader_info_log(shader);
  if (compiled != GL_TRUE) {
    log->error("{}", messages.empty() ? fbstring("GLSL compilation failed without a message") : messages);
    glDeleteShader(shader);
    return nullptr;
  }
  if (!messages.empty()) log->warn("{}", messages);
  auto* library = new gl_library;
  library->shader = shader;
  library->stage = stage;
  return library;
}

// Returns null for every input. Reached through the cache, each request therefore counts as a miss
// and logs again.
gl_library* gl_library_from_bytecode(const void*, size_t size) {
  kavo::core::log()->error("gl_program_cache::gl_library_from_bytecode: compiled libraries are not supported ({} bytes)",
                           size);
  return nullptr;
}

// Everything that can change the compiled result goes in: share group, stage, source and defines.
// A null source is accepted here and only refused later by the compile.
fbstring make_gl_library_key_source(uint32_t stage, const char* source, const char* const* defines, int define_count) {
  fbstring key;
  key.reserve(64 + (source != nullptr ? std::strlen(source) : 0));
  append_key_string(key, "gl_lib_src");
  append_key_value<uint32_t>(key, 1);
  append_key_value<uint64_t>(key, current_share_group());
  // A GL shader object belongs to one stage, so one source used by two stages is two libraries.
  append_key_value<uint32_t>(key, stage);
  append_key_string(key, source);
  append_key_value<uint32_t>(key, static_cast<uint32_t>(define_count > 0 ? define_count : 0));
  // All strings count, even an unpaired last one that produces no macro, so A, 1 and A, 1, B get
  // separate libraries from the same final text.
  for (int i = 0; i < define_count; ++i) append_key_string(key, defines != nullptr ? defines[i] : nullptr);
  return key;
}

// Carries no stage and no defines, unlike the source key.
fbstring make_gl_library_key_bytecode(const void* bytes, size_t size) {
  fbstring key;
  append_key_string(key, "gl_lib_bc");
  append_key_value<uint32_t>(key, 1);
  append_key_value<uint64_t>(key, current_share_group());
  append_key_bytes(key, bytes, size);
  return key;
}

// With the library's key inside, the same entry name in two libraries gives two functions, and
// share group and stage need not be repeated.
fbstring make_gl_function_key(const fbstring& library_key, const char* entry) {
  fbstring key;
  key.reserve(library_key.size() + 32);
  append_key_string(key, "gl_func");
  key += library_key;
  append_key_string(key, entry);
  return key;
}

namespace {

// Looks `key` up; on a miss makes the object under the mutex and keeps it (a failure is not
// remembered). The caller gets one reference.
template <class Object, class Make>
Object* cached_lookup(std::unordered_map<fbstring, Object*>& map, const fbstring& key, uint32_t& hits,
                      uint32_t& misses, Make&& make) {
  // Held while the object is made, so two threads asking for one key compile it once: the second
  // waits and then hits. Requests for other keys wait as well. The mutex is not recursive, so
  // `make` must not call a cached lookup itself.
  std::lock_guard lock(g_gl_cache.mutex);
  auto found = map.find(key);
  if (found != map.end()) {
    ++hits;
    // Taken under the lock, so a release of the whole cache cannot drop the map's reference
    // between the find and this line.
    gl_retain(found->second);
    return found->second;
  }
  ++misses;
  Object* made = make();
  // Nothing is stored, so the next request with this key tries again and counts as another miss.
  if (made == nullptr) return nullptr;
  // The new object's own reference goes to the caller and this added one belongs to the map.
  gl_retain(made);
  map.emplace(key, made);
  return made;
}

}  // namespace

gl_library* cached_gl_library_from_source(uint32_t stage, const char* source, const gl_compile_options* options,
                                          const char* const* defines, int define_count, fbstring* key_out) {
  fbstring key = make_gl_library_key_source(stage, source, defines, define_count);
  gl_library* library = cached_lookup(g_gl_cache.libraries, key, g_gl_cache.stats.library_hits,
                                      g_gl_cache.stats.library_misses,
                                      [&] { return gl_compile_library(stage, source, options); });
  // Moved out only after the lookup is done with it, and handed over even when the library is
  // null.
  if (key_out != nullptr) *key_out = std::move(key);
  return library;
}

gl_library* cached_gl_library_from_bytecode(const void* bytes, size_t size, fbstring* key_out) {
  fbstring key = make_gl_library_key_bytecode(bytes, size);
  gl_library* library = cached_lookup(g_gl_cache.libraries, key, g_gl_cache.stats.library_hits,
                                      g_gl_cache.stats.library_misses,
                                      [&] { return gl_library_from_bytecode(bytes, size); });
  if (key_out != nullptr) *key_out = std::move(key);
  return library;
}

gl_function* cached_gl_function(gl_library* library, const fbstring& library_key, const char* entry,
                                fbstring* key_out) {
  if (library == nullptr) return nullptr;
  fbstring key = make_gl_function_key(library_key, entry);
  gl_function* function = cached_lookup(g_gl_cache.functions, key, g_gl_cache.stats.function_hits,
                                        g_gl_cache.stats.function_misses, [&]() -> gl_function* {
                                          // Tested only on a miss. The entry name is in the key,
                                          // so a hit can only be a function that passed this test
                                          // before.
                                          if (!only_main_entry(entry)) return nullptr;
                                          auto* made = new gl_function;
                                          // The function's own reference, so its library stays
                                          // alive after the caller and the library map have
                                          // dropped theirs.
                                          gl_retain(library);
                                          made->library = library;
                                          made->entry = entry;
                                          return made;
                                        });
  if (key_out != nullptr) *key_out = std::move(key);
  return function;
}

gl_compute_pipeline* cached_gl_compute_pipeline(gl_function* function, const fbstring& function_key) {
  if (function == nullptr || function->library == nullptr) return nullptr;
  fbstring key;
  append_key_string(key, "gl_cps");
  key += function_key;
  return cached_lookup(g_gl_cache.compute_pipelines, key, g_gl_cache.stats.pipeline_hits,
                       g_gl_cache.stats.pipeline_misses, [&]() -> gl_compute_pipeline* {
                         // Asked only on a miss, because a hit makes no GL call.
                         if (!gl_require_context("gl_program_cache::cached_gl_compute_pipeline")) return nullptr;
                         const GLuint program = glCreateProgram();
                         glAttachShader(program, function->library->shader);
                         glLinkProgram(program);
                         // A shader that is still attached would survive its glDeleteShader until
                         // the program goes too.
                         glDetachShader(program, function->library->shader);
                         GLint linked = GL_FALSE;
                         glGetProgramiv(program, GL_LINK_STATUS, &linked);
                         if (linked != GL_TRUE) {
                           // A log longer than 1023 characters is cut off, always with a closing
                           // NUL.
                           char text[1024] = {};
                           glGetProgramInfoLog(program, sizeof text, nullptr, text);
                           kavo::core::log()->error("gl_program_cache::cached_gl_compute_pipeline: {}", text);
                           glDeleteProgram(program);
                           return nullptr;
                         }
                         auto* made = new gl_compute_pipeline;
                         made->program = program;
                         return made;
                       });
}

// The state belongs to the cache: callers get no reference and must not use the pointer after
// system_release_backend deletes it.
const gl_depth_stencil_state* cached_gl_depth_stencil_state(bool depth, bool stencil) {
  std::lock_guard lock(g_gl_cache.mutex);
  // A reference to the slot itself, so the assignment below fills the cache. Depth alone gives
  // index 1, stencil alone 2, both 3.
  gl_depth_stencil_state*& state = g_gl_cache.depth_stencil[(depth ? 1 : 0) + (stencil ? 2 : 0)];
  if (state == nullptr) {
    state = new gl_depth_stencil_state;
    state->depth_test = depth;  // with the test off GL counts every fragment as passing, as "always" does
    state->depth_func = depth ? GL_LESS : GL_ALWAYS;
    state->depth_write = depth;
    state->stencil_test = stencil;
    // GL compares the reference value with the stored one. With a reference of 1 over a stored 0,
    // the first fragment passes and raises it to 1; the next fails, since 1 is not greater than 1,
    // and changes nothing.
    state->stencil_func = GL_GREATER;
    state->stencil_fail = GL_KEEP;
    // Raised on a depth failure as well, so every fragment that passes the stencil test counts,
    // visible or not.
    state->depth_fail = GL_INCR;
    state->depth_pass = GL_INCR;
  }
  return state;
}

gl_program_cache_stats gl_program_cache_statistics() {
  // Returns a copy made under the lock, so the six counters belong to one moment.
  std::lock_guard lock(g_gl_cache.mutex);
  return g_gl_cache.stats;
}

// Drops only the cache's own references: objects still held elsewhere live on until their holders
// release them, but later lookups make new ones.
void system_release_backend() {
  std::lock_guard lock(g_gl_cache.mutex);
  // Read directly because the mutex is already held; gl_program_cache_statistics would lock it a
  // second time.
  const gl_program_cache_stats& stats = g_gl_cache.stats;
  kavo::core::log()->debug(
      "OpenGL backend cache stats: lib hits={} misses={}, func hits={} misses={}, pipeline hits={} misses={}",
      stats.library_hits, stats.library_misses, stats.function_hits, stats.function_misses, stats.pipeline_hits,
      stats.pipeline_misses);
  for (gl_depth_stencil_state*& state : g_gl_cache.depth_stencil) {
    delete state;
    state = nullptr;
  }
  // Releasing under the lock works because gl_release uses only the atomic counts and never this
  // mutex.
  for (auto& [key, pipeline] : g_gl_cache.compute_pipelines) gl_release(pipeline);
  g_gl_cache.compute_pipelines.clear();
  for (auto& [key, function] : g_gl_cache.functions) gl_release(function);
  g_gl_cache.functions.clear();
  for (auto& [key, library] : g_gl_cache.libraries) gl_release(library);
  g_gl_cache.libraries.clear();
  // Reset after the log line, so the next round of lookups counts from 0.
  g_gl_cache.stats = {};
}

}  // namespace kavo::system
