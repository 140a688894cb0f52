#pragma once
// The process-wide record through which every backend function finds the shared GPU state, and two
// process-wide values of the GPU system. A module that shares another module's GPU system installs that
// module's record in g_current_globals; otherwise the process's own record is used.
#include <pthread.h>

#include <atomic>

#include "core/fbstring.h"

namespace kavo::system {

class gl_context_provider;
class gl_completion_watcher;
struct gl_command_queue;

struct system_globals_context {
  pthread_t main_thread{};
  // Written once by the backend's start before any other thread uses the GPU system.
  gl_context_provider* device = nullptr;
  gl_command_queue* command_queue = nullptr;

  // The GL backend's own state.
  gl_completion_watcher* completion_watcher = nullptr;
  std::atomic<bool> compute_available{false};
  // Read on the main context at start: other threads may have no context to ask GL with.
  fbstring gl_vendor;
  fbstring gl_renderer;
  fbstring gl_version;
  uint64_t device_id = 0;  // the PCI id from /sys/class/drm, 0 when there is none
  bool gpu_memory_known = false;
  double gpu_memory_total = 0.0;      // bytes
  double gpu_memory_available = 0.0;  // bytes, when the start read them
};

extern system_globals_context g_main_globals;
extern system_globals_context* g_current_globals;

system_globals_context* get_globals();          // g_current_globals when set, else &g_main_globals
system_globals_context* get_globals_context();  // always &g_main_globals
bool is_main_thread();                          // the calling thread is get_globals()->main_thread

void set_app_backgrounded(bool backgrounded);
bool is_app_backgrounded();

// The text of the calling thread's errno, at most 255 characters; "" when the system has none. The
// buffer is the calling thread's own, valid until its next call.
const char* get_last_os_error();

}  // namespace kavo::system
