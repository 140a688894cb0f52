#pragma once
// One frame of a window, on the main thread, when its pacer says it is due: its drawable, the draw
// lock shared by both windows, one of its two frame slots (a frame is skipped, never waited for, when
// both are in flight) and the frame's command buffers, both held by a frame_in_flight that gives them
// back however the frame ends, an exception included; then the task manager's queues, the UI frame
// around the application's draw, a screenshot when one is asked for, the present (the flipped blit and
// the swap), the commit, the deferred deletes and the texture pool's ageing. A quit request seen in a
// frame marks the window for the close path, which the loop runs after the frame.
namespace kavo::shell {

struct view_controller;

void draw_frame(view_controller& controller);
// At the start of a run: the draw-gap clock and both windows' statistics start again.
void reset_frame_state();

}  // namespace kavo::shell
