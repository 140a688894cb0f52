// The "System Audio Capture" window in KavoDisplay's own window under Xvfb, while a tone of half full
// scale plays into the test process's private PulseAudio server and the capture takes everything the
// machine plays: the status says "Capturing", both bars show exactly ten green segments (read from the
// window's pixels), the level reads -6.0 dB at 48000 Hz, 2 channels, and once the player has stopped
// and the levels have decayed, the window reports no signal and the bars are empty.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "KavoDisplay/main_entry.h"
#include "KavoDisplayCommon/audio/audio_meter.h"
#include "KavoDisplayCommon/audio/capture_status_text.h"
#include "KavoDisplayCommon/audio/system_audio_capture.h"
#include "KavoDisplayCommon/audio/system_audio_capture_wnd.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/support/child_process.h"
#include "tests/support/prerequisite.h"
#include "tests/support/pulse_server.h"
#include "tests/support/wait_until.h"

namespace {

constexpr const char* window_title = "System Audio Capture";
// 0xRRGGBB as the window's pixels hold them.
constexpr uint32_t green_rgb = 0x50c850;
constexpr uint32_t yellow_rgb = 0xc8c850;
constexpr uint32_t red_rgb = 0xc85050;
// The status line's green (0x64c864) is 20 codes away: it must not count as a segment.
constexpr int colour_tolerance = 8;

struct pixel_rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The window's rectangle in the main window's pixels, cut to them.
pixel_rect window_rect(const ImGuiWindow* window, const kd::test::window_pixels& shot) {
  pixel_rect r;
  r.x0 = std::clamp(static_cast<int>(window->Pos.x), 0, shot.width);
  r.y0 = std::clamp(static_cast<int>(window->Pos.y), 0, shot.height);
  r.x1 = std::clamp(static_cast<int>(window->Pos.x + window->Size.x), 0, shot.width);
  r.y1 = std::clamp(static_cast<int>(window->Pos.y + window->Size.y), 0, shot.height);
  return r;
}

bool near(uint32_t pixel, uint32_t colour) { return kd::test::channel_distance(pixel, colour) <= colour_tolerance; }

// Runs of pixels of `colour` along one row of the rectangle, at least `min_width` wide.
int runs_in_row(const kd::test::window_pixels& shot, const pixel_rect& r, int y, uint32_t colour, int min_width) {
  int runs = 0;
  int width = 0;
  for (int x = r.x0; x <= r.x1; ++x) {
    if (x < r.x1 && near(shot.at(x, y), colour)) {
      ++width;
      continue;
    }
    if (width >= min_width) ++runs;
    width = 0;
  }
  return runs;
}

// A segment of the bars read is some 17 pixels wide; a narrower green run is the peak line (2 pixels)
// or a bit of the first segment beside the label's letters.
constexpr int segment_min_width = 6;

struct bar_reading {
  int top = 0;       // first row with a segment
  int rows = 0;      // rows with a segment
  int segments = 0;  // the most green runs on one of those rows
  bool other_colours = false;
};

// The bars as bands of consecutive rows holding segments of meter green. A bar's segment count is the
// largest run count of its rows: on the rows the label's letters cross, the first segment's green is
// cut into bits too narrow to count.
std::vector<bar_reading> read_bars(const kd::test::window_pixels& shot, const pixel_rect& r) {
  std::vector<bar_reading> bars;
  bool in_bar = false;
  for (int y = r.y0; y < r.y1; ++y) {
    const int runs = runs_in_row(shot, r, y, green_rgb, segment_min_width);
    if (runs == 0) {
      in_bar = false;
      continue;
    }
    if (!in_bar) bars.push_back({y, 0, 0, false});
    in_bar = true;
    bar_reading& bar = bars.back();
    ++bar.rows;
    bar.segments = std::max(bar.segments, runs);
    bar.other_colours = bar.other_colours || runs_in_row(shot, r, y, yellow_rgb, 1) != 0 ||
                        runs_in_row(shot, r, y, red_rgb, 1) != 0;
  }
  return bars;
}

// The window as the main view's UI frame drew it this frame; null when it did not.
ImGuiWindow* window_drawn_this_frame() {
  ImGuiWindow* window = ImGui::FindWindowByName(window_title);
  return window != nullptr && window->LastFrameActive == ImGui::GetFrameCount() ? window : nullptr;
}

struct window_reading {
  kd::test::window_pixels shot;
  pixel_rect rect;
  kd::SystemAudioCaptureInfo info;
  kd::audio_meter_state meters;
};

TEST(capture_window, shows_a_captured_tone_on_both_bars_and_no_signal_once_it_stopped) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  kavo::test::pulse_server& server = kavo::test::shared_pulse_server();
  KAVO_REQUIRE_PREREQUISITE(server.running(), server.failure(), kavo::test::pulse_server::how_to_get);
  // The settings file agrees with the capture the test starts (system-wide, enabled), so nothing that
  // reads it at start undoes that.
  kd::test::temporary_home home("window_w=900\nwindow_h=700\nndi_audio_enabled=1\nndi_audio_use_system_wide=1\n");

