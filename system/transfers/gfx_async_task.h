#pragma once
// The records of the GPU task processor's work: what a task's functions receive, the task itself, and
// the typed tasks that each become one blit.
#include <cstdint>
#include <functional>

#include "system/gpu/resource_id.h"

namespace kavo::system {

struct gl_command_buffer;

namespace gfx_async {

struct context {
  // The batch's command buffer; null for a task completed without having run.
  gl_command_buffer* command_buffer = nullptr;
  // True while encoding and in the completion of a batch the GPU finished. False for a task completed
  // without having run (the processor stopped first) and for one whose batch failed on the GPU, which
  // keeps its command buffer so the receiver can tell the two apart.
  bool executed = false;
  uint64_t user_value = 0;
  // Seconds between the batch's GPU start and end, from its timestamp queries; 0 while encoding and
  // when not executed.
  double gpu_time = 0.0;
};

using function = std::function<void(context&)>;

struct task {
  function work;         // processor thread: encode into command_buffer; may be empty
  function on_complete;  // once, after the batch completed (or without having run); may be empty
  uint64_t user_value = 0;
};

// The texture and the buffer must stay alive until on_complete ran.
struct upload_task {
  ::kavo::system::texture texture;
  gfx_buffer buffer;     // staging: rows packed without padding at offset 0
  const void* data = nullptr;  // when set with a size, copied into the buffer first (processor thread)
  uint64_t size = 0;
  function on_complete;
};

struct download_task {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;   // 0: the texture's
  int32_t height = 0;  // 0: the texture's
  ::kavo::system::texture texture;
  gfx_buffer buffer;   // receives rows packed without padding at offset 0
  function on_complete;
};

struct copy_task {
  texture source;
  texture destination;
  function on_complete;
};

}  // namespace gfx_async
}  // namespace kavo::system
