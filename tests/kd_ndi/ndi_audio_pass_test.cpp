// The NDI audio stream pass by pass, with the test's clock: the offset inserts silence or drops
// buffered audio (and delays the video for what the buffer cannot give), the stream keeps its rate
// when the hub falls silent, and the delay buffer keeps at most five seconds.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "KavoDisplayCommon/audio/audio_frame.h"
#include "KavoDisplayCommon/ndi/ndi_audio_convert.h"
#include "tests/kd_ndi/ndi_audio_rig.h"

namespace ndi_audio_pass_cases {

using kavo::test::ndi_audio_rig;
using kavo::test::ramp_run;
using kavo::test::silent_run;

TEST(ndi_audio_pass, the_offset_inserts_silence_or_drops_buffered_audio_and_delays_the_video) {
  struct offset_case {
    const char* name;
    int32_t offset_ms;
    uint64_t preloaded_frames;  // in the delay buffer before the first pass that sends
    int passes;                 // of 10 ms each
    size_t silent_frames;
    float first_sound;          // the ramp's value where the sound starts
    int32_t video_delay_ms;     // -1: no pass set one
    int32_t buffered_extra_ms;  // after the first pass that sends
  };
  // The ramp counts from 1, in the buffer and on in the hub, so a frame's value is its place in the
  // source. The minimum buffer is 80 ms: 3840 frames at 48 kHz.
  const offset_case cases[] = {
      {"no offset", 0, 0, 10, 0, 1.0f, -1, 0},
      {"+200 ms: 9600 frames of silence, then the ramp from its start", 200, 0, 30, 9600, 1.0f, 0, 0},
      // 5760 buffered + 480 popped = 6240 frames: 2400 (50 ms) beyond the minimum.
      {"-200 ms with 50 ms beyond the minimum: 2400 frames dropped, the video 150 ms late", -200, 5760, 3, 0, 2401.0f,
       150, 50},
      {"-5000 ms: the video delay stops at 3000 ms", -5000, 0, 3, 0, 1.0f, 3000, 0},
  };
  for (const auto& c : cases) {
    ndi_audio_rig rig;
    ASSERT_TRUE(rig.subscribed);
    rig.controls.offset_ms = c.offset_ms;
    rig.step(0);  // starts the clock
    EXPECT_TRUE(rig.sends.empty()) << c.name << ": the first pass only starts the clock";
    rig.preload_ramp(c.preloaded_frames, 1.0f);
    rig.feed_ramp(48000, 1.0f + static_cast<float>(c.preloaded_frames));
    rig.step(10);
    EXPECT_EQ(rig.controls.buffered_extra_ms.load(), c.buffered_extra_ms) << c.name;
    for (int i = 1; i < c.passes; ++i) rig.step(10);

    const std::vector<float> sound = rig.first_channel();
    ASSERT_EQ(sound.size(), static_cast<size_t>(c.passes) * 480) << c.name << ": 480 frames per 10 ms pass";
    EXPECT_EQ(silent_run(sound), c.silent_frames) << c.name;
    EXPECT_EQ(ramp_run(sound, c.silent_frames, c.first_sound), sound.size() - c.silent_frames)
        << c.name << ": the ramp from " << c.first_sound << " without a gap";
    EXPECT_EQ(rig.last_video_delay_ms, c.video_delay_ms) << c.name;
    for (const auto& s : rig.sends) {
      ASSERT_EQ(s.sample_rate, 48000) << c.name;
      ASSERT_EQ(s.no_channels, 2) << c.name;
      ASSERT_EQ(s.timecode, NDIlib_send_timecode_synthesize) << c.name;
    }
  }
}

TEST(ndi_audio_pass, nothing_is_sent_before_audio_arrives_and_silence_keeps_the_rate_after) {
  ndi_audio_rig rig;
  rig.controls.out_rate = 44100;
  rig.step(0);
  for (int i = 0; i < 10; ++i) rig.step(10);
  EXPECT_TRUE(rig.sends.empty()) << "no audio yet: nothing to keep going";

  rig.feed_ramp(480, 1.0f);
  // Passes of uneven length adding up to one second: the fractions of a frame carry over.
  const int64_t pattern_ms[] = {7, 3, 13, 11, 6};
  for (int round = 0; round < 25; ++round) {
    for (const int64_t ms : pattern_ms) rig.step(ms);
  }
  EXPECT_EQ(rig.sent_frames(), 44100u) << "exactly one second of 44.1 kHz output";
  const std::vector<float> sound = rig.first_channel();
  ASSERT_GE(sound.size(), 441u);
  EXPECT_EQ(sound[0], 1.0f);
  EXPECT_EQ(silent_run(sound, 441), sound.size() - 441) << "the 480 source frames give 441; silence after";
  for (const auto& s : rig.sends) {
    ASSERT_EQ(s.sample_rate, 44100);
    ASSERT_EQ(s.no_channels, 2);
    ASSERT_LE(s.no_samples, 44100 / 5) << "at most 200 ms per pass";
  }
}

TEST(ndi_audio_pass, a_long_gap_sends_at_most_200_ms) {
  ndi_audio_rig rig;
  rig.feed_ramp(48000, 1.0f);
  rig.step(0);
  rig.step(10);
  rig.step(5000);  // a stalled thread
  ASSERT_EQ(rig.sends.size(), 2u);
  EXPECT_EQ(rig.sends[1].no_samples, 9600);
  EXPECT_EQ(ramp_run(rig.first_channel(), 0, 1.0f), 480u + 9600u) << "the stream goes on where it was";
}

TEST(ndi_audio_pass, beyond_five_seconds_in_the_delay_buffer_the_oldest_audio_goes) {
  ndi_audio_rig rig;
  rig.step(0);
  rig.preload_ramp(6 * 48000, 1.0f);
  rig.feed_ramp(480, 1.0f + 6 * 48000);
  rig.step(10);
  const std::vector<float> sound = rig.first_channel();
  ASSERT_EQ(sound.size(), 480u);
  // 6 s + 480 frames held: the first 48480 go, and the sound starts at the five seconds kept.
  EXPECT_EQ(ramp_run(sound, 0, 48481.0f), 480u);
  EXPECT_EQ(rig.stream.delay_buffer.size(), (5u * 48000 - 480) * 2);
}

TEST(ndi_audio_pass, sixteen_bit_output_clips_at_full_scale_and_truncates_toward_zero) {
  struct pcm16_case {
    float in;
    int16_t out;
  };
  const pcm16_case cases[] = {
      {-2.0f, -32767}, {-1.0f, -32767}, {-0.5f, -16383}, {-1e-5f, 0},   {0.0f, 0},
      {1e-5f, 0},      {0.5f, 16383},   {1.0f, 32767},   {2.0f, 32767},
  };
  ndi_audio_rig rig;
  rig.controls.out_16bit = 1;
  rig.step(0);
  std::vector<float> block(480 * 2, 0.0f);
  for (size_t i = 0; i < std::size(cases); ++i) block[i * 2] = block[i * 2 + 1] = cases[i].in;
  rig.push_block(block, 2, 48000);
  rig.step(10);
  ASSERT_EQ(rig.sends.size(), 1u);
  const auto& sent = rig.sends[0];
  ASSERT_EQ(sent.format, kavo::platform::ndi::recorder::audio_format::pcm16);
  EXPECT_EQ(sent.reference_level, 0);
  ASSERT_EQ(sent.pcm16_samples.size(), 960u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(sent.pcm16_samples[i * 2], cases[i].out) << cases[i].in;
    EXPECT_EQ(sent.pcm16_samples[i * 2 + 1], cases[i].out) << cases[i].in;
  }
  EXPECT_EQ(kd::float_to_pcm16(std::numeric_limits<float>::quiet_NaN()), 0) << "NaN is silence";
}

// A new source format and a reconfiguration both start the stream afresh: the buffered audio of the
// old format goes, the offset is applied again, the video delay returns to 0.
TEST(ndi_audio_pass, a_new_source_format_starts_the_delay_afresh) {
  ndi_audio_rig rig;
  rig.controls.offset_ms = 200;
  rig.step(0);
  rig.feed_ramp(30 * 480, 1.0f);
  for (int i = 0; i < 30; ++i) rig.step(10);
  ASSERT_EQ(silent_run(rig.first_channel()), 9600u);
  rig.sends.clear();

  rig.feed_ramp(44100, 1.0f, 1, 44100);
  rig.last_video_delay_ms = -1;
  for (int i = 0; i < 40; ++i) rig.step(10);
  EXPECT_EQ(rig.last_video_delay_ms, 0);
  const std::vector<float> sound = rig.first_channel();
  // The pass that met the new format still sends the 480 frames it had counted; the rest are 441.
  ASSERT_EQ(sound.size(), 480u + 39 * 441);
  EXPECT_EQ(silent_run(sound), 8820u) << "200 ms again, at the new rate";
  EXPECT_EQ(ramp_run(sound, 8820, 1.0f), sound.size() - 8820) << "none of the old format's audio";
  for (const auto& s : rig.sends) {
    ASSERT_EQ(s.sample_rate, 44100);
    ASSERT_EQ(s.no_channels, 1);
  }
}

TEST(ndi_audio_pass, a_reconfiguration_restarts_the_clock_and_the_delay) {
  ndi_audio_rig rig;
  rig.controls.offset_ms = 100;
  rig.step(0);
  rig.feed_ramp(48000, 1.0f);
  for (int i = 0; i < 20; ++i) rig.step(10);
  ASSERT_EQ(silent_run(rig.first_channel()), 4800u);
  ASSERT_FALSE(rig.stream.delay_buffer.empty());
  rig.sends.clear();

  rig.controls.reconfigure = true;
  rig.last_video_delay_ms = -1;
  rig.step(10);
  EXPECT_FALSE(rig.controls.reconfigure.load());
  EXPECT_TRUE(rig.sends.empty()) << "the clock starts again";
  EXPECT_TRUE(rig.stream.delay_buffer.empty());
  EXPECT_EQ(rig.last_video_delay_ms, 0);
  for (int i = 0; i < 20; ++i) rig.step(10);
  EXPECT_EQ(silent_run(rig.first_channel()), 4800u) << "the offset applied again";
}

TEST(ndi_audio_pass, without_a_subscription_a_pass_does_nothing) {
  ndi_audio_rig rig;
  rig.controls.reconfigure = true;
  rig.link.set_hub(nullptr);
  rig.step(0);
  rig.step(10);
  EXPECT_TRUE(rig.sends.empty());
  EXPECT_FALSE(rig.stream.clock_started);
  EXPECT_TRUE(rig.controls.reconfigure.load()) << "kept for the pass that has a hub";
}

}  // namespace ndi_audio_pass_cases
