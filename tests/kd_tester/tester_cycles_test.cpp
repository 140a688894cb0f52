// The test-pattern source's cycles through its interface, publishing into a recording sink: which
// frames a change regenerates, reuse across stop and start, the header's rate and time, pacing, and
// stopping during a long generation. Run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "KavoDisplayCommon/tester/tester.h"
#include "KavoDisplayCommon/tester/tester_patterns.h"
#include "core/log/logger.h"
#include "tests/support/log_capture.h"
#include "tests/kd_tester/recording_publisher.h"

namespace {
using kavo::network::fps;
using kavo::network::pixel_format;
using kavo::test::publish_record;
using kavo::test::recorded_frame;
using namespace std::chrono_literals;

// Runs a tester whose publisher factory hands out recording publishers, then compares what reached
// the shared record with frames computed by the same pattern writers. A test sets frame_count and
// the settings, starts the source, waits for a number of sends, stops it and only then takes a
// snapshot. The n-th sent frame is expected to show pattern n modulo frame_count, which ties the
// send order to the generated frames. The later cases replace parts of this: the thread starter,
// the log level, or settings that give no frame.
struct recorded_tester {
  // Must stay above tester: members are initialised in declaration order, and the factory lambda
  // copies this pointer while tester is being built.
  std::shared_ptr<publish_record> record = std::make_shared<publish_record>();
  kd::Tester tester{[record = record] { return std::make_unique<kavo::test::recording_publisher>(record); }};

