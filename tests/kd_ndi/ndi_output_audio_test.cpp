// The NDI output's audio thread with a producer feeding the hub as the capture does: the sound goes
// out, a hub can be swapped while it runs, direct 16-bit blocks keep their own format, and a negative
// offset reaches the video delay.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "KavoDisplayCommon/ndi/ndi_output.h"
#include "platform/ndi/ndi_recorder.h"
#include "tests/support/wait_until.h"

namespace ndi_output_audio_cases {

namespace recorder = kavo::platform::ndi::recorder;
using kavo::test::wait_until;

// Pushes 5 ms blocks of 48 kHz stereo into whichever hub `target` names, until it is told to stop.
class hub_producer {
 public:
  explicit hub_producer(kd::AudioManager* first) : target(first) {
    thread_ = std::thread([this] {
      std::vector<float> samples(240 * 2, 0.25f);
      kavo::network::audio_header header;
      header.frames = 240;
      header.channels = 2;
      header.sample_rate = 48000;
      header.bits_per_sample = 32;
      header.size = samples.size() * sizeof(float);
      while (!done.load()) {
        target.load()->push_audio_frame(header, reinterpret_cast<const uint8_t*>(samples.data()), 0, INT64_MIN);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~hub_producer() {
    done.store(true);
    thread_.join();
  }
  hub_producer(const hub_producer&) = delete;
  hub_producer& operator=(const hub_producer&) = delete;

  std::atomic<kd::AudioManager*> target;

 private:
  std::atomic<bool> done{false};
  std::thread thread_;
};

bool sent_sound() {
  for (const auto& s : recorder::audio_sends()) {
    for (const float x : s.float32_samples) {
      if (x != 0.0f) return true;
    }
  }
  return false;
}

class ndi_output_audio : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::reset();
    recorder::set_capture({.checksums = false, .contents = true});
    output.audio.enabled = true;
    output.set_audio_manager(&hub);
    ASSERT_TRUE(output.start());
  }
  void TearDown() override { output.stop(); }

  // Both outlive the output, which holds a pointer to the one it pulls from until stop.
  kd::AudioManager hub;
  kd::AudioManager other_hub;
  kd::ndi_output output;
};

TEST_F(ndi_output_audio, the_hub_can_be_swapped_while_the_audio_thread_sends) {
  hub_producer producer(&hub);
  ASSERT_TRUE(wait_until([] { return recorder::counts().float32_sends >= 5 && sent_sound(); }));

  output.set_audio_manager(&other_hub);
  producer.target = &other_hub;
  const uint64_t before = recorder::counts().float32_sends;
  ASSERT_TRUE(wait_until([&] { return recorder::counts().float32_sends >= before + 5; }));
  EXPECT_EQ(hub.get_subscription_count(), 0u);
  EXPECT_EQ(other_hub.get_subscription_count(), 1u);
  for (const auto& s : recorder::audio_sends()) {
    ASSERT_EQ(s.format, recorder::audio_format::float32);
    ASSERT_EQ(s.sample_rate, 48000);
    ASSERT_EQ(s.no_channels, 2);
  }
}

// Direct blocks pushed while the audio thread runs passes on the hub's audio: each goes out as it came.
// The audio thread takes the block's format when it sends it; the pushing thread never writes the
// stream's state.
TEST_F(ndi_output_audio, direct_blocks_go_out_in_their_own_format_while_the_hub_streams) {
  hub_producer producer(&hub);
  ASSERT_TRUE(wait_until([] { return recorder::counts().float32_sends >= 2; }));

  std::vector<int16_t> block(441);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i * 7);
  kavo::network::audio_header header;
  header.frames = 441;
  header.channels = 1;
  header.sample_rate = 44100;
  header.bits_per_sample = 16;
  constexpr int pushes = 200;
  for (int i = 0; i < pushes; ++i) {
    ASSERT_TRUE(output.push_audio(header, block.data(), block.size()));
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_TRUE(wait_until([] { return recorder::counts().pcm16_sends >= 1; }));
  size_t direct_sends = 0;
  for (const auto& s : recorder::audio_sends()) {
    if (s.format != recorder::audio_format::pcm16) continue;
    ++direct_sends;
    EXPECT_EQ(s.sample_rate, 44100);
    EXPECT_EQ(s.no_channels, 1);
    EXPECT_EQ(s.no_samples, 441);
    EXPECT_EQ(s.pcm16_samples, block);
  }
  EXPECT_GE(direct_sends, 1u);
}

TEST_F(ndi_output_audio, a_direct_block_is_refused_when_audio_is_off_or_it_does_not_add_up) {
  const std::vector<int16_t> block(480 * 2, 100);
  kavo::network::audio_header header;
  header.frames = 480;
  header.channels = 2;
  header.sample_rate = 48000;
  EXPECT_FALSE(output.push_audio(header, block.data(), block.size() - 1)) << "not frames x channels";
  EXPECT_FALSE(output.push_audio(header, nullptr, block.size()));
  kavo::network::audio_header no_rate = header;
  no_rate.sample_rate = 0;
  EXPECT_FALSE(output.push_audio(no_rate, block.data(), block.size()));
  output.audio.enabled = false;
  EXPECT_FALSE(output.push_audio(header, block.data(), block.size())) << "audio off";
  output.audio.enabled = true;
  EXPECT_TRUE(output.push_audio(header, block.data(), block.size()));
}

TEST_F(ndi_output_audio, a_negative_offset_reaches_the_video_delay) {
  hub_producer producer(&hub);
  ASSERT_TRUE(wait_until([] { return recorder::counts().float32_sends >= 2; }));
  output.audio.offset_ms = -300;
  // Whatever the buffer holds beyond its minimum comes off the audio; the rest delays the video.
  ASSERT_TRUE(wait_until([&] { return output.video_delay_ms() > 0; }));
  EXPECT_LE(output.video_delay_ms(), 300);
  output.audio.offset_ms = 0;
  ASSERT_TRUE(wait_until([&] { return output.video_delay_ms() == 0; }));
}

}  // namespace ndi_output_audio_cases
