#include "system/harness/frame_harness.h"

#include <pthread.h>

#include <chrono>

#include "core/log/logger.h"
#include "system/backends/egl_context_provider.h"
#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_thread_context.h"
#include "system/clock/clock.h"
#include "system/gpu/render_system.h"
#include "system/gpu/system_globals.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/tasks/task_manager.h"

namespace kavo::system {
namespace {

// Only a hung GPU takes this long to give a frame slot back.
constexpr auto frame_slot_limit = std::chrono::seconds(30);

void complete_frame(frame_harness& harness, uint64_t frame, gl_command_buffer* buffer) {
  harness.last_completed_frame.store(frame, std::memory_order_release);
  if (render_system::ptr != nullptr) render_system::ptr->process_frame_complete_callbacks_for_buffer(buffer);
  harness.frames_in_flight.release();
}

}  // namespace

bool start_frame_harness(frame_harness& harness, frame_harness_desc desc) {
  if (harness.running) return true;
  clock::setup();
  harness.desc = std::move(desc);
  harness.provider = create_egl_context_provider();
  if (harness.provider == nullptr ||
      !gl_bind_thread_context(*harness.provider, harness.provider->main_context())) {
    kavo::core::log()->error("frame_harness::start: no GL context");
    harness.provider.reset();
    return false;
  }
  get_globals()->main_thread = pthread_self();
  harness.stack = std::make_unique<char[]>(frame_harness::stack_bytes);
  harness.frame_number = 0;
  harness.last_completed_frame.store(0);
  if (harness.desc.system_services) {
    harness.main_queue = new_command_queue_backend("main");
    harness.running = true;
    return true;
  }

  harness.tasks = std::make_unique<task_manager>();
  task_manager::ptr = harness.tasks.get();
  harness.tasks->start(harness.desc.worker_threads);

  harness.main_queue = new_command_queue_backend("main");
  system_desc system;
  system.device = harness.provider.get();
  system.command_queue = harness.main_queue;
  system.app_thread = pthread_self();
  system_init_backend(system);

  harness.renderer = std::make_unique<render_system>();
  render_system::ptr = harness.renderer.get();
  harness.running = true;
  return true;
}

bool run_harness_frame(frame_harness& harness) {
  if (!harness.running || render_system::ptr == nullptr || task_manager::ptr == nullptr) return false;
  if (!harness.frames_in_flight.try_acquire_for(frame_slot_limit)) {
    kavo::core::log()->error("frame_harness::run_frame: no frame came back in {} s", frame_slot_limit.count());
    return false;
  }
  render_system& renderer = *render_system::ptr;
  task_manager& tasks = *task_manager::ptr;
  const uint64_t frame = ++harness.frame_number;
  renderer.frame.store(frame);
  renderer.set_stack_buffer(harness.stack.get(), frame_harness::stack_bytes);
  // The frame buffer's times cover the frame: the async buffer goes untimed.
  gl_command_buffer* async_buffer =
      new_command_buffer_backend(harness.main_queue, "frame_async", command_buffer_timing::untimed);
  gl_command_buffer* frame_buffer = new_command_buffer_backend(harness.main_queue, "frame");
  if (async_buffer == nullptr || frame_buffer == nullptr) {
    harness.frames_in_flight.release();
    return false;
  }
  renderer.command_buffer.store(frame_buffer);
  renderer.async_command_buffer.store(async_buffer);

  tasks.process_main_thread_queue_pre_frame();
  tasks.process_main_thread_queue();
  if (harness.desc.draw) harness.desc.draw(frame);

  // The shell's completion handlers go last, behind those the frame's own work added. The async
  // callbacks of this frame are sealed now: with two frames in flight this buffer may complete after
  // the next frame registered its own.
  render_system::callback_list* sealed = renderer.seal_async_callbacks();
  add_completed_handler(async_buffer, [sealed](gl_command_buffer*) {
    if (render_system::ptr != nullptr) render_system::ptr->process_sealed_callbacks(sealed);
  });
  add_completed_handler(frame_buffer, [&harness, frame](gl_command_buffer* buffer) {
    complete_frame(harness, frame, buffer);
  });
  commit_command_buffer(async_buffer);
  commit_command_buffer(frame_buffer);  // a failed commit still ran the handlers, slot included

  if (harness.desc.process_delete_queue) {
    harness.desc.process_delete_queue(frame);
  } else if (resource_system::ptr != nullptr) {
    resource_system::ptr->process_delete_queue(frame);
  }
  if (harness.desc.release_unused) {
    harness.desc.release_unused();
  } else if (texture_pool::ptr != nullptr) {
    texture_pool::ptr->release_unused(250, 8);
  }
  renderer.command_buffer.store(nullptr);
  renderer.async_command_buffer.store(nullptr);
  return true;
}

bool run_harness_frames(frame_harness& harness, int count) {
  for (int i = 0; i < count; ++i) {
    if (!run_harness_frame(harness)) return false;
  }
  return true;
}

void stop_frame_harness(frame_harness& harness) {
  if (!harness.running) return;
  harness.running = false;
  if (!harness.desc.system_services) {
    // Every handler runs now, while the render system and the task manager they reach still exist.
    stop_completion_backend();
    harness.tasks->stop();
    render_system::ptr = nullptr;
    harness.renderer.reset();
    task_manager::ptr = nullptr;
    harness.tasks.reset();
  }
  release_command_queue_backend(harness.main_queue);
  harness.main_queue = nullptr;
  system_globals_context* globals = get_globals();
  globals->device = nullptr;
  globals->command_queue = nullptr;
  gl_unbind_thread_context(*harness.provider);
  harness.provider.reset();
  harness.stack.reset();
  // Frames whose slots were taken by a failed start of a frame come back for the next run.
  while (harness.frames_in_flight.try_acquire()) {
  }
  harness.frames_in_flight.release(2);
}

}  // namespace kavo::system
