#include "system/gpu/system_globals.h"

#include <cerrno>
#include <cstring>

namespace kavo::system {

system_globals_context g_main_globals;
system_globals_context* g_current_globals = nullptr;

namespace {

std::atomic<bool> g_app_backgrounded{false};
// Per thread: two threads asking at once must not read each other's text.
thread_local char g_error_os[256];

}  // namespace

system_globals_context* get_globals() { return g_current_globals != nullptr ? g_current_globals : &g_main_globals; }

system_globals_context* get_globals_context() { return &g_main_globals; }

bool is_main_thread() { return pthread_equal(pthread_self(), get_globals()->main_thread) != 0; }

void set_app_backgrounded(bool backgrounded) { g_app_backgrounded.store(backgrounded, std::memory_order_relaxed); }

bool is_app_backgrounded() { return g_app_backgrounded.load(std::memory_order_relaxed); }

const char* get_last_os_error() {
  const int error = errno;
  // strerror is not thread safe; the GNU strerror_r returns either our buffer or a static text.
  const char* text = strerror_r(error, g_error_os, sizeof g_error_os);
  if (text == nullptr) text = "";
  if (text != g_error_os) {
    std::strncpy(g_error_os, text, sizeof g_error_os - 1);
  }
  g_error_os[sizeof g_error_os - 1] = '\0';
  return g_error_os;
}

}  // namespace kavo::system
