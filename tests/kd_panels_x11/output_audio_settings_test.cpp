// The Output and Audio cards and the Advanced window driven by pointer input while a stream of the test
// card plays and NDI sends through the built-in recorder: each control changes config.ini (or, for the
// transfer, deliberately not) and what the NDI sender is given next. Without an NDI runtime the Output
// card says why in one line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KavoDisplayCommon/config/config_utils.h"
#include "platform/ndi/frame_extent.h"
#include "platform/ndi/ndi_recorder.h"
#include "platform/ndi/ndi_status.h"
#include "tests/kd_main_view_x11/frame_sender.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/kd_panels_x11/panel_driver.h"
#include "tests/kd_panels_x11/panel_run.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"

namespace {

using kd::test::main_view_app;
using kd::test::road_step;
namespace ndi = kavo::platform::ndi;
namespace recorder = kavo::platform::ndi::recorder;

bool xdotool_installed() {
  kavo::test::child_options probe;
  probe.argv = {"sh", "-c", "command -v xdotool >/dev/null"};
  return kavo::test::run_child(probe).exit_code == 0;
}

#define REQUIRE_OUTPUT_PANEL_PREREQUISITES()                   \
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr); \
  KAVO_REQUIRE_PREREQUISITE(xdotool_installed(), "xdotool", "scripts/setup.sh installs it")

// The backend is chosen once per process, at the first NDI call: ctest runs each test in a process of
// its own, which sets the choice before the application starts.
void choose_ndi_backend(const char* backend, const std::string& runtime_dir = {}) {
  if (backend != nullptr) setenv("KAVO_NDI_BACKEND", backend, 1);
  else unsetenv("KAVO_NDI_BACKEND");
  if (!runtime_dir.empty()) setenv("NDI_RUNTIME_DIR_V6", runtime_dir.c_str(), 1);
}

kd::OfxConfig file_settings() { return kd::ConfigUtils::read_kavo_display_ofx_config(); }