  kavo::test::background_child player;
  kavo::test::child_options tone;
  tone.argv = {KAVO_TONE_PLAYER, "--name", "kavo-capture-window", "--binary", "kavo-capture-window",
               "--frequency", "1000", "--amplitude", "0.5", "--seconds", "120"};
  tone.set_env = server.client_environment();
  ASSERT_TRUE(player.start(tone));
  const auto connected = [&] { return player.output().find("playing") != std::string::npos || !player.running(); };
  ASSERT_TRUE(kavo::test::wait_until(connected)) << player.output();
  ASSERT_TRUE(player.running()) << player.output();

  kd::SystemAudioCapture& capture = kd::SystemAudioCapture::instance();
  enum class step { start, wait_capturing, settle, wait_silence, done };
  using clock = std::chrono::steady_clock;
  // Only a hang reaches these limits; the test then fails on what it did not see.
  constexpr auto step_limit = std::chrono::seconds(20);
  step now = step::start;
  clock::time_point step_began = clock::now();
  int steady_frames = 0;
  int silent_frames = 0;
  window_reading tone_reading, silence_reading;

  kd::test::main_view_app app;
  app.on_draw = [&](kd::test::main_view_app& a) {
    if (now == step::done) return;
    ImGuiWindow* window = window_drawn_this_frame();
    const auto next = [&](step s) {
      now = s;
      step_began = clock::now();
    };
    const bool timed_out = clock::now() - step_began > step_limit;
    const kd::audio_meter_state& meters = kd::SystemAudioCaptureWnd::s_meter_state;
    const auto read = [&] {
      window_reading r;
      r.shot = kd::test::read_main_window();
      r.rect = window != nullptr ? window_rect(window, r.shot) : pixel_rect{};
      r.info = capture.get_info();
      r.meters = meters;
      return r;
    };
    switch (now) {
      case step::start: {
        if (a.draws < 5) return;
        kd::SystemAudioCaptureConfig config;
        config.enabled = true;
        config.mode = 0;
        capture.set_config(config);
        kd::SystemAudioCaptureWnd::s_show_window = true;
        next(step::wait_capturing);
        return;
      }
      case step::wait_capturing:
        if (!capture.is_capturing() && !timed_out) return;
        next(step::settle);
        return;
      case step::settle:
        // The pixels read are those of the frame shown before this one: wait until the level has held
        // for a while, so that frame showed it too.
        steady_frames = meters.level_left > 0.45f && meters.level_right > 0.45f ? steady_frames + 1 : 0;
        if (steady_frames < 30 && !timed_out) return;
        tone_reading = read();
        player.stop();
        next(step::wait_silence);
        return;
      case step::wait_silence:
        silent_frames = kd::meter_is_silent(meters) ? silent_frames + 1 : 0;
        if (silent_frames < 5 && !timed_out) return;
        silence_reading = read();
        next(step::done);
        a.quit();
        return;
      case step::done:
        return;
    }
  };
  EXPECT_EQ(kd::main_entry(app), 0);
  capture.set_config(kd::SystemAudioCaptureConfig{});
  capture.flush_control_tasks();
  kd::SystemAudioCaptureWnd::s_show_window = false;

  ASSERT_FALSE(tone_reading.shot.rgb.empty()) << "no picture of the window while the tone played";
  EXPECT_TRUE(kd::test::save_png(tone_reading.shot, home.screenshot_path("capture_window_tone")));
  EXPECT_TRUE(kd::test::save_png(silence_reading.shot, home.screenshot_path("capture_window_silence")));

  EXPECT_STREQ(kd::capture_status_name(tone_reading.info.status), "Capturing");
  EXPECT_EQ(kd::meter_db_text(tone_reading.meters.level_left), "-6.0 dB");
  EXPECT_EQ(kd::meter_db_text(tone_reading.meters.level_right), "-6.0 dB");
  EXPECT_EQ(tone_reading.info.sample_rate, 48000u);
  EXPECT_EQ(tone_reading.info.channels, 2u);

  const std::vector<bar_reading> bars = read_bars(tone_reading.shot, tone_reading.rect);
  std::string found;
  for (const bar_reading& bar : bars)
    found += " rows " + std::to_string(bar.top) + ".." + std::to_string(bar.top + bar.rows - 1) + ": " +
             std::to_string(bar.segments) + " segments;";
  ASSERT_EQ(bars.size(), 2u) << "the L and R bars; found" << found;
  for (const bar_reading& bar : bars) {
    SCOPED_TRACE("the bar at row " + std::to_string(bar.top));
    EXPECT_EQ(bar.segments, 10);
    EXPECT_FALSE(bar.other_colours) << "a half-scale tone lights no yellow or red segment";
    EXPECT_GE(bar.rows, 17) << "a segment is 18 pixels high";
  }

  EXPECT_TRUE(kd::meter_is_silent(silence_reading.meters)) << "the levels never fell below the silence floor";
  EXPECT_STREQ(kd::capture_status_name(silence_reading.info.status), "Capturing") << "the meters are drawn";
  EXPECT_TRUE(read_bars(silence_reading.shot, silence_reading.rect).empty()) << "no segment is left in silence";
}

}  // namespace
