#pragma once
// The NDI audio stream: what the audio thread keeps from one pass to the next, and the pass itself.
//
// A pass runs every few milliseconds. The steady clock says how many output frames are due since the
// last pass (at most 200 ms of them); the pass pops the matching source frames from the hub into the
// delay buffer, applies the user's offset, converts the due frames from the buffer and sends them. So
// once audio has started NDI receives exactly `rate` frames a second, silence where the hub fell short,
// and the offset is applied by inserting silence or dropping buffered audio, never by stretching it:
//
//   offset >= 0    `offset` ms of silence is inserted once; the video delay is 0
//   offset < 0     up to -offset ms of the buffered audio beyond min_buffer_ms is dropped; what the
//                  buffer cannot give is taken from the video instead (video delay, at most 3000 ms)
//
// A reconfiguration and a change of the source's rate or channel count start the stream afresh: clock
// not started, empty buffer, no delay applied. The delay buffer holds at most five seconds; beyond
// that the oldest audio goes.
//
// Threads: only the audio thread touches a stream while the output runs; start prepares it before the
// thread starts. Tests run passes on their own thread with their own clock.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/ndi/ndi_lib.h"

namespace kd {

struct ndi_audio_controls;
class ndi_hub_link;

struct ndi_audio_stream {
  static constexpr int32_t default_rate = 48000;
  static constexpr int32_t default_channels = 2;
  // Room reserved for one pass's samples, so that passes do not allocate in the common case.
  static constexpr size_t reserved_samples = 24'000;

  bool audio_sent = false;  // after the first send, passes without audio send silence
  bool clock_started = false;
  int64_t last_tick_ns = 0;
  // The due output frames not yet sent, in 10^-9 frames: whole counts, so that passes of any length
  // add up to exactly `rate` frames a second.
  int64_t out_frac_e9 = 0;
  // The source frames owed to the hub beyond whole ones, in 1/rate frames (exact for the same reason).
  int64_t in_frac_units = 0;
  double read_pos = 0.0;  // the converter's fractional position in the delay buffer, in source frames
  int32_t source_rate = default_rate;
  int32_t source_channels = default_channels;
  int32_t applied_delay_ms = 0;
  int32_t target_delay_ms = 0;
  int32_t last_offset_ms = 0;      // INT_MIN after a fresh start: the next pass takes the offset again
  int64_t pending_silence = 0;     // output frames of silence still to insert
  uint64_t refused_format = 0;     // rate and channels of the last refused audio, logged once
  std::deque<float> delay_buffer;  // interleaved, in the source's format
  std::vector<float> out_buffer;
  std::vector<float> pop_buffer;
  std::vector<int16_t> out16_buffer;
};

// A fresh stream with its buffers reserved.
void reset_audio_stream(ndi_audio_stream& stream);

// What a pass decided for the video side: the caller stores it and wakes the video thread on a change.
struct ndi_audio_pass_outcome {
  bool video_delay_set = false;
  int32_t video_delay_ms = 0;
};

// One pass at steady-clock time `now_ns`. Nothing happens without a subscription in `hub`; the first
// pass after a fresh start only starts the clock.
ndi_audio_pass_outcome send_audio_frame(ndi_audio_stream& stream, ndi_audio_controls& controls, ndi_hub_link& hub,
                                        NDIlib_send_instance_t sender, int64_t now_ns);

}  // namespace kd
