// The sound's whole road on the private sound server: a tone captured system-wide, through the hub and
// the NDI output into the recorder, beside video frames pushed into the same output.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "KavoDisplayCommon/ndi/ndi_output.h"
#include "platform/ndi/ndi_recorder.h"
#include "tests/kd_audio_pulse/capture_session.h"
#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait_until.h"

namespace ndi_audio_road_cases {

using namespace kavo::test;
namespace recorder = kavo::platform::ndi::recorder;
using clock_type = std::chrono::steady_clock;

// The recorder keeps its last 64 sends; a poll every 20 ms (passes come every 5 ms or so) collects them
// all, in order, by their sequence numbers.
struct audio_collector {
  std::vector<recorder::audio_send> sends;
  // Starts at 0, so a new collector also takes the sends the recorder still holds from before its
  // first poll.
  uint64_t last_sequence = 0;
  void poll() {
    for (recorder::audio_send& s : recorder::audio_sends()) {
      // Successive polls overlap: after sends 1 to 10 are taken, a poll that returns 5 to 14 adds
      // only 11 to 14.
      if (s.sequence <= last_sequence) continue;
      last_sequence = s.sequence;
      sends.push_back(std::move(s));
    }
  }
};

// Channel 1 of the collected sends as a 32-bit float WAV, for sox.
void write_first_channel(const std::vector<recorder::audio_send>& sends, const std::string& path, int& rate) {
  std::vector<float> left;
  for (const recorder::audio_send& s : sends) {
    // The last send's rate wins, so all sends should share one rate; with no sends the caller's
    // value stays.
    rate = s.sample_rate;
    for (int i = 0; i < s.no_samples; ++i) {
      // Samples are interleaved, so channel 1 of sample i sits at i times the channel count: 0, 2,
      // 4 for stereo.
      const size_t at = static_cast<size_t>(i) * static_cast<size_t>(s.no_channels);
      left.push_back(s.format == recorder::audio_format::float32 ? s.float32_samples[at]
                                                                  : s.pcm16_samples[at] / 32767.0f);
    }
  }
  std::ofstream out(path, std::ios::binary);
  // RIFF fields are little-endian; these helpers write the host's byte order, so they need a
  // little-endian host.
  const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(left.size() * 4);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data header make the 36.
  u32(bytes + 36);
  out.write("WAVEfmt ", 8);
  u32(16);
  // Format tag 3 is IEEE float; tag 1 would make readers take the samples for integers.
  u16(3);
  u16(1);
  u32(static_cast<uint32_t>(rate));
  // Bytes per second for one channel of 4-byte samples: 48000 gives 192000.
  u32(static_cast<uint32_t>(rate) * 4);
  u16(4);
  u16(32);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(left.data()), bytes);
}

