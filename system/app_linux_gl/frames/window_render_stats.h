#pragma once
// Frame statistics of the two windows (0 main, 1 secondary). The main loop and the completion watcher's
// handlers update them, so every field is atomic; readers (the statistics panel, tests) take a value at
// a time.
#include <atomic>
#include <cstdint>

namespace kavo {

struct window_render_stats {
  std::atomic<uint64_t> frames_submitted{0};   // a frame's command buffer got its completion handler
  std::atomic<uint64_t> frames_presented{0};   // swapped to the window
  std::atomic<uint64_t> frames_skipped{0};     // both frames in flight
  std::atomic<uint64_t> drawable_misses{0};    // no drawable, or one of the wrong size or format
  std::atomic<uint64_t> command_buffer_errors{0};
  std::atomic<uint64_t> frames_completed{0};
  std::atomic<double> cpu_frame_ms{0.0};
  std::atomic<double> gpu_frame_ms{0.0};
  std::atomic<double> semaphore_wait_ms{0.0};
  std::atomic<double> present_interval_ms{0.0};  // between two presentations, on the CPU's clock
  // The last frame's UI rendering (its draw lists into the drawable) and its present (the drawable into
  // the window and the swap, which waits for the rasteriser to finish the frame), CPU wall time.
  std::atomic<double> ui_render_ms{0.0};
  std::atomic<double> present_ms{0.0};
  std::atomic<double> last_presentation_s{0.0};
};

extern window_render_stats g_window_render_stats[2];

// A presentation at `seconds` (the time right after the buffer swap): the interval since the one before
// when both are known and time went forward, and one more presented frame.
void record_presentation(window_render_stats& stats, double seconds);
void reset_window_render_stats(window_render_stats& stats);

}  // namespace kavo
