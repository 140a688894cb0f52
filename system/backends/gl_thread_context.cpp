/*
 * Keeps track of the GL context bound to each thread and prepares a context the first time it is
 * bound. Binding goes through the provider, then records the context in a thread-local pointer
 * that gl_require_context tests before GL work. The first binding also fixes clip and pixel-store
 * state and routes GL debug messages to the log.
 */
#include "system/backends/gl_thread_context.h"

#include <epoxy/gl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/log/logger.h"
#include "core/threads/thread_name.h"

namespace kavo::system {
namespace {

// Changed only by the bind and unbind functions below. Making a context current directly through
// the provider would leave this pointer stale.
thread_local gl_context* t_context = nullptr;

std::atomic<bool> g_synchronous_debug_output{gl_debug_switch("KAVO_GL_DEBUG_SYNC")};

void GLAPIENTRY log_debug_message(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                  const GLchar* message, const void* user) {
  (void)source;
  // Without synchronous output the driver may call this from a thread of its own, so the context
  // comes from the user pointer, not from t_context.
  const auto* context = static_cast<const gl_context*>(user);
  const char* name = context != nullptr ? context->name.c_str() : "";
  const std::string_view text(message, length > 0 ? static_cast<size_t>(length) : std::char_traits<char>::length(message));
  auto log = kavo::core::log();
  if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) {
    log->error("GL debug [{}] error {}: {}", name, id, text);
  } else if (severity == GL_DEBUG_SEVERITY_MEDIUM) {
    log->warn("GL debug [{}] {}: {}", name, id, text);
  } else {
    log->debug("GL debug [{}] {}: {}", name, id, text);
  }
}

void set_up_context_state(gl_context& context) {
  // Row 0 is the top row and the first in memory, depth runs 0..1: uploads, passes and read-backs keep
  // one byte layout without flipping.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Transfers use rows without padding.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // With GL's default of 4, a row of 3 one-byte pixels would be read as 4 bytes and later rows
  // would shift.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug")) {
    glEnable(GL_DEBUG_OUTPUT);
    if (g_synchronous_debug_output.load()) glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    // GL keeps this pointer, so the gl_context must stay at its address while messages can arrive.
    glDebugMessageCallback(log_debug_message, &context);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
  }
  context.state_set_up = true;
}

}  // namespace

bool gl_bind_thread_context(gl_context_provider& provider, gl_context* context) {
  if (!provider.make_current(context)) return false;
  // Reached only once the provider has succeeded; a failed bind leaves the pointer as it was. The
  // state setup follows because its GL calls act on the current context.
  t_context = context;
  if (context != nullptr && !context->state_set_up) set_up_context_state(*context);
  return true;
}

void gl_unbind_thread_context(gl_context_provider& provider) {
  if (t_context == nullptr) return;
  provider.make_current(nullptr);
  t_context = nullptr;
}

bool gl_debug_switch(const char* environment_variable) {
#ifndef NDEBUG
  (void)environment_variable;
  return true;
#else
  const char* value = std::getenv(environment_variable);
  return value != nullptr && std::strcmp(value, "1") == 0;
#endif
}

void set_synchronous_debug_output(bool on) { g_synchronous_debug_output.store(on); }

bool synchronous_debug_output() { return g_synchronous_debug_output.load(); }

gl_context* gl_current_context() { return t_context; }

bool gl_require_context(const char* where) {
  if (t_context != nullptr) return true;
  const auto& thread = kavo::core::utils::current_thread_name();
  kavo::core::log()->error("{}: no GL context on this thread ('{}')", where != nullptr ? where : "gl",
                           thread.empty() ? "unnamed" : thread);
  return false;
}

}  // namespace kavo::system
