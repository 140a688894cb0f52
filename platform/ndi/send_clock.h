#pragma once
// The pacing of a clocked sender, as NDI senders created with clock_video (or clock_audio) pace their
// callers: each send sets when the next one may return, one period of what it sent after its own
// return, and a send that comes earlier waits until then. A send that comes later goes at once, so a
// late producer is never held back further.
#include <chrono>

namespace kavo::platform::ndi {

using steady_time = std::chrono::steady_clock::time_point;

struct send_clock {
  bool started = false;  // false until the first send
  steady_time next_due{};
};

// When a send arriving at `now` may return.
steady_time send_release_time(const send_clock& clock, steady_time now);
// Called as a send returns at `returned_at` with the period of what it sent.
void advance_send_clock(send_clock& clock, steady_time returned_at, std::chrono::nanoseconds period);

// One frame at frame_rate_N / frame_rate_D, counted by the system's rate rule (a rate that is unusable
// counts as 24 frames a second).
std::chrono::nanoseconds video_frame_period(int frame_rate_N, int frame_rate_D);
// The time no_samples take at sample_rate; zero unless both are above 0.
std::chrono::nanoseconds audio_block_duration(int sample_rate, int no_samples);

}  // namespace kavo::platform::ndi
