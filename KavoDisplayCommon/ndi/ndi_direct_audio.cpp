/*
 * Queues ready-made 16-bit blocks under a mutex and sends them to NDI without conversion. A push
 * checks and copies its block before taking the lock; the sender swaps the whole queue out and
 * sends with the lock released, so pushing threads do not wait for NDI. The format reaches the
 * stream only at sending.
 */
#include "KavoDisplayCommon/ndi/ndi_direct_audio.h"

#include <utility>

#include "KavoDisplayCommon/ndi/ndi_audio_stream.h"
#include "core/log/logger.h"

namespace kd {

bool ndi_direct_audio::push(const kavo::network::audio_header& header, const int16_t* samples, size_t count) {
  const bool described = header.sample_rate > 0 && header.channels > 0 && header.frames > 0 &&
                         header.frames <= static_cast<uint64_t>(INT32_MAX);
  // Dividing avoids the overflow that frames times channels could have; the remainder test catches
  // what division hides: 961 samples for 480 stereo frames also divide to 480.
  if (samples == nullptr || count == 0 || !described || count / static_cast<size_t>(header.channels) != header.frames ||
      count % static_cast<size_t>(header.channels) != 0) {
    kavo::core::log()->error(
        "ndi_output::push_audio: block of {} samples for {} frames of {} channels at {} Hz refused", count,
        header.frames, header.channels, header.sample_rate);
    return false;
  }
  ndi_audio_data block;
  block.frame.sample_rate = header.sample_rate;
  block.frame.no_channels = header.channels;
  block.frame.no_samples = static_cast<int>(header.frames);
  block.frame.timecode = NDIlib_send_timecode_synthesize;
  block.frame.reference_level = 0;
  block.samples.assign(samples, samples + count);
  std::deque<ndi_audio_data> dropped;  // freed after the lock is let go
  std::lock_guard lock(mutex_);
  while (blocks_.size() >= max_waiting) {
    dropped.push_back(std::move(blocks_.front()));
    blocks_.pop_front();
  }
  blocks_.push_back(std::move(block));
  return true;
}

void ndi_direct_audio::send_waiting(ndi_audio_stream& stream, NDIlib_send_instance_t sender) {
  std::deque<ndi_audio_data> sending;
  {
    std::lock_guard lock(mutex_);
    sending.swap(blocks_);
  }
  for (ndi_audio_data& block : sending) {
    // Set only now, on the block that is sent; push leaves the pointer alone.
    block.frame.p_data = block.samples.data();
    NDIlib_util_send_send_audio_interleaved_16s(sender, &block.frame);
    stream.source_rate = block.frame.sample_rate;
    stream.source_channels = block.frame.no_channels;
    stream.audio_sent = true;
  }
}

void ndi_direct_audio::clear() {
  // Declared before the lock, so the blocks are freed after it is released.
  std::deque<ndi_audio_data> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(blocks_);
}

size_t ndi_direct_audio::waiting() const {
  std::lock_guard lock(mutex_);
  return blocks_.size();
}

}  // namespace kd
