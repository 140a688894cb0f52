// The hub's rate arithmetic, linear resampler and stereo down-mix, including the inputs they refuse.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KavoDisplayCommon/audio/audio_manager.h"

namespace audio_hub_rates_cases {

TEST(audio_hub_rates, frame_counts_between_rates) {
  struct count_case {
    size_t frames;
    int in_rate;
    int out_rate;
    size_t in_needed;   // calculate_in_frames_needed(frames, ...): input for `frames` output frames
    size_t out_given;   // calculate_out_frames_needed(frames, ...): output from `frames` input frames
  };
  const std::vector<count_case> cases = {
      {480, 44100, 48000, 441, 522},
      {441, 44100, 48000, 406, 480},
      {100, 44100, 48000, 92, 108},  // 91.875 input frames round up
      {480, 48000, 48000, 480, 480},
      {480, 48000, 44100, 523, 441},
      {0, 44100, 48000, 0, 0},
      {480, 0, 48000, 0, 0},
      {480, 44100, 0, 0, 0},
      {480, -44100, 48000, 0, 0},
      {480, 44100, -48000, 0, 0},
      // A count beyond size_t is refused rather than converted; the other direction still fits.
      {SIZE_MAX, 1, INT_MAX, 8'589'934'597, 0},
      {SIZE_MAX, INT_MAX, 1, 0, 8'589'934'596},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.in_rate << " -> " << c.out_rate);
    EXPECT_EQ(kd::AudioManager::calculate_in_frames_needed(c.frames, c.in_rate, c.out_rate), c.in_needed);
    EXPECT_EQ(kd::AudioManager::calculate_out_frames_needed(c.frames, c.in_rate, c.out_rate), c.out_given);
  }
}

TEST(audio_hub_rates, resampling_interpolates_and_pads_past_the_input) {
  // Two channels, four frames, resampled to twice the rate: halfway points in between, the last input
  // frame held, silence past it.
  const std::vector<float> in = {0, 10, 1, 11, 2, 12, 3, 13};
  std::vector<float> out(20, -7.0f);
  kd::AudioManager::resample(in.data(), out.data(), 2, 4, 10, 24000, 48000);
  const std::vector<float> expected = {0, 10, 0.5f, 10.5f, 1, 11, 1.5f, 11.5f, 2, 12,
                                       2.5f, 12.5f, 3, 13, 3, 13, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);

  std::vector<float> down(4, -7.0f);
  kd::AudioManager::resample(in.data(), down.data(), 2, 4, 2, 48000, 24000);
  EXPECT_EQ(down, (std::vector<float>{0, 10, 2, 12}));
}

TEST(audio_hub_rates, resampling_refuses_what_it_cannot_compute) {
  const std::vector<float> in = {0, 10, 1, 11};
  struct refusal {
    const char* name;
    int channels;
    int out_frames;
    int in_rate;
    int out_rate;
  };
  const std::vector<refusal> cases = {
      {"input rate 0", 2, 4, 0, 48000},   {"output rate 0", 2, 4, 48000, 0}, {"negative rate", 2, 4, -1, 48000},
      {"no channels", 0, 4, 48000, 48000}, {"no output frames", 2, 0, 48000, 48000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> out(8, -7.0f);
    kd::AudioManager::resample(in.data(), out.data(), c.channels, 2, c.out_frames, c.in_rate, c.out_rate);
    EXPECT_EQ(out, std::vector<float>(8, -7.0f)) << "nothing written";
  }
}

TEST(audio_hub_rates, down_mix_to_two_channels) {
  struct mix_case {
    const char* name;
    std::vector<float> in;
    int in_channels;
    int frames;
    std::vector<float> expected;  // the output buffer afterwards, starting as -7s
  };
  const std::vector<mix_case> cases = {
      {"mono to both sides", {1, 2, 3}, 1, 3, {1, 1, 2, 2, 3, 3}},
      {"stereo copied", {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4, -7, -7}},
      {"six channels keep the first two", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6, 2, {1, 2, 7, 8, -7, -7}},
      {"no frames", {1, 2}, 2, 0, {-7, -7, -7, -7, -7, -7}},
      {"no channels", {1, 2}, 0, 1, {-7, -7, -7, -7, -7, -7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> out(6, -7.0f);
    kd::AudioManager::convert_multichannels_to_2(c.in.data(), out.data(), c.in_channels, 2, c.frames);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace audio_hub_rates_cases
