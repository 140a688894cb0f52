// System-wide capture on the private server: a tone played into the null sink comes out of the hub as
// the same tone, in blocks of at most 480 frames of 32-bit float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "tests/kd_audio_pulse/capture_session.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait_until.h"

namespace {

using namespace kavo::test;

// What a hub subscriber saw of the blocks' headers.
struct block_census {
  std::mutex mutex;
  uint64_t blocks = 0;
  uint64_t largest = 0;
  bool formats_agree = true;
};

TEST(capture_system_wide, a_tone_in_the_null_sink_reaches_the_hub_as_the_same_tone) {
  pulse_server& server = shared_pulse_server();
  KAVO_REQUIRE_PREREQUISITE(server.running(), server.failure(), pulse_server::how_to_get);
  tone_player player;
  ASSERT_TRUE(player.start(server, {"kavo-tone", "kavo-tone", 1000, 0.5})) << player.output();

  kd::AudioManager hub;
  block_census census;
  uint32_t id = 0;
  id = hub.subscribe(
      [&] {
        // Runs under the hub's locks: count only.
        std::lock_guard lock(census.mutex);
        ++census.blocks;
      },
      512);
  auto capture = make_pulse_capture();
  capture->set_audio_manager(&hub);
  capture->set_config(capture_config(0));
  ASSERT_TRUE(wait_for_status(*capture, kd::capture_capturing)) << capture->get_info().error;
  EXPECT_EQ(capture->get_info().source_name, "System Audio");
  EXPECT_EQ(capture->get_info().sample_rate, 48000u);
  EXPECT_EQ(capture->get_info().channels, 2u);

  temp_dir dir;
  const std::string wav = dir.file("capture.wav");
  ASSERT_TRUE(record_capture(*capture, wav, 1.5));
  // Every block popped from the hub: at most 480 frames, 48 kHz, two channels of 32-bit float.
  for (;;) {
    std::vector<float> samples;
    kavo::network::audio_header header;
    if (!hub.pop_samples_float(id, 960, samples, header, nullptr)) break;
    EXPECT_LE(header.frames, 480u);
    EXPECT_EQ(header.sample_rate, 48000);
    EXPECT_EQ(header.channels, 2);
    EXPECT_EQ(header.bits_per_sample, 32);
  }
  {
    std::lock_guard lock(census.mutex);
    EXPECT_GT(census.blocks, 100u);  // 1.5 s in blocks of at most 10 ms
  }

  capture->set_config(kd::SystemAudioCaptureConfig{});
  ASSERT_TRUE(wait_for_status(*capture, kd::capture_stopped));
  const kd::SystemAudioCaptureInfo info = capture->get_info();
  EXPECT_GT(info.frames_captured, 0u);
  EXPECT_EQ(info.overruns, 0u);
  capture->clear_audio_manager_if_active(&hub);

  const tone_analysis heard = analyse_capture(wav);
  ASSERT_TRUE(heard.read) << heard.sox_output;
  EXPECT_NEAR(heard.rough_frequency, 1000, 5) << heard.sox_output;
  EXPECT_NEAR(heard.maximum_amplitude, 0.5, 0.01) << heard.sox_output;
  EXPECT_NEAR(zero_crossing_frequency(wav), 1000, 5);
}

TEST(capture_system_wide, the_status_shows_the_rate_of_the_sink) {
  const char* shared = std::getenv("PULSE_SERVER");
  const std::string before = shared != nullptr ? shared : "";
  pulse_server server;
  KAVO_REQUIRE_PREREQUISITE(server.start(44100), server.failure(), pulse_server::how_to_get);
  auto capture = make_pulse_capture();
  capture->set_config(capture_config(0));
  EXPECT_TRUE(wait_for_status(*capture, kd::capture_capturing)) << capture->get_info().error;
  EXPECT_EQ(capture->get_info().sample_rate, 44100u);
  capture->shutdown();
  if (before.empty()) unsetenv("PULSE_SERVER");
  else setenv("PULSE_SERVER", before.c_str(), 1);
}

}  // namespace
