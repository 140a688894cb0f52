#pragma once
// The start-up description of the GPU system, filled by the shell (or the frame harness) and copied by
// value; start-up keeps a copy for the deferred part of the start.
#include <pthread.h>

#include <functional>

#include "core/log/log_level.h"

namespace kavo::system {

class gl_context_provider;
struct gl_command_queue;

struct system_desc {
  const char* log_path = nullptr;  // when set and no logger runs yet, the process log to start
  kavo::core::LogLevel log_level = kavo::core::LogLevel::Default;
  bool enable_compute = false;
  std::function<void()> uploader_thread_hook;
  std::function<void()> downloader_thread_hook;
  // The "device" is the context provider whose main context is current on the main thread; the
  // queue is the main context's command queue. The caller owns both for the life of the system.
  gl_context_provider* device = nullptr;
  gl_command_queue* command_queue = nullptr;
  bool gpu_capture = false;  // accepted and logged: GL has no capture of its own
  pthread_t app_thread{};
  bool raise_priority = false;
};

}  // namespace kavo::system
