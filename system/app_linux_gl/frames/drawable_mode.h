#pragma once
// How a window gets its drawable. Asynchronous (the default): each frame takes the drawable requested
// in the frame before and requests the next, and a frame without one still runs its jobs, its UI and
// draw() into a 1x1 target. Synchronous (KAVO_GL_SYNC_DRAWABLE exactly "1"): the frame takes the drawable
// of the moment and is skipped without one.
namespace kavo::shell {

// True only for exactly "1" ("1 ", "11" and an unset variable select asynchronous drawables).
bool synchronous_drawables_selected(const char* value);
const char* drawable_acquisition_name(bool synchronous);
// Reads KAVO_GL_SYNC_DRAWABLE; with `log_mode` (the main window) logs the mode line.
bool read_drawable_mode(bool log_mode);

}  // namespace kavo::shell
