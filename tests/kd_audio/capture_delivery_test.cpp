// What the processing thread delivers: blocks of at most 480 frames to the meters, the hub and the WAV
// dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "KavoDisplayCommon/audio/system_audio_capture.h"
#include "tests/kd_audio/fake_audio_tap.h"
#include "tests/support/child_process.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using kd::SystemAudioCapture;

// A capture that is already running when the constructor returns. The settings are applied on the
// control thread, so flush_control_tasks must come first; only then has the fake tap been opened
// and its listener recorded. Tests feed audio through that listener and read it back from the
// capture or a hub.
struct running_capture {
  running_capture() {
    kd::SystemAudioCaptureConfig c;
    c.enabled = true;
    c.mode = 0;
    capture.set_config(c);
    capture.flush_control_tasks();
    std::lock_guard lock(tap.mutex);
    listener = tap.listener;
  }
  // Samples as the tap's I/O thread hands them over.
  void play(size_t stream, const std::vector<float>& interleaved) {
    // The tap counts frames, not floats, so a stereo vector of 2000 floats is passed as 1000
    // frames.
    listener->tap_samples(stream, interleaved.data(), interleaved.size() / 2);
  }

  // Declared before the capture so that it outlives it: members are destroyed in reverse order,
  // and the fake tap inside the capture works on this state.
  kavo::test::fake_tap_state tap;
  SystemAudioCapture capture{std::make_unique<kavo::test::fake_audio_tap>(tap)};
  kd::AudioTapListener* listener = nullptr;
};

std::vector<float> constant(size_t frames, float value) { return std::vector<float>(frames * 2, value); }

struct hub_reader {
  explicit hub_reader(kd::AudioManager& source) : hub(source), id(source.subscribe({}, 512)) {}
  std::vector<float> take() {
    std::vector<float> out;
    kavo::network::audio_header header;
    hub.pop_samples_float(id, SIZE_MAX / 2, out, header, nullptr);
    return out;
  }
  kd::AudioManager& hub;
  uint32_t id;
};

TEST(capture_delivery, blocks_reach_the_hub_and_the_meters_in_at_most_480_frames) {
  running_capture run;
  ASSERT_NE(run.listener, nullptr);
  kd::AudioManager hub;
  hub_reader reader(hub);
  run.capture.set_audio_manager(&hub);
  run.play(0, constant(1000, 0.25f));
  std::vector<float> got;
  // The processing thread delivers in its own time, so each poll appends whatever has come. 1000
  // frames are 2000 floats, and at 480 frames a block they need at least three blocks.
  ASSERT_TRUE(kavo::test::wait_until([&] {
    const std::vector<float> more = reader.take();
    got.insert(got.end(), more.begin(), more.end());
    return got.size() >= 2000;
  }));
  EXPECT_EQ(got, constant(1000, 0.25f));
  EXPECT_EQ(run.capture.get_info().frames_captured, 1000u);

  kavo::network::audio_header header;
  std::vector<float> meter(4096);
  ASSERT_TRUE(run.capture.get_display_audio(header, meter.data(), meter.size() * 4));
  EXPECT_LE(header.frames, kd::capture_block_frames);
  EXPECT_EQ(header.channels, 2);
  EXPECT_EQ(header.sample_rate, 48000);
  EXPECT_EQ(header.bits_per_sample, 32);
  EXPECT_EQ(header.size, header.frames * 8);

  // A buffer smaller than the block: the frames that fit, and a size to match.
  ASSERT_TRUE(run.capture.get_display_audio(header, meter.data(), 100));
  // The capacity is given in bytes and a stereo float frame takes 8, so 100 bytes hold 12 whole
  // frames, 96 bytes, and the last 4 stay unused.
  EXPECT_EQ(header.frames, 12u);
  EXPECT_EQ(header.size, 96u);
}

TEST(capture_delivery, no_block_reaches_a_hub_once_it_is_cleared) {
  running_capture run;
  kd::AudioManager hub, other;
  hub_reader reader(hub);
  run.capture.set_audio_manager(&hub);
  // Only the hub now attached can be cleared: another one is refused, and so is the same hub a
  // second time, since it is no longer attached by then.
  EXPECT_FALSE(run.capture.clear_audio_manager_if_active(&other));
  EXPECT_TRUE(run.capture.clear_audio_manager_if_active(&hub));
  EXPECT_FALSE(run.capture.clear_audio_manager_if_active(&hub));
  run.play(0, constant(960, 0.5f));
  // The meters still get audio without a hub, which shows that the processing thread has handled a
  // block. Without this wait the hub could be empty merely because nothing had run yet.
  ASSERT_TRUE(kavo::test::wait_until([&] {
    kavo::network::audio_header header;
    float frame[2] = {};
    return run.capture.get_display_audio(header, frame, sizeof frame);
  }));
  run.capture.stop();  // the processing thread has delivered all it will
  EXPECT_EQ(hub.get_available_samples(reader.id), 0u);
}

TEST(capture_delivery, a_wav_dump_of_the_capture_reads_back_as_32_bit_float) {
  const bool have_sox = std::filesystem::exists("/usr/bin/sox");
  KAVO_REQUIRE_PREREQUISITE(have_sox, "sox", "scripts/setup.sh installs sox");
  kavo::test::temp_dir dir;
  const std::string path = dir.file("capture.wav");
  running_capture run;
  ASSERT_TRUE(run.capture.start_wav_dump(path, 0));
  EXPECT_FALSE(run.capture.start_wav_dump(dir.file("second.wav"), 0));  // one at a time
  run.play(0, constant(4800, 0.5f));
  // Frames are written on the processing thread, so stopping before all 4800 are counted could cut
  // the file short.
  ASSERT_TRUE(kavo::test::wait_until([&] { return run.capture.get_wav_dump_frames() == 4800; }));
  run.capture.stop_wav_dump();
  EXPECT_FALSE(run.capture.is_wav_dumping());

  kavo::test::child_options sox;
  sox.argv = {"/usr/bin/sox", "--i", path};
  const kavo::test::child_result info = kavo::test::run_child(sox);
  ASSERT_EQ(info.exit_code, 0) << info.output;
  EXPECT_NE(info.output.find("Channels       : 2"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Sample Rate    : 48000"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("32-bit Floating Point PCM"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("4800 samples"), std::string::npos) << info.output;
}

}  // namespace
