#include "system/app_linux_gl/frames/frame_in_flight.h"

#include <chrono>

#include "core/log/logger.h"
#include "system/app_linux_gl/frames/frame_completion.h"
#include "system/app_linux_gl/view_controller.h"
#include "system/backends/gl_command_buffer.h"
#include "system/gpu/render_system.h"

namespace kavo::shell {
namespace {

// Commits on every way out of the scope, so that a present that throws still hands the frame buffer,
// and with it the slot, to the completion watcher.
struct commit_on_exit {
  system::gl_command_buffer* buffer;
  ~commit_on_exit() { system::commit_command_buffer(buffer); }
};

}  // namespace

frame_in_flight::frame_in_flight(view_controller& controller) : controller_(controller) {
  const pacing_clock::time_point slot_start = pacing_clock::now();
  const bool have_slot = controller.frames_in_flight->try_acquire();
  slot_wait_ms_ = std::chrono::duration<double, std::milli>(pacing_clock::now() - slot_start).count();
  if (!have_slot) return;
  const bool secondary = controller.is_secondary;
  // The frame buffer's times cover the whole frame (it is made right after the async one and committed
  // last), so the async buffer goes untimed.
  if (!secondary) {
    async_buffer_ = system::new_command_buffer_backend(controller.command_queue, "render async",
                                                       system::command_buffer_timing::untimed);
  }
  frame_buffer_ = system::new_command_buffer_backend(controller.command_queue, secondary ? "secondary render" : "render");
  if (frame_buffer_ == nullptr || (!secondary && async_buffer_ == nullptr)) {
    controller.frames_in_flight->release();
    core::log()->warn("draw_frame: commandBuffer is nil");
    // A buffer made without its partner never reaches the GPU's completion otherwise.
    for (system::gl_command_buffer* made : {async_buffer_, frame_buffer_}) {
      if (made != nullptr) system::commit_command_buffer(made);
    }
    frame_buffer_ = nullptr;
    async_buffer_ = nullptr;
    state_ = state::no_command_buffer;
    return;
  }
  if (system::render_system* renderer = system::render_system::ptr) {
    renderer->command_buffer.store(frame_buffer_);
    renderer->async_command_buffer.store(secondary ? frame_buffer_ : async_buffer_);
  }
  state_ = state::running;
}

frame_in_flight::~frame_in_flight() {
  if (state_ != state::running && state_ != state::committed) return;
  // Unwinding, or a frame that ended early: nothing is presented, but the work issued so far completes
  // and the slot comes back through the completion.
  if (state_ == state::running) commit_buffers({});
  if (system::render_system* renderer = system::render_system::ptr) {
    renderer->command_buffer.store(nullptr);
    renderer->async_command_buffer.store(nullptr);
  }
}

void frame_in_flight::commit(const std::function<void()>& present) {
  if (state_ != state::running) return;
  commit_buffers(present);
}

void frame_in_flight::commit_buffers(const std::function<void()>& present) {
  add_frame_completion(controller_, frame_buffer_, async_buffer_);
  state_ = state::committed;
  const commit_on_exit frame{frame_buffer_};
  if (async_buffer_ != nullptr) system::commit_command_buffer(async_buffer_);
  if (present) present();
}

}  // namespace kavo::shell
