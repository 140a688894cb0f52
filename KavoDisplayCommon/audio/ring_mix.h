#pragma once
// The processing thread's mix of the rings of one capture (one ring per captured stream), frame by
// frame. A ring that has had nothing for a while counts as silence (a corked or idle stream delivers
// nothing), so the mix follows the streams that play instead of stalling on a quiet one.
#include <cstddef>
#include <cstdint>

#include "KavoDisplayCommon/audio/audio_ring_buffer.h"

namespace kd {

// A stream quiet for longer is left out of the wait. The server hands over one block (10 ms) per stream
// at a time, so a playing stream's gaps are a block plus the scheduling delays of a busy machine; a
// limit of one block would count a playing stream as quiet now and then, and each time its next block
// would be mixed one block late.
inline constexpr int64_t idle_stream_ns = 50'000'000;

// Frames the mix can take at `now_ns`: the fewest of the rings written within idle_stream_ns, or, when
// none was, the most that any ring holds.
size_t mixable_frames(const AudioRingBuffer* const* rings, size_t count, int64_t now_ns);

// Reads `frames` frames into `dst` (interleaved, `channels` channels): one ring is copied, several are
// added; a ring with fewer frames adds what it has.
void mix_rings(AudioRingBuffer* const* rings, size_t count, size_t frames, float* dst, int channels);

}  // namespace kd
