#pragma once
// The end of a frame's command buffers. On the completion watcher's thread: the frame slot given back,
// the counters, an error logged, and the frame-complete callbacks handed to the main thread, where they
// run in a later frame; nothing there runs application code or GL. On the main thread, when the frame
// buffer's use ends (its queue retires it, at the latest when the next frame makes its buffers): its
// GPU time into the statistics.
namespace kavo::system {
struct gl_command_buffer;
}

namespace kavo::shell {

struct view_controller;

// Right before the buffers are committed, after the frame's own work added its handlers: the shell's go
// last. `async_buffer` is the main window's second buffer (null for the secondary window); the async
// callbacks registered so far are sealed into its completion, so that they never run with an earlier
// frame's, before their own work completed.
void add_frame_completion(view_controller& controller, system::gl_command_buffer* frame_buffer,
                          system::gl_command_buffer* async_buffer);

}  // namespace kavo::shell
