// The recorder's audio sends: both interleaved formats kept with their own fields, the samples copied
// during the call, and clock_audio pacing blocks by their duration.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/ndi/ndi_lib.h"
#include "platform/ndi/ndi_recorder.h"

namespace kavo_ndi_recorder_audio {

namespace recorder = kavo::platform::ndi::recorder;

// These tests push audio blocks through the NDI send calls and then ask the recorder what it kept.
// The first sends one 16-bit and one float block through the same sender, closes it and checks
// both records field by field. The second sends equal blocks back to back through a sender that
// clocks audio and measures the time taken. The recorder's state is shared by the whole program,
// so each test resets it before opening a sender.
NDIlib_send_instance_t make_sender(bool clock_audio) {
  NDIlib_send_create_t settings;
  settings.p_ndi_name = "Audio Test";
  settings.p_groups = "audio";
  settings.clock_audio = clock_audio;
  return NDIlib_send_create(&settings);
}

TEST(ndi_recorder_audio, keeps_both_formats_with_their_fields_and_a_copy_of_the_samples) {
  recorder::reset();
  recorder::set_capture({.checksums = true, .contents = true});
  NDIlib_send_instance_t sender = make_sender(false);
  ASSERT_NE(sender, nullptr);

  std::vector<std::int16_t> pcm16 = {10, -10, 20, -20, 32767, -32768};
  NDIlib_audio_frame_interleaved_16s_t block16;
  block16.sample_rate = 48000;
  block16.no_channels = 2;
  block16.no_samples = 3;
  block16.timecode = NDIlib_send_timecode_synthesize;
  block16.reference_level = 20;
  block16.p_data = pcm16.data();
  NDIlib_util_send_send_audio_interleaved_16s(sender, &block16);
  // The expected samples are set aside before the buffer is zeroed. Had the recorder kept only the
  // pointer, its record would now hold zeros and the comparison below would fail.
  const std::vector<std::int16_t> sent16 = pcm16;
  pcm16.assign(pcm16.size(), 0);  // reused by the caller once the call has returned

  std::vector<float> float32 = {0.5f, -0.5f, 0.125f};
  NDIlib_audio_frame_interleaved_32f_t block32;
  block32.sample_rate = 44100;
  block32.no_channels = 1;
  block32.no_samples = 3;
  block32.timecode = 1000;
  block32.p_data = float32.data();
  NDIlib_util_send_send_audio_interleaved_32f(sender, &block32);
  NDIlib_send_destroy(sender);

  // The sender is already destroyed here, so the records and counters must outlive it.
  const std::vector<recorder::audio_send> sends = recorder::audio_sends();
  ASSERT_EQ(sends.size(), 2u) << recorder::last_refusal();
  EXPECT_EQ(sends[0].format, recorder::audio_format::pcm16);
  EXPECT_EQ(sends[0].sample_rate, 48000);
  EXPECT_EQ(sends[0].no_channels, 2);
  EXPECT_EQ(sends[0].no_samples, 3);
  EXPECT_EQ(sends[0].reference_level, 20);
  EXPECT_TRUE(sends[0].timecode_synthesized);
  // Synthesized timecodes count from the sender's first send, and this is that send, so it gets 0.
  EXPECT_EQ(sends[0].sent_timecode, 0);
  EXPECT_EQ(sends[0].pcm16_samples, sent16);
  EXPECT_TRUE(sends[0].float32_samples.empty());
  EXPECT_EQ(sends[1].format, recorder::audio_format::float32);
  EXPECT_EQ(sends[1].sample_rate, 44100);
  EXPECT_EQ(sends[1].no_channels, 1);
  EXPECT_EQ(sends[1].no_samples, 3);
  EXPECT_FALSE(sends[1].timecode_synthesized);
  EXPECT_EQ(sends[1].sent_timecode, 1000);
  EXPECT_EQ(sends[1].float32_samples, float32);
  EXPECT_EQ(sends[1].data_address, reinterpret_cast<std::uintptr_t>(float32.data()));
  EXPECT_EQ(sends[0].sender, sends[1].sender);
  EXPECT_EQ(recorder::counts().pcm16_sends, 1u);
  EXPECT_EQ(recorder::counts().float32_sends, 1u);
  EXPECT_EQ(recorder::counts().senders_destroyed, 1u);
  EXPECT_TRUE(recorder::open_senders().empty());
}

TEST(ndi_recorder_audio, clocked_audio_leaves_no_faster_than_the_blocks_last) {
  recorder::reset();
  NDIlib_send_instance_t sender = make_sender(true);
  // no_samples counts per channel, so 960 samples in 2 channels need 1920 floats.
  std::vector<float> samples(2 * 960);
  NDIlib_audio_frame_interleaved_32f_t block;
  block.sample_rate = 48000;
  block.no_channels = 2;
  block.no_samples = 960;  // 20 ms
  block.p_data = samples.data();
  constexpr int blocks = 5;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < blocks; ++i) NDIlib_util_send_send_audio_interleaved_32f(sender, &block);
  const auto took = std::chrono::steady_clock::now() - started;
  NDIlib_send_destroy(sender);

  // The first block leaves at once and each later one waits out the block before it, so 5 blocks
  // mean 4 waits, at least 80 ms. There is no upper limit because a busy machine may take longer.
  EXPECT_GE(took, (blocks - 1) * std::chrono::milliseconds(20));
  EXPECT_EQ(recorder::counts().float32_sends, static_cast<std::uint64_t>(blocks)) << recorder::last_refusal();
}

}  // namespace kavo_ndi_recorder_audio
