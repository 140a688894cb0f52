// The NDI audio converter: linear interpolation between source frames from a position that carries
// over between calls, and the channel map.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "KavoDisplayCommon/ndi/ndi_audio_convert.h"

namespace ndi_audio_convert_cases {

// Mono frames whose value is their index.
std::deque<float> index_ramp(size_t frames) {
  std::deque<float> buffer;
  // Because a value equals its index, linear interpolation returns the source position itself, and
  // any error in the position shows directly in the output.
  for (size_t i = 0; i < frames; ++i) buffer.push_back(static_cast<float>(i));
  return buffer;
}

TEST(ndi_audio_convert, from_44_1_to_48_khz_480_frames_consume_441_with_the_fraction_carried) {
  std::deque<float> buffer = index_ramp(1000);
  double read_pos = 0.0;
  std::vector<float> out(480);
  // Two calls that split the 480 frames: the first stops between source frames.
  kd::write_output_audio_from_delay_buffer(buffer, read_pos, out.data(), 100, 1, 44100, 1, 48000);
  // 100 output frames cover 100 x 441 / 480 = 91.875 source frames. The 91 whole ones leave the
  // buffer and the 0.875 stays in read_pos, counted from the new front.
  EXPECT_EQ(buffer.size(), 1000u - 91);
  EXPECT_DOUBLE_EQ(read_pos, 0.875);
  kd::write_output_audio_from_delay_buffer(buffer, read_pos, out.data() + 100, 380, 1, 44100, 1, 48000);
  EXPECT_EQ(buffer.size(), 1000u - 441) << "441 source frames in all";
  // The second call advances 380 x 0.91875 = 349.125 from 0.875 and lands on 350, which makes 91 +
  // 350 = 441. The comparison is exact: a tiny remainder from repeated rounding would fail here,
  // and one just below a whole frame would also leave one frame too many in the buffer.
  EXPECT_EQ(read_pos, 0.0);
  EXPECT_EQ(buffer.front(), 441.0f);
  for (size_t i = 0; i < out.size(); ++i) {
    // Frame i lies at source position i x 441 / 480, interpolated between the two frames around it.
    ASSERT_NEAR(out[i], static_cast<double>(i) * 441.0 / 480.0, 1e-3) << "frame " << i;
  }

  std::deque<float> whole = index_ramp(1000);
  double whole_pos = 0.0;
  kd::write_output_audio_from_delay_buffer(whole, whole_pos, out.data(), 480, 1, 44100, 1, 48000);
  EXPECT_EQ(whole.size(), 1000u - 441) << "one call of 480 frames ends on a whole frame";
  EXPECT_EQ(whole_pos, 0.0);
}

TEST(ndi_audio_convert, channels_map_by_count) {
  struct map_case {
    const char* name;
    int in_ch;
    std::vector<float> frame;
    int out_ch;
    std::vector<float> expected;
  };
  // The mean divides by the number of source channels: 24 / 6 = 4 for six, and 0.25 / 2 = 0.125
  // for stereo. Only a mono source is copied to a second channel, and outputs beyond the second
  // get silence.
  const map_case cases[] = {
      {"6 to mono is the mean", 6, {1, 2, 3, 4, 5, 9}, 1, {4}},
      {"6 to stereo keeps 0 and 1", 6, {1, 2, 3, 4, 5, 9}, 2, {1, 2}},
      {"mono to stereo on both", 1, {0.25f}, 2, {0.25f, 0.25f}},
      {"stereo to mono is the mean", 2, {0.5f, -0.25f}, 1, {0.125f}},
      {"stereo stays", 2, {0.5f, -0.25f}, 2, {0.5f, -0.25f}},
      {"mono to 3: channel 0, then silence", 1, {0.75f}, 3, {0.75f, 0, 0}},
  };
  for (const auto& c : cases) {
    std::deque<float> buffer(c.frame.begin(), c.frame.end());
    buffer.insert(buffer.end(), c.frame.begin(), c.frame.end());  // a second frame, the same
    double read_pos = 0.0;
    // The fill value cannot be mistaken for a result, so a sample left unwritten fails even where
    // silence is expected.
    std::vector<float> out(c.expected.size() * 2, -99.0f);
    kd::write_output_audio_from_delay_buffer(buffer, read_pos, out.data(), 2, c.in_ch, 48000, c.out_ch, 48000);
    for (size_t frame = 0; frame < 2; ++frame) {
      for (size_t ch = 0; ch < c.expected.size(); ++ch) {
        EXPECT_FLOAT_EQ(out[frame * c.expected.size() + ch], c.expected[ch]) << c.name << ", frame " << frame;
      }
    }
    EXPECT_TRUE(buffer.empty()) << c.name;
  }
}

TEST(ndi_audio_convert, past_the_buffer_is_silence_and_empties_it) {
  // These are two stereo frames, and four are asked for. The last one has no right-hand neighbour
  // and must still come out as 0.25, not blended towards silence.
  std::deque<float> buffer = {0.5f, 0.5f, 0.25f, 0.25f};
  double read_pos = 0.0;
  std::vector<float> out(8, -99.0f);
  kd::write_output_audio_from_delay_buffer(buffer, read_pos, out.data(), 4, 2, 48000, 2, 48000);
  const std::vector<float> expected = {0.5f, 0.5f, 0.25f, 0.25f, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(buffer.empty());
  // The two missing frames are not carried as a debt: the position returns to 0, so audio arriving
  // later starts at its own first frame.
  EXPECT_EQ(read_pos, 0.0);
}

TEST(ndi_audio_convert, a_nan_next_door_does_not_reach_a_whole_frame) {
  // Zero times NaN is still NaN, so a blend with weight 0 would spoil the output. At a whole
  // position the neighbour has to stay out of the sum.
  std::deque<float> buffer = {0.5f, std::numeric_limits<float>::quiet_NaN()};
  double read_pos = 0.0;
  float out = -99.0f;
  kd::write_output_audio_from_delay_buffer(buffer, read_pos, &out, 1, 1, 48000, 1, 48000);
  EXPECT_EQ(out, 0.5f);
}

TEST(ndi_audio_convert, refuses_what_it_cannot_convert_and_leaves_the_buffer) {
  struct refusal {
    const char* name;
    bool null_out;
    size_t frames;
    int in_ch, in_rate, out_ch, out_rate;
  };
  // Each row spoils a single argument and keeps the rest valid, so no other check can hide a
  // missing one.
  const refusal cases[] = {
      {"no output", true, 4, 1, 48000, 1, 48000},
      {"no frames", false, 0, 1, 48000, 1, 48000},
      {"no source channels", false, 4, 0, 48000, 1, 48000},
      {"no source rate", false, 4, 1, 0, 1, 48000},
      {"no output channels", false, 4, 1, 48000, -1, 48000},
      {"no output rate", false, 4, 1, 48000, 1, 0},
  };
  for (const auto& c : cases) {
    std::deque<float> buffer = index_ramp(8);
    // A position other than 0 makes an unwanted reset visible.
    double read_pos = 0.5;
    std::vector<float> out(8, -99.0f);
    kd::write_output_audio_from_delay_buffer(buffer, read_pos, c.null_out ? nullptr : out.data(), c.frames, c.in_ch,
                                             c.in_rate, c.out_ch, c.out_rate);
    EXPECT_EQ(buffer.size(), 8u) << c.name;
    EXPECT_EQ(read_pos, 0.5) << c.name;
    EXPECT_EQ(out[0], -99.0f) << c.name;
  }
}

}  // namespace ndi_audio_convert_cases
