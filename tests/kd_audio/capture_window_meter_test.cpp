// The capture window's level meters without a UI context: what a bar draws for a level and a peak,
// how the shown values follow the blocks from frame to frame, and the peaks read from a block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KavoDisplayCommon/audio/audio_meter.h"

namespace {

using kd::audio_meter_geometry;
using kd::meter_geometry;

constexpr float meter_width = 400.0f;  // 20 px per segment

// One bar to draw and what must come of it. The green, yellow and red counts add up to segments;
// peak_x and peak_colour are compared only where peak_line is true. The text follows the level,
// not the peak.
struct geometry_case {
  const char* what;
  float level;
  float peak;
  int segments;
  int green, yellow, red;
  bool peak_line;
  float peak_x;
  ImU32 peak_colour;
  const char* db_text;
};

TEST(capture_window_meter, a_bar_draws_its_segments_peak_line_and_level_text) {
  // 0.50125 of 400 px is 200.5 px. Segment 10 starts at 200 px, but the fill less its one-pixel
  // gap ends at 199.5 px, so drawing it would give an inverted rectangle; 10 segments are
  // expected.
  const float half_pixel_past_middle = 0.5f + 0.5f / meter_width;
  // Each segment covers 0.05 of full scale: 0.3 fills 120 px, which is 6 segments, and 20 x
  // log10(0.3) gives -10.5 dB. A level of 1e-5 would be -100 dB, but the text stops at -60.0 dB,
  // and a level that is not a number is shown like silence.
  const geometry_case cases[] = {
      {"full scale", 1.0f, 1.0f, 20, 12, 5, 3, true, meter_width, kd::meter_red, "0.0 dB"},
      {"half scale", 0.5f, 0.5f, 10, 10, 0, 0, true, meter_width / 2, kd::meter_green, "-6.0 dB"},
      {"far below the floor", 1e-5f, 0.0f, 0, 0, 0, 0, false, 0.0f, 0, "-60.0 dB"},
      {"silence", 0.0f, 0.0f, 0, 0, 0, 0, false, 0.0f, 0, "-60.0 dB"},
      // Float capture goes past full scale: the bar stops at its end, the text keeps the true level.
      {"past full scale", 1.5f, 1.5f, 20, 12, 5, 3, true, meter_width, kd::meter_red, "3.5 dB"},
      // Half a pixel into segment 10: one pixel short of the fill is left of the segment's start.
      {"a fraction of a pixel into a segment", half_pixel_past_middle, 0.0f, 10, 10, 0, 0, false, 0.0f, 0, "-6.0 dB"},
      {"peak line at the yellow threshold", 0.3f, 0.6f, 6, 6, 0, 0, true, 0.6f * meter_width, kd::meter_yellow,
       "-10.5 dB"},
      {"peak-hold too small for a line", 0.002f, 0.009f, 0, 0, 0, 0, false, 0.0f, 0, "-54.0 dB"},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0,
       false, 0.0f, 0, "-60.0 dB"},
  };
  for (const geometry_case& c : cases) {
    SCOPED_TRACE(c.what);
    const meter_geometry g = audio_meter_geometry(c.level, c.peak, meter_width);
    // The loop below indexes segments by this count, so a wrong count ends the test here.
    ASSERT_EQ(g.segment_count, c.segments);
    int green = 0, yellow = 0, red = 0;
    for (int i = 0; i < g.segment_count; ++i) {
      const kd::meter_segment& s = g.segments[static_cast<size_t>(i)];
      EXPECT_GT(s.x1, s.x0) << "segment " << i << " is drawn inverted";
      EXPECT_EQ(s.x0, static_cast<float>(i) * meter_width / 20) << "segment " << i;
      EXPECT_LE(s.x1, meter_width) << "segment " << i;
      green += s.colour == kd::meter_green;
      yellow += s.colour == kd::meter_yellow;
      red += s.colour == kd::meter_red;
    }
    EXPECT_EQ(green, c.green);
    EXPECT_EQ(yellow, c.yellow);
    EXPECT_EQ(red, c.red);
    ASSERT_EQ(g.peak_line, c.peak_line);
    if (c.peak_line) {
      EXPECT_FLOAT_EQ(g.peak_x, c.peak_x);
      EXPECT_GE(g.peak_x, 0.0f);
      EXPECT_LE(g.peak_x, meter_width) << "the peak line lies outside the bar";
      EXPECT_EQ(g.peak_colour, c.peak_colour);
    }
    EXPECT_EQ(g.db_text, c.db_text);
  }
}

TEST(capture_window_meter, the_top_three_segments_of_a_full_bar_are_red) {
  const meter_geometry g = audio_meter_geometry(1.0f, 1.0f, meter_width);
  ASSERT_EQ(g.segment_count, 20);
  // Segment 16 starts at 0.8 of the bar and is still yellow; segment 17, the first red one, starts
  // at 0.85.
  EXPECT_EQ(g.segments[16].colour, kd::meter_yellow);
  for (size_t i : {17u, 18u, 19u}) EXPECT_EQ(g.segments[i].colour, kd::meter_red) << i;
  EXPECT_FLOAT_EQ(g.segments[19].x1, meter_width - 1) << "the last segment ends a pixel short of the bar's end";
}

