#pragma once
// The shell's one loop, on the main thread, until the main window has closed. Each turn sleeps in
// glfwWaitEventsTimeout until the earliest frame deadline of the windows (at most 100 ms, so that a
// termination signal is seen), serves the core's main-thread queue and the file-dialog panels, checks
// for a termination signal, draws each window whose deadline has passed, and then runs the close path
// of a window that asked to close during the turn. Other threads wake it with glfwPostEmptyEvent.
namespace kavo::shell {

void run_main_loop();

// For benchmarks only: every turn draws a frame of each window, without waiting.
void set_frame_pacing_enabled(bool enabled);

}  // namespace kavo::shell
