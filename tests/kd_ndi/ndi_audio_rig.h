#pragma once
// An NDI audio stream run pass by pass on the test's thread with the test's clock: a hub fed a ramp,
// the output's link to it, the controls, a recorder sender, and everything the passes sent, in order.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "KavoDisplayCommon/ndi/ndi_audio_controls.h"
#include "KavoDisplayCommon/ndi/ndi_audio_stream.h"
#include "KavoDisplayCommon/ndi/ndi_hub_link.h"
#include "platform/ndi/ndi_lib.h"
#include "platform/ndi/ndi_recorder.h"

namespace kavo::test {

class ndi_audio_rig {
 public:
  static constexpr int64_t ms_ns = 1'000'000;
  static constexpr uint64_t block_frames = 480;

  ndi_audio_rig() {
    namespace recorder = kavo::platform::ndi::recorder;
    recorder::reset();
    recorder::set_capture({.checksums = false, .contents = true});
    NDIlib_send_create_t create;
    create.p_ndi_name = "audio pass test";
    sender = NDIlib_send_create(&create);
    link.set_hub(&hub);
    subscribed = link.subscribe({});
    kd::reset_audio_stream(stream);
  }
  ~ndi_audio_rig() {
    link.set_hub(nullptr);
    NDIlib_send_destroy(sender);
  }
  ndi_audio_rig(const ndi_audio_rig&) = delete;
  ndi_audio_rig& operator=(const ndi_audio_rig&) = delete;

  // `frames` of a ramp into the hub: frame i holds `first` + i on every channel.
  void feed_ramp(uint64_t frames, float first, int32_t channels = 2, int32_t rate = 48000) {
    for (uint64_t done = 0; done < frames; done += block_frames) {
      const uint64_t count = frames - done < block_frames ? frames - done : block_frames;
      std::vector<float> samples(count * static_cast<uint64_t>(channels));
      for (uint64_t i = 0; i < count; ++i) {
        for (int32_t c = 0; c < channels; ++c) samples[i * channels + c] = first + static_cast<float>(done + i);
      }
      push_block(samples, channels, rate);
    }
  }

  void push_block(const std::vector<float>& samples, int32_t channels, int32_t rate) {
    kavo::network::audio_header header;
    header.frames = samples.size() / static_cast<size_t>(channels);
    header.channels = channels;
    header.sample_rate = rate;
    header.bits_per_sample = 32;
    header.size = samples.size() * sizeof(float);
    hub.push_audio_frame(header, reinterpret_cast<const uint8_t*>(samples.data()), 0, INT64_MIN);
  }

  // `frames` of a ramp straight into the delay buffer, as if earlier passes had left it there.
  void preload_ramp(uint64_t frames, float first, int32_t channels = 2) {
    for (uint64_t i = 0; i < frames; ++i) {
      for (int32_t c = 0; c < channels; ++c) stream.delay_buffer.push_back(first + static_cast<float>(i));
    }
  }

  // One pass `step_ms` after the previous one; what it sent joins `sends`.
  kd::ndi_audio_pass_outcome step(int64_t step_ms) {
    now_ns += step_ms * ms_ns;
    const kd::ndi_audio_pass_outcome outcome = kd::send_audio_frame(stream, controls, link, sender, now_ns);
    if (outcome.video_delay_set) last_video_delay_ms = outcome.video_delay_ms;
    for (auto& sent : kavo::platform::ndi::recorder::audio_sends()) {
      if (sent.sequence <= last_sequence) continue;
      last_sequence = sent.sequence;
      sends.push_back(std::move(sent));
    }
    return outcome;
  }

  // Every sent frame's first channel, as float (16-bit sends as their integers), in order.
  std::vector<float> first_channel() const {
    std::vector<float> out;
    for (const auto& s : sends) {
      for (int i = 0; i < s.no_samples; ++i) {
        const size_t at = static_cast<size_t>(i) * static_cast<size_t>(s.no_channels);
        out.push_back(s.format == kavo::platform::ndi::recorder::audio_format::float32
                          ? s.float32_samples.at(at)
                          : static_cast<float>(s.pcm16_samples.at(at)));
      }
    }
    return out;
  }

  uint64_t sent_frames() const {
    uint64_t total = 0;
    for (const auto& s : sends) total += static_cast<uint64_t>(s.no_samples);
    return total;
  }

  kd::AudioManager hub;
  kd::ndi_hub_link link;
  kd::ndi_audio_controls controls;
  kd::ndi_audio_stream stream;
  NDIlib_send_instance_t sender = nullptr;
  bool subscribed = false;
  int64_t now_ns = 1'000 * ms_ns;
  int32_t last_video_delay_ms = -1;  // -1 while no pass set it
  uint64_t last_sequence = 0;
  std::vector<kavo::platform::ndi::recorder::audio_send> sends;
};

// Frames of `samples` from `from` on that are 0, up to the first that is not.
inline size_t silent_run(const std::vector<float>& samples, size_t from = 0) {
  size_t n = 0;
  while (from + n < samples.size() && samples[from + n] == 0.0f) ++n;
  return n;
}

// Whether `samples` from `from` on count up by one from `first`, and how far they do.
inline size_t ramp_run(const std::vector<float>& samples, size_t from, float first) {
  size_t n = 0;
  while (from + n < samples.size() && samples[from + n] == first + static_cast<float>(n)) ++n;
  return n;
}

}  // namespace kavo::test
