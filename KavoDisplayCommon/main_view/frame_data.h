#pragma once
// One received frame on its way from the receive pool to the display: its payload in a memory-pool
// buffer, for a stereo pair the second eye's too, and when it reached the main view. A frame_data holds
// one reference on each range it carries; whoever drops the frame gives them back with
// release_frame_memory.
#include <cstdint>

#include "core/fbstring.h"
#include "network/wire/image_header.h"
#include "system/range.h"

namespace kd {

struct frame_data {
  kavo::system::range data;   // the payload (the left eye's for a stereo pair)
  kavo::system::range data2;  // the right eye's payload; empty for a mono frame
  kavo::network::image_header header;
  kavo::network::image_header header2;  // default for a mono frame
  int64_t arrival = 0;                  // steady clock, nanoseconds, when the main view received it
};

// Gives back the references the frame holds. A range counts by its pointer: the pool hands out
// zero-byte ranges too, and they hold a buffer like any other.
void release_frame_memory(const frame_data& frame);
// Copies ranges, headers and arrival; no reference is taken.
void clone_frame(frame_data& destination, const frame_data& source);

// The frame's time (the header's), the order of the queue.
double frame_time(const frame_data& frame);

// The heap order of the frame queue: a standard max-heap under it keeps the earliest frame on top.
// A NaN time sorts after every number, so the order stays strict and weak whatever the wire carries.
struct frame_later {
  bool operator()(const frame_data& left, const frame_data& right) const;
};

using frame_heap = kavo::fbvector<frame_data>;

void push_frame(frame_heap& heap, frame_data frame);
// The earliest frame, taken off the heap. The heap must not be empty.
frame_data pop_earliest(frame_heap& heap);
// Gives back every frame of the heap and empties it.
void release_all_frames(frame_heap& heap);

}  // namespace kd
