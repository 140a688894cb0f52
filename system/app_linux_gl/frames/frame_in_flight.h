#pragma once
// One frame of a window in flight, from its slot to its commit: the owner of the frame's protocol.
// Made inside the draw lock, it takes one of the window's two frame slots without waiting, makes the
// frame's command buffer (and, on the main window, the async one first, whose completion runs the async
// end-of-frame callbacks) and publishes them to the render system as its current buffers. commit()
// adds the frame's completion (the shell's handlers go last), commits the async buffer, presents and
// commits the frame buffer, in that order.
//
// Every other way out is undone by the destructor: a frame buffer that was made is committed with the
// frame's completion (whose handler gives the slot back and runs the end-of-frame callbacks registered
// so far), a slot without a frame buffer is given back at once, and the render system names no buffer
// any more. An exception from the application's draw, or an early return, therefore never leaves the
// close path waiting for a slot that nothing gives back.
#include <functional>

namespace kavo::system {
struct gl_command_buffer;
}

namespace kavo::shell {

struct view_controller;

class frame_in_flight {
 public:
  enum class state {
    running,            // slot taken, buffers made and published
    no_slot,            // both frames in flight: the frame is skipped
    no_command_buffer,  // a buffer could not be made: the slot is back, the frame is skipped
    committed,
  };

  // With the window's context current.
  explicit frame_in_flight(view_controller& controller);
  ~frame_in_flight();
  frame_in_flight(const frame_in_flight&) = delete;
  frame_in_flight& operator=(const frame_in_flight&) = delete;

  state current() const { return state_; }
  // How long the slot test took.
  double slot_wait_ms() const { return slot_wait_ms_; }
  system::gl_command_buffer* frame_buffer() const { return frame_buffer_; }
  // Null on the secondary window, whose frame buffer is its async buffer too.
  system::gl_command_buffer* async_buffer() const { return async_buffer_; }

  // Running frames only; `present` (may be empty) runs between the two commits.
  void commit(const std::function<void()>& present);

 private:
  void commit_buffers(const std::function<void()>& present);

  view_controller& controller_;
  state state_ = state::no_slot;
  double slot_wait_ms_ = 0.0;
  system::gl_command_buffer* frame_buffer_ = nullptr;
  system::gl_command_buffer* async_buffer_ = nullptr;
};

}  // namespace kavo::shell
