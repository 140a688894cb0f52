#pragma once
// The rules of the main view's frame queue that depend only on numbers: its bound and when a stream
// counts as stopped.
#include <cstddef>
#include <cstdint>

#include "network/wire/image_header.h"

namespace kd {

inline constexpr size_t default_queue_capacity = 16;
inline constexpr size_t max_queue_capacity = 400;

// The rate a header claims, before the counting rule: the override's value, the table's rate of the
// fps value (enum values above the table count as its last entry), NaN for a value below it.
double claimed_rate(const kavo::network::image_header& header);

// Room for an NDI video delay of `delay_ms` at `rate` frames per second, plus 4 frames, at most 400.
// Without a delay, 16 frames, or fewer of a stream whose frames are `frame_bytes` each when 16 of them
// would exceed the waiting frames' byte budget (0: not known). A delay keeps the frames it needs.
size_t queue_capacity_for(int32_t delay_ms, double rate, uint64_t frame_bytes = 0);

// The frame period in whole microseconds of a counted rate.
uint64_t frame_period_us(double rate);

// The clean-up timer runs 3 periods after a frame; the stream has stopped when no frame came for 3
// periods less 10 ms. Above 100 frames per second that allowance would undercut the next frame's
// spacing, so the silence must also exceed 2 periods.
bool stream_stopped(int64_t silence_ns, uint64_t period_us);

// Whether `elapsed_us` reaches one frame period of `rate`: 41666.67 us for 23.976 and 24, 33333.33 for
// 29.97 and 30, 20000 for 50, 16666.67 for 59.94 and 60, 40000 for every other value. The thirds are
// compared exactly: both sides are taken three times.
bool frame_period_reached(kavo::network::fps rate, int64_t elapsed_us);

// Frame times agree when their truncations do; NaN agrees with NaN.
bool same_frame_time(double a, double b);

}  // namespace kd
