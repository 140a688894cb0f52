#pragma once
// What the receiving end of the frame link may hold of a stream, in bytes rather than frames: a 4K
// frame is four times a 1080p one, and a count of frames that suits the one would park gigabytes of
// the other. The counts follow from the size of the stream's frames (payload and audio); a size of 0
// (nothing received yet) keeps the limit given.
#include <cstdint>

namespace kavo::network {

// libzmq's messages received and not yet taken by the receive thread.
inline constexpr uint64_t parked_budget_bytes = 256ull << 20;
// Frames received and waiting in the owner's queue for the display.
inline constexpr uint64_t waiting_budget_bytes = 384ull << 20;

// The receive high-water mark: as many messages as the budget holds, at least 2, at most `hwm` (0 is
// libzmq's "no limit", which leaves the budget alone).
int32_t parked_messages_for(uint64_t frame_bytes, int32_t hwm);
// The owner's queue: as many frames as the budget holds, at least 4, at most `queue_frames`.
uint32_t waiting_frames_for(uint64_t frame_bytes, uint32_t queue_frames);

}  // namespace kavo::network