  explicit recorded_tester(const kd::TesterSettings& settings, int frame_count = 4) {
    tester.frame_count = frame_count;
    tester.update_settings(settings);
  }
};

// Leaves ten_bit and bytes_per_pixel at their defaults, which give a packed 10-bit frame of 48 x
// 20 x 4 = 3840 bytes, quick to generate and compare.
kd::TesterSettings small(kd::TesterMode mode, uint8_t rate = 60) {
  kd::TesterSettings s;
  s.width = 48;
  s.height = 20;
  s.fps = rate;
  s.mode = mode;
  return s;
}

// Calls the source's own writers, so a match shows that the right frame was made and sent, not
// that the picture itself is right. Colour bars take no k, being the same picture in every frame.
std::vector<uint8_t> expected(kd::TesterMode mode, const kd::pattern_layout& layout, int k, int frame_count) {
  const std::atomic<bool> keep_going{true};
  std::vector<uint8_t> frame(layout.bytes());
  if (mode == kd::TesterMode::color_bars) kd::write_color_bars(frame.data(), layout, keep_going);
  if (mode == kd::TesterMode::gradients) kd::write_gradient(frame.data(), layout, k, frame_count, keep_going);
  if (mode == kd::TesterMode::sine_wave) kd::write_sine(frame.data(), layout, k, frame_count, keep_going);
  return frame;
}

// Rebuilds the layout from what was sent, so that frames of changing size can be checked too. Only
// the low three bits of bytes_per_pixel are taken as the byte count.
kd::pattern_layout layout_of(const kavo::network::image_header& h) {
  return {static_cast<int>(h.width), static_cast<int>(h.height), static_cast<int>(h.bytes_per_pixel & 7),
          h.pixel_format == pixel_format::BGRA_2_10_10_10};
}

TEST(tester_cycles, default_settings_send_10_bit_gradients_with_times_0_1_2) {
  recorded_tester source(small(kd::TesterMode::gradients));
  ASSERT_TRUE(source.tester.start());
  // The second start must report success without making another publisher; publishers_made is
  // checked for that after the stop.
  EXPECT_TRUE(source.tester.start()) << "a second start while running";
  ASSERT_TRUE(source.record->wait_for(6));
  source.tester.stop();
  const auto frames = source.record->snapshot();
  EXPECT_EQ(source.record->publishers_made, 1);
  EXPECT_EQ(source.record->publishers_stopped, 1);
  for (size_t n = 0; n < frames.size(); ++n) {
    const auto& h = frames[n].header;
    EXPECT_EQ(h.time, static_cast<double>(n));
    EXPECT_EQ(h.width, 48u);
    EXPECT_EQ(h.height, 20u);
    EXPECT_EQ(h.pixel_format, pixel_format::BGRA_2_10_10_10);
    EXPECT_EQ(h.signal_format, pixel_format::BGRA_2_10_10_10);
    EXPECT_EQ(h.fps, fps::fps_60);
    EXPECT_TRUE(h.has_magic());
    // With four frames the patterns repeat: sent frame 5 shows pattern 5 % 4 = 1, while its time
    // goes on to 5.
    EXPECT_EQ(frames[n].payload, expected(kd::TesterMode::gradients, layout_of(h), static_cast<int>(n % 4), 4)) << n;
  }
}

TEST(tester_cycles, switching_to_colour_bars_regenerates_frame_0_only_and_sends_it_every_cycle) {
  recorded_tester source(small(kd::TesterMode::gradients));
  ASSERT_TRUE(source.tester.start());
  ASSERT_TRUE(source.record->wait_for(2));
  source.tester.update_settings(small(kd::TesterMode::color_bars));
  // Read after the update, so at most the frame in flight can be old. With switched = 3 the wait
  // ends at 7 frames or more, and the last three lie past that frame.
  const size_t switched = source.record->size();
  ASSERT_TRUE(source.record->wait_for(switched + 4));
  source.tester.stop();
  const auto frames = source.record->snapshot();
  const kd::pattern_layout layout = layout_of(frames.back().header);
  const auto bars = expected(kd::TesterMode::color_bars, layout, 0, 4);
  // The frame in flight at the switch may still be a gradient; the last three are the bars.
  for (size_t n = frames.size() - 3; n < frames.size(); ++n) EXPECT_EQ(frames[n].payload, bars) << n;
  // The source's own frame store is read only after stop. Slot 0 alone was rewritten, since one
  // still picture serves every cycle; slots 1 to 3 show that the switch did not touch them.
  ASSERT_EQ(source.tester.frames.size(), 4u);
  EXPECT_EQ(source.tester.frames[0], bars);
  for (int k = 1; k < 4; ++k) {
    EXPECT_EQ(source.tester.frames[static_cast<size_t>(k)], expected(kd::TesterMode::gradients, layout, k, 4))
        << "frame " << k << " keeps its gradient";
  }
}

TEST(tester_cycles, random_sizes_regenerate_every_cycle) {
  kd::TesterSettings s = small(kd::TesterMode::sine_wave, 0);
  s.width = 620;
  s.height = 430;
  s.random_size = true;
  s.ten_bit = false;
  s.bytes_per_pixel = 3;
  recorded_tester source(s, 2);
  ASSERT_TRUE(source.tester.start());
  ASSERT_TRUE(source.record->wait_for(8));
  source.tester.stop();
  const auto frames = source.record->snapshot();
  int sizes_changed = 0;
  for (size_t n = 0; n < frames.size(); ++n) {
    const auto& h = frames[n].header;
    // The limits follow from the settings: widths 121 to 620 are 500 values and heights 31 to 430
    // are 400 values, both ends included.
    EXPECT_GE(h.width, 121u);
    EXPECT_LE(h.width, 620u);
    EXPECT_GE(h.height, 31u);
    EXPECT_LE(h.height, 430u);
    ASSERT_EQ(frames[n].payload.size(), size_t{h.width} * h.height * 3) << n;
    EXPECT_EQ(frames[n].payload, expected(kd::TesterMode::sine_wave, layout_of(h), static_cast<int>(n % 2), 2)) << n;
    // Eight frames give at least seven comparisons of neighbours. Asking for five changes leaves
    // room for a chance repeat, yet fails if a size were kept for a whole pass over the two
    // frames.
    if (n > 0 && (h.width != frames[n - 1].header.width || h.height != frames[n - 1].header.height)) ++sizes_changed;
  }
  EXPECT_GE(sizes_changed, 5) << "sizes drawn from 500 x 400 values repeat rarely";
}

TEST(tester_cycles, stop_and_start_reuse_the_frames) {
  recorded_tester source(small(kd::TesterMode::gradients, 0));
  ASSERT_TRUE(source.tester.start());
  ASSERT_TRUE(source.record->wait_for(1));
  source.tester.stop();
  ASSERT_EQ(source.tester.frames.size(), 4u);
  for (auto& frame : source.tester.frames) frame[0] = 0xA5;  // a mark a regeneration would overwrite
  // Taken while the source is stopped, so index before is the first frame sent by the second
  // start. It is at least 1 because of the first wait, which makes before - 1 valid below.
  const size_t before = source.record->size();
  ASSERT_TRUE(source.tester.start());
  // Four sends in a row pass through all four frames wherever the cycle resumes, so each mark is
  // seen at least once.
  ASSERT_TRUE(source.record->wait_for(before + 4));
  source.tester.stop();
  const auto frames = source.record->snapshot();
  for (size_t n = before; n < frames.size(); ++n) EXPECT_EQ(frames[n].payload[0], 0xA5) << "frame " << n;
  EXPECT_EQ(source.record->publishers_made, 2);
  EXPECT_EQ(frames[before].header.time, frames[before - 1].header.time + 1.0) << "times go on across a stop";
}

TEST(tester_cycles, rate_0_sends_back_to_back_and_paced_rates_keep_their_period) {
  kavo::test::log_capture log;
  {
    recorded_tester source(small(kd::TesterMode::gradients, 0));
    ASSERT_TRUE(source.tester.start());
    ASSERT_TRUE(source.record->wait_for(20));
    source.tester.stop();
    for (const auto& frame : source.record->snapshot()) EXPECT_EQ(frame.header.fps, fps::fps_none);
    // Has to be checked before the paced runs below, which write such lines into the same capture.
    EXPECT_FALSE(log.contains("Fps: ")) << "no waiting at rate 0";
    EXPECT_TRUE(log.contains("Tester: sending 48x20x4"));
  }
  struct paced_case {
    uint8_t rate;
    fps header;
  };
  // 60 and 50 have header values of their own and leave fps_value at 0; 48 has none, so the header
  // says fps_override and carries 48 in fps_value.
  for (const paced_case c : {paced_case{60, fps::fps_60}, paced_case{50, fps::fps_50}, paced_case{48, fps::fps_override}}) {
    recorded_tester source(small(kd::TesterMode::gradients, c.rate));
    // Read before start, so it cannot be later than the source's first look at the clock and the
    // lower bounds below hold.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(source.tester.start());
    constexpr size_t count = 7;
    ASSERT_TRUE(source.record->wait_for(count));
    source.tester.stop();
    const auto frames = source.record->snapshot();
    for (const auto& frame : frames) {
      EXPECT_EQ(frame.header.fps, c.header) << int(c.rate);
      EXPECT_EQ(frame.header.fps_value, c.header == fps::fps_override ? c.rate : 0.0) << int(c.rate);
    }
    // Each frame is due at least a period after the one before (a late frame moves the later ones on,
    // never earlier), so frame k never leaves before k periods after the start, however late the
    // frames before it went on a busy machine.
    const auto period = std::chrono::microseconds(1'000'000 / c.rate);
    // Only lower bounds are checked, as a busy machine can delay any frame. At 60 the period is
    // 16666 microseconds, so frame 6 may not leave before 99996.
    for (size_t k = 0; k < count; ++k)
      EXPECT_GE(frames[k].sent - started, static_cast<int>(k) * period) << int(c.rate) << " fps, frame " << k;
  }
  EXPECT_TRUE(log.contains("Fps: 60, waiting for: "));
}

// At the program's default level (information) a paced run writes nothing per frame: its waits and
// sends are debug lines.
TEST(tester_cycles, a_paced_run_writes_no_line_per_frame_at_the_default_level) {
  kavo::test::log_capture log;  // starts the test program's logger
  const std::shared_ptr<spdlog::logger> logger = kavo::core::log();
  // The logger outlives this test, so its level is put back after the run.
  const spdlog::level::level_enum level_before = logger->level();
  logger->set_level(spdlog::level::info);
  {
    recorded_tester source(small(kd::TesterMode::gradients, 60));
    ASSERT_TRUE(source.tester.start());
    EXPECT_TRUE(source.record->wait_for(20));
    source.tester.stop();
  }
  logger->set_level(level_before);
  // No line at all is allowed, so the single line naming the frame size at the start must be below
  // information level too.
  EXPECT_EQ(log.lines().size(), 0u) << log.text();
}

TEST(tester_cycles, stop_returns_while_a_uhd_generation_runs) {
  kd::TesterSettings s;
  s.width = 3840;
  s.height = 2160;
  s.fps = 24;
  recorded_tester source(s, 64);  // 64 frames of 33 MB: far longer to make than the wait below
  ASSERT_TRUE(source.tester.start());
  // Gives the generation time to begin, so that stop meets it halfway.
  std::this_thread::sleep_for(30ms);
  const auto before = std::chrono::steady_clock::now();
  source.tester.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20s) << "only a hang takes this long";
  EXPECT_EQ(source.record->size(), 0u) << "nothing sent from an abandoned generation";
  EXPECT_TRUE(source.tester.frames.empty()) << "half-made frames are dropped";
}

