// KavoDisplay's NDI output as a receiver gets it, with both programs run as a user runs them: the host
// renders its moving bars at 25 fps through the plug-in, KavoDisplay shows them and sends them on
// through the test NDI runtime, which writes each call to a file with its time, and a tone played into
// the private sound server is what KavoDisplay captures system-wide. Every frame the display processed
// goes out once and in order, held back by the A/V offset of config.ini, beside the tone.
//
// A frame is known on the NDI side by the bars' marker in its first row (the sender's timecodes are
// synthesised and its timestamps 0, so they name no frame), and on the display's side by the
// "Pushing <frame time> to NDI" line the feed logs as it hands the frame, its read-back done and its
// turn come, to the output (unless a drop of that frame follows); the frame time is the plug-in's
// sequence. How long NDI held a frame back is the runtime's time of the send (system clock) against
// the time of day of that line.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_life/bars_marker.h"
#include "tests/e2e_life/life_screens.h"
#include "tests/e2e_life/ndi_records.h"
#include "tests/e2e_support/e2e_session.h"
#include "tests/support/child_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/wait_until.h"

namespace e2e_ndi_feed_cases {

using namespace kavo::e2e;
using namespace std::chrono_literals;

constexpr int source_width = 1280;
constexpr int source_height = 720;
// The audio 400 ms ahead of the picture: NDI's video waits that long.
constexpr int audio_offset_ms = -400;
constexpr double tone_hz = 1000.0;
constexpr double tone_amplitude = 0.5;

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

// Seconds since midnight of a "[HH:MM:SS.mmm] ..." log line; negative when the line has none.
double log_time_of_day(const std::string& line) {
  int hours = 0, minutes = 0, seconds = 0, millis = 0;
  if (std::sscanf(line.c_str(), "[%d:%d:%d.%d]", &hours, &minutes, &seconds, &millis) != 4) return -1.0;
  return hours * 3600.0 + minutes * 60.0 + seconds + millis / 1000.0;
}

// A frame the feed pushed into the NDI output: its frame time, and the time of day it was logged.
struct pushed_frame {
  int64_t time = 0;
  double time_of_day = 0;
};

// The frames of the "Pushing <time> to NDI" lines that the output took, in the order the display
// logged them: a push the output refused is followed by "Dropped NDI out frame <time> (the output ...".
std::vector<pushed_frame> frames_pushed_to_ndi(const std::string& output) {
  std::set<int64_t> refused;
  for (const std::string& line : lines_with(output, "(the output"))
    refused.insert(std::strtoll(line.c_str() + line.find("Dropped NDI out frame ") + 22, nullptr, 10));
  std::vector<pushed_frame> frames;
  for (const std::string& line : lines_with(output, " to NDI")) {
    const size_t at = line.find("Pushing ");
    if (at == std::string::npos) continue;
    const int64_t time = std::strtoll(line.c_str() + at + 8, nullptr, 10);
    if (refused.count(time) == 0) frames.push_back({time, log_time_of_day(line)});
  }
  return frames;
}

// A system-clock time as the log stamps it: seconds since the local midnight.
double time_of_day(int64_t unix_ns) {
  const time_t seconds = static_cast<time_t>(unix_ns / 1'000'000'000);
  tm local{};
  localtime_r(&seconds, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + static_cast<double>(unix_ns % 1'000'000'000) / 1e9;
}

// From one time of day to a later one, across a midnight between them.
double seconds_between(double from, double to) {
  const double difference = to - from;
  return difference < -43200.0 ? difference + 86400.0 : difference;
}

std::optional<int> ndi_frame_slot(const ndi_video_record& frame) {
  if (frame.fourcc != "BGRA" || frame.first_bytes.size() < static_cast<size_t>(frame.xres) * 4) return std::nullopt;
  std::vector<int> smallest(static_cast<size_t>(frame.xres));
  for (int x = 0; x < frame.xres; ++x) {
    const uint8_t* p = frame.first_bytes.data() + static_cast<size_t>(x) * 4;
    smallest[static_cast<size_t>(x)] = std::min({p[0], p[1], p[2]});
  }
  return bars_frame_slot(smallest, source_width);
}

// The amplitude of the sine at `hz` in `samples` (one DFT bin over all of them).
double sine_amplitude(const std::vector<float>& samples, int rate, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
    re += samples[i] * std::cos(phase);
    im += samples[i] * std::sin(phase);
  }
  return samples.empty() ? 0.0 : 2.0 * std::hypot(re, im) / static_cast<double>(samples.size());
}

TEST(e2e_ndi_feed, every_shown_frame_goes_out_in_order_after_the_av_delay_beside_the_tone) {
  KAVO_REQUIRE_E2E_PREREQUISITES();
  kavo::test::pulse_server& sound = kavo::test::shared_pulse_server();

  kavo::test::background_child tone;
  kavo::test::child_options tone_options;
  tone_options.argv = {KAVO_TONE_PLAYER, "--name", "kavo-e2e-tone", "--binary", "kavo-e2e-tone", "--frequency",
                       std::to_string(tone_hz), "--amplitude", std::to_string(tone_amplitude)};
  tone_options.set_env = sound.client_environment();
  ASSERT_TRUE(tone.start(tone_options));
  ASSERT_TRUE(kavo::test::wait_until([&] { return tone.output().find("playing") != std::string::npos; }, 30s))
      << tone.output();

  display_home home;
  host_process host;
  host_options rendering;
  rendering.width = source_width;
  rendering.height = source_height;
  ASSERT_TRUE(host.start(rendering)) << host.output();

  display_process display(home);
  display_options options;
  options.config_lines = preview_window_config(960, 540);
  for (const char* line : {"signal_fmt=0", "ndi_audio_enabled=true", "ndi_audio_use_system_wide=true"})
    options.config_lines.emplace_back(line);
  options.config_lines.push_back("ndi_audio_offset_ms=" + std::to_string(audio_offset_ms));
  options.ndi_runtime = true;
  options.set_env = ndi_record_options(source_width * 4);  // the first row holds the marker
  ASSERT_TRUE(display.start(options)) << display.output();

  // Once the sound has flowed for a second the offset is in force; five seconds of video from then on.
  ndi_records records;
  const auto delay_in_force_ns = [&] { return records.audio.front().at_ns + 1'000'000'000; };
  const auto delayed_frames = [&] {
    return std::count_if(records.video.begin(), records.video.end(),
                         [&](const ndi_video_record& v) { return v.at_ns > delay_in_force_ns(); });
  };
  const bool collected = kavo::test::wait_until(
      [&] {
        records = read_ndi_records(home.ndi_records_path());
        return !records.audio.empty() && delayed_frames() >= 125;
      },
      180s);
  save_screenshot(display.capture(), "e2e_ndi_feed_window");
  const std::string output = display.output();
  ASSERT_TRUE(collected) << records.video.size() << " video and " << records.audio.size()
                         << " audio sends; KavoDisplay:\n" << output;

  // The frames in order: the n-th frame out is the n-th one the display pushed, none lost or repeated
  // between them.
  const std::vector<pushed_frame> pushed = frames_pushed_to_ndi(output);
  // On a loaded machine the feed may pass a shown frame over by its own rules (the output already
  // holds what its delay needs, the read-back queue is full, a read-back met a full output or came
  // after a later frame had gone) and logs it; it never fails a read-back, loses a frame without a
  // word or sends one out of turn.
  size_t passed_over = 0;
  for (const char* rule : {"(skipped download)", "(attemt to download)", "(the output's queue is full)",
                           "(read back after a later frame went out)"})
    passed_over += lines_with(output, rule).size();
  const std::vector<std::string> failed = lines_with(output, "Dropped NDI out frame (read-back");
  EXPECT_TRUE(failed.empty()) << failed.size() << " read-backs failed, the first: " << failed.front();
  EXPECT_LE(passed_over, 10u) << "the feed passes over shown frames as a rule, not under a passing load";
  RecordProperty("shown_frames_the_feed_passed_over", static_cast<int>(passed_over));
  ASSERT_LE(records.video.size(), pushed.size()) << "more frames went out than the display pushed";
  const int period = bars_marker_period(source_width);
  std::optional<int> shift;
  int display_gaps = 0;
  int unpublished = 0;
  for (size_t n = 0; n < records.video.size(); ++n) {
    const ndi_video_record& frame = records.video[n];
    ASSERT_EQ(frame.fourcc, "BGRA");
    ASSERT_EQ(frame.xres, source_width);
    ASSERT_EQ(frame.yres, source_height);
    const std::optional<int> slot = ndi_frame_slot(frame);
    ASSERT_TRUE(slot) << "NDI frame " << n << " shows no bars";
    if (n > 0) {
      ASSERT_GT(pushed[n].time, pushed[n - 1].time)
          << "the display pushed frame " << pushed[n].time << " after " << pushed[n - 1].time;
      display_gaps += static_cast<int>(pushed[n].time - pushed[n - 1].time - 1);
    }
    // The host's frame index less the plug-in's sequence: constant while the plug-in publishes every
    // frame the host renders. A plug-in with its frames in flight on a busy machine publishes none
    // for a render (and logs it), so the difference only ever grows, by a few frames; a frame out of
    // turn or missing on NDI's side would make it step back.
    const int shift_now = bars_slots_forward(static_cast<int>(pushed[n].time % period), *slot, period);
    if (!shift) shift = shift_now;
    const int grown = bars_slots_forward(*shift, shift_now, period);
    ASSERT_LT(grown, period / 4) << "NDI frame " << n << " shows slot " << *slot << ", the display pushed "
                                 << pushed[n].time << " (frames went missing or came out of order)";
    unpublished += grown;
    shift = shift_now;
  }
  // The display may have been late with a frame on this busy machine; it then never showed it.
  RecordProperty("frames_the_display_skipped", display_gaps);
  RecordProperty("renders_the_plugin_did_not_publish", unpublished);

  // The delay: once the sound flows, NDI sends each frame the offset after the display pushed it.
  std::vector<double> held_ms;
  for (size_t n = 0; n < records.video.size(); ++n) {
    if (records.video[n].at_ns > delay_in_force_ns())
      held_ms.push_back(seconds_between(pushed[n].time_of_day, time_of_day(records.video[n].at_ns)) * 1000.0);
  }
  ASSERT_GE(held_ms.size(), 125u);
  const auto [shortest, longest] = std::minmax_element(held_ms.begin(), held_ms.end());
  // The log's times are whole milliseconds.
  EXPECT_GE(*shortest, -audio_offset_ms - 1) << "a frame left " << *shortest << " ms after the display had it";
  EXPECT_LE(*longest, -audio_offset_ms + 1500) << "a frame waited " << *longest << " ms";
  std::nth_element(held_ms.begin(), held_ms.begin() + held_ms.size() / 2, held_ms.end());
  RecordProperty("median_ms_held_back", static_cast<int>(held_ms[held_ms.size() / 2]));

  // The sound: the server's format, as many samples as the time they cover, and the tone in them at
  // its level. The capture may fall short on a loaded machine, and NDI then gets silence for a while,
  // so the tone is looked for in 20 ms pieces (20 of its periods each) rather than over the whole.
  EXPECT_EQ(records.pcm16_sends, 0u);
  std::vector<float> left;
  int64_t samples_sent = 0;
  for (const ndi_audio_record& block : records.audio) {
    ASSERT_EQ(block.sample_rate, 48000);
    ASSERT_EQ(block.channels, 2);
    ASSERT_EQ(block.values.size(), static_cast<size_t>(block.samples) * 2);
    samples_sent += block.samples;
    for (int i = 0; i < block.samples; ++i) left.push_back(block.values[static_cast<size_t>(i) * 2]);
  }
  const double seconds = static_cast<double>(records.audio.back().at_ns - records.audio.front().at_ns) / 1e9;
  EXPECT_NEAR(static_cast<double>(samples_sent) / 48000.0, seconds, 0.2 + seconds * 0.1);
  constexpr size_t piece = 960;
  int whole_tone = 0, pieces = 0;
  double loudest = 0;
  for (size_t at = 0; at + piece <= left.size(); at += piece, ++pieces) {
    const std::vector<float> part(left.begin() + static_cast<std::ptrdiff_t>(at),
                                  left.begin() + static_cast<std::ptrdiff_t>(at + piece));
    const double level = sine_amplitude(part, 48000, tone_hz);
    loudest = std::max(loudest, level);
    if (std::abs(level - tone_amplitude) <= 0.05 && sine_amplitude(part, 48000, tone_hz * 1.5) < 0.02) ++whole_tone;
  }
  EXPECT_GE(whole_tone, 25) << "of " << pieces << " pieces of 20 ms, " << whole_tone << " hold the tone whole";
  EXPECT_LE(loudest, tone_amplitude + 0.05) << "the tone came out louder than it was played";
  RecordProperty("pieces_of_20ms_with_the_tone", whole_tone);
  RecordProperty("pieces_of_20ms", pieces);

  EXPECT_EQ(display.end_with(SIGTERM, 20s), 0) << display.output();
  EXPECT_EQ(host.stop(), 0) << host.output();
}

}  // namespace e2e_ndi_feed_cases
