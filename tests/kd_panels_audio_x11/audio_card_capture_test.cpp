// The Audio card in the display application's window under Xvfb, capturing from the test process's
// private PulseAudio server while a stream of the test card plays and NDI sends through the recorder:
// "System audio" starts and stops the capture and the NDI audio, and the application source with its
// "Bundle ID" captures the application named, or says that it fell back when nothing of that name plays.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KavoDisplayCommon/audio/capture_source_choice.h"
#include "KavoDisplayCommon/audio/system_audio_capture.h"
#include "KavoDisplayCommon/config/config_utils.h"
#include "platform/ndi/ndi_status.h"
#include "tests/kd_audio_pulse/capture_session.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/kd_panels_x11/panel_driver.h"
#include "tests/kd_panels_x11/panel_run.h"
#include "tests/support/child_process.h"
#include "tests/support/prerequisite.h"
#include "tests/support/pulse_server.h"

namespace {

using kd::test::main_view_app;
using kd::test::road_step;
namespace ndi = kavo::platform::ndi;

bool xdotool_on_path() {
  kavo::test::child_options probe;
  probe.argv = {"sh", "-c", "command -v xdotool >/dev/null"};
  return kavo::test::run_child(probe).exit_code == 0;
}

kd::SystemAudioCaptureInfo capture_info() { return kd::SystemAudioCapture::instance().get_info(); }

// The sound server held still (SIGSTOP), so a capture's start waits in "Starting..." where a frame can
// see it; it runs on when the scope ends, whatever the test did.
class paused_server {
 public:
  explicit paused_server(int pid) : pid_(pid) {}
  ~paused_server() { resume(); }
  paused_server(const paused_server&) = delete;
  paused_server& operator=(const paused_server&) = delete;
  void pause() {
    if (pid_ > 0 && ::kill(pid_, SIGSTOP) == 0) paused_ = true;
  }
  void resume() {
    if (paused_) ::kill(pid_, SIGCONT);
    paused_ = false;
  }

 private:
  int pid_;
  bool paused_ = false;
};

// The application, connected by itself to a stream of its own that plays throughout, with NDI on the
// recorder and capture on the private server, which a tone player plays into.
class audio_card_run : public kd::test::panel_run {
 public:
  audio_card_run(kavo::test::pulse_server& server, const kavo::test::tone& tone, const std::string& extra_config)
      : panel_run("kd_audio_card", 1000, extra_config) {
    limit = std::chrono::seconds(90);
    player_started = player_.start(server, tone);
    stream_until_ndi_sends(kd::test::card_frame(kavo::network::pixel_format::RGB8U, 4));
  }
  std::string player_output() { return player_.output(); }

  bool player_started = false;

 private:
  kavo::test::tone_player player_;
};

#define REQUIRE_AUDIO_CARD_PREREQUISITES(server)                                                            \
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);                                                \
  KAVO_REQUIRE_PREREQUISITE(xdotool_on_path(), "xdotool", "scripts/setup.sh installs it");                  \
  KAVO_REQUIRE_PREREQUISITE(server.running(), server.failure(), kavo::test::pulse_server::how_to_get);     \
  setenv("KAVO_NDI_BACKEND", "recorder", 1);                                                                \
  ASSERT_EQ(ndi::current_status().backend, ndi::backend::recorder) << "the backend was chosen before this test"

// On: "Starting..." (held there by the paused server), then "Capturing", the pipeline row's audio
// "included" and ndi_audio_enabled saved. With a negative offset the audio thread delays the video;
// off stops the capture and puts the video delay and the extra buffer back to 0 at once.
TEST(audio_card_capture, system_audio_on_starts_the_capture_and_off_ends_the_audio_delays) {
  kavo::test::pulse_server& server = kavo::test::shared_pulse_server();
  REQUIRE_AUDIO_CARD_PREREQUISITES(server);
  audio_card_run run(server, {"Kavo Card Tone", "kavo-card-tone", 1000, 0.5},
                     "ndi_audio_enabled=0\nndi_audio_use_system_wide=1\nndi_audio_offset_ms=-400\n");
  ASSERT_TRUE(run.player_started) << run.player_output();
  paused_server pause(server.pid());
  bool starting_seen = false, included = false, enabled_saved = false;
  int32_t delay_while_on = 0, delay_after_off = -1, extra_after_off = -1;
  uint32_t status_after_off = kd::capture_capturing;

  run.driver.shown("Stopped", "card_audio");
  run.check("pause the server", [&](main_view_app&) { pause.pause(); });
  run.driver.click("##sysaudio", "card_audio");
  run.driver.shown("Starting...", "card_audio");
  run.check("resume the server", [&](main_view_app&) {
    starting_seen = true;
    pause.resume();
  });
  run.driver.shown("Capturing", "card_audio");
  run.steps.push_back(kd::test::when("audio delays the video", [&](main_view_app& a) {
    delay_while_on = a.main_view().ndi.output.video_delay_ms();
    return delay_while_on > 0;
  }));
  run.check("on", [&](main_view_app&) {
    included = run.driver.finder().find("included").has_value();
    enabled_saved = kd::ConfigUtils::read_kavo_display_ofx_config().ndi_audio_enabled;
  });
  run.driver.click("##sysaudio", "card_audio");
  run.check("off", [&](main_view_app& a) {
    delay_after_off = a.main_view().ndi.output.video_delay_ms();
    extra_after_off = a.main_view().ndi.output.audio.buffered_extra_ms.load();
  });
  run.steps.push_back(kd::test::when("stopped", [&](main_view_app&) {
    status_after_off = capture_info().status;
    return status_after_off == kd::capture_stopped;
  }));
  run.run();

  EXPECT_TRUE(starting_seen);
  EXPECT_TRUE(included) << "the pipeline row's audio";
  EXPECT_TRUE(enabled_saved);
  EXPECT_EQ(delay_while_on, 400) << "a negative offset delays the video";
  EXPECT_EQ(delay_after_off, 0);
  EXPECT_EQ(extra_after_off, 0);
  EXPECT_EQ(status_after_off, kd::capture_stopped);
  EXPECT_FALSE(kd::ConfigUtils::read_kavo_display_ofx_config().ndi_audio_enabled);
}