// A process or user out of threads: the generation goes on with the workers that started (none: the
// source's own thread makes every frame), and the frames are the same.
TEST(tester_cycles, workers_that_cannot_start_leave_the_frames_to_the_threads_there_are) {
  struct pool_case {
    const char* name;
    int starts_allowed;
  };
  for (const pool_case c : {pool_case{"no worker starts", 0}, pool_case{"one worker starts", 1}}) {
    SCOPED_TRACE(c.name);
    kavo::test::log_capture log;
    auto record = std::make_shared<publish_record>();
    // Atomic because the starter may be called from the source's thread rather than the test's.
    std::atomic<int> asked{0};
    kd::Tester tester([record] { return std::make_unique<kavo::test::recording_publisher>(record); },
                      [&asked, allowed = c.starts_allowed](std::function<void()> body) {
                        // fetch_add returns the count before this call. With one start allowed,
                        // the first call sees 0 and gets a thread, the second sees 1 and throws
                        // the error std::thread itself gives when threads run out.
                        if (asked.fetch_add(1) >= allowed)
                          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                        return std::thread(std::move(body));
                      });
    tester.frame_count = 8;
    tester.update_settings(small(kd::TesterMode::gradients, 0));
    // Succeeds even with no start allowed, so the source's own thread does not come from this
    // starter.
    ASSERT_TRUE(tester.start());
    ASSERT_TRUE(record->wait_for(8));
    tester.stop();
    const auto frames = record->snapshot();
    for (size_t n = 0; n < frames.size(); ++n) {
      EXPECT_EQ(frames[n].payload, expected(kd::TesterMode::gradients, layout_of(frames[n].header),
                                            static_cast<int>(n % 8), 8))
          << n;
    }
    // The message is expected only where the machine has threads for more workers than may start.
    // With one allowed, two hardware threads give 2 > 2 and no check, four give 4 > 2. A
    // hardware_concurrency of 0, meaning unknown, skips it as well.
    if (std::thread::hardware_concurrency() > static_cast<unsigned>(c.starts_allowed) + 1) {
      EXPECT_EQ(log.count("Tester: a generation worker could not start"), 1u) << log.text();
    }
  }
}

TEST(tester_cycles, settings_that_give_no_frame_send_nothing) {
  kavo::test::log_capture log;
  kd::TesterSettings s = small(kd::TesterMode::gradients, 0);
  s.ten_bit = false;
  s.bytes_per_pixel = 2;  // an 8-bit pixel is 3 or 4 bytes
  recorded_tester source(s);
  ASSERT_TRUE(source.tester.start());
  // At rate 0 nothing paces the source, so this leaves time for a bad frame to go out or for the
  // message to repeat.
  std::this_thread::sleep_for(50ms);
  s.bytes_per_pixel = 4;
  s.width = 1;  // one column: the ramps have nothing to divide by
  // The source is still running: it must recover from unusable settings without a new start.
  source.tester.update_settings(s);
  ASSERT_TRUE(source.record->wait_for(2));
  source.tester.stop();
  EXPECT_EQ(log.count("Tester: 48x20 at 2 bytes per pixel is no frame size; nothing is sent"), 1u) << log.text();
  for (const auto& frame : source.record->snapshot()) {
    // Width 1 in every recorded frame shows that none went out under the first settings.
    EXPECT_EQ(frame.header.width, 1u);
    EXPECT_EQ(frame.payload.size(), 20u * 4);
  }
}

}  // namespace