int64_t file_written_ns(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return -1;
  return static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// The test card at 30 frames a second, so that an overridden rate of 25 differs from the stream's.
kd::test::wire_frame card_at_30() {
  kd::test::wire_frame frame = kd::test::card_frame(kavo::network::pixel_format::RGB8U, 4);
  frame.header.fps = kavo::network::fps::fps_30;
  return frame;
}

// A run of the split layout connected by itself to a stream of its own that plays throughout, with NDI
// on the recorder.
class ndi_panel_run : public kd::test::panel_run {
 public:
  explicit ndi_panel_run(const std::string& extra_config = {}) : panel_run("kd_output_panels", 1000, extra_config) {
    limit = std::chrono::seconds(90);
    stream_until_ndi_sends(card_at_30());
  }

  // Waits until the newest frame the NDI sender was given satisfies `condition`.
  void until_sent(std::string name, std::function<bool(const recorder::video_send&)> condition) {
    steps.push_back({std::move(name), [condition = std::move(condition)](main_view_app&) {
                       const std::vector<recorder::video_send> sent = recorder::video_sends();
                       return !sent.empty() && condition(sent.back());
                     }});
  }
};

TEST(output_audio_settings, the_output_card_sets_the_format_transfer_size_and_rate_of_the_ndi_frames) {
  REQUIRE_OUTPUT_PANEL_PREREQUISITES();
  choose_ndi_backend("recorder");
  ASSERT_EQ(ndi::current_status().backend, ndi::backend::recorder) << "the backend was chosen before this test";
  ndi_panel_run run("fps_override_val=8\n");
  int64_t written_before_transfer = -1, written_after_transfer = -2;
  int32_t eotf = -1;

  run.driver.pick("##fmt", "YUV 8bit 4:2:2", "card_output");
  run.until_sent("UYVY", [](const recorder::video_send& s) { return ndi::fourcc_text(s.fourcc) == "UYVY"; });

  run.check("before the transfer", [&](main_view_app&) { written_before_transfer = file_written_ns(run.config_path()); });
  run.driver.pick("##transfer", "PQ", "card_output");
  run.until_sent("marked PQ", [](const recorder::video_send& s) {
    return s.metadata.find("transfer=\"bt_2100_pq\"") != kavo::fbstring::npos;
  });
  run.check("after the transfer", [&](main_view_app& a) {
    written_after_transfer = file_written_ns(run.config_path());
    eotf = a.main_view().ndi.ndi_eotf;
  });

  run.driver.pick("##scaling", "50%", "card_output");
  run.until_sent("half size", [](const recorder::video_send& s) {
    return s.xres == kd::test::card_width / 2 && s.yres == kd::test::card_height / 2;
  });

  run.driver.click("Advanced", "card_output");
  run.driver.click("Override FPS value", "card_output");
  run.until_sent("overridden at 60", [](const recorder::video_send& s) {
    return s.frame_rate_N == 60000 && s.frame_rate_D == 1000;
  });
  run.driver.pick("FPS", "25", "card_output");
  run.until_sent("25 frames a second", [](const recorder::video_send& s) {
    return s.frame_rate_N == 30000 && s.frame_rate_D == 1200;
  });
  run.run();

  EXPECT_EQ(eotf, 7);
  EXPECT_EQ(written_after_transfer, written_before_transfer) << "the transfer is not saved";
  const kd::OfxConfig config = file_settings();
  EXPECT_EQ(config.signal_fmt, 1);
  EXPECT_FLOAT_EQ(config.ndi_scaling, 0.5f);
  EXPECT_TRUE(config.fps_override);
  EXPECT_EQ(config.fps_override_val, 3) << "fps_25";
  EXPECT_EQ(recorder::counts().refused_calls, 0u) << recorder::last_refusal();
}

// "Apple TV compatibility" sets the NDI output's audio format at once and saves its three keys; the
// offset slider dragged past its left edge and let go outside it gives -3000 ms to the output and the
// file; "Update to beta builds" saves beta_updates, which the update check reads for its feed.
TEST(output_audio_settings, the_audio_format_the_offset_and_the_update_channel_reach_the_output_and_the_file) {
  REQUIRE_OUTPUT_PANEL_PREREQUISITES();
  choose_ndi_backend("recorder");
  ASSERT_EQ(ndi::current_status().backend, ndi::backend::recorder) << "the backend was chosen before this test";
  ndi_panel_run run("ndi_audio_offset_ms=400\n");
  struct output_audio {
    int32_t rate = 0, channels = 0, pcm16 = 0, offset = 0;
  } seen;

  run.driver.click("Advanced", "card_audio");
  run.driver.click("Apple TV compatibility", "card_audio");
  run.check("audio format", [&](main_view_app& a) {
    const kd::ndi_audio_controls& audio = a.main_view().ndi.output.audio;
    seen.rate = audio.out_rate.load();
    seen.channels = audio.out_channels.load();
    seen.pcm16 = audio.out_16bit.load();
    a.main_view().ui.advanced_open = true;
  });
  run.driver.shown("##audio_offset_slider", "Advanced");
  run.driver.drag_across("##audio_offset_slider", 0.5f, -0.15f, "Advanced");
  run.check("offset", [&](main_view_app& a) { seen.offset = a.main_view().ndi.output.audio.offset_ms.load(); });
  run.driver.click("Update to beta builds", "Advanced");
  run.run();

  EXPECT_EQ(seen.rate, 48000);
  EXPECT_EQ(seen.channels, 2);
  EXPECT_EQ(seen.pcm16, 1);
  EXPECT_EQ(seen.offset, -3000);
  const kd::OfxConfig config = file_settings();
  EXPECT_EQ(config.ndi_audio_sample_rate, 48000);
  EXPECT_EQ(config.ndi_audio_channels, 2);
  EXPECT_EQ(config.ndi_audio_sample_format, 1);
  EXPECT_EQ(config.ndi_audio_offset_ms, -3000);
  EXPECT_TRUE(config.beta_updates);
}

// A hand-edited config.ini whose every read warns: the Advanced window reads it for its "Updates"
// section once when it opens, not in every frame it is drawn.
TEST(output_audio_settings, the_advanced_window_reads_the_update_channel_once_when_it_opens) {
  REQUIRE_OUTPUT_PANEL_PREREQUISITES();
  choose_ndi_backend("recorder");
  const std::string warning = "invalid value for confrm_exit";
  kavo::test::log_capture log;
  ndi_panel_run run("confrm_exit=perhaps\nbeta_updates=1\n");
  size_t before_open = 0, while_open = 0, after_reopen = 0;
  bool beta_shown = false;
  run.check("open", [&](main_view_app& a) {
    before_open = log.count(warning);
    a.main_view().ui.advanced_open = true;
  });
  run.driver.shown("Update to beta builds", "Advanced");
  run.driver.frames(60);
  run.check("close", [&](main_view_app& a) {
    while_open = log.count(warning) - before_open;
    beta_shown = a.main_view().panels.beta_updates.value_or(false);
    a.main_view().ui.advanced_open = false;
  });
  run.driver.frames(3);
  run.check("reopen", [&](main_view_app& a) { a.main_view().ui.advanced_open = true; });
  run.driver.frames(10);
  run.check("reopened", [&](main_view_app&) { after_reopen = log.count(warning) - before_open; });
  run.run();

  EXPECT_EQ(while_open, 1u) << "one read for 60 frames";
  EXPECT_EQ(after_reopen, 2u) << "read again when it opens again";
  EXPECT_TRUE(beta_shown);
}

// No NDI runtime: the Output card says that NDI output is off because none is installed, in the
// catalogue's words (not the NDI layer's log line), and not the hint that a connection would start NDI.
TEST(output_audio_settings, without_an_ndi_runtime_the_output_card_says_so) {
  REQUIRE_OUTPUT_PANEL_PREREQUISITES();
  kavo::test::temp_dir no_runtime;
  choose_ndi_backend(nullptr, no_runtime.path());
  ASSERT_EQ(ndi::current_status().backend, ndi::backend::unavailable) << "the backend was chosen before this test";
  const std::string log_line = ndi::status_log_line(ndi::current_status()).text.c_str();
  const std::string stream = kavo::test::unique_name("kd_output_no_ndi");
  kd::test::temporary_home home(kd::test::split_layout_config(stream, 1000, false));
  std::vector<road_step> steps;
  kd::test::panel_driver driver(steps);
  bool reason_shown = false, hint_shown = true, log_line_shown = true;
  driver.shown("##fmt", "card_output");
  steps.push_back({"read", [&](main_view_app&) {
                     reason_shown = driver.finder().find("NDI output is off: the NDI runtime is not installed.", "card_output").has_value();
                     hint_shown = driver.finder().find("NDI starts automatically once a source is connected.").has_value();
                     log_line_shown = driver.finder().find(log_line, "card_output").has_value();
                     return true;
                   }});
  main_view_app app;
  EXPECT_EQ(kd::test::run_steps(app, steps, std::chrono::seconds(60)), "");
  EXPECT_TRUE(reason_shown);
  EXPECT_FALSE(hint_shown);
  EXPECT_FALSE(log_line_shown) << log_line;
}

}  // namespace
