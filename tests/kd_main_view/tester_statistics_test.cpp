// The Tester window's figures: the timing rings' statistics over what they hold, the four lines of one
// window frame from the clock and the received-frame interval, and the receive pool's slot marks.
#include "KavoDisplayCommon/main_view/ui_frame/tester_statistics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

TEST(tester_statistics, a_ring_reads_the_samples_it_holds_and_the_last_64_once_it_wraps) {
  struct row {
    const char* what;
    int pushed;  // samples 1, 2, ..., pushed
    float average, minimum, maximum;
  };
  // An empty ring reports FLT_MAX as its minimum and FLT_MIN as its maximum; FLT_MIN is the
  // smallest positive normal float, not a negative number. Of seventy samples the first six are
  // overwritten, which leaves 7 to 70 with the average (7 + 70) / 2 = 38.5.
  const row rows[] = {
      {"none", 0, 0.0f, FLT_MAX, FLT_MIN},
      {"ten", 10, 5.5f, 1.0f, 10.0f},
      {"seventy: 7 to 70", 70, 38.5f, 7.0f, 70.0f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    kd::timing_ring ring;
    for (int i = 1; i <= r.pushed; ++i) ring.push(static_cast<float>(i));
    const kd::ring_statistics s = kd::statistics_of(ring);
    EXPECT_FLOAT_EQ(s.average, r.average);
    EXPECT_EQ(s.minimum, r.minimum);
    EXPECT_EQ(s.maximum, r.maximum);
  }
}

TEST(tester_statistics, the_lines_of_a_window_frame) {
  struct frame {
    int64_t now_us;
    uint32_t received_ms;
  };
  struct row {
    const char* what;
    std::vector<frame> frames;
    kd::timing_lines last;  // the lines of the last frame
  };
  // Each bracket reads average, minimum and maximum of its ring. In the second row 16,700 us
  // become 16 ms, and 1000 / 16 = 62.5 per second: the line cuts that to 62 while the ring keeps
  // it, and with the first frame's 0 the average is 31.25. After the 3.5 s gap the rate is 1000 /
  // 3500 = 0.29, and the line shows 0.
  const std::vector<row> rows = {
      {"the first frame has no interval",
       {{5'000'000, 0}},
       {"FPS: 0  [0.00ms|0.00ms|0.00ms]", "Frame FPS: 0  [0.00ms|0.00ms|0.00ms]",
        "Display frame time: 0ms  [0.00ms|0.00ms|0.00ms]", "Received frame time: 0ms  [0.00ms|0.00ms|0.00ms]"}},
      {"16.7 ms truncates to 16; the rates are per sample",
       {{5'000'000, 40}, {5'016'700, 40}},
       {"FPS: 62  [31.25ms|0.00ms|62.50ms]", "Frame FPS: 25  [25.00ms|25.00ms|25.00ms]",
        "Display frame time: 16ms  [8.00ms|0.00ms|16.00ms]", "Received frame time: 40ms  [40.00ms|40.00ms|40.00ms]"}},
      {"a received time of 0 pushes 0 into both received rings",
       {{5'000'000, 40}, {5'020'000, 0}},
       {"FPS: 50  [25.00ms|0.00ms|50.00ms]", "Frame FPS: 0  [12.50ms|0.00ms|25.00ms]",
        "Display frame time: 20ms  [10.00ms|0.00ms|20.00ms]", "Received frame time: 0ms  [20.00ms|0.00ms|40.00ms]"}},
      {"integer rate of the line, real rate of the ring",
       {{5'000'000, 3}},
       {"FPS: 0  [0.00ms|0.00ms|0.00ms]", "Frame FPS: 333  [333.33ms|333.33ms|333.33ms]",
        "Display frame time: 0ms  [0.00ms|0.00ms|0.00ms]", "Received frame time: 3ms  [3.00ms|3.00ms|3.00ms]"}},
      {"the window's first frame after it was closed counts from its last one",
       {{1'000'000, 0}, {4'500'000, 0}},
       {"FPS: 0  [0.14ms|0.00ms|0.29ms]", "Frame FPS: 0  [0.00ms|0.00ms|0.00ms]",
        "Display frame time: 3500ms  [1750.00ms|0.00ms|3500.00ms]", "Received frame time: 0ms  [0.00ms|0.00ms|0.00ms]"}},
      {"a clock set back counts as no time",
       {{5'000'000, 0}, {4'000'000, 0}},
       {"FPS: 0  [0.00ms|0.00ms|0.00ms]", "Frame FPS: 0  [0.00ms|0.00ms|0.00ms]",
        "Display frame time: 0ms  [0.00ms|0.00ms|0.00ms]", "Received frame time: 0ms  [0.00ms|0.00ms|0.00ms]"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    kd::tester_timing timing;
    kd::timing_lines lines;
    // One tester_timing runs through all frames of a row, because the intervals and rings build on
    // the frames before; each call overwrites the lines, so only those of the last frame are
    // compared.
    for (const frame& f : r.frames) lines = kd::next_timing_lines(timing, f.now_us, f.received_ms);
    EXPECT_EQ(lines.fps, r.last.fps);
    EXPECT_EQ(lines.frame_fps, r.last.frame_fps);
    EXPECT_EQ(lines.display_time, r.last.display_time);
    EXPECT_EQ(lines.received_time, r.last.received_time);
  }
}

TEST(tester_statistics, one_mark_per_slot_in_id_order) {
  std::bitset<kd::mem_pool::slot_count> free;
  free.set();
  // A set bit is a free slot and prints as [X], a cleared one as [ ]. Slot 5 has no cleared mirror
  // image, so marks written from the highest id down would not match.
  free.reset(0);
  free.reset(5);
  free.reset(31);
  std::string want;
  for (uint32_t id = 0; id < kd::mem_pool::slot_count; ++id) want += (id == 0 || id == 5 || id == 31) ? "[ ]" : "[X]";
  EXPECT_EQ(kd::free_slot_marks(free), want);
}

}  // namespace
