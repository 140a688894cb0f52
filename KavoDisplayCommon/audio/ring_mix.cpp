/*
 * Finds how many frames the rings of a capture can give together, then mixes that many into one
 * interleaved block.
 */
#include "KavoDisplayCommon/audio/ring_mix.h"

#include <algorithm>

namespace kd {

size_t mixable_frames(const AudioRingBuffer* const* rings, size_t count, int64_t now_ns) {
  // SIZE_MAX means no live ring was seen: live rings holding 480 and 960 frames give 480, while
  // two idle ones holding the same give 960.
  size_t fewest_live = SIZE_MAX;
  size_t most = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t available = rings[i]->available();
    most = std::max(most, available);
    if (now_ns - rings[i]->last_write_ns() <= idle_stream_ns) fewest_live = std::min(fewest_live, available);
  }
  return fewest_live != SIZE_MAX ? fewest_live : most;
}

void mix_rings(AudioRingBuffer* const* rings, size_t count, size_t frames, float* dst, int channels) {
  if (count == 1) {
    rings[0]->read(dst, frames, channels);
    return;
  }
  std::fill_n(dst, frames * static_cast<size_t>(channels), 0.0f);
  for (size_t i = 0; i < count; ++i) rings[i]->read_adding(dst, frames, channels);
}

}  // namespace kd