// The Source combo's application entry, then the player's binary name typed into "Bundle ID" and
// Enter: that application alone is captured and the choice is saved. A name nothing plays under falls
// back to everything, and the card says so. An id longer than the field is cut to it, terminated.
TEST(audio_card_capture, the_bundle_id_typed_in_captures_that_application_or_shows_the_fallback) {
  kavo::test::pulse_server& server = kavo::test::shared_pulse_server();
  REQUIRE_AUDIO_CARD_PREREQUISITES(server);
  const std::string binary = "kavo-card-tone";
  audio_card_run run(server, {"Kavo Card Tone", binary, 440, 0.5},
                     "ndi_audio_enabled=1\nndi_audio_use_system_wide=1\n");
  ASSERT_TRUE(run.player_started) << run.player_output();
  kd::SystemAudioCaptureInfo captured, nobody;
  kd::OfxConfig saved;
  bool fallback_while_captured = true, fallback_for_nobody = false;
  const std::string long_id(300, 'x');
  std::string field_after_long_id;

  run.driver.shown("Capturing", "card_audio");
  run.driver.pick("##audiosrc", kd::default_capture_app_name, "card_audio");
  run.driver.click("Advanced", "card_audio");
  run.driver.type_into("Bundle ID", binary, "card_audio");
  run.steps.push_back(kd::test::when("the application", [&](main_view_app&) {
    captured = capture_info();
    return captured.status == kd::capture_capturing && captured.active_mode == 1 && captured.source_name == binary;
  }));
  run.driver.forget();
  run.driver.frames(5);
  run.check("captured", [&](main_view_app&) {
    fallback_while_captured = run.driver.finder().find("Fallback", "card_audio").has_value();
    saved = kd::ConfigUtils::read_kavo_display_ofx_config();
  });
  run.driver.type_into("Bundle ID", "kavo-nobody-plays-this", "card_audio");
  run.steps.push_back(kd::test::when("fell back", [&](main_view_app&) {
    nobody = capture_info();
    return nobody.status == kd::capture_capturing && nobody.fell_back;
  }));
  run.driver.forget();
  run.driver.shown("Fallback", "card_audio");
  run.check("fallback shown", [&](main_view_app&) {
    fallback_for_nobody = true;
    kd::SystemAudioCaptureConfig config = kd::SystemAudioCapture::instance().get_config();
    config.app_bundle_id = long_id;
    kd::SystemAudioCapture::instance().set_config(config);
  });
  run.driver.frames(3);
  run.check("long id", [&](main_view_app& a) {
    const char* field = a.main_view().panels.bundle_id_field;
    field_after_long_id.assign(field, strnlen(field, sizeof a.main_view().panels.bundle_id_field));
  });
  run.run();

  EXPECT_EQ(captured.active_mode, 1) << "the capture asked for \"" << captured.requested_bundle_id << "\"";
  EXPECT_FALSE(captured.fell_back);
  EXPECT_FALSE(fallback_while_captured);
  EXPECT_FALSE(saved.ndi_audio_use_system_wide);
  EXPECT_EQ(saved.ndi_audio_app_bundle_id, binary);
  EXPECT_TRUE(nobody.fell_back);
  EXPECT_EQ(nobody.fallback_reason, "No matching audio process found");
  EXPECT_TRUE(fallback_for_nobody);
  EXPECT_EQ(field_after_long_id, long_id.substr(0, 255)) << "cut to the field, terminated";
}

}  // namespace
