#pragma once
// Blocks of 16-bit audio handed to the NDI output whole (ndi_output::push_audio), sent unchanged at the
// start of the next audio pass. Any thread may push; the audio thread sends. A block carries its own
// format, and the audio thread takes it from there as the source's format when it sends the block,
// so the stream's state stays the audio thread's alone.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "KavoDisplayCommon/ndi/ndi_frames.h"
#include "network/wire/audio_header.h"

namespace kd {

struct ndi_audio_stream;

class ndi_direct_audio {
 public:
  // Blocks waiting at once; a push beyond drops the oldest, so a stalled sender cannot grow the queue.
  static constexpr size_t max_waiting = 4;

  // Copies `count` samples as one block. Refused (false, with a log line) when there is nothing to copy,
  // the header has no rate or channel count, or `count` is not its frames x channels.
  bool push(const kavo::network::audio_header& header, const int16_t* samples, size_t count);
  // Audio thread: sends every waiting block, oldest first, and hands its format to `stream`.
  void send_waiting(ndi_audio_stream& stream, NDIlib_send_instance_t sender);
  void clear();
  size_t waiting() const;

 private:
  mutable std::mutex mutex_;           // guards blocks_
  std::deque<ndi_audio_data> blocks_;  // oldest first
};

}  // namespace kd