struct road_fixture : testing::Test {
  void SetUp() override {
    // Must come before output.start(), since the backend is fixed at the first NDI call.
    setenv("KAVO_NDI_BACKEND", "recorder", 1);
    server = &shared_pulse_server();
    KAVO_REQUIRE_PREREQUISITE(server->running(), server->failure(), pulse_server::how_to_get);
    ASSERT_TRUE(player.start(*server, {"kavo-tone", "kavo-tone", 1000, 0.5})) << player.output();
    recorder::reset();
    recorder::set_capture({false, true});
    ASSERT_TRUE(output.start());
    output.set_audio_manager(&hub);
    output.audio.enabled.store(true);
    output.audio.reconfigure.store(true);
    capture = make_pulse_capture();
    capture->set_audio_manager(&hub);
    capture->set_config(capture_config(0));
    ASSERT_TRUE(wait_for_status(*capture, kd::capture_capturing)) << capture->get_info().error;
    // The server's first samples can take a second or two to come.
    ASSERT_TRUE(wait_until([&] { return capture->get_info().frames_captured >= 4800; }, std::chrono::seconds(20)))
        << "the capture heard nothing";
  }
  // GoogleTest calls this even when SetUp failed or skipped, so capture may still be null here.
  void TearDown() override {
    if (capture) {
      capture->clear_audio_manager_if_active(&hub);
      capture->shutdown();
    }
    output.stop();
  }
  // Collects `seconds` of the output's audio.
  audio_collector collect(double seconds) {
    audio_collector c;
    const auto until = clock_type::now() + std::chrono::duration<double>(seconds);
    while (clock_type::now() < until) {
      c.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Picks up what was sent during the last sleep.
    c.poll();
    return c;
  }

  pulse_server* server = nullptr;
  tone_player player;
  // Declared before output and capture, which are given its address: members are destroyed in
  // reverse order, so the hub outlives both.
  kd::AudioManager hub;
  kd::ndi_output output;
  std::unique_ptr<kd::SystemAudioCapture> capture;
  temp_dir dir;
};

TEST_F(road_fixture, the_captured_tone_reaches_the_receiver_in_the_chosen_format) {
  struct row {
    kd::NdiAudioSampleFormat format;
    recorder::audio_format sent;
  };
  const row rows[] = {{kd::NdiAudioSampleFormat::float32, recorder::audio_format::float32},
                      {kd::NdiAudioSampleFormat::pcm16, recorder::audio_format::pcm16}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.sent == recorder::audio_format::pcm16 ? "16-bit" : "float");
    output.set_audio_output_format(48000, 2, r.format);
    // Also flushes the old format: at about 5 ms a pass, half a second brings some 100 sends, more
    // than the 64 the recorder keeps, so the next collector finds none from before the change.
    collect(0.5);  // the stream starts afresh with the new format
    const audio_collector heard = collect(1.5);
    // Keeps the loops below from passing on an empty or nearly empty collection; 1.5 seconds
    // should bring about 300 sends.
    ASSERT_GT(heard.sends.size(), 20u);
    for (const recorder::audio_send& s : heard.sends) {
      ASSERT_EQ(s.format, r.sent);
      ASSERT_EQ(s.sample_rate, 48000);
      ASSERT_EQ(s.no_channels, 2);
      ASSERT_EQ(s.timecode, INT64_MAX);  // the sender makes the timecode up
      ASSERT_TRUE(s.timecode_synthesized);
    }
    for (size_t i = 1; i < heard.sends.size(); ++i) {
      EXPECT_GT(heard.sends[i].sequence, heard.sends[i - 1].sequence);
      EXPECT_GE(heard.sends[i].sent_timecode, heard.sends[i - 1].sent_timecode);  // follow the send times
    }
    int rate = 0;
    // Both rows use the same name; the second write truncates the first file.
    const std::string wav = dir.file("ndi.wav");
    write_first_channel(heard.sends, wav, rate);
    const tone_analysis tone = analyse_capture(wav);
    ASSERT_TRUE(tone.read) << tone.sox_output;
    EXPECT_NEAR(tone.rough_frequency, 1000, 5) << tone.sox_output;
  }
}

TEST_F(road_fixture, with_a_negative_offset_video_waits_for_the_sound) {
  output.audio.offset_ms.store(-200);
  ASSERT_TRUE(wait_until([&] { return output.video_delay_ms() > 0; }, std::chrono::seconds(10)))
      << "the offset never became a video delay";
  // Read once, after it has turned positive, and used as the lower bound for every frame below.
  const int32_t delay = output.video_delay_ms();
  EXPECT_LE(delay, 200);
  std::vector<clock_type::time_point> pushed;
  for (int i = 0; i < 5; ++i) {
    kd::ndi_out_data frame;
    const kavo::system::range buffer = kd::test::shared_memory_pool().alloc(64 * 64 * 4, "test frame");
    ASSERT_NE(buffer.data, nullptr);
    frame.buffer = kd::pooled_range(buffer);
    frame.frame.xres = 64;
    frame.frame.yres = 64;
    frame.frame.FourCC = NDIlib_FourCC_video_type_BGRA;
    // 30000/1200 is 25 frames a second, or 40 ms a frame, the pace of the sleep below.
    frame.frame.frame_rate_N = 30000;
    frame.frame.frame_rate_D = 1200;
    frame.frame.frame_format_type = NDIlib_frame_format_type_progressive;
    frame.frame.timecode = NDIlib_send_timecode_synthesize;
    frame.frame.line_stride_in_bytes = 64 * 4;
    // Points into the same range that frame.buffer holds, so the two must travel together.
    frame.frame.p_data = static_cast<uint8_t*>(buffer.data);
    // Taken before the push, so the measured wait covers the frame's whole time in the output.
    pushed.push_back(clock_type::now());
    output.push(std::move(frame));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  ASSERT_TRUE(wait_until([] { return recorder::counts().video_sends >= 5; }, std::chrono::seconds(10)));
  const std::vector<recorder::video_send> sent = recorder::video_sends();
  // Exactly five, so that sent[i] and pushed[i] belong to the same frame; a leftover or repeated
  // send would shift the pairs.
  ASSERT_EQ(sent.size(), 5u);
  for (size_t i = 0; i < sent.size(); ++i) {
    // With a delay of 200, a frame pushed at 40 ms may not return from its send before 240 ms.
    EXPECT_GE(sent[i].returned_at - pushed[i], std::chrono::milliseconds(delay)) << "frame " << i;
    EXPECT_EQ(sent[i].timestamp, 0);
    EXPECT_EQ(sent[i].timecode, INT64_MAX);
  }
}

}  // namespace ndi_audio_road_cases
