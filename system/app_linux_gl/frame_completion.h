#pragma once
// The end of a frame's command buffers, on the completion watcher's thread: the frame slot given back,
// the counters, an error logged, and the frame-complete callbacks handed to the main thread, where they
// run in a later frame. Nothing here runs application code or GL off the main thread.
namespace kavo {
struct window_render_stats;
}
namespace kavo::system {
struct gl_command_buffer;
}

namespace kavo::shell {

struct view_controller;

// Before the buffers are committed, after the frame's own work added its handlers: the shell's go last.
// `async_buffer` is the main window's second buffer (null for the secondary window).
void add_frame_completion(view_controller& controller, system::gl_command_buffer* frame_buffer,
                          system::gl_command_buffer* async_buffer);

// Main thread, before the frame makes its buffers: the GPU time of the controller's previous frame,
// read from its timer queries once it completed, into the statistics (and the main window's execution
// time).
void read_previous_frame_gpu_times(view_controller& controller, window_render_stats& stats);

}  // namespace kavo::shell
