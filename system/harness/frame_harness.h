#pragma once
// The shell's main loop played headless, for tests and tools. It brings up what the shell
// brings up (EGL contexts, the task manager, the GL backend with its completion watcher, the render
// system) and plays the shell's frame: frame number, stack buffer, the two command buffers, the
// pre-frame and main-thread queue drains, draw, commit (async first), deferred deletes, pool ageing,
// then both command buffers cleared. Frame-complete callbacks reach the main thread as the shell's
// completion handlers send them. Main thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>

#include "system/backends/gl_context_provider.h"
#include "system/gpu/render_system.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {

struct gl_command_queue;

struct frame_harness_desc {
  int worker_threads = 2;
  // Inside the frame, with the main context current and both command buffers set.
  std::function<void(uint64_t frame)> draw;
  // After the commits, as the shell runs them: the resource system's deferred queue and the texture
  // pool's ageing. Left empty, the services in resource_system::ptr and texture_pool::ptr run
  // (process_delete_queue(frame), release_unused(250, 8)) when they exist.
  std::function<void(uint64_t frame)> process_delete_queue;
  std::function<void()> release_unused;
  // The GPU system's own start-up (kavo::system::init) brings the services: the harness makes only the
  // EGL contexts and the main queue (hand them over as the description's device and command queue),
  // plays frames with the services behind the global pointers, and leaves their shutdown, completion
  // watcher included, to kavo::system::release, which must run before stop_frame_harness.
  bool system_services = false;
};

struct frame_harness {
  static constexpr size_t stack_bytes = 1'048'576;

  frame_harness_desc desc;
  std::unique_ptr<gl_context_provider> provider;
  gl_command_queue* main_queue = nullptr;
  std::unique_ptr<task_manager> tasks;
  std::unique_ptr<render_system> renderer;
  std::unique_ptr<char[]> stack;
  uint64_t frame_number = 0;
  // Two frames in flight: a frame's slot comes back when its command buffer completes.
  std::counting_semaphore<2> frames_in_flight{2};
  std::atomic<uint64_t> last_completed_frame{0};
  bool running = false;
};

// False with a logged error when no GL 4.5 context can be made; nothing is left running then.
bool start_frame_harness(frame_harness& harness, frame_harness_desc desc);
// False when the harness is not running or a frame slot did not come back (a GPU hang).
bool run_harness_frame(frame_harness& harness);
bool run_harness_frames(frame_harness& harness, int count);
// Waits for every outstanding fence and stops the completion watcher first, so that no completion
// handler runs into a destroyed render system; then takes the rest down in reverse order.
void stop_frame_harness(frame_harness& harness);

}  // namespace kavo::system