TEST(capture_window_meter, after_the_signal_stops_level_and_peak_hold_fall_by_their_factors_per_frame) {
  kd::audio_meter_state state;
  kd::update_meter_state(state, {0.5f, 0.25f});
  EXPECT_FLOAT_EQ(state.level_left, 0.5f);
  EXPECT_FLOAT_EQ(state.level_right, 0.25f);
  EXPECT_FLOAT_EQ(state.peak_left, 0.5f);
  EXPECT_FLOAT_EQ(state.peak_right, 0.25f);

  for (int frame = 1; frame <= 30; ++frame) {
    kd::update_meter_state(state, {0.0f, 0.0f});
    // The expected value is computed in double from the start, while the state is carried from
    // frame to frame as a float, so the tolerance leaves room for accumulated rounding. After 30
    // frames the level is about 0.041 and the peak-hold still about 0.430.
    EXPECT_NEAR(state.level_left, 0.5 * std::pow(0.92, frame), 1e-6) << "frame " << frame;
    EXPECT_NEAR(state.level_right, 0.25 * std::pow(0.92, frame), 1e-6) << "frame " << frame;
    EXPECT_NEAR(state.peak_left, 0.5 * std::pow(0.995, frame), 1e-6) << "frame " << frame;
    EXPECT_NEAR(state.peak_right, 0.25 * std::pow(0.995, frame), 1e-6) << "frame " << frame;
  }
}

TEST(capture_window_meter, a_steady_tone_holds_its_level_and_a_louder_block_takes_over_at_once) {
  kd::audio_meter_state state;
  for (int frame = 0; frame < 5; ++frame) kd::update_meter_state(state, {0.5f, 0.5f});
  EXPECT_FLOAT_EQ(state.level_left, 0.5f) << "a block as loud as the shown level must not make it fall";
  EXPECT_FLOAT_EQ(state.level_right, 0.5f);
  // On the left, 0.48 lies between the decayed level, 0.5 x 0.92 = 0.46, and the old 0.5, so the
  // result tells taking the larger value from plain decay and from holding. It is below the
  // decayed peak-hold of 0.4975, which therefore stays.
  kd::update_meter_state(state, {0.48f, 0.9f});
  EXPECT_FLOAT_EQ(state.level_left, 0.48f) << "the block's peak, not the decayed 0.46";
  EXPECT_FLOAT_EQ(state.level_right, 0.9f);
  EXPECT_FLOAT_EQ(state.peak_left, 0.5f * 0.995f);
  EXPECT_FLOAT_EQ(state.peak_right, 0.9f);
}

TEST(capture_window_meter, no_signal_is_reported_only_once_both_levels_have_decayed) {
  kd::audio_meter_state state;
  EXPECT_TRUE(kd::meter_is_silent(state));
  kd::update_meter_state(state, {0.5f, 0.0f});
  int frames = 0;
  while (!kd::meter_is_silent(state) && frames < 1000) {
    kd::update_meter_state(state, {0.0f, 0.0f});
    ++frames;
  }
  // After 102 frames the level is still about 1.01e-4, after 103 about 9.3e-5. The peak-hold is
  // then near 0.3, so silence is judged by the levels alone.
  EXPECT_EQ(frames, 103) << "0.5 x 0.92^n falls below 1e-4 at n = 103";
  kd::update_meter_state(state, {0.0f, 2e-4f});
  EXPECT_FALSE(kd::meter_is_silent(state)) << "one channel with a signal";
}

struct peaks_case {
  const char* what;
  int32_t channels;
  uint64_t frames;
  int32_t bits;
  std::vector<float> samples;
  size_t capacity;  // floats the reader may touch
  float left, right;
};

TEST(capture_window_meter, block_peaks_take_channels_0_and_1_and_one_channel_for_both) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Peaks are absolute values, so -0.7 gives 0.7. NaN and the infinities are skipped: in that row
  // the left channel is left with 0.25 and -0.5, the right with 0.125. The 16-bit block and those
  // without frames or channels give zero for both sides.
  const peaks_case cases[] = {
      {"mono", 1, 3, 32, {0.1f, -0.7f, 0.3f}, 3, 0.7f, 0.7f},
      {"stereo, interleaved", 2, 3, 32, {0.1f, -0.2f, -0.6f, 0.4f, 0.3f, 0.0f}, 6, 0.6f, 0.4f},
      {"four channels: the others ignored", 4, 2, 32, {0.1f, 0.2f, 0.9f, 0.9f, -0.3f, 0.1f, 0.9f, 0.9f}, 8, 0.3f,
       0.2f},
      // The frames claimed past the buffer are not read; the sample there stands for what lies beyond.
      {"more frames than the buffer holds", 2, 4, 32, {0.1f, 0.1f, 0.2f, 0.2f, 0.9f, 0.9f, 0.9f, 0.9f}, 4, 0.2f,
       0.2f},
      {"samples that are no numbers", 2, 3, 32, {nan, inf, 0.25f, -inf, -0.5f, 0.125f}, 6, 0.5f, 0.125f},
      {"16-bit samples", 2, 2, 16, {0.5f, 0.5f, 0.5f, 0.5f}, 4, 0.0f, 0.0f},
      {"no frames", 2, 0, 32, {0.5f, 0.5f}, 2, 0.0f, 0.0f},
      {"no channels", 0, 2, 32, {0.5f, 0.5f}, 2, 0.0f, 0.0f},
  };
  for (const peaks_case& c : cases) {
    SCOPED_TRACE(c.what);
    kavo::network::audio_header header;
    header.channels = c.channels;
    header.frames = c.frames;
    header.bits_per_sample = c.bits;
    header.sample_rate = 48000;
    // The size covers all the samples even where the capacity is smaller. With 8 floats and a
    // capacity of 4, the header's frames and size both claim too much, and only the capacity tells
    // the reader to stop after 2 frames.
    header.size = c.samples.size() * sizeof(float);
    const kd::audio_block_peaks peaks = kd::measure_block_peaks(header, c.samples.data(), c.capacity);
    EXPECT_FLOAT_EQ(peaks.left, c.left);
    EXPECT_FLOAT_EQ(peaks.right, c.right);
  }
}

}  // namespace
