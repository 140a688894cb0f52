#pragma once
// The NDI audio settings as atomics: the main view and the audio panel write them from the main thread,
// the audio thread reads them at every pass (and reports buffered_extra_ms back). No lock covers them;
// each is read once per pass.
#include <atomic>
#include <cstdint>

namespace kd {

struct ndi_audio_controls {
  std::atomic<bool> enabled{false};      // NDI audio on
  std::atomic<bool> reconfigure{false};  // start the audio stream afresh before the next pass
  // The user's audio offset, -3000..3000: positive delays the audio, negative delays the video instead.
  std::atomic<int32_t> offset_ms{0};
  // Audio kept in the delay buffer before any of it counts as extra (what a negative offset can take).
  std::atomic<int32_t> min_buffer_ms{80};
  // Written through ndi_output::set_audio_output_format, which also asks for the reconfiguration.
  std::atomic<int32_t> out_rate{0};      // 44100 or 48000; 0 = the source's rate
  std::atomic<int32_t> out_channels{0};  // 1 or 2; 0 = the source's channel count
  std::atomic<int32_t> out_16bit{0};     // 1 = 16-bit PCM, else 32-bit float
  // Written by the audio thread: audio in the delay buffer beyond min_buffer_ms, for the audio panel.
  std::atomic<int32_t> buffered_extra_ms{0};
};

}  // namespace kd
