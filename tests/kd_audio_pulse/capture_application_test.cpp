// One application's capture: only its streams are heard, all of them; an application that plays
// nothing falls back to system-wide, and one that starts playing later is picked up.
#include <gtest/gtest.h>

#include "tests/kd_audio_pulse/capture_session.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait_until.h"

namespace {

using namespace kavo::test;

// Both frequencies are multiples of 20 Hz, as tone_amplitude needs, and far enough apart to be
// measured separately in one dump. At 0.5 each, their sum stays within full scale.
const tone tone_a{"Kavo Tone A", "kavo-tone-a", 440, 0.5};
const tone tone_b{"Kavo Tone B", "kavo-tone-b", 1000, 0.5};

// Both tones already play when the capture is made, so each test can tell a filtered capture (440
// Hz alone) from a system-wide one (440 and 1000 Hz).
class capture_application : public testing::Test {
 protected:
  void SetUp() override {
    server = &shared_pulse_server();
    KAVO_REQUIRE_PREREQUISITE(server->running(), server->failure(), pulse_server::how_to_get);
    ASSERT_TRUE(a.start(*server, tone_a)) << a.output();
    ASSERT_TRUE(b.start(*server, tone_b)) << b.output();
    capture = make_pulse_capture();
  }
  // Captures the application `id` and dumps two seconds of it: forty windows for the analysis's medians.
  kd::SystemAudioCaptureInfo capture_app(const std::string& id, const std::string& wav) {
    // When a test calls this in a loop, the capture is already capturing the previous id, and
    // waiting for the status alone could succeed before the change is handled. The flush goes
    // between the two for that reason.
    capture->set_config(capture_config(1, id));
    capture->flush_control_tasks();
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this method
    // returns one.
    EXPECT_TRUE(wait_for_status(*capture, kd::capture_capturing)) << capture->get_info().error;
    EXPECT_TRUE(record_capture(*capture, wav, 2.0));
    return capture->get_info();
  }

  pulse_server* server = nullptr;
  tone_player a, b;
  // Members are destroyed in reverse order, so the capture ends before the players whose streams
  // it hears.
  std::unique_ptr<kd::SystemAudioCapture> capture;
  temp_dir dir;
};

TEST_F(capture_application, the_name_the_binary_or_the_process_id_picks_the_application) {
  const std::string ids[] = {tone_a.name, tone_a.binary, std::to_string(a.pid())};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const std::string wav = dir.file("app.wav");
    const kd::SystemAudioCaptureInfo info = capture_app(id, wav);
    EXPECT_EQ(info.active_mode, 1);
    EXPECT_FALSE(info.fell_back);
    // The source name is the id as it was asked for, even when that is a process id.
    EXPECT_EQ(info.source_name, id);
    EXPECT_NEAR(cycle_frequency(wav), 440, 5);
    EXPECT_NEAR(tone_amplitude(wav, 440), 0.5, 0.05);
    // B plays at 0.5, so the limit allows a fiftieth of it to leak in.
    EXPECT_LT(tone_amplitude(wav, 1000), 0.01);  // nothing of B
  }
}

TEST_F(capture_application, every_stream_of_the_application_is_heard) {
  tone_player second;
  // Same name and binary as A, but its own frequency and half the amplitude: a capture that took
  // just one of the two streams would fail at 440 or at 660.
  ASSERT_TRUE(second.start(*server, {tone_a.name, tone_a.binary, 660, 0.25})) << second.output();
  const std::string wav = dir.file("both.wav");
  const kd::SystemAudioCaptureInfo info = capture_app(tone_a.binary, wav);
  EXPECT_EQ(info.active_mode, 1);
  EXPECT_NEAR(tone_amplitude(wav, 440), 0.5, 0.05);
  EXPECT_NEAR(tone_amplitude(wav, 660), 0.25, 0.05);
  EXPECT_LT(tone_amplitude(wav, 1000), 0.01);
}

TEST_F(capture_application, an_application_that_plays_nothing_falls_back_to_everything) {
  const std::string wav = dir.file("fallback.wav");
  const kd::SystemAudioCaptureInfo info = capture_app("nosuch", wav);
  EXPECT_TRUE(info.fell_back);
  EXPECT_EQ(info.fallback_reason, "No matching audio process found");
  EXPECT_EQ(info.active_mode, 0);
  EXPECT_EQ(info.source_name, "System Audio");
  // Hearing both tones at full strength shows that the fallback really captures everything, not
  // just that it is reported.
  EXPECT_NEAR(tone_amplitude(wav, 440), 0.5, 0.05);
  EXPECT_NEAR(tone_amplitude(wav, 1000), 0.5, 0.05);
}

TEST_F(capture_application, an_application_that_starts_playing_later_is_picked_up) {
  const std::string wav = dir.file("before.wav");
  const kd::SystemAudioCaptureInfo before = capture_app("kavo-tone-c", wav);
  EXPECT_TRUE(before.fell_back);
  tone_player late;
  ASSERT_TRUE(late.start(*server, {"Kavo Tone C", "kavo-tone-c", 660, 0.5})) << late.output();
  // The settings are not sent again after the player starts, so the switch has to come from the
  // capture itself.
  EXPECT_TRUE(wait_until([&] { return capture->get_info().active_mode == 1; }, std::chrono::seconds(20)));
  // The new mode may show while the capture is still starting, hence a separate wait for the
  // status.
  EXPECT_TRUE(wait_for_status(*capture, kd::capture_capturing));
  EXPECT_EQ(capture->get_info().source_name, "kavo-tone-c");
  EXPECT_FALSE(capture->get_info().fell_back);

  // It stops playing: capture falls back again instead of failing.
  late.stop();
  EXPECT_TRUE(wait_until([&] { return capture->get_info().fell_back; }, std::chrono::seconds(20)));
  // Read without waiting: once the fallback is reported, capture must already be running again.
  EXPECT_EQ(capture->get_info().status, kd::capture_capturing) << capture->get_info().error;
}

}  // namespace
